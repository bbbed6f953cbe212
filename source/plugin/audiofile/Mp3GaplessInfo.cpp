// The MP3 encoder tag reader: one ID3v2 tag skipped, then the first frame's side
// information, the Xing/Info fields and the encoder's delay and padding.
#include "plugin/audiofile/Mp3GaplessInfo.h"

#include "plugin/platform/ByteOrder.h"
#include "plugin/platform/RegularFile.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quillmere::plugin
{

namespace
{

// The decoder's own delay of an MPEG layer III stream, in frames.
constexpr std::int64_t kDecoderDelayFrames = 529;

// Enough for the largest layout read below: 4 + 32 + 8 + 4 + 4 + 100 + 4 + 24 = 180 bytes.
constexpr std::size_t kFrameProbeBytes = 512;

// Encoder tags that give the delay and padding at bytes 21 to 23.
constexpr std::size_t kEncoderTagBytes = 24;

// Checks the frame sync, a version field other than 1, the Layer III code, and that the bitrate
// index is not 15 and the sample-rate index not 3.
bool isLayer3FrameHeader (const unsigned char* b) noexcept
{
    const int version = (b[1] >> 3) & 3;
    const int layer = (b[1] >> 1) & 3;

    return b[0] == 0xFF && b[1] >= 0xE0 && version != 1 && layer == 1
        && b[2] < 0xF0 && ((b[2] >> 2) & 3) != 3;
}

bool hasText (const unsigned char* b, const char (&text)[5]) noexcept
{
    return std::memcmp (b, text, 4) == 0;
}

} // namespace

std::optional<GaplessInfo> readMp3GaplessInfo (const std::filesystem::path& path)
{
    const RegularFile file (path);
    return readMp3GaplessInfo (file);
}

std::optional<GaplessInfo> readMp3GaplessInfo (const RegularFile& file)
{
    if (! file.isOpen())
        return std::nullopt;

    std::array<unsigned char, 10> id3 {};
    std::int64_t frameStart = 0;

    if (file.readAt (0, id3.data(), id3.size()) == id3.size() && std::memcmp (id3.data(), "ID3", 3) == 0)
    {
        // The ID3v2 size holds seven bits per byte; flag 0x10 adds a 10-byte footer. Size bytes 00
        // 00 02 01 give 257, so the frame starts at 267.
        frameStart = 10 + ((id3[5] & 0x10) != 0 ? 10 : 0)
                   + ((std::int64_t { id3[6] & 0x7F } << 21) | (std::int64_t { id3[7] & 0x7F } << 14)
                      | (std::int64_t { id3[8] & 0x7F } << 7) | std::int64_t { id3[9] & 0x7F });
    }

    std::array<unsigned char, kFrameProbeBytes> bytes {};
    const auto size = file.readAt (frameStart, bytes.data(), bytes.size());
    const auto* b = bytes.data();

    if (size < 4 || ! isLayer3FrameHeader (b))
        return std::nullopt;

    // Version field 3 is MPEG-1, and channel mode 3 (top two bits of byte 3) is mono; together
    // they pick the side-information length that the Xing tag follows.
    const bool mpeg1 = ((b[1] >> 3) & 3) == 3;
    const bool mono = b[3] >= 0xC0;
    const std::size_t sideInformation = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);

    std::size_t at = 4 + sideInformation;

    if (size < at + 8 || ! (hasText (b + at, "Xing") || hasText (b + at, "Info")))
        return std::nullopt;

    // The flags are a 32-bit big-endian field, and only its lowest byte is tested.
    const unsigned flags = b[at + 7];
    at += 8;

    std::optional<std::uint32_t> frameCount;

    if ((flags & 1) != 0)
    {
        if (size < at + 4)
            return std::nullopt;

        frameCount = bigEndian32 (b + at);
        at += 4;
    }

    if ((flags & 2) != 0)
        at += 4;   // byte count
    if ((flags & 4) != 0)
        at += 100; // seek table
    if ((flags & 8) != 0)
        at += 4;   // quality

    if (size < at + kEncoderTagBytes
        || ! (hasText (b + at, "LAME") || hasText (b + at, "Lavc") || hasText (b + at, "Lavf")))
        return std::nullopt;

    // Delay and padding are two 12-bit numbers packed into three bytes. Bytes 24 00 3C give a
    // delay of 576 and padding of 60.
    const auto* delays = b + at + 21;
    const std::int64_t encoderDelay = (std::int64_t { delays[0] } << 4) | (delays[1] >> 4);
    const std::int64_t padding = (std::int64_t { delays[1] & 0x0F } << 8) | delays[2];

    GaplessInfo info;
    info.delay = encoderDelay + kDecoderDelayFrames;

    // With 1152 frames per MPEG-1 frame, 100 frames, padding 60 and delay 576, this gives 115200 −
    // 60 − 576 = 114564.
    if (frameCount.has_value())
        info.sampleCount = std::int64_t { *frameCount } * (mpeg1 ? 1152 : 576) - padding - encoderDelay;

    return info;
}

} // namespace quillmere::plugin
