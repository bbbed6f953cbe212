// Splits text into runs of the primary typeface and of installed faces, in the order a line is
// read, and routes each glyph back to the face that made it.
#include "ui/FallbackTypeface.h"
#include "ui/Utf32Text.h"
#include "ui/VisualOrder.h"

#include "model/DirectionIsolate.h"

#include <algorithm>
#include <string>

namespace quillmere::plugin
{
namespace
{
    // Glyph numbers of JUCE's FreeType typefaces are the characters themselves (at most
    // 0x10FFFF, 21 bits); the bits above say which installed face a glyph comes from (0: the
    // primary), so the renderer's glyph cache never mixes two faces' glyphs.
    constexpr int kCharacterBits = 21;
    constexpr int kCharacterMask = (1 << kCharacterBits) - 1;
    constexpr int kMostInstalledFaces = (1 << (31 - kCharacterBits)) - 2;

    // The faces faceFor returns besides the installed ones: the primary, and none at all for a
    // direction control, which no installed face has and Inter would draw as its box.
    constexpr int kPrimaryFace = -1;
    constexpr int kNoFace = -2;

    // Control characters keep the primary's own handling: they are never drawn.
    bool mayFallBack (juce::juce_wchar character)
    {
        return character >= 0x20 && character != 0x7f;
    }
} // namespace

bool paintsNoGlyph (char32_t character)
{
    const auto c = (juce::juce_wchar) character;
    return c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060 || juce::CharacterFunctions::isWhitespace (c);
}

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryTypeface, const void* primaryFontData,
                                    std::size_t primaryFontSize, int openTypeWeight)
    : juce::Typeface (primaryTypeface->getName(), primaryTypeface->getStyle()),
      primary (std::move (primaryTypeface)),
      coverage (primaryFontData, primaryFontSize),
      weight (openTypeWeight)
{
}

float FallbackTypeface::getAscent() const { return primary->getAscent(); }
float FallbackTypeface::getDescent() const { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const { return primary->isHinted(); }

int FallbackTypeface::faceFor (juce::juce_wchar character)
{
    // The marks that set a name apart inside a sentence (JUCE's own windows get such sentences
    // too) steer the order and are never seen.
    if (isDirectionControl ((char32_t) character))
        return kNoFace;

    if (! mayFallBack (character) || coverage.covers (character))
        return kPrimaryFace;

    const juce::ScopedLock scope (lock);
    if (const auto known = faceOfCharacter.find (character); known != faceOfCharacter.end())
        return known->second;

    int face = kPrimaryFace;
    if (const auto installed = installedFaceWithCharacter (character, weight))
    {
        const auto key = installed->file + "#" + std::to_string (installed->index);
        if (const auto loaded = faceIndexOfFile.find (key); loaded != faceIndexOfFile.end())
            face = loaded->second;
        else if ((int) faces.size() < kMostInstalledFaces)
            if (auto typeface = loadInstalledFace (*installed))
            {
                face = (int) faces.size();
                faces.push_back (std::move (typeface));
                faceIndexOfFile.emplace (key, face);
            }
    }
    faceOfCharacter.emplace (character, face);
    return face;
}

void FallbackTypeface::layOutInRuns (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // Runs of one face each; a run of the primary keeps its kerning. Text the primary covers
    // is one run, laid out by the primary alone.
    struct Run
    {
        int face;
        juce::String text;
    };
    std::vector<Run> runs;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        const int face = faceFor (character);
        if (runs.empty() || runs.back().face != face)
            runs.push_back ({ face, {} });
        runs.back().text += juce::String::charToString (character);
    }

    if (runs.size() <= 1 && (runs.empty() || runs.front().face == kPrimaryFace))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    xOffsets.add (0.0f);
    float x = 0.0f;
    for (const auto& run : runs)
    {
        if (run.face == kNoFace)
        {
            // The primary's glyph for a space, which draws nothing, with no width.
            juce::Array<int> spaceGlyph;
            juce::Array<float> spaceOffsets;
            primary->getGlyphPositions (" ", spaceGlyph, spaceOffsets);
            for (int i = 0; i < run.text.length(); ++i)
            {
                glyphs.add (spaceGlyph.isEmpty() ? 0 : spaceGlyph.getFirst());
                xOffsets.add (x);
            }
            continue;
        }

        juce::Typeface* typeface = primary.get();
        if (run.face >= 0)
        {
            const juce::ScopedLock scope (lock);
            typeface = faces[(std::size_t) run.face].get();
        }

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        typeface->getGlyphPositions (run.text, runGlyphs, runOffsets);
        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (run.face < 0 ? runGlyphs[i] : ((run.face + 1) << kCharacterBits) | (runGlyphs[i] & kCharacterMask));
            xOffsets.add (x + runOffsets[i + 1]);
        }
        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
    }
}

