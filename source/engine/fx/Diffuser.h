// The third stage of the effect chain: six allpasses in series per channel that smear
// transients into a dense wash before the delay and reverb.
#pragma once

#include "engine/fx/EffectSettings.h"
#include "engine/Smoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quillmere
{

// Built off the audio thread (the allpass lines are allocated here); update, process and
// isRinging run on the audio thread and never allocate, lock or throw.
class Diffuser
{
public:
    static constexpr int kStagesPerChannel = 6;
    static constexpr int kLineCount = 2 * kStagesPerChannel; // left lines first, then right

    Diffuser (const DiffusionSettings& settings, double sampleRate);

    // New targets; line delays, feedback and mix glide.
    void update (const DiffusionSettings& settings) noexcept;

    // The stereo block, in place.
    void process (float* left, float* right, int n) noexcept;

    // True while the diffuser is heard and its lines still hold audio.
    bool isRinging() const noexcept;

private:
    void setTargets (const DiffusionSettings& settings) noexcept;
    bool isOffAtRest() const noexcept { return mix.current == 0.0f && mix.target == 0.0f; }
    bool glidesAreAtRest() const noexcept;
    float allpass (std::size_t line, float x, float delay, float feedbackGain) noexcept;
    void processGliding (float* left, float* right, int n) noexcept;
    void processAtRest (float* left, float* right, int n) noexcept;
    void allpassStage (std::size_t line, float* signal, int n, std::int64_t delay, float feedbackGain) noexcept;
    void updateGains (float k) noexcept;

    double sampleRate;
    std::int64_t lineLength;
    std::vector<float> lines; // kLineCount lines of lineLength, one after the other
    std::int64_t writePosition = 0; // shared: every line advances with every sample
    std::array<Smoother, kLineCount> delays; // samples
    Smoother feedback;
    Smoother mix;
    std::int64_t silenceCounter = 0;
    // The crossfade gains of the last mix value, which rarely changes.
    float gainsForMix = 0.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
};

} // namespace quillmere
