// Texts laid out in reading order and drawn line by line in visual order: a right-to-left name
// inside a sentence keeps its place, a shortened line keeps its beginning, a wrapped text keeps
// each word whole on its line; Latin text is laid out and drawn exactly as JUCE does.
#include "ui/ReadingOrderText.h"

#include "ui/InterfaceFont.h"
#include "ui/Utf32Text.h"

#include "UiTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace quillmere::plugin
{
namespace
{

const juce::String kHebrewName = juce::String::fromUTF8 ("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"); // שלום
const juce::String kTakeName = juce::String::fromUTF8 (
    "Take 2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9E\xD7\x95\xD7\xAA"); // Take 2 שלום עולמות

constexpr juce::juce_wchar kShin = 0x05E9, kTav = 0x05EA;

bool isHebrew (juce::juce_wchar c)
{
    return c >= 0x0590 && c <= 0x05FF;
}

// The footer's sentence around a project name, as the editor composes it.
juce::String footerFor (const juce::String& name)
{
    return juce::String::fromUTF8 ("Project: ") + isolated (name)
         + juce::String::fromUTF8 ("  \xC2\xB7  48 kHz source in a 44.1 kHz host  \xC2\xB7  12 voices  \xC2\xB7  0 grains");
}

struct Painted
{
    juce::juce_wchar character;
    float left, right, baseline;
};

// The glyphs that are painted (blanks never are), line by line from the top, each line from the left.
std::vector<Painted> painted (juce::GlyphArrangement arrangement)
{
    std::vector<Painted> glyphs;
    for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        if (const auto& glyph = arrangement.getGlyph (i); ! glyph.isWhitespace())
            glyphs.push_back ({ glyph.getCharacter(), glyph.getLeft(), glyph.getRight(), glyph.getBaselineY() });
    std::stable_sort (glyphs.begin(), glyphs.end(), [] (const Painted& a, const Painted& b) {
        return a.baseline != b.baseline ? a.baseline < b.baseline : a.left < b.left;
    });
    return glyphs;
}

// What the eye meets, line after line from the left, blanks aside; lines end in '|'.
juce::String seen (const juce::GlyphArrangement& arrangement)
{
    juce::String text;
    const auto glyphs = painted (arrangement);
    for (std::size_t i = 0; i < glyphs.size(); ++i)
    {
        if (i > 0 && glyphs[i].baseline != glyphs[i - 1].baseline)
            text << "|";
        text += juce::String::charToString (glyphs[i].character);
    }
    return text;
}

juce::String withoutBlanks (const juce::String& text)
{
    return text.removeCharacters (juce::String::fromUTF8 (" \xC2\xA0"));
}

juce::Image drawnWith (const std::function<void (juce::Graphics&)>& draw)
{
    juce::RenderingHelpers::SoftwareRendererSavedState::clearGlyphCache();
    juce::Image image (juce::Image::ARGB, 420, 60, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (uiFont (12.0f, 0));
    draw (g);
    return image;
}

const juce::Rectangle<float> kFooterArea { 20.0f, 0.0f, 700.0f, 24.0f };

// The letters painted, full stops of the ellipsis aside, are the first letters of `logical`.
void expectTheBeginningOf (const juce::String& logical, const std::vector<Painted>& glyphs)
{
    std::map<juce::juce_wchar, int> drawnCount, beginningCount;
    int letters = 0;
    for (const auto& glyph : glyphs)
        if (glyph.character != '.')
        {
            ++drawnCount[glyph.character];
            ++letters;
        }
    for (auto c = logical.getCharPointer(); letters > 0 && ! c.isEmpty();)
        if (const auto character = c.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (character) && character < 0x2066)
        {
            ++beginningCount[character];
            --letters;
        }
    EXPECT_EQ (drawnCount, beginningCount);
}

TEST (ReadingOrderText, aRightToLeftNameInsideASentenceKeepsItsPlace)
{
    const auto footer = lineOfText (uiFont (12.0f, 0), footerFor (kHebrewName), kFooterArea,
                                    juce::Justification::centredLeft, true);
    const auto glyphs = painted (footer);

    float hebrewRight = 0.0f, shinLeft = 0.0f, rightmostHebrewLeft = 0.0f;
    juce::juce_wchar rightmostHebrew = 0;
    int hebrewCount = 0;
    for (const auto& glyph : glyphs)
        if (isHebrew (glyph.character))
        {
            ++hebrewCount;
            hebrewRight = std::max (hebrewRight, glyph.right);
            if (glyph.left >= rightmostHebrewLeft)
            {
                rightmostHebrewLeft = glyph.left;
                rightmostHebrew = glyph.character;
            }
            if (glyph.character == kShin)
                shinLeft = glyph.left;
        }
    ASSERT_EQ (hebrewCount, 4);
    EXPECT_EQ (rightmostHebrew, kShin) << "the name reads from its right: " << seen (footer);
    EXPECT_GT (shinLeft, 0.0f);

    // "48" is the first number the sentence gives after the name, and the eye meets it after the name.
    const auto firstFour = std::find_if (glyphs.begin(), glyphs.end(), [] (const Painted& g) { return g.character == '4'; });
    ASSERT_NE (firstFour, glyphs.end());
    EXPECT_GT (firstFour->left, hebrewRight) << seen (footer);
    EXPECT_EQ (seen (footer), withoutBlanks (juce::String::fromUTF8 ("Project: \xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9 \xC2\xB7 48 kHz source in a "
                                                                     "44.1 kHz host \xC2\xB7 12 voices \xC2\xB7 0 grains")));
}

// Direction controls inside a name end with it: the sentence after the name reads in its own
// order, and the marks themselves are neither drawn nor given any width.
TEST (ReadingOrderText, aNamesDirectionControlsEndWithTheName)
{
    const auto rest = juce::String::fromUTF8 ("\xC2\xB7" "48kHzsourceina44.1kHzhost\xC2\xB7" "12voices\xC2\xB7" "0grains");
    struct Case
    {
        const char* what;
        const char* name;
        const char* nameSeen;
    };
    const Case cases[] = {
        { "a right-to-left override at its end", "abc\xE2\x80\xAE", "abc" },
        { "an override inside it", "a\xE2\x80\xAE" "bc", "acb" },
        { "an embedding never ended", "x\xE2\x80\xAB" "y", "xy" },
        { "a right-to-left isolate never ended", "\xE2\x81\xA7" "ab cd", "abcd" },
        { "an end of isolate of its own", "ab\xE2\x81\xA9\xE2\x80\xAE" "cd", "abdc" },
        { "right-to-left marks", "\xE2\x80\x8F" "7\xE2\x80\x8F", "7" },
        { "Arabic-Indic numbers", "\xD9\xA1\xD9\xA2 \xD9\xA3\xD9\xA4", "\xD9\xA3\xD9\xA4\xD9\xA1\xD9\xA2" }, // ١٢ ٣٤
        { "a line break and an override", "take\n\xE2\x80\xAE" "2.wav", "takevaw.2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto footer = lineOfText (uiFont (12.0f, 0), footerFor (juce::String::fromUTF8 (c.name)), kFooterArea,
                                        juce::Justification::centredLeft, true);
        EXPECT_EQ (seen (footer), "Project:" + juce::String::fromUTF8 (c.nameSeen) + rest);
        for (int i = 0; i < footer.getNumGlyphs(); ++i)
            EXPECT_FALSE (juce::String::charToString (footer.getGlyph (i).getCharacter()).containsAnyOf (
                juce::String::fromUTF8 ("\xE2\x80\xAE\xE2\x80\xAB\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA9\xE2\x80\x8F")))
                << "a direction control has a glyph";
    }

    // The marks around a name take no room, in a line that is reordered and in one that is not.
    for (const auto& name : { kHebrewName, juce::String ("Dusk") })
    {
        EXPECT_FLOAT_EQ (widthOfText (uiFont (12.0f, 0), isolated (name)), widthOfText (uiFont (12.0f, 0), name)) << name;
        const auto bare = lineOfText (uiFont (12.0f, 0), name, kFooterArea, juce::Justification::centred, true);
        const auto marked = lineOfText (uiFont (12.0f, 0), isolated (name), kFooterArea, juce::Justification::centred, true);
        ASSERT_EQ (painted (marked).size(), painted (bare).size()) << name;
        for (std::size_t i = 0; i < painted (bare).size(); ++i)
            EXPECT_FLOAT_EQ (painted (marked)[i].left, painted (bare)[i].left) << name;
    }
}

// However narrow the line, what stays is the beginning of the text in reading order, then the
// ellipsis; the line stays inside its area.
TEST (ReadingOrderText, aShortenedLineKeepsTheBeginningOfTheText)
{
    const auto font = uiFont (15.0f, 2);
    // Below the width of the whole name, less the pixel of slack JUCE allows a line.
    const float fullWidth = widthOfText (font, kTakeName) - 2.0f;
    bool keptJustTheFirstWord = false;
    for (float width = 30.0f; width < fullWidth; width += 3.0f)
    {
        const juce::Rectangle<float> area (10.0f, 0.0f, width, 30.0f);
        const auto line = lineOfText (font, isolated (kTakeName), area, juce::Justification::bottomLeft, true);
        const auto glyphs = painted (line);

        SCOPED_TRACE ("width " + juce::String (width) + ": " + seen (line));
        int dots = 0;
        for (const auto& glyph : glyphs)
        {
            EXPECT_LE (glyph.right, area.getRight() + 1.0f);
            dots += glyph.character == '.' ? 1 : 0;
        }
        EXPECT_EQ (dots, 3);
        expectTheBeginningOf (kTakeName, glyphs);
        EXPECT_FALSE (seen (line).containsChar (kTav));

        // The ellipsis follows what was kept: in this left-to-right name, at its right.
        ASSERT_FALSE (glyphs.empty());
        EXPECT_EQ (glyphs.back().character, '.');
        keptJustTheFirstWord |= seen (line).containsChar (kShin) && seen (line).length() <= 9;
    }
    EXPECT_TRUE (keptJustTheFirstWord) << "some width keeps \"Take 2 \xD7\xA9\" and no more";
}

TEST (ReadingOrderText, aWrappedTextIsPutInVisualOrderLineByLine)
{
    struct Case
    {
        const char* text;
        const char* asWideAs; // the area is as wide as this text, and no wider
        int maximumLines;
        const char* seenLines;
    };
    const Case cases[] = {
        // "אב גדה" on two lines: each word whole on its own line, the first word first.
        { "\xD7\x90\xD7\x91 \xD7\x92\xD7\x93\xD7\x94", "\xD7\x92\xD7\x93\xD7\x94", 2, "\xD7\x91\xD7\x90|\xD7\x94\xD7\x93\xD7\x92" },
        // A line break in the text starts a line: "b" is on the second line, "لا" joined.
        { "\xD9\x84\xD8\xA7 a\nb \xD7\x92", "a line wide enough for either", 2, "\xEF\xBB\xBB" "a|b\xD7\x92" },
        // A sentence around a name broken inside the name: the name's words keep its order.
        { "Missing: \xE2\x81\xA6\xD7\x90\xD7\x91 \xD7\x92\xD7\x93\xE2\x81\xA9 now", "Missing: \xD7\x90\xD7\x91", 3,
          "Missing:\xD7\x91\xD7\x90|\xD7\x93\xD7\x92now" },
        // A space a line starts with is no place to break it: "אבגדהו" fits, but not after the space.
        { "x\n \xD7\x90\xD7\x91\xD7\x92\xD7\x93\xD7\x94\xD7\x95", "\xD7\x90\xD7\x91\xD7\x92\xD7\x93\xD7\x94\xD7\x95", 3,
          "x|\xD7\x94\xD7\x93\xD7\x92\xD7\x91\xD7\x90|\xD7\x95" },
        // The name's own override still holds on the line the name carries on to, and ends with it.
        { "Missing: \xE2\x81\xA6\xE2\x80\xAE" "ab cd\xE2\x81\xA9 now", "Missing: ab", 3, "Missing:ba|dcnow" },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        const auto font = uiFont (14.0f, 0);
        const int width = (int) std::ceil (widthOfText (font, juce::String::fromUTF8 (c.asWideAs)));
        const juce::Rectangle<int> area (0, 0, width, 60);
        const auto fitted = fittedText (font, text, area, juce::Justification::centredTop, c.maximumLines, 1.0f);
        EXPECT_EQ (seen (fitted), juce::String::fromUTF8 (c.seenLines)) << c.text;
        const auto glyphs = painted (fitted);
        for (std::size_t i = 0; i < glyphs.size(); ++i)
        {
            EXPECT_LE (glyphs[i].right, (float) area.getRight() + 1.0f) << c.text;
            if (i > 0 && glyphs[i].baseline != glyphs[i - 1].baseline)
                EXPECT_FLOAT_EQ (glyphs[i].baseline - glyphs[i - 1].baseline, font.getHeight()) << c.text << ": no empty line between";
        }
    }
}

// A line that does not fit on the lines allowed is squeezed, then shortened from its end in
// reading order, and stays inside its area.
TEST (ReadingOrderText, aFittedLineTooLongIsShortenedAtItsReadingEnd)
{
    const auto text = "Source audio missing: " + isolated (kTakeName) + " is no longer on this computer.";
    for (int width : { 120, 200, 260 })
    {
        const juce::Rectangle<int> area (5, 0, width, 30);
        const auto fitted = fittedText (uiFont (12.0f, 1), text, area, juce::Justification::centredLeft, 1);
        const auto glyphs = painted (fitted);
        ASSERT_FALSE (glyphs.empty());
        SCOPED_TRACE ("width " + juce::String (width) + ": " + seen (fitted));
        EXPECT_TRUE (seen (fitted).startsWith ("Sourceaudio"));
        EXPECT_EQ (glyphs.back().character, '.');
        for (const auto& glyph : glyphs)
            EXPECT_LE (glyph.right, (float) area.getRight() + 1.0f);
        expectTheBeginningOf (text, glyphs);
    }
}

// Text with nothing to reorder is laid out and drawn as JUCE's drawText and drawFittedText do,
// marks around its names left out.
TEST (ReadingOrderText, latinTextIsDrawnExactlyAsJuceDrawsIt)
{
    const auto footer = footerFor ("Dusk");
    const auto plain = footer.removeCharacters (juce::String::fromUTF8 ("\xE2\x81\xA6\xE2\x81\xA9"));
    ASSERT_NE (plain, footer);
    const juce::String long_ = "Source audio missing: " + isolated ("A very long take name recorded on the harbour wall.wav")
                             + " isn't in this project or beside it. Locate it to play this project.";
    const auto longPlain = long_.removeCharacters (juce::String::fromUTF8 ("\xE2\x81\xA6\xE2\x81\xA9"));
    const auto embedded = "The regions of " + isolated (juce::String::fromUTF8 ("Dusk\xE2\x80\xAA take\xE2\x80\xAC"))
                        + " are kept. Locate the audio to play them, or load another recording.";
    const auto embeddedPlain = embedded.removeCharacters (juce::String::fromUTF8 ("\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xAA\xE2\x80\xAC"));

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> ours, juces;
    };
    const Case cases[] = {
        { "a footer", [&] (juce::Graphics& g) { drawLineOfText (g, footer, { 4.0f, 4.0f, 410.0f, 20.0f }, juce::Justification::centredLeft, true); },
          [&] (juce::Graphics& g) { g.drawText (plain, juce::Rectangle<float> { 4.0f, 4.0f, 410.0f, 20.0f }, juce::Justification::centredLeft, true); } },
        { "a shortened line", [&] (juce::Graphics& g) { drawLineOfText (g, footer, { 4.0f, 4.0f, 150.0f, 20.0f }, juce::Justification::centred, true); },
          [&] (juce::Graphics& g) { g.drawText (plain, juce::Rectangle<float> { 4.0f, 4.0f, 150.0f, 20.0f }, juce::Justification::centred, true); } },
        { "a wrapped card", [&] (juce::Graphics& g) { drawFittedText (g, long_, { 4, 4, 300, 40 }, juce::Justification::centredTop, 2, 1.0f); },
          [&] (juce::Graphics& g) { g.drawFittedText (longPlain, { 4, 4, 300, 40 }, juce::Justification::centredTop, 2, 1.0f); } },
        { "a name holding an embedding that moves nothing",
          [&] (juce::Graphics& g) { drawFittedText (g, embedded, { 4, 4, 300, 50 }, juce::Justification::centredTop, 2, 1.0f); },
          [&] (juce::Graphics& g) { g.drawFittedText (embeddedPlain, { 4, 4, 300, 50 }, juce::Justification::centredTop, 2, 1.0f); } },
        { "a squeezed strip", [&] (juce::Graphics& g) { drawFittedText (g, long_, { 4, 4, 400, 30 }, juce::Justification::centredLeft, 1); },
          [&] (juce::Graphics& g) { g.drawFittedText (longPlain, { 4, 4, 400, 30 }, juce::Justification::centredLeft, 1); } },
    };
    for (const auto& c : cases)
    {
        const auto ours = drawnWith (c.ours);
        const auto juces = drawnWith (c.juces);
        EXPECT_GT (test::differingPixels (juces, juce::Image (juce::Image::ARGB, 420, 60, true)), 0) << c.what;
        EXPECT_EQ (test::differingPixels (ours, juces), 0) << c.what;
    }
}

// A line is placed in its area where JUCE places a line of the same font: in the middle unless
// told otherwise, or from the top when the text holds line breaks; a break that ends the text
// starts no line.
TEST (ReadingOrderText, linesArePlacedWhereJucePlacesThem)
{
    const auto font = uiFont (14.0f, 0);
    const juce::Rectangle<int> box (10, 5, 200, 60);
    for (const auto& ending : { juce::String(), juce::String ("\n") })
        for (const auto justification : { juce::Justification::left, juce::Justification::centredLeft, juce::Justification::topLeft,
                                          juce::Justification::bottomLeft, juce::Justification::centred, juce::Justification::centredTop })
        {
            juce::GlyphArrangement juces;
            juces.addFittedText (font, "abc" + ending, 10.0f, 5.0f, 200.0f, 60.0f, justification, 2);
            const auto ours = painted (fittedText (font, kHebrewName + ending, box, justification, 2));
            ASSERT_FALSE (ours.empty());
            EXPECT_FLOAT_EQ (ours.front().baseline, juces.getGlyph (0).getBaselineY())
                << "justification " << (int) justification << (ending.isEmpty() ? "" : ", ending in a break");
        }
}

} // namespace
} // namespace quillmere::plugin