void FallbackTypeface::layOutReordered (const std::u32string& logical, const std::u32string& visual,
                                        juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    std::u32string shown;
    for (const auto character : visual)
        if (character != kLigatureFill)
            shown += character;

    const auto shownText = stringOf (shown);
    juce::Array<int> shownGlyphs;
    juce::Array<float> shownOffsets;
    layOutInRuns (shownText, shownGlyphs, shownOffsets);
    const int shownCount = std::min ((int) shown.size(), shownGlyphs.size());
    const float width = shownOffsets.isEmpty() ? 0.0f : shownOffsets.getLast();

    juce::Array<int> spaceGlyph;
    juce::Array<float> spaceOffsets;
    primary->getGlyphPositions (" ", spaceGlyph, spaceOffsets);
    const int blankGlyph = spaceGlyph.isEmpty() ? 0 : spaceGlyph.getFirst();

    // JUCE pairs the i-th glyph with the i-th stored character and paints no glyph whose
    // character is blank, yet reordering moves the blanks and a ligature swallows a letter. So
    // the painted glyphs, in visual order at their own x, take the places of the stored text's
    // painted characters; every other place holds an empty glyph spanning the gap up to the next
    // painted one, and the last offset is the whole visual width, which getStringWidth reports.
    int next = 0;
    float paintedEnd = 0.0f;
    for (const auto character : logical)
    {
        while (next < shownCount && paintsNoGlyph (shown[(std::size_t) next]))
            ++next;

        if (! paintsNoGlyph (character) && next < shownCount)
        {
            glyphs.add (shownGlyphs[next]);
            xOffsets.add (shownOffsets[next]);
            paintedEnd = shownOffsets[next + 1];
            ++next;
        }
        else
        {
            glyphs.add (blankGlyph);
            xOffsets.add (std::min (paintedEnd, next < shownCount ? shownOffsets[next] : width));
        }
    }
    xOffsets.add (width);
}

void FallbackTypeface::layOut (const juce::String& text, const std::u32string& logical,
                               const std::optional<std::u32string>& visual, juce::Array<int>& glyphs,
                               juce::Array<float>& xOffsets)
{
    if (visual.has_value())
        layOutReordered (logical, *visual, glyphs, xOffsets);
    else
        layOutInRuns (text, glyphs, xOffsets);
}

void FallbackTypeface::getGlyphPositionsAsStored (const juce::String& text, juce::Array<int>& glyphs,
                                                  juce::Array<float>& xOffsets)
{
    layOutInRuns (text, glyphs, xOffsets);
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    const auto logical = utf32Of (text);
    layOut (text, logical, visualOrder (logical), glyphs, xOffsets);
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    const auto logical = utf32Of (text);
    const auto visual = visualOrder (logical);

    bool primaryAlone = ! visual.has_value();
    for (auto c = text.getCharPointer(); primaryAlone && ! c.isEmpty();)
        primaryAlone = faceFor (c.getAndAdvance()) == kPrimaryFace;

    if (primaryAlone)
        return primary->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    layOut (text, logical, visual, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

juce::Typeface* FallbackTypeface::typefaceOfGlyph (int glyphNumber, int& characterGlyph)
{
    const int face = (glyphNumber >> kCharacterBits) - 1;
    if (face < 0)
    {
        characterGlyph = glyphNumber;
        return primary.get();
    }

    characterGlyph = glyphNumber & kCharacterMask;
    const juce::ScopedLock scope (lock);
    return face < (int) faces.size() ? faces[(std::size_t) face].get() : nullptr;
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    int glyph = 0;
    auto* typeface = typefaceOfGlyph (glyphNumber, glyph);
    return typeface != nullptr && typeface->getOutlineForGlyph (glyph, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    int glyph = 0;
    auto* typeface = typefaceOfGlyph (glyphNumber, glyph);
    return typeface != nullptr ? typeface->getEdgeTableForGlyph (glyph, transform, fontHeight) : nullptr;
}

} // namespace quillmere::plugin
