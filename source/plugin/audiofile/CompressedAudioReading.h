// Decoding of the kinds no other reader takes (MP4/M4A and unrecognised files such as ADTS
// AAC) through FFmpeg, trimmed to the MP4 gapless range.
#pragma once

#include "model/AudioSampleData.h"
#include "plugin/platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::plugin
{

// Worker thread only. Returns the audio at the file's own rate and channel count, or
// throws AudioFileError with a sentence for the user. A container that states more than
// maxSeconds + 1 s is refused before decoding, and decoding stops once more than
// maxSeconds + 1 s has been collected. Only MP4/M4A (AAC, ALAC), ADTS AAC and MP3 are
// decoded, through FFmpeg; files with an "ftyp" box are trimmed by readMp4GaplessInfo.
std::shared_ptr<AudioSampleData> readCompressedAudio (const std::filesystem::path& path, double maxSeconds);

// The same over a file that is already open; the path names the result only.
std::shared_ptr<AudioSampleData> readCompressedAudio (const RegularFile& file, const std::filesystem::path& path,
                                                      double maxSeconds);

// A decoder's error code as "0x" and eight upper-case hexadecimal digits of its 32-bit pattern.
std::string errorCodeText (std::int32_t code);

} // namespace quillmere::plugin
