// Converts decoded audio to the host's sample rate, on the session's worker thread before
// an engine is built.
#pragma once

#include "model/AudioSampleData.h"

#include <memory>

namespace quillmere::plugin
{

// Consumes `data` and returns it at `targetRate`: the same object when the rates already
// agree or the target is not a rate (0, negative or not a number), else a new record of the
// same name and channel count holding round(frames × target ÷ source) frames, ties to
// even, at least 1. One channel is converted at a time.
// Throws AudioFileError when the source has more than 0x1FFFFFFF frames or the converter
// fails. Worker thread only: it allocates whole channels and takes a while.
std::shared_ptr<AudioSampleData> resampleToRate (std::shared_ptr<AudioSampleData> data, double targetRate);

} // namespace quillmere::plugin
