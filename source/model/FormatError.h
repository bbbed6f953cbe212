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
    enum class Kind : std::int32_t
    {
        // Damaged, or not data of this format at all. The message is a short lower-case
        // phrase that the caller puts into its own sentence.
        malformed = 0,
        // Written by a newer version of the format. The message is a whole sentence.
        newerVersion = 1,
    };

    FormatError (Kind errorKind, const std::string& message)
        : std::runtime_error (message), kind (errorKind)
    {
    }

    Kind kind = Kind::malformed;
};

// Throws a malformed-data FormatError with the given phrase.
[[noreturn]] inline void throwFormatError (const std::string& message)
{
    throw FormatError (FormatError::Kind::malformed, message);
}

} // namespace quillmere
