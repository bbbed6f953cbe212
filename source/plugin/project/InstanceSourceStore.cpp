// The instance-source store: copies are made in a private temporary folder, checked against
// their SHA-256, flushed to the disk and moved into place in one rename, so readers see a
// complete folder or none, after a power cut too.
#include "plugin/project/InstanceSourceStore.h"

#include "model/AsciiFolding.h"
#include "model/FileNames.h"
#include "model/FormatError.h"
#include "model/SecureRandom.h"
#include "plugin/platform/DurableFiles.h"
#include "plugin/platform/NamedFileLock.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/platform/SystemFailure.h"
#include "plugin/project/Sha256.h"
#include "plugin/project/TemporaryFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kCannotReadMessage = "the source audio can't be read";
constexpr const char* kCannotKeepMessage = "the source audio couldn't be kept";

// The copy could not be made or put in place. The system's reason goes with the phrase, so
// that a save can tell a full disk or a read-only folder in its own words.
[[noreturn]] void throwCannotKeep (std::error_code cause = {})
{
    throwWithCause (FormatError (FormatError::Kind::malformed, kCannotKeepMessage), cause);
}

// Copy names are made safe and cut to this many bytes before ".wav" may be added.
constexpr std::size_t kMaxCopyNameBytes = 80;

// Putting the folder in place waits at most about a second for a competing writer.
constexpr int kPlacementAttempts = 20;
constexpr auto kPlacementPause = std::chrono::milliseconds (50);

// The store's lock is held only to take over or discard an unconfirmed copy, a few file
// operations; a holder that keeps it longer is stuck, and the copy is left alone.
constexpr int kStoreLockTimeoutMs = 5000;

// The lower-case form of a text of exactly `digits` hexadecimal digits, or none.
std::optional<std::string> foldedHex (std::string_view text, std::size_t digits)
{
    if (text.size() != digits)
        return std::nullopt;

    std::string folded (text);

    for (auto& c : folded)
    {
        c = foldedAscii (c);

        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }

    return folded;
}

// "." and the decimal digits of a random 64-bit number. The numbers come from the kernel's
// generator, so threads and processes sharing the store never draw the same sequence (a
// per-thread generator seeded from 32 bits could repeat between processes).
std::string temporaryFolderName()
{
    std::uint64_t number = 0;
    fillSecureRandom (&number, sizeof (number));
    std::string name (1, '.');
    name.append (std::to_string (number));
    return name;
}

// Makes a new, empty temporary folder of this writer's own; none when that fails, with the
// system's reason in `cause`.
std::unique_ptr<TemporaryFolder> makeTemporaryFolder (const fs::path& storeFolder, std::error_code& cause)
{
    // A name already taken is never reused: whatever lies there belongs to someone else.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        auto path = storeFolder / temporaryFolderName();

        if (::mkdir (path.c_str(), 0777) == 0)
            return std::make_unique<TemporaryFolder> (std::move (path));

        if (errno != EEXIST)
        {
            cause = lastSystemError();
            return nullptr;
        }
    }

    return nullptr;
}

using CopySource = std::variant<std::span<const std::uint8_t>, const RegularFile*>;

// Writes the copy to a new file, flushed to the disk, and returns the SHA-256 text of what
// was written, or none when the file cannot be made, read, written, flushed or closed, with
// the system's reason in `cause` when one was given.
std::optional<std::string> writeCopy (const fs::path& target, const CopySource& origin, std::error_code& cause)
{
    // Cleared first: a read cut short sets no errno, and an older value is no reason here.
    errno = 0;
    NewDurableFile copy (target);

    if (! copy.isOpen())
    {
        cause = lastSystemError();
        return std::nullopt;
    }

    std::optional<std::string> sha256;

    if (const auto* bytes = std::get_if<std::span<const std::uint8_t>> (&origin))
    {
        if (copy.write (bytes->data(), bytes->size()))
            sha256 = toHex (sha256OfBytes (bytes->data(), bytes->size()));
        else
            cause = lastSystemError();
    }
    else
    {
        const auto written = sha256OfOpenFile (*std::get<const RegularFile*> (origin), [&copy] (std::span<const std::uint8_t> block)
        {
            return copy.write (block.data(), block.size());
        });

        if (written.has_value())
            sha256 = written->sha256;
        else
            cause = lastSystemError();
    }

    // Flushed before the rename that names it: otherwise a crash right after could leave a
    // cut copy under a fingerprint the store trusts.
    if (! copy.finish())
    {
        if (! cause)
            cause = lastSystemError();

        return std::nullopt;
    }

    return sha256;
}

