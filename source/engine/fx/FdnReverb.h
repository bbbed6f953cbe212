// The last stage of the effect chain: a reverb of four series allpasses feeding an
// eight-line feedback delay network, mono in and stereo out.
#pragma once

#include "engine/fx/EffectSettings.h"
#include "engine/Smoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quillmere
{

// Built off the audio thread (the lines are allocated here); update, process and isRinging
// run on the audio thread and never allocate, lock or throw.
class FdnReverb
{
public:
    static constexpr int kLineCount = 8;
    static constexpr int kAllpassCount = 4;
    static constexpr double kMinDecaySeconds = 0.3;
    static constexpr double kMaxDecaySeconds = 15.0;

    FdnReverb (const ReverbSettings& settings, double sampleRate);

    // New targets. Size and decay glide; switching on from fully off starts at the new
    // settings.
    void update (bool on, double size, double decay, double mix) noexcept;

    // The stereo block, in place. Once switched off and faded out, the lines are cleared,
    // so switching on again never replays an old tail.
    void process (float* left, float* right, int n) noexcept;

    // True while the network still holds audible energy.
    bool isRinging() const noexcept;

private:
    static constexpr std::int64_t kSilentForEver = (std::int64_t { 1 } << 62) - 1;
    // Size and decay glide in steps of this many samples: each step recomputes eight gains.
    static constexpr int kControlInterval = 32;
    // The input allpasses run over this many samples at a time, ahead of the network.
    static constexpr int kChunk = 128;
    // The network works on four samples at a time within a run.
    static constexpr int kLanes = 4;

    struct Allpass
    {
        std::vector<float> cells;
        std::size_t position = 0;
    };

    void applyTargets (const ReverbSettings& settings) noexcept;
    void updateLines() noexcept;
    void updateGains() noexcept;
    void clear() noexcept;
    void diffuseInput (const float* left, const float* right, float* diffused, int n) noexcept;
    // n samples of the network (1 ≤ n ≤ kChunk, n < shortestOffset unless 1, no write past
    // the ring's end, lines unchanged throughout): writes the lines, leaves each sample's
    // taps, returns the last sample whose write was audible, or -1.
    int runNetwork (const float* diffused, float* leftTaps, float* rightTaps, int n) noexcept;
    bool isOffAtRest() const noexcept { return on.current == 0.0f && on.target == 0.0f; }

    double sampleRate;
    std::int64_t lineLength;
    // kLineCount rings of ringSize cells, one after the other. A ring is the line length
    // rounded up to a power of two, so positions wrap by a mask; reads never reach further
    // back than the line length, so the extra cells change nothing that is heard.
    std::int64_t ringSize;
    std::int64_t ringMask;
    std::vector<float> lines;
    std::int64_t writePosition = 0;
    std::array<double, kLineCount> baseLengths {}; // samples at size factor 1
    std::array<double, kLineCount> lineDelays {};  // samples
    // Each line's read: the earlier tap is this many samples back, the later one a sample
    // nearer, weighed by the fraction. Set with the delays, so the loop does no double math.
    alignas (16) std::array<std::int64_t, kLineCount> readOffsets {};
    alignas (16) std::array<float, kLineCount> readFractions {};
    // The nearest earlier tap of any line: a run of the network shorter than this reads
    // nothing that the run itself writes.
    std::int64_t shortestOffset = 1;
    std::array<float, kLineCount> lineGains {};
    alignas (16) std::array<float, kLineCount> dampingStates {};
    std::array<Allpass, kAllpassCount> allpasses;
    std::int64_t totalAllpassLength = 0;
    float dampingCoefficient;
    Smoother sizeFactor;
    Smoother decayLog2; // log2 of the decay time in seconds
    Smoother on;
    Smoother mix;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    int controlCountdown = 0;
    std::int64_t silenceCounter = kSilentForEver; // samples since the last audible write
    ReverbSettings applied;
};

} // namespace quillmere
