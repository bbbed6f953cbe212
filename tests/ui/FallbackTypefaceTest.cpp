// Characters the interface typeface lacks are drawn from an installed face (CJK from Debian's
// fonts-wqy-microhei, Hebrew and Arabic from fonts-dejavu-core), not as Inter's "missing" box;
// Hebrew and Arabic read right to left, Arabic joined; text Inter covers is laid out and drawn
// exactly as by Inter alone; direction controls are never drawn and take no width.
#include "ui/FallbackTypeface.h"
#include "ui/InstalledFonts.h"
#include "ui/InterfaceFont.h"
#include "ui/InterfaceLookAndFeel.h"
#include "ui/Utf32Text.h"
#include "ui/VisualOrder.h"

#include "model/DirectionIsolate.h"

#include "UiTestSupport.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmere::plugin
{
namespace
{

juce::Typeface::Ptr interAlone (int weight)
{
    const auto* fallback = dynamic_cast<const FallbackTypeface*> (uiTypeface (weight).get());
    return fallback != nullptr ? fallback->primaryTypeface() : nullptr;
}

const juce::Rectangle<float> kTextArea { 8.0f, 4.0f, 304.0f, 40.0f };

// Drawn fresh each time: JUCE caches glyphs and whole lines of drawText by font name, style and
// height only, and both fonts compared here are "Inter" of one style. The font under test goes
// through Graphics::drawText as the editor's texts do; Inter alone is laid out the way drawText
// lays out a line, but by hand, so that it never meets drawText's line cache.
juce::Image drawn (const juce::String& text, const juce::Font& font, bool throughDrawText = true)
{
    juce::RenderingHelpers::SoftwareRendererSavedState::clearGlyphCache();
    juce::Image image (juce::Image::ARGB, 320, 48, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    if (throughDrawText)
    {
        g.drawText (text, kTextArea, juce::Justification::centredLeft, true);
        return image;
    }

    juce::GlyphArrangement line;
    line.addCurtailedLineOfText (font, text, 0.0f, 0.0f, kTextArea.getWidth(), true);
    line.justifyGlyphs (0, line.getNumGlyphs(), kTextArea.getX(), kTextArea.getY(), kTextArea.getWidth(),
                        kTextArea.getHeight(), juce::Justification::centredLeft);
    line.draw (g);
    return image;
}

juce::Image drawnByInterAlone (const juce::String& text, int weight, float height)
{
    return drawn (text, juce::Font (interAlone (weight)).withHeight (height), false);
}

// The glyphs JUCE paints for a line of `text`, left to right. Its GlyphArrangement pairs the
// i-th glyph with the i-th character of the text and paints no glyph whose character is blank;
// it keeps the glyph numbers to itself, so they come from the font's layout it is built from.
std::vector<int> paintedLeftToRight (const juce::String& text)
{
    const auto font = uiFont (24.0f, 0);
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    font.getGlyphPositions (text, glyphNumbers, offsets);
    EXPECT_EQ (glyphNumbers.size(), line.getNumGlyphs()) << text;

    std::vector<std::pair<float, int>> painted;
    for (int i = 0; i < std::min (line.getNumGlyphs(), glyphNumbers.size()); ++i)
        if (const auto& glyph = line.getGlyph (i); ! glyph.isWhitespace())
            painted.emplace_back (glyph.getLeft(), glyphNumbers[i]);
    std::stable_sort (painted.begin(), painted.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<int> glyphs;
    for (const auto& [x, glyph] : painted)
        glyphs.push_back (glyph);
    return glyphs;
}

// The glyph the interface font gives a character standing alone.
int glyphOf (juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    uiTypeface (0)->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    return glyphs.isEmpty() ? -1 : glyphs.getFirst();
}

int inkedPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 60 ? 1 : 0;
    return count;
}

TEST (FallbackTypeface, textInterCoversIsLaidOutAndDrawnAsByInterAlone)
{
    const char* const texts[] = { "Quillmere 1.1.13", "Project: short  \xC2\xB7  48 kHz source in a 44.1 kHz host",
                                  "Caf\xC3\xA9 \xE2\x80\x94 \xC3\x9C" "ber PLAY \xE2\x88\x92 TAP", "AV To Wa",
                                  "Take (2), 48 kHz." };
    for (int weight = 0; weight <= 4; ++weight)
    {
        const auto inter = interAlone (weight);
        ASSERT_NE (inter, nullptr) << weight;
        for (const auto* utf8 : texts)
        {
            const auto text = juce::String::fromUTF8 (utf8);
            juce::Array<int> glyphs, expectedGlyphs;
            juce::Array<float> offsets, expectedOffsets;
            uiTypeface (weight)->getGlyphPositions (text, glyphs, offsets);
            inter->getGlyphPositions (text, expectedGlyphs, expectedOffsets);
            EXPECT_EQ (glyphs, expectedGlyphs) << utf8;
            EXPECT_EQ (offsets, expectedOffsets) << utf8;

            const auto fallback = drawn (text, uiFont (13.0f, weight));
            const auto alone = drawnByInterAlone (text, weight, 13.0f);
            EXPECT_GT (inkedPixels (alone), 0) << utf8;
            EXPECT_EQ (test::differingPixels (fallback, alone), 0) << utf8 << ", weight " << weight;
        }
    }
}

TEST (FallbackTypeface, lettersInterLacksAreDrawnFromAnInstalledFace)
{
    struct Case
    {
        const char* what;
        const char* text;
        juce::juce_wchar character;
    };
    const Case cases[] = {
        { "CJK", "\xE9\x9F\xB3", 0x97F3 },            // 音
        { "Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 0x05E9 }, // שלום
        { "Arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", 0x0633 }, // سلام
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (installedFaceWithCharacter (c.character, 400).has_value())
            << "no installed face has the " << c.what << " letters (scripts/setup.sh installs them)";

        const auto text = juce::String::fromUTF8 (c.text);
        const auto boxes = drawnByInterAlone (text, 0, 24.0f);
        const auto letters = drawn (text, uiFont (24.0f, 0));
        EXPECT_GT (inkedPixels (boxes), 0) << c.what;
        EXPECT_GT (inkedPixels (letters), 0) << c.what;
        EXPECT_GT (test::differingPixels (letters, boxes), 40) << c.what << " is drawn as Inter's missing-glyph box";
    }
}

// "音.wav": the name's Latin part keeps Inter's glyphs and spacing, after the CJK letter's width.
TEST (FallbackTypeface, aMixedNameKeepsInterForItsLatinPart)
{
    const auto text = juce::String::fromUTF8 ("\xE9\x9F\xB3.wav");
    juce::Array<int> glyphs, latinGlyphs;
    juce::Array<float> offsets, latinOffsets;
    uiTypeface (0)->getGlyphPositions (text, glyphs, offsets);
    interAlone (0)->getGlyphPositions (".wav", latinGlyphs, latinOffsets);

    ASSERT_EQ (glyphs.size(), 5);
    ASSERT_EQ (offsets.size(), 6);
    EXPECT_NE (glyphs[0], 0x97F3) << "the CJK letter is Inter's";
    EXPECT_GT (offsets[1], 0.5f) << "a CJK letter is about as wide as it is high";
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (glyphs[i + 1], latinGlyphs[i]);
        EXPECT_FLOAT_EQ (offsets[i + 2] - offsets[1], latinOffsets[i + 1]);
    }
    EXPECT_FLOAT_EQ (uiTypeface (0)->getStringWidth (text), offsets.getLast());
}

// A line is painted in reading order: each Hebrew run from right to left inside the
// left-to-right line, its spaces where they fall once reordered, numbers left to right; a line
// without right-to-left letters keeps its order, trailing punctuation included.
TEST (FallbackTypeface, eachRunIsPaintedInItsReadingOrder)
{
    struct Case
    {
        const char* text;
        const char* leftToRight; // what the eye meets from the left, blanks aside
    };
    const Case cases[] = {
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9" }, // שלום: ש rightmost
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.wav", "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9.wav" }, // שלום.wav
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 42", "42\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9" }, // שלום 42
        // "Take 2 שלום עולמות": the space between the Hebrew words moves two places.
        { "Take 2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9E\xD7\x95\xD7\xAA",
          "Take2\xD7\xAA\xD7\x95\xD7\x9E\xD7\x9C\xD7\x95\xD7\xA2\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9" },
        { "\xE9\x9F\xB3.wav", "\xE9\x9F\xB3.wav" },      // 音.wav
        { "\xE9\x9F\xB3 (2).", "\xE9\x9F\xB3(2)." },     // 音 (2).
        { "Take (2), 48 kHz.", "Take(2),48kHz." },
    };
    for (const auto& c : cases)
    {
        std::vector<int> expected;
        const auto leftToRight = juce::String::fromUTF8 (c.leftToRight);
        for (auto character = leftToRight.getCharPointer(); ! character.isEmpty();)
            expected.push_back (glyphOf (character.getAndAdvance()));

        EXPECT_EQ (paintedLeftToRight (juce::String::fromUTF8 (c.text)), expected) << c.text;
    }
}

// Arabic letters take the form of their place in the word, lam and alef one ligature: the
// painted glyphs are those presentation forms, read from the right.
TEST (FallbackTypeface, arabicLettersJoin)
{
    struct Case
    {
        const char* word;
        std::vector<juce::juce_wchar> formsLeftToRight;
    };
    const Case cases[] = {
        // سلام: meem alone, lam-alef final, seen initial.
        { "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", { 0xFEE1, 0xFEFC, 0xFEB3 } },
        // محمد: dal final, meem medial, hah medial, meem initial.
        { "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF", { 0xFEAA, 0xFEE4, 0xFEA4, 0xFEE3 } },
    };
    for (const auto& c : cases)
    {
        std::vector<int> expected;
        for (const auto form : c.formsLeftToRight)
            expected.push_back (glyphOf (form));
        // The place the ligature emptied holds a space's glyph, which draws nothing.
        auto letters = paintedLeftToRight (juce::String::fromUTF8 (c.word));
        letters.erase (std::remove (letters.begin(), letters.end(), glyphOf (' ')), letters.end());
        EXPECT_EQ (letters, expected) << c.word;
        EXPECT_GT (inkedPixels (drawn (juce::String::fromUTF8 (c.word), uiFont (24.0f, 0))), 0) << c.word;
    }
}

// JUCE's own windows lay a reordered line out glyph i to stored character i and paint no glyph
// whose character is blank (a place a ligature emptied paints a space's glyph, which draws
// nothing). So the letters must land in the painted places, each at its place in the line as
// drawn and spanning at least its own advance, and the line must end at its drawn width:
// runs of blanks, no-break spaces and a ligature's emptied place included.
TEST (FallbackTypeface, aReorderedLinePaintsEveryLetterAtItsOwnPlace)
{
    const char* const texts[] = {
        "\xD7\x90  \xD7\x91",                      // א, two spaces, ב
        "\xD7\x90\xD7\x91  \xD7\x92",              // אב, two spaces, ג: both blanks drawn before ב
        "\xD7\x90\xC2\xA0\xD7\x91 \xD7\x92",           // א, a no-break space, ב, ג
        "Take 2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D   \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", // three spaces inside
        "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 .wav",           // سلام .wav: a ligature empties a place
        "\xD7\xA9 \xD7\x9C ",                      // a blank last
    };
    const auto font = uiFont (24.0f, 0);
    auto* typeface = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
    ASSERT_NE (typeface, nullptr);
    for (const auto* utf8 : texts)
    {
        const auto text = juce::String::fromUTF8 (utf8);
        const auto visual = visualOrder (utf32Of (text));
        ASSERT_TRUE (visual.has_value()) << utf8;

        // The line as drawn, laid out left to right as it stands, by an independent path.
        std::u32string shown;
        for (const auto c : *visual)
            if (c != kLigatureFill)
                shown += c;
        juce::Array<int> shownGlyphs;
        juce::Array<float> shownOffsets;
        typeface->getGlyphPositionsAsStored (stringOf (shown), shownGlyphs, shownOffsets);
        std::vector<std::pair<int, std::pair<float, float>>> expected; // glyph, its left and right
        for (int i = 0; i < shownGlyphs.size(); ++i)
            if (! paintsNoGlyph (shown[(std::size_t) i]))
                expected.push_back ({ shownGlyphs[i], { shownOffsets[i] * 24.0f, shownOffsets[i + 1] * 24.0f } });

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), text.length()) << utf8;
        juce::GlyphArrangement line;
        line.addLineOfText (font, text, 0.0f, 0.0f);
        std::vector<std::pair<int, std::pair<float, float>>> paintedGlyphs;
        for (int i = 0; i < line.getNumGlyphs(); ++i)
            if (const auto& glyph = line.getGlyph (i); ! glyph.isWhitespace() && glyphs[i] != glyphOf (' '))
                paintedGlyphs.push_back ({ glyphs[i], { glyph.getLeft(), glyph.getRight() } });
        std::sort (paintedGlyphs.begin(), paintedGlyphs.end(),
                   [] (const auto& a, const auto& b) { return a.second.first < b.second.first; });

        ASSERT_EQ (paintedGlyphs.size(), expected.size()) << utf8;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (paintedGlyphs[i].first, expected[i].first) << utf8 << ", letter " << i;
            EXPECT_NEAR (paintedGlyphs[i].second.first, expected[i].second.first, 0.01f) << utf8 << ", letter " << i;
            // At least its own advance: a blank that reordering moved away may widen it.
            EXPECT_GE (paintedGlyphs[i].second.second, expected[i].second.second - 0.01f) << utf8 << ", letter " << i;
        }
        EXPECT_NEAR (offsets.getLast(), shownOffsets.getLast() * 24.0f, 0.01f) << utf8 << ": the line ends at its drawn width";
    }
}

