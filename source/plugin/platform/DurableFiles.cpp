// fsync and rename behind a replaceable table, so that tests can see the order of the calls.
#include "platform/DurableFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::plugin
{

DurabilityCalls& durabilityCalls() noexcept
{
    static DurabilityCalls calls { ::fsync, std::rename };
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

bool flushPath (const std::filesystem::path& path) noexcept
{
    int descriptor = -1;

    // O_NONBLOCK: a FIFO put in the file's place must not hold the save up.
    do
        descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

} // namespace quillmere::plugin
