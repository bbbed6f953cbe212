// Fitting, shortening and wrapping in reading order, then visual order line by line. JUCE's
// GlyphArrangement pairs glyph i with stored character i, so a typeface that hands back a whole
// text in visual order gets the wrong end shortened and lines broken across that order. Texts
// that would be drawn in another order than they are stored are therefore laid out by JUCE's
// own rules on a typeface that keeps the stored order, and each line JUCE makes is then put
// into visual order where JUCE placed it; every other text is laid out by JUCE as before.
#include "ui/ReadingOrderText.h"

#include "model/DirectionIsolate.h"
#include "ui/FallbackTypeface.h"
#include "ui/Utf32Text.h"
#include "ui/VisualOrder.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::plugin
{
namespace
{
    using Characters = std::u32string;

    bool isSpace (char32_t c)
    {
        return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
    }

    Characters withoutDirectionControls (Characters text)
    {
        text.erase (std::remove_if (text.begin(), text.end(), [] (char32_t c) { return isDirectionControl (c); }),
                    text.end());
        return text;
    }

    // Glyphs and offsets of `text` left to right in the order it is stored, unscaled, as the
    // typeface's own getGlyphPositions gives them.
    void positionsAsStored (juce::Typeface& typeface, const juce::String& text, juce::Array<int>& glyphs,
                            juce::Array<float>& offsets)
    {
        // Only the interface's own typeface reorders; an installed one lays out as stored.
        if (auto* fallback = dynamic_cast<FallbackTypeface*> (&typeface))
            fallback->getGlyphPositionsAsStored (text, glyphs, offsets);
        else
            typeface.getGlyphPositions (text, glyphs, offsets);
    }

    // Glyphs and offsets of `text` left to right in the order it is stored, in pixels, as
    // Font::getGlyphPositions scales them.
    void positionsAsStored (const juce::Font& font, const Characters& text, juce::Array<int>& glyphs,
                            juce::Array<float>& offsets)
    {
        const auto typeface = font.getTypefacePtr();
        if (typeface == nullptr)
            return;
        positionsAsStored (*typeface, stringOf (text), glyphs, offsets);

        const float scale = font.getHeight() * font.getHorizontalScale();
        const float kerning = font.getExtraKerningFactor();
        for (int i = 0; i < offsets.size(); ++i)
            offsets.set (i, (offsets[i] + (float) i * kerning) * scale);
    }

    // Whether JUCE's own layout draws `text` right: only when the text it is handed, the marks
    // removed, is drawn in the order it is stored, and so is the text with them. A name whose
    // right-to-left letters read the same both ways ("אבא") moves nothing inside its marks, yet
    // without them the typeface would reorder the sentence around it.
    bool juceDrawsInOrder (const Characters& marked, const Characters& bare)
    {
        return ! visualOrder (marked).has_value() && ! visualOrder (bare).has_value();
    }

    //==========================================================================
    // JUCE is handed each character by its place in the text, as a private-use character, so
    // that its lines say which characters they kept; a PositionedGlyph tells nothing else. The
    // characters its rules look at (blanks, line breaks and hyphens) are handed over as they
    // are, and any other character JUCE leaves in a line is a full stop of its ellipsis.
    constexpr char32_t kFirstPlace = 0xF0000;
    constexpr std::size_t kMostPlaces = 0xFFFFE - kFirstPlace;

    bool isHandedAsItIs (char32_t c)
    {
        // paintsNoGlyph: what JUCE counts as blank, line breaks and no-break spaces included.
        return paintsNoGlyph (c) || c == '-';
    }

    // A text with its direction controls, and the part of it JUCE lays out.
    struct MarkedText
    {
        Characters marked;                 // as given, marks and all
        Characters laidOut;                // what JUCE lays out: no marks, trimmed when asked
        std::vector<std::size_t> markedAt; // markedAt[i]: the place in `marked` of laidOut[i]

        // laidOut as JUCE is handed it.
        juce::String placed() const
        {
            Characters placed (laidOut);
            for (std::size_t i = 0; i < placed.size(); ++i)
                if (! isHandedAsItIs (placed[i]))
                    placed[i] = kFirstPlace + (char32_t) i;
            return stringOf (placed);
        }
    };

    MarkedText markedText (Characters marked, bool trim)
    {
        MarkedText text { std::move (marked), {}, {} };
        for (std::size_t i = 0; i < text.marked.size(); ++i)
            if (! isDirectionControl (text.marked[i]))
            {
                text.laidOut += text.marked[i];
                text.markedAt.push_back (i);
            }

        if (trim)
        {
            // As String::trim, which JUCE applies before fitting a text without line breaks.
            const auto first = std::find_if_not (text.laidOut.begin(), text.laidOut.end(), isSpace) - text.laidOut.begin();
            const auto last = text.laidOut.rend() - std::find_if_not (text.laidOut.rbegin(), text.laidOut.rend(), isSpace);
            const auto end = std::max (first, last);
            text.laidOut = text.laidOut.substr ((std::size_t) first, (std::size_t) (end - first));
            text.markedAt = { text.markedAt.begin() + first, text.markedAt.begin() + end };
        }
        return text;
    }

    // Measures as the interface typeface does, in the order text is stored, reading places back
    // into the characters they stand for. Nothing is ever drawn with it.
    class StoredOrderLayout final : public juce::Typeface
    {
    public:
        StoredOrderLayout (juce::Typeface::Ptr shownTypeface, Characters laidOutText)
            : juce::Typeface (shownTypeface->getName(), shownTypeface->getStyle()),
              shown (std::move (shownTypeface)),
              laidOut (std::move (laidOutText))
        {
        }

        float getAscent() const override { return shown->getAscent(); }
        float getDescent() const override { return shown->getDescent(); }
        float getHeightToPointsFactor() const override { return shown->getHeightToPointsFactor(); }
        bool isHinted() const override { return shown->isHinted(); }

        float getStringWidth (const juce::String& characters) override
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            getGlyphPositions (characters, glyphs, offsets);
            return offsets.isEmpty() ? 0.0f : offsets.getLast();
        }

        void getGlyphPositions (const juce::String& characters, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
        {
            auto unplaced = utf32Of (characters);
            for (auto& c : unplaced)
                if (c >= kFirstPlace && c - kFirstPlace < laidOut.size())
                    c = laidOut[c - kFirstPlace];
            positionsAsStored (*shown, stringOf (unplaced), glyphs, offsets);
        }

        bool getOutlineForGlyph (int, juce::Path&) override { return false; }
        juce::EdgeTable* getEdgeTableForGlyph (int, const juce::AffineTransform&, float) override { return nullptr; }

    private:
        const juce::Typeface::Ptr shown;
        const Characters laidOut;
    };

    // The extent of the painted glyphs in [first, end) of `arrangement`, or none.
    std::optional<juce::Range<float>> inkOf (juce::GlyphArrangement& arrangement, int first, int end)
    {
        std::optional<juce::Range<float>> ink;
        for (int i = first; i < end; ++i)
            if (const auto& glyph = arrangement.getGlyph (i); ! glyph.isWhitespace())
            {
                const juce::Range<float> extent (glyph.getLeft(), glyph.getRight());
                ink = ink.has_value() ? ink->getUnionWith (extent) : extent;
            }
        return ink;
    }

    // One line as JUCE laid it out: the places it kept, the full stops it added, where it stands.
    struct LaidLine
    {
        std::vector<std::size_t> places;
        int dots = 0;
        int first = 0; // its first glyph in JUCE's arrangement
        float left = 0.0f, baseline = 0.0f;
        std::optional<juce::Range<float>> ink; // the extent of its painted glyphs
        float height = 0.0f;                   // of the font JUCE gave it
        float width = 0.0f, naturalWidth = 0.0f; // of its characters, and unsqueezed at that height
        bool endsParagraph = false;              // it ends in a line break of the text
    };

    // The lines of `layout`, JUCE's arrangement of `text` in `font`'s stored-order twin.
    std::vector<LaidLine> laidLines (juce::GlyphArrangement& layout, const MarkedText& text, const juce::Font& font)
    {
        juce::Array<int> glyphs;
        juce::Array<float> natural; // unscaled, as the typeface measures
        positionsAsStored (*font.getTypefacePtr(), stringOf (text.laidOut), glyphs, natural);

        // nextPlaced[i]: the place of the first glyph after glyph i that JUCE was handed by place.
        std::vector<std::size_t> nextPlaced ((std::size_t) layout.getNumGlyphs(), text.laidOut.size());
        for (int i = layout.getNumGlyphs() - 1; i > 0; --i)
        {
            const auto c = (char32_t) layout.getGlyph (i).getCharacter();
            nextPlaced[(std::size_t) i - 1] = c >= kFirstPlace && c - kFirstPlace < text.laidOut.size() ? c - kFirstPlace
                                                                                                          : nextPlaced[(std::size_t) i];
        }

        std::vector<LaidLine> lines;
        std::optional<std::size_t> last; // the last place given to a line
        for (int i = 0; i < layout.getNumGlyphs(); ++i)
        {
            const auto& glyph = layout.getGlyph (i);
            if (lines.empty() || glyph.getBaselineY() != lines.back().baseline)
            {
                if (! lines.empty())
                    lines.back().ink = inkOf (layout, lines.back().first, i);
                lines.push_back ({ {}, 0, i, glyph.getLeft(), glyph.getBaselineY(), {}, glyph.getBounds().getHeight() });
            }
            auto& line = lines.back();
            line.left = std::min (line.left, glyph.getLeft());

            // A character handed over as it is takes the first place holding it after the last
            // place given and before the next character JUCE kept by place: JUCE drops blanks
            // where it breaks a line, and any glyph where its ellipsis needs the room. A full
            // stop handed over as it is can only be one of the ellipsis's.
            const auto c = (char32_t) glyph.getCharacter();
            std::optional<std::size_t> place;
            if (c >= kFirstPlace && c - kFirstPlace < text.laidOut.size())
                place = c - kFirstPlace;
            else if (c != '.' && isHandedAsItIs (c))
                for (auto p = last.has_value() ? *last + 1 : 0; p < nextPlaced[(std::size_t) i]; ++p)
                    if (text.laidOut[p] == c)
                    {
                        place = p;
                        break;
                    }

            if (! place.has_value() || (last.has_value() && *place <= *last))
            {
                ++line.dots;
                continue;
            }
            line.places.push_back (*place);
            line.endsParagraph = text.laidOut[*place] == '\r' || text.laidOut[*place] == '\n';
            last = place;
            if (*place + 1 < (std::size_t) natural.size())
            {
                const float kerning = font.getExtraKerningFactor();
                line.width += glyph.getRight() - glyph.getLeft();
                line.naturalWidth += (natural[(int) *place + 1] - natural[(int) *place] + kerning) * line.height
                                   * font.getHorizontalScale();
            }
        }
        if (! lines.empty())
            lines.back().ink = inkOf (layout, lines.back().first, layout.getNumGlyphs());
        return lines;
    }

    // The lines' characters in reading order, each with the direction controls stored among
    // and before its characters. Line breaks are left out: they end lines, and draw nothing.
    std::vector<ReadingLine> readingLines (const MarkedText& text, const std::vector<LaidLine>& lines)
    {
        std::vector<ReadingLine> reading;
        std::size_t next = 0; // the first place in `marked` not yet given to a line
        for (const auto& line : lines)
        {
            ReadingLine readingLine { {}, line.dots };
            for (const auto place : line.places)
            {
                const auto at = text.markedAt[place];
                for (; next < at; ++next)
                    if (isDirectionControl (text.marked[next]))
                        readingLine.text += text.marked[next];
                if (text.marked[at] != '\r' && text.marked[at] != '\n')
                    readingLine.text += text.marked[at];
                next = at + 1;
            }
            reading.push_back (std::move (readingLine));
        }
        return reading;
    }

    // Adds the glyphs of a line already in visual order at `x` on `baseline`: its characters in
    // `font`, the full stops of its ellipsis in `dotFont`, as JUCE draws them.
    void addVisualLine (juce::GlyphArrangement& arrangement, const juce::Font& font, const juce::Font& dotFont,
                        const Characters& visual, float x, float baseline)
    {
        for (std::size_t start = 0; start < visual.size();)
        {
            const bool dots = visual[start] == kEllipsisDot;
            auto end = start;
            while (end < visual.size() && (visual[end] == kEllipsisDot) == dots)
                ++end;
            const auto run = dots ? Characters (end - start, U'.') : visual.substr (start, end - start);
            const auto& runFont = dots ? dotFont : font;

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            positionsAsStored (runFont, run, glyphs, offsets);
            const int count = std::min ({ (int) run.size(), glyphs.size(), offsets.size() - 1 });
            for (int i = 0; i < count; ++i)
            {
                const auto c = run[(std::size_t) i];
                arrangement.addGlyph (juce::PositionedGlyph (runFont, (juce::juce_wchar) c, glyphs[i], x + offsets[i],
                                                             baseline, offsets[i + 1] - offsets[i], paintsNoGlyph (c)));
            }
            x += count > 0 ? offsets[count] : 0.0f;
            start = end;
        }
    }

    // `text` laid out by JUCE with `layOut`, given the stored-order twin of `font`, then each
    // line drawn in visual order with `font` where JUCE placed it: from its left edge, or
    // keeping its centre or right edge as justified.
    template <typename LayOut>
    juce::GlyphArrangement inVisualOrder (const MarkedText& text, const juce::Font& font, juce::Justification justification,
                                          LayOut&& layOut)
    {
        const auto storedOrder = juce::Font (new StoredOrderLayout (font.getTypefacePtr(), text.laidOut))
                                     .withHeight (font.getHeight())
                                     .withHorizontalScale (font.getHorizontalScale())
                                     .withExtraKerningFactor (font.getExtraKerningFactor());
        juce::GlyphArrangement layout;
        layOut (layout, storedOrder, text.placed());

        const auto lines = laidLines (layout, text, font);
        // Each paragraph is ordered by itself: nothing opened in one reaches into the next.
        std::vector<std::u32string> visual;
        std::vector<ReadingLine> paragraph;
        const auto reading = readingLines (text, lines);
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            paragraph.push_back (reading[i]);
            if (lines[i].endsParagraph || i + 1 == lines.size())
            {
                for (auto& line : visualLines (paragraph))
                    visual.push_back (std::move (line));
                paragraph.clear();
            }
        }

        juce::GlyphArrangement arrangement;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            // JUCE squeezes a line by its font's horizontal scale.
            const float squeeze = line.naturalWidth > 0.0f ? line.width / line.naturalWidth : 1.0f;
            const auto lineFont = font.withHeight (line.height).withHorizontalScale (font.getHorizontalScale() * squeeze);
            const int first = arrangement.getNumGlyphs();
            // JUCE puts the full stops of its ellipsis in unsqueezed.
            addVisualLine (arrangement, lineFont, font.withHeight (line.height), visual[i], line.left, line.baseline);

            // A shaped line can be a little narrower or wider than JUCE measured it in stored
            // order: what is painted keeps JUCE's centre, or its right edge.
            const auto ink = inkOf (arrangement, first, arrangement.getNumGlyphs());
            float dx = 0.0f;
            if (ink.has_value() && line.ink.has_value())
            {
                if (justification.testFlags (juce::Justification::horizontallyCentred))
                    dx = line.ink->getStart() + line.ink->getLength() / 2.0f - (ink->getStart() + ink->getLength() / 2.0f);
                else if (justification.testFlags (juce::Justification::right))
                    dx = line.ink->getEnd() - ink->getEnd();
            }
            arrangement.moveRangeOfGlyphs (first, -1, dx, 0.0f);
        }
        return arrangement;
    }

    // Whether `text` can be laid out by place: always, but for a text far longer than any the
    // interface shows, or a font without a typeface.
    bool canBePlaced (const juce::Font& font, const MarkedText& text)
    {
        return font.getTypefacePtr() != nullptr && text.laidOut.size() <= kMostPlaces;
    }
} // namespace