std::string copyFileName (std::string_view name)
{
    auto fileName = safeFileName (name, kMaxCopyNameBytes);

    if (fileName.find ('.') == std::string::npos)
        fileName += ".wav";

    return fileName;
}

// Clears what keeps the final folder from being replaced by a rename: leftovers whose names
// begin with "." inside a real folder, then the folder itself once empty. A link at that
// name is removed as a link; what it points at is never touched.
void clearFinalFolder (const fs::path& finalFolder)
{
    std::error_code ignored;
    const auto status = fs::symlink_status (finalFolder, ignored);

    if (fs::is_symlink (status))
    {
        fs::remove (finalFolder, ignored);
        return;
    }

    if (! fs::is_directory (status))
        return;

    std::vector<fs::path> leftovers;

    for (fs::directory_iterator entries (finalFolder, ignored), end; ! ignored && entries != end; entries.increment (ignored))
    {
        const auto fileName = entries->path().filename().string();

        if (! fileName.empty() && fileName.front() == '.')
            leftovers.push_back (entries->path());
    }

    for (const auto& leftover : leftovers)
        fs::remove_all (leftover, ignored);

    fs::remove (finalFolder, ignored);
}

struct FoundCopy
{
    fs::path path;
    bool unconfirmed = false;
};

// The copy in a fingerprint folder (links followed), seen through one descriptor so that
// every answer is about one folder: first whether it is marked unconfirmed, then its copy.
// A discarded folder loses its copy before its marker, so a folder seen unmarked and then
// with a copy is an ordinary one, which nobody moves. With takeOver, a marked copy is taken
// over by removing the marker (the caller holds the store's lock); none when that fails.
std::optional<FoundCopy> lookUpCopy (const fs::path& folder, bool takeOver)
{
    int descriptor = -1;

    do
        descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);

    if (descriptor < 0)
        return std::nullopt;

    DIR* entries = ::fdopendir (descriptor);

    if (entries == nullptr)
    {
        ::close (descriptor);
        return std::nullopt;
    }

    struct stat status {};
    std::optional<FoundCopy> found;
    const bool unconfirmed = ::fstatat (descriptor, kUnconfirmedCopyMarker, &status, AT_SYMLINK_NOFOLLOW) == 0;

    while (const auto* entry = ::readdir (entries))
    {
        if (entry->d_name[0] != '.' && ::fstatat (descriptor, entry->d_name, &status, 0) == 0 && S_ISREG (status.st_mode))
        {
            found = FoundCopy { folder / entry->d_name, unconfirmed };
            break;
        }
    }

    if (found.has_value() && unconfirmed && takeOver)
    {
        if (::unlinkat (descriptor, kUnconfirmedCopyMarker, 0) == 0 || errno == ENOENT)
            found->unconfirmed = false;
        else
            found.reset();
    }

    ::closedir (entries);
    return found;
}

// A discarded copy's folder, moved aside: the copy goes first and the marker last, so that
// a reader still holding the folder open never sees it unmarked with a copy in it.
void removeDiscardedFolder (const fs::path& folder)
{
    std::error_code ignored;
    std::vector<fs::path> copies;

    for (fs::directory_iterator entries (folder, ignored), end; ! ignored && entries != end; entries.increment (ignored))
    {
        const auto fileName = entries->path().filename().string();

        if (! fileName.empty() && fileName.front() != '.')
            copies.push_back (entries->path());
    }

    for (const auto& copy : copies)
        fs::remove_all (copy, ignored);

    fs::remove_all (folder, ignored);
}

// Where a copy comes from: bytes, a file that is already open, or a file still to be opened.
using OpenOrigin = std::variant<std::span<const std::uint8_t>, const RegularFile*, const fs::path*>;

