// The user's local data folder on Linux, found by the XDG base-directory rules from an
// environment that callers pass in (the process's own, or a test's).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillmere::plugin
{

struct UserEnvironment
{
    // The value of an environment variable, or none when it is unset. An empty value is
    // treated as absent by every reader.
    std::function<std::optional<std::string> (const char* name)> variable;

    // The home folder from the user's password entry, or none.
    std::function<std::optional<std::string>()> passwordEntryHome;

    // The running process's environment and password entry.
    static UserEnvironment ofProcess();
};

// The value as a folder when it is an absolute path; none when absent, empty or relative.
std::optional<std::filesystem::path> absoluteFolder (const std::optional<std::string>& value);

// $HOME when it is an absolute path, else the password entry's home; none when neither is.
std::optional<std::filesystem::path> homeFolder (const UserEnvironment& environment);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, with the home from
// the password entry when HOME is absent. None when no absolute base is found: a relative
// base would land wherever the host happens to run.
std::optional<std::filesystem::path> userDataFolder (const UserEnvironment& environment);

} // namespace quillmere::plugin
