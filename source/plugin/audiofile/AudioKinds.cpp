// Sniffing, the shared sample buffer, the gapless range and the length limit.
#include "plugin/audiofile/AudioKinds.h"

#include "model/FileNames.h"
#include "plugin/platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillmere::plugin
{

namespace
{

constexpr std::size_t kSniffBytes = 64;

struct Head
{
    std::array<unsigned char, kSniffBytes> bytes {};
    std::size_t size = 0;

    // True only when all four bytes at offset were actually read and match; the literal's
    // terminating fifth byte is never compared. A 10-byte file therefore fails has (8, "WAVE"),
    // because 10 < 8 + 4.
    bool has (std::size_t offset, const char (&text)[5]) const noexcept
    {
        return size >= offset + 4 && std::memcmp (bytes.data() + offset, text, 4) == 0;
    }
};

Head readHead (const RegularFile& file, std::int64_t offset)
{
    Head head;
    // A short file leaves size below 64 and the unread bytes at zero; every test checks size, so
    // those zeros never match.
    head.size = file.readAt (offset, head.bytes.data(), head.bytes.size());
    return head;
}

// An MPEG audio layer III frame header: sync, a version that exists, layer III, a usable
// bit-rate index and a sample-rate index that is not reserved.
bool startsWithMp3Frame (const Head& head) noexcept
{
    if (head.size < 4)
        return false;

    const auto* b = head.bytes.data();
    // In the MPEG header, bits 4-3 of the second byte are the version, where 1 is reserved, and
    // bits 2-1 are the layer, where 1 means layer III. For FF FB 90 64: version 3, layer 1,
    // bit-rate index 9 and sample-rate index 0, so the frame is accepted.
    const int version = (b[1] >> 3) & 3;
    const int layer = (b[1] >> 1) & 3;

    return b[0] == 0xFF && b[1] >= 0xE0 && version != 1 && layer == 1
        && b[2] < 0xF0 && ((b[2] >> 2) & 3) != 3;
}

} // namespace

AudioKind sniffAudioFormat (const std::filesystem::path& path)
{
    // This overload opens its own file, which closes when the function returns.
    const RegularFile file (path);
    return sniffAudioFormat (file);
}

AudioKind sniffAudioFormat (const RegularFile& file)
{
    if (! file.isOpen())
        return AudioKind::unknown;

    auto head = readHead (file, 0);

    if (head.size >= 12 && (head.has (0, "RIFF") || head.has (0, "RF64") || head.has (0, "BW64"))
        && head.has (8, "WAVE"))
        return AudioKind::wav;

    // Another kind of "FORM" file (8SVX, for one) falls through to the later tests.
    if (head.has (0, "FORM") && head.size >= 12 && (head.has (8, "AIFF") || head.has (8, "AIFC")))
        return AudioKind::aiff;

    if (head.has (0, "caff"))
        return AudioKind::caf;

    // Checked before "fLaC" and ID3, so any file with "ftyp" at offset 4 counts as MP4 whatever
    // follows.
    if (head.size >= 8 && head.has (4, "ftyp"))
        return AudioKind::mp4;

    if (head.has (0, "fLaC"))
        return AudioKind::flac;

    // One ID3v2 tag may stand in front of FLAC or MP3 data; only one is skipped.
    if (head.size >= 10 && std::memcmp (head.bytes.data(), "ID3", 3) == 0)
    {
        const auto* b = head.bytes.data();
        // The 10-byte ID3v2 header is followed by a size in four syncsafe bytes of 7 bits each,
        // counting neither header nor footer. For size bytes 00 00 02 01: (2 << 7) | 1 = 257, plus
        // 10 gives 267, so the second read starts at offset 267.
        std::int64_t tagLength = 10;

        if ((b[5] & 0x10) != 0)
            tagLength += 10; // a footer

        tagLength += (std::int64_t { b[6] & 0x7F } << 21) | (std::int64_t { b[7] & 0x7F } << 14)
                   | (std::int64_t { b[8] & 0x7F } << 7) | std::int64_t { b[9] & 0x7F };

        head = readHead (file, tagLength);

        // After a tag, fewer than four bytes cannot hold a FLAC marker or an MP3 frame header.
        if (head.size < 4)
            return AudioKind::unknown;

        if (head.has (0, "fLaC"))
            return AudioKind::flac;
    }

    // Without a tag this tests the file's first bytes; after a tag, it tests the bytes that follow
    // it.
    return startsWithMp3Frame (head) ? AudioKind::mp3 : AudioKind::unknown;
}

std::string audioKindName (AudioKind kind)
{
    switch (kind)
    {
        case AudioKind::wav:     return "WAV";
        case AudioKind::aiff:    return "AIFF";
        case AudioKind::caf:     return "CAF";
        case AudioKind::flac:    return "FLAC";
        case AudioKind::mp3:     return "MP3";
        case AudioKind::mp4:     return "MP4/M4A";
        case AudioKind::unknown: break;
    }

    return "unknown";
}

std::shared_ptr<AudioSampleData> makeSampleData (const std::filesystem::path& path, double sampleRate,
                                                 int channelCount, std::int64_t frameCount)
{
    auto data = std::make_shared<AudioSampleData>();
    data->name = stemUtf8 (path);
    data->sampleRate = sampleRate;
    // Negative counts become zero. With (0, 0) the record has no channels, and callers that move
    // decoded channels in use that form.
    data->channels.resize (static_cast<std::size_t> (std::max (channelCount, 0)));

    for (auto& channel : data->channels)
        channel.resize (static_cast<std::size_t> (std::max (frameCount, std::int64_t { 0 })));

    return data;
}

void applyGaplessRange (AudioSampleData& data, const GaplessInfo& info)
{
    // With frames 10000, delay 576 and sampleCount 8000, start is 576 and count is min (8000,
    // 9424) = 8000. With frames 8500, the test below holds (7924 < 8000 and 8500 >= 8000), so
    // start becomes 0 and 8000 frames are kept. Without sampleCount, everything after the delay is
    // kept.
    const auto frames = data.frameCount();
    const auto delay = std::max (info.delay, std::int64_t { 0 });
    auto start = std::min (frames, delay);
    auto count = frames - start;

    if (info.sampleCount.has_value())
    {
        const auto sampleCount = *info.sampleCount;
        count = std::min (sampleCount, frames - start);

        // frames < delay + sampleCount, written so that a huge sampleCount cannot overflow.
        if (frames - delay < sampleCount && frames >= sampleCount)
        {
            start = 0;
            count = sampleCount;
        }
    }

    data.trim (start, count);
}

double checkAudioLength (std::int64_t frameCount, double sampleRate, double maxSeconds)
{
    if (frameCount <= 0)
        throw AudioFileError ("This file doesn't contain any audio.");

    // At 48000 Hz, 28,800,000 frames give exactly 600 s and pass; one frame more is refused.
    const double seconds = static_cast<double> (frameCount) / sampleRate;

    if (seconds > maxSeconds)
        throw AudioFileError (tooLongSentence (maxSeconds));

    return seconds;
}

std::string tooLongSentence (double maxSeconds)
{
    // The whole minutes of the limit; saturated so that an absurd limit still prints.
    const double minutes = std::trunc (maxSeconds / 60.0);
    using Limits = std::numeric_limits<std::int64_t>;
    // Casting a double at or beyond 2^63 to int64 is undefined behaviour, hence the saturation. A
    // NaN limit prints 0. A limit of 600 s prints 10, and 90 s prints 1.
    const std::int64_t shown = std::isnan (minutes) ? 0
                             : minutes >= 0x1p63 ? Limits::max()
                             : minutes < -0x1p63 ? Limits::min()
                             : static_cast<std::int64_t> (minutes);

    return "This file is longer than " + std::to_string (shown) + " minutes. Trim it and load it again.";
}

} // namespace quillmere::plugin
