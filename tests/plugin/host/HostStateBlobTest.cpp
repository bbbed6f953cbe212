// Tests of the host-state blob: written blobs checked by an independent python3 reader,
// python-built blobs read back, refusals, round trips, and the numbers a song may carry.
#include "model/FormatError.h"
#include "model/ProjectState.h"
#include "plugin/host/HostStateBlob.h"

#include "plugin/ToolFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;
using nlohmann::json;

using Bytes = std::vector<std::uint8_t>;
using Kind = quillmere::FormatError::Kind;

// The python3 reader/builder script, found through the test source folder given at build time.
const std::string kScript = std::string (QUILLMERE_TEST_SOURCE_DIR) + "/plugin/host_state_check.py";

class TemporaryFolder
{
public:
    // A random number in the folder name keeps parallel or repeated runs from sharing a folder.
    TemporaryFolder()
    {
        std::random_device device;
        path = fs::temp_directory_path() / ("quillmere-host-state-test-" + std::to_string (device()));
        fs::create_directories (path);
    }

    ~TemporaryFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    fs::path path;
};

// Runs a command and returns its standard output and exit status.
std::pair<std::string, int> run (const std::string& command)
{
    // Runs the command through the shell. It returns empty output and -1 if the pipe cannot be
    // opened; otherwise it returns pclose's wait status, where 0 means a clean exit.
    std::string output;
    FILE* pipe = ::popen (command.c_str(), "r");
    if (pipe == nullptr)
        return { {}, -1 };
    char buffer[4096];
    // Reads in 4096-byte pieces until fread returns 0 at end of output.
    for (std::size_t n; (n = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
        output.append (buffer, n);
    return { output, ::pclose (pipe) };
}

// The four-byte QLDS mark, then the container version as four little-endian bytes: version 1 gives
// 1, 0, 0, 0.
Bytes header (std::uint32_t containerVersion = 1)
{
    Bytes blob { 'Q', 'L', 'D', 'S' };
    for (int i = 0; i < 4; ++i)
        blob.push_back (static_cast<std::uint8_t> (containerVersion >> (8 * i)));
    return blob;
}

// Takes the blob by value and returns it, so calls can be nested to build blobs in one expression.
Bytes addChunk (Bytes blob, std::string_view tag, std::string_view payload)
{
    appendStateChunk (blob, tag, reinterpret_cast<const std::uint8_t*> (payload.data()), payload.size());
    return blob;
}

// A chunk header whose length field says anything, followed by `payload` bytes.
Bytes addRawChunk (Bytes blob, std::string_view tag, std::uint64_t length, std::string_view payload = {})
{
    // Four tag bytes, then the length as eight little-endian bytes, then the payload. Nothing ties
    // the length to the payload's real size.
    blob.insert (blob.end(), tag.begin(), tag.end());
    for (int i = 0; i < 8; ++i)
        blob.push_back (static_cast<std::uint8_t> (length >> (8 * i)));
    blob.insert (blob.end(), payload.begin(), payload.end());
    return blob;
}

Bytes blobWithMeta (std::string_view meta)
{
    // A version-1 header followed by a single META chunk holding the given text.
    return addChunk (header(), "META", meta);
}

HostState read (const Bytes& blob)
{
    return readHostState (blob.data(), blob.size());
}

// Sets every field with awkward content: non-ASCII names, a quote and newline, nested interface
// JSON with unsorted keys and 1e300. The 300 audio bytes count 0 to 255 and then wrap to 0.
HostState fullRecord()
{
    HostState state;
    state.project = quillmere::ProjectState().toJson();
    state.sourceName = "Grüße ♯ 音.wav";
    state.sourceFingerprint = "0123456789abcdef0123456789abcdef";
    state.sourceSha256 = std::string (64, 'e');
    state.sourceByteCount = 123;
    state.libraryName = "Night \"Pads\"\n";
    state.projectOrigin = "plugin";
    state.sourceAudioFile = quillmere::SourceAudioDescription { "Grüße.wav", 123, std::string (64, 'e'), 48000.0, 2, 1000 };
    state.interfaceJson = json::parse (R"({"zoom": {"b": [1, 0.1, null], "a": "x"}, "Z": 1e300})");
    state.audio = Bytes (300);
    for (std::size_t i = 0; i < state.audio->size(); ++i)
        (*state.audio)[i] = static_cast<std::uint8_t> (i);
    return state;
}

// Writes several records and has the python script read them all in one run. Its per-file
// summaries must show the expected chunk tags, META values, project and audio length.
TEST (HostStateBlob, WrittenBlobsPassTheIndependentReader)
{
    struct Case
    {
        const char* label;
        HostState state;
        std::vector<std::string> tags;
    };

    // Version 0 with present but empty audio: the expected tags show AUDI is still written, with
    // no bytes, while no PROJ appears.
    HostState noProjectEmptyAudio;
    noProjectEmptyAudio.version = 0;
    noProjectEmptyAudio.audio = Bytes();

    HostState projectOnly;
    projectOnly.version = std::numeric_limits<std::int32_t>::min();
    projectOnly.project = json::array ({ 1, "two" });

    // Byte sequences that are not valid UTF-8. The expected summaries below show them written as
    // replacement characters.
    HostState invalidText;
    invalidText.sourceName = "A\xff" "B";
    invalidText.libraryName = "\xc3";
    invalidText.interfaceJson = json::object ({ { "key\xfe", "\xed\xa0\x80" } });

    // META is always written. PROJ appears only for a non-null project, and AUDI whenever audio is
    // present, even if empty.
    Case cases[] = {
        { "default", HostState(), { "META" } },
        { "full", fullRecord(), { "META", "PROJ", "AUDI" } },
        { "no project, empty audio", noProjectEmptyAudio, { "META", "AUDI" } },
        { "project only", projectOnly, { "META", "PROJ" } },
        { "invalid UTF-8", invalidText, { "META" } },
    };

    TemporaryFolder folder;
    // One script run checks every file, printing one JSON summary line per file in argument order.
    std::string command = "python3 '" + kScript + "' check";

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto path = folder.path / (std::to_string (i) + ".qlds");
        quillmere::toolfixtures::writeBytes (path, writeHostState (cases[i].state));
        command += " '" + path.string() + "'";
    }

    // Standard error is merged in, so a failed run shows the script's own messages.
    const auto [output, status] = run (command + " 2>&1");
    ASSERT_EQ (status, 0) << output;

    std::vector<json> summaries;
    std::istringstream lines (output);
    for (std::string line; std::getline (lines, line);)
        summaries.push_back (json::parse (line));
    ASSERT_EQ (summaries.size(), std::size (cases));

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& summary = summaries[i];
        EXPECT_EQ (summary["tags"].get<std::vector<std::string>>(), c.tags) << c.label;
        EXPECT_EQ (summary["meta"]["quillmereStateVersion"], c.state.version) << c.label;
        EXPECT_EQ (summary["project"], c.state.project) << c.label;
        // A record without audio must give a null audio length, not 0.
        EXPECT_EQ (summary["audioLength"], c.state.audio.has_value() ? json (c.state.audio->size()) : json()) << c.label;
    }

    const auto& meta = summaries[1]["meta"];
    // The full record's META holds nine keys.
    EXPECT_EQ (meta.size(), 9u);
    EXPECT_EQ (meta["quillmereSourceName"], "Grüße ♯ 音.wav");
    EXPECT_EQ (meta["quillmereSourceByteCount"], 123);
    EXPECT_EQ (meta["quillmereLibraryName"], "Night \"Pads\"\n");
    EXPECT_EQ (meta["quillmereSourceAudioFile"]["sampleRate"], 48000.0);
    EXPECT_EQ (meta["interface"], fullRecord().interfaceJson);

    const auto& invalid = summaries[4];
    EXPECT_EQ (invalid["meta"]["quillmereSourceName"], "A\xef\xbf\xbd" "B");
    EXPECT_EQ (invalid["meta"]["quillmereLibraryName"], "\xef\xbf\xbd");
    EXPECT_EQ (invalid["meta"]["interface"], json::parse (R"({"key\ufffd": "\ufffd\ufffd\ufffd"})"));
}