// A reordered line is measured as it is painted: its width is the last glyph offset, the offsets
// never run backwards, and a right-aligned line ends at the right edge however it was shaped.
TEST (FallbackTypeface, aReorderedLineIsMeasuredAsPainted)
{
    const char* const texts[] = {
        "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85.wav",                     // سلام.wav
        "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", // محمد سلام
        "Take 2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9E\xD7\x95\xD7\xAA", // Take 2 שלום עולמות
    };
    for (const auto* utf8 : texts)
    {
        const auto text = juce::String::fromUTF8 (utf8);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        uiTypeface (0)->getGlyphPositions (text, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), text.length()) << utf8;
        ASSERT_EQ (offsets.size(), text.length() + 1) << utf8;
        EXPECT_FLOAT_EQ (uiTypeface (0)->getStringWidth (text), offsets.getLast()) << utf8;
        for (int i = 0; i < glyphs.size(); ++i)
            EXPECT_LE (offsets[i], offsets[i + 1]) << utf8 << ", glyph " << i;

        juce::GlyphArrangement line;
        line.addLineOfText (uiFont (24.0f, 0), text, 0.0f, 0.0f);
        float paintedRight = 0.0f;
        for (int i = 0; i < line.getNumGlyphs(); ++i)
            paintedRight = std::max (paintedRight, line.getGlyph (i).getRight());
        EXPECT_FLOAT_EQ (paintedRight, uiFont (24.0f, 0).getStringWidthFloat (text)) << utf8;
    }
}

