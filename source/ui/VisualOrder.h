// Right-to-left text put into the order it is drawn in, with its Arabic letters joined.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::plugin
{

// The place visualOrder leaves empty where a lam-alef ligature took the other of its two places.
inline constexpr char32_t kLigatureFill = 0xFEFF;

// Whether any line of `text` may be drawn in another order than it is stored: it holds a
// right-to-left letter or mark, an Arabic-Indic digit, or an embedding or override. An isolate
// around left-to-right text changes nothing. Any thread.
bool mayReorder (std::u32string_view text);

// A line of text, stored in logical order, in the order a left-to-right interface draws it from
// left to right: runs of Hebrew or Arabic read right to left inside a left-to-right line, mirrored
// brackets included, and Arabic letters take the presentation form of their place in the word.
// The length never changes: a lam-alef ligature takes one of its two places and leaves U+FEFF in
// the other. None when the line is drawn as it is stored, as every line without a right-to-left
// character is. Any thread.
std::optional<std::u32string> visualOrder (std::u32string_view logical);

// A full stop of an ellipsis in what visualLines returns, for the layout to draw as '.'.
inline constexpr char32_t kEllipsisDot = 0x2024;

// One line of a paragraph, broken in reading order, and the full stops of the ellipsis that
// ends it when it was cut short there (none, or as many as fitted, up to three).
struct ReadingLine
{
    std::u32string text;
    int ellipsisDots = 0;
};

// The lines of one paragraph, each put into the order it is drawn in by itself, as visualOrder
// does. An embedding, override or isolate still open at the end of a line is opened again at
// the start of the next, so a name broken across two lines keeps its own direction on both; a
// first-strong isolate is opened again with the direction it took from the whole paragraph. An
// ellipsis follows the line's last character in reading order and takes the direction of the
// run it ends: after right-to-left letters it stands on their left, its full stops returned as
// kEllipsisDot. What comes back is exactly what is drawn, left to right: the direction controls
// and the places a ligature emptied are left out. Any thread.
std::vector<std::u32string> visualLines (const std::vector<ReadingLine>& paragraphLines);

} // namespace quillmere::plugin
