// Right-to-left text put into the order it is drawn in, with its Arabic letters joined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::plugin
{

// A line of text, stored in logical order, in the order a left-to-right interface draws it from
// left to right: runs of Hebrew or Arabic read right to left inside a left-to-right line, mirrored
// brackets included, and Arabic letters take the presentation form of their place in the word.
// The length never changes: a lam-alef ligature takes one of its two places and leaves U+FEFF in
// the other. None when the line is drawn as it is stored, as every line without a right-to-left
// character is. Any thread.
std::optional<std::u32string> visualOrder (std::u32string_view logical);

} // namespace quillmere::plugin
