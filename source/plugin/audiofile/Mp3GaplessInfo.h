// What a LAME-style "Xing"/"Info" frame at the start of an MP3 says about the encoder's
// delay and padding, so that the decoded audio can be trimmed to what was encoded.
#pragma once

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/platform/RegularFile.h"

#include <filesystem>
#include <optional>

namespace quillmere::plugin
{

// Reads at most 10 and 512 bytes. None when the file cannot be opened, is not a regular
// file, or its first frame carries no "Xing"/"Info" frame with a "LAME", "Lavc" or "Lavf"
// tag. The delay includes the decoder's own 529 frames; the sample count, present when
// the tag gives the frame count, is the frames of real audio.
std::optional<GaplessInfo> readMp3GaplessInfo (const std::filesystem::path& path);
std::optional<GaplessInfo> readMp3GaplessInfo (const RegularFile& file);

} // namespace quillmere::plugin
