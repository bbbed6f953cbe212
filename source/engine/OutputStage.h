// The last step of every block: the master gain glide, a peak limiter that holds its gain
// for a moment after each peak, and the soft clip.
#pragma once

#include "engine/fx/SoftClip.h"
#include "engine/Smoother.h"

#include <cmath>
#include <cstdint>

namespace quillmere
{

// Single precision throughout. Built with the engine; every other call runs on the audio
// thread and is allocation-free.
class OutputStage
{
public:
    static constexpr double kMasterGlideSeconds = 0.02;
    static constexpr float kMasterSnap = 1.0e-5f;
    // Peaks above this are pulled down to it before the soft clip bends what is left.
    static constexpr float kLimiterCeiling = 0.8f;
    static constexpr double kLimiterAttackSeconds = 0.001;
    static constexpr double kLimiterReleaseSeconds = 0.15;
    // After a peak the gain stays down this long before it recovers, so the limiter does not
    // pump on every cycle of a low note.
    static constexpr double kLimiterHoldSeconds = 0.025;

    OutputStage (double sampleRate, float initialGain) noexcept
        : masterGain (Smoother::coefficientFor (kMasterGlideSeconds, sampleRate), kMasterSnap, initialGain),
          attackCoefficient (Smoother::coefficientFor (kLimiterAttackSeconds, sampleRate)),
          releaseCoefficient (Smoother::coefficientFor (kLimiterReleaseSeconds, sampleRate)),
          holdLength (holdSamples (sampleRate))
    {
    }

    void setGainTarget (float gain) noexcept { masterGain.setTarget (gain); }

    // Overwrites n samples of left and right with the finished output.
    void process (float* left, float* right, int n) noexcept
    {
        if (passesScaled (left, right, n))
        {
            const float gain = masterGain.current;
            for (int i = 0; i < n; ++i)
            {
                left[i] = gain * left[i];
                right[i] = gain * right[i];
            }
            return;
        }

        // The glide, the limiter's gain and its hold live in locals for the block: as members
        // each sample would store them and the next load them back, since the output could
        // alias them for all the compiler knows.
        auto gainGlide = masterGain;
        float limiter = limiterGain;
        auto hold = holdCounter;
        for (int i = 0; i < n; ++i)
        {
            const float gain = gainGlide.step();
            float l = gain * left[i];
            float r = gain * right[i];
            // A NaN or infinity from anywhere upstream is heard as silence and leaves the
            // limiter alone.
            if (! std::isfinite (l))
                l = 0.0f;
            if (! std::isfinite (r))
                r = 0.0f;

            const float peak = std::fmax (std::abs (l), std::abs (r));
            const float target = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
            if (target < limiter)
            {
                hold = holdLength;
                limiter += (target - limiter) * attackCoefficient;
            }
            else if (hold >= 1)
            {
                --hold;
            }
            else
            {
                limiter += (target - limiter) * releaseCoefficient;
            }

            left[i] = softClip (limiter * l);
            right[i] = softClip (limiter * r);
        }
        masterGain = gainGlide;
        limiterGain = limiter;
        holdCounter = hold;
    }

    float currentMasterGain() const noexcept { return masterGain.current; }
    float currentLimiterGain() const noexcept { return limiterGain; }
    std::int64_t limiterHoldLength() const noexcept { return holdLength; }

private:
    // With the master gain at rest, the limiter fully released and not holding, a block whose
    // every scaled sample is finite and within the ceiling leaves the limiter at exactly 1
    // and the soft clip untouched: each sample comes out as the master gain times itself.
    bool passesScaled (const float* left, const float* right, int n) const noexcept
    {
        if (! (masterGain.isSettled() && std::isfinite (masterGain.current) && limiterGain == 1.0f
               && holdCounter < 1))
            return false;

        const float gain = masterGain.current;
        int loud = 0;
        for (int i = 0; i < n; ++i)
            loud |= ! (std::abs (gain * left[i]) <= kLimiterCeiling)
                    | ! (std::abs (gain * right[i]) <= kLimiterCeiling);
        return loud == 0;
    }

    static std::int64_t holdSamples (double sampleRate) noexcept
    {
        const double samples = kLimiterHoldSeconds * sampleRate;
        // Truncated, not rounded; a rate that gives no usable length holds for no sample.
        return samples >= 1.0 && samples < 9.0e18 ? static_cast<std::int64_t> (samples) : 0;
    }

    Smoother masterGain;
    float attackCoefficient;
    float releaseCoefficient;
    std::int64_t holdLength;
    std::int64_t holdCounter = 0;
    float limiterGain = 1.0f;
};

} // namespace quillmere
