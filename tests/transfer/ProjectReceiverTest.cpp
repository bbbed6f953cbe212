// Filing received packages into the library: packages made by python3's zipfile, the filed
// bytes checked with sha256sum, "transfer.json" read back by python3's json.
#include "TransferFixtures.h"

#include "transfer/LibraryLock.h"
#include "transfer/ProjectReceiver.h"
#include "transfer/TransferError.h"

#include "model/FormatError.h"
#include "plugin/PeakMemory.h"

#include "plugin/DurabilityRecorder.h"

#include <chrono>
#include <cstdio>

namespace
{

using namespace quillmere::transferfixtures;
using quillmere::plugin::ProjectReceiver;

// The path's native bytes are read as UTF-8, so non-ASCII folder names reach JUCE unchanged.
juce::File fileOf (const fs::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

// Another process holding a lock file (flock) until the test lets it go.
class OutsideLockHolder
{
public:
    // The shell is replaced by flock, which takes the exclusive lock and then runs cat; cat reads
    // the pipe until it ends, so the lock stays held for as long as the pipe is open.
    explicit OutsideLockHolder (const fs::path& lockFile)
        : pipe (::popen (("exec flock -x " + shellQuoted (lockFile) + " cat >/dev/null").c_str(), "w"))
    {
    }
    // Destroying the holder without an explicit release still closes the pipe, so a failed
    // assertion cannot leave the other process holding the lock.
    ~OutsideLockHolder() { release(); }

    // Copies are refused because two holders would pclose the same FILE.
    OutsideLockHolder (const OutsideLockHolder&) = delete;
    OutsideLockHolder& operator= (const OutsideLockHolder&) = delete;

    // True only means popen succeeded, not that the lock is taken yet; the test polls with
    // heldElsewhere for that.
    bool started() const noexcept { return pipe != nullptr; }

    // Ends its input, so that it lets go, and waits for it: the lock is free on return.
    void release()
    {
        // Closing the write end gives cat end of input; pclose then waits for flock to exit, and
        // flock releases the lock as it exits.
        if (pipe != nullptr)
            ::pclose (pipe);
        pipe = nullptr;
    }

private:
    FILE* pipe = nullptr;
};

// Returns the message of any std::exception the import throws, or "" when it returns normally,
// whether it filed or found a duplicate; the tests compare these exact messages.
std::string importFailure (const fs::path& library, const Package& package, const tsl::Manifest& manifest,
                           const ProjectReceiver::BeforeCommit& beforeCommit = {})
{
    try
    {
        ProjectReceiver::importProject (fileOf (library), fileOf (package.file), manifest, beforeCommit);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// Everything in the library but the entries named, so a refused import can be shown to
// have left nothing behind (no temporary folder either).
std::vector<std::string> libraryEntries (const fs::path& library)
{
    // A library folder that was never created yields an empty list, so a refusal before creating
    // it still counts as leaving nothing.
    std::vector<std::string> names;
    // directory_iterator also lists dot-named entries, so a leftover hidden temporary folder would
    // show up here.
    if (fs::is_directory (library))
        for (const auto& entry : fs::directory_iterator (library))
            names.push_back (entry.path().filename().string());
    // Sorting makes the comparisons independent of the order in which the directory is read.
    std::sort (names.begin(), names.end());
    return names;
}

TEST (ProjectReceiver, filesAPackageUnderItsLowerCaseIdentityAndRecognisesTheResend)
{
    const auto folder = freshFolder();
    const auto library = folder / "Received Projects";
    const auto package = makePackage (folder / "sent.bin", "audio", 200'000);
    auto manifest = manifestFor (package, "3F2A6C1E-8B4D-4E5F-9A0B-1C2D3E4F5A6B");
    // The checksum is sent in capitals to show that it is compared without regard to case.
    manifest.sha256 = juce::String (manifest.sha256).toUpperCase().toStdString();

    const auto result = ProjectReceiver::importProject (fileOf (library), fileOf (package.file), manifest);
    // The identity was sent in capitals but is filed in lower case.
    EXPECT_EQ (result.artifactId, "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b");
    EXPECT_FALSE (result.duplicate);
    EXPECT_EQ (libraryEntries (library), std::vector<std::string> { "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b" });

    const auto entry = library / result.artifactId;
    EXPECT_EQ (sha256sumOf (entry / "project.quillmere"), package.sha256);

    // transfer.json must hold these keys in exactly this order, span several lines, end every line
    // with CRLF and contain no lone CR.
    const auto description = toolJson ("read-description " + shellQuoted (entry / "transfer.json"));
    const std::vector<std::string> keys { "protocol", "version", "artifact_id", "artifact_type", "artifact_version", "size", "sha256", "display_name" };
    EXPECT_EQ (description["keys"].get<std::vector<std::string>>(), keys);
    EXPECT_TRUE (description["multi_line"].get<bool>());
    EXPECT_TRUE (description["every_line_crlf"].get<bool>());
    EXPECT_EQ (description["bare_cr"], 0);
    EXPECT_EQ (description["values"]["artifact_id"], result.artifactId);
    EXPECT_EQ (description["values"]["sha256"], package.sha256);
    EXPECT_EQ (description["values"]["size"], package.size);
    // The display name keeps its extension in transfer.json, while findReceived below reports it
    // without one.
    EXPECT_EQ (description["values"]["display_name"], "Dusk Loop.quillmere");

    // A lookup must succeed with either case of the identity.
    for (const auto* id : { "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b", "3F2A6C1E-8B4D-4E5F-9A0B-1C2D3E4F5A6B" })
    {
        const auto found = ProjectReceiver::findReceived (fileOf (library), id);
        ASSERT_TRUE (found.has_value()) << id;
        EXPECT_EQ (found->file, fileOf (entry / "project.quillmere"));
        EXPECT_EQ (found->name, "Dusk Loop");
    }

    // The write time taken here shows that the resend leaves the description untouched.
    const auto before = fs::last_write_time (entry / "transfer.json");
    // manifestFor's default identity is the same one, as the equal artifactId checks below
    // require, so this is a resend of the filed package.
    const auto again = ProjectReceiver::importProject (fileOf (library), fileOf (package.file), manifestFor (package));
    EXPECT_TRUE (again.duplicate);
    EXPECT_EQ (again.artifactId, result.artifactId);
    EXPECT_EQ (fs::last_write_time (entry / "transfer.json"), before);
    EXPECT_EQ (libraryEntries (library), std::vector<std::string> { result.artifactId });
}

TEST (ProjectReceiver, refusesWhatItCannotTrustAndLeavesNothingBehind)
{
    const auto folder = freshFolder();
    const auto library = folder / "Library";
    const auto good = makePackage (folder / "good.bin", "plain");

    struct Case
    {
        const char* what;
        std::string kind;
        std::function<void (tsl::Manifest&)> change;
        std::string error;
    };
    const Case cases[] = {
        { "another type", "plain", [] (tsl::Manifest& m) { m.artifactType = "quillmere.preset.v1"; }, "Unsupported Quillmere project transfer." },
        { "another version", "plain", [] (tsl::Manifest& m) { m.artifactVersion = 2; }, "Unsupported Quillmere project transfer." },
        { "a path as id", "plain", [] (tsl::Manifest& m) { m.artifactId = "../../../../../../../../../../../../x"; }, "Invalid project identity." },
        { "short checksum", "plain", [] (tsl::Manifest& m) { m.sha256.pop_back(); }, "Invalid project identity." },
        { "size one more", "plain", [] (tsl::Manifest& m) { ++m.size; }, "This project exceeds the receiver limit or is incomplete." },
        { "size above 512 MiB", "plain", [] (tsl::Manifest& m) { m.size = 536'870'913; }, "This project exceeds the receiver limit or is incomplete." },
        { "checksum of other bytes", "plain", [] (tsl::Manifest& m) { m.sha256 = std::string (64, '0'); }, "Project checksum mismatch. Please send again." },
        { "not a ZIP", "not-zip", [] (tsl::Manifest&) {}, "not a ZIP archive" },
        { "bad CRC in an unused entry", "bad-crc", [] (tsl::Manifest&) {}, "Notes/unused.txt is damaged" },
        // The entry's name as the archive has it, with no marks around it (U+202E is E2 80 AE).
        { "bad CRC in an entry whose name holds U+202E", "override-name", [] (tsl::Manifest&) {}, "\xE2\x80\xAE" "take.wav is damaged" },
        { "named audio missing", "missing-audio", [] (tsl::Manifest&) {}, "The project is missing its included audio. Export it again from Quillmere." },
    };
    // index grows only for packages built here, so each special package gets its own file name
    // (p0, p1, ...).
    int index = 0;
    for (const auto& c : cases)
    {
        // The plain cases reuse one valid package and change only the manifest, so each refusal
        // comes from the manifest alone.
        const auto package = c.kind == "plain" ? good : makePackage (folder / ("p" + std::to_string (index++)), c.kind);
        auto manifest = manifestFor (package);
        c.change (manifest);
        EXPECT_EQ (importFailure (library, package, manifest), c.error) << c.what;
        // After every refusal the library must still be empty; a half-filed folder or a stray
        // temporary folder would fail here.
        EXPECT_TRUE (libraryEntries (library).empty()) << c.what;
    }

    // The package that opens is filed; another package under its identity is refused.
    EXPECT_EQ (importFailure (library, good, manifestFor (good)), "");
    // The same default identity with different bytes must be refused, and the filed entry kept.
    const auto other = makePackage (folder / "other.bin", "audio");
    EXPECT_EQ (importFailure (library, other, manifestFor (other)), "A different project already uses this transfer identity. Export it again.");
    EXPECT_EQ (libraryEntries (library).size(), 1u);
}

TEST (ProjectReceiver, aPackagePutInTheWayOfTheCommitIsNeverReplaced)
{
    const auto folder = freshFolder();
    const auto library = folder / "Library";
    const auto package = makePackage (folder / "sent.bin", "plain");
    // Its bytes differ from the package's, so planting it at the target is a conflict and not a
    // resend.
    const auto intruder = makePackage (folder / "intruder.bin", "audio", 5'000);

    // A process that skips the lock files the same identity between our check and our rename.
    const auto failure = importFailure (library, package, manifestFor (package), [&] (const juce::File& target)
    {
        // The callback gets the final target folder and fills it just before the commit, as a
        // racing writer would.
        const auto path = fs::path (target.getFullPathName().toStdString());
        fs::create_directories (path);
        fs::copy_file (intruder.file, path / "project.quillmere");
    });
    EXPECT_EQ (failure, "A different project already uses this transfer identity. Export it again.");

    const auto entry = library / manifestFor (package).artifactId;
    // The planted package survives intact, so the commit did not replace an existing folder.
    EXPECT_EQ (sha256sumOf (entry / "project.quillmere"), intruder.sha256);
    // Only the planted file is there; the receiver wrote no transfer.json into someone else's
    // folder.
    EXPECT_EQ (libraryEntries (entry), std::vector<std::string> { "project.quillmere" });
    EXPECT_EQ (libraryEntries (library), std::vector<std::string> { manifestFor (package).artifactId }) << "a temporary folder was left";

    // The same package put there is a duplicate.
    const auto other = manifestFor (package, "aaaaaaaa-8b4d-4e5f-9a0b-1c2d3e4f5a6b");
    // A fresh identity is used so that this target is empty until the callback fills it with
    // identical bytes, which must be reported as a duplicate.
    const auto result = ProjectReceiver::importProject (fileOf (library), fileOf (package.file), other, [&] (const juce::File& target)
    {
        const auto path = fs::path (target.getFullPathName().toStdString());
        fs::create_directories (path);
        fs::copy_file (package.file, path / "project.quillmere");
    });
    EXPECT_TRUE (result.duplicate);
}

// The last points at which a stop still leaves the library as it was: just before the commit,
// and while a resend is compared with the package its identity already holds. Either ends as
// stopped (the sender is answered 410), never as a filing or as "a different project".
TEST (ProjectReceiver, aStopAtTheLastMomentFilesNothing)
{
    const auto folder = freshFolder();
    const auto package = makePackage (folder / "sent.bin", "plain");
    const auto id = manifestFor (package).artifactId;

    struct Case
    {
        const char* what;
        // Each case gets its own library folder, so the filing done for the resend case cannot
        // affect the other case.
        const char* library;
        bool resend;                      // the package is filed once before the stopped import
        std::vector<std::string> entries; // the library's afterwards
        std::string filed;                // the SHA-256 of the package under its identity; "" for none
    };
    const Case cases[] = {
        { "just before the commit", "Commit", false, {}, "" },
        { "while a resend is compared", "Resend", true, { id }, package.sha256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto library = folder / c.library;
        if (c.resend)
            ProjectReceiver::importProject (fileOf (library), fileOf (package.file), manifestFor (package));

        bool checked = false;
        bool stopping = false;
        // The received package is hashed before its entries are checked; a hash after the check
        // is the comparison with what is filed.
        const ProjectReceiver::Control control { [&] { return stopping; }, [&] (ProjectReceiver::Stage stage)
        {
            // checked latches on the first checking stage and never goes back to false.
            checked = checked || stage == ProjectReceiver::Stage::checking;
            // Only in the resend case is the stop raised from a stage, namely the first hashing
            // after checking; the commit case leaves the stop to raiseTheStop.
            stopping = stopping || (c.resend && checked && stage == ProjectReceiver::Stage::hashing);
        } };
        // Given as the before-commit hook, this raises the stop at the last point before the
        // rename.
        const auto raiseTheStop = [&] (const juce::File&) { stopping = true; };

        // Both cases must end in tsl::Stopped rather than a result or another error.
        EXPECT_THROW (ProjectReceiver::importProject (fileOf (library), fileOf (package.file), manifestFor (package), raiseTheStop, control),
                      tsl::Stopped);
        EXPECT_TRUE (stopping) << "the stop was never raised";
        EXPECT_EQ (libraryEntries (library), c.entries);
        const auto filed = library / id / "project.quillmere";
        // A missing filed package reads as "", matching the commit case, where nothing may exist
        // under the identity.
        EXPECT_EQ (fs::exists (filed) ? sha256sumOf (filed) : "", c.filed);
    }
}

TEST (ProjectReceiver, theFiledFolderIsOnTheDiskBeforeItsNameAppearsInTheLibrary)
{
    const auto folder = freshFolder();
    const auto library = folder / "Library";
    const auto package = makePackage (folder / "sent.bin", "plain");
    const auto id = manifestFor (package).artifactId;

    std::vector<std::string> calls;
    {
        // The recorder collects the durability calls made while it is alive; calls(library)
        // reports paths relative to the library as <base>.
        const quillmere::durability::DurabilityRecorder recorder;
        EXPECT_EQ (importFailure (library, package, manifestFor (package)), "");
        calls = recorder.calls (library);
    }

    // A successful first filing makes exactly these six calls, in this order.
    ASSERT_EQ (calls.size(), 6u);
    // Cuts "fsync " from the front and "/project.quillmere" from the back of the first call,
    // leaving the temporary folder's path.
    const auto temporary = calls[0].substr (6, calls[0].size() - 6 - std::string ("/project.quillmere").size());
    // "<base>/." is 8 characters, so the temporary folder is a dot-named folder in the library
    // whose name has 32 characters.
    EXPECT_TRUE (temporary.starts_with ("<base>/.") && temporary.size() == 8 + 32) << calls[0];
    // The package, then the description, are flushed before the description takes its final name,
    // and the temporary folder is flushed before it is moved into place.
    EXPECT_EQ (calls[0], "fsync " + temporary + "/project.quillmere");
    EXPECT_EQ (calls[1], "fsync " + temporary + "/transfer.json.partial");
    EXPECT_EQ (calls[2], "rename " + temporary + "/transfer.json.partial -> " + temporary + "/transfer.json");
    EXPECT_EQ (calls[3], "fsync " + temporary);
    // The move into the identity must not replace an existing folder; this is what protects the
    // planted package in the earlier test.
    EXPECT_EQ (calls[4], "rename-noreplace " + temporary + " -> <base>/" + id);
    // Flushing the library folder afterwards makes the new name itself durable.
    EXPECT_EQ (calls[5], "fsync <base>");

    struct Case
    {
        // Index into the six calls above of the call the recorder makes fail.
        int failingCall;
        std::string error;
        bool filed;
    };
    const Case cases[] = {
        { 0, "The received project could not be saved.", false },
        { 1, "The received project's description could not be saved.", false },
        { 2, "The received project's description could not be saved.", false },
        { 3, "The received project could not be committed to the library.", false },
        { 4, "The received project could not be committed to the library.", false },
        // The entry is in place; only a power cut could still lose it, and the sender can
        // send it again.
        { 5, "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failingCall);
        // Each case starts from no library, so an entry left by the previous case cannot hide a
        // failure.
        fs::remove_all (library);
        {
            const quillmere::durability::DurabilityRecorder recorder (c.failingCall);
            EXPECT_EQ (importFailure (library, package, manifestFor (package)), c.error);
        }
        // A failure at any call up to the rename leaves nothing behind, including no temporary
        // folder; only a failed final flush still leaves the entry filed.
        EXPECT_EQ (libraryEntries (library), c.filed ? std::vector<std::string> { id } : std::vector<std::string> {});
    }
}

TEST (ProjectReceiver, waitsFiveSecondsForALockAnotherProcessHolds)
{
    const auto folder = freshFolder();
    const auto library = folder / "Library";
    const auto package = makePackage (folder / "sent.bin", "plain");
    fs::create_directories (library);

    // The lock's name, computed independently: h = h × 101 + c over the path's characters.
    const auto expectedName = textFrom ("python3 -c " + shellQuoted (std::string ("import sys\nh = 0\nfor c in sys.argv[1]: h = (h * 101 + ord(c)) % 2**64\nprint('QuillmereReceivedProjects-%x' % h, end='')"))
                                        + " " + shellQuoted (library));
    // The receiver's lock name must match this hash of the library path, for example
    // "QuillmereReceivedProjects-" followed by h in lower-case hex with no leading zeros.
    EXPECT_EQ (quillmere::plugin::libraryLockName (fileOf (library)), expectedName);

    // The held file sits in the library's parent folder; the import waits below only if it locks
    // this same file.
    const auto lockFile = folder / (expectedName + ".lock");
    // flock -n gives up at once with a non-zero status when the lock is taken, so true means
    // someone else holds it.
    const auto heldElsewhere = [&] { return std::system (("flock -n -x " + shellQuoted (lockFile) + " true").c_str()) != 0; };
    OutsideLockHolder holder (lockFile);
    ASSERT_TRUE (holder.started());
    // popen returns before flock has the lock, so the test polls until the lock is really held.
    ASSERT_TRUE (waitUntil (heldElsewhere)) << "the other process never took the lock";

    // The import waits the whole five seconds, then gives up; the other process held the lock
    // throughout.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (importFailure (library, package, manifestFor (package)), "Another host is saving a received project. Please try again.");
    // Returning in under five seconds would mean the import did not wait for the lock.
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << "it gave up without waiting";
    // The lock is still held by the other process, so the import never broke it.
    EXPECT_TRUE (heldElsewhere());
    EXPECT_TRUE (libraryEntries (library).empty());

    // Once the other process lets go, the import goes through.
    holder.release();
    EXPECT_EQ (importFailure (library, package, manifestFor (package)), "");
}

TEST (ProjectReceiver, findsNamesFromTheDescription)
{
    const auto library = freshFolder();
    const std::string id = "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
    const auto entry = library / id;
    fs::create_directories (entry);
    // Two bytes are enough, since findReceived reads only the description and checks that the
    // project file exists.
    writeText (entry / "project.quillmere", "PK");

    struct Case
    {
        const char* what;
        std::optional<std::string> description; // none: no transfer.json
        std::string name;
    };
    // Builds a JSON object of exactly total bytes; for example, with 8192 the x padding fills what
    // the head and the closing two characters leave.
    const auto padded = [] (std::size_t total)
    {
        const std::string head = "{\"display_name\": \"Big\", \"pad\": \"";
        return head + std::string (total - head.size() - 2, 'x') + "\"}";
    };
    // Anything but a usable string display_name in a JSON object of at most 8192 bytes falls back
    // to "Received project"; a usable name is trimmed and loses its extension in any case.
    const Case cases[] = {
        { "extension in capitals", R"({"display_name": "Loop.QUILLMERE"})", "Loop" },
        { "trimmed", "{\"display_name\": \"  Dusk  \\t\"}", "Dusk" },
        { "plain", R"({"display_name": "Night Walk"})", "Night Walk" },
        { "only the extension", R"({"display_name": ".quillmere"})", "Received project" },
        { "empty", R"({"display_name": ""})", "Received project" },
        { "no display name", R"({"artifact_id": "x"})", "Received project" },
        { "a number", R"({"display_name": 5})", "Received project" },
        { "not JSON", "display_name", "Received project" },
        { "an array", R"(["display_name"])", "Received project" },
        { "8192 bytes", padded (8'192), "Big" },
        { "8193 bytes", padded (8'193), "Received project" },
        { "none", std::nullopt, "Received project" },
    };
    for (const auto& c : cases)
    {
        // The description is cleared before each case, so the "none" case really has no
        // transfer.json.
        fs::remove (entry / "transfer.json");
        if (c.description)
            writeText (entry / "transfer.json", *c.description);
        const auto found = ProjectReceiver::findReceived (fileOf (library), id);
        ASSERT_TRUE (found.has_value()) << c.what;
        EXPECT_EQ (found->name.toStdString(), c.name) << c.what;
    }

    // A path-like identity is not looked up at all, even though it points at this entry's parent.
    EXPECT_FALSE (ProjectReceiver::findReceived (fileOf (library), "../" + juce::String (id).dropLastCharacters (3)).has_value());
    EXPECT_FALSE (ProjectReceiver::findReceived (fileOf (library), "aaaaaaaa-8b4d-4e5f-9a0b-1c2d3e4f5a6b").has_value());
    fs::remove (entry / "project.quillmere");
    // A folder under the package's name must not be reported as a project.
    fs::create_directory (entry / "project.quillmere");
    EXPECT_FALSE (ProjectReceiver::findReceived (fileOf (library), id).has_value()) << "a folder is no project";
}

TEST (ProjectReceiver, theAdapterAcceptsProjectsUpTo512MiB)
{
    const auto folder = freshFolder();
    // The adapter is the receiver's view for the transfer layer: the artifact type it takes and a
    // size ceiling of 512 × 1,048,576 bytes.
    const auto adapter = ProjectReceiver (fileOf (folder / "Library")).adapter();
    EXPECT_EQ (adapter.artifactType, "quillmere.project.v1");
    EXPECT_EQ (adapter.maxBytes, 536'870'912);

    const auto package = makePackage (folder / "sent.bin", "plain");
    // Importing through the adapter must file into the library the receiver was built with.
    const auto result = adapter.import (fileOf (package.file), manifestFor (package));
    EXPECT_TRUE (fs::is_regular_file (folder / "Library" / result.artifactId / "project.quillmere"));
    EXPECT_TRUE (ProjectReceiver::defaultLibraryFolder().getFullPathName().endsWith ("Quillmere/Received Projects"));
}

// The peak is measured in a child process (see PeakMemory.h): at most one copy of the entry,
// and 64 MiB of room for the program's own buffers.
TEST (ProjectReceiver, checkingAPackageKeepsAtMostOneCopyOfAnEntry)
{
    // 2^20 bytes, so that the limits below read in MiB.
    constexpr std::int64_t kMiB = 1'048'576;
    const auto folder = freshFolder();
    const auto library = folder / "Library";

    struct Case
    {
        const char* what;
        std::string kind;
        std::int64_t entryBytes;
        std::string outcome;
        std::int64_t peakLimit;
    };
    // The deflated 256 MiB entry may cost its own size plus 64 MiB. The 500 MiB entry may cost
    // only 64 MiB, so a package without project.json must be refused without inflating its large
    // entry into memory.
    const Case cases[] = {
        { "256 MiB of audio", "deflated-audio", 256 * kMiB, "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b", (256 + 64) * kMiB },
        { "500 MiB without project.json", "deflated-zeros", 500 * kMiB, "threw: the file holds no project.json", 64 * kMiB },
    };
    for (const auto& c : cases)
    {
        const auto package = makePackage (folder / (c.kind + ".bin"), c.kind, c.entryBytes);
        ASSERT_GT (package.size, 0) << c.what;
        // The lambda's string is compared with outcome: the identity on success, or "threw: "
        // followed by the message, as the second case expects.
        const auto growth = quillmere::peakmemory::peakGrowthOf ([&]
        {
            return ProjectReceiver::importProject (fileOf (library), fileOf (package.file), manifestFor (package)).artifactId;
        });
        ASSERT_TRUE (growth.measured) << c.what;
        EXPECT_EQ (growth.result, c.outcome) << c.what;
        // On failure the message gives the package's size and the measured peak in whole MiB.
        EXPECT_LE (growth.bytes, c.peakLimit) << c.what << ": a " << package.size << "-byte package peaked "
                                             << growth.bytes / kMiB << " MiB above the size before";
        // The peak is also printed when the test passes, so the margin below each limit can be
        // seen.
        std::printf ("%s: peak %.1f MiB above the size before\n", c.what, static_cast<double> (growth.bytes) / kMiB);
    }
}

} // namespace