// An empty file that marks a copy as unconfirmed; false when it cannot be made, and the copy
// is then an ordinary one.
bool markUnconfirmed (const fs::path& folder)
{
    int descriptor = -1;

    do
        descriptor = ::open ((folder / kUnconfirmedCopyMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);

    return descriptor >= 0 && ::close (descriptor) == 0;
}

StoredSource storeOpenOrigin (const fs::path& storeFolder, std::string_view sha256, std::int64_t byteCount,
                              std::string_view name, const OpenOrigin& origin, NewStoredCopy* newCopy)
{
    const auto folded = foldedHex (sha256, 64);

    if (! folded.has_value())
        throwCannotKeep();

    StoredSource result;
    result.sha256 = *folded;
    result.fingerprint = fingerprintOf (result.sha256);
    result.byteCount = byteCount;
    result.name = std::string (name);

    if (auto existing = findStoredSource (storeFolder, result.fingerprint))
    {
        result.path = std::move (*existing);
        return result;
    }

    if (storeFolder.empty())
        throwFormatError (kNoStoreFolderMessage);

    // A file named by path is opened only when no copy exists yet, and never in a way that
    // could block.
    std::optional<RegularFile> openedHere;
    CopySource source;

    if (const auto* bytes = std::get_if<std::span<const std::uint8_t>> (&origin))
        source = *bytes;
    else if (const auto* file = std::get_if<const RegularFile*> (&origin))
        source = *file;
    else
    {
        openedHere.emplace (*std::get<const fs::path*> (origin));

        if (! openedHere->isOpen())
            throwFormatError (kCannotReadMessage);

        source = &*openedHere;
    }

    // A store folder that cannot be made is the reason the temporary folder cannot be either.
    std::error_code folderCause;
    fs::create_directories (storeFolder, folderCause);

    std::unique_ptr<TemporaryFolder> temporary;
    std::error_code temporaryCause;

    try
    {
        temporary = makeTemporaryFolder (storeFolder, temporaryCause);
    }
    catch (const std::system_error&)
    {
        // No random number from the kernel: no name that is safe to use.
    }

    if (temporary == nullptr)
        throwCannotKeep (folderCause ? folderCause : temporaryCause);

    const auto fileName = copyFileName (name);
    std::error_code copyCause;
    const auto written = writeCopy (temporary->path / fileName, source, copyCause);

    if (! written.has_value())
        throwCannotKeep (copyCause);

    if (*written != result.sha256)
        throwCannotKeep();

    // Marked before it can be seen, so that nobody takes the copy without taking it over.
    // The marker is not flushed: lost in a crash, it only leaves an ordinary copy.
    struct stat folderStatus {};
    const bool unconfirmed = newCopy != nullptr && markUnconfirmed (temporary->path)
                          && ::lstat (temporary->path.c_str(), &folderStatus) == 0;

    // The copy's name inside the temporary folder must be on the disk before the folder is.
    if (! flushPath (temporary->path, LastLink::refuse))
        throwCannotKeep (lastSystemError());

    const auto finalFolder = storeFolder / result.fingerprint;
    std::error_code placementCause;

    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt)
    {
        // On Linux a folder replaces only an empty folder, never a file, a link or a folder
        // with a copy in it, so a competing writer's finished copy always survives.
        if (renameEntry (temporary->path, finalFolder))
        {
            temporary->moved = true;
            result.path = finalFolder / fileName;

            // A rename keeps the folder's identity, which tells it from any folder made later.
            if (unconfirmed)
                *newCopy = NewStoredCopy (storeFolder, finalFolder, static_cast<std::uint64_t> (folderStatus.st_dev),
                                          static_cast<std::uint64_t> (folderStatus.st_ino));

            // The new name itself lives in the store folder.
            if (! flushPath (storeFolder))
                throwCannotKeep (lastSystemError());

            return result;
        }

        placementCause = lastSystemError();

        if (auto existing = findStoredSource (storeFolder, result.fingerprint))
        {
            result.path = std::move (*existing);
            return result;
        }

        clearFinalFolder (finalFolder);
        std::this_thread::sleep_for (kPlacementPause);
    }

    throwCannotKeep (placementCause);
}

} // namespace

std::optional<std::string> foldedFingerprint (std::string_view text)
{
    return foldedHex (text, 32);
}

std::optional<fs::path> findStoredSource (const fs::path& storeFolder, std::string_view fingerprint)
{
    const auto folded = foldedFingerprint (fingerprint);

    if (storeFolder.empty() || ! folded.has_value())
        return std::nullopt;

    const auto folder = storeFolder / *folded;
    const auto found = lookUpCopy (folder, false);

    if (! found.has_value() || ! found->unconfirmed)
        return found.has_value() ? std::optional<fs::path> (found->path) : std::nullopt;

    // Taken over under the lock, which a discard holds from its last look to the folder's
    // removal: either the discard comes first and there is nothing left to find, or the
    // marker is gone first and the discard leaves the folder alone.
    const NamedFileLock lock (storeFolder / kStoreLockName, kStoreLockTimeoutMs);

    if (! lock.isLocked())
        return std::nullopt;

    const auto taken = lookUpCopy (folder, true);
    return taken.has_value() ? std::optional<fs::path> (taken->path) : std::nullopt;
}

