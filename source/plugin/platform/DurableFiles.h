// Making a finished file survive a power cut: its data is flushed to the disk before it is
// renamed into place, and the folder that holds the new name is flushed after, so that a
// crash never leaves a zero-length or cut file under a trusted name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <streambuf>
#include <string_view>
#include <sys/types.h>

namespace quillmere::plugin
{

// The system calls below go through. A test may replace them to see their order or to make
// one fail; replace them only while no save, store or import runs.
struct DurabilityCalls
{
    int (*fsync) (int descriptor);
    int (*rename) (const char* from, const char* to);
    // renameat2 with RENAME_NOREPLACE: fails with EEXIST when anything is at `to`.
    int (*renameNoReplace) (const char* from, const char* to);
};

// The calls in use: ::fsync, std::rename and renameat2 unless a test replaced them.
DurabilityCalls& durabilityCalls() noexcept;

// Whether a link as the path's last part is followed or refused.
enum class LastLink
{
    follow, // a folder the user named may be a link to where the files really are
    refuse, // an entry made in a private folder: a link there was put in by someone else
};

// Any thread. Flushes an open file's data; false when the system reports a failure.
bool flushDescriptor (int descriptor) noexcept;

// Any thread. Opens a file or a folder read-only, flushes it and closes it; false when any
// step fails.
bool flushPath (const std::filesystem::path& path, LastLink link = LastLink::follow) noexcept;

// Any thread. Renames in one step; false with errno set as the system left it.
bool renameEntry (const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

enum class NoReplaceRename
{
    moved,
    targetExists,
    failed,
};

// Any thread. Renames `from` to `to` only when nothing is at `to`. On a file system without
// RENAME_NOREPLACE it falls back to a plain rename after a look at the target, which still
// never replaces a file or a folder with anything in it; callers that need more hold a lock.
NoReplaceRename renameWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// A new file written to the end and flushed before anyone trusts its name. It is created only
// when nothing is at the path, so it never writes through a link or into someone else's
// file. Usable as the buffer of a std::ostream (unbuffered: each write goes to the system,
// and tellp reports the bytes written). One thread at a time.
class NewDurableFile : public std::streambuf
{
public:
    // `permissions` before the process's umask.
    explicit NewDurableFile (const std::filesystem::path& path, mode_t permissions = 0666) noexcept;

    // Closes a file that was not finished; removing it is the caller's clean-up.
    ~NewDurableFile() override;

    NewDurableFile (const NewDurableFile&) = delete;
    NewDurableFile& operator= (const NewDurableFile&) = delete;

    bool isOpen() const noexcept { return descriptor >= 0; }

    // Writes every byte, retrying interrupted writes; false, then and from then on, once any
    // write failed.
    bool write (const void* bytes, std::size_t count) noexcept;

    // Flushes the data to the device and closes the file. False when the file never opened,
    // a write failed, or the flush or the close failed (a failed close can mean lost data on
    // some file systems).
    bool finish() noexcept;

protected:
    std::streamsize xsputn (const char* bytes, std::streamsize count) override;
    int_type overflow (int_type byte) override;
    pos_type seekoff (off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override;

private:
    int descriptor = -1;
    bool failed = false;
    std::int64_t bytesWritten = 0;
};

// Any thread. Writes `bytes` as a new file at `path` with NewDurableFile; false on any failure
// (a partly written file is left for the caller's clean-up).
bool writeNewFileDurably (const std::filesystem::path& path, std::string_view bytes, mode_t permissions = 0666) noexcept;

} // namespace quillmere::plugin
