// Equal-power crossfade gains, shared by the voice's mode crossfade, the loop reader's wrap
// and the effects' dry/wet mixes.
#pragma once

#include <cmath>

namespace quillmere
{

// 3.1415925f is one float step below π, not π rounded to single precision (3.14159274f).
// It is the constant the sound was made with, kept so that renders do not change.
inline constexpr float kHalfPi = 3.1415925f / 2.0f;

struct EqualPowerGains
{
    float fadingOut = 1.0f; // cos of the angle: 1 at position 0
    float fadingIn = 0.0f;  // sin of the angle: 1 at position 1 (within rounding)
};

// position 0..1 along the crossfade. Any thread; no allocation.
inline EqualPowerGains equalPowerGains (float position) noexcept
{
    const float angle = position * kHalfPi;
    return { std::cos (angle), std::sin (angle) };
}

} // namespace quillmere
