// The durable-file layer's guards: a flush that refuses a link when asked, a new file that never
// opens what is already at its path, and the no-replace rename where RENAME_NOREPLACE is missing.
#include "plugin/platform/DurableFiles.h"

#include "plugin/DurabilityRecorder.h"
#include "plugin/ToolFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace quillmere::plugin;
using quillmere::durability::DurabilityRecorder;
using quillmere::toolfixtures::readText;
using quillmere::toolfixtures::writeText;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Each test gets its own scratch folder, named by process id so that two runs of the test program
// do not share one, and wiped both before and after the test.
class DurableFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto made = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch" / ("DurableFiles-" + std::to_string (::getpid()));
        // Clearing first means leftovers from an earlier run under the same process id cannot
        // shape this run's results.
        fs::remove_all (made);
        fs::create_directories (made);
        // The recorder names flushed files by their resolved path, so the folder is resolved too.
        folder = fs::canonical (made);
    }

    void TearDown() override { fs::remove_all (folder); }

    fs::path folder;
};

// Under refuse, a plain file and a plain folder are flushed, but a link to either is refused.
// Under follow, the link's target is flushed. A dangling link fails even when following, because
// there is nothing to reach.
TEST_F (DurableFilesTest, FlushPathRefusesALinkOnlyWhenAsked)
{
    writeText (folder / "take.wav", "RIFF");
    fs::create_directory (folder / "Takes");
    // The links hold absolute targets inside the folder. The dangling link's target, "absent", is
    // never created.
    fs::create_symlink (folder / "take.wav", folder / "link-to-file");
    fs::create_symlink (folder / "Takes", folder / "link-to-folder");
    fs::create_symlink (folder / "absent", folder / "dangling");

    struct Case
    {
        const char* entry;
        LastLink link;
        const char* flushed; // what the flush reached; null when it was refused
    };
    // An expected flush of "take.wav" for a followed link means the recorded fsync names the
    // target, not the link. That comparison only holds because the folder is canonical.
    const Case cases[] = {
        { "take.wav", LastLink::refuse, "take.wav" },
        { "Takes", LastLink::refuse, "Takes" },
        { "link-to-file", LastLink::refuse, nullptr },
        { "link-to-folder", LastLink::refuse, nullptr },
        { "link-to-file", LastLink::follow, "take.wav" },
        { "link-to-folder", LastLink::follow, "Takes" },
        { "dangling", LastLink::follow, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.entry) + (c.link == LastLink::refuse ? ", refusing links" : ", following links"));
        // A fresh recorder for each case keeps its call list to this case's flush alone.
        // calls(folder) writes the folder as <base>, as the expected strings show.
        const DurabilityRecorder recorder;
        EXPECT_EQ (flushPath (folder / c.entry, c.link), c.flushed != nullptr);
        // A refused or failed flush must record no fsync at all. A successful one records exactly
        // one.
        EXPECT_EQ (recorder.calls (folder), c.flushed != nullptr ? Calls { std::string ("fsync <base>/") + c.flushed } : Calls {});
    }
}

// Every attempt must fail on a regular file, on a link to it, and on a dangling link whose target
// does not exist, and must leave all three entries as they were.
TEST_F (DurableFilesTest, ANewFileNeverOpensWhatIsAlreadyAtItsPath)
{
    writeText (folder / "kept.txt", "kept bytes");
    fs::create_symlink (folder / "kept.txt", folder / "link-to-kept");
    fs::create_symlink (folder / "not-yet.txt", folder / "dangling");

    for (const char* entry : { "kept.txt", "link-to-kept", "dangling" })
    {
        SCOPED_TRACE (entry);
        {
            // The block ends this NewDurableFile's lifetime before writeNewFileDurably tries the
            // same path.
            const NewDurableFile file (folder / entry);
            EXPECT_FALSE (file.isOpen());
        }
        EXPECT_FALSE (writeNewFileDurably (folder / entry, "replaced"));

        // All three entries are checked after each case, not only the one tried: the file keeps
        // its bytes and stays a regular file, and both links stay links.
        EXPECT_EQ (readText (folder / "kept.txt"), "kept bytes");
        EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (folder / "kept.txt")));
        EXPECT_TRUE (fs::is_symlink (fs::symlink_status (folder / "link-to-kept")));
        EXPECT_TRUE (fs::is_symlink (fs::symlink_status (folder / "dangling")));
        EXPECT_FALSE (fs::exists (fs::symlink_status (folder / "not-yet.txt"))) << "a link's target was created";
    }
}

