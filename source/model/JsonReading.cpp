// Lookup and typed reads of JSON members with the model's fixed messages.
#include "model/JsonReading.h"

#include <cmath>
#include <limits>

namespace quillmere
{

namespace
{
    // Builds the refusal as the key in double quotes followed by the ending, so key x with ending
    // " is not a number" gives "x" in quotes then " is not a number". The reserve counts the two
    // quote characters, and the message always leaves through FormatError.
    [[noreturn]] void throwMemberError (std::string_view key, std::string_view ending)
    {
        std::string message;
        message.reserve (key.size() + ending.size() + 2);
        message += '"';
        message += key;
        message += '"';
        message += ending;
        throwFormatError (message);
    }

    // Beyond 9e15 a double no longer says which whole number was meant.
    constexpr double kLargestWholeDouble = 9e15;
} // namespace

// Both readers and copyMember rest on this lookup, which is why a member that holds null behaves
// exactly like one that is absent.
const nlohmann::json* findMember (const nlohmann::json& value, std::string_view key)
{
    // A non-object value, such as an array or a number, yields nullptr, so every typed read of it
    // gives none rather than throwing.
    if (! value.is_object())
        return nullptr;

    const auto found = value.find (key);

    if (found == value.end() || found->is_null())
        return nullptr;

    return &*found;
}

std::optional<double> readNumber (const nlohmann::json& object, std::string_view key)
{
    const auto* member = findMember (object, key);

    if (member == nullptr)
        return std::nullopt;

    if (! member->is_number())
        throwMemberError (key, " is not a number");

    return member->get<double>();
}

std::optional<std::int64_t> readWholeNumber (const nlohmann::json& object, std::string_view key)
{
    const auto* member = findMember (object, key);

    if (member == nullptr)
        return std::nullopt;

    // The unsigned test must come first: the JSON library also counts unsigned numbers as
    // integers, and reading 18446744073709551615 as int64 would wrap it. Here it saturates to
    // 9223372036854775807 instead.
    if (member->is_number_unsigned())
    {
        constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();
        const auto value = member->get<std::uint64_t>();
        return value > static_cast<std::uint64_t> (kLargest) ? kLargest : static_cast<std::int64_t> (value);
    }

    if (member->is_number_integer())
        return member->get<std::int64_t>();

    if (member->is_number_float())
    {
        const auto value = member->get<double>();

        // Accepts 2.0 as 2, and refuses 2.5, 1e16, infinity and NaN, each falling through to the
        // refusal below.
        if (std::isfinite (value) && value == std::floor (value) && std::abs (value) < kLargestWholeDouble)
            return static_cast<std::int64_t> (value);
    }

    // Reached for any non-number (text, boolean, array, object) and for every floating-point value
    // that failed the test above.
    throwMemberError (key, " is not a whole number");
}

std::optional<std::string> readText (const nlohmann::json& object, std::string_view key)
{
    const auto* member = findMember (object, key);

    if (member == nullptr)
        return std::nullopt;

    if (! member->is_string())
        throwMemberError (key, " is not text");

    return member->get<std::string>();
}

std::optional<bool> readSwitch (const nlohmann::json& object, std::string_view key)
{
    const auto* member = findMember (object, key);

    if (member == nullptr)
        return std::nullopt;

    if (! member->is_boolean())
        throwMemberError (key, " is not true or false");

    return member->get<bool>();
}

std::optional<std::vector<bool>> readSwitchList (const nlohmann::json& object, std::string_view key)
{
    const auto* member = findMember (object, key);

    if (member == nullptr)
        return std::nullopt;

    if (! member->is_array())
        throwMemberError (key, " is not a list of switches");

    std::vector<bool> switches;
    switches.reserve (member->size());

    for (const auto& element : *member)
    {
        // One element that is not a boolean refuses the whole list; no partial list is returned.
        if (! element.is_boolean())
            throwMemberError (key, " is not a list of switches");

        switches.push_back (element.get<bool>());
    }

    return switches;
}

nlohmann::json copyMember (const nlohmann::json& object, std::string_view key)
{
    const auto* member = findMember (object, key);
    // Gives a JSON null both when the key is absent and when it holds null, so the caller cannot
    // tell the two apart.
    return member != nullptr ? *member : nlohmann::json();
}

void requireObject (const nlohmann::json& value, std::string_view subject)
{
    // The subject is used verbatim, so a subject "region" gives "region is not an object".
    if (! value.is_object())
        throwFormatError (std::string (subject) + " is not an object");
}

} // namespace quillmere
