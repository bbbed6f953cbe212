// The dispatch by kind, the JUCE reading path over a regular file, and the MP3 path:
// decoded raw through the FFmpeg layer, then trimmed by the encoder's own tag.
#include "audiofile/AudioFileDecoding.h"

#include "model/FileNames.h"
#include "audiofile/AiffLayout.h"
#include "audiofile/AudioKinds.h"
#include "audiofile/CafReader.h"
#include "audiofile/CompressedAudioReading.h"
#include "audiofile/FfmpegDecoder.h"
#include "audiofile/Mp3GaplessInfo.h"
#include "platform/RegularFile.h"
#include "audiofile/WavReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace quillmere::plugin
{

namespace
{

constexpr const char* kExtensions = "wav;wave;aif;aiff;aifc;caf;flac;mp3;m4a;mp4;aac";

// JUCE readers fill the final channels in blocks of this many frames.
constexpr int kJuceBlockFrames = 65536;

// Without an encoder tag, an MP3 still carries the decoder's own delay at its start.
constexpr std::size_t kMp3DecoderDelayFrames = 529;

constexpr const char* kCannotOpen = "This file can't be opened.";
constexpr const char* kNoReader = "This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.";
constexpr const char* kNotAudio = "This file couldn't be read as audio.";
constexpr const char* kDamaged = "This file couldn't be read as audio: it ends early or is damaged.";
constexpr const char* kNoAudio = "This file doesn't contain any audio.";

// Reads a regular file for JUCE through positioned reads: a path is never opened again, so
// a file swapped for a FIFO after the check cannot reach JUCE.
class RegularFileInputStream final : public juce::InputStream
{
public:
    explicit RegularFileInputStream (std::unique_ptr<RegularFile> source) : file (std::move (source)) {}

    juce::int64 getTotalLength() override { return file->size(); }
    bool isExhausted() override { return position >= file->size(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = std::max<juce::int64> (newPosition, 0);
        return true;
    }

    int read (void* destination, int bytes) override
    {
        if (bytes <= 0)
            return 0;

        const auto got = file->readAt (position, destination, static_cast<std::size_t> (bytes));
        position += static_cast<juce::int64> (got);
        return static_cast<int> (got);
    }

private:
    std::unique_ptr<RegularFile> file;
    juce::int64 position = 0;
};

std::unique_ptr<RegularFile> openRegularFile (const std::filesystem::path& path)
{
    auto file = std::make_unique<RegularFile> (path);

    if (! file->isOpen())
        throw AudioFileError (kCannotOpen);

    return file;
}

// Folders, FIFOs and devices are refused before any reader looks at the path; a missing
// file goes on to the readers, which say so in their own words.
void refuseIfNotRegular (const std::filesystem::path& path)
{
    const RegularFile file (path);

    if (file.opening() == RegularFile::Opening::notRegularFile)
        throw AudioFileError (kCannotOpen);
}

// Moves every channel 529 frames earlier and pads the end with silence, keeping the length.
void dropDecoderDelay (AudioSampleData& data)
{
    for (auto& channel : data.channels)
    {
        const auto shift = std::min (kMp3DecoderDelayFrames, channel.size());
        std::move (channel.begin() + static_cast<std::ptrdiff_t> (shift), channel.end(), channel.begin());
        std::fill (channel.end() - static_cast<std::ptrdiff_t> (shift), channel.end(), 0.0f);
    }
}

std::shared_ptr<AudioSampleData> readMp3File (const std::filesystem::path& path, double maxSeconds)
{
    const auto file = openRegularFile (path);

    FfmpegLimits limits;
    limits.maxSeconds = maxSeconds;

    auto decoding = decodeWithFfmpeg (*file, FfmpegContainers::mp3Only, limits);

    switch (decoding.outcome)
    {
        case FfmpegOutcome::notRecognised:
        case FfmpegOutcome::noAudioStream:
            throw AudioFileError (kNoReader);
        case FfmpegOutcome::unusableFormat:
            throw AudioFileError (kNotAudio);
        case FfmpegOutcome::readFailed:
        case FfmpegOutcome::unreadableFrame:
            throw AudioFileError (kDamaged);
        case FfmpegOutcome::formatChanged:
            throw AudioFileError ("This file's audio format changes partway through, which isn't supported.");
        case FfmpegOutcome::tooLong:
        case FfmpegOutcome::decoded:
            break;
    }

    // The length limit applies to the decoded length before the trim; the layer stopped as
    // soon as it passed the limit, so a long file is refused here without being decoded whole.
    const auto frames = decoding.channels.empty() ? std::int64_t { 0 }
                                                  : static_cast<std::int64_t> (decoding.channels.front().size());
    checkAudioLength (frames, decoding.sampleRate, maxSeconds);

    if (decoding.outcome == FfmpegOutcome::tooLong)
        throw AudioFileError (kNotAudio);

    auto data = makeSampleData (path, decoding.sampleRate, 0, 0);
    data->channels = std::move (decoding.channels);

    if (const auto info = readMp3GaplessInfo (path))
        applyGaplessRange (*data, *info);
    else
        dropDecoderDelay (*data);

    if (data->channels.empty() || data->channels.front().empty())
        throw AudioFileError (kNoAudio);

    return data;
}

template <typename Format>
std::shared_ptr<AudioSampleData> readWithFormat (const std::filesystem::path& path, double maxSeconds)
{
    Format format;
    return readWithJuceFormat (format, path, maxSeconds);
}

} // namespace

std::shared_ptr<AudioSampleData> readWithJuceFormat (juce::AudioFormat& format, const std::filesystem::path& path,
                                                     double maxSeconds)
{
    auto file = openRegularFile (path);

    // JUCE's AIFF reader trusts the header's frame count and pads a short file with zeros.
    const bool isAiff = dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
    const std::int64_t framesHeld = isAiff ? aiffFramesHeld (*file) : -1;

    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new RegularFileInputStream (std::move (file)), true));

    if (reader == nullptr)
        throw AudioFileError (kNoReader);

    if (reader->numChannels == 0 || ! (reader->sampleRate > 0.0))
        throw AudioFileError (kNotAudio);

    if (framesHeld >= 0)
        reader->lengthInSamples = std::min<juce::int64> (reader->lengthInSamples, framesHeld);

    const std::int64_t frames = reader->lengthInSamples;
    checkAudioLength (frames, reader->sampleRate, maxSeconds);

    const int channels = static_cast<int> (reader->numChannels);
    auto data = makeSampleData (path, reader->sampleRate, channels, frames);
    std::vector<int*> destinations (static_cast<std::size_t> (channels));

    for (std::int64_t start = 0; start < frames; start += kJuceBlockFrames)
    {
        const int count = static_cast<int> (std::min<std::int64_t> (kJuceBlockFrames, frames - start));

        for (int c = 0; c < channels; ++c)
            destinations[static_cast<std::size_t> (c)] =
                reinterpret_cast<int*> (data->channels[static_cast<std::size_t> (c)].data() + start);

        if (! reader->read (destinations.data(), channels, start, count, false))
            throw AudioFileError (kDamaged);

        // Integer readers deliver samples at the top of a 32-bit word.
        if (! reader->usesFloatingPointData)
        {
            for (int c = 0; c < channels; ++c)
            {
                auto* samples = data->channels[static_cast<std::size_t> (c)].data() + start;

                for (int i = 0; i < count; ++i)
                {
                    std::int32_t value;
                    std::memcpy (&value, samples + i, sizeof value);
                    samples[i] = static_cast<float> (value) * (1.0f / 2147483648.0f);
                }
            }
        }
    }

    return data;
}