juce::String isolated (const juce::String& name)
{
    return juce::String::fromUTF8 (isolatedName (name.toStdString()).c_str());
}

juce::GlyphArrangement lineOfText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                   juce::Justification justification, bool useEllipsis)
{
    const auto marked = markedText (utf32Of (text), false);
    juce::GlyphArrangement arrangement;
    if (juceDrawsInOrder (marked.marked, marked.laidOut) || ! canBePlaced (font, marked))
    {
        // As Graphics::drawText lays a line out, so such a line looks exactly as JUCE draws it.
        arrangement.addCurtailedLineOfText (font, stringOf (marked.laidOut), 0.0f, 0.0f, area.getWidth(), useEllipsis);
    }
    else
    {
        arrangement = inVisualOrder (marked, font, juce::Justification::left,
                                     [&] (juce::GlyphArrangement& layout, const juce::Font& storedOrder, const juce::String& placed) {
                                         layout.addCurtailedLineOfText (storedOrder, placed, 0.0f, 0.0f, area.getWidth(), useEllipsis);
                                     });
    }
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               justification);
    return arrangement;
}

juce::GlyphArrangement fittedText (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                   juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    const auto characters = utf32Of (text);
    const auto bare = withoutDirectionControls (characters);
    const auto box = area.toFloat();
    // JUCE trims a text without line breaks before it fits it.
    const auto marked = markedText (characters, characters.find_first_of (U"\r\n") == Characters::npos);

    juce::GlyphArrangement arrangement;
    if (juceDrawsInOrder (characters, bare) || ! canBePlaced (font, marked))
    {
        // As Graphics::drawFittedText lays it out, so such a text looks exactly as JUCE draws it.
        arrangement.addFittedText (font, stringOf (bare), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                   justification, maximumLines, minimumHorizontalScale);
        return arrangement;
    }

    return inVisualOrder (marked, font, justification,
                          [&] (juce::GlyphArrangement& layout, const juce::Font& storedOrder, const juce::String& placed) {
                              layout.addFittedText (storedOrder, placed, box.getX(), box.getY(), box.getWidth(),
                                                    box.getHeight(), justification, maximumLines, minimumHorizontalScale);
                          });
}

float widthOfText (const juce::Font& font, const juce::String& text)
{
    const auto characters = utf32Of (text);
    const auto bare = withoutDirectionControls (characters);
    if (juceDrawsInOrder (characters, bare))
        return font.getStringWidthFloat (stringOf (bare));

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    positionsAsStored (font, visualLines ({ ReadingLine { characters } }).front(), glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

void drawLineOfText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, bool useEllipsis)
{
    if (text.isNotEmpty() && g.getInternalContext().clipRegionIntersects (area.getSmallestIntegerContainer()))
        lineOfText (g.getCurrentFont(), text, area, justification, useEllipsis).draw (g);
}

void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    if (text.isNotEmpty() && ! area.isEmpty() && g.getInternalContext().clipRegionIntersects (area))
        fittedText (g.getCurrentFont(), text, area, justification, maximumLines, minimumHorizontalScale).draw (g);
}

} // namespace quillmere::plugin