// Each record must read back equal and write the identical bytes again, which shows the writer is
// deterministic and reading drops nothing.
TEST (HostStateBlob, RecordsReadBackEqualAndWriteTheSameBytesAgain)
{
    HostState oldVersion;
    oldVersion.version = -7;
    oldVersion.sourceByteCount = std::numeric_limits<std::int64_t>::max();
    // A source description with empty strings and none of its optional fields.
    oldVersion.sourceAudioFile = quillmere::SourceAudioDescription { "", 0, "", std::nullopt, std::nullopt, std::nullopt };

    HostState emptyAudio;
    emptyAudio.audio = Bytes();
    emptyAudio.sourceName = "";

    for (const auto& state : { HostState(), fullRecord(), oldVersion, emptyAudio })
    {
        const auto blob = writeHostState (state);
        const auto readBack = read (blob);
        // On failure, prints the first 60 bytes of the blob.
        EXPECT_TRUE (readBack == state) << std::string (blob.begin(), blob.begin() + 60);
        EXPECT_EQ (writeHostState (readBack), blob);
    }

    // Moving hands the JSON values over and leaves null behind.
    auto source = fullRecord();
    // The moved-from record must keep null JSON values while the new one holds the data.
    const auto moved = std::move (source);
    EXPECT_TRUE (source.project.is_null() && source.interfaceJson.is_null());
    EXPECT_FALSE (moved.project.is_null());
}

