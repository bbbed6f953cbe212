// Texts laid out in reading order and drawn line by line in visual order: a right-to-left name
// inside a sentence keeps its place, a shortened line keeps its beginning, a wrapped text keeps
// each word whole on its line; Latin text is laid out and drawn exactly as JUCE does.
#include "ui/ReadingOrderText.h"

#include "ui/FallbackTypeface.h"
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

using Painted = test::PaintedGlyph;
using test::kRightToLeftNames;

// The glyphs that are painted, line by line from the top, each line from the left.
std::vector<Painted> painted (const juce::GlyphArrangement& arrangement)
{
    auto glyphs = test::paintedGlyphs (arrangement);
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

// A right-to-left name inside a sentence reads from its right, and the sentence after it stays
// after it, however the name reads: also a name whose letters read the same both ways, which
// without its marks would let the sentence around it be reordered.
TEST (ReadingOrderText, aRightToLeftNameInsideASentenceKeepsItsPlace)
{
    const auto rest = juce::String::fromUTF8 ("\xC2\xB7" "48kHzsourceina44.1kHzhost\xC2\xB7" "12voices\xC2\xB7" "0grains");
    const auto font = uiFont (12.0f, 0);
    for (const auto& c : kRightToLeftNames)
    {
        const auto footer = footerFor (juce::String::fromUTF8 (c.name));
        const std::pair<const char*, juce::GlyphArrangement> layouts[] = {
            { "one line", lineOfText (font, footer, kFooterArea, juce::Justification::centredLeft, true) },
            { "fitted", fittedText (font, footer, kFooterArea.toNearestInt(), juce::Justification::centredLeft, 1) },
        };
        for (const auto& [how, arrangement] : layouts)
        {
            SCOPED_TRACE (juce::String (how) + ", " + juce::String::fromUTF8 (c.name));
            EXPECT_EQ (seen (arrangement), "Project:" + juce::String::fromUTF8 (c.drawn) + rest);

            // "48" is the first number the sentence gives after the name: the eye meets it after the name.
            const auto glyphs = painted (arrangement);
            const auto firstFour = std::find_if (glyphs.begin(), glyphs.end(), [] (const Painted& g) { return g.character == '4'; });
            ASSERT_NE (firstFour, glyphs.end());
            for (const auto& glyph : glyphs)
                if (glyph.character >= 0x0590)
                {
                    EXPECT_GT (firstFour->left, glyph.right) << seen (arrangement);
                }
        }
    }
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

// Where the ellipsis of a shortened line stands: after the last letter kept in reading order,
// so on the left of kept right-to-left letters and on the right of kept left-to-right ones.
void expectTheEllipsisAfterTheLastLetterKept (const juce::String& logical, const std::vector<Painted>& glyphs)
{
    int letters = 0;
    for (const auto& glyph : glyphs)
        letters += glyph.character != '.' ? 1 : 0;
    juce::juce_wchar lastKept = 0;
    for (auto c = logical.getCharPointer(); letters > 0 && ! c.isEmpty();)
        if (const auto character = c.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (character) && character < 0x2066)
        {
            lastKept = character;
            --letters;
        }

    const auto firstDot = std::find_if (glyphs.begin(), glyphs.end(), [] (const Painted& g) { return g.character == '.'; });
    ASSERT_NE (firstDot, glyphs.end());
    const auto lastDot = std::find_if (glyphs.rbegin(), glyphs.rend(), [] (const Painted& g) { return g.character == '.'; });
    for (const auto& glyph : glyphs)
    {
        if (glyph.character == '.')
            continue;
        const bool readsRightToLeft = isHebrew (lastKept);
        if (isHebrew (glyph.character) == readsRightToLeft)
        {
            EXPECT_TRUE (readsRightToLeft ? lastDot->right <= glyph.left : firstDot->left >= glyph.right)
                << "the ellipsis stands " << (readsRightToLeft ? "left" : "right") << " of every kept letter of the run it ends";
        }
        else
        {
            EXPECT_LE (glyph.right, firstDot->left) << "the Latin text before a cut right-to-left run stays on its left";
        }
    }
}

// However narrow the line, what stays is the beginning of the text in reading order, inside its
// area, with "..." after the last letter kept; as in JUCE, a line that keeps fewer than three
// letters shows them without an ellipsis.
TEST (ReadingOrderText, aShortenedLineKeepsTheBeginningOfTheText)
{
    const auto font = uiFont (15.0f, 2);
    // Below the width of the whole name, less the pixel of slack JUCE allows a line.
    const float fullWidth = widthOfText (font, kTakeName) - 2.0f;
    bool keptJustTheFirstWord = false, keptLatinAlone = false;
    for (float width = 0.0f; width < fullWidth; width += 3.0f)
    {
        const juce::Rectangle<float> area (10.0f, 0.0f, width, 30.0f);
        const auto line = lineOfText (font, isolated (kTakeName), area, juce::Justification::bottomLeft, true);
        const auto glyphs = painted (line);

        SCOPED_TRACE ("width " + juce::String (width) + ": " + seen (line));
        int dots = 0;
        for (const auto& glyph : glyphs)
        {
            EXPECT_GE (glyph.left, area.getX() - 0.01f);
            EXPECT_LE (glyph.right, area.getRight() + 1.0f);
            EXPECT_LE (glyph.baseline, area.getBottom());
            EXPECT_GE (glyph.baseline, area.getY());
            dots += glyph.character == '.' ? 1 : 0;
        }
        expectTheBeginningOf (kTakeName, glyphs);
        EXPECT_FALSE (seen (line).containsChar (kTav));
        if (dots == 0)
        {
            EXPECT_LT (glyphs.size(), 3u) << "only a line too narrow for three letters goes without an ellipsis";
        }
        else
        {
            EXPECT_EQ (dots, 3);
            expectTheEllipsisAfterTheLastLetterKept (kTakeName, glyphs);
            keptJustTheFirstWord |= seen (line) == juce::String::fromUTF8 ("Take2...\xD7\xA9");
            keptLatinAlone |= seen (line) == "Take2...";
        }
    }
    EXPECT_TRUE (keptJustTheFirstWord) << "some width keeps \"Take 2 \xD7\xA9\" and no more";
    EXPECT_TRUE (keptLatinAlone) << "some width keeps \"Take 2\" and no more";
}

// A name all in Hebrew keeps its first words, read from the right; the ellipsis stands at its
// left end, where a reader of the name reaches the cut. Nothing is drawn outside the area, and
// an area too narrow for three letters shows what fits, as JUCE does.
TEST (ReadingOrderText, anEllipsisStandsWhereTheKeptTextIsCut)
{
    // "הקלטה ארוכה מהנמל": a recording, a long one, from the harbour.
    const auto name = juce::String::fromUTF8 ("\xD7\x94\xD7\xA7\xD7\x9C\xD7\x98\xD7\x94 \xD7\x90\xD7\xA8\xD7\x95\xD7\x9B\xD7\x94 "
                                              "\xD7\x9E\xD7\x94\xD7\xA0\xD7\x9E\xD7\x9C");
    const auto font = uiFont (15.0f, 2);
    const float fullWidth = widthOfText (font, name) - 2.0f;
    for (float width = 0.0f; width < fullWidth; width += 5.0f)
        for (const auto justification : { juce::Justification::bottomLeft, juce::Justification::centred })
        {
            const juce::Rectangle<float> area (10.0f, 0.0f, width, 30.0f);
            const auto line = lineOfText (font, isolated (name), area, justification, true);
            const auto glyphs = painted (line);
            SCOPED_TRACE ("width " + juce::String (width) + ": " + seen (line));

            for (const auto& glyph : glyphs)
            {
                EXPECT_GE (glyph.left, area.getX() - 0.01f);
                EXPECT_LE (glyph.right, area.getRight() + 1.0f);
            }
            expectTheBeginningOf (name, glyphs);
            if (glyphs.size() < 3)
                continue;
            const auto dots = std::count_if (glyphs.begin(), glyphs.end(), [] (const Painted& g) { return g.character == '.'; });
            EXPECT_EQ (dots, 3);
            EXPECT_EQ (glyphs.front().character, '.') << "the ellipsis is at the left end";
            expectTheEllipsisAfterTheLastLetterKept (name, glyphs);
        }

    // JUCE's rule for an area too narrow for the ellipsis: nothing at all, or the letters that fit.
    for (const float width : { 0.0f, 5.0f, 10.0f, 15.0f })
    {
        const auto line = lineOfText (font, isolated (name), { 10.0f, 0.0f, width, 30.0f }, juce::Justification::left, true);
        const auto glyphs = painted (line);
        SCOPED_TRACE ("width " + juce::String (width) + ": " + seen (line));
        EXPECT_EQ (std::count_if (glyphs.begin(), glyphs.end(), [] (const Painted& g) { return g.character == '.'; }), 0);
        for (const auto& glyph : glyphs)
            EXPECT_LE (glyph.right, 10.0f + width + 1.0f);
        if (width >= 10.0f)
        {
            EXPECT_FALSE (glyphs.empty()) << "a letter fits";
        }
    }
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
        { "Missing: \xE2\x81\xA6\xD7\x90\xD7\x91 \xD7\x92\xD7\x93\xE2\x81\xA9 now", "Missing: \xD7\x90\xD7\x91 \xD7\x92\xD7\x93", 2,
          "Missing:\xD7\x91\xD7\x90|\xD7\x93\xD7\x92now" },
        // A space a line starts with is no place to break it: "אבגדהו" fits, but not after the space.
        { "x\n \xD7\x90\xD7\x91\xD7\x92\xD7\x93\xD7\x94\xD7\x95", "\xD7\x90\xD7\x91\xD7\x92\xD7\x93\xD7\x94\xD7\x95", 3,
          "x|\xD7\x94\xD7\x93\xD7\x92\xD7\x91\xD7\x90|\xD7\x95" },
        // The name's own override still holds on the line the name carries on to, and ends with it.
        { "Missing: \xE2\x81\xA6\xE2\x80\xAE" "ab cd\xE2\x81\xA9 now", "Missing: ab cd", 2, "Missing:ba|dcnow" },
        // CR LF is one line break.
        { "\xD7\x90\r\n\xD7\x91", "a line wide enough for either", 3, "\xD7\x90|\xD7\x91" },
        // An end of embedding inside a right-to-left isolate ends nothing: the isolate still holds
        // on the next line, where "אב cd" reads from the right.
        { "Missing: \xE2\x81\xA7x\xE2\x80\xACy \xD7\x90\xD7\x91 cd\xE2\x81\xA9 now", "Missing: xy \xD7\x90\xD7\x91", 2,
          "Missing:xy|cd\xD7\x91\xD7\x90now" },
        // A hyphen is a place to break, as in JUCE: "אבגד-" then "הוזח".
        { "\xD7\x90\xD7\x91\xD7\x92\xD7\x93-\xD7\x94\xD7\x95\xD7\x96\xD7\x97", "\xD7\x90\xD7\x91\xD7\x92\xD7\x93-", 2,
          "\xD7\x93\xD7\x92\xD7\x91\xD7\x90-|\xD7\x97\xD7\x96\xD7\x95\xD7\x94" },
        // The no-break space JUCE drops where it breaks the line takes its place with it: the
        // hyphen after it starts the next line, and no full stop appears where nothing was cut.
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abcdef\xC2\xA0 -ghijkl mnop", "abcdef -ghijkl", 2,
          "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9" "abcdef|-ghijklmnop" },
        // Each paragraph is ordered by itself: an override left open in one ends with it.
        { "a\xE2\x80\xAE\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D bc", "a line wide enough for either", 3,
          "a|\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9" "bc" },
        // A first-strong isolate keeps the direction its first letter gave it: "12 בא def" on the
        // second line still reads left to right.
        { "\xE2\x81\xA8" "abc 12 \xD7\x91\xD7\x90 def\xE2\x81\xA9", "abc 12", 3, "abc|12\xD7\x90\xD7\x91|def" },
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
            {
                EXPECT_FLOAT_EQ (glyphs[i].baseline - glyphs[i - 1].baseline, font.getHeight()) << c.text << ": no empty line between";
            }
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
        expectTheEllipsisAfterTheLastLetterKept (text, glyphs);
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

// The painted glyphs of each line, from the top.
std::vector<std::vector<Painted>> paintedLines (const juce::GlyphArrangement& arrangement)
{
    std::vector<std::vector<Painted>> lines;
    for (const auto& glyph : painted (arrangement))
    {
        if (lines.empty() || lines.back().back().baseline != glyph.baseline)
            lines.emplace_back();
        lines.back().push_back (glyph);
    }
    return lines;
}

// Every line of a text is placed where JUCE places the lines of a Latin text of as many lines:
// on the same baselines, in a font shrunk as far, against the same edge or centred in the area;
// a break that ends the text starts no line, and CR LF is one break.
TEST (ReadingOrderText, linesArePlacedWhereJucePlacesThem)
{
    struct Case
    {
        const char* what;
        const char* hebrew;
        const char* latin;
        juce::Rectangle<int> box;
        int maximumLines;
    };
    const Case cases[] = {
        { "one line", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "abcd", { 10, 5, 200, 60 }, 2 },
        { "one line and a break", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n", "abcd\n", { 10, 5, 200, 60 }, 2 },
        // Joined Arabic letters are not as wide as the same letters standing alone, which is how
        // they are measured in the order they are stored: the line keeps its place all the same.
        { "Arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85", "abcd efgh", { 10, 5, 200, 60 }, 2 }, // سلام عليكم
        { "Arabic paragraphs", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\n\xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85", "ab\ncd", { 10, 5, 200, 60 }, 2 },
        { "three paragraphs", "\xD7\x90\xD7\x91\n\xD7\x92\xD7\x93\r\n\xD7\x94\xD7\x95", "ab\ncd\r\nef", { 10, 5, 200, 60 }, 2 },
        // A box no wider than the widest word and a pixel (width 0 below): a word to a line.
        { "three wrapped lines", "\xD7\x90\xD7\x91\xD7\x92\xD7\x93 \xD7\x94\xD7\x95\xD7\x96\xD7\x97 \xD7\x98\xD7\x99\xD7\x9B\xD7\x9C",
          "abcd efgh ijkl", { 10, 5, 0, 60 }, 3 },
        // A no-break space where a line breaks is a blank JUCE leaves out of the line's width.
        { "a no-break space at a break", "\xD7\x90\xD7\x91\xD7\x92\xD7\x93\xC2\xA0 \xD7\x94\xD7\x95\xD7\x96\xD7\x97 \xD7\x98\xD7\x99\xD7\x9B\xD7\x9C",
          "abcd\xC2\xA0 efgh ijkl", { 10, 5, 0, 60 }, 3 },
        { "three lines shrunk into a small box", "\xD7\x90\xD7\x91\xD7\x92\xD7\x93 \xD7\x94\xD7\x95\xD7\x96\xD7\x97 \xD7\x98\xD7\x99\xD7\x9B\xD7\x9C",
          "abcd efgh ijkl", { 10, 100, 0, 12 }, 3 },
    };
    const auto font = uiFont (14.0f, 0);
    for (auto c : cases)
    {
        if (c.box.getWidth() == 0)
        {
            float widest = 0.0f;
            for (const auto* text : { c.hebrew, c.latin })
                for (const auto& word : juce::StringArray::fromTokens (juce::String::fromUTF8 (text), " ", ""))
                    widest = std::max (widest, widthOfText (font.withHeight (std::min (14.0f, std::max (8.0f, (float) c.box.getHeight() / 3.0f))), word));
            c.box.setWidth ((int) std::ceil (widest) + 1);
        }
        for (const juce::Justification justification : { juce::Justification::left, juce::Justification::centredLeft,
                                                         juce::Justification::topLeft, juce::Justification::bottomLeft,
                                                         juce::Justification::centred, juce::Justification::centredTop,
                                                         juce::Justification::right, juce::Justification::bottomRight })
        {
            SCOPED_TRACE (juce::String (c.what) + ", justification " + juce::String (justification.getFlags()));
            juce::GlyphArrangement juces;
            juces.addFittedText (font, c.latin, (float) c.box.getX(), (float) c.box.getY(), (float) c.box.getWidth(),
                                 (float) c.box.getHeight(), justification, c.maximumLines, 1.0f);
            const auto ours = fittedText (font, juce::String::fromUTF8 (c.hebrew), c.box, justification, c.maximumLines, 1.0f);
            const auto ourLines = paintedLines (ours);
            const auto juceLines = paintedLines (juces);
            ASSERT_EQ (ourLines.size(), juceLines.size()) << seen (ours) << " against " << seen (juces);

            const auto box = c.box.toFloat();
            for (std::size_t i = 0; i < ourLines.size(); ++i)
            {
                const auto& line = ourLines[i];
                const auto& juceLine = juceLines[i];
                EXPECT_FLOAT_EQ (line.front().baseline, juceLine.front().baseline) << "line " << i;
                EXPECT_FLOAT_EQ (line.front().height, juceLine.front().height) << "line " << i;
                const float left = line.front().left, right = line.back().right;
                if (justification.testFlags (juce::Justification::horizontallyCentred))
                {
                    EXPECT_NEAR ((left + right) / 2.0f, box.getCentreX(), 0.01f) << "line " << i;
                }
                else if (justification.testFlags (juce::Justification::right))
                {
                    EXPECT_NEAR (right, box.getRight(), 0.01f) << "line " << i;
                }
                else
                {
                    EXPECT_NEAR (left, box.getX(), 0.01f) << "line " << i;
                }
            }
        }
    }
}

// A line too long for its area is squeezed first, never below the scale allowed, and only then
// shortened; on the lines allowed, the last takes what is left and is shortened at its end.
TEST (ReadingOrderText, aTextTooLongIsSqueezedThenShortenedOnTheLinesAllowed)
{
    const auto font = uiFont (14.0f, 0);
    const auto word = juce::String::fromUTF8 ("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"); // שלום
    const auto phrase = word + " " + word + " " + word;
    const float phraseWidth = widthOfText (font, phrase);

    // A fifth too wide: squeezed to fit, nothing cut.
    {
        const juce::Rectangle<int> box (4, 0, (int) (phraseWidth / 1.2f), 30);
        const auto glyphs = painted (fittedText (font, phrase, box, juce::Justification::centredLeft, 1, 0.7f));
        ASSERT_EQ (glyphs.size(), 12u);
        EXPECT_NEAR (glyphs.front().horizontalScale, (float) box.getWidth() / phraseWidth, 0.01f);
        EXPECT_LE (glyphs.back().right, (float) box.getRight() + 1.0f);
    }

    // Three times too wide: squeezed as far as allowed, then shortened.
    {
        const juce::Rectangle<int> box (4, 0, (int) (phraseWidth / 3.0f), 30);
        const auto glyphs = painted (fittedText (font, phrase, box, juce::Justification::centredLeft, 1, 0.7f));
        ASSERT_FALSE (glyphs.empty());
        for (const auto& glyph : glyphs)
        {
            // JUCE puts its ellipsis in unsqueezed.
            EXPECT_FLOAT_EQ (glyph.horizontalScale, glyph.character == '.' ? 1.0f : 0.7f);
            EXPECT_LE (glyph.right, (float) box.getRight() + 1.0f);
        }
        EXPECT_EQ (glyphs.front().character, '.') << "the ellipsis ends the Hebrew it cut, on its left";
        expectTheBeginningOf (phrase, glyphs);
    }

    // Six words on two lines allowed: two lines, the second shortened.
    {
        const auto text = phrase + " " + phrase;
        const juce::Rectangle<int> box (4, 0, (int) (phraseWidth / 2.0f), 60);
        const auto fitted = fittedText (font, text, box, juce::Justification::centredTop, 2, 1.0f);
        const auto lines = paintedLines (fitted);
        ASSERT_EQ (lines.size(), 2u) << seen (fitted);
        EXPECT_EQ (lines.back().front().character, '.') << seen (fitted);
        for (const auto& glyph : painted (fitted))
            EXPECT_LE (glyph.right, (float) box.getRight() + 1.0f);
        expectTheBeginningOf (text, painted (fitted));
    }
}

// A name exactly as wide as its area, or up to JUCE's pixel of slack wider, is not cut.
TEST (ReadingOrderText, aNameAsWideAsItsAreaIsNotCut)
{
    const auto font = uiFont (15.0f, 2);
    for (const auto& name : { kHebrewName, kTakeName })
    {
        const float width = widthOfText (font, name);
        for (const float slack : { 0.0f, 0.9f })
        {
            const auto line = lineOfText (font, isolated (name), { 0.0f, 0.0f, width - slack, 30.0f }, juce::Justification::left, true);
            EXPECT_EQ ((int) painted (line).size(), withoutBlanks (name).length()) << name << " less " << slack << ": " << seen (line);
        }
    }
}

} // namespace
} // namespace quillmere::plugin
