// SHA-256 of bytes and files, and the text forms that identify source audio by content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// The SHA-256 text of the file's whole content, or none when the file cannot be opened or a
// read fails: a digest of a prefix would name the wrong content. Reads 1 MiB blocks through
// one buffer, so files of several gigabytes never sit in memory.
std::optional<std::string> sha256OfFile (const std::filesystem::path& file);

// The fingerprint that names a source in the host state and the instance-source store: the
// first 32 characters of its SHA-256 text.
std::string fingerprintOf (std::string_view sha256Text);

} // namespace quillmere::plugin
