// A voice's low-frequency oscillator: five periodic shapes plus stepped and smoothed random
// values drawn from the engine's xorshift generator.
#pragma once

#include "engine/Xorshift64.h"
#include "model/ParameterChoices.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillmere
{

// Fixed state; every operation is allocation-free and noexcept (called on the audio thread).
//
// Order of random draws, on which every voice's sound depends: seed() takes two signed draws,
// first the held value, then the next value; after that each phase wrap in step() takes
// exactly one signed draw, which becomes the next value while the old next value is held.
class Lfo
{
public:
    // A seed of 0 would leave xorshift at 0 for ever, so it stands for the golden-ratio constant.
    static constexpr std::uint64_t kZeroSeedReplacement = 0x9E3779B97F4A7C15ull;

    void seed (std::uint64_t seedValue) noexcept
    {
        random.state = seedValue == 0 ? kZeroSeedReplacement : seedValue;
        heldValue = random.nextSigned();
        nextValue = random.nextSigned();
        phase = 0.0;
    }

    // The value at the current phase, then advances the phase by `samples` at `rateHz`.
    // The shape is the integer part of `shape`; anything outside 0..5 is a sine.
    //
    // The rate is limited to half the sample rate (no legal setting comes near it), so one
    // step wraps at most samples / 2 + 1 times however fast a synced rate follows a host
    // tempo; an advance that is not finite (not-a-number rate, bad sample rate) or not
    // forward leaves the phase where it is. Without these limits a huge increment stops
    // `phase - 1` from changing the phase and the wrap loop never ends.
    double step (int samples, double sampleRate, double rateHz, double shape) noexcept
    {
        const double value = valueAt (lfoShapeOf (shape));
        advance (samples, sampleRate, rateHz);
        return value;
    }

    // step without the value: the same phase and the same random draws, without the sine
    // of a value nobody reads.
    void advance (int samples, double sampleRate, double rateHz) noexcept
    {
        const double nyquist = 0.5 * sampleRate;
        const double limitedRate = rateHz > nyquist ? nyquist : rateHz; // keeps a NaN rate NaN
        const double increment = static_cast<double> (samples) * limitedRate / sampleRate;
        if (! (increment > 0.0) || ! std::isfinite (increment))
            return;

        phase += increment;
        while (phase >= 1.0)
        {
            phase -= 1.0;
            heldValue = nextValue;
            nextValue = random.nextSigned();
        }
    }

    // Restarts the cycle; the random values are kept.
    void resetPhase() noexcept { phase = 0.0; }

    double currentPhase() const noexcept { return phase; }

private:
    double valueAt (LfoShape shape) const noexcept
    {
        switch (shape)
        {
            case LfoShape::triangle:      return 1.0 - 4.0 * std::abs (phase - 0.5);
            case LfoShape::saw:           return 2.0 * phase - 1.0;
            case LfoShape::square:        return phase < 0.5 ? 1.0 : -1.0;
            case LfoShape::sampleAndHold: return heldValue;
            case LfoShape::smoothRandom:
                return heldValue + (nextValue - heldValue) * phase * phase * (3.0 - 2.0 * phase);
            case LfoShape::sine:
            default:
                return std::sin (2.0 * std::numbers::pi * phase);
        }
    }

    double phase = 0.0;
    Xorshift64 random;
    double heldValue = 0.0;
    double nextValue = 0.0;
};

} // namespace quillmere
