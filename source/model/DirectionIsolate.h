// Names the program did not write, set apart from the sentence around them so that a
// right-to-left name, or a direction control inside one, cannot reorder that sentence.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{

// The invisible characters that steer the bidirectional algorithm: the Arabic letter mark
// (U+061C), the left-to-right and right-to-left marks (U+200E, U+200F), the embeddings,
// overrides and their end (U+202A–U+202E) and the isolates (U+2066–U+2069). They are never drawn.
bool isDirectionControl (char32_t character) noexcept;

// `name` (a file, project, preset or received-project name) as a left-to-right isolate to put
// inside a sentence: U+2066, the name, U+2069. An isolate ends every embedding and override
// opened inside it, so a U+202E in the name reverses nothing after it; a U+2069 in the name
// with nothing of the name's own to end is left out, since it would end the isolate early, and
// isolates the name opens are ended with it. A line or paragraph break in the name, which would
// end the isolate early, becomes a space. Left to right rather than first-strong, because
// the interface reads left to right: "שלום.wav" keeps ".wav" on its right, as a file name.
// Text that is not valid UTF-8 is read as ISO-8859-1 first, as everywhere names are shown.
// For texts on screen only: the marks are never stored. Any thread.
std::string isolatedName (std::string_view name);

// `text` (a sentence of the program's, which may hold names from isolatedName) without the
// isolates isolatedName put around its names: the words the user reads, for a record that no
// one lays out, such as the diagnostics log, since the marks are never stored. Each
// left-to-right isolate opened outside every other isolate, or inside one that goes, and ended
// before the paragraph ends goes, with its end: also a name set apart inside a reason that is
// itself set apart. What else lies inside is the name's and stays: its own direction controls,
// its own isolates of the other kinds, and the ends isolatedName added for isolates the name
// left open, which cannot be told from ends of the name's own; a left-to-right isolate of the
// name's own goes, as it cannot be told from one put around a name. Every other mark, an
// isolate opened another way or never ended, or an end with nothing to end, was not put there
// around a name and stays too. Any thread.
std::string withoutNameIsolates (std::string_view text);

} // namespace quillmere
