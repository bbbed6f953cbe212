// Read-only access to an audio file that can never block: FIFOs, devices and folders are
// refused before anything is read, so the session's worker cannot hang on a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace quillmere::plugin
{

// Any thread; one object is used by one thread at a time.
class RegularFile
{
public:
    enum class Opening
    {
        opened = 0,
        cannotOpen = 1,     // missing, unreadable, or the path is empty
        notRegularFile = 2, // a folder, FIFO, socket or device (links are followed)
    };

    // Opens without blocking (a FIFO without a writer would otherwise wait forever) and
    // keeps the file only when it is a regular file.
    explicit RegularFile (const std::filesystem::path& path);
    ~RegularFile();

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    Opening opening() const noexcept { return state; }
    bool isOpen() const noexcept { return state == Opening::opened; }

    // The size when the file was opened. A file that shrinks later gives short reads.
    std::int64_t size() const noexcept { return byteCount; }

    // Reads up to `count` bytes at `offset`; returns how many arrived, fewer at the end of
    // the file or on a read error, 0 for a negative offset.
    std::size_t readAt (std::int64_t offset, void* destination, std::size_t count) const noexcept;

private:
    int descriptor = -1;
    Opening state = Opening::cannotOpen;
    std::int64_t byteCount = 0;
};

} // namespace quillmere::plugin
