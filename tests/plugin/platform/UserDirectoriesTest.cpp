// The documents and music folders from the XDG user-dirs file, with the home folder where the
// file says nothing usable.
#include "plugin/platform/UserDirectories.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

namespace
{

using namespace quillmere::plugin;
namespace fs = std::filesystem;

// Gives each run its own folder, keyed by process id, emptied before use.
fs::path scratchFolder()
{
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch" / ("UserDirectories-" + std::to_string (getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

// The lambdas capture copies of the map and the optional, so the returned environment does not
// depend on the arguments living on. A name missing from the map reads as unset (nullopt), which
// differs from a name set to an empty string.
UserEnvironment environmentOf (std::map<std::string, std::string> variables, std::optional<std::string> passwordHome)
{
    return { [variables] (const char* name) -> std::optional<std::string> {
                if (const auto found = variables.find (name); found != variables.end())
                    return found->second;
                return std::nullopt;
            },
             [passwordHome] { return passwordHome; } };
}

TEST (UserDirectories, TheUserDirsFileElseHome)
{
    const auto root = scratchFolder();
    const auto home = root / "home";
    const auto config = root / "config";
    // These folders exist so that the cases naming them resolve. "Gone" is never created.
    // home/.config holds the file in the case without XDG_CONFIG_HOME.
    for (const auto* folder : { "home/Dokumente", "home/Musik", "home/My \"Music\"", "elsewhere/songs", "home/.config" })
        fs::create_directories (root / folder);

    struct Case
    {
        const char* name;
        const char* fileText; // user-dirs.dirs in the config folder; null for no file
        bool configVariable;  // XDG_CONFIG_HOME points at the config folder; else $HOME/.config
        UserDirectory kind;
        fs::path expected;
    };
    // Each case whose expected value is home shows a file that says nothing usable: a folder that
    // does not exist, a relative path, a variable other than $HOME ($HOMEMusik), an unclosed
    // quote, or no file at all. "$HOME/" gives home itself. An escaped \" inside the value becomes
    // a plain quote in the folder name.
    const Case cases[] {
        { "documents under $HOME", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", true, UserDirectory::documents, home / "Dokumente" },
        { "music beside documents", "# a comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", true,
          UserDirectory::music, home / "Musik" },
        { "escaped quotes", "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n", true, UserDirectory::music, home / "My \"Music\"" },
        { "the last line wins", "XDG_MUSIC_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", true, UserDirectory::music,
          home / "Musik" },
        { "$HOME alone is home", "XDG_MUSIC_DIR=\"$HOME/\"\n", true, UserDirectory::music, home },
        { "a missing folder", "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", true, UserDirectory::music, home },
        { "a relative folder", "XDG_MUSIC_DIR=\"Musik\"\n", true, UserDirectory::music, home },
        { "another variable", "XDG_MUSIC_DIR=\"$HOMEMusik\"\n", true, UserDirectory::music, home },
        { "no closing quote", "XDG_MUSIC_DIR=\"$HOME/Musik\n", true, UserDirectory::music, home },
        { "no file", nullptr, true, UserDirectory::documents, home },
        { "the config folder under home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", false, UserDirectory::documents,
          home / "Dokumente" },
    };

    for (const auto& c : cases)
    {
        // Both candidate files are removed on every case, so one left by the previous case cannot
        // answer for this one.
        fs::remove (config / "user-dirs.dirs");
        fs::remove (home / ".config" / "user-dirs.dirs");
        if (c.fileText != nullptr)
        {
            fs::create_directories (config);
            // The temporary stream is closed at the end of the statement, so the text is on disk
            // before userDirectory reads it.
            std::ofstream (c.configVariable ? config / "user-dirs.dirs" : home / ".config" / "user-dirs.dirs") << c.fileText;
        }
        // The password-entry home is nullopt throughout, so every fallback to home here comes from
        // $HOME.
        std::map<std::string, std::string> variables { { "HOME", home.string() } };
        if (c.configVariable)
            variables["XDG_CONFIG_HOME"] = config.string();
        EXPECT_EQ (userDirectory (c.kind, environmentOf (variables, std::nullopt)), c.expected) << c.name;
    }

    // An absolute folder outside home.
    std::ofstream (config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << (root / "elsewhere" / "songs").string() << "\"\n";
    // An absolute folder outside home is taken as written. The file rewritten at config replaces
    // the last case's text.
    EXPECT_EQ (userDirectory (UserDirectory::music, environmentOf ({ { "HOME", home.string() }, { "XDG_CONFIG_HOME", config.string() } },
                                                                   std::nullopt)),
               root / "elsewhere" / "songs");

    fs::remove_all (root);
}

// An unset or empty HOME falls back to the password entry's home. A relative HOME is not used.
// With neither variable nor entry, there is no folder at all.
TEST (UserDirectories, HomeFromThePasswordEntryOrNone)
{
    EXPECT_EQ (userDirectory (UserDirectory::documents, environmentOf ({}, "/home/someone")), fs::path ("/home/someone"));
    EXPECT_EQ (userDirectory (UserDirectory::documents, environmentOf ({ { "HOME", "" } }, "/home/someone")), fs::path ("/home/someone"));
    EXPECT_EQ (userDirectory (UserDirectory::music, environmentOf ({ { "HOME", "relative" } }, std::nullopt)), std::nullopt);
    EXPECT_EQ (userDirectory (UserDirectory::music, environmentOf ({}, std::nullopt)), std::nullopt);
}

} // namespace
