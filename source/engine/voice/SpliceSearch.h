// Where a new loop segment should start so that its envelope lines up with the segment it
// follows: the lag of best normalised correlation on the source's decimated envelope.
#pragma once

#include "engine/voice/SourceAnalysis.h"

#include <cstdint>

namespace quillmere
{

// The lag in source frames (a multiple of the analysis's decimation) to add to `newStart`
// so that `window` frames from there resemble `window` frames from `previousPosition` most,
// searched `search` frames either way. 0 when an input is not finite, the window or search
// is too short, or either stretch would leave the region [regionStart, regionEnd) or the
// envelope. Of equal scores the earliest lag wins. Allocation-free; audio thread safe.
std::int64_t findSplicePoint (const SourceAnalysis& analysis, double previousPosition, double newStart,
                              double window, double search, std::int64_t regionStart,
                              std::int64_t regionEnd) noexcept;

} // namespace quillmere
