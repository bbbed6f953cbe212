// The sentence a failed save shows: a full disk or a folder that can't be written to in the
// project's words whatever call found it, the failure's own sentence otherwise, and never the
// private folder a package is written in.
#include "plugin/session/SaveFailureText.h"

#include "model/FormatError.h"
#include "plugin/platform/SystemFailure.h"
#include "plugin/project/InstanceSourceStore.h"

#include "plugin/DurabilityRecorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;

// The path every case passes as the save's target; it is the only path an expected text may show,
// as the failed-rename case's bracketed path shows.
const fs::path kTarget = "/home/ada/Songs/Dusk.quillmere";
// A folder beside the target whose name holds "quillmere-write", the substring the loop at the end
// checks is absent from every text, so no case may leak this folder.
const fs::path kPrivateFolder = "/home/ada/Songs/.9FE04C1A-7D2B-4E5F-8A90-1B2C3D4E5F60.quillmere-write";

// Wraps a raw errno value in the generic category, whose values are the POSIX errno numbers, so
// ENOSPC and the rest keep their meaning.
std::error_code systemError (int value)
{
    return { value, std::generic_category() };
}

// A one-path filesystem_error like those a directory call throws; as the expected texts show, its
// what() ends with the path in brackets, which is why the private-folder case must lose it.
fs::filesystem_error fileSystemError (const char* what, const fs::path& path, int value)
{
    return fs::filesystem_error (what, path, systemError (value));
}

// The save's text for the instance-source store's own refusal: its copy's flush failing for
// the reason given, or, with none, a digest that is no SHA-256 (refused before any call).
std::string storeFailureText (int reason)
{
    // A scratch store under the test's build folder, removed before each call so each call starts
    // from an empty store; a failed removal only sets ignored.
    const auto store = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch" / "SaveFailureText" / "store";
    std::error_code ignored;
    fs::remove_all (store, ignored);
    // A thousand bytes of value 7; the digest-refusal call passes the same 1000 as the size.
    const std::vector<std::uint8_t> bytes (1000, 7);

    try
    {
        // Reason 0 stands for no system error at all: the store is handed a string that is no
        // SHA-256 digest and refuses before any call, so no errno reaches the text.
        if (reason == 0)
        {
            storeSource (store, "not a digest", 1000, "Kick.wav", std::span<const std::uint8_t> (bytes));
        }
        else
        {
            // Kept alive across the store call so that, per the helper's comment, the copy's flush
            // fails with reason; it goes out of scope when the block ends.
            const quillmere::durability::DurabilityRecorder recorder (0, reason);
            storeSourceBytes (store, bytes, "Kick.wav");
        }
    }
    catch (const quillmere::FormatError& e)
    {
        // The store's phrase stays its own whatever the reason.
        EXPECT_STREQ (e.what(), "the source audio couldn't be kept");
        // Turns the store's FormatError into the save's sentence: ENOSPC and EDQUOT become the
        // full-disk sentence, while every other reason keeps the store's own phrase.
        return saveFailureText (e, kTarget);
    }

    // Reached only when the store didn't throw; this text matches no expected sentence, so the
    // case fails with its label instead of passing silently.
    return "the store kept the copy";
}