// The ways JUCE's own windows lay a text out in the look-and-feel's font: a list row's line
// (drawText), the same shortened with an ellipsis, a label's lines broken at spaces
// (drawFittedText, which goes through addFittedText), and a bare GlyphArrangement line.
enum class JuceLayout
{
    line,
    shortenedLine,
    fittedLines,
    arrangedLine
};

juce::Image drawnByJuce (const juce::String& text, const juce::Font& font, JuceLayout layout)
{
    juce::RenderingHelpers::SoftwareRendererSavedState::clearGlyphCache();
    juce::Image image (juce::Image::ARGB, 320, 48, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    switch (layout)
    {
        case JuceLayout::line: g.drawText (text, kTextArea, juce::Justification::centredLeft, true); break;
        case JuceLayout::shortenedLine:
            g.drawText (text, kTextArea.withWidth (90.0f), juce::Justification::centredLeft, true);
            break;
        case JuceLayout::fittedLines:
            g.drawFittedText (text, kTextArea.withWidth (110.0f).toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
            break;
        case JuceLayout::arrangedLine:
        {
            juce::GlyphArrangement line;
            line.addLineOfText (font, text, kTextArea.getX(), 30.0f);
            line.draw (g);
            break;
        }
    }
    return image;
}

juce::String withoutDirectionControls (const juce::String& text)
{
    juce::String kept;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        if (const auto character = c.getAndAdvance(); ! isDirectionControl ((char32_t) character))
            kept += juce::String::charToString (character);
    return kept;
}

// A direction control steers the order a line is read in and is never drawn: JUCE's file
// chooser once listed "take<RLO>gnp.wav" as "take|vaw.png", a hooked glyph from an installed face
// where the control sits. Each control, in a Latin line and in a line holding Hebrew, leaves the
// line painted exactly as without it, every way JUCE's windows lay a line out, and takes no width;
// where JUCE pairs glyph i with stored character i, a control's place holds a blank glyph. The
// controls stand where they reorder nothing (an opener is ended at once), so that the line
// without them is drawn in the same order.
TEST (FallbackTypeface, directionControlsAreNeverDrawnAndTakeNoWidth)
{
    std::vector<juce::juce_wchar> controls;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (isDirectionControl (c))
            controls.push_back ((juce::juce_wchar) c);

    // Handed to a face, a control shows as that face draws it: the installed face that has it
    // (DejaVu Sans holds empty glyphs for U+200E to U+202E; other faces draw a hooked stroke for
    // U+202E), else Inter's missing-glyph box (U+061C and the isolates, which DejaVu Sans lacks).
    // Unless one would show, the pixels below cannot tell a control never drawn from one drawn.
    int showing = 0;
    for (const auto control : controls)
    {
        juce::Path outline;
        if (const auto installed = installedFaceWithCharacter (control, 400))
        {
            if (const auto face = loadInstalledFace (*installed))
                face->getOutlineForGlyph ((int) control, outline);
        }
        else
            interAlone (0)->getOutlineForGlyph ((int) control, outline);
        showing += outline.isEmpty() ? 0 : 1;
    }
    ASSERT_GT (showing, 0) << "no face would show a direction control: the pixels prove nothing";

    const DefaultInterfaceLookAndFeel windowsLookAndFeel;
    const juce::Font font (15.0f); // what JUCE's windows take from the look-and-feel
    ASSERT_EQ (font.getTypefacePtr(), uiTypeface (0));

    struct Case
    {
        const char* what;
        const char* before; // the control goes here
        bool endedAtOnce;   // by U+202C and U+2069 after it
        const char* after;
        bool reordered; // else it depends on the control: a right-to-left mark may swap the controls
    };
    const Case cases[] = {
        { "Latin", "A", true, "V Tape Loop 03.wav", false },
        { "Latin, the control alone and last", "Tape Loop 03.wav", false, "", false },
        { "Hebrew", "Take 2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true, ".wav Loop 03", true }, // Take 2 שלום.wav Loop 03
    };
    int linesInStoredOrder = 0;
    for (const auto& c : cases)
        for (const auto control : controls)
        {
            auto text = juce::String::fromUTF8 (c.before) + juce::String::charToString (control);
            if (c.endedAtOnce)
                text << juce::String::charToString (0x202C) << juce::String::charToString (0x2069);
            text << juce::String::fromUTF8 (c.after);
            const auto bare = withoutDirectionControls (text);
            SCOPED_TRACE (testing::Message() << c.what << ", U+" << std::hex << std::uppercase << (unsigned) control);
            const bool reordered = visualOrder (utf32Of (text)).has_value();
            if (c.reordered)
            {
                ASSERT_TRUE (reordered) << "the line is not reordered";
            }
            linesInStoredOrder += reordered ? 0 : 1;

            for (const auto layout : { JuceLayout::line, JuceLayout::shortenedLine, JuceLayout::fittedLines,
                                       JuceLayout::arrangedLine })
            {
                const auto expected = drawnByJuce (bare, font, layout);
                EXPECT_GT (inkedPixels (expected), 0) << "layout " << (int) layout;
                EXPECT_EQ (test::differingPixels (drawnByJuce (text, font, layout), expected), 0) << "layout " << (int) layout;
            }

            EXPECT_FLOAT_EQ (font.getStringWidthFloat (text), font.getStringWidthFloat (bare));
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getGlyphPositions (text, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), text.length());
            // Where no installed face draws a control, the pixels cannot see it handed to one;
            // where one does, it shows. So its place holds the primary's blank glyph, whatever
            // is installed.
            for (int i = 0; i < text.length(); ++i)
                if (isDirectionControl ((char32_t) text[i]))
                {
                    EXPECT_EQ (glyphs[i], glyphOf (' ')) << "place " << i;
                    EXPECT_FLOAT_EQ (offsets[i], offsets[i + 1]) << "place " << i;
                }

            // The interface's own texts lay a line out in the order it is drawn, controls and all.
            auto* typeface = dynamic_cast<FallbackTypeface*> (uiTypeface (0).get());
            ASSERT_NE (typeface, nullptr);
            juce::Array<int> storedGlyphs, bareGlyphs;
            juce::Array<float> storedOffsets, bareOffsets;
            typeface->getGlyphPositionsAsStored (text, storedGlyphs, storedOffsets);
            typeface->getGlyphPositionsAsStored (bare, bareGlyphs, bareOffsets);
            ASSERT_EQ (storedGlyphs.size(), text.length());
            juce::Array<int> drawnGlyphs;
            for (int i = 0; i < text.length(); ++i)
            {
                if (! isDirectionControl ((char32_t) text[i]))
                {
                    drawnGlyphs.add (storedGlyphs[i]);
                    continue;
                }
                EXPECT_EQ (storedGlyphs[i], glyphOf (' ')) << "stored place " << i;
                EXPECT_EQ (storedOffsets[i], storedOffsets[i + 1]) << "stored place " << i;
            }
            EXPECT_EQ (drawnGlyphs, bareGlyphs);
            EXPECT_FLOAT_EQ (storedOffsets.getLast(), bareOffsets.getLast());
        }
    EXPECT_GT (linesInStoredOrder, 0) << "every line was reordered: the path of lines in stored order went untried";
}

// A character no installed face has is still drawn, as Inter's box, and the rest of the text
// with it exactly as before.
TEST (FallbackTypeface, aCharacterNoFaceHasLeavesTheTextAsInterDrawsIt)
{
    constexpr juce::juce_wchar kUnassigned = 0x10FFFD; // private use: no public font has it
    ASSERT_FALSE (installedFaceWithCharacter (kUnassigned, 400).has_value());

    const auto text = juce::String ("Tape ") + juce::String::charToString (kUnassigned) + " Loop";
    const auto fallback = drawn (text, uiFont (15.0f, 1));
    const auto alone = drawnByInterAlone (text, 1, 15.0f);
    EXPECT_GT (inkedPixels (fallback), 0);
    EXPECT_EQ (test::differingPixels (fallback, alone), 0);
}

// JUCE's own windows (an alert's question, say) lay a sentence out with a TextLayout and draw
// every glyph the typeface hands back. The marks that set a name apart there take no room and
// draw nothing, as in the interface's own texts: the sentence looks exactly as without them.
TEST (FallbackTypeface, directionMarksTakeNoRoomAndDrawNothingInJucesOwnWindows)
{
    const auto asJuceWindowsDrawIt = [] (const juce::String& text)
    {
        juce::RenderingHelpers::SoftwareRendererSavedState::clearGlyphCache();
        juce::AttributedString attributed;
        attributed.append (text, uiFont (15.0f, 0), juce::Colours::black);
        juce::TextLayout layout;
        layout.createLayout (attributed, 400.0f);
        juce::Image image (juce::Image::ARGB, 420, 60, true);
        juce::Graphics g (image);
        layout.draw (g, { 10.0f, 4.0f, 400.0f, 52.0f });
        return image;
    };

    const char* const texts[] = {
        "There's already a file called: \xE2\x81\xA6/home/ada/Songs/Dusk.quillmere\xE2\x81\xA9",
        "\xE2\x81\xA6Tape\xE2\x81\xA9 \xE2\x81\xA7\xE2\x81\xA8Loop\xE2\x81\xA9\xE2\x81\xA9 \xE2\x80\x8E" "03",
        "Saved \xE2\x81\xA6\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.quillmere\xE2\x81\xA9 with its audio.",
    };
    const auto marks = juce::String::fromUTF8 ("\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9\xE2\x80\x8E");

    for (const auto* utf8 : texts)
    {
        const auto text = juce::String::fromUTF8 (utf8);
        const auto plain = text.removeCharacters (marks);
        ASSERT_NE (text, plain);

        EXPECT_FLOAT_EQ (uiFont (15.0f, 0).getStringWidthFloat (text), uiFont (15.0f, 0).getStringWidthFloat (plain)) << utf8;
        const auto marked = asJuceWindowsDrawIt (text);
        EXPECT_GT (inkedPixels (marked), 0) << utf8;
        EXPECT_EQ (test::differingPixels (marked, asJuceWindowsDrawIt (plain)), 0) << utf8;
    }
}

// The face standing in follows the weight where the family has one: DejaVu Sans Bold for the
// heavy weights, DejaVu Sans for regular, and the heavier face lays down more ink.
TEST (FallbackTypeface, theStandInFaceFollowsTheWeight)
{
    const auto regular = installedFaceWithCharacter (0x05E9, 400);
    const auto heavy = installedFaceWithCharacter (0x05E9, 800);
    ASSERT_TRUE (regular.has_value() && heavy.has_value());
    EXPECT_NE (regular->file, heavy->file);

    const auto text = juce::String::fromUTF8 ("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    EXPECT_GT (inkedPixels (drawn (text, uiFont (24.0f, 3))), inkedPixels (drawn (text, uiFont (24.0f, 0))) * 11 / 10);
}

} // namespace
} // namespace quillmere::plugin