TEST_F (DurableFilesTest, WritesANewFileWholeAndFlushesIt)
{
    std::string bytes;
    // The i / 256 term keeps the pattern from repeating every 256 bytes: i = 0 gives byte 0 and i
    // = 256 gives 1792 + 1 = 1793, which is 1 after the mask. A misplaced chunk would therefore
    // show up.
    for (int i = 0; i < 70'000; ++i)
        bytes.push_back (static_cast<char> ((i * 7 + i / 256) & 0xff));

    const DurabilityRecorder recorder;
    ASSERT_TRUE (writeNewFileDurably (folder / "new.bin", bytes));
    // Exactly one fsync is recorded, and it names the new file itself.
    EXPECT_EQ (recorder.calls (folder), Calls { "fsync <base>/new.bin" });
    // The comparison is made as a bool, so a failure prints only the message and not both
    // 70,000-byte strings.
    EXPECT_TRUE (readText (folder / "new.bin") == bytes) << "the file differs from what was written";
}

// Where renameat2 is refused (EINVAL, ENOSYS) the rename falls back to a look and a plain
// rename; any other failure is a real one and must not be papered over by a plain rename.
TEST_F (DurableFilesTest, RenamingWithoutReplacingFallsBackOnlyWhereNoReplaceIsMissing)
{
    enum class Target
    {
        free,
        file,
        danglingLink,
    };

    struct Case
    {
        int failure; // of the renameat2 call
        Target target;
        NoReplaceRename expected;
        bool plainRename;     // whether the fallback's rename ran
        const char* atTarget; // what lies at the target afterwards, as entryAt tells it
    };
    // With EINVAL or ENOSYS, a free target is moved by the fallback's plain rename. An occupied
    // target gives targetExists with no rename, and a dangling link counts as occupied, so the
    // fallback's look does not follow links. EXDEV and EACCES give failed and leave both paths as
    // they were.
    const Case cases[] = {
        { EINVAL, Target::free, NoReplaceRename::moved, true, "file: source bytes" },
        { ENOSYS, Target::free, NoReplaceRename::moved, true, "file: source bytes" },
        { EINVAL, Target::file, NoReplaceRename::targetExists, false, "file: target bytes" },
        { EINVAL, Target::danglingLink, NoReplaceRename::targetExists, false, "link: nowhere" },
        { EXDEV, Target::free, NoReplaceRename::failed, false, "nothing" },
        { EACCES, Target::free, NoReplaceRename::failed, false, "nothing" },
        { EACCES, Target::file, NoReplaceRename::failed, false, "file: target bytes" },
    };

    // A file's text, a link's target inside the folder, or nothing.
    const auto entryAt = [this] (const fs::path& path) -> std::string
    {
        // symlink_status reports a link as a link rather than as whatever it points to.
        const auto status = fs::symlink_status (path);
        // lexically_relative turns the link's absolute target, folder/nowhere, into the "nowhere"
        // that the table expects.
        if (fs::is_symlink (status))
            return "link: " + fs::read_symlink (path).lexically_relative (folder).string();
        if (fs::is_regular_file (status))
            return "file: " + readText (path);
        return fs::exists (status) ? "something else" : "nothing";
    };

    for (const auto& c : cases)
    {
        // The names follow the enum's order (free, file, danglingLink), so the cast to int indexes
        // them.
        const char* targetNames[] = { "free", "a file", "a dangling link" };
        SCOPED_TRACE ("errno " + std::to_string (c.failure) + ", target " + targetNames[static_cast<int> (c.target)]);
        const auto from = folder / "from";
        const auto to = folder / "to";
        // Both paths are cleared so that a moved file or a link from the previous case cannot leak
        // into this one.
        fs::remove_all (from);
        fs::remove_all (to);
        writeText (from, "source bytes");
        if (c.target == Target::file)
            writeText (to, "target bytes");
        if (c.target == Target::danglingLink)
            fs::create_symlink (folder / "nowhere", to);

        // The recorder is given c.failure as the error of the renameat2 call.
        const DurabilityRecorder recorder (0, c.failure);
        EXPECT_EQ (renameWithoutReplacing (from, to), c.expected);

        // The no-replace attempt is recorded first in every case, even when it fails. The plain
        // rename follows only in the cases the fallback moved.
        Calls expectedCalls { "rename-noreplace <base>/from -> <base>/to" };
        if (c.plainRename)
            expectedCalls.push_back ("rename <base>/from -> <base>/to");
        EXPECT_EQ (recorder.calls (folder), expectedCalls);

        // The source is gone exactly when the result is moved.
        EXPECT_EQ (fs::exists (fs::symlink_status (from)), c.expected != NoReplaceRename::moved);
        EXPECT_EQ (entryAt (to), c.atTarget);
    }
}

} // namespace