std::shared_ptr<AudioSampleData> readAudioFile (const std::filesystem::path& path, double maxSeconds)
{
    refuseIfNotRegular (path);

    const auto kind = sniffAudioFormat (path);

    switch (kind)
    {
        case AudioKind::wav:
            if (auto data = readWavFile (path, maxSeconds))
                return data;

            return readWithFormat<juce::WavAudioFormat> (path, maxSeconds);

        case AudioKind::aiff: return readWithFormat<juce::AiffAudioFormat> (path, maxSeconds);
        case AudioKind::caf:  return readCafFile (path, maxSeconds);
        case AudioKind::flac: return readWithFormat<juce::FlacAudioFormat> (path, maxSeconds);
        case AudioKind::mp3:  return readMp3File (path, maxSeconds);
        case AudioKind::mp4:
        case AudioKind::unknown:
            break;
    }

    throw AudioFileError ("This " + audioKindName (kind) + " file can't be decoded here. Convert it to WAV and load it again.");
}

std::shared_ptr<AudioSampleData> decodeAudioFile (const std::filesystem::path& path, double maxSeconds)
{
    refuseIfNotRegular (path);

    switch (sniffAudioFormat (path))
    {
        case AudioKind::mp4:
        case AudioKind::unknown:
            return readCompressedAudio (path, maxSeconds);
        default:
            return readAudioFile (path, maxSeconds);
    }
}

bool isSupportedAudioFile (const std::filesystem::path& path)
{
    std::error_code error;

    if (path.empty() || ! std::filesystem::is_regular_file (path, error))
        return false;

    const auto name = fileNameUtf8 (path);
    const auto dot = name.rfind ('.');

    if (dot == std::string::npos)
        return false;

    std::string extension = name.substr (dot + 1);

    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    std::string_view list (kExtensions);

    while (! list.empty())
    {
        const auto end = list.find (';');

        if (list.substr (0, end) == extension)
            return true;

        list = end == std::string_view::npos ? std::string_view {} : list.substr (end + 1);
    }

    return false;
}

const char* audioFileExtensions() noexcept
{
    return kExtensions;
}

std::string audioFileWildcard()
{
    return "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.caf;*.flac;*.mp3;*.m4a;*.mp4;*.aac";
}

} // namespace quillmere::plugin
