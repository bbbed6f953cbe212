// Scan and LFO advance of a voice, and the mapping of a scan phase onto a grain position.
#include "engine/modulation/ModulationSources.h"

#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{

namespace
{
// Retrigger switches count as on from 0.5 upward, so 0.5 restarts and 0.49 does not.
constexpr double kRetriggerOn = 0.5;

// One cycle per synced length, else the free rate in Hz.
double lfoRate (double freeRate, double syncDivision, double tempo, double beatsPerBar) noexcept
{
    // A synced length in seconds becomes cycles per second: a length of 2 seconds gives 0.5 Hz;
    // without one the free rate is used as it is.
    if (const auto seconds = syncedSeconds (syncDivision, tempo, beatsPerBar))
        return 1.0 / *seconds;
    return freeRate;
}
}

ScannedPosition scanPosition (double position, double phase, ScanMode mode) noexcept
{
    const double x = position + phase;
    switch (mode)
    {
        case ScanMode::loop:
            // Wraps into 0..1, negative sums included: 1.3 gives 0.3 and -0.2 gives 0.8.
            return { x - std::floor (x), false };

        case ScanMode::pingPong:
        {
            // Folds into 0..2, then mirrors the upper half: 1.3 gives 0.7, 2.5 gives 0.5, and -0.4
            // folds to 1.6 and gives 0.4.
            const double folded = x - 2.0 * std::floor (x * 0.5);
            return { folded <= 1.0 ? folded : 2.0 - folded, false };
        }

        case ScanMode::oneShot:
        {
            // Only the end the scan is heading for counts: a forward phase must reach 1, a
            // backward one 0, and a phase of exactly 0 never finishes.
            const bool finished = (phase > 0.0 && x >= 1.0) || (phase < 0.0 && x <= 0.0);
            return { std::clamp (x, 0.0, 1.0), finished };
        }

        case ScanMode::off:
        default:
            return { position, false };
    }
}

ModulationSources::ModulationSources() noexcept
{
    // Fixed seeds give every voice the same random sequence from construction on.
    firstLfo.seed (kLfo1Seed);
    secondLfo.seed (kLfo2Seed);
}

ModulationValues ModulationSources::step (int samples, double sampleRate, std::int64_t regionFrames,
                                          double tempo, double beatsPerBar,
                                          const RegionParameters& region) noexcept
{
    ModulationValues values;
    // The phase is taken before advancing, so the values describe the start of the block.
    values.scanPhase = phase;
    advanceScan (samples, sampleRate, regionFrames, tempo, beatsPerBar, region);

    // Every shape's value is finite, so at depth 0 the product is zero and the value (a sine,
    // for the default shape) is left out.
    const double rate1 = lfoRate (region.lfo1Rate, region.lfo1Sync, tempo, beatsPerBar);
    // At depth 0 the LFO advances without computing a value, so its phase and random draws match
    // step while lfo1 stays 0.
    if (region.lfo1Depth == 0.0)
        firstLfo.advance (samples, sampleRate, rate1);
    else
        values.lfo1 = firstLfo.step (samples, sampleRate, rate1, region.lfo1Shape) * region.lfo1Depth;

    const double rate2 = lfoRate (region.lfo2Rate, region.lfo2Sync, tempo, beatsPerBar);
    if (region.lfo2Depth == 0.0)
        secondLfo.advance (samples, sampleRate, rate2);
    else
        values.lfo2 = secondLfo.step (samples, sampleRate, rate2, region.lfo2Shape) * region.lfo2Depth;
    return values;
}

void ModulationSources::advance (int samples, double sampleRate, std::int64_t regionFrames, double tempo,
                                 double beatsPerBar, const RegionParameters& region) noexcept
{
    // Same scan and LFO advances as step, so a silent voice stays in step with one that is heard.
    advanceScan (samples, sampleRate, regionFrames, tempo, beatsPerBar, region);
    firstLfo.advance (samples, sampleRate, lfoRate (region.lfo1Rate, region.lfo1Sync, tempo, beatsPerBar));
    secondLfo.advance (samples, sampleRate, lfoRate (region.lfo2Rate, region.lfo2Sync, tempo, beatsPerBar));
}

void ModulationSources::advanceScan (int samples, double sampleRate, std::int64_t regionFrames,
                                     double tempo, double beatsPerBar,
                                     const RegionParameters& region) noexcept
{
    const ScanMode mode = scanModeOf (region.scanMode);
    // A finished one-shot holds where it stopped until resetScan clears the flag.
    if (mode == ScanMode::off || finished)
        return;

    double rate = 0.0; // cycles per second
    // The free rate is scanRate times sampleRate over regionFrames: 1 at 48000 Hz over 96000
    // frames gives 0.5 cycles per second; a regionFrames of 0 or less counts as 1.
    if (const auto seconds = syncedSeconds (region.scanSync, tempo, beatsPerBar))
        rate = 1.0 / *seconds;
    else
        rate = region.scanRate * sampleRate
               / static_cast<double> (std::max<std::int64_t> (1, regionFrames));

    if (rate == 0.0)
        return;

    // An infinite advance would wrap to a NaN phase and a NaN grain position for good.
    const double advance = rate * static_cast<double> (samples) / sampleRate;
    if (! std::isfinite (advance))
        return;

    phase += advance;
    switch (mode)
    {
        // fmod keeps the sign, so a backward loop stays in -1..1 and a ping-pong in -2..2;
        // scanPosition folds both.
        case ScanMode::loop:     phase = std::fmod (phase, 1.0); break;
        case ScanMode::pingPong: phase = std::fmod (phase, 2.0); break;
        // The clamp keeps a one-shot at either end instead of running past it.
        case ScanMode::oneShot:  phase = std::clamp (phase, -1.0, 1.0); break;
        case ScanMode::off:
        default:                 break;
    }
}

void ModulationSources::retrigger (const RegionParameters& region) noexcept
{
    if (region.scanRetrigger >= kRetriggerOn)
        resetScan();
    if (region.lfo1Retrigger >= kRetriggerOn)
        firstLfo.resetPhase();
    if (region.lfo2Retrigger >= kRetriggerOn)
        secondLfo.resetPhase();
}

void ModulationSources::resetScan() noexcept
{
    phase = 0.0;
    finished = false;
}

double ModulationSources::scannedPosition (double position, double phaseToUse, ScanMode mode) noexcept
{
    const auto scanned = scanPosition (position, phaseToUse, mode);
    // The finished flag is only ever set here and is cleared only by resetScan.
    if (scanned.finished)
        finished = true;
    return scanned.position;
}

} // namespace quillmere
