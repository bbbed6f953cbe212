// Walks the chunks of a WAV file and reads its "data" in blocks of 16,384 frames.
#include "plugin/audiofile/WavReader.h"

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/PcmSamples.h"
#include "plugin/platform/ByteOrder.h"
#include "plugin/platform/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quillmere::plugin
{

namespace
{

// Bounds the read buffer to 16384 × frame bytes. At 64 channels of 8 bytes that is 16384 × 512 = 8
// MiB.
constexpr std::int64_t kBlockFrames = 16384;
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF; // an RF64 chunk size that lives in "ds64"

// Compares four bytes only: the literal's fifth character is its terminator and is never looked
// at.
bool isId (const unsigned char* p, const char (&id)[5]) noexcept
{
    return std::memcmp (p, id, 4) == 0;
}

// Raw values from the "fmt " chunk, which are trusted only after isReadable accepts them.
struct WavFormat
{
    std::optional<PcmEncoding> encoding; // none: a format tag this reader does not read
    int channels = 0;
    std::uint32_t sampleRate = 0;
    int bitsPerSample = 0;
};

// Needs at least 16 bytes, because it reads through byte 15. Bytes 8 to 13 (byte rate and block
// alignment) are not used, and the frame size is worked out from channels and bits instead.
WavFormat parseFormat (const unsigned char* payload, std::size_t length) noexcept
{
    WavFormat format;
    const auto tag = littleEndian16 (payload);
    format.channels = static_cast<int> (littleEndian16 (payload + 2));
    format.sampleRate = littleEndian32 (payload + 4);
    format.bitsPerSample = static_cast<int> (littleEndian16 (payload + 14));

    // The extensible tag names the real format in the first two bytes of its sub-format.
    auto effectiveTag = tag;

    // In the extensible layout the sub-format starts at byte 24 of the payload. A chunk too short
    // to hold it gets tag 0, which leaves the encoding empty.
    if (tag == 0xFFFE)
        effectiveTag = length >= 26 ? littleEndian16 (payload + 24) : 0;

    // Tag 1 is integer PCM, which is unsigned only at 8 bits, and tag 3 is IEEE float. Any other
    // tag leaves the encoding empty, so the file is declined.
    if (effectiveTag == 1)
        format.encoding = format.bitsPerSample == 8 ? PcmEncoding::unsignedInteger : PcmEncoding::signedInteger;
    else if (effectiveTag == 3)
        format.encoding = PcmEncoding::floatingPoint;

    return format;
}

bool isReadable (const WavFormat& format) noexcept
{
    if (! format.encoding.has_value() || format.channels < 1 || format.channels > kMaxPcmChannels
        || format.sampleRate == 0)
        return false;

    const int bits = format.bitsPerSample;

    if (*format.encoding == PcmEncoding::floatingPoint)
        return bits == 32 || bits == 64;

    // Each width here is a whole number of bytes, so `bitsPerSample / 8` below always meets
    // isSupportedPcmLayout.
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

std::shared_ptr<AudioSampleData> readWavFile (const std::filesystem::path& path, double maxSeconds)
{
    const RegularFile file (path);
    return readWavFile (file, path, maxSeconds);
}

std::shared_ptr<AudioSampleData> readWavFile (const RegularFile& file, const std::filesystem::path& path,
                                              double maxSeconds)
{
    // Throwing here, rather than declining, keeps other readers from trying the same path.
    if (file.opening() == RegularFile::Opening::notRegularFile)
        throw AudioFileError ("This file can't be opened.");

    // Any other failure to open only declines, so another reader may try.
    if (! file.isOpen())
        return nullptr;

    const auto fileSize = file.size();
    unsigned char header[12] {};

    // A header shorter than 12 bytes, or one without "WAVE" at byte 8, is not a WAV file.
    if (file.readAt (0, header, sizeof (header)) < sizeof (header) || ! isId (header + 8, "WAVE"))
        return nullptr;

    const bool isRf64 = isId (header, "RF64") || isId (header, "BW64");

    if (! isRf64 && ! isId (header, "RIFF"))
        return nullptr;

    // Collected while walking the chunks. A "ds64" size counts only if its chunk comes before
    // "data", because the walk stops at "data".
    std::optional<WavFormat> format;
    std::optional<std::uint64_t> ds64DataSize;
    std::int64_t dataStart = -1;
    std::int64_t dataLength = 0;

    // Every size comes from the file: it is compared with the bytes left before any
    // offset moves, so no field can push the walk past the end or wrap an offset.
    for (std::int64_t offset = 12; fileSize - offset >= 8;)
    {
        unsigned char chunk[8] {};

        // A short read of a chunk header ends the walk, and whatever was found before it is used.
        if (file.readAt (offset, chunk, sizeof (chunk)) < sizeof (chunk))
            break;

        const auto payload = offset + 8;
        // The loop condition leaves at least 8 bytes at `offset`, so this is never negative.
        const auto bytesLeft = static_cast<std::uint64_t> (fileSize - payload);
        const auto size = std::uint64_t { littleEndian32 (chunk + 4) };

        if (isId (chunk, "data"))
        {
            // The 64-bit size replaces the 32-bit one only for an RF64 marker with a "ds64" seen.
            // Either size is then clamped to what the file holds: a stated 1,000,000 bytes with
            // 600,000 left gives 600,000.
            const auto stated = isRf64 && size == kSizeInDs64 && ds64DataSize.has_value() ? *ds64DataSize : size;
            dataStart = payload;
            dataLength = static_cast<std::int64_t> (std::min (stated, bytesLeft));
            break;
        }

        if (isId (chunk, "fmt "))
        {
            unsigned char fields[40] {};
            // Reads at most 40 bytes, and `length` is what actually arrived. A later "fmt " chunk
            // replaces an earlier one.
            const auto length = file.readAt (payload, fields, static_cast<std::size_t> (std::min<std::uint64_t> (size, 40)));

            if (length < 16)
                return nullptr;

            format = parseFormat (fields, length);
        }
        else if (isRf64 && isId (chunk, "ds64"))
        {
            // RIFF size, data size, sample count: the data size is the one needed.
            unsigned char sizes[24] {};

            // A "ds64" shorter than 24 bytes, or a short read of it, is ignored, and "data" then
            // keeps its 32-bit size.
            if (size >= sizeof (sizes) && file.readAt (payload, sizes, sizeof (sizes)) == sizeof (sizes))
                ds64DataSize = littleEndian64 (sizes + 8);
        }

        // Chunks are padded to an even length, so a size of 7 skips 8. The size is at most
        // 0xFFFFFFFF, so adding 1 cannot overflow.
        const auto skip = size + (size & 1);

        // A chunk reaching or passing the end leaves no room for another header.
        if (skip >= bytesLeft)
            break;

        offset = payload + static_cast<std::int64_t> (skip);
    }

    // Declines unless a readable format and a "data" chunk were both found. A "fmt " chunk after
    // "data" is never seen.
    if (! format.has_value() || ! isReadable (*format) || dataStart < 0)
        return nullptr;

    // Accepted: from here on, problems are the user's to hear about.
    const PcmLayout layout { *format->encoding, format->bitsPerSample / 8, false };
    // At least 1 byte, since channels and bytes per sample are both at least 1, so the division
    // below is safe.
    const auto frameBytes = static_cast<std::int64_t> (format->channels) * layout.bytesPerSample;
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo (4 bytes a frame) give 2
    // frames.
    const auto frames = dataLength / frameBytes;
    const auto rate = static_cast<double> (format->sampleRate);

    // Called before the channels are allocated.
    checkAudioLength (frames, rate, maxSeconds);
    auto data = makeSampleData (path, rate, format->channels, frames);

    // Sized to the smaller of one block and the whole file. With zero frames it is empty and the
    // loop below does not run.
    std::vector<unsigned char> block (static_cast<std::size_t> (std::min (frames, kBlockFrames) * frameBytes));

    for (std::int64_t done = 0; done < frames;)
    {
        const auto count = std::min (kBlockFrames, frames - done);
        const auto bytes = static_cast<std::size_t> (count * frameBytes);

        // A file that shrank after its size was taken gives a short read here.
        if (file.readAt (dataStart + done * frameBytes, block.data(), bytes) < bytes)
            throw AudioFileError ("This WAV file ends early.");

        convertPcm (block.data(), layout, count, *data, done);
        done += count;
    }

    return data;
}

} // namespace quillmere::plugin
