// The instance-source store: private copies of every source recording a project uses, one
// folder per fingerprint, shared by every instance and process that uses the same folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere::plugin
{

// The result of every store operation. Plain value; any thread.
struct StoredSource
{
    std::filesystem::path path;  // the stored copy, or the existing copy that was reused
    std::string fingerprint;     // the first 32 characters of sha256
    std::string sha256;          // 64 lower-case hexadecimal digits
    std::int64_t byteCount = 0;  // the size of the bytes hashed (as given to storeSource)
    std::string name;            // the name given for the source

    bool operator== (const StoredSource& other) const = default;
};

// What storeSource copies from: bytes in memory, or a source file.
using SourceOrigin = std::variant<std::span<const std::uint8_t>, std::filesystem::path>;

// A fingerprint names a folder, so only its one form is accepted: exactly 32 hexadecimal
// digits, upper case folded to lower. Anything else ("..", "/etc", "") gives none, which
// keeps a fingerprint read from a song from reaching outside the store.
std::optional<std::string> foldedFingerprint (std::string_view text);

// The copy kept for the fingerprint: the first entry of its folder, in directory order,
// that does not begin with "." and is a regular file (links followed). None for a text
// that is no fingerprint, an empty store folder, or no copy. A copy that a load has made and
// not yet kept (NewStoredCopy) is taken over: from then on it stays, whatever that load's
// outcome; when the store's lock cannot be had for that, the answer is none. Any thread but
// the audio and message threads (it may wait for the lock).
std::optional<std::filesystem::path> findStoredSource (const std::filesystem::path& storeFolder,
                                                       std::string_view fingerprint);

// The fingerprint folder that a load's store call has just made, for a copy that is worth
// keeping only when the load succeeds. Until the load keeps it or someone else finds it
// (findStoredSource), the folder holds the marker kUnconfirmedCopyMarker; a copy found is
// taken over by removing the marker under the store's lock (kStoreLockName in the store
// folder, a NamedFileLock shared with every instance and process). discard removes the
// folder under the same lock, and only while it is still the folder made then and still
// marked: a copy that existed before, or that another instance or process has taken over
// meanwhile, is never touched. Move-only; one thread at a time.
class NewStoredCopy
{
public:
    NewStoredCopy() = default;
    // Made by the store: the final folder and the identity it had when it was put in place.
    NewStoredCopy (std::filesystem::path storeFolder, std::filesystem::path folder,
                   std::uint64_t device, std::uint64_t inode);
    // Discards the copy unless it was kept.
    ~NewStoredCopy();

    NewStoredCopy (NewStoredCopy&& other) noexcept;
    NewStoredCopy& operator= (NewStoredCopy&& other) noexcept;

    // Whether a copy is held that is neither kept nor discarded yet.
    bool isHeld() const noexcept { return ! folder.empty(); }
    // The load succeeded: the copy stays for good. Never throws.
    void keep() noexcept;
    // The load failed: the folder goes again unless someone else has taken it over. Waits for
    // the store's lock at most a few seconds and leaves the copy when it cannot be had.
    void discard() noexcept;

private:
    std::filesystem::path storeFolder;
    std::filesystem::path folder;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Entries whose names begin with "." are never a copy, so the marker and the lock file never
// are either.
inline constexpr const char* kUnconfirmedCopyMarker = ".unconfirmed";
inline constexpr const char* kStoreLockName = ".lock";

// The functions below run on the session's worker. Each throws FormatError (malformed):
// "the source audio can't be read" when the source is not a regular file (links followed;
// FIFOs and devices are refused before anything could block) or cannot be read whole;
// "the source audio couldn't be kept" when the copy cannot be made, does not match its
// SHA-256, or cannot be put in place, with the system's reason nested in it when there is
// one (systemCauseOf finds it); kNoStoreFolderMessage when storeFolder is empty.
// A failure leaves no temporary folder behind, and an existing copy is never changed.

inline constexpr const char* kNoStoreFolderMessage = "there is no folder to keep the source audio in";

// With newCopy, a copy that the call makes in a fingerprint folder of its own stays
// unconfirmed and is handed over there, to be kept or discarded by the load that asked (even
// when the call throws after putting it in place); a copy that existed is reused as ever and
// leaves newCopy as it was.

// Hashes the file and keeps a copy. An empty name becomes the file's own name.
StoredSource storeSourceFile (const std::filesystem::path& storeFolder,
                              const std::filesystem::path& sourceFile,
                              std::string_view name,
                              NewStoredCopy* newCopy = nullptr);

// Keeps a copy of the bytes; an empty name becomes "Untitled.wav".
StoredSource storeSourceBytes (const std::filesystem::path& storeFolder,
                               std::span<const std::uint8_t> bytes,
                               std::string_view name,
                               NewStoredCopy* newCopy = nullptr);

// Keeps a copy of the origin under the given SHA-256 text (64 hexadecimal digits, any case;
// anything else is refused). When the store already holds the fingerprint, that copy is
// returned and nothing is written. The copy is hashed as it is written and moved into
// place only when it equals sha256, so a file that changes meanwhile never lands under a
// fingerprint that is not its own.
StoredSource storeSource (const std::filesystem::path& storeFolder,
                          std::string_view sha256,
                          std::int64_t byteCount,
                          std::string_view name,
                          const SourceOrigin& origin);

} // namespace quillmere::plugin
