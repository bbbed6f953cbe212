// The XDG user-dirs file, read as the desktop's xdg-user-dir script reads it.
#include "plugin/platform/UserDirectories.h"

#include <fstream>
#include <string>
#include <string_view>

namespace quillmere::plugin
{
namespace
{

std::string_view keyOf (UserDirectory kind)
{
    return kind == UserDirectory::music ? "XDG_MUSIC_DIR" : "XDG_DOCUMENTS_DIR";
}

// The value of one line `KEY="$HOME/Folder"` or `KEY="/absolute/folder"`, with the shell's
// backslash escapes undone. None for comments, other keys and any other form, which the
// file's own rules do not allow.
std::optional<std::filesystem::path> folderOnLine (std::string_view line, std::string_view key,
                                                   const std::filesystem::path& home)
{
    while (! line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix (1);

    if (line.substr (0, key.size()) != key)
        return std::nullopt;
    line.remove_prefix (key.size());
    if (line.substr (0, 2) != "=\"")
        return std::nullopt;
    line.remove_prefix (2);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == '"')
        {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < line.size())
            value += line[++i];
        else
            value += c;
    }
    if (! closed)
        return std::nullopt;

    constexpr std::string_view homePrefix = "$HOME";
    if (value.rfind (homePrefix, 0) == 0)
    {
        auto rest = std::string_view (value).substr (homePrefix.size());
        if (! rest.empty() && rest.front() != '/')
            return std::nullopt;
        while (! rest.empty() && rest.front() == '/')
            rest.remove_prefix (1);
        return rest.empty() ? home : home / std::string (rest);
    }

    if (! value.empty() && value.front() == '/')
        return std::filesystem::path (value);
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> userDirectory (UserDirectory kind, const UserEnvironment& environment)
{
    const auto home = homeFolder (environment);
    if (! home.has_value())
        return std::nullopt;

    auto config = absoluteFolder (environment.variable ("XDG_CONFIG_HOME"));
    if (! config.has_value())
        config = *home / ".config";

    // The last line for the key counts, as it does when the shell sources the file.
    std::optional<std::filesystem::path> named;
    std::ifstream file (*config / "user-dirs.dirs");
    for (std::string line; std::getline (file, line);)
        if (auto folder = folderOnLine (line, keyOf (kind), *home))
            named = std::move (folder);

    std::error_code error;
    if (named.has_value() && std::filesystem::is_directory (*named, error))
        return named;
    return home;
}

std::optional<std::filesystem::path> userDirectory (UserDirectory kind)
{
    return userDirectory (kind, UserEnvironment::ofProcess());
}

} // namespace quillmere::plugin
