// Turns a source recording of any supported kind into one shared AudioSampleData at the
// file's own rate: sniffs the kind and sends the file to the reader that takes it.
#pragma once

#include "model/AudioSampleData.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::plugin
{

// Worker thread only, for every decoder here: each throws AudioFileError with a sentence
// for the user and returns no partial result. A path that is not a regular file (a folder,
// a FIFO, a device) is refused before anything could block.
//
// The file is opened once; the kind is sniffed from that open file and the same open file
// goes to the one reader that takes it (and to the gapless-tag reader), so a file replaced
// or growing meanwhile is never read as two different files. The path only names the
// result. No reader allocates more than the file's bytes can hold (uncompressed audio) or
// than has been decoded (compressed audio), and every decode stops as soon as it passes
// maxSeconds.

// Kinds WAV to MP3 go to readAudioFile, MP4/M4A and unrecognised files to
// readCompressedAudio.
std::shared_ptr<AudioSampleData> decodeAudioFile (const std::filesystem::path& path, double maxSeconds);

// WAV and CAF (our readers), AIFF/AIFC and FLAC (through FFmpeg) and MP3 (decoded raw
// through FFmpeg, then trimmed to its gapless length). A WAV file our reader declines gets
// "This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.".
std::shared_ptr<AudioSampleData> readAudioFile (const std::filesystem::path& path, double maxSeconds);

// True for a regular file (links followed) whose extension is one of audioFileExtensions,
// in any case.
bool isSupportedAudioFile (const std::filesystem::path& path);

// "wav;wave;aif;aiff;aifc;caf;flac;mp3;m4a;mp4;aac"
const char* audioFileExtensions() noexcept;

// The file chooser's pattern: "*.wav;*.wave;…;*.aac".
std::string audioFileWildcard();

} // namespace quillmere::plugin
