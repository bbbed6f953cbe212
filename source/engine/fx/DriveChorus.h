// The second stage of the effect chain: a tanh drive followed by a chorus of up to six
// modulated delay voices.
#pragma once

#include "engine/fx/EffectSettings.h"
#include "engine/Smoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quillmere
{

// Built off the audio thread (the chorus lines are allocated here); update, process and
// isRinging run on the audio thread and never allocate, lock or throw.
class DriveChorus
{
public:
    static constexpr int kMaxVoices = 6;

    DriveChorus (const DriveChorusSettings& settings, double sampleRate);

    // New targets; every value glides.
    void update (const DriveChorusSettings& settings) noexcept;

    // The stereo block, in place.
    void process (float* left, float* right, int n) noexcept;

    // True while the chorus is heard and its lines still hold audio.
    bool isRinging() const noexcept;

private:
    void setTargets (const DriveChorusSettings& settings) noexcept;
    bool isChorusOffAtRest() const noexcept { return chorusMix.current == 0.0f && chorusMix.target == 0.0f; }
    bool glidesAreAtRest() const noexcept;
    struct Controls;
    template <bool gliding>
    void processSamples (float* left, float* right, int n, bool feedsLines) noexcept;
    template <bool gliding>
    void processChunk (float* left, float* right, int n, bool feedsLines, Controls& controls) noexcept;
    template <bool gliding>
    void addChorus (const float* drivenLeft, const float* drivenRight, const double* phases, float* left,
                    float* right, int n, const Controls& controls) noexcept;

    double sampleRate;
    std::int64_t lineLength; // the longest read-back, and how long the chorus rings on
    // The ring holds a power of two of stereo frames, left and right side by side, so that
    // a read wraps by a mask; one more frame at the end repeats the first, so that the two
    // frames a read blends always sit next to each other. It is at least one chunk longer
    // than the longest read-back, so that a chunk's frames are all written before its reads
    // and none of them lands on a frame a read of that chunk still needs.
    std::int64_t ringMask;
    std::vector<float> line;
    std::int64_t writePosition = 0;
    double phase = 0.0; // chorus modulation, radians
    Smoother driveGain;
    Smoother driveMix;
    Smoother chorusRate;
    Smoother chorusDepth;
    Smoother chorusMix;
    std::array<Smoother, kMaxVoices> voiceGains;
    std::int64_t silenceCounter = 0;
    float previousLeft = 0.0f;
    float previousRight = 0.0f;
};

} // namespace quillmere
