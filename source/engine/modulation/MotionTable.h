// A recorded X/Y gesture resampled into a fixed-size table, so the audio thread can play it
// back without touching the recording itself.
#pragma once

#include <array>
#include <type_traits>

namespace quillmere
{

// Point i holds the gesture's position at i / 1024 of its duration; playback loops from the
// last point back to the first. Fixed size and trivially copyable, so it crosses to the audio
// thread as one plain copy.
struct MotionTable
{
    static constexpr int kPointCount = 1024;

    std::array<float, kPointCount> x {};
    std::array<float, kPointCount> y {};
    double duration = 0.0; // seconds
};

static_assert (std::is_trivially_copyable_v<MotionTable>);

struct MotionRecording;

// Samples the recording's looping position at i / 1024 of its duration for every point and
// keeps its duration. Called off the audio thread whenever the recorded gesture changes.
MotionTable makeMotionTable (const MotionRecording& recording) noexcept;

} // namespace quillmere