//==============================================================================
NewStoredCopy::NewStoredCopy (fs::path store, fs::path madeFolder, std::uint64_t madeDevice, std::uint64_t madeInode)
    : storeFolder (std::move (store)), folder (std::move (madeFolder)), device (madeDevice), inode (madeInode)
{
}

NewStoredCopy::~NewStoredCopy()
{
    discard();
}

NewStoredCopy::NewStoredCopy (NewStoredCopy&& other) noexcept
    : storeFolder (std::move (other.storeFolder)),
      folder (std::exchange (other.folder, {})),
      device (other.device),
      inode (other.inode)
{
}

NewStoredCopy& NewStoredCopy::operator= (NewStoredCopy&& other) noexcept
{
    if (this != &other)
    {
        discard();
        storeFolder = std::move (other.storeFolder);
        folder = std::exchange (other.folder, {});
        device = other.device;
        inode = other.inode;
    }

    return *this;
}

void NewStoredCopy::keep() noexcept
{
    if (folder.empty())
        return;

    // Only a discard moves an unconfirmed folder, so the marker is still at this path; once
    // it is gone the copy is an ordinary one.
    ::unlink ((folder / kUnconfirmedCopyMarker).c_str());
    folder.clear();
}

void NewStoredCopy::discard() noexcept
{
    if (folder.empty())
        return;

    try
    {
        const auto made = std::exchange (folder, {});
        const NamedFileLock lock (storeFolder / kStoreLockName, kStoreLockTimeoutMs);

        if (! lock.isLocked())
            return;

        // Still the folder this load made, and nobody has taken it over.
        struct stat status {};
        if (::lstat (made.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode)
            || static_cast<std::uint64_t> (status.st_dev) != device || static_cast<std::uint64_t> (status.st_ino) != inode
            || ::lstat ((made / kUnconfirmedCopyMarker).c_str(), &status) != 0)
            return;

        // Moved aside in one step, so the fingerprint's name is free at once and nothing
        // done at that name later can reach into this folder.
        const auto aside = storeFolder / temporaryFolderName();

        if (::rename (made.c_str(), aside.c_str()) != 0)
            return;

        removeDiscardedFolder (aside);
    }
    catch (...)
    {
        // No memory or no random number: the copy stays, as it did before discarding existed.
    }
}

StoredSource storeSourceFile (const fs::path& storeFolder, const fs::path& sourceFile, std::string_view name,
                              NewStoredCopy* newCopy)
{
    const RegularFile file (sourceFile);

    if (! file.isOpen())
        throwFormatError (kCannotReadMessage);

    const auto hashed = sha256OfOpenFile (file);

    if (! hashed.has_value())
        throwFormatError (kCannotReadMessage);

    // The count is that of the bytes hashed, so it always belongs to the digest, even when
    // the file grew after it was opened.
    const auto fileName = name.empty() ? fileNameUtf8 (sourceFile) : std::string (name);
    return storeOpenOrigin (storeFolder, hashed->sha256, hashed->byteCount, fileName, &file, newCopy);
}

StoredSource storeSourceBytes (const fs::path& storeFolder, std::span<const std::uint8_t> bytes, std::string_view name,
                               NewStoredCopy* newCopy)
{
    const auto digest = sha256OfBytes (bytes.data(), bytes.size());
    return storeOpenOrigin (storeFolder, toHex (digest), static_cast<std::int64_t> (bytes.size()), name, bytes, newCopy);
}

StoredSource storeSource (const fs::path& storeFolder, std::string_view sha256, std::int64_t byteCount,
                          std::string_view name, const SourceOrigin& origin)
{
    if (const auto* bytes = std::get_if<std::span<const std::uint8_t>> (&origin))
        return storeOpenOrigin (storeFolder, sha256, byteCount, name, *bytes, nullptr);

    return storeOpenOrigin (storeFolder, sha256, byteCount, name, &std::get<fs::path> (origin), nullptr);
}

} // namespace quillmere::plugin
