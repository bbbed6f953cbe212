// SHA-256 of bytes and files, and the text forms that identify source audio by content.
#pragma once

#include "plugin/platform/RegularFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::plugin
{

using Sha256Digest = std::array<std::uint8_t, 32>;

// A running hash. Any thread; one object is used by one thread at a time.
class Sha256
{
public:
    Sha256() noexcept;

    void update (const void* data, std::size_t size) noexcept;

    // Pads the message and returns its digest. Call once; the object is spent afterwards.
    Sha256Digest finish() noexcept;

private:
    std::array<std::uint32_t, 8> chainingWords;
    std::array<std::uint8_t, 64> block {};
    std::size_t bytesInBlock = 0;
    std::uint64_t totalBytes = 0;
};

// The compression function on one 64-byte block, in portable code: the running hash uses the
// processor's SHA instructions where it has them, and must agree with this.
void sha256Transform (std::array<std::uint32_t, 8>& chainingWords, const std::uint8_t* block) noexcept;

Sha256Digest sha256OfBytes (const void* data, std::size_t size) noexcept;

// Lower-case hexadecimal, two digits per byte, high nibble first.
std::string toHex (std::span<const std::uint8_t> bytes);

struct FileDigest
{
    std::string sha256;         // 64 lower-case hexadecimal digits
    std::int64_t byteCount = 0; // the bytes hashed
};

// Sees each block of a file after it is hashed; false stops the reading.
using FileBlockVisitor = std::function<bool (std::span<const std::uint8_t> block)>;

// Any thread. Hashes an open file from its start to its end as it is now (a file that grew is
// read whole), in 1 MiB blocks through one buffer, so files of several gigabytes never sit in
// memory. None when `eachBlock` stopped the reading, or when fewer bytes came than the file
// held when it was opened (a read error, or a file cut meanwhile): a digest of a prefix would
// name the wrong content.
std::optional<FileDigest> sha256OfOpenFile (const RegularFile& file, const FileBlockVisitor& eachBlock = {});

// Any thread. The SHA-256 text of a file's whole content, or none when the path is not a
// regular file that opens or the reading fails (as sha256OfOpenFile).
std::optional<std::string> sha256OfFile (const std::filesystem::path& path);

// The fingerprint that names a source in the host state and the instance-source store: the
// first 32 characters of its SHA-256 text.
std::string fingerprintOf (std::string_view sha256Text);

} // namespace quillmere::plugin
