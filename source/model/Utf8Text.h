// UTF-8 checks and conversions: every text the model stores is valid UTF-8, whatever
// bytes a user, a file or another machine handed in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere
{

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The empty
// text is valid.
bool isValidUtf8 (std::string_view text) noexcept;

// The length (1..4) of the valid sequence that starts at the position, or 0 when none
// does (including a position at or past the end).
int utf8SequenceLength (std::string_view text, std::size_t position) noexcept;

// The text itself when it is valid UTF-8. Otherwise the whole text is read as
// ISO-8859-1: one invalid byte re-reads every byte, so no half-decoded mixture results.
std::string toValidUtf8 (std::string_view text);

// Wide text (UTF-32 here) to UTF-8; a value that is no code point (a surrogate, a
// negative value or one above U+10FFFF) becomes U+FFFD.
std::string toUtf8 (std::wstring_view text);

} // namespace quillmere
