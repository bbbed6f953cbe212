// The one exception through which every reader of project, preset, package and
// host-state data refuses data it cannot accept.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillmere
{

class FormatError : public std::runtime_error
{
public:
    // Kind 0: the data is malformed, and the message is a short lower-case phrase that
    // the caller puts into its own sentence. Kind 1: the data was written by a newer
    // version of its format, and the message is a whole sentence.
    FormatError (int kind, const std::string& message)
        : std::runtime_error (message), kind (static_cast<std::int32_t> (kind))
    {
    }

    std::int32_t kind = 0;
};

// Throws a FormatError of kind 0 (malformed) with the given phrase.
[[noreturn]] inline void throwFormatError (const std::string& message)
{
    throw FormatError (0, message);
}

} // namespace quillmere
