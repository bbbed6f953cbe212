// The instance-source store: copies are made in a private temporary folder, checked against
// their SHA-256, flushed to the disk and moved into place in one rename, so readers see a
// complete folder or none, after a power cut too.
#include "project/InstanceSourceStore.h"

#include "model/AsciiFolding.h"
#include "model/FileNames.h"
#include "model/FormatError.h"
#include "model/SecureRandom.h"
#include "platform/DurableFiles.h"
#include "platform/RegularFile.h"
#include "project/Sha256.h"
#include "project/TemporaryFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kCannotReadMessage = "the source audio can't be read";
constexpr const char* kCannotKeepMessage = "the source audio couldn't be kept";

// Copy names are made safe and cut to this many bytes before ".wav" may be added.
constexpr std::size_t kMaxCopyNameBytes = 80;

// Putting the folder in place waits at most about a second for a competing writer.
constexpr int kPlacementAttempts = 20;
constexpr auto kPlacementPause = std::chrono::milliseconds (50);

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

// Makes a new, empty temporary folder of this writer's own; none when that fails.
std::unique_ptr<TemporaryFolder> makeTemporaryFolder (const fs::path& storeFolder)
{
    // A name already taken is never reused: whatever lies there belongs to someone else.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        auto path = storeFolder / temporaryFolderName();

        if (::mkdir (path.c_str(), 0777) == 0)
            return std::make_unique<TemporaryFolder> (std::move (path));

        if (errno != EEXIST)
            return nullptr;
    }

    return nullptr;
}

using CopySource = std::variant<std::span<const std::uint8_t>, const RegularFile*>;

// Writes the copy to a new file, flushed to the disk, and returns the SHA-256 text of what
// was written, or none when the file cannot be made, written, flushed or closed.
std::optional<std::string> writeCopy (const fs::path& target, const CopySource& origin)
{
    NewDurableFile copy (target);

    if (! copy.isOpen())
        return std::nullopt;

    std::optional<std::string> sha256;

    if (const auto* bytes = std::get_if<std::span<const std::uint8_t>> (&origin))
    {
        if (copy.write (bytes->data(), bytes->size()))
            sha256 = toHex (sha256OfBytes (bytes->data(), bytes->size()));
    }
    else
    {
        const auto written = sha256OfOpenFile (*std::get<const RegularFile*> (origin), [&copy] (std::span<const std::uint8_t> block)
        {
            return copy.write (block.data(), block.size());
        });

        if (written.has_value())
            sha256 = written->sha256;
    }

    // Flushed before the rename that names it: otherwise a crash right after could leave a
    // cut copy under a fingerprint the store trusts.
    if (! copy.finish())
        return std::nullopt;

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

// Where a copy comes from: bytes, a file that is already open, or a file still to be opened.
using OpenOrigin = std::variant<std::span<const std::uint8_t>, const RegularFile*, const fs::path*>;

StoredSource storeOpenOrigin (const fs::path& storeFolder, std::string_view sha256, std::int64_t byteCount,
                              std::string_view name, const OpenOrigin& origin)
{
    const auto folded = foldedHex (sha256, 64);

    if (! folded.has_value())
        throwFormatError (kCannotKeepMessage);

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

    std::error_code ignored;
    fs::create_directories (storeFolder, ignored);

    std::unique_ptr<TemporaryFolder> temporary;

    try
    {
        temporary = makeTemporaryFolder (storeFolder);
    }
    catch (const std::system_error&)
    {
        // No random number from the kernel: no name that is safe to use.
    }

    if (temporary == nullptr)
        throwFormatError (kCannotKeepMessage);

    const auto fileName = copyFileName (name);
    const auto written = writeCopy (temporary->path / fileName, source);

    if (! written.has_value() || *written != result.sha256)
        throwFormatError (kCannotKeepMessage);

    // The copy's name inside the temporary folder must be on the disk before the folder is.
    if (! flushPath (temporary->path, LastLink::refuse))
        throwFormatError (kCannotKeepMessage);

    const auto finalFolder = storeFolder / result.fingerprint;

    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt)
    {
        // On Linux a folder replaces only an empty folder, never a file, a link or a folder
        // with a copy in it, so a competing writer's finished copy always survives.
        if (renameEntry (temporary->path, finalFolder))
        {
            temporary->moved = true;
            result.path = finalFolder / fileName;

            // The new name itself lives in the store folder.
            if (! flushPath (storeFolder))
                throwFormatError (kCannotKeepMessage);

            return result;
        }

        if (auto existing = findStoredSource (storeFolder, result.fingerprint))
        {
            result.path = std::move (*existing);
            return result;
        }

        clearFinalFolder (finalFolder);
        std::this_thread::sleep_for (kPlacementPause);
    }

    throwFormatError (kCannotKeepMessage);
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
    std::error_code error;

    if (! fs::is_directory (folder, error))
        return std::nullopt;

    for (fs::directory_iterator entries (folder, error), end; ! error && entries != end; entries.increment (error))
    {
        const auto fileName = entries->path().filename().string();
        std::error_code statusError;

        if (! fileName.empty() && fileName.front() != '.' && fs::is_regular_file (entries->path(), statusError))
            return entries->path();
    }

    return std::nullopt;
}

StoredSource storeSourceFile (const fs::path& storeFolder, const fs::path& sourceFile, std::string_view name)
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
    return storeOpenOrigin (storeFolder, hashed->sha256, hashed->byteCount, fileName, &file);
}

StoredSource storeSourceBytes (const fs::path& storeFolder, std::span<const std::uint8_t> bytes, std::string_view name)
{
    const auto digest = sha256OfBytes (bytes.data(), bytes.size());
    return storeOpenOrigin (storeFolder, toHex (digest), static_cast<std::int64_t> (bytes.size()), name, bytes);
}

StoredSource storeSource (const fs::path& storeFolder, std::string_view sha256, std::int64_t byteCount,
                          std::string_view name, const SourceOrigin& origin)
{
    if (const auto* bytes = std::get_if<std::span<const std::uint8_t>> (&origin))
        return storeOpenOrigin (storeFolder, sha256, byteCount, name, *bytes);

    return storeOpenOrigin (storeFolder, sha256, byteCount, name, &std::get<fs::path> (origin));
}

} // namespace quillmere::plugin
