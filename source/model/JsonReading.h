// The reading rules shared by every JSON reader of the model: a null member is a missing
// one, a member of the wrong type is refused with a fixed phrase, and tolerant reads
// treat any failure as a missing value.
#pragma once

#include "model/FormatError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillmere
{

// The member under the key, or nullptr when the value is no object, the key is absent or
// it holds null. The pointer lives as long as the value.
const nlohmann::json* findMember (const nlohmann::json& value, std::string_view key);

// Each yields none for a missing or null key and never supplies a default. A member of
// the wrong type throws FormatError: the key in double quotes, then the reader's ending.

// Any JSON number, converted to double; else " is not a number".
std::optional<double> readNumber (const nlohmann::json& object, std::string_view key);

// Integers, signed or unsigned (an unsigned one beyond the int64 range reads as the
// largest int64 rather than wrapping to a negative number), and floating-point numbers
// that are finite, whole and of magnitude below 9e15; else " is not a whole number".
std::optional<std::int64_t> readWholeNumber (const nlohmann::json& object, std::string_view key);

// A JSON string; else " is not text".
std::optional<std::string> readText (const nlohmann::json& object, std::string_view key);

// A JSON boolean; else " is not true or false".
std::optional<bool> readSwitch (const nlohmann::json& object, std::string_view key);

// An array of booleans only; else " is not a list of switches".
std::optional<std::vector<bool>> readSwitchList (const nlohmann::json& object, std::string_view key);

// A copy of the member, or null when there is none: for values a record carries unread.
nlohmann::json copyMember (const nlohmann::json& object, std::string_view key);

// Opens a record: throws "<subject> is not an object" unless the value is a JSON object.
void requireObject (const nlohmann::json& value, std::string_view subject);

namespace detail
{
    template <typename T> struct TolerantResult { using type = std::optional<T>; };
    template <typename T> struct TolerantResult<std::optional<T>> { using type = std::optional<T>; };
} // namespace detail

// A tolerant read: runs the read and turns any std::exception (a FormatError, an error of
// the JSON library, anything else) into none, so that the field keeps its default.
template <typename Read>
auto readTolerantly (Read&& read) -> typename detail::TolerantResult<std::remove_cvref_t<std::invoke_result_t<Read&>>>::type
{
    try
    {
        return read();
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

} // namespace quillmere
