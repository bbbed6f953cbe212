// Our reader of WAV files: "RIFF", "RF64" and "BW64" (sizes from "ds64") holding
// integer PCM of 8 (unsigned), 16, 24 or 32 bits or IEEE floats of 32 or 64 bits, plain or
// extensible. Lengths never exceed what the file holds: a cut-off file gives the whole
// frames it still has, never added silence.
#pragma once

#include "model/AudioSampleData.h"
#include "plugin/platform/RegularFile.h"

#include <filesystem>
#include <memory>

namespace quillmere::plugin
{

// Worker thread. Returns nullptr when it declines the file (it cannot be opened, is no WAV
// file, or holds data outside the layouts above), so another reader may try. Once it has
// accepted the file it returns the audio or throws AudioFileError. A path that is not a
// regular file (a FIFO, a device, a folder) is refused with "This file can't be opened."
// before anything could block.
std::shared_ptr<AudioSampleData> readWavFile (const std::filesystem::path& path, double maxSeconds);

// The same over a file that is already open; the path names the result only.
std::shared_ptr<AudioSampleData> readWavFile (const RegularFile& file, const std::filesystem::path& path,
                                              double maxSeconds);

} // namespace quillmere::plugin
