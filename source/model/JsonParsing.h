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

// The deepest a value that a project carries unread may nest, counted from the value itself.
// "project.json" holds such a value two levels down ({"state": {"motion": value}}) and the
// host's state one level down, so one limit on the value keeps every document that holds it
// within kMaxJsonNesting: what the program writes, it reads back.
inline constexpr int kMaxCarriedJsonNesting = kMaxJsonNesting - 2;

// True when arrays and objects nest more than `limit` deep in the value (a number, text or
// null nests 0 deep, an empty list 1). Walks without recursion and stops at the first level
// too deep. Any thread.
bool nestsDeeperThan (const nlohmann::json& value, int limit);

// The whole text as one JSON value: strict JSON (no comments, nothing after the value,
// strings in valid UTF-8). Gives none when the text is not such JSON or when arrays and
// objects are nested more than kMaxJsonNesting deep; the depth is refused while parsing,
// so a deep text costs neither stack nor memory. The caller words the refusal. Any thread.
std::optional<nlohmann::json> parseJsonText (std::string_view text);

} // namespace quillmere
