// Unsigned integers read from file bytes in a fixed byte order, whatever the machine's own.
// Any thread; the caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace quillmere::plugin
{

constexpr std::uint16_t littleEndian16 (const unsigned char* bytes) noexcept
{
    return static_cast<std::uint16_t> (bytes[0] | (bytes[1] << 8));
}

constexpr std::uint32_t littleEndian32 (const unsigned char* bytes) noexcept
{
    return std::uint32_t { littleEndian16 (bytes) } | (std::uint32_t { littleEndian16 (bytes + 2) } << 16);
}

constexpr std::uint64_t littleEndian64 (const unsigned char* bytes) noexcept
{
    return std::uint64_t { littleEndian32 (bytes) } | (std::uint64_t { littleEndian32 (bytes + 4) } << 32);
}

constexpr std::uint32_t bigEndian32 (const unsigned char* bytes) noexcept
{
    return (std::uint32_t { bytes[0] } << 24) | (std::uint32_t { bytes[1] } << 16)
         | (std::uint32_t { bytes[2] } << 8) | std::uint32_t { bytes[3] };
}

constexpr std::uint64_t bigEndian64 (const unsigned char* bytes) noexcept
{
    return (std::uint64_t { bigEndian32 (bytes) } << 32) | std::uint64_t { bigEndian32 (bytes + 4) };
}

} // namespace quillmere::plugin
