// readCompressedAudio on top of the FFmpeg layer: the outcomes become sentences, the
// channels become the shared record, and MP4 files get their gapless trim.
#include "plugin/audiofile/CompressedAudioReading.h"

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/FfmpegDecoder.h"
#include "plugin/audiofile/Mp4GaplessInfo.h"
#include "plugin/platform/RegularFile.h"

#include <cmath>
#include <cstdio>

namespace quillmere::plugin
{

namespace
{

// The decoded length may pass the maximum by this much: encoder priming and padding are
// still in it, and an edit list trims them only afterwards.
constexpr double kDecodedSecondsAllowance = 1.0;

std::string tooLongSentence (double maxSeconds)
{
    // The whole minutes of the limit; a limit beyond any real length prints as 0.
    const double minutes = std::trunc (maxSeconds / 60.0);
    const auto shown = std::fabs (minutes) < 0x1p62 ? static_cast<std::int64_t> (minutes) : std::int64_t { 0 };

    return "This file is longer than " + std::to_string (shown) + " minutes. Trim it and load it again.";
}

[[noreturn]] void refuse (const FfmpegDecoding& decoding, double maxSeconds)
{
    switch (decoding.outcome)
    {
        case FfmpegOutcome::noAudioStream:
            throw AudioFileError ("This file has no audio.");
        case FfmpegOutcome::unusableFormat:
            throw AudioFileError ("This file's audio can't be decoded on this computer. Convert it to WAV and load it again.");
        case FfmpegOutcome::readFailed:
            throw AudioFileError ("This file's audio couldn't be decoded (" + errorCodeText (decoding.errorCode) + ").");
        case FfmpegOutcome::unreadableFrame:
            throw AudioFileError ("This file's audio couldn't be decoded.");
        case FfmpegOutcome::formatChanged:
            throw AudioFileError ("This file's audio format changes partway through, which isn't supported.");
        case FfmpegOutcome::tooLong:
            throw AudioFileError (tooLongSentence (maxSeconds));
        case FfmpegOutcome::notRecognised:
        case FfmpegOutcome::decoded:
            break;
    }

    throw AudioFileError ("This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.");
}

} // namespace

std::string errorCodeText (std::int32_t code)
{
    char text[16];
    std::snprintf (text, sizeof text, "0x%08X", static_cast<unsigned int> (static_cast<std::uint32_t> (code)));
    return text;
}

std::shared_ptr<AudioSampleData> readCompressedAudio (const std::filesystem::path& path, double maxSeconds)
{
    // A FIFO or device would block or never end: it is refused like a file no decoder takes.
    const RegularFile file (path);
    return readCompressedAudio (file, path, maxSeconds);
}

std::shared_ptr<AudioSampleData> readCompressedAudio (const RegularFile& file, const std::filesystem::path& path,
                                                      double maxSeconds)
{
    FfmpegLimits limits;
    limits.maxSeconds = maxSeconds + kDecodedSecondsAllowance;
    limits.refuseLongStatedDuration = true;

    auto decoding = decodeWithFfmpeg (file, FfmpegContainers::mp4AdtsOrMp3, limits);

    if (decoding.outcome != FfmpegOutcome::decoded)
        refuse (decoding, maxSeconds);

    if (decoding.channels.empty() || decoding.channels.front().empty())
        throw AudioFileError ("This file doesn't contain any audio.");

    const double rate = static_cast<double> (decoding.sampleRate);
    auto data = makeSampleData (path, rate, 0, 0);
    data->channels = std::move (decoding.channels);

    if (sniffAudioFormat (file) == AudioKind::mp4)
        if (const auto info = readMp4GaplessInfo (file, rate))
            applyGaplessRange (*data, *info);

    if (data->channels.empty() || data->channels.front().empty())
        throw AudioFileError ("This file doesn't contain any audio.");

    return data;
}

} // namespace quillmere::plugin
