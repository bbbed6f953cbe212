// The dispatch by kind over one open file, and the paths through the FFmpeg layer: FLAC and
// AIFF as decoded, MP3 decoded raw and then trimmed by the encoder's own tag.
#include "plugin/audiofile/AudioFileDecoding.h"

#include "model/AsciiFolding.h"
#include "model/FileNames.h"
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/CafReader.h"
#include "plugin/audiofile/CompressedAudioReading.h"
#include "plugin/audiofile/FfmpegDecoder.h"
#include "plugin/audiofile/Mp3GaplessInfo.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/audiofile/WavReader.h"

#include <algorithm>
#include <string_view>

namespace quillmere::plugin
{

namespace
{

constexpr const char* kExtensions = "wav;wave;aif;aiff;aifc;caf;flac;mp3;m4a;mp4;aac";

// Without an encoder tag, an MP3 still carries the decoder's own delay at its start.
constexpr std::size_t kMp3DecoderDelayFrames = 529;

constexpr const char* kCannotOpen = "This file can't be opened.";
constexpr const char* kNoReader = "This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.";
constexpr const char* kNotAudio = "This file couldn't be read as audio.";
constexpr const char* kDamaged = "This file couldn't be read as audio: it ends early or is damaged.";
constexpr const char* kNoAudio = "This file doesn't contain any audio.";

std::unique_ptr<RegularFile> openRegularFile (const std::filesystem::path& path)
{
    auto file = std::make_unique<RegularFile> (path);

    // Folders, FIFOs and devices are refused before any reader looks at them.
    if (file->opening() == RegularFile::Opening::notRegularFile)
        throw AudioFileError (kCannotOpen);

    return file;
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

// FLAC, AIFF/AIFC or MP3 through the FFmpeg layer, as decoded: a cut file gives the frames
// it holds, and the decode stops as soon as it passes maxSeconds.
std::shared_ptr<AudioSampleData> readThroughFfmpeg (const RegularFile& file, const std::filesystem::path& path,
                                                    FfmpegContainers containers, double maxSeconds)
{
    if (! file.isOpen())
        throw AudioFileError (kCannotOpen);

    FfmpegLimits limits;
    limits.maxSeconds = maxSeconds;

    auto decoding = decodeWithFfmpeg (file, containers, limits);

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
            throw AudioFileError (tooLongSentence (maxSeconds));
        case FfmpegOutcome::decoded:
            break;
    }

    const auto frames = decoding.channels.empty() ? std::int64_t { 0 }
                                                  : static_cast<std::int64_t> (decoding.channels.front().size());
    checkAudioLength (frames, decoding.sampleRate, maxSeconds);

    auto data = makeSampleData (path, decoding.sampleRate, 0, 0);
    data->channels = std::move (decoding.channels);
    return data;
}

std::shared_ptr<AudioSampleData> readMp3File (const RegularFile& file, const std::filesystem::path& path,
                                              double maxSeconds)
{
    // The length limit applies to the decoded length before the trim.
    auto data = readThroughFfmpeg (file, path, FfmpegContainers::mp3Only, maxSeconds);

    if (const auto info = readMp3GaplessInfo (file))
        applyGaplessRange (*data, *info);
    else
        dropDecoderDelay (*data);

    if (data->channels.empty() || data->channels.front().empty())
        throw AudioFileError (kNoAudio);

    return data;
}

std::shared_ptr<AudioSampleData> readKnownKind (const RegularFile& file, AudioKind kind,
                                                const std::filesystem::path& path, double maxSeconds)
{
    switch (kind)
    {
        case AudioKind::wav:
            if (auto data = readWavFile (file, path, maxSeconds))
                return data;

            // Our reader is the only WAV reader: what it declines is not read.
            throw AudioFileError (file.isOpen() ? kNoReader : kCannotOpen);

        case AudioKind::aiff: return readThroughFfmpeg (file, path, FfmpegContainers::aiffOnly, maxSeconds);
        case AudioKind::caf:  return readCafFile (file, path, maxSeconds);
        case AudioKind::flac: return readThroughFfmpeg (file, path, FfmpegContainers::flacOnly, maxSeconds);
        case AudioKind::mp3:  return readMp3File (file, path, maxSeconds);
        case AudioKind::mp4:
        case AudioKind::unknown:
            break;
    }

    throw AudioFileError ("This " + audioKindName (kind) + " file can't be decoded here. Convert it to WAV and load it again.");
}

} // namespace

std::shared_ptr<AudioSampleData> readAudioFile (const std::filesystem::path& path, double maxSeconds)
{
    const auto file = openRegularFile (path);
    return readKnownKind (*file, sniffAudioFormat (*file), path, maxSeconds);
}

std::shared_ptr<AudioSampleData> decodeAudioFile (const std::filesystem::path& path, double maxSeconds)
{
    const auto file = openRegularFile (path);
    const auto kind = sniffAudioFormat (*file);

    switch (kind)
    {
        case AudioKind::mp4:
        case AudioKind::unknown:
            return readCompressedAudio (*file, path, maxSeconds);
        default:
            return readKnownKind (*file, kind, path, maxSeconds);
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

    const auto extension = foldedAscii (std::string_view (name).substr (dot + 1));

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
