// Our reader of Core Audio Format files holding uncompressed linear PCM.
#pragma once

#include "model/AudioSampleData.h"
#include "plugin/platform/RegularFile.h"

#include <filesystem>
#include <memory>

namespace quillmere::plugin
{

// Worker thread. Returns the audio or throws AudioFileError with a sentence for the user.
// A path that is not a regular file (a FIFO, a device, a folder) is refused with "This
// file can't be opened." before anything could block.
std::shared_ptr<AudioSampleData> readCafFile (const std::filesystem::path& path, double maxSeconds);

// The same over a file that is already open; the path names the result only.
std::shared_ptr<AudioSampleData> readCafFile (const RegularFile& file, const std::filesystem::path& path,
                                              double maxSeconds);

} // namespace quillmere::plugin
