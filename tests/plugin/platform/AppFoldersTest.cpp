// The user data folder, the application and instance-source folders, the environment
// switches, project-package detection and path conversions.
#include "plugin/platform/AppFolders.h"
#include "plugin/platform/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

namespace
{

using namespace quillmere::plugin;
namespace fs = std::filesystem;

// Removes whatever is left under this name, then creates the folder again, so each test starts
// empty. The process id in the folder name keeps concurrent runs of this binary apart.
fs::path scratchFolder (const std::string& name)
{
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch"
                      / ("AppFolders-" + name + "-" + std::to_string (getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

// Sets or unsets a variable of this process and puts the old value back afterwards.
class ScopedVariable
{
public:
    // The old value is read before anything changes, so the destructor can tell "was unset" from
    // "was empty" and restore exactly that. Only the pointer to the name is kept, so the name must
    // outlive the object; every use here passes a literal.
    ScopedVariable (const char* variableName, const char* value)
        : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            oldValue = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (oldValue.has_value())
            setenv (name, oldValue->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    // Empty when the variable was unset before construction; the destructor then unsets it again.
    std::optional<std::string> oldValue;
};

// Builds a UserEnvironment from fixed values, so these cases never read or change the process
// environment. The map is captured by value, so the lambda stays valid after this call returns. A
// name missing from the map reads as nullopt, but an entry with an empty value reads as "", so any
// handling of empty values is left to the code under test.
UserEnvironment environmentOf (std::map<std::string, std::string> variables,
                               std::optional<std::string> passwordHome)
{
    return {
        [variables] (const char* name) -> std::optional<std::string>
        {
            if (const auto found = variables.find (name); found != variables.end())
                return found->second;
            return std::nullopt;
        },
        [passwordHome] { return passwordHome; }
    };
}

TEST (AppFolders, UserDataFolderFollowsTheXdgRules)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> variables;
        std::optional<std::string> passwordHome;
        std::optional<fs::path> expected;
    };

    // Fallbacks run in order: an absolute XDG_DATA_HOME is used as is; a relative or empty one
    // falls back to HOME/.local/share; an unset, empty or relative HOME falls back to the password
    // home. When that also fails, there is no folder. For example, "HOME relative" with password
    // home "/home/p" expects "/home/p/.local/share". The last case shows that a relative
    // XDG_DATA_HOME does not rescue an empty password home.
    const Case cases[] = {
        { "XDG_DATA_HOME absolute", { { "XDG_DATA_HOME", "/data/x" }, { "HOME", "/home/a" } }, "/home/p", "/data/x" },
        { "XDG_DATA_HOME relative", { { "XDG_DATA_HOME", "data/x" }, { "HOME", "/home/a" } }, "/home/p", "/home/a/.local/share" },
        { "XDG_DATA_HOME empty", { { "XDG_DATA_HOME", "" }, { "HOME", "/home/a" } }, "/home/p", "/home/a/.local/share" },
        { "XDG_DATA_HOME unset", { { "HOME", "/home/a" } }, "/home/p", "/home/a/.local/share" },
        { "HOME unset", {}, "/home/p", "/home/p/.local/share" },
        { "HOME empty", { { "HOME", "" } }, "/home/p", "/home/p/.local/share" },
        { "HOME relative", { { "HOME", "home/a" } }, "/home/p", "/home/p/.local/share" },
        { "no password entry", {}, std::nullopt, std::nullopt },
        { "relative password home", {}, "home/p", std::nullopt },
        { "empty password home", { { "XDG_DATA_HOME", "x" } }, "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        // Every case shares one assertion, so the trace names the failing case.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (userDataFolder (environmentOf (c.variables, c.passwordHome)), c.expected);
    }
}

TEST (AppFolders, NoUserDataFolderMeansNoApplicationFolderAndNothingWritten)
{
    // Both XDG_DATA_HOME and HOME are unusable and there is no password entry, so no user data
    // folder can be derived.
    const auto nowhere = environmentOf ({ { "XDG_DATA_HOME", "relative" }, { "HOME", "" } }, std::nullopt);

    EXPECT_EQ (appDataFolder (nowhere), std::nullopt);
    EXPECT_EQ (diagnosticLogFile (nowhere), std::nullopt);
    // This function returns an empty path, not nullopt, when there is no folder.
    EXPECT_EQ (instanceSourceDirectory (nowhere), fs::path());

    // The log has no file to write; in particular nothing appears at the root.
    DiagnosticLogger logger (diagnosticLogFile (nowhere), "welcome", 0x80000);
    logger.logMessage ("a line with nowhere to go");
    // The path checked is the first of the two fixed folder names placed directly under the root,
    // which is where it would land if it were joined to an empty base.
    EXPECT_FALSE (fs::exists ("/Tessalune Audio"));

    // An explicit cache folder does not depend on the user's data folder.
    const auto withCache = environmentOf ({ { "QUILLMERE_INSTANCE_CACHE", "/srv/cache" } }, std::nullopt);
    EXPECT_EQ (instanceSourceDirectory (withCache), fs::path ("/srv/cache"));
}

TEST (AppFolders, ApplicationFolderFollowsTheProcessEnvironment)
{
    const auto folder = scratchFolder ("process");
    const auto home = (folder / "home").string();
    const auto dataHome = (folder / "data").string();

    // HOME points into the scratch folder, so the fallback cases resolve to paths that the test
    // can later check were never created.
    const ScopedVariable homeVariable ("HOME", home.c_str());

    struct Case
    {
        const char* name;
        const char* xdgDataHome;
        fs::path expectedBase;
    };

    const Case cases[] = {
        { "set", dataHome.c_str(), dataHome },
        { "relative", "relative/data", fs::path (home) / ".local" / "share" },
        { "empty", "", fs::path (home) / ".local" / "share" },
        { "unset", nullptr, fs::path (home) / ".local" / "share" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new ScopedVariable in each iteration means each case sees only its own XDG_DATA_HOME
        // value. The variable is restored at the end of the iteration.
        const ScopedVariable xdg ("XDG_DATA_HOME", c.xdgDataHome);

        const auto expected = c.expectedBase / "Tessalune Audio" / "Quillmere";
        // With no argument, appDataFolder reads the live process environment, so it follows the
        // ScopedVariable changes above. pathFromFile turns the result into a path so it can be
        // compared with an fs::path.
        const auto appFolder = appDataFolder();
        ASSERT_TRUE (appFolder.has_value());
        EXPECT_EQ (pathFromFile (*appFolder), expected);
        EXPECT_EQ (diagnosticLogFile (UserEnvironment::ofProcess()), expected / "Logs" / "Quillmere.log");
    }

    // Asking for the folders creates none of them.
    EXPECT_FALSE (fs::exists (fs::path (home) / ".local"));
    EXPECT_FALSE (fs::exists (fs::path (dataHome)));
    fs::remove_all (folder);
}

TEST (AppFolders, InstanceCacheVariableIsReadAtEveryCall)
{
    const auto folder = scratchFolder ("cache");
    const auto dataHome = (folder / "data").string();
    // The non-ASCII character checks that the variable's value reaches the result unchanged.
    const auto cache = (folder / "cache ü").string();

    const ScopedVariable xdg ("XDG_DATA_HOME", dataHome.c_str());
    // The result expected when the cache variable is empty or unset.
    const auto defaultFolder = fs::path (dataHome) / "Tessalune Audio" / "Quillmere" / "Instance Sources";

    struct Case
    {
        const char* name;
        const char* value;
        fs::path expected;
    };

    // "set again" after "unset" shows that the value is not remembered from an earlier call.
    const Case cases[] = {
        { "set", cache.c_str(), cache },
        { "empty", "", defaultFolder },
        { "unset", nullptr, defaultFolder },
        { "set again", cache.c_str(), cache },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedVariable variable ("QUILLMERE_INSTANCE_CACHE", c.value);
        EXPECT_EQ (instanceSourceDirectory(), c.expected);
        // environmentValue treats an empty value as absent. It has a value only when the variable
        // is set and not empty.
        EXPECT_EQ (environmentValue ("QUILLMERE_INSTANCE_CACHE").has_value(), c.value != nullptr && *c.value != 0);
    }

    fs::remove_all (folder);
}

TEST (AppFolders, ProjectPackagesAreExistingFilesOrFoldersEndingInQuillmere)
{
    const auto folder = scratchFolder ("packages");
    // These files vary the case of the extension, add a second extension, or have no extension. A
    // folder carrying the extension is created below.
    std::ofstream (folder / "Dusk.QUILLMERE") << "x";
    std::ofstream (folder / "Dusk.quillmere.zip") << "x";
    std::ofstream (folder / "Dusk") << "x";
    fs::create_directories (folder / "Dawn" / "Dusk.quillmere");

    struct Case
    {
        fs::path file;
        bool expected;
    };

    // The suffix match ignores case, so ".QUILLMERE" counts. The suffix must be the last
    // extension, so ".quillmere.zip" does not count. The path must exist, and a directory counts
    // as well as a file.
    const Case cases[] = {
        { folder / "Dusk.QUILLMERE", true },
        { folder / "Dawn" / "Dusk.quillmere", true },
        { folder / "Missing.quillmere", false },
        { folder / "Dusk.quillmere.zip", false },
        { folder / "Dusk", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.string());
        EXPECT_EQ (isProjectPackage (fileFromPath (c.file)), c.expected);
    }

    fs::remove_all (folder);
}

TEST (AppFolders, PathsAndFilesConvertThroughUtf8)
{
    struct Case
    {
        std::string path;
        std::string expected;
    };

    const Case cases[] = {
        { "/tmp/Dusk.wav", "/tmp/Dusk.wav" },
        { "/tmp/Überfahrt/Café ♯.wav", "/tmp/Überfahrt/Café ♯.wav" },
        // Bytes that are not UTF-8 are read as ISO-8859-1 rather than dropped.
        { "/tmp/Caf\xe9.wav", "/tmp/Caf\xc3\xa9.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        // getFullPathName yields UTF-8, and pathFromFile converts back to a path. Both must match
        // the expected bytes. For the third case those bytes differ from the input.
        const auto file = fileFromPath (fs::path (c.path));
        EXPECT_EQ (file.getFullPathName().toStdString(), c.expected);
        EXPECT_EQ (pathFromFile (file), fs::path (c.expected));
    }
}

} // namespace