// Each blob must throw FormatError with its exact message and kind. A blob that reads without
// throwing is a failure.
TEST (HostStateBlob, DamagedOrForeignBlobsAreRefusedWithTheirMessages)
{
    constexpr auto kNewer = "This song was saved by a newer version of Quillmere.";
    constexpr auto kCut = "the state is cut short";

    struct Case
    {
        const char* label;
        Bytes blob;
        std::string message;
        Kind kind;
    };

    // The container version is judged before any chunk. A version-2 header followed by a bad chunk
    // must still be refused as newer, not as cut short.
    std::vector<Case> cases = {
        { "7 bytes", Bytes { 'Q', 'L', 'D', 'S', 1, 0, 0 }, "not Quillmere's state", Kind::malformed },
        { "not QLDS", Bytes { 'Q', 'L', 'D', 's', 1, 0, 0, 0 }, "not Quillmere's state", Kind::malformed },
        { "empty", Bytes(), "not Quillmere's state", Kind::malformed },
        { "no chunk", header(), "the state has no description", Kind::malformed },
        { "only a PROJ", addChunk (header(), "PROJ", "{}"), "the state has no description", Kind::malformed },
        { "container 2", addChunk (header (2), "META", "{}"), kNewer, Kind::newerVersion },
        { "container 2^32-1", addChunk (header (0xffffffffu), "XXXX", "cut"), kNewer, Kind::newerVersion },
        { "container 2 before a bad chunk", addRawChunk (header (2), "META", 99), kNewer, Kind::newerVersion },
        { "state version 2", blobWithMeta (R"({"quillmereStateVersion":2})"), kNewer, Kind::newerVersion },
        { "length past the end", addRawChunk (header(), "META", 3, "{}"), kCut, Kind::malformed },
        { "length 2^64-1", addRawChunk (header(), "META", ~std::uint64_t (0), "{}"), kCut, Kind::malformed },
        { "length that wraps offset + 12", addRawChunk (header(), "XXXX", std::uint64_t (0) - 12, "{}"), kCut, Kind::malformed },
        { "META not JSON", blobWithMeta ("{\"a\":}"), "the state's description isn't JSON", Kind::malformed },
        { "META with a comment", blobWithMeta ("{} // note"), "the state's description isn't JSON", Kind::malformed },
        { "META not UTF-8", blobWithMeta ("{\"quillmereSourceName\":\"\xff\"}"), "the state's description isn't JSON", Kind::malformed },
        { "META an array", blobWithMeta ("[]"), "the state's description isn't an object", Kind::malformed },
        { "PROJ not JSON", addChunk (blobWithMeta ("{}"), "PROJ", "{"), "the state's project isn't JSON", Kind::malformed },
        { "PROJ empty", addChunk (blobWithMeta ("{}"), "PROJ", ""), "the state's project isn't JSON", Kind::malformed },
        { "description without sha256", blobWithMeta (R"({"quillmereSourceAudioFile":{"name":"a","byteCount":1}})"),
          "the source audio's description needs its name, size and SHA-256", Kind::malformed },
    };

    // One to eleven stray bytes after the last chunk.
    for (std::size_t stray = 1; stray <= 11; ++stray)
    {
        // One to eleven extra bytes is fewer than a twelve-byte chunk header (four tag bytes plus
        // eight length bytes), so the blob reads as cut short.
        auto blob = blobWithMeta ("{}");
        blob.resize (blob.size() + stray, 0);
        cases.push_back ({ "stray bytes", blob, kCut, Kind::malformed });
    }

    for (const auto& c : cases)
    {
        try
        {
            read (c.blob);
            ADD_FAILURE() << c.label << ": accepted";
        }
        catch (const quillmere::FormatError& error)
        {
            EXPECT_EQ (error.what(), c.message) << c.label;
            EXPECT_EQ (error.kind, c.kind) << c.label;
        }
    }

    // A version that is no number ends the read with the JSON library's own type error.
    for (const auto* version : { "\"2\"", "null", "[1]" })
        EXPECT_THROW (read (blobWithMeta (std::string (R"({"quillmereStateVersion":)") + version + "}")), json::type_error) << version;
}

