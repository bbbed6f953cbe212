// A voice's grain cloud: a fixed pool of grains, the spawn scheduler that starts them with
// timing jitter, and the rules that turn region parameters into grain timing and gain.
#pragma once

#include "engine/voice/GrainSettings.h"
#include "engine/voice/GrainWindow.h"
#include "engine/modulation/PitchPattern.h"
#include "engine/SourceView.h"
#include "engine/Xorshift64.h"

#include <array>
#include <cstdint>

namespace quillmere
{

struct RegionParameters;

// One slot of the pool: a windowed read of the source, started at a source frame and moving
// by a fixed step per output sample. The slot is free once no samples remain.
//
// Most grains play on the fixed-point kernel: position and step in 32.32 source frames and
// the window index as a piecewise-linear function of the grain's own sample count, all set
// at spawn. A grain whose reads could reach 2^30 frames, or whose position is not finite,
// keeps the double-precision path (readPosition, phase and the scales below).
struct Grain
{
    double readPosition = 0.0;      // source frames
    double step = 0.0;              // source frames per output sample; negative when reversed
    double phase = 0.0;             // 0..1 through the grain
    double phaseIncrement = 0.0;    // 1 / length
    double attackScale = 1.0;       // 0.5 / attack fraction
    double releaseStart = 0.5;      // 1 - release fraction
    double releaseScale = 1.0;      // 0.5 / release fraction
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    int shape = 0;                  // window shape 0..7
    std::int64_t remaining = 0;     // samples

    // The fixed-point kernel's state, valid while fixedPoint is set.
    bool fixedPoint = false;
    std::int64_t fixedPosition = 0;     // source frames × 2^32
    std::int64_t fixedStep = 0;         // source frames × 2^32 per output sample
    std::int64_t length = 0;            // samples; the count so far is length - remaining
    float attackSlope = 0.0f;           // window-table index per sample while rising
    float attackCap = 0.0f;             // the index where the rise holds (the peak)
    float releaseFrom = 0.0f;           // the sample count where the fall begins
    float releaseSlope = 0.0f;          // window-table index per sample while falling
    const float* windowPairs = nullptr; // the shape's (value, slope) table, looked up once at spawn

    bool isActive() const noexcept { return remaining >= 1; }

    // Sets up the fixed-point kernel from the double-precision fields of a new grain, when
    // every read of it stays well inside the 32.32 range. Audio thread.
    void prepareFixedPoint() noexcept;

    // Adds up to `count` samples (no more than remain) into `mix`, interleaved left and
    // right, reading channel 0 for the left and the source's right channel for the right.
    // Returns true when the grain ran out. Audio thread; allocation-free once the window
    // tables exist.
    bool render (std::int64_t count, const SourceView& source, float* mix) noexcept;
};

// What the display and the engine learn about the grain spawned last.
struct LatestGrain
{
    std::int64_t spawnCounter = 0;
    double centre = 0.0;            // source frames
    double span = 0.0;              // source frames
    double pan = 0.0;               // -1..1
    bool reversed = false;
    std::int64_t length = 0;        // samples
};

// Constructed off the audio thread (it builds the window tables); every other member
// function is allocation-free, lock-free and noexcept, and runs on the audio thread.
class GrainCloud
{
public:
    static constexpr int kMaxGrainsPerCloud = 256;
    // The state a generator takes for seed 0, which xorshift would never leave.
    static constexpr std::uint64_t kZeroSeedState = 0x9E3779B97F4A7C15ull;

    // `grainSeed` drives each grain's draws, `timingSeed` the onset jitter.
    GrainCloud (const SourceView& source, const GrainSettings& settings,
                std::uint64_t grainSeed, std::uint64_t timingSeed) noexcept;

    // The region grains are centred in. Reads are not limited to it: a grain may read the
    // source on either side. The start is clamped to the source (0 for a source without
    // frames) and the end to start + 1 .. frames.
    void setBounds (std::int64_t start, std::int64_t end) noexcept;

    // Begins spawning with an onset at once, unless already enabled.
    void start() noexcept;
    // Silences every grain at once.
    void stop() noexcept;

