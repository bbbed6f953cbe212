// Narrowing of whole numbers read from stored data into the model's 32-bit fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillmere
{

// Clamps to the int32 range rather than keeping the low 32 bits, so a stored version or
// count far too large stays far too large: 4294967297 must not come back as 1.
constexpr std::int32_t toInt32Clamped (std::int64_t value) noexcept
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t> (std::clamp (value, lowest, highest));
}

} // namespace quillmere