TEST (HostStateBlob, KeysOfTheWrongTypeAreIgnoredAndUnknownOrDoubledChunksFollowTheRules)
{
    {
        // Keys of the wrong type are dropped, while the string origin is kept whatever its value.
        // The boolean version reads as 1 here, just as false reads as 0 further down.
        const auto state = read (blobWithMeta (R"({"quillmereSourceName":5,"quillmereSourceByteCount":5.0,
            "quillmereLibraryName":null,"quillmereProjectOrigin":"phone","quillmereSourceAudioFile":null,
            "interface":null,"quillmereStateVersion":true})"));
        EXPECT_FALSE (state.sourceName.has_value());
        EXPECT_FALSE (state.sourceByteCount.has_value());
        EXPECT_FALSE (state.libraryName.has_value());
        EXPECT_FALSE (state.sourceAudioFile.has_value());
        EXPECT_TRUE (state.interfaceJson.is_null());
        EXPECT_EQ (state.projectOrigin, "phone");
        EXPECT_EQ (state.version, 1);
        EXPECT_FALSE (state.audio.has_value());
    }

    TemporaryFolder folder;
    // The script's build mode writes unknown.qlds, doubled.qlds and empty-audio.qlds into the
    // folder.
    const auto [output, status] = run ("python3 '" + kScript + "' build '" + folder.path.string() + "' 2>&1");
    ASSERT_EQ (status, 0) << output;

    const auto unknown = quillmere::toolfixtures::readBytes (folder.path / "unknown.qlds");
    // A chunk with an unknown tag is skipped and the rest still read.
    EXPECT_EQ (read (unknown).sourceName, "Kept");

    // When chunks repeat, these expectations fix which values survive. Name, byte count, project
    // and audio come from the second copy, no fingerprint remains, and the audio-file description
    // is the one named First.wav.
    const auto doubled = read (quillmere::toolfixtures::readBytes (folder.path / "doubled.qlds"));
    EXPECT_EQ (doubled.sourceName, "Second");
    EXPECT_FALSE (doubled.sourceFingerprint.has_value());
    EXPECT_EQ (doubled.sourceByteCount, 5);
    ASSERT_TRUE (doubled.sourceAudioFile.has_value());
    EXPECT_EQ (doubled.sourceAudioFile->name, "First.wav");
    EXPECT_EQ (doubled.interfaceJson, json::parse (R"({"zoom": [1, 2.5, null]})"));
    EXPECT_EQ (doubled.project, json::parse (R"({"take": 2})"));
    EXPECT_EQ (doubled.audio, (Bytes { 's', 'e', 'c', 'o', 'n', 'd' }));

    // An empty AUDI chunk gives present but empty audio, and the version defaults to 1.
    const auto emptyAudio = read (quillmere::toolfixtures::readBytes (folder.path / "empty-audio.qlds"));
    ASSERT_TRUE (emptyAudio.audio.has_value());
    EXPECT_TRUE (emptyAudio.audio->empty());
    EXPECT_EQ (emptyAudio.version, 1);
}

