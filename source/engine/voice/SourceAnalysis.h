// What the engine learns about its source once, when it is built: the source mixed to mono
// and decimated, and the onsets found in it, which the loop player starts segments on.
#pragma once

#include "engine/SourceView.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere
{

inline constexpr int kAnalysisDecimation = 4;

// Read-only once built, so the audio thread reads it without a lock.
struct SourceAnalysis
{
    // The source's signed mono average, one point per `decimation` frames; never empty. The
    // splice search compares stretches of it.
    std::vector<float> signal;
    int decimation = kAnalysisDecimation;

    // Onset positions in source frames, ascending.
    std::vector<std::int64_t> onsets;

    // The first onset after `position` (in source frames), or none. Binary search; any thread.
    std::optional<std::int64_t> nextOnsetAfter (double position) const noexcept;
};

// Mixes and decimates the whole source and finds its onsets. The only full pass over the
// source: called while an engine is built (Session worker or preview thread), never while
// rendering. A source without channels or frames gives one point of silence and no onsets.
SourceAnalysis buildSourceAnalysis (const SourceView& source, double sampleRate,
                                    int decimation = kAnalysisDecimation);

// Onsets, in source frames, of a decimated signal: blocks of 32 points whose energy jumps well
// above the blocks before them, at least 40 ms apart; frame 0 when the signal starts loud.
// Signals of eight whole blocks or fewer have none. Allocates; not for the audio thread.
std::vector<std::int64_t> detectOnsets (const float* signal, std::int64_t length, int decimation,
                                        double sampleRate);

} // namespace quillmere
