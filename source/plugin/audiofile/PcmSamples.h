// Interleaved linear PCM as our WAV and CAF readers find it, turned into the float
// channels of a decoded record.
#pragma once

#include "model/AudioSampleData.h"

#include <cstdint>

namespace quillmere::plugin
{

// The most channels our WAV and CAF readers take.
inline constexpr int kMaxPcmChannels = 64;

enum class PcmEncoding
{
    unsignedInteger = 0, // offset binary: 8-bit WAV
    signedInteger = 1,
    floatingPoint = 2,
};

struct PcmLayout
{
    PcmEncoding encoding = PcmEncoding::signedInteger;
    int bytesPerSample = 2;
    bool bigEndian = false;
};

// Integers of 1 to 4 bytes (unsigned ones of 1 byte only) and floats of 4 or 8 bytes.
bool isSupportedPcmLayout (const PcmLayout& layout) noexcept;

// Converts `frames` interleaved frames of `data.channelCount()` samples each into the
// channels, starting at frame `firstFrame`. Integers are moved to the top of a 32-bit word
// and scaled by 2^-31, so every width spans -1 to just under 1; 64-bit floats are narrowed.
// The layout must be supported and the channels long enough.
void convertPcm (const unsigned char* bytes, const PcmLayout& layout, std::int64_t frames,
                 AudioSampleData& data, std::int64_t firstFrame) noexcept;

} // namespace quillmere::plugin
