// The interface typeface with a fallback per character: what Inter lacks (CJK, Arabic, Hebrew
// ...) is drawn from an installed face that has it, since JUCE on Linux draws a box instead.
#pragma once

#include "ui/InstalledFonts.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::plugin
{

// A character JUCE's GlyphArrangement lays out but never paints: what its own test calls
// whitespace, and the no-break spaces it lists.
bool paintsNoGlyph (char32_t character);

// Wraps a primary typeface whose characters are `coverage`. Text made only of characters the
// primary has (or that no installed face has) is measured and drawn by the primary unchanged;
// every other character comes from the installed face fontconfig prefers for it at
// `openTypeWeight`, on the primary's baseline at the same height. A line holding right-to-left
// letters is laid out in the order it is read (VisualOrder.h), with its Arabic letters joined:
// that serves JUCE's own windows, which fit, shorten and wrap what the typeface hands back as
// if it were in stored order. The direction controls (isDirectionControl) steer that order and
// are laid out as nothing: a space's glyph of no width. The interface's own texts go through
// ReadingOrderText.h instead. Name, style and metrics are the primary's.
// Message thread only, like everything that draws; a lock keeps the face table whole should a
// font be measured elsewhere.
class FallbackTypeface final : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, const void* primaryFontData, std::size_t primaryFontSize,
                      int openTypeWeight);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

    // `text` laid out left to right in the order it is stored, each character from its face: for
    // a layout that has already put its lines into the order they are drawn in.
    void getGlyphPositionsAsStored (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);

    // The wrapped typeface, for tests that compare against it.
    const juce::Typeface::Ptr& primaryTypeface() const noexcept { return primary; }

private:
    // The face that draws a character: -1 the primary, else an index into `faces`.
    int faceFor (juce::juce_wchar character);
    // `text` left to right as it stands, in runs of one face each.
    void layOutInRuns (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);
    // `text`, whose characters are `logical`, in its drawn order `visual` when it has one.
    void layOut (const juce::String& text, const std::u32string& logical, const std::optional<std::u32string>& visual,
                 juce::Array<int>& glyphs, juce::Array<float>& xOffsets);
    // A line whose drawn order `visual` differs from its stored order `logical`.
    void layOutReordered (const std::u32string& logical, const std::u32string& visual, juce::Array<int>& glyphs,
                          juce::Array<float>& xOffsets);
    juce::Typeface* typefaceOfGlyph (int glyphNumber, int& characterGlyph);

    const juce::Typeface::Ptr primary;
    const CharacterCoverage coverage;
    const int weight;

    juce::CriticalSection lock;
    std::vector<juce::Typeface::Ptr> faces;
    std::map<std::string, int> faceIndexOfFile; // "file#index" -> position in faces
    std::map<juce::juce_wchar, int> faceOfCharacter;
};

} // namespace quillmere::plugin
