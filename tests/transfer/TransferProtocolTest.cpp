// The request handler over the wire, in a private network namespace: curl as the phone,
// python3's http.client, and a raw socket for requests no client sends on purpose.
#include "NetworkNamespace.h"
#include "Senders.h"

#include "transfer/TransferChecks.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace quillmere::transferfixtures;
using namespace quillmere::testnetwork;
using quillmere::plugin::ProjectReceiver;

// Each test gets its own folder, a receiver from Receiver::shared(), and a session on kTenAddress.
// The session imports projects into folder/Library and lasts `seconds`, 300 by default.
struct Fixture
{
    fs::path folder = freshFolder();
    fs::path library = folder / "Library";
    std::shared_ptr<tsl::Receiver> receiver = tsl::Receiver::shared();
    std::shared_ptr<tsl::Session> session;

    explicit Fixture (int seconds = 300)
    {
        // projects is local to the constructor; only its adapter() is handed to startSession. With
        // one adapter, the session advertises exactly one capability.
        ProjectReceiver projects (juce::File (juce::String::fromUTF8 (library.c_str())));
        session = receiver->startSession (kTenAddress, { projects.adapter() }, seconds);
    }

    std::string head (const std::string& requestLine, const std::string& headers) const
    {
        return headFor (*session, requestLine, headers);
    }

    // The line ends in CRLF so it can be joined to other header lines; headFor adds Host and the
    // blank line that ends the head.
    std::string auth() const { return "Authorization: Bearer " + session->token + "\r\n"; }
    std::string path (const std::string& tail = {}) const { return "/v1/session/" + session->id + tail; }

    // This is the same Base64-of-JSON header that curlPost sends, for use in raw requests.
    std::string manifestHeader (const tsl::Manifest& manifest) const
    {
        return "X-TSL-Manifest: " + base64Of (manifest.toJson().dump()) + "\r\n";
    }

    // body_file is added only when a body is given and steps only when they are non-null. rawSend
    // fills in host and port and returns transfer_tool.py's JSON report.
    nlohmann::json send (const std::string& headText, const fs::path& body = {}, nlohmann::json steps = nullptr) const
    {
        nlohmann::json spec { { "head", headText } };
        if (! body.empty())
            spec["body_file"] = body.string();
        if (! steps.is_null())
            spec["steps"] = steps;
        return rawSend (*session, spec);
    }
};

// Returns the body's error field, or "(no error)" when the object lacks one. When there is no JSON
// object body, the whole answer goes into the text, so a failed check shows what actually arrived.
std::string errorOf (const nlohmann::json& answer)
{
    if (! answer.contains ("body") || ! answer["body"].is_object())
        return "(no JSON body: " + answer.dump() + ")";
    return answer["body"].value ("error", std::string ("(no error)"));
}

// The keys of curl's JSON answer in the order they came over the wire (Answer's body has
// them sorted); empty when the answer is no JSON object.
std::vector<std::string> keysInWireOrder (const Answer& answer)
{
    // curl's -w appends "\n" and the status code, so everything before the last newline is the
    // body. ordered_json keeps the keys in the order they were sent.
    const auto body = nlohmann::ordered_json::parse (answer.raw.substr (0, answer.raw.rfind ('\n')), nullptr, false);
    std::vector<std::string> keys;
    if (body.is_object())
        for (const auto& item : body.items())
            keys.push_back (item.key());
    return keys;
}

