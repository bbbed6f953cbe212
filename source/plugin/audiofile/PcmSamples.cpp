// One plain loop per sample layout, chosen once per block.
#include "plugin/audiofile/PcmSamples.h"

#include <array>
#include <bit>
#include <cstddef>

namespace quillmere::plugin
{

namespace
{

// Builds the word from the first `Bytes` bytes without sign extension, so the sample sits in the
// low bits: the three bytes 0x12 0x34 0x56 give 0x123456 big-endian and 0x563412 little-endian.
template <int Bytes, bool BigEndian>
std::uint64_t loadWord (const unsigned char* p) noexcept
{
    std::uint64_t word = 0;

    for (int i = 0; i < Bytes; ++i)
        word |= std::uint64_t { p[i] } << (BigEndian ? 8 * (Bytes - 1 - i) : 8 * i);

    return word;
}

template <PcmEncoding Encoding, int Bytes, bool BigEndian>
float toFloat (const unsigned char* p) noexcept
{
    const auto word = loadWord<Bytes, BigEndian> (p);

    // Floats are the word's bits reinterpreted as they stand, and only integer samples are shifted
    // and scaled.
    if constexpr (Encoding == PcmEncoding::floatingPoint)
    {
        if constexpr (Bytes == 4)
            return std::bit_cast<float> (static_cast<std::uint32_t> (word));
        else
            return static_cast<float> (std::bit_cast<double> (word));
    }
    else
    {
        // Shifting left by 32 − 8 × Bytes puts the sample's own sign bit at bit 31. The 16-bit
        // 0x8000 becomes 0x80000000, which is −2^31 and gives −1.0, and the 24-bit 0x7FFFFF
        // becomes 0x7FFFFF00, just under 1.
        auto top = static_cast<std::uint32_t> (word << (32 - 8 * Bytes));

        // For 8-bit unsigned, 0x80 is silence: shifted it is 0x80000000, and the flip makes it 0,
        // giving 0.0, while 0x00 becomes −2^31, giving −1.0.
        if constexpr (Encoding == PcmEncoding::unsignedInteger)
            top ^= 0x80000000u; // offset binary to two's complement

        return static_cast<float> (static_cast<std::int32_t> (top)) * 0x1p-31f;
    }
}

template <PcmEncoding Encoding, int Bytes, bool BigEndian>
void convertFrames (const unsigned char* bytes, std::int64_t frames, float* const* destinations, int channels) noexcept
{
    // Source bytes run frame by frame, each frame holding one sample per channel in order, and the
    // pointer moves `Bytes` per sample. Each destination is already offset by the caller, so
    // `frame` counts from that start.
    for (std::int64_t frame = 0; frame < frames; ++frame)
        for (int c = 0; c < channels; ++c, bytes += Bytes)
            destinations[c][frame] = toFloat<Encoding, Bytes, BigEndian> (bytes);
}

// Turns the run-time byte-order flag into a template argument, so the per-sample loop holds no
// branch on it.
template <PcmEncoding Encoding, int Bytes>
void convertEitherOrder (bool bigEndian, const unsigned char* bytes, std::int64_t frames,
                         float* const* destinations, int channels) noexcept
{
    if (bigEndian)
        convertFrames<Encoding, Bytes, true> (bytes, frames, destinations, channels);
    else
        convertFrames<Encoding, Bytes, false> (bytes, frames, destinations, channels);
}

} // namespace

bool isSupportedPcmLayout (const PcmLayout& layout) noexcept
{
    switch (layout.encoding)
    {
        case PcmEncoding::unsignedInteger: return layout.bytesPerSample == 1;
        case PcmEncoding::signedInteger:   return layout.bytesPerSample >= 1 && layout.bytesPerSample <= 4;
        case PcmEncoding::floatingPoint:   return layout.bytesPerSample == 4 || layout.bytesPerSample == 8;
    }

    // Reached only for an encoding value that none of the cases names.
    return false;
}

void convertPcm (const unsigned char* bytes, const PcmLayout& layout, std::int64_t frames,
                 AudioSampleData& data, std::int64_t firstFrame) noexcept
{
    const int channels = data.channelCount();

    // A channel count outside 1 to kMaxPcmChannels, or an unsupported layout, writes nothing and
    // reports nothing.
    if (channels < 1 || channels > kMaxPcmChannels || ! isSupportedPcmLayout (layout))
        return;

    // A fixed array, so no allocation happens per block. The check above keeps `channels` within
    // its size.
    std::array<float*, kMaxPcmChannels> destinations {};

    // Each pointer starts at `firstFrame`, so a caller converting block by block passes the frames
    // already done.
    for (int c = 0; c < channels; ++c)
        destinations[static_cast<std::size_t> (c)] = data.channels[static_cast<std::size_t> (c)].data() + firstFrame;

    const bool big = layout.bigEndian;
    auto* d = destinations.data();

    switch (layout.encoding)
    {
        case PcmEncoding::unsignedInteger:
            convertEitherOrder<PcmEncoding::unsignedInteger, 1> (big, bytes, frames, d, channels);
            break;

        case PcmEncoding::signedInteger:
            switch (layout.bytesPerSample)
            {
                case 1:  convertEitherOrder<PcmEncoding::signedInteger, 1> (big, bytes, frames, d, channels); break;
                case 2:  convertEitherOrder<PcmEncoding::signedInteger, 2> (big, bytes, frames, d, channels); break;
                case 3:  convertEitherOrder<PcmEncoding::signedInteger, 3> (big, bytes, frames, d, channels); break;
                // Only a width of 4 reaches the default, because isSupportedPcmLayout allows 1 to
                // 4 bytes.
                default: convertEitherOrder<PcmEncoding::signedInteger, 4> (big, bytes, frames, d, channels); break;
            }
            break;

        case PcmEncoding::floatingPoint:
            // The other supported float width is 8 bytes.
            if (layout.bytesPerSample == 4)
                convertEitherOrder<PcmEncoding::floatingPoint, 4> (big, bytes, frames, d, channels);
            else
                convertEitherOrder<PcmEncoding::floatingPoint, 8> (big, bytes, frames, d, channels);
            break;
    }
}

} // namespace quillmere::plugin
