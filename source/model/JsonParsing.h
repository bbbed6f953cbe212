// Parsing JSON text that comes from outside the program (project packages, host states)
// into a value tree that every later copy and write can handle safely.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace quillmere
{

// Far deeper than any project or state the system writes (about six levels), yet shallow
// enough that copying and writing a value, which recurse once per level, stay within the
// stack of any thread that reads a project, a host's state-call thread included.
inline constexpr int kMaxJsonNesting = 256;

// The whole text as one JSON value: strict JSON (no comments, nothing after the value,
// strings in valid UTF-8). Gives none when the text is not such JSON or when arrays and
// objects are nested more than kMaxJsonNesting deep; the depth is refused while parsing,
// so a deep text costs neither stack nor memory. The caller words the refusal. Any thread.
std::optional<nlohmann::json> parseJsonText (std::string_view text);

} // namespace quillmere
