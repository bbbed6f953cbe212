// Turns a source recording of any supported kind into one shared AudioSampleData at the
// file's own rate: sniffs the kind and sends the file to the reader that takes it.
#pragma once

#include "model/AudioSampleData.h"

#include <filesystem>
#include <memory>
#include <string>

namespace juce
{
class AudioFormat;
}

namespace quillmere::plugin
{

// Worker thread only, for every decoder here: each throws AudioFileError with a sentence
// for the user and returns no partial result. A path that is not a regular file (a folder,
// a FIFO, a device) is refused before anything could block.

// Kinds WAV to MP3 go to readAudioFile, MP4/M4A and unrecognised files to
// readCompressedAudio.
std::shared_ptr<AudioSampleData> decodeAudioFile (const std::filesystem::path& path, double maxSeconds);

// WAV (our reader, JUCE for what it declines), AIFF and FLAC (JUCE), CAF (our reader) and
// MP3 (decoded raw, then trimmed to its gapless length).
std::shared_ptr<AudioSampleData> readAudioFile (const std::filesystem::path& path, double maxSeconds);

// Reads the file through one of JUCE's formats. An AIFF file yields at most the whole
// frames it holds, whatever its header promises.
std::shared_ptr<AudioSampleData> readWithJuceFormat (juce::AudioFormat& format, const std::filesystem::path& path,
                                                     double maxSeconds);

// True for a regular file (links followed) whose extension is one of audioFileExtensions,
// in any case.
bool isSupportedAudioFile (const std::filesystem::path& path);

// "wav;wave;aif;aiff;aifc;caf;flac;mp3;m4a;mp4;aac"
const char* audioFileExtensions() noexcept;

// The file chooser's pattern: "*.wav;*.wave;…;*.aac".
std::string audioFileWildcard();

} // namespace quillmere::plugin
