// The user's documents and music folders, as the desktop names them: the XDG user-dirs file,
// with the home folder where it says nothing.
#pragma once

#include "plugin/platform/UserDataFolder.h"

#include <filesystem>
#include <optional>

namespace quillmere::plugin
{

enum class UserDirectory
{
    documents, // XDG_DOCUMENTS_DIR
    music,     // XDG_MUSIC_DIR
};

// The folder that "user-dirs.dirs" in $XDG_CONFIG_HOME (an absolute path), else in
// $HOME/.config, gives for the kind, when that folder exists; else the home folder ($HOME,
// or the password entry's home), as the desktop's own xdg-user-dir answers. None when no
// absolute home is known. Reads the file at every call; any thread.
std::optional<std::filesystem::path> userDirectory (UserDirectory kind, const UserEnvironment& environment);
std::optional<std::filesystem::path> userDirectory (UserDirectory kind);

} // namespace quillmere::plugin
