// The one exception through which every reader of project, preset, package and
// host-state data refuses data it cannot accept.
#pragma once

#include <cstdint>
#include <memory>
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

    // A message that names something the data holds (an archive's entry): `message` keeps the
    // name as the data has it, as a sender is answered; `shownMessage` has it set apart, as a
    // name inside a sentence is shown.
    FormatError (Kind errorKind, const std::string& message, const std::string& shownMessage)
        : std::runtime_error (message), kind (errorKind), shown (std::make_shared<const std::string> (shownMessage))
    {
    }

    // The message as a screen shows it: what(), with any name the data supplied set apart.
    const char* shownText() const noexcept { return shown != nullptr ? shown->c_str() : what(); }

    Kind kind = Kind::malformed;

private:
    // Shared, so that copying the exception (as throwing and catching may) cannot throw.
    std::shared_ptr<const std::string> shown;
};

// Throws a malformed-data FormatError with the given phrase.
[[noreturn]] inline void throwFormatError (const std::string& message)
{
    throw FormatError (FormatError::Kind::malformed, message);
}

} // namespace quillmere
