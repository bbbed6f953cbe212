// The received-project library's lock over the plug-in's flock layer.
#include "transfer/LibraryLock.h"

#include "plugin/platform/AppFolders.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace quillmere::plugin
{

std::string libraryLockName (const juce::File& library)
{
    std::uint64_t hash = 0;
    const auto path = library.getFullPathName();
    // Unsigned arithmetic wraps modulo 2^64, so a long path stays well defined; for "/a" the hash
    // is 0 × 101 + 47 = 47, then 47 × 101 + 97 = 4844.
    for (auto character = path.getCharPointer(); ! character.isEmpty(); ++character)
        hash = hash * 101 + static_cast<std::uint64_t> (*character);

    std::string digits;
    do
    {
        // Each hex digit is put in front, lowest nibble first: 4844 gives c, e, 2, 1, so the name
        // ends in "12ec". The do-while makes a zero hash give "0" and not an empty suffix.
        digits.insert (digits.begin(), "0123456789abcdef"[hash & 0x0F]);
        hash >>= 4;
    } while (hash != 0);

    return "QuillmereReceivedProjects-" + digits;
}

std::unique_ptr<NamedFileLock> lockLibrary (const juce::File& library, int timeoutMs)
{
    const auto lockFile = pathFromFile (library.getParentDirectory()) / (libraryLockName (library) + ".lock");
    auto lock = std::make_unique<NamedFileLock> (lockFile, timeoutMs);
    if (! lock->isLocked())
        return nullptr;
    return lock;
}

std::unique_ptr<NamedFileLock> lockLibrary (const juce::File& library, int timeoutMs, const std::function<bool()>& stopRequested)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kPause = std::chrono::milliseconds (10);
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // Each try waits zero milliseconds, so the stop question is asked between tries and is
        // never held up inside one long wait.
        if (auto lock = lockLibrary (library, 0))
            return lock;

        const auto now = Clock::now();
        if ((stopRequested && stopRequested()) || now >= deadline)
            return nullptr;

        // Sleeps 10 ms, or only what is left before the deadline, so the last try falls close to
        // the deadline and not after it.
        std::this_thread::sleep_for (std::min<Clock::duration> (kPause, deadline - now));
    }
}

} // namespace quillmere::plugin
