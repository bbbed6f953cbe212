// How many whole frames an AIFF or AIFC file really holds, from its own "COMM" and "SSND"
// chunks and its size, so that a header promising more never turns into silence.
#pragma once

#include "platform/RegularFile.h"

#include <cstdint>

namespace quillmere::plugin
{

// The chunks are walked as JUCE's AIFF reader walks them (within the "FORM" size, the last
// "COMM" and "SSND" winning, chunks aligned to even offsets), and the frames are counted
// from where the sound data starts to the end of the file. 0 when there is no sound data.
std::int64_t aiffFramesHeld (const RegularFile& file);

} // namespace quillmere::plugin
