// fsync and the renames behind a replaceable table, so that tests can see the order of the
// calls; the durable writer of new files.
#include "plugin/platform/DurableFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::plugin
{
namespace
{

int renameNoReplace (const char* from, const char* to)
{
    return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

} // namespace

DurabilityCalls& durabilityCalls() noexcept
{
    static DurabilityCalls calls { ::fsync, std::rename, renameNoReplace };
    return calls;
}

bool flushDescriptor (int descriptor) noexcept
{
    int result = 0;

    do
        result = durabilityCalls().fsync (descriptor);
    while (result != 0 && errno == EINTR);

    return result == 0;
}

bool flushPath (const std::filesystem::path& path, LastLink link) noexcept
{
    // O_NONBLOCK: a FIFO put in the file's place must not hold the save up.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

    if (link == LastLink::refuse)
        flags |= O_NOFOLLOW;

    int descriptor = -1;

    do
        descriptor = ::open (path.c_str(), flags);
    while (descriptor < 0 && errno == EINTR);

    if (descriptor < 0)
        return false;

    const bool flushed = flushDescriptor (descriptor);
    const bool closed = ::close (descriptor) == 0;
    return flushed && closed;
}

bool renameEntry (const std::filesystem::path& from, const std::filesystem::path& to) noexcept
{
    return durabilityCalls().rename (from.c_str(), to.c_str()) == 0;
}

NoReplaceRename renameWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to) noexcept
{
    if (durabilityCalls().renameNoReplace (from.c_str(), to.c_str()) == 0)
        return NoReplaceRename::moved;

    if (errno == EEXIST)
        return NoReplaceRename::targetExists;
    if (errno != EINVAL && errno != ENOSYS)
        return NoReplaceRename::failed;

    // No RENAME_NOREPLACE here. A plain rename of a folder can then only replace an empty
    // folder, never a filed entry; anything already at the target is left alone.
    std::error_code ignored;
    if (std::filesystem::exists (std::filesystem::symlink_status (to, ignored)))
        return NoReplaceRename::targetExists;
    if (renameEntry (from, to))
        return NoReplaceRename::moved;
    return errno == EEXIST || errno == ENOTEMPTY ? NoReplaceRename::targetExists : NoReplaceRename::failed;
}

NewDurableFile::NewDurableFile (const std::filesystem::path& path, mode_t permissions) noexcept
{
    do
        descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    while (descriptor < 0 && errno == EINTR);
}

NewDurableFile::~NewDurableFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool NewDurableFile::write (const void* bytes, std::size_t count) noexcept
{
    if (descriptor < 0 || failed)
        return false;

    const auto* next = static_cast<const std::uint8_t*> (bytes);

    while (count > 0)
    {
        const auto result = ::write (descriptor, next, count);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
        {
            failed = true;
            return false;
        }

        next += result;
        count -= static_cast<std::size_t> (result);
        bytesWritten += result;
    }

    return true;
}

bool NewDurableFile::finish() noexcept
{
    if (descriptor < 0)
        return false;

    bool finished = ! failed && flushDescriptor (descriptor);

    if (::close (descriptor) != 0)
        finished = false;

    descriptor = -1;
    return finished;
}

std::streamsize NewDurableFile::xsputn (const char* bytes, std::streamsize count)
{
    return count > 0 && write (bytes, static_cast<std::size_t> (count)) ? count : 0;
}

NewDurableFile::int_type NewDurableFile::overflow (int_type byte)
{
    if (traits_type::eq_int_type (byte, traits_type::eof()))
        return traits_type::not_eof (byte);

    const auto c = traits_type::to_char_type (byte);
    return write (&c, 1) ? byte : traits_type::eof();
}

NewDurableFile::pos_type NewDurableFile::seekoff (off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode)
{
    // Only the question "where are we" (tellp) is answered: a new file is written straight on.
    if (offset == 0 && direction == std::ios_base::cur && descriptor >= 0)
        return pos_type (static_cast<off_type> (bytesWritten));

    return pos_type (off_type (-1));
}

bool writeNewFileDurably (const std::filesystem::path& path, std::string_view bytes, mode_t permissions) noexcept
{
    NewDurableFile file (path, permissions);
    const bool written = file.write (bytes.data(), bytes.size());
    return file.finish() && written;
}

} // namespace quillmere::plugin
