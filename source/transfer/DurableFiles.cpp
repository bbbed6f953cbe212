// POSIX side of the durable commit: renameat2, fsync.
#include "transfer/DurableFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::plugin
{

NoReplaceRename renameWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return NoReplaceRename::moved;

    if (errno == EEXIST)
        return NoReplaceRename::targetExists;
    if (errno != EINVAL && errno != ENOSYS)
        return NoReplaceRename::failed;

    // No RENAME_NOREPLACE here. The caller checked the target under the library lock; a
    // plain rename can then only replace an empty folder, never a filed project.
    std::error_code ignored;
    if (std::filesystem::exists (std::filesystem::symlink_status (to, ignored)))
        return NoReplaceRename::targetExists;
    if (::rename (from.c_str(), to.c_str()) == 0)
        return NoReplaceRename::moved;
    return errno == EEXIST || errno == ENOTEMPTY ? NoReplaceRename::targetExists : NoReplaceRename::failed;
}

bool syncToDisk (const std::filesystem::path& fileOrFolder)
{
    const int fd = ::open (fileOrFolder.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

} // namespace quillmere::plugin
