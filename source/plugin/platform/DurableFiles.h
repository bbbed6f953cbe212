// Making a finished file survive a power cut: its data is flushed to the disk before it is
// renamed into place, and the folder that holds the new name is flushed after, so that a
// crash never leaves a zero-length or cut file under a trusted name.
#pragma once

#include <filesystem>

namespace quillmere::plugin
{

// The system calls below go through. A test may replace them to see their order or to make
// one fail; replace them only while no save or store runs.
struct DurabilityCalls
{
    int (*fsync) (int descriptor);
    int (*rename) (const char* from, const char* to);
};

// The calls in use: ::fsync and std::rename unless a test replaced them.
DurabilityCalls& durabilityCalls() noexcept;

// Any thread. Flushes an open file's data; false when the system reports a failure.
bool flushDescriptor (int descriptor) noexcept;

// Any thread. Opens a file or a folder read-only, flushes it and closes it; false when any
// step fails.
bool flushPath (const std::filesystem::path& path) noexcept;

// Any thread. Renames in one step; false with errno set as the system left it.
bool renameEntry (const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

} // namespace quillmere::plugin
