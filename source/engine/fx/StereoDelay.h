// The fourth stage of the effect chain: a two-channel delay of up to 2 seconds whose
// feedback is damped and soft-limited, so it can repeat for a long time but never grow.
#pragma once

#include "engine/fx/EffectSettings.h"
#include "engine/Smoother.h"

#include <cstdint>
#include <vector>

namespace quillmere
{

// Built off the audio thread (the lines are allocated here); update, process and isRinging
// run on the audio thread and never allocate, lock or throw.
class StereoDelay
{
public:
    static constexpr double kMinTimeSeconds = 0.01;
    static constexpr double kMaxTimeSeconds = 2.0;
    static constexpr double kMaxFeedback = 0.95;

    StereoDelay (const DelaySettings& settings, double sampleRate);

    // New targets. The engine passes the tempo-synced time when the delay follows the
    // tempo. Time changes glide; switching on from fully off starts at the new settings.
    void update (bool on, double timeSeconds, double feedback, double mix) noexcept;

    // The stereo block, in place. Once switched off and faded out, the lines are cleared,
    // so switching on again starts silent.
    void process (float* left, float* right, int n) noexcept;

    // True while echoes of audible input may still come out of the lines.
    bool isRinging() const noexcept;

private:
    static constexpr std::int64_t kSilentForEver = (std::int64_t { 1 } << 62) - 1;

    void applyTargets (const DelaySettings& settings) noexcept;
    void updateGains() noexcept;
    bool isOffAtRest() const noexcept { return on.current == 0.0f && on.target == 0.0f; }

    double sampleRate;
    std::int64_t lineLength;
    std::vector<float> leftLine;
    std::vector<float> rightLine;
    std::int64_t writePosition = 0;
    Smoother time; // samples
    Smoother feedback;
    Smoother on;
    Smoother mix;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    float dampingCoefficient;
    float leftDamping = 0.0f;
    float rightDamping = 0.0f;
    std::int64_t silenceCounter = kSilentForEver; // samples since the last audible write
    DelaySettings applied;
};

} // namespace quillmere
