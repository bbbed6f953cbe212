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
// that is no fingerprint, an empty store folder, or no copy. Any thread.
std::optional<std::filesystem::path> findStoredSource (const std::filesystem::path& storeFolder,
                                                       std::string_view fingerprint);

// The functions below run on the session's worker. Each throws FormatError (malformed):
// "the source audio can't be read" when the source is not a regular file (links followed;
// FIFOs and devices are refused before anything could block) or cannot be read whole;
// "the source audio couldn't be kept" when the copy cannot be made, does not match its
// SHA-256, or cannot be put in place; kNoStoreFolderMessage when storeFolder is empty.
// A failure leaves no temporary folder behind, and an existing copy is never changed.

inline constexpr const char* kNoStoreFolderMessage = "there is no folder to keep the source audio in";

// Hashes the file and keeps a copy. An empty name becomes the file's own name.
StoredSource storeSourceFile (const std::filesystem::path& storeFolder,
                              const std::filesystem::path& sourceFile,
                              std::string_view name);

// Keeps a copy of the bytes; an empty name becomes "Untitled.wav".
StoredSource storeSourceBytes (const std::filesystem::path& storeFolder,
                               std::span<const std::uint8_t> bytes,
                               std::string_view name);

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