// Any version of 2 or more is refused before it is narrowed, so 4294967297 cannot wrap to 1.
// Fractions are cut toward zero, values below the lowest 32-bit number clamp to it, and false
// reads as 0.
TEST (HostStateBlob, VersionsAreComparedBeforeNarrowingAndByteCountsStayInRange)
{
    constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();

    struct VersionCase
    {
        const char* text;
        std::optional<std::int32_t> version; // none: refused as newer
    };

    const VersionCase versions[] = {
        { "1", 1 }, { "0", 0 }, { "-3", -3 }, { "2", std::nullopt },
        { "4294967297", std::nullopt }, { "2147483648", std::nullopt }, { "18446744073709551615", std::nullopt },
        { "1e300", std::nullopt }, { "2.0", std::nullopt }, { "1.9", 1 }, { "-0.5", 0 }, { "-3.7", -3 },
        { "-2147483648", kLowest }, { "-2147483649", kLowest }, { "-9223372036854775808", kLowest },
        { "-1e300", kLowest }, { "false", 0 },
    };

    for (const auto& c : versions)
    {
        const auto blob = blobWithMeta (std::string (R"({"quillmereStateVersion":)") + c.text + "}");

        try
        {
            const auto state = read (blob);
            EXPECT_EQ (std::optional (state.version), c.version) << c.text;
        }
        catch (const quillmere::FormatError& error)
        {
            EXPECT_FALSE (c.version.has_value()) << c.text << ": " << error.what();
            EXPECT_EQ (error.kind, Kind::newerVersion) << c.text;
        }
    }

    struct CountCase
    {
        const char* text;
        std::optional<std::int64_t> count;
    };

    // Only whole numbers from 0 to the 64-bit maximum are kept. Negatives, larger values, 1e3 and
    // strings all leave the byte count absent.
    const CountCase counts[] = {
        { "0", 0 }, { "33554432", 33554432 }, { "9223372036854775807", std::numeric_limits<std::int64_t>::max() },
        { "9223372036854775808", std::nullopt }, { "18446744073709551615", std::nullopt },
        { "99999999999999999999", std::nullopt }, { "-1", std::nullopt },
        { "-9223372036854775808", std::nullopt }, { "1e3", std::nullopt }, { "\"12\"", std::nullopt },
    };

    for (const auto& c : counts)
        EXPECT_EQ (read (blobWithMeta (std::string (R"({"quillmereSourceByteCount":)") + c.text + "}")).sourceByteCount, c.count) << c.text;
}

// A file is embedded only when the recorded count is from 0 to the limit and the file itself is
// readable and no larger than the limit.
TEST (HostStateBlob, ASaveEmbedsOnlySourcesKnownToBeWithinTheLimit)
{
    TemporaryFolder folder;
    const auto small = folder.path / "small.wav";
    const auto empty = folder.path / "empty.wav";
    const auto atLimit = folder.path / "at-limit.wav";
    const auto overLimit = folder.path / "over-limit.wav";
    const auto fifo = folder.path / "pipe.wav";
    quillmere::toolfixtures::writeBytes (small, Bytes (10, 7));
    quillmere::toolfixtures::writeBytes (empty, {});
    quillmere::toolfixtures::writeBytes (atLimit, {});
    // resize_file gives files of exactly the limit and one byte over it without writing their
    // contents.
    fs::resize_file (atLimit, kMaxEmbeddedSourceBytes);
    quillmere::toolfixtures::writeBytes (overLimit, {});
    fs::resize_file (overLimit, kMaxEmbeddedSourceBytes + 1);
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    struct Case
    {
        fs::path path;
        std::optional<std::int64_t> recordedCount;
        std::optional<std::int64_t> embeddedBytes;
    };

    // The recorded count must be in range, but the file decides what is read. A recorded 0 still
    // embeds all 10 bytes, and an over-limit file is refused whatever count was recorded. Pipes,
    // devices, missing files, folders and an empty path are refused.
    const Case cases[] = {
        { small, 10, 10 },
        { small, 0, 10 },
        { small, kMaxEmbeddedSourceBytes, 10 },
        { small, kMaxEmbeddedSourceBytes + 1, std::nullopt },
        { small, -1, std::nullopt },
        { small, std::numeric_limits<std::int64_t>::min(), std::nullopt },
        { small, std::nullopt, std::nullopt },
        { empty, 0, 0 },
        { atLimit, 10, kMaxEmbeddedSourceBytes },
        { overLimit, 10, std::nullopt },   // the recorded count is stale: the file decides
        { overLimit, -1, std::nullopt },
        { fifo, 10, std::nullopt },
        { "/dev/zero", 10, std::nullopt },
        { folder.path / "missing.wav", 10, std::nullopt },
        { folder.path, 10, std::nullopt },
        { fs::path(), 10, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto bytes = sourceBytesToEmbed (c.path, c.recordedCount);
        EXPECT_EQ (bytes.has_value() ? std::optional (static_cast<std::int64_t> (bytes->size())) : std::nullopt, c.embeddedBytes)
            << c.path << " " << c.recordedCount.value_or (-999);
    }

    // The embedded bytes must be the file's own content, not just the right size.
    EXPECT_EQ (sourceBytesToEmbed (small, 10), Bytes (10, 7));
}

} // namespace
