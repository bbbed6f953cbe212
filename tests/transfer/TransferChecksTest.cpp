// The receiver's validation, random and JSON functions, as tables; sha256sum and python3's
// json as oracles.
#include "TransferFixtures.h"

#include "transfer/LocalInterfaces.h"
#include "transfer/RandomHex.h"
#include "transfer/TransferChecks.h"
#include "transfer/TransferProtocol.h"

#include <set>
#include <sys/stat.h>

namespace
{

using namespace quillmere::transferfixtures;

// Runs the call and returns the what() text of any std::exception it throws, or an empty string
// when it returns normally. The tables below compare against this, so an empty expected error
// means the call must succeed. Exceptions not derived from std::exception pass through.
std::string failureOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// Only strict dotted quads in 10/8, 172.16 to 172.31 and 192.168/16 count as private. 172.15 and
// 172.32 pin the edges of the middle range. Leading zeros, missing or extra parts, empty parts,
// signs, a trailing space and an exponent are all refused, and loopback and link-local are not
// private here.
TEST (TransferChecks, privateAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        { "10.0.0.0", true }, { "10.255.255.255", true }, { "172.16.0.1", true }, { "172.31.255.255", true },
        { "192.168.1.1", true }, { "172.15.0.1", false }, { "172.32.0.1", false }, { "192.169.0.1", false },
        { "192.168.1", false }, { "192.168.1.1.5", false }, { "192.168..1", false }, { "10.0.0.256", false },
        { "010.0.0.1", false }, { "10.0.0.05", false }, { "127.0.0.1", false }, { "169.254.1.1", false },
        { "8.8.8.8", false }, { "", false }, { "10.0.0.1.", false }, { ".10.0.0.1", false }, { "10.0.0.+1", false },
        { "10.0.0.1 ", false }, { "10.0.0.0001", false }, { "1e1.0.0.1", false },
    };
    // Streaming the text names the failing row in the gtest output.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (tsl::isPrivateIPv4 (text), expected) << text;
}

TEST (TransferChecks, hexUuidAndConstantTimeComparison)
{
    // The second argument is the required length, so "09af" fails against 6 even though every
    // character is hex. Upper and lower case are both accepted.
    EXPECT_TRUE (tsl::isHex ("09afAF", 6));
    EXPECT_FALSE (tsl::isHex ("09afAG", 6));
    EXPECT_FALSE (tsl::isHex ("09af", 6));

    // A UUID is 36 characters in 8-4-4-4-12 groups, in either case. A missing character, a dash
    // moved at the same total length, a non-hex character, an underscore in place of a dash and a
    // path-like string are all refused.
    const std::pair<const char*, bool> uuids[] = {
        { "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b", true }, { "3F2A6C1E-8B4D-4E5F-9A0B-1C2D3E4F5A6B", true },
        { "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6", false }, { "3f2a6c1e8b4d-4e5f-9a0b-1c2d3e4f5a6b0", false },
        { "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6g", false }, { "3f2a6c1e-8b4d-4e5f-9a0b_1c2d3e4f5a6b", false },
        { "../../../../../../../../../../../etc", false },
    };
    for (const auto& [text, expected] : uuids)
        EXPECT_EQ (tsl::isUuid (text), expected) << text;

    // The two tokens differ only in their final byte, so an early-exit comparison still has to
    // reach the end. Only the results are checked, not timing: a length mismatch (64 against 65)
    // is unequal, and two empty strings are equal.
    const std::string token (64, 'a');
    auto lastChanged = token;
    lastChanged.back() = 'b';
    EXPECT_TRUE (tsl::constantTimeEquals (token, token));
    EXPECT_FALSE (tsl::constantTimeEquals (token, lastChanged));
    EXPECT_FALSE (tsl::constantTimeEquals (token, token + "a"));
    EXPECT_TRUE (tsl::constantTimeEquals ("", ""));
}

TEST (TransferChecks, randomHexIsLowerCaseAndNeverRepeats)
{
    std::set<std::string> seen;
    // Two hundred draws of 16 bytes each. A repeat would make set::insert return false in the
    // check below.
    for (int i = 0; i < 200; ++i)
    {
        const auto text = tsl::randomHex (16);
        // Each byte becomes two lowercase hex characters: 16 bytes give 32 characters, and 32
        // bytes give 64.
        ASSERT_EQ (text.size(), 32u);
        EXPECT_EQ (text.find_first_not_of ("0123456789abcdef"), std::string::npos) << text;
        EXPECT_TRUE (seen.insert (text).second);
    }
    EXPECT_EQ (tsl::randomHex (32).size(), 64u);
}

