// How the instrument's rates and times follow the tempo: note and loop divisions in seconds,
// the pairing of free settings with their sync divisions, and the metronome meters.
#pragma once

#include "model/ParameterBlocks.h"
#include "model/ParameterCatalog.h"

#include <optional>

namespace quillmere
{

// Every function here is pure, never locks or allocates and is safe on any thread: the
// engine calls them on the audio thread, the waveform view and the editor on the message
// thread. A "beat" is a quarter note throughout; tempos are in beats per minute.

// Length of a note division (0 "Free", 1 "1/64" .. 12 "4 bars") at a tempo. The division is
// rounded (halves away from zero) and clamped to 0..12. Empty for "Free", for a tempo that is
// not finite and above 0, and whenever the length would not be a finite time above 0 (a bar
// division with a bar of no beats, or a tempo so slow that the length overflows).
std::optional<double> syncedSeconds (double division, double tempo, double beatsPerBar) noexcept;

// Length of a loop division (0 "Free", 1 "1/4" .. 7 "16 bars") at a tempo, by the same rules.
std::optional<double> loopSyncSeconds (double division, double tempo, double beatsPerBar) noexcept;

// The speed a loop plays at: the free speed, or with a loop division the speed that plays
// the region's frames at the sample rate in one division, held within three octaves either
// way (0.125..8) however long or short the division is against the region. The voice plays
// at it and the preview sizes its render by it.
double loopSpeed (double freeSpeed, double loopSync, double regionFrames, double sampleRate, double tempo,
                  double beatsPerBar) noexcept;

// loopSyncSeconds for loopSync, syncedSeconds for every other sync parameter.
std::optional<double> syncedSecondsFor (SynthesisParameter syncParameter, double division,
                                        double tempo, double beatsPerBar) noexcept;

// The sync parameter of a rate or time parameter (speed, grainSize, grainDensity, delayTime,
// scanRate, lfo1Rate, lfo2Rate) and the reverse; empty for every other parameter.
std::optional<SynthesisParameter> syncParameterFor (SynthesisParameter rateParameter) noexcept;
std::optional<SynthesisParameter> rateParameterForSync (SynthesisParameter syncParameter) noexcept;

// The division a sync parameter takes when sync is switched on without a better match.
double defaultSyncDivision (SynthesisParameter syncParameter) noexcept;

// The parameter's range with "Free" (0) left out: the minimum raised to at least 1.
ParameterRange syncDivisionRange (SynthesisParameter syncParameter) noexcept;

// The division of the sync parameter whose length lies closest to the target on a log scale.
// Ties keep the lower division; without a usable target or tempo, the default division.
double nearestSyncDivision (SynthesisParameter syncParameter, std::optional<double> targetSeconds,
                            double tempo, double beatsPerBar) noexcept;

// The time of one cycle of a free rate or time setting: one grain interval or LFO period,
// one pass over the region for speed and scanRate (which need the region's length), or the
// value itself for a time. Empty unless the result is finite and above 0.
std::optional<double> cycleSeconds (SynthesisParameter rateParameter, double value,
                                    std::optional<double> regionSeconds) noexcept;

// The inverse of cycleSeconds, constrained for the parameter. The scan direction is not kept.
std::optional<double> valueForCycleSeconds (SynthesisParameter rateParameter, double seconds,
                                            std::optional<double> regionSeconds) noexcept;

// Whether the rate or time parameter currently follows the tempo. The spawn rate follows
// spawnSync; grainSync only chooses its division.
bool isSynced (SynthesisParameter rateParameter, const RegionParameters& region,
               const GlobalParameters& global) noexcept;

// The metronome meter (0 "2/4" .. 6 "12/8") of a stored value; 4/4 (2) for anything unusable.
int meterIndex (double value) noexcept;

// Quarter notes per bar (7/8 has 3.5), the click length in quarter notes, and the clicks per
// bar of a meter. An index outside 0..6 reads as 4/4.
double beatsPerBar (int meter) noexcept;
double clickBeatLength (int meter) noexcept;
int clicksPerBar (int meter) noexcept;

} // namespace quillmere
