// The delay line shared by the layers and the chorus: interleaved stereo frames in a ring
// whose length is a power of two, with one guard frame after the end that repeats the first,
// so that the two frames a fractional read blends always sit side by side.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmere
{

// Writes one frame at `position` (0 ≤ position < the ring's length) and keeps the guard
// frame equal to frame 0. Called on the audio thread; allocates nothing.
inline void writeStereoFrame (std::vector<float>& line, std::int64_t position, float left, float right) noexcept
{
    auto* frame = line.data() + 2 * position;
    frame[0] = left;
    frame[1] = right;
    if (position == 0)
    {
        line[line.size() - 2] = left;
        line[line.size() - 1] = right;
    }
}

// Writes n frames (n at most the ring's length) from `position` on, wrapping by `mask` (the
// ring's length less one), and keeps the guard frame equal to frame 0: the same ring as n
// calls of writeStereoFrame. Called on the audio thread; allocates nothing.
inline void writeStereoFrames (std::vector<float>& line, std::int64_t position, std::int64_t mask, const float* left,
                               const float* right, int n) noexcept
{
    float* frames = line.data();
    for (int i = 0; i < n; ++i)
    {
        float* frame = frames + 2 * ((position + i) & mask);
        frame[0] = left[i];
        frame[1] = right[i];
    }
    if (position == 0 || position + n > mask + 1)
    {
        line[line.size() - 2] = line[0];
        line[line.size() - 1] = line[1];
    }
}

} // namespace quillmere
