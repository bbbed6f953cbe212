// The delay line shared by the layers and the chorus: interleaved stereo frames in a ring
// whose length is a power of two, with one guard frame after the end that repeats the first,
// so that the two frames a fractional read blends always sit side by side.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace quillmere
{

// The ring length for a line of `frames` frames: the power of two at or above it, at least 1.
constexpr std::int64_t ringFramesFor (std::int64_t frames) noexcept
{
    return static_cast<std::int64_t> (std::bit_ceil (static_cast<std::uint64_t> (std::max<std::int64_t> (1, frames))));
}

// Writes n frames from `position` on (0 ≤ position < the ring's length, n ≤ that length),
// wrapping at the end, and keeps the guard frame equal to frame 0. Called on the audio thread;
// allocates nothing.
inline void writeStereoFrames (std::vector<float>& line, std::int64_t position, const float* left,
                               const float* right, std::int64_t n) noexcept
{
    const auto frames = static_cast<std::int64_t> (line.size() / 2) - 1;
    const auto untilEnd = std::min (n, frames - position);
    const auto interleave = [] (float* to, const float* fromLeft, const float* fromRight, std::int64_t count)
    {
        for (std::int64_t i = 0; i < count; ++i)
        {
            to[2 * i] = fromLeft[i];
            to[2 * i + 1] = fromRight[i];
        }
    };
    interleave (line.data() + 2 * position, left, right, untilEnd);
    interleave (line.data(), left + untilEnd, right + untilEnd, n - untilEnd);
    if (position == 0 || untilEnd < n)
    {
        line[line.size() - 2] = line[0];
        line[line.size() - 1] = line[1];
    }
}

} // namespace quillmere
