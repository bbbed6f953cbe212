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

} // namespace quillmere
