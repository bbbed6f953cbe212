// Walks the chunks of a CAF file and reads its "data" in blocks of 16,384 frames.
#include "plugin/audiofile/CafReader.h"

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/PcmSamples.h"
#include "plugin/platform/ByteOrder.h"
#include "plugin/platform/RegularFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::plugin
{

namespace
{

constexpr std::int64_t kBlockFrames = 16384;
constexpr std::int64_t kChunkHeaderBytes = 12;
constexpr std::int64_t kEditCountBytes = 4;

bool isId (const unsigned char* p, const char (&id)[5]) noexcept
{
    return std::memcmp (p, id, 4) == 0;
}

struct CafDescription
{
    double sampleRate = 0.0;
    std::string formatId;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
};

CafDescription parseDescription (const unsigned char* p)
{
    CafDescription description;
    description.sampleRate = std::bit_cast<double> (bigEndian64 (p));
    description.formatId.assign (reinterpret_cast<const char*> (p + 8), 4);
    description.formatFlags = bigEndian32 (p + 12);
    description.bytesPerPacket = bigEndian32 (p + 16);
    description.framesPerPacket = bigEndian32 (p + 20);
    description.channelsPerFrame = bigEndian32 (p + 24);
    description.bitsPerChannel = bigEndian32 (p + 28);
    return description;
}

// The format code as the refusal shows it. A code is four printable ASCII characters ("aac ",
// "alac") and is shown as it is. Any other byte is written as \xNN: bytes that read as a
// direction control (U+202E in UTF-8) would reverse the rest of the sentence on screen, a line
// break would split it and a NUL would end it.
std::string shownFormatCode (std::string_view code)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string shown;

    for (const auto c : code)
    {
        const auto byte = static_cast<unsigned char> (c);

        if (byte >= 0x20 && byte <= 0x7E)
            shown += c;
        else
            shown += { '\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F] };
    }

    return shown;
}

// The sample layout, or none when the reader cannot take it.
std::optional<PcmLayout> layoutOf (const CafDescription& d) noexcept
{
    constexpr std::uint32_t kFloatFlag = 1;
    constexpr std::uint32_t kLittleEndianFlag = 2;

    const bool isFloat = (d.formatFlags & kFloatFlag) != 0;
    const auto bits = d.bitsPerChannel;

    const bool bitsFit = bits % 8 == 0
                      && (isFloat ? (bits == 32 || bits == 64) : (bits >= 8 && bits <= 32));

    // An infinite or not-a-number rate would pass "greater than 0" tests further on and
    // give a zero duration and an infinite conversion ratio.
    if (d.channelsPerFrame < 1 || d.channelsPerFrame > static_cast<std::uint32_t> (kMaxPcmChannels)
        || d.framesPerPacket != 1 || ! bitsFit || d.bytesPerPacket != d.channelsPerFrame * (bits / 8)
        || ! (d.sampleRate > 0.0) || ! std::isfinite (d.sampleRate))
        return std::nullopt;

    return PcmLayout { isFloat ? PcmEncoding::floatingPoint : PcmEncoding::signedInteger,
                       static_cast<int> (bits / 8),
                       (d.formatFlags & kLittleEndianFlag) == 0 };
}

} // namespace

std::shared_ptr<AudioSampleData> readCafFile (const std::filesystem::path& path, double maxSeconds)
{
    const RegularFile file (path);
    return readCafFile (file, path, maxSeconds);
}

std::shared_ptr<AudioSampleData> readCafFile (const RegularFile& file, const std::filesystem::path& path,
                                              double maxSeconds)
{
    if (! file.isOpen())
        throw AudioFileError ("This file can't be opened.");

    const auto fileSize = file.size();
    unsigned char header[8] {};

    if (file.readAt (0, header, sizeof (header)) < 4 || ! isId (header, "caff"))
        throw AudioFileError ("This file isn't a CAF file.");

    std::optional<CafDescription> description;
    std::int64_t audioStart = -1;
    std::int64_t audioLength = 0;

    // Sizes are signed 64-bit fields of the file: each is compared with the bytes left
    // before an offset moves, never added blindly.
    for (std::int64_t offset = 8; fileSize - offset >= kChunkHeaderBytes;)
    {
        unsigned char chunk[kChunkHeaderBytes] {};

        if (file.readAt (offset, chunk, sizeof (chunk)) < sizeof (chunk))
            break;

        const auto payload = offset + kChunkHeaderBytes;
        const auto bytesLeft = fileSize - payload;
        const auto size = static_cast<std::int64_t> (bigEndian64 (chunk + 4));

        if (isId (chunk, "data"))
        {
            // A negative size (-1 from a writer that could not seek back) runs to the end of
            // the file; a size under 4 leaves no audio.
            audioStart = payload + kEditCountBytes;
            audioLength = size < 0 ? bytesLeft - kEditCountBytes : size - kEditCountBytes;
            break;
        }

        if (isId (chunk, "desc"))
        {
            unsigned char fields[32] {};

            if (size < 32 || file.readAt (payload, fields, sizeof (fields)) < sizeof (fields))
                break;

            description = parseDescription (fields);
        }

        if (size < 0 || size >= bytesLeft)
            break;

        offset = payload + size;
    }

    if (! description.has_value() || audioStart < 0)
        throw AudioFileError ("This CAF file is damaged: it has no audio description or no audio.");

    if (description->formatId != "lpcm")
        throw AudioFileError ("This CAF file holds compressed audio (" + shownFormatCode (description->formatId)
                              + "), which can't be decoded on this platform. Convert it to WAV or M4A and load it again.");

    const auto layout = layoutOf (*description);

    if (! layout.has_value())
        throw AudioFileError ("This CAF file's audio layout isn't supported. Convert it to WAV and load it again.");

    const auto frameBytes = static_cast<std::int64_t> (description->bytesPerPacket);
    const auto available = std::max (std::min (audioLength, fileSize - audioStart), std::int64_t { 0 });
    const auto frames = available / frameBytes;
    const auto channels = static_cast<int> (description->channelsPerFrame);

    checkAudioLength (frames, description->sampleRate, maxSeconds);
    auto data = makeSampleData (path, description->sampleRate, channels, frames);

    std::vector<unsigned char> block (static_cast<std::size_t> (std::min (frames, kBlockFrames) * frameBytes));

    for (std::int64_t done = 0; done < frames;)
    {
        const auto count = std::min (kBlockFrames, frames - done);
        const auto bytes = static_cast<std::size_t> (count * frameBytes);

        if (file.readAt (audioStart + done * frameBytes, block.data(), bytes) < bytes)
            throw AudioFileError ("This CAF file ends early.");

        convertPcm (block.data(), *layout, count, *data, done);
        done += count;
    }

    return data;
}

} // namespace quillmere::plugin
