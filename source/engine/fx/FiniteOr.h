// The effects' guard for settings that arrive as infinity or not-a-number.
#pragma once

#include <cmath>

namespace quillmere
{

// The value when it is finite, else the fallback. Any thread.
template <typename Number>
Number finiteOr (Number value, Number fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

} // namespace quillmere
