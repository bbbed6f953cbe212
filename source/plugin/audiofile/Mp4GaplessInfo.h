// The gapless range of an MP4/M4A file: the first sound track's edit list, or else the
// "iTunSMPB" text that iTunes-style encoders write, read from the file's own boxes.
#pragma once

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/platform/RegularFile.h"

#include <filesystem>
#include <optional>

namespace quillmere::plugin
{

// `sampleRate` is the rate the audio was decoded at; the edit list's times are scaled to
// it. None when the file cannot be opened or is not a regular file, the rate is not above
// 0, the boxes hold no usable information, or a value does not fit 64 bits.
std::optional<GaplessInfo> readMp4GaplessInfo (const std::filesystem::path& path, double sampleRate);
std::optional<GaplessInfo> readMp4GaplessInfo (const RegularFile& file, double sampleRate);

} // namespace quillmere::plugin
