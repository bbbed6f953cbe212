// The receiver against peers and hosts that misbehave, in a private network namespace: a
// window closed during an import, idle and pipelining peers, hostile packages and names, and
// full disks.
#include "NetworkNamespace.h"
#include "Senders.h"

#include "plugin/PeakMemory.h"
#include "transfer/LibraryLock.h"
#include "transfer/TransferProtocol.h"

#include <atomic>
#include <sys/mount.h>

namespace
{

using namespace quillmere::transferfixtures;
using namespace quillmere::testnetwork;
using quillmere::plugin::ProjectReceiver;

// Converts a filesystem path to a juce::File by reading its bytes as UTF-8, so names with
// non-ASCII characters survive the conversion.
juce::File fileOf (const fs::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

// Returns the bare names of the folder's direct entries, in the iterator's order. A folder that
// does not exist, or is not a directory, yields an empty list, so a library that was never created
// also counts as "nothing filed".
std::vector<std::string> entriesOf (const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::is_directory (folder))
        for (const auto& entry : fs::directory_iterator (folder))
            names.push_back (entry.path().filename().string());
    return names;
}

// Returns the "error" string of the answer's JSON body. When there is no object body, it returns a
// marker with the first 300 characters of the whole answer, so a failed expectation shows what
// actually came back.
std::string errorOf (const nlohmann::json& answer)
{
    if (! answer.contains ("body") || ! answer["body"].is_object())
        return "(no JSON body: " + answer.dump().substr (0, 300) + ")";
    return answer["body"].value ("error", std::string ("(no error)"));
}

// Head of an artifact upload: the session's bearer token, the manifest as base64 JSON, and a
// Content-Length taken from manifest.size. Any body sent after this head must be exactly that many
// bytes long.
std::string postHead (const tsl::Session& session, const tsl::Manifest& manifest)
{
    return headFor (session, "POST /v1/session/" + session.id + "/artifact HTTP/1.1",
                    "Authorization: Bearer " + session.token + "\r\nX-TSL-Manifest: " + base64Of (manifest.toJson().dump())
                        + "\r\nContent-Length: " + std::to_string (manifest.size) + "\r\n");
}

// Head of a session status request. Each extra header must end in "\r\n", because it is appended
// after the Authorization line.
std::string getHead (const tsl::Session& session, const std::string& extraHeaders = {})
{
    return headFor (session, "GET /v1/session/" + session.id + " HTTP/1.1", "Authorization: Bearer " + session.token + "\r\n" + extraHeaders);
}

// Holds the receiver's thread at its first step until that thread is asked to stop. A later
// step means the work went on after the stop: it is then held until the test lets go, so that
// work that ignores the stop keeps the receiver's destruction waiting instead of finishing by
// luck.
struct StopHold
{
    // Set by the first call to step(); the test polls it to learn that the receiver's thread is
    // held.
    std::atomic<bool> reached { false };
    // Set only by the test, after the destruction, to free a step that came after the stop.
    std::atomic<bool> released { false };