TEST (TransferProtocol, theSessionInformation)
{
    // The time is taken before the Fixture exists, so `waited` also covers starting the session.
    const auto beforeTheSession = std::chrono::steady_clock::now();
    Fixture f;
    // The doubled and trailing slashes still reach the session and get a 200.
    const auto answer = f.send (f.head ("GET //v1//session/" + f.session->id + "/ HTTP/1.1", f.auth()));
    ASSERT_EQ (answer.value ("status", 0), 200) << answer.dump();
    EXPECT_EQ (answer["reason"], "Result");

    const auto& body = answer["body"];
    const std::vector<std::string> keys { "protocol", "version", "receiver_name", "expires_in", "capabilities" };
    // __keys__ is the tool's list of the body's keys in wire order; comparing it checks order, not
    // just presence.
    EXPECT_EQ (body["__keys__"].get<std::vector<std::string>>(), keys);
    EXPECT_EQ (body["protocol"], "tessalune-lan-sync");
    EXPECT_EQ (body["version"], 1);
    EXPECT_EQ (body["receiver_name"], textFrom ("hostname | tr -d '\\n'"));
    // Whole seconds left of 300, however long the request took to arrive.
    const auto waited = std::chrono::ceil<std::chrono::seconds> (std::chrono::steady_clock::now() - beforeTheSession);
    // For example, if 2.3 s have passed, waited rounds up to 3 s and expires_in must be at least
    // 297. The upper bound of 299 means the full 300 is not reported.
    EXPECT_GE (body["expires_in"].get<int>(), 300 - static_cast<int> (waited.count()));
    EXPECT_LE (body["expires_in"].get<int>(), 299);
    ASSERT_EQ (body["capabilities"].size(), 1u);
    const std::vector<std::string> capabilityKeys { "artifact_type", "artifact_version", "max_bytes" };
    EXPECT_EQ (body["capabilities"][0]["__keys__"].get<std::vector<std::string>>(), capabilityKeys);
    EXPECT_EQ (body["capabilities"][0]["artifact_type"], "quillmere.project.v1");
    // 536,870,912 bytes is 512 MiB, the same limit the "over 512 MiB" refusal row exceeds by one
    // byte.
    EXPECT_EQ (body["capabilities"][0]["max_bytes"], 536'870'912);

    // The wire form, header by header; the body is one line.
    const std::string expectedHead = "HTTP/1.1 200 Result\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                                     "Connection: close\r\nContent-Length: "
                                     + std::to_string (answer["body_text"].get<std::string>().size());
    // The raw head is compared whole, so header order and the exact Content-Length of the one-line
    // body both count.
    EXPECT_EQ (answer["raw_head"], expectedHead);
    EXPECT_EQ (answer["body_text"].get<std::string>().find ('\n'), std::string::npos);
    EXPECT_EQ (f.session->snapshot().status, "Sender connected. Ready to receive.");
}

