// A voice's modulation: the scan that sweeps the grain position through the region and the
// two LFOs, each free-running or following the tempo.
#pragma once

#include "engine/modulation/Lfo.h"
#include "model/ParameterBlocks.h"
#include "model/ParameterChoices.h"

#include <cstdint>

namespace quillmere
{

struct ScannedPosition
{
    double position = 0.0;  // 0..1 within the region (the given position when the scan is off)
    bool finished = false;  // a one-shot scan has reached the end it was heading for
};

// Where a scan phase puts a grain position p (0..1 within the region). The phase may be
// negative (scans run backwards at a negative rate): "Loop" wraps p + phase into 0..1,
// "Ping-pong" folds it back and forth, "One-shot" clamps it and reports the end. Pure,
// any thread.
ScannedPosition scanPosition (double position, double phase, ScanMode mode) noexcept;

struct ModulationValues
{
    double scanPhase = 0.0; // before the step
    double lfo1 = 0.0;      // LFO 1 value times lfo1Depth (0 at depth 0)
    double lfo2 = 0.0;      // LFO 2 value times lfo2Depth (0 at depth 0)
};

// Fixed state; every operation is allocation-free and noexcept (called on the audio thread).
class ModulationSources
{
public:
    // Every voice seeds its LFOs alike, so one sound always modulates the same way.
    static constexpr std::uint64_t kLfo1Seed = 0x123456;
    static constexpr std::uint64_t kLfo2Seed = 0xABCDEF;

    ModulationSources() noexcept;

    // The values at the current phases, then advances the scan and both LFOs by `samples`.
    // A tempo that is not above 0 (none) leaves synced rates free; beats per bar are those
    // of the project's meter. An advance that is not finite (a host tempo of 1e300, a bad
    // sample rate) moves nothing.
    ModulationValues step (int samples, double sampleRate, std::int64_t regionFrames, double tempo,
                           double beatsPerBar, const RegionParameters& region) noexcept;

    // step for a voice whose values nobody reads (a silent one): the scan and both LFOs end
    // where step would leave them.
    void advance (int samples, double sampleRate, std::int64_t regionFrames, double tempo, double beatsPerBar,
                  const RegionParameters& region) noexcept;

    // At a gate start: restarts what the region's retrigger switches ask for. The LFOs keep
    // their random values.
    void retrigger (const RegionParameters& region) noexcept;

    // Restarts the scan (for a change of scan mode).
    void resetScan() noexcept;

    // scanPosition that also remembers a finished one-shot, which then stops advancing.
    double scannedPosition (double position, double phase, ScanMode mode) noexcept;

    double scanPhase() const noexcept { return phase; }
    bool isScanFinished() const noexcept { return finished; }
    Lfo& lfo1() noexcept { return firstLfo; }
    Lfo& lfo2() noexcept { return secondLfo; }

private:
    void advanceScan (int samples, double sampleRate, std::int64_t regionFrames, double tempo,
                      double beatsPerBar, const RegionParameters& region) noexcept;

    double phase = 0.0;
    bool finished = false;
    Lfo firstLfo;
    Lfo secondLfo;
};

} // namespace quillmere