    // New effective settings. A shorter interval takes effect at once rather than after
    // the onset already scheduled.
    void applySettings (const GrainSettings& settings) noexcept;

    // Overwrites n samples of both planes with the cloud's output (zeros when not enabled).
    void render (int n, float* left, float* right) noexcept;

    // Starts one grain from the current settings (dropped and counted when the cap is
    // reached or no slot is free).
    void spawnGrain() noexcept;

    // At a gate start: restarts the pitch pattern when its retrigger is on.
    void retriggerPattern() noexcept;

    // The next render starts with an onset (a touch spawns a grain at once).
    void spawnNow() noexcept { spawnTimer = 0.0; }

    // The engine's share of the grain budget for this voice; never above the pool size.
    void setGrainCap (int cap) noexcept { grainCap = cap; }
    // While false the scheduler keeps time but starts no grains.
    void setSpawningAllowed (bool allowed) noexcept { spawningAllowed = allowed; }

    bool isEnabled() const noexcept { return enabled; }
    int getGrainCap() const noexcept { return grainCap; }
    std::int64_t activeGrainCount() const noexcept { return activeCount; }
    std::int64_t droppedGrainCount() const noexcept { return droppedCount; }
    std::int64_t regionStart() const noexcept { return startFrame; }
    std::int64_t regionEnd() const noexcept { return endFrame; }
    const GrainSettings& settings() const noexcept { return grainSettings; }
    const Grain& grain (int slot) const noexcept { return grains[static_cast<std::size_t> (slot)]; }
    const LatestGrain& latestGrain() const noexcept { return latest; }
    int lastPatternOffset() const noexcept { return patternOffset; }

private:
    // Renders one piece of every active grain into the mix and drops those that ran out.
    void renderGrains (int piece, float* pieceMix) noexcept;

    static std::uint64_t initialState (std::uint64_t seed) noexcept
    {
        return seed == 0 ? kZeroSeedState : seed;
    }

    SourceView source;
    int grainCap = kMaxGrainsPerCloud;
    bool spawningAllowed = true;
    bool enabled = false;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    GrainSettings grainSettings;
    std::int64_t activeCount = 0;
    std::int64_t droppedCount = 0;
    std::array<Grain, kMaxGrainsPerCloud> grains {};
    // The active slots in the order they were filled, so a piece visits only them.
    std::array<std::uint8_t, kMaxGrainsPerCloud> activeSlots {};
    // The grains sum here, two frames per store; render copies it out to the planes.
    static constexpr int kMixFrames = 512;
    alignas (16) std::array<float, 2 * kMixFrames> mix {};
    double spawnTimer = 0.0;             // samples until the next onset
    Xorshift64 grainRandom;
    Xorshift64 timingRandom;
    PitchPattern pattern;
    int patternOffset = 0;
    double previousTimingOffset = 0.0;   // samples
    LatestGrain latest;
};

// Tempo-synced spawn rate and the overlap modes ("Free", "Size → Rate", "Rate → Size")
// applied to effective settings in samples at `sampleRate`, then the overlap gain that keeps
// the cloud's loudness steady. A tempo of 0 syncs nothing. Audio thread safe.
void cloudTiming (GrainSettings& settings, const RegionParameters& region, double sampleRate,
                  double tempo, double beatsPerBar) noexcept;

// The grain length of a synced grain size, inside the settings' size range. Leaves the
// length alone in "Rate → Size", where the rate decides it. Audio thread safe.
void grainSizeSync (GrainSettings& settings, const RegionParameters& region, double sampleRate,
                    double tempo, double beatsPerBar) noexcept;

// The mean power of a grain's window relative to a flat one: shorter attack and release
// fractions hold the peak longer, so the power approaches 1. Any thread.
double windowPowerFactor (double attack, double release, int shape) noexcept;

// The gain that keeps the summed power of `overlap` grains at once no louder than one flat
// grain; never a boost. Any thread.
float overlapGain (double overlap, double powerFactor) noexcept;

} // namespace quillmere