TEST (SaveFailureText, ReasonsAreToldInTheProjectsWordsAndNoPrivatePathIsShown)
{
    // A label shown through SCOPED_TRACE, a deferred call that builds the text, and the exact
    // sentence it must equal.
    struct Case
    {
        const char* what;
        // Deferred so the store cases do their file work inside the loop, under the trace of their
        // own label.
        std::function<std::string()> text;
        std::string expected;
    };

    // ENOSPC and EDQUOT both end here, whether they come from a filesystem_error, a system_error
    // of either category, a SystemFailure or the store's copy.
    const std::string full = "The project couldn't be saved. The disk is full.";
    // EROFS, EACCES and EPERM end here, except when the store's copy raises them, because the
    // store's folder is not the one the musician chose.
    const std::string unwritable = "The project couldn't be saved. The folder can't be written to.";
    // The store's phrase capitalised and given a full stop: "the source audio couldn't be kept"
    // becomes "The source audio couldn't be kept."
    const std::string notKept = "The project couldn't be saved. The source audio couldn't be kept.";

    // For any other failure the text is the prefix plus the failure's own what(), capitalised and
    // given a full stop only when it lacks one. Filesystem errors sit between U+2066 and U+2069,
    // the Unicode left-to-right isolate and pop-directional-isolate marks. A private folder is
    // dropped: an EIO on it shows no path, and a rename shows only its second path, the target.
    const Case cases[] = {
        { "no space for the private folder",
          [] { return saveFailureText (fileSystemError ("cannot create directory", kPrivateFolder, ENOSPC), kTarget); },
          full },
        { "no quota for the private folder",
          [] { return saveFailureText (fileSystemError ("cannot create directory", kPrivateFolder, EDQUOT), kTarget); },
          full },
        { "no space for the target's folder",
          [] { return saveFailureText (fileSystemError ("cannot create directories", kTarget.parent_path(), ENOSPC), kTarget); },
          full },
        { "no space for the rename",
          [] { return saveFailureText (fs::filesystem_error ("cannot rename", kPrivateFolder / "project.quillmere", kTarget,
                                                             systemError (ENOSPC)), kTarget); },
          full },
        { "the archive's flush finds no space",
          [] { return saveFailureText (SystemFailure ("The project could not be written completely.", systemError (ENOSPC)), kTarget); },
          full },
        { "the audio's copy finds no quota",
          [] { return saveFailureText (SystemFailure ("The project could not be written.", systemError (EDQUOT)), kTarget); },
          full },
        { "no inode for the archive",
          [] { return saveFailureText (SystemFailure ("The project file could not be created.", systemError (ENOSPC)), kTarget); },
          full },
        { "a system error of the system category",
          [] { return saveFailureText (std::system_error (ENOSPC, std::system_category()), kTarget); },
          full },
        { "the store's copy finds no space", [] { return storeFailureText (ENOSPC); }, full },
        { "the store's copy finds no quota", [] { return storeFailureText (EDQUOT); }, full },
        { "a read-only file system for the private folder",
          [] { return saveFailureText (fileSystemError ("cannot create directory", kPrivateFolder, EROFS), kTarget); },
          unwritable },
        { "no permission for the target's folder",
          [] { return saveFailureText (fileSystemError ("cannot create directories", kTarget.parent_path(), EACCES), kTarget); },
          unwritable },
        { "a refused rename",
          [] { return saveFailureText (fs::filesystem_error ("cannot rename", kPrivateFolder / "project.quillmere", kTarget,
                                                             systemError (EPERM)), kTarget); },
          unwritable },
        { "a system error on a read-only file system",
          [] { return saveFailureText (std::system_error (systemError (EROFS)), kTarget); }, unwritable },
        { "a system error without permission",
          [] { return saveFailureText (std::system_error (EACCES, std::system_category()), kTarget); }, unwritable },
        { "a refused system call",
          [] { return saveFailureText (std::system_error (systemError (EPERM)), kTarget); }, unwritable },
        { "the archive cannot be created without permission",
          [] { return saveFailureText (SystemFailure ("The project file could not be created.", systemError (EACCES)), kTarget); },
          unwritable },
        // The store's folder is not one the musician chose: its own phrase says what failed.
        { "the store's copy on a read-only file system", [] { return storeFailureText (EROFS); }, notKept },
        { "the store's copy without permission", [] { return storeFailureText (EACCES); }, notKept },
        { "the store's copy refused", [] { return storeFailureText (EPERM); }, notKept },
        { "the store's copy for another reason is a sentence", [] { return storeFailureText (EIO); }, notKept },
        { "the store's refusal without a reason is a sentence", [] { return storeFailureText (0); }, notKept },
        { "a phrase that already ends in a full stop keeps the one",
          [] { return saveFailureText (quillmere::FormatError (quillmere::FormatError::Kind::malformed, "the archive is cut short."), kTarget); },
          "The project couldn't be saved. The archive is cut short." },
        { "another cause keeps the sentence",
          [] { return saveFailureText (SystemFailure ("The project could not be written completely.", systemError (EIO)), kTarget); },
          "The project couldn't be saved. The project could not be written completely." },
        { "no cause keeps the sentence",
          [] { return saveFailureText (SystemFailure ("The project file could not be created.", {}), kTarget); },
          "The project couldn't be saved. The project file could not be created." },
        { "another cause for the private folder hides it",
          [] { return saveFailureText (fileSystemError ("cannot create directory", kPrivateFolder, EIO), kTarget); },
          "The project couldn't be saved. \u2066filesystem error: cannot create directory: Input/output error\u2069" },
        { "a failed rename names the target only",
          [] { return saveFailureText (fs::filesystem_error ("cannot rename", kPrivateFolder / "project.quillmere", kTarget,
                                                             systemError (EISDIR)), kTarget); },
          "The project couldn't be saved. \u2066filesystem error: cannot rename: Is a directory [" + kTarget.string() + "]\u2069" },
        { "the folder the user chose is named",
          [] { return saveFailureText (fileSystemError ("create_directories", "/home/ada/Songs", ENOTDIR), kTarget); },
          "The project couldn't be saved. \u2066filesystem error: create_directories: Not a directory [/home/ada/Songs]\u2069" },
        { "a sentence of the save",
          [] { return saveFailureText (std::runtime_error ("The source audio changed while the project was being saved. Please try again."), kTarget); },
          "The project couldn't be saved. The source audio changed while the project was being saved. Please try again." },
        { "a format error",
          [] { return saveFailureText (quillmere::FormatError (quillmere::FormatError::Kind::newerVersion,
                                                               "A project from a newer Quillmere cannot be overwritten."), kTarget); },
          "The project couldn't be saved. A project from a newer Quillmere cannot be overwritten." },
    };

    // Each case is built and checked in turn, so a store case's scratch folder is cleared again
    // before the next store case runs.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = c.text();
        EXPECT_EQ (text, c.expected);
        // Besides the exact match, each text is searched for the private folder's marker, so a
        // changed expected sentence still can't let the folder slip through.
        EXPECT_EQ (text.find ("quillmere-write"), std::string::npos);
    }
}

} // namespace
