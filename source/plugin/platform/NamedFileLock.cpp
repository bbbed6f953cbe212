// Linux: flock on a lock file, polled while a time limit applies.
#include "plugin/platform/NamedFileLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace quillmere::plugin
{
namespace
{

// flock cannot wait with a limit, so a limited wait polls; the pause doubles up to this
// bound, short against the few microseconds a log line holds the lock.
constexpr auto kLongestPause = std::chrono::milliseconds (8);

bool lockWithoutLimit (int descriptor)
{
    for (;;)
    {
        if (flock (descriptor, LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool lockWithin (int descriptor, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto pause = std::chrono::microseconds (100);

    for (;;)
    {
        if (flock (descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;

        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;

        std::this_thread::sleep_for (std::min<std::chrono::steady_clock::duration> (pause, deadline - now));
        pause = std::min<std::chrono::microseconds> (pause * 2, kLongestPause);
    }
}

} // namespace

NamedFileLock::NamedFileLock (const std::filesystem::path& lockFile, int timeoutMs)
{
    int opened;
    do
        opened = open (lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    while (opened < 0 && errno == EINTR);

    if (opened < 0)
        return;

    if (timeoutMs < 0 ? lockWithoutLimit (opened) : lockWithin (opened, timeoutMs))
        descriptor = opened;
    else
        close (opened);
}

NamedFileLock::~NamedFileLock()
{
    // Closing the only descriptor of this open file description releases the lock.
    if (descriptor >= 0)
        close (descriptor);
}

} // namespace quillmere::plugin
