// The output's soft clip: untouched up to 0.8, then a tanh knee that bends towards full
// scale without reaching it. The stereo delay's feedback path uses the same curve.
#pragma once

#include <cmath>

namespace quillmere
{

inline constexpr float kSoftClipThreshold = 0.8f;
// 1 - 0.8 in single precision: 0.19999999, not 0.2, which is what the knee was tuned with.
inline constexpr float kSoftClipKnee = 1.0f - kSoftClipThreshold;
// In single precision 0.8 + 0.19999999 × tanh(large) lands on 1.0 exactly; the curve stops
// one step below it, so no output sample ever reaches full scale.
inline constexpr float kSoftClipCeiling = 0.99999994f;

// Single precision, continuous and odd; magnitudes stay below 1. Not-a-number passes
// through (the output stage zeroes it before it gets here). Any thread; allocation-free.
inline float softClip (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (! (magnitude > kSoftClipThreshold))
        return x;

    const float bent = std::fmin (kSoftClipCeiling,
                                  kSoftClipThreshold + kSoftClipKnee * std::tanh ((magnitude - kSoftClipThreshold)
                                                                                   / kSoftClipKnee));
    return x < 0.0f ? -bent : bent;
}

} // namespace quillmere
