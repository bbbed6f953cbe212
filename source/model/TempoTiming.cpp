// Tempo-following lengths, sync pairings, meters, and the grain and loop timing of a region.
#include "model/TempoTiming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quillmere
{

namespace
{
constexpr int kMaxNoteDivision = 12;  // "4 bars"
constexpr int kMaxLoopDivision = 7;   // "16 bars"
constexpr int kFirstBarDivision = 10; // "1 bar": the first note division counted in bars
constexpr int kFirstLoopBarDivision = 3;
constexpr int kDefaultMeter = 2; // 4/4

// Keeps a free rate from turning into an endless cycle.
constexpr double kMinimumRate = 0.0001;

// Floors of the "Size → Rate" mode: at most 100 onsets a second, whatever the grain length,
// and an overlap below 0.1 counts as 0.1.
constexpr double kMinimumSizeToRateInterval = 0.01;
constexpr double kMinimumSizeToRateOverlap = 0.1;

constexpr double kMinimumLoopSpeed = 0.125; // three octaves down
constexpr double kMaximumLoopSpeed = 8.0;   // three octaves up

// Length in beats of the note divisions 1..9; 10..12 are bars.
constexpr std::array<double, 10> kNoteDivisionBeats {
    0.0, 1.0 / 16.0, 1.0 / 8.0, 1.0 / 6.0, 1.0 / 4.0, 1.0 / 3.0, 1.0 / 2.0, 3.0 / 4.0, 1.0, 2.0,
};

struct Meter
{
    double beatsPerBar;
    double clickBeats;
    int clicksPerBar;
};

constexpr std::array<Meter, 7> kMeters { {
    { 2.0, 1.0, 2 },  // 2/4
    { 3.0, 1.0, 3 },  // 3/4
    { 4.0, 1.0, 4 },  // 4/4
    { 5.0, 1.0, 5 },  // 5/4
    { 3.0, 0.5, 6 },  // 6/8
    { 3.5, 0.5, 7 },  // 7/8
    { 6.0, 0.5, 12 }, // 12/8
} };

const Meter& meterFor (int meter) noexcept
{
    return (meter >= 0 && meter < static_cast<int> (kMeters.size())) ? kMeters[static_cast<std::size_t> (meter)]
                                                                      : kMeters[kDefaultMeter];
}

// The model's one way of turning a stored value into a whole number: round halves away from
// zero, then saturate. NaN reads as 0.
std::int64_t roundedInteger (double x) noexcept
{
    return toInt64Saturating (std::round (x));
}

int clampedDivision (double division, int maxDivision) noexcept
{
    return static_cast<int> (std::clamp<std::int64_t> (roundedInteger (division), 0, maxDivision));
}

// A division only has a length when it is a real stretch of time: a bar of 0, negative or
// NaN beats, or a tempo so slow that beats * 60 / tempo overflows, would otherwise hand the
// grain scheduler a spawn interval of 0, a negative one or an endless one.
std::optional<double> usableLength (double beats, double tempo) noexcept
{
    const double seconds = beats * 60.0 / tempo;
    if (std::isfinite (seconds) && seconds > 0.0)
        return seconds;
    return std::nullopt;
}

bool isUsableTempo (double division, double tempo) noexcept
{
    return std::isfinite (division) && std::isfinite (tempo) && tempo > 0.0;
}

// Made legal like a grainSize value: NaN gives the default, otherwise clamped to its range.
double legalGrainLength (double seconds) noexcept
{
    return constrainValue (SynthesisParameter::grainSize, seconds);
}
} // namespace

std::optional<double> syncedSeconds (double division, double tempo, double beatsPerBar) noexcept
{
    if (! isUsableTempo (division, tempo))
        return std::nullopt;

    const int index = clampedDivision (division, kMaxNoteDivision);
    if (index == 0)
        return std::nullopt;

    const double beats = index < kFirstBarDivision
                             ? kNoteDivisionBeats[static_cast<std::size_t> (index)]
                             : static_cast<double> (1 << (index - kFirstBarDivision)) * beatsPerBar;
    return usableLength (beats, tempo);
}

std::optional<double> loopSyncSeconds (double division, double tempo, double beatsPerBar) noexcept
{
    if (! isUsableTempo (division, tempo))
        return std::nullopt;

    const int index = clampedDivision (division, kMaxLoopDivision);
    if (index == 0)
        return std::nullopt;

    const double beats = index < kFirstLoopBarDivision
                             ? static_cast<double> (index)
                             : static_cast<double> (1 << (index - kFirstLoopBarDivision)) * beatsPerBar;
    return usableLength (beats, tempo);
}

double loopSpeed (double freeSpeed, double loopSync, double regionFrames, double sampleRate, double tempo,
                  double beatsPerBar) noexcept
{
    // Stretch the region to last exactly the chosen beats or bars, within three octaves.
    if (const auto seconds = loopSyncSeconds (loopSync, tempo, beatsPerBar))
        return std::clamp (regionFrames / (*seconds * sampleRate), kMinimumLoopSpeed, kMaximumLoopSpeed);
    return freeSpeed;
}

std::optional<double> syncedSecondsFor (SynthesisParameter syncParameter, double division,
                                        double tempo, double beatsPerBar) noexcept
{
    if (syncParameter == SynthesisParameter::loopSync)
        return loopSyncSeconds (division, tempo, beatsPerBar);
    return syncedSeconds (division, tempo, beatsPerBar);
}

std::optional<SynthesisParameter> syncParameterFor (SynthesisParameter rateParameter) noexcept
{
    using P = SynthesisParameter;
    switch (rateParameter)
    {
        case P::speed:        return P::loopSync;
        case P::grainSize:    return P::grainSizeSync;
        case P::grainDensity: return P::grainSync;
        case P::delayTime:    return P::delaySync;
        case P::scanRate:     return P::scanSync;
        case P::lfo1Rate:     return P::lfo1Sync;
        case P::lfo2Rate:     return P::lfo2Sync;
        default:              return std::nullopt;
    }
}

std::optional<SynthesisParameter> rateParameterForSync (SynthesisParameter syncParameter) noexcept
{
    using P = SynthesisParameter;
    switch (syncParameter)
    {
        case P::loopSync:      return P::speed;
        case P::grainSizeSync: return P::grainSize;
        case P::grainSync:     return P::grainDensity;
        case P::delaySync:     return P::delayTime;
        case P::scanSync:      return P::scanRate;
        case P::lfo1Sync:      return P::lfo1Rate;
        case P::lfo2Sync:      return P::lfo2Rate;
        default:               return std::nullopt;
    }
}

double defaultSyncDivision (SynthesisParameter syncParameter) noexcept
{
    using P = SynthesisParameter;
    switch (syncParameter)
    {
        case P::loopSync:      return 3.0;  // "1 bar"
        case P::grainSizeSync: return 4.0;  // "1/16"
        case P::grainSync:     return 6.0;  // "1/8"
        case P::delaySync:     return 7.0;  // "1/8D"
        default:               return 10.0; // "1 bar"
    }
}

ParameterRange syncDivisionRange (SynthesisParameter syncParameter) noexcept
{
    ParameterRange range = parameterRange (syncParameter);
    range.min = std::max (1.0, range.min);
    return range;
}

double nearestSyncDivision (SynthesisParameter syncParameter, std::optional<double> targetSeconds,
                            double tempo, double beatsPerBar) noexcept
{
    double best = defaultSyncDivision (syncParameter);
    if (! targetSeconds.has_value() || ! std::isfinite (*targetSeconds) || ! (*targetSeconds > 0.0))
        return best;

    const bool isLoop = syncParameter == SynthesisParameter::loopSync;
    const int lastDistinct = isLoop ? kMaxLoopDivision : kMaxNoteDivision;
    const ParameterRange range = parameterRange (syncParameter);
    const double first = std::ceil (std::max (1.0, range.min));
    double bestError = std::numeric_limits<double>::infinity();

    for (double division = first; division <= range.max; division += 1.0)
    {
        const auto seconds = isLoop ? loopSyncSeconds (division, tempo, beatsPerBar)
                                    : syncedSeconds (division, tempo, beatsPerBar);
        if (seconds.has_value())
        {
            const double error = std::abs (std::log (*seconds / *targetSeconds));
            if (error < bestError)
            {
                bestError = error;
                best = division;
            }
        }

        // Divisions beyond the last one clamp to it, so they can never be strictly closer.
        if (division >= lastDistinct)
            break;
    }
    return best;
}

std::optional<double> cycleSeconds (SynthesisParameter rateParameter, double value,
                                    std::optional<double> regionSeconds) noexcept
{
    using P = SynthesisParameter;
    double seconds = value;
    switch (rateParameter)
    {
        case P::grainDensity:
        case P::lfo1Rate:
        case P::lfo2Rate:
            seconds = 1.0 / std::max (kMinimumRate, value);
            break;
        case P::speed:
            if (! regionSeconds.has_value())
                return std::nullopt;
            seconds = *regionSeconds / std::max (kMinimumRate, value);
            break;
        case P::scanRate:
            if (! regionSeconds.has_value())
                return std::nullopt;
            seconds = *regionSeconds / std::max (kMinimumRate, std::abs (value));
            break;
        default:
            break;
    }
    if (std::isfinite (seconds) && seconds > 0.0)
        return seconds;
    return std::nullopt;
}

std::optional<double> valueForCycleSeconds (SynthesisParameter rateParameter, double seconds,
                                            std::optional<double> regionSeconds) noexcept
{
    using P = SynthesisParameter;
    if (! std::isfinite (seconds) || ! (seconds > 0.0))
        return std::nullopt;

    double value = seconds;
    switch (rateParameter)
    {
        case P::speed:
        case P::scanRate:
            if (! regionSeconds.has_value())
                return std::nullopt;
            value = *regionSeconds / seconds;
            break;
        case P::grainDensity:
        case P::lfo1Rate:
        case P::lfo2Rate:
            value = 1.0 / seconds;
            break;
        default:
            break;
    }
    return constrainValue (rateParameter, value);
}

bool isSynced (SynthesisParameter rateParameter, const RegionParameters& region,
               const GlobalParameters& global) noexcept
{
    using P = SynthesisParameter;
    switch (rateParameter)
    {
        case P::grainDensity: return region.spawnSync >= 0.5;
        case P::delayTime:    return roundedInteger (global.delaySync) > 0;
        case P::speed:        return roundedInteger (region.loopSync) > 0;
        case P::grainSize:    return roundedInteger (region.grainSizeSync) > 0;
        case P::scanRate:     return roundedInteger (region.scanSync) > 0;
        case P::lfo1Rate:     return roundedInteger (region.lfo1Sync) > 0;
        case P::lfo2Rate:     return roundedInteger (region.lfo2Sync) > 0;
        default:              return false;
    }
}

int meterIndex (double value) noexcept
{
    if (! std::isfinite (value))
        return kDefaultMeter;
    const std::int64_t index = roundedInteger (value);
    if (index < 0 || index >= static_cast<std::int64_t> (kMeters.size()))
        return kDefaultMeter;
    return static_cast<int> (index);
}

double beatsPerBar (int meter) noexcept
{
    return meterFor (meter).beatsPerBar;
}

double clickBeatLength (int meter) noexcept
{
    return meterFor (meter).clickBeats;
}

int clicksPerBar (int meter) noexcept
{
    return meterFor (meter).clicksPerBar;
}

// Called on the audio thread for every grain region, every block.
GrainTiming RegionParameters::grainTiming (std::optional<double> tempo, double beatsPerBar) const noexcept
{
    double interval = 1.0 / std::max (kMinimumRate, grainDensity);

    double length = grainSize;
    if (tempo.has_value())
        if (const auto synced = syncedSeconds (grainSizeSync, *tempo, beatsPerBar))
            length = legalGrainLength (*synced);

    const std::int64_t mode = roundedInteger (overlapMode);

    // "Size → Rate": the overlap sets how many grains sound at once, so the length decides the
    // spawn rate and the spawn sync has nothing left to choose.
    if (mode == 1)
    {
        interval = std::max (kMinimumSizeToRateInterval, length / std::max (kMinimumSizeToRateOverlap, grainOverlap));
        return { interval, length };
    }

    if (spawnSync >= 0.5 && tempo.has_value())
        if (const auto synced = syncedSeconds (grainSync, *tempo, beatsPerBar))
            interval = *synced;

    // "Rate → Size": the rate decides, and each grain lasts the overlap's number of intervals.
    if (mode == 2)
        length = legalGrainLength (interval * grainOverlap);

    return { interval, length };
}

// Called on the audio thread once per block for each loop region.
double RegionParameters::loopSpeed (double regionSeconds, std::optional<double> tempo,
                                    double beatsPerBar) const noexcept
{
    if (! tempo.has_value() || ! (regionSeconds > 0.0))
        return speed;

    // A region counted in seconds is one of frames at a rate of 1 (the product with 1 is exact).
    return quillmere::loopSpeed (speed, loopSync, regionSeconds, 1.0, *tempo, beatsPerBar);
}

} // namespace quillmere
