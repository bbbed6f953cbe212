// A lock shared by every thread and process that names the same lock file.
#pragma once

#include <filesystem>

namespace quillmere::plugin
{

// Holds an exclusive flock on the lock file from construction to destruction. Each object
// opens the file for itself, so two objects exclude each other whether they live in one
// process or in two. The lock file is created when missing and never removed (removing it
// would let a late opener lock a file nobody else sees). The kernel drops the lock when
// its holder dies, so a crashed process never leaves it stuck.
// Any thread; never on the audio thread (it may wait).
class NamedFileLock
{
public:
    // Waits up to timeoutMs for the lock: 0 tries once, a negative value waits without
    // limit. The lock's folder is not created.
    NamedFileLock (const std::filesystem::path& lockFile, int timeoutMs);
    ~NamedFileLock();

    NamedFileLock (const NamedFileLock&) = delete;
    NamedFileLock& operator= (const NamedFileLock&) = delete;

    // False when the time ran out or the lock file could not be opened.
    bool isLocked() const noexcept { return descriptor >= 0; }

private:
    int descriptor = -1;
};

} // namespace quillmere::plugin
