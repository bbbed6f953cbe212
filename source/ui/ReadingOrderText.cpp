// Fitting, shortening and wrapping in reading order, then visual order line by line. JUCE's
// GlyphArrangement pairs glyph i with stored character i, so a typeface that hands back a whole
// text in visual order gets the wrong end shortened and lines broken across that order; texts
// with something to reorder are therefore laid out here, the rest by JUCE as before.
#include "ui/ReadingOrderText.h"

#include "model/DirectionIsolate.h"
#include "ui/FallbackTypeface.h"
#include "ui/Utf32Text.h"
#include "ui/VisualOrder.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::plugin
{
namespace
{
    using Characters = std::u32string;

    // JUCE's ellipsis: three full stops, each as wide as the font sets them.
    const Characters kEllipsis = U"...";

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

    // Glyphs and offsets of `text` left to right in the order it is stored, in pixels, as
    // Font::getGlyphPositions scales them.
    void positionsAsStored (const juce::Font& font, const Characters& text, juce::Array<int>& glyphs,
                            juce::Array<float>& offsets)
    {
        const auto typeface = font.getTypefacePtr();
        if (typeface == nullptr)
            return;
        // Only the interface's own typeface reorders; an installed one lays out as stored.
        if (auto* fallback = dynamic_cast<FallbackTypeface*> (typeface.get()))
            fallback->getGlyphPositionsAsStored (stringOf (text), glyphs, offsets);
        else
            typeface->getGlyphPositions (stringOf (text), glyphs, offsets);

        const float scale = font.getHeight() * font.getHorizontalScale();
        const float kerning = font.getExtraKerningFactor();
        for (int i = 0; i < offsets.size(); ++i)
            offsets.set (i, (offsets[i] + (float) i * kerning) * scale);
    }

    // A text in reading order with the width of each of its beginnings; direction controls
    // measure nothing.
    struct MeasuredText
    {
        Characters characters;
        std::vector<float> widthBefore; // widthBefore[i]: the width of characters [0, i)

        float width (std::size_t from, std::size_t to) const { return widthBefore[to] - widthBefore[from]; }
    };

    MeasuredText measured (const juce::Font& font, Characters characters)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        positionsAsStored (font, withoutDirectionControls (characters), glyphs, offsets);

        MeasuredText text { std::move (characters), {} };
        text.widthBefore.reserve (text.characters.size() + 1);
        text.widthBefore.push_back (0.0f);
        int shown = 0;
        for (const auto c : text.characters)
        {
            if (! isDirectionControl (c))
                ++shown;
            text.widthBefore.push_back (offsets.isEmpty() ? 0.0f : offsets[std::min (shown, offsets.size() - 1)]);
        }
        return text;
    }

    float ellipsisWidth (const juce::Font& font)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        positionsAsStored (font, U"..", glyphs, offsets);
        return 3.0f * (offsets.size() > 1 ? offsets[1] : 0.0f);
    }

    // Characters [from, to) of `text` within `maxWidth`: all of them when they fit (with
    // JUCE's pixel of slack), else the longest beginning that leaves room for the ellipsis
    // after it, or without one the longest beginning that fits.
    Characters shortened (const MeasuredText& text, std::size_t from, std::size_t to, float maxWidth,
                          bool useEllipsis, const juce::Font& font)
    {
        if (text.width (from, to) <= maxWidth + 1.0f)
            return text.characters.substr (from, to - from);

        const float room = useEllipsis ? maxWidth - ellipsisWidth (font) : maxWidth + 1.0f;
        auto end = from;
        while (end < to && text.width (from, end + 1) <= room)
            ++end;
        // Keep going over what has no width: the direction controls that end an isolate.
        while (end < to && text.width (from, end + 1) <= text.width (from, end))
            ++end;

        auto kept = text.characters.substr (from, end - from);
        return useEllipsis ? kept + kEllipsis : kept;
    }

    // Where lines of characters [from, to) break, in reading order, as JUCE wraps: after the
    // last space before the first letter that reaches past `maxWidth`, or before that letter
    // when the line has no space; a line holds at least one character.
    std::vector<std::pair<std::size_t, std::size_t>> wrapped (const MeasuredText& text, std::size_t from, std::size_t to,
                                                              float maxWidth)
    {
        std::vector<std::pair<std::size_t, std::size_t>> lines;
        for (auto start = from; start < to;)
        {
            auto end = to;
            std::size_t afterSpace = start;
            for (auto i = start; i < to; ++i)
            {
                if (isSpace (text.characters[i]))
                {
                    // A space the line starts with is no place to break it, as in JUCE.
                    if (i > start)
                        afterSpace = i + 1;
                }
                else if (i > start && text.width (start, i + 1) - 0.0001f >= maxWidth)
                {
                    end = afterSpace > start ? afterSpace : i;
                    break;
                }
            }
            lines.emplace_back (start, end);
            start = end;
        }
        return lines;
    }

    Characters trimmed (const Characters& text)
    {
        const auto first = std::find_if_not (text.begin(), text.end(), isSpace);
        const auto last = std::find_if_not (text.rbegin(), text.rend(), isSpace).base();
        return first < last ? Characters (first, last) : Characters();
    }

    // One line of a paragraph, in reading order, and how much it is squeezed.
    struct Line
    {
        Characters text;
        float scale = 1.0f;
    };

    // Adds the glyphs of a line already in visual order at `x` on `baseline`; returns its width.
    float addVisualLine (juce::GlyphArrangement& arrangement, const juce::Font& font, const Characters& visual, float x,
                         float baseline)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        positionsAsStored (font, visual, glyphs, offsets);
        const int count = std::min ({ (int) visual.size(), glyphs.size(), offsets.size() - 1 });
        for (int i = 0; i < count; ++i)
        {
            const auto c = visual[(std::size_t) i];
            arrangement.addGlyph (juce::PositionedGlyph (font, (juce::juce_wchar) c, glyphs[i], x + offsets[i], baseline,
                                                         offsets[i + 1] - offsets[i], paintsNoGlyph (c)));
        }
        return count > 0 ? offsets[count] : 0.0f;
    }

    juce::String withoutDirectionControls (const juce::String& text)
    {
        for (auto c = text.getCharPointer(); ! c.isEmpty();)
            if (isDirectionControl ((char32_t) c.getAndAdvance()))
                return stringOf (withoutDirectionControls (utf32Of (text)));
        return text;
    }

    // The paragraphs of a fitted text, each as lines in reading order, as fittedText describes.
    std::vector<std::vector<Line>> fittedParagraphs (const juce::Font& font, const Characters& text, float width,
                                                     int maximumLines, float minimumHorizontalScale)
    {
        std::vector<std::vector<Line>> paragraphs;
        const auto lineOf = [] (const Characters& characters, float scale = 1.0f) { return Line { trimmed (characters), scale }; };

        if (text.find_first_of (U"\r\n") != Characters::npos)
        {
            // Explicit line breaks: each paragraph wrapped to the width, as many lines as it takes.
            std::vector<Characters> segments;
            for (std::size_t start = 0;;)
            {
                const auto end = std::min (text.find_first_of (U"\r\n", start), text.size());
                segments.push_back (text.substr (start, end - start));
                if (end == text.size())
                    break;
                start = end + (text.compare (end, 2, U"\r\n") == 0 ? 2 : 1);
            }
            // A break that ends the text starts no line of its own, as in JUCE.
            if (segments.size() > 1 && segments.back().empty())
                segments.pop_back();

            for (const auto& segment : segments)
            {
                const auto paragraph = measured (font, segment);
                std::vector<Line> lines;
                for (const auto& [from, to] : wrapped (paragraph, 0, paragraph.characters.size(), width))
                    lines.push_back (lineOf (paragraph.characters.substr (from, to - from)));
                paragraphs.push_back (lines.empty() ? std::vector<Line> { Line {} } : std::move (lines));
            }
            return paragraphs;
        }

        const auto whole = measured (font, trimmed (text));
        const auto size = whole.characters.size();
        const float naturalWidth = whole.width (0, size);

        // What is left for the last line allowed: squeezed as far as allowed, then shortened.
        const auto lastLine = [&] (std::size_t from) {
            const float lineWidth = whole.width (from, size);
            if (lineWidth <= width)
                return lineOf (whole.characters.substr (from));
            const float scale = std::max (minimumHorizontalScale, width / lineWidth);
            return lineOf (shortened (whole, from, size, width / scale, true, font), scale);
        };

        if (naturalWidth * minimumHorizontalScale < width)
            paragraphs.push_back ({ Line { whole.characters, naturalWidth > width ? width / naturalWidth : 1.0f } });
        else if (maximumLines <= 1)
            paragraphs.push_back ({ lastLine (0) });
        else
        {
            std::vector<Line> lines;
            const auto breaks = wrapped (whole, 0, size, width);
            for (std::size_t i = 0; i < breaks.size(); ++i)
            {
                if ((int) i == maximumLines - 1 && breaks.size() > (std::size_t) maximumLines)
                {
                    lines.push_back (lastLine (breaks[i].first));
                    break;
                }
                lines.push_back (lineOf (whole.characters.substr (breaks[i].first, breaks[i].second - breaks[i].first)));
            }
            paragraphs.push_back (std::move (lines));
        }
        return paragraphs;
    }
} // namespace