TEST (TransferProtocol, anUploadIsImportedThenADuplicate)
{
    Fixture f;
    const auto package = makePackage (f.folder / "Dusk.quillmere", "audio", 300'000);
    // The id is sent in upper case; the answer and the library folder use the lower-case form.
    auto manifest = manifestFor (package, "3F2A6C1E-8B4D-4E5F-9A0B-1C2D3E4F5A6B");
    const auto manifestText = manifest.toJson().dump();

    const auto first = curlPost (*f.session, package.file, manifestText);
    ASSERT_EQ (first.status, 200) << first.raw;
    const std::vector<std::string> keys { "protocol", "version", "artifact_id", "status" };
    // Answer's body has its keys sorted, so the wire order is read from the raw text instead.
    EXPECT_EQ (keysInWireOrder (first), keys);
    EXPECT_EQ (first.body["protocol"], "tessalune-lan-sync");
    EXPECT_EQ (first.body["version"], 1);
    EXPECT_EQ (first.body["artifact_id"], "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b");
    EXPECT_EQ (first.body["status"], "imported");
    const auto entry = f.library / "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
    // The stored project.quillmere is byte-identical to the package that was sent.
    EXPECT_EQ (sha256sumOf (entry / "project.quillmere"), package.sha256);
    const auto description = toolJson ("read-description " + shellQuoted (entry / "transfer.json"));
    // Every line of transfer.json ends in CRLF, and artifact_id is its third key.
    EXPECT_TRUE (description["every_line_crlf"].get<bool>());
    EXPECT_EQ (description["keys"][2], "artifact_id");

    auto status = f.session->snapshot();
    EXPECT_EQ (status.status, "Received");
    EXPECT_EQ (status.importedCount, 1);
    // After a complete upload, bytesDone and bytesTotal both equal the package size.
    EXPECT_EQ (status.bytesDone, package.size);
    EXPECT_EQ (status.bytesTotal, package.size);
    EXPECT_EQ (status.lastArtifactId, "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b");

    // curl sends "Expect: 100-continue" for this one; the interim answer comes first.
    const auto second = curlPost (*f.session, package.file, manifestText, "-H 'Expect: 100-Continue'");
    // The Expect value is sent as "100-Continue", yet it is accepted like "100-continue".
    ASSERT_EQ (second.status, 200) << second.raw;
    EXPECT_EQ (keysInWireOrder (second), keys);
    EXPECT_EQ (second.body["artifact_id"], "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b");
    EXPECT_EQ (second.body["status"], "duplicate");
    status = f.session->snapshot();
    EXPECT_EQ (status.status, "Already in library");
    EXPECT_TRUE (status.duplicate);
    // importedCount counts the duplicate as well: one import plus one duplicate makes 2.
    EXPECT_EQ (status.importedCount, 2);
    // No .incoming file may be left anywhere under the temporary directory.
    EXPECT_TRUE (incomingFiles().empty());
}

TEST (TransferProtocol, refusals)
{
    Fixture f;
    const auto package = makePackage (f.folder / "p.quillmere", "plain");
    const auto manifest = manifestFor (package);
    // This Content-Length matches the package, for rows that go on to send its body.
    const auto length = "Content-Length: " + std::to_string (package.size) + "\r\n";
    const auto post = "POST " + f.path ("/artifact") + " HTTP/1.1";
    const auto get = "GET " + f.path() + " HTTP/1.1";
    // Edits a copy of the valid manifest's JSON and Base64-encodes it into a header line.
    const auto withManifest = [&] (const std::function<void (nlohmann::ordered_json&)>& change)
    {
        auto json = manifest.toJson();
        change (json);
        return "X-TSL-Manifest: " + base64Of (json.dump()) + "\r\n";
    };
    // Encodes arbitrary bytes, for manifests that the JSON library would refuse to build.
    const auto rawManifest = [] (const std::string& bytes) { return "X-TSL-Manifest: " + base64Of (bytes) + "\r\n"; };
    // The object plus 32 arrays is 33 levels, one more than nested(32), the deepest that
    // parseMetadata accepts.
    std::string deep = "{\"a\":";
    for (int i = 0; i < 32; ++i)
        deep += "[";
    for (int i = 0; i < 32; ++i)
        deep += "]";
    deep += "}";

    struct Case
    {
        const char* what;
        std::string head;
        bool body;
        int status;
        std::string error;
    };
    // The rows show the order of the checks. A bad version path (426) comes before a malformed id
    // (404), which comes before an unknown id (410), which comes before the token check (401). An
    // unknown id gets 410 even without a token. "bearer" in lower case is refused. A GET with
    // Content-Length 0 passes, but 5 is "Unexpected body". An 8,193-byte padding header gets 431.
    const Case cases[] = {
        { "HTTP/1.0", f.head ("GET " + f.path() + " HTTP/1.0", f.auth()), false, 400, "HTTP/1.1 required" },
        { "two spaces", f.head ("GET  " + f.path() + " HTTP/1.1", f.auth()), false, 400, "HTTP/1.1 required" },
        { "v2", f.head ("GET /v2/session/" + f.session->id + " HTTP/1.1", f.auth()), false, 426, "Unsupported LAN Sync protocol version" },
        { "short path", f.head ("GET /v1/session HTTP/1.1", f.auth()), false, 426, "Unsupported LAN Sync protocol version" },
        { "malformed id", f.head ("GET /v1/session/" + f.session->id.substr (1) + " HTTP/1.1", f.auth()), false, 404, "Unknown session" },
        { "sessions", f.head ("GET /v1/sessions/" + f.session->id + " HTTP/1.1", f.auth()), false, 404, "Unknown session" },
        { "unknown id", f.head ("GET /v1/session/" + std::string (32, 'a') + " HTTP/1.1", f.auth()), false, 410, "Pairing expired or cancelled. Scan a new QR code." },
        { "unknown id, wrong token", f.head ("GET /v1/session/" + std::string (32, 'a') + " HTTP/1.1", ""), false, 410, "Pairing expired or cancelled. Scan a new QR code." },
        { "no token", f.head (get, ""), false, 401, "Invalid pairing token" },
        { "bearer", f.head (get, "Authorization: bearer " + f.session->token + "\r\n"), false, 401, "Invalid pairing token" },
        { "token one digit off", f.head (get, "Authorization: Bearer " + f.session->token.substr (0, 63) + (f.session->token.back() == '0' ? "1" : "0") + "\r\n"), false, 401, "Invalid pairing token" },
        { "PUT", f.head ("PUT " + f.path ("/artifact") + " HTTP/1.1", f.auth()), false, 404, "Unknown endpoint" },
        { "GET artifact", f.head ("GET " + f.path ("/artifact") + " HTTP/1.1", f.auth()), false, 404, "Unknown endpoint" },
        { "length twice", f.head (get, f.auth() + "Content-Length: 0\r\ncontent-length: 0\r\n"), false, 400, "Duplicate header" },
        { "length 0", f.head (get, f.auth() + "Content-Length: 0\r\n"), false, 200, "" },
        { "thirteen digits", f.head (get, f.auth() + "Content-Length: 0000000000000\r\n"), false, 400, "Invalid Content-Length" },
        { "GET with a body", f.head (get, f.auth() + "Content-Length: 5\r\n"), false, 400, "Unexpected body" },
        { "header without a name", f.head (get, f.auth() + ": x\r\n"), false, 400, "Invalid header" },
        { "header without a colon", f.head (get, f.auth() + "Broken\r\n"), false, 400, "Invalid header" },
        { "header name", f.head (get, f.auth() + "X_Under: 1\r\n"), false, 400, "Invalid header name" },
        { "control byte", f.head (get, f.auth() + "X-Name: a\x7F\r\n"), false, 400, "Invalid header" },
        { "transfer-encoding", f.head (post, f.auth() + "Transfer-Encoding: chunked\r\n"), false, 400, "Chunked transfer is not supported; supply Content-Length" },
        { "bad expect", f.head (post, f.auth() + f.manifestHeader (manifest) + length + "Expect: 200-ok\r\n"), true, 417, "Unsupported expectation" },
        { "no manifest", f.head (post, f.auth() + length), true, 422, "Invalid JSON object" },
        { "manifest not Base64", f.head (post, f.auth() + "X-TSL-Manifest: e30\r\n" + length), true, 400, "Invalid artifact manifest" },
        { "manifest with a blank", f.head (post, f.auth() + "X-TSL-Manifest: e3 0=\r\n" + length), true, 400, "Invalid artifact manifest" },
        { "manifest bad UTF-8", f.head (post, f.auth() + rawManifest ("{\"a\":\"\xC0\x80\"}") + length), true, 422, "Invalid UTF-8 text" },
        { "manifest 33 levels", f.head (post, f.auth() + rawManifest (deep) + length), true, 422, "Metadata is too deeply nested" },
        { "manifest protocol", f.head (post, f.auth() + withManifest ([] (auto& m) { m["protocol"] = "x"; }) + length), true, 422, "Unsupported LAN Sync protocol version" },
        { "manifest version", f.head (post, f.auth() + withManifest ([] (auto& m) { m["version"] = 2; }) + length), true, 422, "Unsupported LAN Sync protocol version" },
        { "manifest id", f.head (post, f.auth() + withManifest ([] (auto& m) { m["artifact_id"] = "x"; }) + length), true, 422, "Invalid artifact ID" },
        { "manifest type", f.head (post, f.auth() + withManifest ([] (auto& m) { m["artifact_type"] = "A"; }) + length), true, 422, "Invalid artifact type" },
        { "manifest artifact version", f.head (post, f.auth() + withManifest ([] (auto& m) { m["artifact_version"] = 3; }) + length), true, 422, "Unsupported artifact version" },
        { "manifest size 0", f.head (post, f.auth() + withManifest ([] (auto& m) { m["size"] = 0; }) + length), true, 422, "Artifact exceeds size limit" },
        { "manifest size float", f.head (post, f.auth() + withManifest ([] (auto& m) { m["size"] = 10.0; }) + length), true, 422, "Artifact exceeds size limit" },
        { "manifest sha", f.head (post, f.auth() + withManifest ([] (auto& m) { m["sha256"] = "abc"; }) + length), true, 422, "Invalid SHA-256" },
        { "manifest name", f.head (post, f.auth() + withManifest ([] (auto& m) { m["display_name"] = std::string (257, 'n'); }) + length), true, 422, "Artifact display name is too long" },
        { "another type", f.head (post, f.auth() + withManifest ([] (auto& m) { m["artifact_type"] = "quillmere.preset.v1"; }) + length), true, 415, "Unsupported artifact type" },
        { "over 512 MiB", f.head (post, f.auth() + withManifest ([] (auto& m) { m["size"] = 536'870'913; }) + length), true, 413, "Artifact exceeds receiver limit" },
        { "length not size", f.head (post, f.auth() + f.manifestHeader (manifest) + "Content-Length: " + std::to_string (package.size - 1) + "\r\n"), true, 400, "Size does not match manifest" },
        { "no length", f.head (post, f.auth() + f.manifestHeader (manifest)), true, 400, "Size does not match manifest" },
        { "wrong SHA-256", f.head (post, f.auth() + withManifest ([] (auto& m) { m["sha256"] = std::string (64, 'e'); }) + length), true, 422, "Checksum mismatch. Please send again." },
        { "head of 8193 bytes", f.head (get, f.auth() + "X-Pad: " + std::string (8'193, 'p') + "\r\n"), false, 431, "Request headers too large" },
    };

    for (const auto& c : cases)
    {
        // The package is sent only for rows that expect the receiver to read a body.
        const auto answer = f.send (c.head, c.body ? package.file : fs::path());
        EXPECT_EQ (answer.value ("status", 0), c.status) << c.what << ": " << answer.dump().substr (0, 400);
        if (! c.error.empty())
        {
            // Every error answer has the body keys protocol, version and error in that order, and
            // the reason phrase "Result" whatever the status.
            EXPECT_EQ (errorOf (answer), c.error) << c.what;
            const std::vector<std::string> keys { "protocol", "version", "error" };
            EXPECT_EQ (answer["body"]["__keys__"].get<std::vector<std::string>>(), keys) << c.what;
            EXPECT_EQ (answer["reason"], "Result") << c.what;
        }

        // After the session lookup, the failure is the session's status.
        const auto status = f.session->snapshot();
        // These refusals come after the session is found, so the error must also become the
        // session's status with bytesTotal still 0. Refusals before the lookup, such as 426, 404
        // for an unknown session, 410 and head-parsing errors, are not checked here.
        if (c.status == 401 || c.status == 413 || c.status == 415 || c.status == 417 || c.status == 422 || c.error == "Unknown endpoint"
            || c.error == "Size does not match manifest" || c.error == "Invalid artifact manifest" || c.error == "Unexpected body")
        {
            EXPECT_EQ (status.status, c.error) << c.what;
            EXPECT_EQ (status.bytesTotal, 0) << c.what;
        }
        // Resetting between rows makes each row's status its own; a row that left the status alone
        // would show "(before)" and not match its error.
        f.session->setStatus ("(before)", 0, 0);
    }

    // This also covers the wrong SHA-256 row, whose whole body was received before it was refused.
    EXPECT_TRUE (incomingFiles().empty());
    EXPECT_TRUE (! fs::exists (f.library) || fs::is_empty (f.library));
}

TEST (TransferProtocol, anEndedSessionAnswers410)
{
    // A one-second session; the sleep below waits just past its end.
    Fixture f (1);
    // A second session keeps the listener open once the first has ended.
    const auto keeper = f.receiver->startSession (kTenAddress, { ProjectReceiver (juce::File ("/nonexistent")).adapter() }, 300);
    std::this_thread::sleep_for (std::chrono::milliseconds (1'050));
    const auto answer = curlGet (*f.session);
    EXPECT_EQ (answer.status, 410) << answer.raw;
    EXPECT_EQ (answer.body.value ("error", std::string()), "Pairing expired or cancelled. Scan a new QR code.");
}

// The manifest declares 4,000,000 bytes, and each row is refused before the body is read. Python's
// http.client must still see the answer while it is sending, and a GET afterwards shows that the
// receiver is serving again.
TEST (TransferProtocol, earlyAnswersReachAClientStillSendingItsBody)
{
    Fixture f;
    const auto path = f.path ("/artifact");
    // makeObject keeps this key order; display_name is left out.
    auto manifest = tsl::makeObject ({ { "protocol", "tessalune-lan-sync" }, { "version", 1 },
                                       { "artifact_id", "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b" },
                                       { "artifact_type", "quillmere.project.v1" }, { "artifact_version", 1 },
                                       { "size", 4'000'000 }, { "sha256", std::string (64, 'a') } });
    struct Case
    {
        const char* what;
        nlohmann::json spec;
        int status;
        std::string error;
    };
    const Case cases[] = {
        { "wrong token", { { "path", path }, { "token", std::string (64, 'f') }, { "manifest", manifest }, { "size", 4'000'000 } }, 401, "Invalid pairing token" },
        { "wrong session", { { "path", "/v1/session/" + std::string (32, 'b') + "/artifact" }, { "token", f.session->token }, { "manifest", manifest }, { "size", 4'000'000 } }, 410, "Pairing expired or cancelled. Scan a new QR code." },
        { "oversize manifest", { { "path", path }, { "token", f.session->token }, { "manifest_raw", base64Of ("{\"p\":\"" + std::string (5'000, 'x') + "\"}") }, { "size", 4'000'000 } }, 422, "Metadata is too large" },
    };
    for (const auto& c : cases)
    {
        auto spec = c.spec;
        spec["host"] = kTenAddress;
        spec["port"] = f.session->port;
        const auto answer = toolJson ("http-post " + shellQuoted (spec.dump()));
        EXPECT_EQ (answer.value ("status", 0), c.status) << c.what << ": " << answer.dump();
        ASSERT_TRUE (answer.contains ("body")) << c.what << ": " << answer.dump();
        EXPECT_EQ (answer["body"].value ("error", std::string()), c.error) << c.what;
    }
    EXPECT_EQ (curlGet (*f.session).status, 200);
}

TEST (TransferProtocol, aSenderThatLeavesEarlyNeverRaisesSigpipe)
{
    // The default action of SIGPIPE ends the process: the host, in a DAW.
    struct sigaction current {};
    // Passing nullptr reads the current action without changing it.
    ASSERT_EQ (::sigaction (SIGPIPE, nullptr, &current), 0);
    // If the runner ignored SIGPIPE, a write to a vanished peer would not end the process, and the
    // test could not catch one.
    ASSERT_EQ (current.sa_handler, SIG_DFL) << "the test must run with SIGPIPE at its default action";

    Fixture f;
    const auto package = makePackage (f.folder / "p.quillmere", "audio", 2'000'000);
    const auto head = f.head ("POST " + f.path ("/artifact") + " HTTP/1.1",
                              f.auth() + f.manifestHeader (manifestFor (package)) + "Content-Length: " + std::to_string (package.size) + "\r\n");
    const auto expectHead = f.head ("POST " + f.path ("/artifact") + " HTTP/1.1",
                                    f.auth() + f.manifestHeader (manifestFor (package)) + "Content-Length: " + std::to_string (package.size)
                                        + "\r\nExpect: 100-continue\r\n");
    // A wrong token is answered at once, so the receiver is writing its 401 as the peer resets or
    // closes.
    const auto wrongToken = f.head ("POST " + f.path ("/artifact") + " HTTP/1.1",
                                    "Authorization: Bearer x\r\n" + f.manifestHeader (manifestFor (package)) + "Content-Length: " + std::to_string (package.size) + "\r\n");
    struct Case
    {
        const char* what;
        std::string head;
        nlohmann::json steps;
    };
    // Resets and closes come right after the head, partway through the body (500,000 of about
    // 2,000,000 bytes), and after the interim 100 Continue.
    const Case cases[] = {
        { "reset after the head", wrongToken, { { "head" }, { "reset" } } },
        { "reset mid-body", head, { { "head" }, { "body", 500'000 }, { "reset" } } },
        { "reset after the interim answer", expectHead, { { "head" }, { "read_interim" }, { "reset" } } },
        { "close after the head", wrongToken, { { "head" }, { "close" } } },
        { "close mid-body", head, { { "head" }, { "body", 500'000 }, { "close" } } },
    };
    for (const auto& c : cases)
    {
        // The send's own report is ignored. What is checked is that the process survives and the
        // next GET still gets 200.
        f.send (c.head, package.file, c.steps);
        const auto answer = curlGet (*f.session);
        EXPECT_EQ (answer.status, 200) << c.what << ": " << answer.raw;
    }
    EXPECT_TRUE (incomingFiles().empty());
    EXPECT_TRUE (! fs::exists (f.library) || fs::is_empty (f.library));
}

TEST (TransferProtocol, aBodyCutShortLeavesNothing)
{
    Fixture f;
    const auto package = makePackage (f.folder / "p.quillmere", "audio", 1'000'000);
    const auto head = f.head ("POST " + f.path ("/artifact") + " HTTP/1.1",
                              f.auth() + f.manifestHeader (manifestFor (package)) + "Content-Length: " + std::to_string (package.size) + "\r\n");

    // The sender half-closes: its body ends early but it can still read the answer.
    const auto answer = f.send (head, package.file, { { "head" }, { "body", 400'000 }, { "shutdown" } });
    EXPECT_EQ (answer.value ("status", 0), 400) << answer.dump();
    EXPECT_EQ (errorOf (answer), "Transfer interrupted");
    EXPECT_EQ (f.session->snapshot().status, "Transfer interrupted");
    EXPECT_TRUE (incomingFiles().empty());
    // The half-sent file is removed, but the incoming folder itself remains.
    EXPECT_TRUE (f.receiver->incomingFolder().isDirectory());
}

TEST (TransferProtocol, silenceTimesOutInTheHeadAndInTheBody)
{
    Fixture f;
    const auto package = makePackage (f.folder / "p.quillmere", "plain");
    const auto get = f.head ("GET " + f.path() + " HTTP/1.1", f.auth());
    const auto post = f.head ("POST " + f.path ("/artifact") + " HTTP/1.1",
                              f.auth() + f.manifestHeader (manifestFor (package)) + "Content-Length: " + std::to_string (package.size) + "\r\n");

    // Silent from the start: the idle limit passes (5 s without a byte).
    const auto silentHead = f.send (get.substr (0, 20), {}, { { "head" } });
    EXPECT_EQ (silentHead.value ("status", 0), 408) << silentHead.dump();
    EXPECT_EQ (errorOf (silentHead), "Transfer timed out");

    // A byte a second keeps the idle limit away, but the head must be complete within 5 s.
    const auto trickle = f.send (get, {}, { { "trickle", 7, 1.0 } });
    EXPECT_EQ (trickle.value ("status", 0), 408) << trickle.dump();
    EXPECT_EQ (errorOf (trickle), "Header timed out");

    // After the head and 100 bytes of body, the sender goes silent, so the idle limit also ends
    // the body and becomes the session's status.
    const auto silentBody = f.send (post, package.file, { { "head" }, { "body", 100 } });
    EXPECT_EQ (silentBody.value ("status", 0), 408) << silentBody.dump();
    EXPECT_EQ (errorOf (silentBody), "Transfer timed out");
    EXPECT_EQ (f.session->snapshot().status, "Transfer timed out");
    EXPECT_TRUE (incomingFiles().empty());
}

TEST (TransferProtocol, cancellingMidUploadEndsIt)
{
    Fixture f;
    const auto package = makePackage (f.folder / "p.quillmere", "audio", 1'000'000);
    auto manifest = manifestFor (package);
    manifest.displayName = "Night";
    const auto head = f.head ("POST " + f.path ("/artifact") + " HTTP/1.1",
                              f.auth() + f.manifestHeader (manifest) + "Content-Length: " + std::to_string (package.size) + "\r\n");

    // The sender thread writes output, which is read only after join().
    std::string output;
    std::thread sender ([&]
    {
        // The 1.5 s pause after 300,000 bytes leaves time to see the progress and cancel before
        // the rest (-1) is sent.
        nlohmann::json spec { { "head", head }, { "body_file", package.file.string() }, { "host", kTenAddress }, { "port", f.session->port },
                              { "steps", { { "head" }, { "body", 300'000 }, { "pause", 1.5 }, { "body", -1 } } } };
        output = textFrom (tool() + " send " + shellQuoted (spec.dump()));
    });

    // waitUntil returns false if the receiver never counts 300,000 bytes, and the test stops here.
    ASSERT_TRUE (waitUntil ([&] { return f.session->snapshot().bytesDone >= 300'000; }));
    const auto progress = f.session->snapshot();
    // The progress status names the manifest's display name.
    EXPECT_EQ (progress.status, "Receiving Night...");
    EXPECT_EQ (progress.bytesTotal, package.size);
    // The sender is in its pause, so the cancel lands mid-upload and the tool's answer is 410
    // "Pairing session ended".
    tsl::Receiver::cancelSession (f.session);
    sender.join();

    const auto answer = nlohmann::json::parse (output, nullptr, false);
    EXPECT_EQ (answer.value ("status", 0), 410) << output;
    EXPECT_EQ (errorOf (answer), "Pairing session ended");
    EXPECT_EQ (f.session->snapshot().status, "Receive cancelled");
    EXPECT_TRUE (incomingFiles().empty());
}

TEST (TransferProtocol, twentySendersWaitBehindAnIdleOne)
{
    Fixture f;
    std::string idleOutput;
    std::thread idle ([&]
    {
        // An empty head and no steps: the tool connects and sends nothing.
        nlohmann::json spec { { "head", "" }, { "host", kTenAddress }, { "port", f.session->port }, { "steps", nlohmann::json::array() } };
        idleOutput = textFrom (tool() + " send " + shellQuoted (spec.dump()));
    });
    // ss lists established TCP connections on the session's port. Waiting until one appears puts
    // the idle connection in line before any GET.
    ASSERT_TRUE (waitUntil ([&] { return ! textFrom ("ss -Htn state established '( sport = :" + std::to_string (f.session->port) + " )'").empty(); }));

    // Twenty GETs at once, in parallel, each printing its status.
    const auto url = urlOf (*f.session);
    // Twenty curls run in the background, each printing its status code on its own line; wait
    // collects them all before textFrom returns.
    const auto statuses = textFrom ("for i in $(seq 20); do " + curl() + "-o /dev/null -w '%{http_code}\\n' -H "
                                    + shellQuoted ("Authorization: Bearer " + f.session->token) + " " + shellQuoted (url)
                                    + " & done; wait");
    idle.join();

    std::istringstream lines (statuses);
    int served = 0;
    for (std::string line; std::getline (lines, line);)
    {
        EXPECT_EQ (line, "200");
        ++served;
    }
    // Each GET gets 200 once the idle connection ahead of it is given up, and that idle client's
    // answer is 408.
    EXPECT_EQ (served, 20);

    const auto answer = nlohmann::json::parse (idleOutput, nullptr, false);
    EXPECT_EQ (answer.value ("status", 0), 408) << idleOutput;
}

} // namespace

namespace
{

// A measurement, not a check: run by hand with --gtest_also_run_disabled_tests to see the
// wall time of a 256 MiB upload through curl in the namespace.
TEST (TransferProtocol, DISABLED_upload256MiBWallTime)
{
    Fixture f;
    // 300 bytes under 256 MiB is passed as the package size.
    const auto package = makePackage (f.folder / "big.quillmere", "audio", 256 * 1'048'576 - 300);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = curlPost (*f.session, package.file, manifestFor (package).toJson().dump());
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ (answer.status, 200) << answer.raw;
    std::printf ("256 MiB upload: %.2f s wall, %.1f MiB/s\n", seconds, 256.0 / seconds);
}

// A blocking TCP connection to the session's port; -1 when it could not be made. A connect
// that succeeded is in the listener's queue, whether or not the receiver has taken it yet.
int connectedSocket (const tsl::Session& session)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    // The address comes from the session; inet_pton's result is not checked here.
    to.sin_port = htons (static_cast<std::uint16_t> (session.port));
    ::inet_pton (AF_INET, session.interfaceAddress.c_str(), &to.sin_addr);
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket() fails, fd is -1 and is returned as it is; if connect fails, the socket is closed
    // and -1 returned.
    if (fd >= 0 && ::connect (fd, reinterpret_cast<const sockaddr*> (&to), sizeof to) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// A measurement, not a check: run by hand with --gtest_also_run_disabled_tests to see how long
// a phone's GET waits behind eight connections that send nothing. The receiver serves one
// connection at a time and gives each 5 s to send its head, so about 8 x 5 s is the floor.
// The idle peers are sockets of this process that never send, never close and never reset
// until the GET is answered: a peer that closes once it reads the 408 (as a client reading
// the answer does) would end the receiver's wait after an answer early and hide its cost.
TEST (TransferProtocol, DISABLED_getBehindEightIdleConnections)
{
    Fixture f;
    using Clock = std::chrono::steady_clock;
    // Seconds since `start`, as a double.
    const auto since = [] (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); };

    const auto first = Clock::now();
    std::vector<int> idle;
    // The eight connections are queued in the listener before the GET connects, so the GET is
    // ninth in line.
    for (int i = 0; i < 8; ++i)
    {
        idle.push_back (connectedSocket (*f.session));
        ASSERT_GE (idle.back(), 0) << "idle connection " << i;
    }
    std::printf ("8 idle connections queued after %.3f s\n", since (first));

    const auto started = Clock::now();
    const int get = connectedSocket (*f.session);
    ASSERT_GE (get, 0);
    const auto head = f.head ("GET " + f.path() + " HTTP/1.1", f.auth());
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE result instead of a SIGPIPE.
    ASSERT_EQ (::send (get, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t> (head.size()));

    // Each idle connection's answer and end of stream, seen without closing our side.
    std::vector<double> answeredAt (idle.size(), -1.0), endedAt (idle.size(), -1.0);
    std::atomic<bool> done { false };
    std::thread watcher ([&]
    {
        // Only sockets whose end of stream has not yet been seen are polled, with a 50 ms timeout.
        // When none is readable, or all have ended, the loop sleeps 10 ms and checks done again.
        while (! done.load())
        {
            std::vector<pollfd> entries;
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < idle.size(); ++i)
                if (endedAt[i] < 0)
                {
                    entries.push_back ({ idle[i], POLLIN, 0 });
                    which.push_back (i);
                }
            if (entries.empty() || ::poll (entries.data(), entries.size(), 50) <= 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                continue;
            }
            for (std::size_t k = 0; k < entries.size(); ++k)
            {
                if (entries[k].revents == 0)
                    continue;
                char discard[4096];
                // MSG_DONTWAIT keeps a readiness report with no data from blocking the watcher.
                const auto got = ::recv (entries[k].fd, discard, sizeof discard, MSG_DONTWAIT);
                // Data marks the connection's answer time, and 0 or an error marks its end of
                // stream. Each mark is set only the first time.
                auto& mark = got > 0 ? answeredAt[which[k]] : endedAt[which[k]];
                if (mark < 0)
                    mark = since (first);
            }
        }
    });

    std::string statusLine;
    char byte = 0;
    // The status line is read one byte at a time until its CRLF, or until the stream ends or
    // fails.
    while (! statusLine.ends_with ("\r\n") && ::recv (get, &byte, 1, 0) == 1)
        statusLine += byte;
    const auto seconds = since (started);
    ::close (get);
    done.store (true);
    watcher.join();

    EXPECT_TRUE (statusLine.starts_with ("HTTP/1.1 200 ")) << statusLine;
    std::printf ("GET behind 8 idle connections: \"%s\" after %.2f s\n", statusLine.substr (0, statusLine.find ('\r')).c_str(), seconds);
    // The end of stream is the receiver's FIN; after an answer that is drained the receiver
    // closes its socket (unseen from here) only when the drain ends, which is when it takes
    // the next connection, whose answer comes 5 s later.
    for (std::size_t i = 0; i < idle.size(); ++i)
        std::printf ("  idle connection %zu: answered at %.2f s, end of stream at %.2f s (from the first connect)\n", i + 1,
                     answeredAt[i], endedAt[i]);
    // The idle sockets are closed only now, so none of them ends early and shortens the measured
    // wait.
    for (const int fd : idle)
        ::close (fd);
}

} // namespace
