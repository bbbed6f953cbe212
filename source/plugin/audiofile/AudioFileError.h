// The exception through which every audio decoder and the resampler refuse a file: its
// message is a finished sentence to show the user.
#pragma once

#include <stdexcept>
#include <string>

namespace quillmere::plugin
{

class AudioFileError : public std::runtime_error
{
public:
    explicit AudioFileError (const std::string& sentence) : std::runtime_error (sentence) {}
    explicit AudioFileError (const char* sentence) : std::runtime_error (sentence) {}
};

} // namespace quillmere::plugin