juce::String isolated (const juce::String& name)
{
    return juce::String::fromUTF8 (isolatedName (name.toStdString()).c_str());
}

juce::GlyphArrangement lineOfText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                   juce::Justification justification, bool useEllipsis)
{
    juce::GlyphArrangement arrangement;
    const auto characters = utf32Of (text);
    if (! visualOrder (characters).has_value())
    {
        // As Graphics::drawText lays a line out, so such a line looks exactly as JUCE draws it.
        arrangement.addCurtailedLineOfText (font, withoutDirectionControls (text), 0.0f, 0.0f, area.getWidth(), useEllipsis);
    }
    else
    {
        const auto line = measured (font, characters);
        const auto kept = shortened (line, 0, characters.size(), area.getWidth(), useEllipsis, font);
        addVisualLine (arrangement, font, visualLines ({ kept }).front(), 0.0f, 0.0f);
    }
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               justification);
    return arrangement;
}

juce::GlyphArrangement fittedText (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                   juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    juce::GlyphArrangement arrangement;
    const auto characters = utf32Of (text);
    const auto box = area.toFloat();
    if (! visualOrder (characters).has_value())
    {
        // As Graphics::drawFittedText lays it out, so such a text looks exactly as JUCE draws it.
        arrangement.addFittedText (font, withoutDirectionControls (text), box.getX(), box.getY(), box.getWidth(),
                                   box.getHeight(), justification, maximumLines, minimumHorizontalScale);
        return arrangement;
    }

    if (minimumHorizontalScale <= 0.0f)
        minimumHorizontalScale = juce::Font::getDefaultMinimumHorizontalScaleFactor();

    const auto paragraphs = fittedParagraphs (font, characters, box.getWidth(), maximumLines, minimumHorizontalScale);

    std::size_t lineCount = 0;
    for (const auto& paragraph : paragraphs)
        lineCount += paragraph.size();

    const float lineHeight = font.getHeight();
    const float blockHeight = lineHeight * (float) lineCount;
    // As JUCE places them: text with line breaks from the top unless told otherwise, any other
    // text in the middle unless told otherwise.
    const bool hasBreaks = characters.find_first_of (U"\r\n") != Characters::npos;
    float top = box.getY();
    if (justification.testFlags (juce::Justification::bottom))
        top += box.getHeight() - blockHeight;
    else if (justification.testFlags (juce::Justification::verticallyCentred)
             || (! hasBreaks && ! justification.testFlags (juce::Justification::top)))
        top += (box.getHeight() - blockHeight) / 2.0f;

    float baseline = top + font.getAscent();
    for (const auto& paragraph : paragraphs)
    {
        std::vector<Characters> readingOrder;
        for (const auto& line : paragraph)
            readingOrder.push_back (line.text);
        const auto visual = visualLines (readingOrder);

        for (std::size_t i = 0; i < paragraph.size(); ++i)
        {
            const auto lineFont = font.withHorizontalScale (font.getHorizontalScale() * paragraph[i].scale);
            juce::GlyphArrangement line;
            const float width = addVisualLine (line, lineFont, visual[i], 0.0f, baseline);

            float x = box.getX();
            if (justification.testFlags (juce::Justification::horizontallyCentred))
                x += (box.getWidth() - width) / 2.0f;
            else if (justification.testFlags (juce::Justification::right))
                x += box.getWidth() - width;
            line.moveRangeOfGlyphs (0, -1, x, 0.0f);
            arrangement.addGlyphArrangement (line);
            baseline += lineHeight;
        }
    }
    return arrangement;
}

float widthOfText (const juce::Font& font, const juce::String& text)
{
    const auto characters = utf32Of (text);
    if (! visualOrder (characters).has_value())
        return font.getStringWidthFloat (withoutDirectionControls (text));

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    positionsAsStored (font, visualLines ({ characters }).front(), glyphs, offsets);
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
