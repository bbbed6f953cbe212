// The platform's installed fonts, through fontconfig and FreeType: which characters a font has,
// which installed face has a character the interface typeface lacks, and a typeface made from
// such a face.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::plugin
{

// The characters a font holds glyphs for, read once from the font file's bytes (the bytes need
// not outlive it). An unreadable font covers nothing.
// Any thread: built once, read-only afterwards.
class CharacterCoverage
{
public:
    CharacterCoverage (const void* fontData, std::size_t size);
    ~CharacterCoverage();

    bool covers (juce::juce_wchar character) const noexcept;

private:
    struct Set;
    std::unique_ptr<Set> set;
};

// One face of an installed font file (a collection holds several, numbered from 0).
struct InstalledFace
{
    std::string file;
    int index = 0;
};

// The installed face fontconfig prefers for a sans-serif text of `openTypeWeight` (100..900)
// among those that have a glyph for `character`; none when no installed face has one. Asks
// fontconfig each time: callers keep the answer.
// Message thread only (it may read the font configuration from disk on first use).
std::optional<InstalledFace> installedFaceWithCharacter (juce::juce_wchar character, int openTypeWeight);

// A typeface drawing the glyphs of an installed face at the scale of JUCE's own typefaces
// (ascent + descent = 1); null when the face cannot be opened. It draws only the characters the
// face has: others have no glyph.
// Message thread only, like everything that draws.
juce::Typeface::Ptr loadInstalledFace (const InstalledFace& face);

} // namespace quillmere::plugin