    // Polls every millisecond. exchange() lets exactly one call be the first, even if two threads
    // race. That first call returns only once the calling JUCE thread is told to exit; every later
    // call waits for `released`.
    void step()
    {
        const auto wait = [] (const std::function<bool()>& until)
        {
            while (! until())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };
        if (! reached.exchange (true))
            wait ([] { return juce::Thread::currentThreadShouldExit(); });
        else
            wait ([this] { return released.load(); });
    }
};

// Sends the package through a session of `receiver` (the test's only reference) with the
// adapter, destroys the receiver once the hold is reached, and checks what a destruction
// during a transfer leaves: a destructor that did not wait for held work, a 410 "Receiver
// closed" and an empty library.
void destroyWhileHeld (std::shared_ptr<tsl::Receiver> receiver, const tsl::Adapter& adapter, StopHold& hold,
                       const Package& package, const fs::path& library)
{
    // A session on the private 10.x address with a 300-second lifetime.
    const auto session = receiver->startSession (kTenAddress, { adapter }, 300);
    Answer answer;
    // The upload runs on its own thread because it blocks until the receiver answers. `answer` is
    // read only after the join.
    std::thread sender ([&] { answer = curlPost (*session, package.file, manifestFor (package).toJson().dump()); });
    // EXPECT rather than ASSERT: even if the hold is never reached, the destruction and joins
    // below still run, so no thread is left joinable.
    EXPECT_TRUE (waitUntil ([&] { return hold.reached.load(); })) << "the transfer never reached the hold";

    std::atomic<bool> destroyed { false };
    // The reset runs on a separate thread so that a destructor that blocks on the held work shows
    // up as a timeout below, instead of hanging the test thread.
    std::thread closer ([&] { receiver.reset(); destroyed = true; });
    // The held work alone would never end: the destruction must not wait for it.
    EXPECT_TRUE (waitUntil ([&] { return destroyed.load(); }));
    // Frees a held step that ignored the stop. If the destructor was waiting on it, the closer
    // finishes only now, after the expectation above has already failed, and both joins can still
    // complete.
    hold.released = true;
    closer.join();
    sender.join();

    // Checked after both joins, so any late filing by work that outlived the stop would already be
    // on disk.
    EXPECT_TRUE (entriesOf (library).empty()) << "something was filed or a temporary folder was left";
    EXPECT_EQ (answer.status, 410) << answer.raw;
    ASSERT_TRUE (answer.body.is_object()) << answer.raw;
    EXPECT_EQ (answer.body.value ("error", std::string()), "Receiver closed");
}

// The same package is held at each of four import stages in turn. Each stage gets its own library
// folder and its own StopHold, so nothing left by one iteration affects the next.
TEST (ReceiverHostilePeers, destroyingTheReceiverEndsAnImportInEveryStageAndFilesNothing)
{
    const auto folder = freshFolder();
    const auto package = makePackage (folder / "p.quillmere", "audio", 3'000'000);

    for (const auto stage : { ProjectReceiver::Stage::hashing, ProjectReceiver::Stage::checking,
                              ProjectReceiver::Stage::waitingForLock, ProjectReceiver::Stage::copying })
    {
        // Labels each failure with the number of the stage under test.
        SCOPED_TRACE (static_cast<int> (stage));
        // For example, the hashing stage gets "Library" followed by its enum value.
        const auto library = folder / ("Library" + std::to_string (static_cast<int> (stage)));
        fs::create_directories (library);
        StopHold hold;

        // Another host holds the library's lock for as long as the import waits for it.
        std::unique_ptr<quillmere::plugin::NamedFileLock> otherHost;
        // The lock is taken before the receiver exists and is kept by otherHost until the end of
        // the iteration. This keeps the import in its lock wait for the whole test.
        if (stage == ProjectReceiver::Stage::waitingForLock)
            otherHost = quillmere::plugin::lockLibrary (fileOf (library), 0);

        // The import callback passes importProject a stop check on the current thread's exit flag
        // and a step hook. The step hook holds only at the stage under test.
        tsl::Adapter adapter { ProjectReceiver::kArtifactType, ProjectReceiver::kMaxProjectBytes,
                               [&hold, stage, target = fileOf (library)] (const juce::File& file, const tsl::Manifest& manifest)
                               {
                                   // Every stage but the one under test goes straight through.
                                   const auto step = [&hold, stage] (ProjectReceiver::Stage now)
                                   {
                                       if (now == stage)
                                           hold.step();
                                   };
                                   return ProjectReceiver::importProject (target, file, manifest, {},
                                                                          { [] { return juce::Thread::currentThreadShouldExit(); }, step });
                               } };

        // The shared pointer is a temporary moved into destroyWhileHeld, so the receiver is
        // released when that function resets its copy.
        destroyWhileHeld (tsl::Receiver::shared(), adapter, hold, package, library);
    }
}

// The stop as the product wires it, with no stop question of the test's own: the adapter
// ProjectReceiver hands out, entered once the receiver is stopping, and the checksum of an
// upload of several blocks, held at its first block.
TEST (ReceiverHostilePeers, destroyingTheReceiverEndsTheProductsImportAndChecksum)
{
    const auto folder = freshFolder();
    const auto package = makePackage (folder / "p.quillmere", "audio", 3'000'000);

    // One pass holds the receiver's own verification step, which is given to its constructor. The
    // other pass holds the product adapter's import just before it runs.
    for (const bool verifying : { false, true })
    {
        SCOPED_TRACE (verifying ? "while the upload is verified" : "during the import");
        const auto library = folder / (verifying ? "Verifying" : "Importing");
        StopHold hold;

        auto adapter = ProjectReceiver (fileOf (library)).adapter();
        // Left empty when the import is held instead of the checksum.
        std::function<void()> verifyingStep;
        if (verifying)
            verifyingStep = [&hold] { hold.step(); };
        else
            adapter.import = [&hold, productImport = adapter.import] (const juce::File& file, const tsl::Manifest& manifest)
            {
                hold.step();
                return productImport (file, manifest);
            };

        // A receiver made directly with make_shared, so it can take the verification step.
        destroyWhileHeld (std::make_shared<tsl::Receiver> (verifyingStep), adapter, hold, package, library);
    }
}

// A peer counts as having something in flight when its oversized head or body bytes are still
// arriving. Only then is the connection drained before it closes. The final GET shows that the
// session still serves requests after all five cases.
TEST (ReceiverHostilePeers, onlyAPeerWithSomethingInFlightIsDrained)
{
    auto receiver = tsl::Receiver::shared();
    const auto folder = freshFolder();
    const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (folder / "Library")).adapter() }, 300);
    const auto head = getHead (*session);

    struct Case
    {
        // Printed with a failure to name the case.
        const char* what;
        nlohmann::json spec;
        int status;
        // Expected growth of tsl::drainsStarted() for this case alone.
        std::uint64_t drains;
    };
    const Case cases[] = {
        { "half a head, then the end of the stream", { { "head", head.substr (0, 30) }, { "steps", { { "head" }, { "shutdown" } } } }, 400, 0 },
        { "half a head, then silence", { { "head", head.substr (0, 30) }, { "steps", { { "head" } } } }, 408, 0 },
        { "nothing at all", { { "head", "" }, { "steps", nlohmann::json::array() } }, 408, 0 },
        { "a head that is too large", { { "head", getHead (*session, "X-Pad: " + std::string (9'000, 'p') + "\r\n") }, { "steps", { { "head" } } } }, 431, 1 },
        { "an early answer during a body",
          { { "head", headFor (*session, "POST /v1/session/" + session->id + "/artifact HTTP/1.1", "Authorization: Bearer x\r\nContent-Length: 4000000\r\n") },
            { "body_file", makePackage (folder / "noise.bin", "not-zip", 4'000'000).file.string() },
            { "steps", { { "head" }, { "body", 100'000 }, { "shutdown" } } } },
          401, 1 },
    };
    for (const auto& c : cases)
    {
        // The counter is global, so each case compares against its own starting value.
        const auto before = tsl::drainsStarted();
        const auto answer = rawSend (*session, c.spec);
        EXPECT_EQ (answer.value ("status", 0), c.status) << c.what << ": " << answer.dump().substr (0, 300);
        EXPECT_EQ (tsl::drainsStarted() - before, c.drains) << c.what;
    }
    EXPECT_EQ (curlGet (*session).status, 200);
}

TEST (ReceiverHostilePeers, theHeadMayHoldExactly8192Bytes)
{
    auto receiver = tsl::Receiver::shared();
    const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (freshFolder() / "Library")).adapter() }, 300);
    // Measures the head with an empty X-Pad and then pads it by the difference. For example, a
    // 200-byte bare head gets 7,992 'p's to reach 8,192. `total` must not be smaller than the bare
    // head.
    const auto padded = [&] (std::size_t total)
    {
        const auto bare = getHead (*session, "X-Pad: \r\n");
        return getHead (*session, "X-Pad: " + std::string (total - bare.size(), 'p') + "\r\n");
    };
    // Confirms the padding arithmetic before the limit is tested.
    ASSERT_EQ (padded (8'192).size(), 8'192u);

    // 8,192 bytes is served; one byte more is refused with its own error text.
    const auto fits = rawSend (*session, { { "head", padded (8'192) }, { "steps", { { "head" } } } });
    EXPECT_EQ (fits.value ("status", 0), 200) << fits.dump().substr (0, 300);
    const auto over = rawSend (*session, { { "head", padded (8'193) }, { "steps", { { "head" } } } });
    EXPECT_EQ (over.value ("status", 0), 431) << over.dump().substr (0, 300);
    EXPECT_EQ (errorOf (over), "Request headers too large");
}

// Each package is refused with 422, the session's visible status is set, and the next GET on the
// same session still answers 200. At the end, neither the library nor the incoming folder holds
// anything.
TEST (ReceiverHostilePeers, hostilePackagesAreRefusedAndTheNextRequestIsServed)
{
    auto receiver = tsl::Receiver::shared();
    const auto folder = freshFolder();
    const auto library = folder / "Library";
    const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (library)).adapter() }, 300);

    struct Case
    {
        const char* kind;
        std::string error;
        // Empty when the status shown equals the error string.
        std::string shown = {}; // the status the interface shows, when not the error itself
    };
    const Case cases[] = {
        { "nested-json", "project.json isn't JSON" },
        // A file outside the package that the reader opened would count as the audio.
        { "audio-path-up", "The project is missing its included audio. Export it again from Quillmere." },
        { "audio-path-absolute", "The project is missing its included audio. Export it again from Quillmere." },
        // A name from the archive is answered as the archive has it: no isolate marks around it.
        // The status shown on screen has the name set apart, so its override ends with it.
        { "override-name", "\xE2\x80\xAE" "take.wav is damaged", "\xE2\x81\xA6\xE2\x80\xAE" "take.wav\xE2\x81\xA9 is damaged" },
    };
    for (const auto& c : cases)
    {
        // The kind picks the hostile content makePackage writes and also names the file.
        const auto package = makePackage (folder / (std::string (c.kind) + ".quillmere"), c.kind);
        const auto answer = curlPost (*session, package.file, manifestFor (package).toJson().dump());
        EXPECT_EQ (answer.status, 422) << c.kind << ": " << answer.raw;
        EXPECT_EQ (answer.body.value ("error", std::string()), c.error) << c.kind;
        // The session status shown on screen, compared with `shown` when it is set.
        EXPECT_EQ (session->snapshot().status, c.shown.empty() ? c.error : c.shown) << c.kind;
        EXPECT_EQ (curlGet (*session).status, 200) << c.kind;
    }
    // Checked once, after every case, so no refused package left anything behind.
    EXPECT_TRUE (entriesOf (library).empty());
    EXPECT_TRUE (incomingFiles().empty());
}

// The peak of the whole process that receives: the receiver and its thread live in a child.
TEST (ReceiverHostilePeers, aSmallPackageThatInflatesTo500MiBCostsLittleMemory)
{
    // Bytes in one MiB.
    constexpr std::int64_t kMiB = 1'048'576;
    const auto folder = freshFolder();
    // 500 MiB of zeros compressed into a package.
    const auto package = makePackage (folder / "zeros.quillmere", "deflated-zeros", 500 * kMiB);
    // Keeps the test about inflation: a package this small costs little to upload, so any memory
    // growth comes from reading its content.
    ASSERT_LT (package.size, 2 * kMiB);

    // The lambda's string is returned as growth.result, so the status and error are packed into
    // one string.
    const auto growth = quillmere::peakmemory::peakGrowthOf ([&]
    {
        auto receiver = tsl::Receiver::shared();
        const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (folder / "Library")).adapter() }, 300);
        const auto answer = curlPost (*session, package.file, manifestFor (package).toJson().dump());
        return std::to_string (answer.status) + " " + answer.body.value ("error", std::string());
    });
    ASSERT_TRUE (growth.measured);
    // The package holds only zeros, so it is refused. The limit below is well under the 500 MiB it
    // would take to inflate it whole.
    EXPECT_EQ (growth.result, "422 the file holds no project.json");
    EXPECT_LE (growth.bytes, 64 * kMiB) << growth.bytes / kMiB << " MiB";
}

TEST (ReceiverHostilePeers, aDisplayNameWithControlCharactersIsFiledAsValidJson)
{
    auto receiver = tsl::Receiver::shared();
    const auto folder = freshFolder();
    const auto library = folder / "Library";
    const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (library)).adapter() }, 300);
    const auto package = makePackage (folder / "p.quillmere", "plain");
    auto manifest = manifestFor (package);
    // The explicit length of 23 keeps the embedded NUL, and also the literal's closing NUL, so the
    // name both holds a NUL and ends with one, next to CR and LF.
    manifest.displayName = std::string ("Dusk\0Loop\r\nNight\rWalk\n", 23);

    const auto answer = curlPost (*session, package.file, manifest.toJson().dump());
    ASSERT_EQ (answer.status, 200) << answer.raw;
    // Reads the filed description back with the external tool. Exact equality proves every control
    // character was stored as escaped JSON, not cut or broken.
    const auto description = toolJson ("read-description " + shellQuoted (library / manifest.artifactId / "transfer.json"));
    EXPECT_EQ (description["values"]["display_name"], manifest.displayName);
    EXPECT_EQ (description["values"]["artifact_id"], manifest.artifactId);
}

TEST (ReceiverHostilePeers, onlyTheFirstOfTwoPipelinedRequestsIsHandled)
{
    auto receiver = tsl::Receiver::shared();
    const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (freshFolder() / "Library")).adapter() }, 300);
    // A second request with a wrong token. If it were handled, it would get a 401 and change the
    // session's status.
    const auto second = headFor (*session, "GET /v1/session/" + session->id + " HTTP/1.1", "Authorization: Bearer x\r\n");

    // Both heads arrive in one write, as a pipelining peer sends them.
    const auto answer = rawSend (*session, { { "head", getHead (*session) + second }, { "steps", { { "head" } } } });
    EXPECT_EQ (answer.value ("status", 0), 200) << answer.dump();
    const auto body = answer.value ("body_text", std::string());
    // A second status line inside the first answer's body would mean the second request was
    // answered as well.
    EXPECT_EQ (body.find ("HTTP/1.1"), std::string::npos) << "a second answer followed: " << body;
    EXPECT_EQ (session->snapshot().status, "Sender connected. Ready to receive.") << "the second request's 401 was handled";
}

// The sender stops after 200,000 bytes, with no shutdown, so the body stays incomplete while the
// receiver is destroyed.
TEST (ReceiverHostilePeers, destroyingTheReceiverDuringABodyAnswers410)
{
    auto receiver = tsl::Receiver::shared();
    const auto folder = freshFolder();
    const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (folder / "Library")).adapter() }, 300);
    const auto package = makePackage (folder / "p.quillmere", "audio", 1'000'000);

    nlohmann::json answer;
    std::thread sender ([&]
    {
        answer = rawSend (*session, { { "head", postHead (*session, manifestFor (package)) },
                                      { "body_file", package.file.string() },
                                      { "steps", { { "head" }, { "body", 200'000 } } } });
    });
    // The receiver has taken in at least the bytes sent, so it is inside the body when the reset
    // comes.
    ASSERT_TRUE (waitUntil ([&] { return session->snapshot().bytesDone >= 200'000; }));
    // The test holds the only reference here, so this reset destroys the receiver on the test
    // thread.
    receiver.reset();
    sender.join();

    EXPECT_EQ (answer.value ("status", 0), 410) << answer.dump().substr (0, 300);
    EXPECT_EQ (errorOf (answer), "Receiver closed");
    // The partly received upload must not stay in the incoming folder.
    EXPECT_TRUE (incomingFiles().empty());
}

// A folder of `bytes` bytes of room: a tmpfs in a mount namespace of this process's own.
bool mountSmallDisk (const fs::path& where, std::size_t bytes)
{
    // Static, so the namespace is unshared only once. The first call's outcome is kept, and it
    // decides every later call. Making "/" recursively private keeps the tmpfs mounts from
    // spreading outside this namespace.
    static const bool privateMounts = ::unshare (CLONE_NEWNS) == 0 && ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    fs::create_directories (where);
    // The tmpfs size option caps the folder at `bytes` bytes.
    return privateMounts && ::mount ("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + std::to_string (bytes)).c_str()) == 0;
}

TEST (ReceiverHostilePeers, aFullDiskIsRefusedAndLeavesNothingBehind)
{
    const auto folder = freshFolder();
    const auto transferDisk = folder / "transfer-disk";
    const auto libraryDisk = folder / "library-disk";
    // Both disks hold 1 MiB, which is less than the 2,000,000-byte package. Without the privilege
    // to mount, the test is skipped rather than failed.
    if (! mountSmallDisk (transferDisk, 1'048'576) || ! mountSmallDisk (libraryDisk, 1'048'576))
        GTEST_SKIP() << "no mount namespace for a small disk";

    const auto package = makePackage (folder / "p.quillmere", "audio", 2'000'000);
    const auto library = libraryDisk / "Library";

    {
        // The incoming file cannot be written whole.
        const auto temporary = fs::temp_directory_path();
        ::setenv ("TMPDIR", transferDisk.c_str(), 1);
        auto receiver = tsl::Receiver::shared();
        const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (library)).adapter() }, 300);
        ::setenv ("TMPDIR", temporary.c_str(), 1);

        const auto answer = curlPost (*session, package.file, manifestFor (package).toJson().dump());
        // The upload fails while being written, answers 507, and leaves no partial file in the
        // incoming folder.
        EXPECT_EQ (answer.status, 507) << answer.raw;
        EXPECT_EQ (answer.body.value ("error", std::string()), "Disk is full");
        EXPECT_EQ (entriesOf (receiver->incomingFolder().getFullPathName().toStdString()).size(), 0u);
    }
    {
        // The library cannot hold the copy.
        auto receiver = tsl::Receiver::shared();
        const auto session = receiver->startSession (kTenAddress, { ProjectReceiver (fileOf (library)).adapter() }, 300);
        const auto answer = curlPost (*session, package.file, manifestFor (package).toJson().dump());
        EXPECT_EQ (answer.status, 422) << answer.raw;
        EXPECT_EQ (answer.body.value ("error", std::string()), "The received project could not be saved.");
        EXPECT_TRUE (entriesOf (library).empty()) << "a temporary folder was left";
        EXPECT_TRUE (incomingFiles().empty());
    }
}

} // namespace
