// The AIFF chunk walk that bounds what JUCE's reader may read.
#include "audiofile/AiffLayout.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quillmere::plugin
{

// Returns 0 unless the file starts with a FORM header of type AIFF or AIFC that holds both a
// usable COMM chunk and an SSND chunk.
std::int64_t aiffFramesHeld (const RegularFile& file)
{
    std::array<unsigned char, 12> header {};

    if (file.readAt (0, header.data(), header.size()) != header.size() || std::memcmp (header.data(), "FORM", 4) != 0
        || (std::memcmp (header.data() + 8, "AIFF", 4) != 0 && std::memcmp (header.data() + 8, "AIFC", 4) != 0))
        return 0;

    // The walk ends at the FORM's declared size plus its 8-byte header, or at the file's end if
    // that comes first.
    const std::int64_t end = std::min (file.size(), std::int64_t { 8 } + bigEndian32 (header.data() + 4));
    std::int64_t bytesPerFrame = 0;
    std::int64_t soundStart = -1;
    std::int64_t at = 12;

    // Each chunk needs an 8-byte header, so the walk stops when fewer bytes remain; a short read
    // also stops it.
    while (end - at >= 8)
    {
        std::array<unsigned char, 8> chunk {};

        if (file.readAt (at, chunk.data(), chunk.size()) != chunk.size())
            break;

        const std::int64_t payload = at + 8;
        const std::int64_t size = bigEndian32 (chunk.data() + 4);

        if (std::memcmp (chunk.data(), "COMM", 4) == 0)
        {
            std::array<unsigned char, 8> common {};

            if (file.readAt (payload, common.data(), common.size()) != common.size())
                break;

            // JUCE's own arithmetic: channels × bits ÷ 8, so both sides agree on the frame.
            const std::int64_t channels = (common[0] << 8) | common[1];
            // Channels are at payload bytes 0..1 and the sample size at 6..7, big-endian. For
            // example 2 channels of 24 bits give 6 bytes per frame.
            const std::int64_t bits = (common[6] << 8) | common[7];
            bytesPerFrame = (channels * bits) >> 3;
        }
        else if (std::memcmp (chunk.data(), "SSND", 4) == 0)
        {
            std::array<unsigned char, 4> offset {};

            if (file.readAt (payload, offset.data(), offset.size()) != offset.size())
                break;

            // The sound starts behind the offset and block-size fields, plus the offset.
            soundStart = payload + 8 + bigEndian32 (offset.data());
        }

        // Chunks are padded to even lengths: a 5-byte chunk at 12 has its payload at 20, ends at
        // 25, and the next chunk starts at 26.
        const std::int64_t chunkEnd = payload + size;
        at = chunkEnd + (chunkEnd & 1);
    }

    // A later COMM or SSND chunk overrides an earlier one.
    if (soundStart < 0 || bytesPerFrame <= 0 || soundStart >= file.size())
        return 0;

    // Counts from the sound start to the file's end rather than to the chunk's end, and integer
    // division drops a partial frame: 1000 bytes at 6 bytes per frame give 166.
    return (file.size() - soundStart) / bytesPerFrame;
}

} // namespace quillmere::plugin
