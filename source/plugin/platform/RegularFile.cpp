// POSIX side of RegularFile: a non-blocking open, then fstat decides.
#include "plugin/platform/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::plugin
{

RegularFile::RegularFile (const std::filesystem::path& path)
{
    if (path.empty())
        return;

    int fd = -1;

    do
        fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return;

    struct stat status {};

    if (::fstat (fd, &status) != 0)
    {
        ::close (fd);
        return;
    }

    if (! S_ISREG (status.st_mode))
    {
        ::close (fd);
        state = Opening::notRegularFile;
        return;
    }

    // Reads of a regular file never wait for a writer; plain blocking reads are simpler
    // to reason about from here on.
    const int flags = ::fcntl (fd, F_GETFL);

    if (flags >= 0)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    descriptor = fd;
    byteCount = static_cast<std::int64_t> (status.st_size);
    state = Opening::opened;
}

RegularFile::~RegularFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

std::size_t RegularFile::readAt (std::int64_t offset, void* destination, std::size_t count) const noexcept
{
    if (descriptor < 0 || offset < 0)
        return 0;

    // Offsets come from fields in the file; one near the top of the range must not wrap.
    const auto room = static_cast<std::uint64_t> (INT64_MAX - offset);

    if (count > room)
        count = static_cast<std::size_t> (room);

    auto* bytes = static_cast<unsigned char*> (destination);
    std::size_t done = 0;

    while (done < count)
    {
        const auto result = ::pread (descriptor, bytes + done, count - done,
                                     static_cast<off_t> (offset) + static_cast<off_t> (done));

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            break;

        done += static_cast<std::size_t> (result);
    }

    return done;
}

} // namespace quillmere::plugin
