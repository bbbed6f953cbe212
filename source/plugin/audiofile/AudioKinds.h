// What every audio decoder shares: the kinds told apart by a file's first bytes, the
// decoded sample buffer and its gapless trim, and the length limit checked before any
// sample buffer is allocated.
#pragma once

#include "model/AudioSampleData.h"
#include "plugin/audiofile/AudioFileError.h"
#include "plugin/platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Everything here runs on the calling thread and keeps no state.
namespace quillmere::plugin
{

enum class AudioKind : std::int32_t
{
    wav = 0,
    aiff = 1,
    caf = 2,
    flac = 3,
    mp3 = 4,
    mp4 = 5, // MP4 and M4A
    unknown = 6,
};

// The longest source the session's jobs accept, in seconds.
inline constexpr double kMaxSourceSeconds = 600.0;

// The kind follows the bytes, never the extension. A path that cannot be opened, or that
// is not a regular file, is unknown. Reads at most 64 bytes twice; never blocks.
AudioKind sniffAudioFormat (const std::filesystem::path& path);
AudioKind sniffAudioFormat (const RegularFile& file);

// "WAV", "AIFF", "CAF", "FLAC", "MP3", "MP4/M4A" or "unknown".
std::string audioKindName (AudioKind kind);

// What an MP3 or MP4 encoder recorded about its padding: frames to drop at the start, and
// the frames of real audio when known.
struct GaplessInfo
{
    std::int64_t delay = 0;
    std::optional<std::int64_t> sampleCount;

    bool operator== (const GaplessInfo& other) const noexcept = default;
};

// A new record named after the path's stem, with that rate and that many channels of
// that many zero samples.
std::shared_ptr<AudioSampleData> makeSampleData (const std::filesystem::path& path, double sampleRate,
                                                 int channelCount, std::int64_t frameCount);

// Trims the decoded audio to the range the gapless information describes. A decoder that
// already dropped the delay leaves fewer frames than delay + sampleCount but at least
// sampleCount: then the first sampleCount frames are kept.
void applyGaplessRange (AudioSampleData& data, const GaplessInfo& info);

// The duration in seconds, or AudioFileError when there is no audio or it is longer than
// maxSeconds (exactly maxSeconds passes).
double checkAudioLength (std::int64_t frameCount, double sampleRate, double maxSeconds);

// "This file is longer than N minutes. Trim it and load it again.", N being maxSeconds in
// whole minutes: the sentence of checkAudioLength for a decode stopped at the limit.
std::string tooLongSentence (double maxSeconds);

} // namespace quillmere::plugin
