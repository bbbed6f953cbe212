// The sentence a failed save shows: a full disk in the project's words whatever call found it,
// the failure's own sentence otherwise, and never the private folder a package is written in.
#include "plugin/session/SaveFailureText.h"

#include "model/FormatError.h"
#include "plugin/platform/SystemFailure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;

const fs::path kTarget = "/home/ada/Songs/Dusk.quillmere";
const fs::path kPrivateFolder = "/home/ada/Songs/.9FE04C1A-7D2B-4E5F-8A90-1B2C3D4E5F60.quillmere-write";

std::error_code systemError (int value)
{
    return { value, std::generic_category() };
}

fs::filesystem_error fileSystemError (const char* what, const fs::path& path, int value)
{
    return fs::filesystem_error (what, path, systemError (value));
}

TEST (SaveFailureText, AFullDiskIsToldInTheProjectsWordsAndNoPrivatePathIsShown)
{
    struct Case
    {
        const char* what;
        std::function<std::string()> text;
        std::string expected;
    };

    const std::string full = "The project couldn't be saved. The disk is full.";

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
        { "another cause keeps the sentence",
          [] { return saveFailureText (SystemFailure ("The project could not be written completely.", systemError (EIO)), kTarget); },
          "The project couldn't be saved. The project could not be written completely." },
        { "no cause keeps the sentence",
          [] { return saveFailureText (SystemFailure ("The project file could not be created.", {}), kTarget); },
          "The project couldn't be saved. The project file could not be created." },
        { "another cause for the private folder hides it",
          [] { return saveFailureText (fileSystemError ("cannot create directory", kPrivateFolder, EACCES), kTarget); },
          "The project couldn't be saved. filesystem error: cannot create directory: Permission denied" },
        { "a failed rename names the target only",
          [] { return saveFailureText (fs::filesystem_error ("cannot rename", kPrivateFolder / "project.quillmere", kTarget,
                                                             systemError (EISDIR)), kTarget); },
          "The project couldn't be saved. filesystem error: cannot rename: Is a directory [" + kTarget.string() + "]" },
        { "the folder the user chose is named",
          [] { return saveFailureText (fileSystemError ("create_directories", "/home/ada/Songs", EACCES), kTarget); },
          "The project couldn't be saved. filesystem error: create_directories: Permission denied [/home/ada/Songs]" },
        { "a sentence of the save",
          [] { return saveFailureText (std::runtime_error ("The source audio changed while the project was being saved. Please try again."), kTarget); },
          "The project couldn't be saved. The source audio changed while the project was being saved. Please try again." },
        { "a format error",
          [] { return saveFailureText (quillmere::FormatError (quillmere::FormatError::Kind::newerVersion,
                                                               "A project from a newer Quillmere cannot be overwritten."), kTarget); },
          "The project couldn't be saved. A project from a newer Quillmere cannot be overwritten." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = c.text();
        EXPECT_EQ (text, c.expected);
        EXPECT_EQ (text.find ("quillmere-write"), std::string::npos);
    }
}

} // namespace
