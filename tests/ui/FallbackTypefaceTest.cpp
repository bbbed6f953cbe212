// Characters the interface typeface lacks are drawn from an installed face (CJK from Debian's
// fonts-wqy-microhei, Hebrew and Arabic from fonts-dejavu-core), not as Inter's "missing" box;
// text Inter covers is laid out and drawn exactly as by Inter alone.
#include "ui/FallbackTypeface.h"
#include "ui/InstalledFonts.h"
#include "ui/InterfaceFont.h"

#include "UiTestSupport.h"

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

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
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
                                  "Caf\xC3\xA9 \xE2\x80\x94 \xC3\x9C" "ber PLAY \xE2\x88\x92 TAP", "AV To Wa" };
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
            EXPECT_EQ (differingPixels (fallback, alone), 0) << utf8 << ", weight " << weight;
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
        EXPECT_GT (differingPixels (letters, boxes), 40) << c.what << " is drawn as Inter's missing-glyph box";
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
    EXPECT_EQ (differingPixels (fallback, alone), 0);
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
