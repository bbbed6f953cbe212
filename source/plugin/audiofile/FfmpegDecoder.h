// FFmpeg behind a narrow door: decodes MP4/M4A (AAC, ALAC), ADTS AAC, MP3, FLAC and
// uncompressed AIFF/AIFC from a file that is already open, to raw float channels at the
// stream's own rate. Nothing else of FFmpeg is reachable: no URLs, no other demuxer, no other
// decoder, and none of FFmpeg's own gapless trimming, so that the callers trim exactly once.
// Nothing is allocated for audio before it has been decoded: a header that promises hours
// costs nothing until the frames are there.
#pragma once

#include "plugin/platform/RegularFile.h"

#include <cstdint>
#include <vector>

namespace quillmere::plugin
{

enum class FfmpegContainers
{
    mp3Only,      // the "mp3" demuxer with the MP3 decoder, no probing
    flacOnly,     // the "flac" demuxer with the FLAC decoder, no probing
    aiffOnly,     // the "aiff" demuxer (AIFF and AIFC) with the integer and float PCM decoders
    mp4AdtsOrMp3, // probed; only "mov" (MP4, M4A), ADTS "aac" and "mp3" are accepted
};

struct FfmpegLimits
{
    // Decoding stops with tooLong once frames ÷ rate exceeds maxSeconds.
    double maxSeconds = 0.0;

    // Refuse before decoding when the container states a longer duration than maxSeconds.
    bool refuseLongStatedDuration = false;
};

enum class FfmpegOutcome
{
    decoded = 0,
    notRecognised,  // not an accepted container, or its audio is not AAC, ALAC or MP3
    noAudioStream,
    unusableFormat, // the decoder cannot start, or its first output has no channels or rate
    readFailed,     // a read or decode error; errorCode holds FFmpeg's (negative) code
    formatChanged,  // rate or channel count changes after audio was collected
    unreadableFrame,// a later frame in a sample layout that cannot be converted
    tooLong,
};

struct FfmpegDecoding
{
    FfmpegOutcome outcome = FfmpegOutcome::notRecognised;
    int errorCode = 0;
    int sampleRate = 0;
    std::vector<std::vector<float>> channels; // as decoded: priming and padding included
};

// Worker thread only; single-threaded decoding, no global FFmpeg state is touched.
// Samples are floats as decoded, or integers scaled by 2^-31 after being moved to the top
// of a 32-bit word. A file cut short yields what precedes the cut: a decode error in the
// very last packet drops that packet, and a read error at the end of the file ends the
// stream; any earlier error fails the decode.
FfmpegDecoding decodeWithFfmpeg (const RegularFile& file, FfmpegContainers containers, const FfmpegLimits& limits);

} // namespace quillmere::plugin