TEST (TransferChecks, utf8Text)
{
    struct Case
    {
        std::string bytes;
        std::string error;
    };
    // An empty error means textFromUtf8 must return the bytes unchanged. 65,536 bytes is the
    // largest accepted size, and 65,537 fails on size rather than encoding. An embedded NUL is
    // refused as invalid UTF-8.
    const Case cases[] = {
        { "plain ascii", "" }, { "\xF0\x9F\x8E\xB5", "" }, { "\xC3\xA9t\xC3\xA9", "" }, { "\xEF\xBF\xBF", "" },
        { "\xF4\x8F\xBF\xBF", "" }, { "", "" },
        { "\xC0\x80", "Invalid UTF-8 text" },         // overlong zero
        { "\xC1\xBF", "Invalid UTF-8 text" },         // overlong
        { "\xE0\x9F\xBF", "Invalid UTF-8 text" },     // overlong three bytes
        { "\xED\xA0\x80", "Invalid UTF-8 text" },     // surrogate
        { "\xF4\x90\x80\x80", "Invalid UTF-8 text" }, // above U+10FFFF
        { "\xF5\x80\x80\x80", "Invalid UTF-8 text" },
        { "\xC3", "Invalid UTF-8 text" },             // cut short
        { "\x80", "Invalid UTF-8 text" },             // lone continuation
        { "\xE2\x82", "Invalid UTF-8 text" },
        { std::string ("a\0b", 3), "Invalid UTF-8 text" },
        { std::string (65'536, 'x'), "" },
        { std::string (65'537, 'x'), "Invalid text size" },
    };
    // The inner EXPECT_EQ runs only when no exception is thrown. The label is dumped as JSON with
    // the replace handler, so invalid bytes print as replacement characters instead of making
    // nlohmann throw. Strings of 40 bytes or more print as "long".
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { EXPECT_EQ (tsl::textFromUtf8 (c.bytes.data(), c.bytes.size()), c.bytes); }), c.error)
            << nlohmann::json (c.bytes.size() < 40 ? c.bytes : "long").dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST (TransferChecks, metadataNestingAndSize)
{
    // The object itself is one level and each '[' adds one. nested(32) gives the object plus 31
    // arrays, 32 levels in all, which is accepted; nested(33) is one level too deep.
    const auto nested = [] (int depth) { return "{\"a\":" + std::string (static_cast<std::size_t> (depth - 1), '[') + std::string (static_cast<std::size_t> (depth - 1), ']') + "}"; };
    struct Case
    {
        std::string text;
        std::string error;
    };
    // Brackets inside strings do not count toward depth, even after an escaped quote. An escaped
    // backslash closes the string normally, so the '[' that follows it is outside and breaks the
    // JSON. On size, the 6-character prefix plus 4,088 x's plus 2 closing characters makes 4,096,
    // exactly the limit; one more x makes 4,097 and is refused. A non-object, an empty text and a
    // trailing comma all report "Invalid JSON object".
    const Case cases[] = {
        { "{}", "" },
        { nested (32), "" },
        { nested (33), "Metadata is too deeply nested" },
        { "{\"s\":\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", "" },
        { "{\"s\":\"\\\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", "" },
        { "{\"s\":\"\\\\\"}", "" },
        { "{\"s\":\"\\\\\"[}", "Invalid JSON" },
        { "}{", "Invalid JSON" },
        { "{\"s\":\"open}", "Invalid JSON" },
        { "{", "Invalid JSON" },
        { "[]", "Invalid JSON object" },
        { "{\"a\":1,}", "Invalid JSON object" },
        { "", "Invalid JSON object" },
        { "{\"a\":\"" + std::string (4'088, 'x') + "\"}", "" },
        { "{\"a\":\"" + std::string (4'089, 'x') + "\"}", "Metadata is too large" },
    };
    // The limit of 4,096 passed here is the edge the size rows are built around.
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { tsl::parseMetadata (c.text, 4'096); }), c.error) << c.text.substr (0, 80);
}

// Builds a valid manifest with an upper-case id and hash and lets the row alter it. ordered_json
// keeps insertion order, so a reassigned key stays in its place and the dump keeps the usual key
// order.
std::string manifestText (const std::function<void (nlohmann::ordered_json&)>& change)
{
    nlohmann::ordered_json manifest = {
        { "protocol", "tessalune-lan-sync" }, { "version", 1 },
        { "artifact_id", "3F2A6C1E-8B4D-4E5F-9A0B-1C2D3E4F5A6B" }, { "artifact_type", "quillmere.project.v1" },
        { "artifact_version", 1 }, { "size", 1234 }, { "sha256", std::string (64, 'A') }, { "display_name", "Dusk" },
    };
    change (manifest);
    return manifest.dump();
}

TEST (TransferChecks, manifestRowsInTheirOrder)
{
    using J = nlohmann::ordered_json;
    struct Case
    {
        const char* what;
        std::function<void (J&)> change;
        std::string error;
    };
    // The display-name limit counts characters, not bytes: 256 two-byte characters (512 bytes)
    // pass and 257 fail. A non-string name gets the same message. version must be the integer 1,
    // so 1.0 and "1" fail. size must be a positive integer no larger than the limit: 2^40 passes
    // at a limit of 2^40, while 2^40 + 1, 2^64 - 1, 12.0 and "12" fail. The last two rows show
    // that the first failing check wins.
    const Case cases[] = {
        { "valid", [] (J&) {}, "" },
        { "no display name", [] (J& m) { m.erase ("display_name"); }, "" },
        { "256-character name", [] (J& m) { m["display_name"] = std::string (128, 'x') + std::string (128 * 1, 'y'); }, "" },
        { "256 multi-byte characters", [] (J& m) { std::string s; for (int i = 0; i < 256; ++i) s += "\xC3\xA9"; m["display_name"] = s; }, "" },
        { "257-character name", [] (J& m) { m["display_name"] = std::string (257, 'x'); }, "Artifact display name is too long" },
        { "numeric name", [] (J& m) { m["display_name"] = 5; }, "Artifact display name is too long" },
        { "protocol", [] (J& m) { m["protocol"] = "tessalune-lan-sync2"; }, "Unsupported LAN Sync protocol version" },
        { "no protocol", [] (J& m) { m.erase ("protocol"); }, "Unsupported LAN Sync protocol version" },
        { "version 2", [] (J& m) { m["version"] = 2; }, "Unsupported LAN Sync protocol version" },
        { "version 1.0", [] (J& m) { m["version"] = 1.0; }, "Unsupported LAN Sync protocol version" },
        { "version text", [] (J& m) { m["version"] = "1"; }, "Unsupported LAN Sync protocol version" },
        { "id", [] (J& m) { m["artifact_id"] = "3f2a6c1e-8b4d-4e5f-9a0b"; }, "Invalid artifact ID" },
        { "id number", [] (J& m) { m["artifact_id"] = 7; }, "Invalid artifact ID" },
        { "type upper case", [] (J& m) { m["artifact_type"] = "Quillmere.project.v1"; }, "Invalid artifact type" },
        { "type empty", [] (J& m) { m["artifact_type"] = ""; }, "Invalid artifact type" },
        { "type 129", [] (J& m) { m["artifact_type"] = std::string (129, 'a'); }, "Invalid artifact type" },
        { "type slash", [] (J& m) { m["artifact_type"] = "../x"; }, "Invalid artifact type" },
        { "artifact version", [] (J& m) { m["artifact_version"] = 2; }, "Unsupported artifact version" },
        { "size 0", [] (J& m) { m["size"] = 0; }, "Artifact exceeds size limit" },
        { "size negative", [] (J& m) { m["size"] = -1; }, "Artifact exceeds size limit" },
        { "size 2^40", [] (J& m) { m["size"] = std::int64_t { 1 } << 40; }, "" },
        { "size 2^40 + 1", [] (J& m) { m["size"] = (std::int64_t { 1 } << 40) + 1; }, "Artifact exceeds size limit" },
        { "size 2^64 - 1", [] (J& m) { m["size"] = std::numeric_limits<std::uint64_t>::max(); }, "Artifact exceeds size limit" },
        { "size 12.0", [] (J& m) { m["size"] = 12.0; }, "Artifact exceeds size limit" },
        { "size text", [] (J& m) { m["size"] = "12"; }, "Artifact exceeds size limit" },
        { "sha short", [] (J& m) { m["sha256"] = std::string (63, 'a'); }, "Invalid SHA-256" },
        { "sha not hex", [] (J& m) { m["sha256"] = std::string (63, 'a') + "g"; }, "Invalid SHA-256" },
        { "first failure wins", [] (J& m) { m["version"] = 9; m["sha256"] = "x"; }, "Unsupported LAN Sync protocol version" },
        { "id before type", [] (J& m) { m["artifact_id"] = "x"; m["artifact_type"] = "X"; }, "Invalid artifact ID" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { tsl::parseManifest (manifestText (c.change), std::int64_t { 1 } << 40); }), c.error) << c.what;

    // The upper-case id and hash from manifestText come back in lower case. A size equal to the
    // limit (1234 against 1234) is accepted and 1233 is refused, so the limit is inclusive.
    const auto manifest = tsl::parseManifest (manifestText ([] (J&) {}), 1234);
    EXPECT_EQ (manifest.artifactId, "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b");
    EXPECT_EQ (manifest.sha256, std::string (64, 'a'));
    EXPECT_EQ (manifest.size, 1234);
    EXPECT_EQ (manifest.displayName, "Dusk");
    EXPECT_EQ (failureOf ([&] { tsl::parseManifest (manifestText ([] (J&) {}), 1233); }), "Artifact exceeds size limit");
}

TEST (TransferChecks, manifestJsonKeepsItsKeyOrder)
{
    tsl::Manifest manifest;
    manifest.artifactId = "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
    manifest.artifactType = "quillmere.project.v1";
    manifest.sha256 = std::string (64, 'b');
    // 5 << 32 is 21,474,836,480, which only survives the round trip if size is written as a full
    // 64-bit integer.
    manifest.size = std::int64_t { 5 } << 32; // beyond 32 bits
    // displayName is left unset, yet the dump still carries all eight keys in fixed order, with an
    // empty display_name.
    const auto text = manifest.toJson().dump();

    const auto file = freshFolder() / "manifest.json";
    writeText (file, text);
    // Python's json reads the file back as an independent parser, reporting keys in file order
    // along with their values.
    const auto read = toolJson ("read-description " + shellQuoted (file));
    const std::vector<std::string> keys { "protocol", "version", "artifact_id", "artifact_type", "artifact_version", "size", "sha256", "display_name" };
    EXPECT_EQ (read["keys"].get<std::vector<std::string>>(), keys);
    EXPECT_EQ (read["values"]["size"].get<std::int64_t>(), std::int64_t { 5 } << 32);
    EXPECT_EQ (read["values"]["display_name"], "");

    // makeObject keeps the given order (z, a, m) rather than sorting the keys.
    const auto object = tsl::makeObject ({ { "z", 1 }, { "a", 2 }, { "m", 3 } });
    EXPECT_EQ (object.dump(), R"({"z":1,"a":2,"m":3})");
    // require(false, reason) throws with the reason as its what() text.
    EXPECT_EQ (failureOf ([] { tsl::require (false, "Stated reason"); }), "Stated reason");
}

TEST (TransferChecks, fileDigestsMatchSha256sumAndRefuseWhatIsNoRegularFile)
{
    const auto folder = freshFolder();
    // The sizes cover an empty file, a single byte, and one byte below, at and above 1 MiB, plus a
    // size that is not a multiple of it, all checked against sha256sum.
    for (const std::int64_t size : { 0, 1, 1'048'575, 1'048'576, 1'048'577, 3'000'001 })
    {
        const auto file = folder / ("f" + std::to_string (size));
        ASSERT_TRUE (run ("head -c " + std::to_string (size) + " /dev/urandom > " + shellQuoted (file)));
        EXPECT_EQ (tsl::sha256File (file), sha256sumOf (file)) << size;
    }

    const auto fifo = folder / "fifo";
    // A reader that opened the FIFO without checking its type would block waiting for a writer and
    // hang the test. Together with the directory and the missing path, it must fail with "Cannot
    // read transfer" instead.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    for (const auto& path : { fifo, folder, folder / "missing" })
        EXPECT_EQ (failureOf ([&] { tsl::sha256File (path); }), "Cannot read transfer") << path;
}

TEST (TransferChecks, contentLengths)
{
    // Up to 12 digits are accepted, including all-zero and leading-zero forms.
    const std::pair<const char*, std::int64_t> accepted[] = { { "0", 0 }, { "000000000000", 0 }, { "999999999999", 999'999'999'999 }, { "12", 12 } };
    for (const auto& [text, value] : accepted)
        EXPECT_EQ (tsl::parseContentLength (text), value) << text;

    // Thirteen digits fail even when they are all zeros, as do an empty string, signs, a trailing
    // space, hex and an exponent.
    for (const auto* text : { "", "0000000000000", "-1", "+1", "1 ", "0x10", "1e3" })
        EXPECT_EQ (failureOf ([&] { tsl::parseContentLength (text); }), "Invalid Content-Length") << text;
}

} // namespace
