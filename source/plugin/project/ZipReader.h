// A narrow reader for the ZIP archives that carry projects: it checks an archive's central
// directory, refuses every feature the system neither writes nor needs, and extracts single
// entries with their length and CRC-32 checked. Also the whole-file read that the package and
// host-state code share. Any thread; nothing is kept between calls.
#pragma once

#include "plugin/platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::plugin
{

// One usable record of an archive's central directory.
struct ZipEntry
{
    std::string name; // valid UTF-8, backslashes turned into slashes
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;   // a 32-bit field of the archive
    std::uint64_t uncompressedSize = 0; // a 32-bit field of the archive
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t externalAttributes = 0;

    bool operator== (const ZipEntry& other) const noexcept = default;
};

// A checked directory: the entries in archive order, folders and macOS litter left out.
struct ZipDirectory
{
    std::filesystem::path path;
    std::vector<ZipEntry> entries;
};

// The limits that bound every allocation of the reader before it is made.
inline constexpr std::uint64_t kMaxZipTailBytes = 22 + 65'535;
inline constexpr std::uint64_t kMaxZipDirectoryBytes = 16'777'216;
inline constexpr std::uint32_t kMaxZipEntries = 4'096;

// Reads and checks the central directory. maximumTotalSize bounds the sum of every entry's
// uncompressed size, skipped entries included. Throws FormatError (malformed) with a lower-case
// phrase; a path that is no regular file ("the file can't be opened") is refused before
// anything could block on it. A phrase that names an entry (here and in the calls below) keeps
// the name as the archive has it in what(), and has it isolated in shownText().
ZipDirectory readZipDirectory (const std::filesystem::path& archive, std::uint64_t maximumTotalSize);

// The entry's bytes, checked against its declared length and CRC-32. The entry must come from
// a directory read from the same file. A deflated entry is first inflated through a fixed
// buffer to prove its declared size, then into room made once for that size: an entry that
// lies about its size costs no memory for it, and a true one is held once.
std::vector<std::uint8_t> extractZipEntry (const std::filesystem::path& archive, const ZipEntry& entry);

// The same checks, in the same order and with the same phrases, without keeping the bytes:
// the entry is read (and inflated) through one fixed buffer. stopRequested, when given, is
// asked between blocks; false when it answered true before the check was done.
bool checkZipEntry (const std::filesystem::path& archive, const ZipEntry& entry,
                    const std::function<bool()>& stopRequested = {});

// The first entry whose path equals folderPrefix (when not empty) followed by the components,
// compared with doubled slashes dropped and ASCII letters folded to lower case.
std::optional<ZipEntry> findZipEntry (const ZipDirectory& directory, std::string_view folderPrefix,
                                      const std::vector<std::string>& components);

// The name's components, without empty ones; none when the name starts with "/" or any
// component is not a safe file name ("..", ".", "C:x", ...).
std::optional<std::vector<std::string>> splitEntryPath (std::string_view name);

// The whole file. Throws FormatError "the file can't be opened" for anything but a readable
// regular file (links are followed), and the range errors of readFileRange.
std::vector<std::uint8_t> readFileBytes (const std::filesystem::path& file);

// The same with a bound: a file larger than maxBytes is refused with "it is too large"
// before anything is allocated.
std::vector<std::uint8_t> readFileBytes (const std::filesystem::path& file, std::uint64_t maxBytes);

// Exactly `length` bytes at `offset`: "the archive range is outside the file" when the range
// passes the file's end (nothing is allocated then), "the archive is cut short" when fewer
// bytes arrive.
std::vector<std::uint8_t> readFileRange (const RegularFile& file, std::uint64_t offset, std::uint64_t length);

} // namespace quillmere::plugin
