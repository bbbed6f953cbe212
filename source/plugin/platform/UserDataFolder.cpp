// XDG data folder lookup and the process's environment and password entry.
#include "plugin/platform/UserDataFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quillmere::plugin
{
namespace
{

std::optional<std::string> processVariable (const char* name)
{
    // The getenv pointer is copied at once because a later setenv may invalidate it; an empty
    // value is kept for absoluteFolder to reject.
    if (const auto* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

std::optional<std::string> processPasswordEntryHome()
{
    auto bufferSize = sysconf (_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no bound, so 16384 bytes then sizes the buffer for
    // getpwuid_r.
    if (bufferSize <= 0)
        bufferSize = 16384;

    std::vector<char> buffer (std::size_t (bufferSize), '\0');
    passwd entry {};
    passwd* found = nullptr;

    // getpwuid_r returns 0 with found null when the uid has no entry, so both the result and found
    // are checked.
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0
        || found == nullptr || found->pw_dir == nullptr)
        return std::nullopt;

    return std::string (found->pw_dir);
}

} // namespace

std::optional<std::filesystem::path> absoluteFolder (const std::optional<std::string>& value)
{
    if (! value.has_value() || value->empty())
        return std::nullopt;

    std::filesystem::path folder (*value);
    if (! folder.is_absolute())
        return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> homeFolder (const UserEnvironment& environment)
{
    // An empty or relative HOME falls through to the password entry instead of ending the search.
    if (auto home = absoluteFolder (environment.variable ("HOME")))
        return home;
    return absoluteFolder (environment.passwordEntryHome());
}

UserEnvironment UserEnvironment::ofProcess()
{
    return { processVariable, processPasswordEntryHome };
}

std::optional<std::filesystem::path> userDataFolder (const UserEnvironment& environment)
{
    if (auto dataHome = absoluteFolder (environment.variable ("XDG_DATA_HOME")))
        return dataHome;

    const auto home = homeFolder (environment);
    if (! home.has_value())
        return std::nullopt;

    // With HOME=/home/user and no usable XDG_DATA_HOME, this gives /home/user/.local/share.
    return *home / ".local" / "share";
}

} // namespace quillmere::plugin
