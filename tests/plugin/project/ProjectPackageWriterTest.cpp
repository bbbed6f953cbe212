// The package writer, checked by independent readers (python3's zipfile, unzip -t, zipinfo,
// sha256sum) and by reading the package back; its limits, and failures that must leave the
// target and its folder as they were.
#include "plugin/project/ProjectPackageWriter.h"

#include "plugin/PackageFixtures.h"
#include "plugin/project/ProjectPackage.h"
#include "plugin/project/Sha256.h"

#include "plugin/DurabilityRecorder.h"
#include "plugin/platform/SystemFailure.h"

#include <gtest/gtest.h>

#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <typeinfo>

namespace
{

using namespace quillmere;
using namespace quillmere::plugin;
using namespace quillmere::packagefixtures;

// Fills a string with deterministic pseudo-random bytes from a 32-bit xorshift (shifts 13, 17 and
// 5). Every call of one size gives the same bytes, so a written source and its expected digest
// always agree.
std::string sourceBytes (std::size_t size)
{
    std::string bytes (size, '\0');
    // A xorshift state of zero would stay zero and give only zero bytes, so the seed must not be
    // zero.
    std::uint32_t state = 0x2545f491;

    for (auto& byte : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the top byte of each new state is kept, one state step per output byte.
        byte = static_cast<char> (state >> 24);
    }

    return bytes;
}

// Besides ordinary values, the document carries a source-audio entry name and state.audio and
// state.project objects. The first test expects all three to be read back as absent or null, so
// saving through this document shows the writer dropping or rewriting them.
ProjectDocument sampleDocument()
{
    ProjectDocument document;
    document.origin = "plugin";
    document.sourceAudio = "Audio/Previous.wav"; // what a save with other audio or none must drop
    document.state.setParameter (SynthesisParameter::gain, 0.25);
    document.state.interactionMode = "perform";
    document.state.audio = nlohmann::json { { "path", "/somewhere/private.wav" } };
    document.state.project = nlohmann::json { { "session", 7 } };
    return document;
}

// Entries in the folder whose names end in ".quillmere-write".
std::vector<std::string> privateFolders (const fs::path& folder)
{
    // Only the folder's direct entries are listed. The writer works in a folder with this suffix
    // beside the target (see the recorded fsync path below), so an empty result after a save,
    // failed or not, shows it was removed.
    std::vector<std::string> names;

    for (const auto& entry : fs::directory_iterator (folder))
        if (entry.path().filename().string().ends_with (".quillmere-write"))
            names.push_back (entry.path().filename().string());

    return names;
}

std::string sha256sumOf (const fs::path& file)
{
    // With -b, sha256sum reads the file in binary mode and prints 64 hex digits before the name,
    // so the first 64 characters are the digest.
    return textFrom ("sha256sum -b " + shellQuoted (file)).substr (0, 64);
}

// Four saves are each checked by python's zipfile, by unzip -t and by zipinfo, and each is then
// read back. They cover no source, an embedded source under an ASCII name, one under a non-ASCII
// name, and a source that is described but not embedded.
TEST (ProjectPackageWriter, PackagesPassZipfileUnzipAndZipinfoAndReadBack)
{
    const auto folder = testFolder();

    struct Case
    {
        const char* label;
        std::string sourceFile;      // empty: no source
        std::string descriptionName; // the name the document already gives the source
        // When true, the source is hashed and described but its bytes are not put in the archive.
        bool linkOnly;
        // The expected archive name of the audio entry, which is also the sourceAudio read back.
        // nullopt means the archive holds project.json alone.
        std::optional<std::string> sourceAudio;
    };

    // In the included case the file is take.wav, but the entry is named after the description,
    // Take.final.WAV. The non-ASCII case checks that UTF-8 bytes pass into the entry name
    // unchanged.
    const Case cases[] = {
        { "no source", "", "", false, std::nullopt },
        { "included", "take.wav", "Take.final.WAV", false, "Audio/Take.final.WAV" },
        { "non-ASCII", "t\xc3\xabst.wav", "T\xc3\xabst \xce\xa9mega.wav", false, "Audio/T\xc3\xabst \xce\xa9mega.wav" },
        { "linked", "take.wav", "Take.wav", true, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto target = folder / (std::string (c.label) + ".quillmere");
        // 300,000 bytes, well above any single small buffer, so the copy into the archive is more
        // than one trivial write.
        const auto audio = sourceBytes (300'000);
        std::optional<fs::path> source;

        if (! c.sourceFile.empty())
        {
            source = folder / c.sourceFile;
            writeText (*source, audio);
        }

        auto document = sampleDocument();
        // Every field contradicts the real file: byte count 1, digest "stale", 44100 Hz, 2
        // channels, 10 frames. With a source, only the name survives, while size and digest are
        // recomputed and the decoding fields are cleared. Without a source, the description is
        // kept as given.
        document.sourceAudioFile = SourceAudioDescription { c.descriptionName, 1, "stale", 44100.0, 2, 10 };
        writeProjectPackage (target, document, source, c.linkOnly);

        const auto view = zipfileView ("check", target);
        // zipfile's testzip gives None, here null, when every entry's CRC matches its data.
        EXPECT_TRUE (view["testzip"].is_null());
        EXPECT_EQ (view["comment"], 0);
        ASSERT_EQ (view["entries"].size(), c.sourceAudio.has_value() ? 2u : 1u);

        for (const auto& entry : view["entries"])
        {
            SCOPED_TRACE (entry["name"].get<std::string>());
            // Method 0 is stored (no compression). Flag 0x0800 is bit 11, which marks names as
            // UTF-8. The date is the earliest a ZIP's DOS timestamp can hold, so two saves of
            // equal content differ in no time field. Mode 0100644 is a regular file with
            // rw-r--r--, system 3 is Unix, and versions 20 mean 2.0.
            EXPECT_EQ (entry["method"], 0);
            EXPECT_EQ (entry["flags"], 0x0800);
            EXPECT_EQ (entry["date"], nlohmann::json::parse ("[1980, 1, 1, 0, 0, 0]"));
            EXPECT_EQ (entry["mode"], 0100644);
            EXPECT_EQ (entry["system"], 3);
            EXPECT_EQ (entry["version"], 20);
            EXPECT_EQ (entry["extract"], 20);
            EXPECT_EQ (entry["crcOk"], true);
            // Stored entries have equal compressed and uncompressed sizes.
            EXPECT_EQ (entry["size"], entry["compressedSize"]);
            EXPECT_EQ (entry["extra"], 0);
            EXPECT_EQ (entry["comment"], 0);
        }

        // project.json must be the first entry. The audio, when present, is the second (checked by
        // index below).
        EXPECT_EQ (view["entries"][0]["name"], "project.json");
        // -tqq tests every entry's data quietly, and run reports whether unzip exited
        // successfully.
        EXPECT_TRUE (run ("unzip -tqq " + shellQuoted (target)));

        const auto listing = textFrom ("zipinfo " + shellQuoted (target));
        // zipinfo shows the same mode, version and system fields in its own text form, giving a
        // second reader's view of them.
        EXPECT_NE (listing.find ("-rw-r--r--  2.0 unx"), std::string::npos) << listing;
        EXPECT_NE (listing.find ("stor 80-Jan-01 00:00 project.json"), std::string::npos) << listing;

        // What is read back is what was meant to be written.
        const auto package = openProjectPackage (target);
        const auto& read = package.document;
        // The stale Audio/Previous.wav from sampleDocument is replaced by the new entry's name, or
        // dropped when nothing is embedded.
        EXPECT_EQ (read.sourceAudio, c.sourceAudio);
        EXPECT_EQ (read.origin, "plugin");
        // The private audio path and the session object are not carried into the package.
        EXPECT_TRUE (read.state.audio.is_null());
        EXPECT_TRUE (read.state.project.is_null());
        EXPECT_EQ (read.state.interactionMode, "perform");
        EXPECT_EQ (read.state.parameter (SynthesisParameter::gain), 0.25);

        // With no source there is nothing to re-describe, so the description passes through
        // exactly, stale fields included.
        if (! source.has_value())
        {
            EXPECT_EQ (read.sourceAudioFile, document.sourceAudioFile);
            continue;
        }

        ASSERT_TRUE (read.sourceAudioFile.has_value());
        const auto sha256 = sha256sumOf (*source);
        EXPECT_EQ (read.sourceAudioFile->name, c.descriptionName);
        EXPECT_EQ (read.sourceAudioFile->byteCount, 300'000);
        EXPECT_EQ (read.sourceAudioFile->sha256, sha256);
        // Another file than the one described: what was known about its decoding goes.
        EXPECT_FALSE (read.sourceAudioFile->sampleRate.has_value());
        EXPECT_FALSE (read.sourceAudioFile->channelCount.has_value());
        EXPECT_FALSE (read.sourceAudioFile->frameCount.has_value());

        if (c.linkOnly)
        {
            EXPECT_FALSE (package.embeddedAudio.has_value());
            // A linked save still writes projectVersion 2. The pretty-printed spacing matches the
            // dump (2) the size test relies on.
            EXPECT_NE (textFrom ("unzip -p " + shellQuoted (target) + " project.json").find ("\"projectVersion\": 2"), std::string::npos);
            continue;
        }

        EXPECT_EQ (package.embeddedAudio, std::vector<std::uint8_t> (audio.begin(), audio.end()));
        EXPECT_NE (listing.find ("stor 80-Jan-01 00:00 " + *c.sourceAudio), std::string::npos) << listing;

        // unzip extracts into a separate folder so the embedded bytes are compared by a tool that
        // does not share the reader's code.
        const auto extracted = folder / (std::string (c.label) + "-unzipped");
        ASSERT_TRUE (run ("unzip -qq -d " + shellQuoted (extracted) + " " + shellQuoted (target)));
        EXPECT_EQ (sha256sumOf (extracted / *c.sourceAudio), sha256);
        // zipfile's own hash of the second entry must match sha256sum of the source file.
        EXPECT_EQ (view["entries"][1]["sha256"], sha256);
    }

    // Nothing is left in the writer's temporary folders after all four saves.
    EXPECT_TRUE (privateFolders (folder).empty());
}

// One source file, kick drum.aif, is saved under several description names to show how the entry
// name under Audio/ is derived.
TEST (ProjectPackageWriter, AudioNamesAndTheDescriptionFollowTheSource)
{
    const auto folder = testFolder();
    const auto audio = sourceBytes (1000);
    const auto source = folder / "kick drum.aif";
    writeText (source, audio);
    const auto sha256 = sha256sumOf (source);

    struct Case
    {
        std::string descriptionName;
        std::string sourceAudio;
    };

    // Worked cases: the description name is kept as is, even without an extension. An empty name
    // falls back to the file's own name. A leading dot is dropped. ':' and '?' each become '-'. A
    // 150-character stem with a 30-character extension is cut to 100 and 20. A 130-character name
    // without an extension is cut to 120.
    const Case cases[] = {
        { "Take.final.WAV", "Audio/Take.final.WAV" },
        { "Loop", "Audio/Loop" },
        { "", "Audio/kick drum.aif" },
        { ".hidden", "Audio/hidden" },
        { "a:b?.wav", "Audio/a-b-.wav" },
        { std::string (150, 's') + "." + std::string (30, 'e'), "Audio/" + std::string (100, 's') + "." + std::string (20, 'e') },
        { std::string (130, 'n'), "Audio/" + std::string (120, 'n') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.descriptionName);
        auto document = sampleDocument();
        // A zero byte count and empty digest match nothing, so these saves also re-describe the
        // file.
        document.sourceAudioFile = SourceAudioDescription { c.descriptionName, 0, "", std::nullopt, std::nullopt, std::nullopt };
        writeProjectPackage (folder / "named.quillmere", document, source, false);

        const auto read = openProjectPackage (folder / "named.quillmere");
        EXPECT_EQ (read.document.sourceAudio, c.sourceAudio);
        // The description keeps the name as given, and only the archive entry name is sanitised.
        // An empty name is replaced by the source's file name.
        EXPECT_EQ (read.document.sourceAudioFile->name, c.descriptionName.empty() ? "kick drum.aif" : c.descriptionName);
        EXPECT_EQ (read.embeddedAudio->size(), audio.size());
    }

    // The same file described in upper case keeps what is known about its decoding; the
    // digest is written in lower case.
    auto document = sampleDocument();
    // The real digest in upper case, with byte count 1000, matching the file. The comparison
    // accepts either case, so 48000 Hz, 1 channel and 480 frames survive.
    std::string upper = sha256;

    for (auto& c : upper)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));

    const SourceAudioDescription known { "Kick.aif", 1000, upper, 48000.0, 1, 480 };
    document.sourceAudioFile = known;
    // This save is link-only, so the description is re-checked against the source even when no
    // audio is embedded.
    writeProjectPackage (folder / "known.quillmere", document, source, true);
    auto expected = known;
    expected.sha256 = sha256;
    EXPECT_EQ (openProjectPackage (folder / "known.quillmere").document.sourceAudioFile, expected);
}

TEST (ProjectPackageWriter, NewerDocumentsAreRefusedBeforeAnythingIsWritten)
{
    const auto folder = testFolder();

    // The first pair raises the project version above the 2 the writer writes. The second keeps
    // project version 2 and raises only the state version, so a newer state version alone is
    // refused too.
    for (const auto& [projectVersion, stateVersion] : { std::pair { 3, 4 }, std::pair { 2, 5 } })
    {
        auto document = sampleDocument();
        document.projectVersion = projectVersion;
        document.state.version = stateVersion;

        try
        {
            // The target lies in a folder "sub" that does not exist yet. The empty folder checked
            // at the end shows the refusal came before any folder was created.
            writeProjectPackage (folder / "sub" / "newer.quillmere", document, std::nullopt, false);
            ADD_FAILURE() << "a newer document was written";
        }
        catch (const FormatError& error)
        {
            EXPECT_EQ (error.kind, FormatError::Kind::newerVersion);
            EXPECT_STREQ (error.what(), "A project from a newer Quillmere cannot be overwritten.");
        }
    }

    EXPECT_TRUE (fs::is_empty (folder));
}

// Passes when the call throws exactly a std::runtime_error, or a SystemFailure (a runtime
// error that keeps the system's reason), with this text; neither a FormatError nor a
// file-system error.
template <typename Call>
::testing::AssertionResult failsWithSentence (const std::string& expected, Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        // typeid compares exact dynamic types. Derived errors such as FormatError, or a
        // filesystem_error (a runtime_error through system_error), therefore fail here even when
        // the text matches.
        if (typeid (error) != typeid (std::runtime_error) && typeid (error) != typeid (SystemFailure))
            return ::testing::AssertionFailure() << "another error type: " << error.what();

        if (error.what() != expected)
            return ::testing::AssertionFailure() << "failed with \"" << error.what() << "\"";

        return ::testing::AssertionSuccess();
    }

    // Reached only when the call returns. An exception not derived from runtime_error is not
    // caught here and propagates to the test.
    return ::testing::AssertionFailure() << "no failure";
}

TEST (ProjectPackageWriter, TheSizeLimitsHoldAtTheirBoundaries)
{
    const auto folder = testFolder();
    const auto target = folder / "big.quillmere";

    // A carried state value pads the JSON to exactly 16 MiB with its line feed. The values the
    // writer drops are dropped here first, so that the text measured is the text written.
    auto document = sampleDocument();
    // These values are dropped by the writer. Clearing them first makes the measured JSON
    // identical to what is stored.
    document.sourceAudio.reset();
    document.state.audio = nullptr;
    document.state.project = nullptr;
    // Setting motion to an empty string first counts its key and both quotes in baseLength, so
    // only the filler characters are added after.
    document.state.motion = "";
    // The writer's text is the two-space pretty dump followed by one line feed, hence the + 1.
    const auto baseLength = document.toJson().dump (2).size() + 1;
    // 16,777,216 is 2^24, 16 MiB. Adding exactly the remaining characters makes project.json that
    // long, the largest size accepted.
    document.state.motion = std::string (16'777'216 - baseLength, 'm');
    writeProjectPackage (target, document, std::nullopt, false);
    EXPECT_EQ (zipfileView ("check", target)["entries"][0]["size"], 16'777'216);
    EXPECT_EQ (openProjectPackage (target).document.state.motion, document.state.motion);

    // One character more, 16,777,217 bytes, must be refused.
    document.state.motion = std::string (16'777'217 - baseLength, 'm');
    // The target is removed so that the final check shows neither refused save left a file behind.
    fs::remove (target);
    EXPECT_TRUE (failsWithSentence ("This project is too large for the Quillmere project format.",
                                    [&] { writeProjectPackage (target, document, std::nullopt, false); }));

    // A sparse source of 3,999,999,999 bytes passes the read, but not with its JSON.
    const auto source = folder / "huge.wav";
    std::ofstream (source).close();
    // resize_file extends the file without writing data, so no real 4 GB of disk is spent on it.
    fs::resize_file (source, 3'999'999'999);
    EXPECT_TRUE (failsWithSentence ("This project is too large for the Quillmere project format.",
                                    [&] { writeProjectPackage (target, sampleDocument(), source, false); }));

    EXPECT_FALSE (fs::exists (target));
    EXPECT_TRUE (privateFolders (folder).empty());
}

TEST (ProjectPackageWriter, FailuresLeaveTheTargetAndNoPrivateFolder)
{
    const auto folder = testFolder();
    const auto target = folder / "Song.quillmere";
    const auto source = folder / "take.wav";
    writeText (source, sourceBytes (5000));
    writeText (target, "previous");

    // "previous" is the 8-byte content written above. Every failing save must leave it byte for
    // byte.
    const auto targetUnchanged = [&] { return readBytes (target) == std::vector<std::uint8_t> { 'p', 'r', 'e', 'v', 'i', 'o', 'u', 's' }; };

    // A file that changes between the save's two reads: this process's I/O counters, which
    // every read of the process, the first read of the save included, moves on.
    if (fs::exists ("/proc/self/io"))
    {
        // The save hashes the source, then reads it again to copy it. A mismatch between the two
        // reads is reported with this sentence.
        EXPECT_TRUE (failsWithSentence ("The source audio changed while the project was being saved. Please try again.",
                                        [&] { writeProjectPackage (target, sampleDocument(), "/proc/self/io", false); }));
        EXPECT_TRUE (targetUnchanged());
    }

    const auto fifo = folder / "fifo.wav";
    // A FIFO has no writer here. A reader that blocked on it would hang the test, so its refusal
    // also shows the source is not waited on.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    // A FIFO, a path that does not exist, and a folder all give the same sentence.
    for (const auto& unreadable : { fifo, folder / "missing.wav", folder })
    {
        SCOPED_TRACE (unreadable.string());
        EXPECT_TRUE (failsWithSentence ("The source audio could not be read.",
                                        [&] { writeProjectPackage (target, sampleDocument(), unreadable, false); }));
    }

    // Text that is not UTF-8 cannot be written as JSON.
    auto broken = sampleDocument();
    // 0xFF never occurs in UTF-8. nlohmann::json's dump throws type_error on it by default, before
    // the target is touched.
    broken.origin = "\xff";
    EXPECT_THROW (writeProjectPackage (target, broken, source, false), nlohmann::json::type_error);
    EXPECT_TRUE (targetUnchanged());

    // A folder that is not empty cannot be replaced by the package, not even by root.
    const auto folderTarget = folder / "Folder.quillmere";
    fs::create_directories (folderTarget / "Audio");
    writeText (folderTarget / "project.json", "{}");
    EXPECT_THROW (writeProjectPackage (folderTarget, sampleDocument(), source, false), fs::filesystem_error);
    // project.json still holds its two bytes "{}" and Audio stays empty, so nothing was written
    // into the folder.
    EXPECT_EQ (readBytes (folderTarget / "project.json").size(), 2u);
    EXPECT_TRUE (fs::is_empty (folderTarget / "Audio"));

    // A regular file where the target's folder should be.
    EXPECT_THROW (writeProjectPackage (target / "inside.quillmere", sampleDocument(), std::nullopt, false),
                  fs::filesystem_error);

    EXPECT_TRUE (targetUnchanged());
    EXPECT_TRUE (privateFolders (folder).empty());

    // A save that succeeds replaces the previous file, and creates missing folders on its way.
    writeProjectPackage (target, sampleDocument(), source, false);
    // The embedded entry is the 5000-byte source, replacing the 8-byte file.
    EXPECT_EQ (openProjectPackage (target).embeddedAudio->size(), 5000u);
    writeProjectPackage (folder / "new" / "deeper" / "Song.quillmere", sampleDocument(), std::nullopt, false);
    EXPECT_TRUE (fs::is_regular_file (folder / "new" / "deeper" / "Song.quillmere"));
    EXPECT_TRUE (privateFolders (folder).empty());
}

// Runs the save in a child process whose files may not grow beyond 1 MB, and gives the
// message it failed with.
std::string messageOfSaveWithSmallFileLimit (const fs::path& target, const ProjectDocument& document,
                                             const std::optional<fs::path>& source)
{
    // channel[0] is the read end and channel[1] the write end. The child sends its message through
    // it, because the limit and the failure must stay in the child.
    int channel[2];

    if (::pipe (channel) != 0)
        return "no pipe";

    const auto child = ::fork();

    // The file-size limit is set only in the child, so the test process and the later saves keep
    // writing normally.
    if (child == 0)
    {
        ::close (channel[0]);
        ::signal (SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        // Soft and hard limit are both 1,000,000 bytes. Lowering the hard limit cannot be undone
        // by an unprivileged process, which is acceptable in a child that exits.
        const rlimit limit { 1'000'000, 1'000'000 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        std::string message = "no failure";

        try
        {
            writeProjectPackage (target, document, source, false);
        }
        catch (const std::exception& error)
        {
            message = error.what();
        }

        // _exit skips the static destructors and atexit handlers the child inherited from the test
        // process, so the parent's test state is not torn down twice.
        [[maybe_unused]] const auto written = ::write (channel[1], message.data(), message.size());
        ::_exit (0);
    }

    ::close (channel[1]);
    std::string message;
    char block[256];

    // The read ends at end-of-file once the child exits, which needs the parent's own write end
    // closed first. If fork failed, that happens at once, and the empty message fails the caller's
    // comparison.
    for (ssize_t got = 0; (got = ::read (channel[0], block, sizeof block)) > 0;)
        message.append (block, static_cast<std::size_t> (got));

    ::close (channel[0]);
    ::waitpid (child, nullptr, 0);
    return message;
}

TEST (ProjectPackageWriter, WriteFailuresAreReportedAndCleanedUp)
{
    const auto folder = testFolder();
    const auto target = folder / "Song.quillmere";
    const auto source = folder / "take.wav";
    // 3,000,000 source bytes cannot be copied under a 1,000,000-byte limit, so the write of the
    // audio fails.
    writeText (source, sourceBytes (3'000'000));
    writeText (target, "previous");

    EXPECT_EQ (messageOfSaveWithSmallFileLimit (target, sampleDocument(), source), "The project could not be written.");

    auto document = sampleDocument();
    // With no source, a 2,000,000-character state value makes project.json alone pass the limit.
    // That path reports a different sentence from the audio copy.
    document.state.motion = std::string (2'000'000, 'm');
    EXPECT_EQ (messageOfSaveWithSmallFileLimit (target, document, std::nullopt), "The project could not be written completely.");

    // Both failed saves leave the 8-byte "previous" target.
    EXPECT_EQ (readBytes (target).size(), 8u);
    EXPECT_TRUE (privateFolders (folder).empty());
}

// A power cut right after a save must leave the old project or the new one: the archive is
// flushed before it is renamed onto the target, and the target's folder after. A failed
// flush fails the save with its existing sentence.
TEST (ProjectPackageWriter, TheArchiveIsFlushedBeforeItsRenameAndTheFolderAfter)
{
    const auto folder = testFolder();
    const auto target = folder / "Song.quillmere";

    std::vector<std::string> calls;
    {
        // The recorder is scoped so that it stops recording before the calls are read. Paths under
        // folder are shown as <base>.
        const durability::DurabilityRecorder recorder;
        writeProjectPackage (target, sampleDocument(), std::nullopt, true);
        calls = recorder.calls (folder);
    }

    // The order is fsync of the archive inside the temporary folder, rename onto the target, then
    // fsync of the target's folder.
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_TRUE (calls[0].starts_with ("fsync <base>/.") && calls[0].ends_with (".quillmere-write/project.quillmere")) << calls[0];
    EXPECT_TRUE (calls[1].starts_with ("rename <base>/.") && calls[1].ends_with ("/project.quillmere -> <base>/Song.quillmere"))
        << calls[1];
    EXPECT_EQ (calls[2], "fsync <base>");

    struct Case
    {
        int failingCall;
        std::string message;
        bool targetReplaced;
    };

    // Each case fails one recorded call by index. A failed archive fsync or rename leaves the old
    // target. A failed folder fsync comes after the rename, so the new package is already in place
    // while the save still reports failure.
    const Case cases[] = {
        { 0, "The project could not be written completely.", false },
        { 1, "filesystem error: cannot rename: Input/output error", false },
        { 2, "The project could not be written completely.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failingCall);
        writeText (target, "previous");
        std::string message;
        {
            const durability::DurabilityRecorder recorder (c.failingCall);

            try
            {
                writeProjectPackage (target, sampleDocument(), std::nullopt, true);
            }
            catch (const std::exception& error)
            {
                message = error.what();
            }
        }

        EXPECT_TRUE (message.starts_with (c.message)) << message;
        // A size other than the 8 bytes of "previous" means the rename already replaced the
        // target.
        EXPECT_EQ (readBytes (target).size() != 8u, c.targetReplaced);
        EXPECT_TRUE (privateFolders (folder).empty());
    }
}

TEST (ProjectPackageWriter, ReadSourceForPackageDigestsAndCopies)
{
    const auto folder = testFolder();
    const auto bytes = sourceBytes (2'500'000); // several 1 MiB blocks
    writeText (folder / "take.wav", bytes);

    std::ostringstream copy;
    // The one read returns byte count, SHA-256 and CRC-32 together, and copies every byte to the
    // stream.
    const auto digest = readSourceForPackage (folder / "take.wav", &copy);
    EXPECT_EQ (digest.byteCount, bytes.size());
    EXPECT_EQ (digest.sha256, sha256sumOf (folder / "take.wav"));
    // zip -0 stores the file without compression, and zipfile's CRC of that entry is an
    // independent value for the same bytes.
    ASSERT_TRUE (run ("cd " + shellQuoted (folder) + " && zip -q -0 take.zip take.wav"));
    EXPECT_EQ (digest.crc32, zipfileView ("describe", folder / "take.zip")[0]["crc"]);
    EXPECT_EQ (copy.str(), bytes);

    // A stream that fails takes the save with it.
    std::ofstream closed;
    EXPECT_TRUE (failsWithSentence ("The project could not be written.", [&] { readSourceForPackage (folder / "take.wav", &closed); }));
}

} // namespace
