// The style record against its ARGB values, the interface fonts and their fallback choice,
// and letter-spaced text.
#include "ui/InterfaceFont.h"
#include "ui/Theme.h"
#include "ui/TrackedText.h"

#include "UiTestSupport.h"

namespace quillmere::plugin
{
namespace
{
using namespace test;

// The table below holds a pointer to each colour field and its expected ARGB value, so one loop
// can check every colour, and a failure names the field and shows both colours.
TEST (Theme, everyColourHasItsArgbValue)
{
    struct Case
    {
        const char* name;
        // A pointer to a member of Theme: `t.*c.field` reads that field from whichever record `t`
        // refers to.
        juce::Colour Theme::*field;
        juce::uint32 argb;
    };
    // Each value is 0xAARRGGBB with alpha in the top byte. For example, 0xB21B1A18 is the same RGB
    // as `ink`'s 0xFF1B1A18, but with alpha 0xB2 instead of fully opaque.
    const Case cases[] = {
        { "background", &Theme::background, 0xFFE8E6E1 },   { "panel", &Theme::panel, 0xFFF7F6F2 },
        { "panelEdge", &Theme::panelEdge, 0x12000000 },     { "field", &Theme::field, 0xFFFBFAF7 },
        { "controlFill", &Theme::controlFill, 0x0F000000 }, { "waveform", &Theme::waveform, 0xFF87827A },
        { "ink", &Theme::ink, 0xFF1B1A18 },                 { "inkSecondary", &Theme::inkSecondary, 0xB21B1A18 },
        { "inkTertiary", &Theme::inkTertiary, 0x731B1A18 }, { "onAccent", &Theme::onAccent, 0xFFFBFAF7 },
        { "onColour", &Theme::onColour, 0xFFFFFFFF },       { "marks", &Theme::marks, 0xFF1B1A18 },
        { "labels", &Theme::labels, 0xB21B1A18 },           { "accent", &Theme::accent, 0xFF1B1A18 },
        { "amber", &Theme::amber, 0xFFCC8F00 },             { "red", &Theme::red, 0xFFD6261F },
        { "regionEdge", &Theme::regionEdge, 0xFF1B1A18 },   { "highlight", &Theme::highlight, 0xFFFFFFFF },
        { "outline", &Theme::outline, 0x14000000 },         { "track", &Theme::track, 0x1A000000 },
        { "panelVeil", &Theme::panelVeil, 0x99F7F6F2 },     { "scrim", &Theme::scrim, 0xEBFBFAF7 },
        { "scrimSoft", &Theme::scrimSoft, 0xE6FBFAF7 },     { "touchShade", &Theme::touchShade, 0x0D000000 },
        { "keyWhite", &Theme::keyWhite, 0xFFFDFCFA },       { "keyBlack", &Theme::keyBlack, 0xFF2A2826 },
        { "keySeparator", &Theme::keySeparator, 0xFFCFCBC4 }, { "inkDisabled", &Theme::inkDisabled, 0x4C1B1A18 },
        { "error", &Theme::error, 0xFFD6261F },
    };
    // theme() hands back a reference, so every check reads the same shared record.
    const auto& t = theme();
    for (const auto& c : cases)
        EXPECT_EQ ((t.*c.field).getARGB(), c.argb)
            << c.name << ": " << (t.*c.field).toDisplayString (true) << " instead of "
            << juce::Colour (c.argb).toDisplayString (true);

    // Expected colours for regionColours, in slot order 0 to 3.
    const juce::uint32 regions[] = { 0xFFD9452E, 0xFF2966AD, 0xFF9E6E00, 0xFF30804F };
    // The bound of 4 has to match the length of `regions`; the loop reads both arrays by the same
    // index.
    for (size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ (t.regionColours[slot].getARGB(), regions[slot]) << "region slot " << slot;

    EXPECT_EQ (t.name, "Recorder");
    EXPECT_TRUE (t.lightScheme);
    // Each pair holds a copy of the theme's number and its expected value. EXPECT_FLOAT_EQ allows
    // a few units in the last place, so literals such as 0.12f compare as exact.
    const std::pair<float, float> numbers[] = {
        { t.waveformDim, 0.5f },          { t.waveformDimStrong, 0.75f },  { t.regionEdgeOpacity, 0.5f },
        { t.highlightOpacity, 0.8f },     { t.regionFillOpacity, 0.12f },  { t.regionFillOpacityLow, 0.05f },
        { t.activeRegionOpacity, 0.1f },  { t.opacityHigh, 0.26f },        { t.opacityMid, 0.17f },
    };
    for (const auto& [actual, expected] : numbers)
        EXPECT_FLOAT_EQ (actual, expected);
}

// Weights 0 to 4 map to Regular, Medium, Semi Bold, Extra Bold and Extra Bold, so 3 and 4 share a
// face. The weights -1 and 5, outside that range, fall back to Regular.
TEST (InterfaceFont, eachWeightUsesItsEmbeddedInterFace)
{
    struct Case
    {
        int weight;
        const char* style;
    };
    const Case cases[] = { { -1, "Regular" }, { 0, "Regular" }, { 1, "Medium" },  { 2, "Semi Bold" },
                           { 3, "Extra Bold" }, { 4, "Extra Bold" }, { 5, "Regular" } };
    for (const auto& c : cases)
    {
        const auto font = uiFont (13.0f, c.weight);
        const auto typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr) << "weight " << c.weight;
        EXPECT_EQ (typeface->getName(), "Inter") << "weight " << c.weight;
        EXPECT_EQ (typeface->getStyle(), c.style) << "weight " << c.weight;
        // Pointer equality shows that the font is built on the very typeface object that
        // uiTypeface returns for that weight.
        EXPECT_EQ (typeface.get(), uiTypeface (c.weight).get()) << "weight " << c.weight;
        // The weight changes only the face; the requested height of 13 px comes through unchanged.
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
    }
}

// The cases pin down the rules for choosing a style. A candidate for the weight is matched
// ignoring case and returned in the candidate's own spelling. With no candidate installed, the
// result is Regular if it is installed, else the first installed style. An empty list, or a weight
// outside 0..4, gives an empty string.
TEST (InterfaceFont, fallbackStyleChoice)
{
    struct Case
    {
        int weight;
        juce::StringArray installed;
        const char* expected;
    };
    const Case cases[] = {
        { 1, { "Book", "Heavy" }, "Book" },        // no candidate and no Regular: the first installed
        { 4, { "Book", "Heavy" }, "Heavy" },
        { 0, { "Roman", "Bold" }, "Roman" },
        { 1, { "Regular", "Medium" }, "Medium" },
        { 2, { "regular", "semibold" }, "Semibold" }, // compared ignoring case, spelled as the candidate
        { 2, { "Regular", "SEMIBOLD" }, "Semibold" },
        { 2, { "Regular", "Bold" }, "Bold" },
        { 3, { "Book", "REGULAR" }, "Regular" },   // no candidate: Regular when installed
        { 4, { "Black", "Bold" }, "Black" },
        { 4, { "Regular" }, "Regular" },
        { 0, {}, "" },
        { 5, { "Regular", "Bold" }, "" },          // a weight outside 0..4 has no style
        { -1, { "Regular" }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (uiFontStyleAmong (c.weight, c.installed), c.expected)
            << "weight " << c.weight << " among " << c.installed.joinIntoString (", ");
}

// With no embedded face involved, the family comes from what is installed: it must not be the
// default sans-serif, and it must offer the weight-0 style, compared ignoring case.
TEST (InterfaceFont, fallbackFamilyIsAnInstalledFamily)
{
    const auto family = uiFontFamily();
    EXPECT_TRUE (family.isNotEmpty());
    EXPECT_NE (family, juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE (juce::Font::findAllTypefaceStyles (family).isEmpty()) << family;
    EXPECT_TRUE (juce::Font::findAllTypefaceStyles (family).contains (uiFontStyle (0), true)) << uiFontStyle (0);
}

// The tracking is added after every character, including spaces and the last one. "PLAY − TAP" has
// 10 characters, so a tracking of 4 makes the string 40 px wider at either height.
TEST (TrackedText, widthGrowsByTheTrackingPerLetter)
{
    // Built from UTF-8 so that the minus sign U+2212 counts as a single character in length().
    const auto text = juce::String::fromUTF8 ("PLAY \u2212 TAP");
    const int letters = text.length();
    for (float height : { 13.0f, 15.0f })
        for (float tracking : { 0.6f, 4.0f })
        {
            const auto font = uiFont (height, 2);
            const float grown = trackedFont (font, tracking).getStringWidthFloat (text) - font.getStringWidthFloat (text);
            EXPECT_NEAR (grown, tracking * (float) letters, 0.01f) << height << " px, tracking " << tracking;
        }
}

// Drawn ink widens by the tracking in every gap between letters.
TEST (TrackedText, drawnLettersMoveApartByTheTracking)
{
    const juce::String text ("MMMMMM");
    // Each call draws into a fresh transparent 300 × 40 image and returns the bounds of the ink
    // drawn there.
    const auto inkWidth = [&] (float tracking) {
        juce::Image image (juce::Image::ARGB, 300, 40, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        drawTrackedText (g, text, { 10.0f, 0.0f, 280.0f, 40.0f }, uiFont (15.0f, 2), tracking,
                         juce::Justification::centredLeft);
        // An alpha threshold of 60 ignores faint anti-aliased fringes, which would otherwise make
        // the measured width jitter.
        return inkBounds (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 60; });
    };
    const auto plain = inkWidth (0.0f);
    const auto tracked = inkWidth (5.0f);
    ASSERT_FALSE (plain.isEmpty());
    // Ink grows only across the gaps between letters; the tracking after the last letter leaves no
    // ink. So six letters at a tracking of 5 widen by 5 × 5 = 25 px, give or take 1 px.
    EXPECT_NEAR (tracked.getWidth() - plain.getWidth(), 5.0f * (float) (text.length() - 1), 1.0f);
    // With left justification the first letter stays put, so all of the growth appears on the
    // right.
    EXPECT_EQ (tracked.getX(), plain.getX());
    EXPECT_EQ (tracked.getY(), plain.getY());
}

// Text wider than its area is drawn whole, centred on the area and spilling over both sides.
TEST (TrackedText, textThatDoesNotFitOverflows)
{
    const juce::String text ("HHHHHHHHHH");
    const auto font = uiFont (15.0f, 2);
    juce::Image image (juce::Image::ARGB, 300, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        // The 50 px area runs from x 125 to 175, so it is centred on x 150. Ten H's at 15 px are
        // much wider than that.
        drawTrackedText (g, text, { 125.0f, 0.0f, 50.0f, 40.0f }, font, 0.6f, juce::Justification::centred);
    }
    const auto ink = inkBounds (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 60; });
    // The expected width includes the tracking after the last letter, which leaves no ink; the 3
    // px tolerance absorbs that and the fringe cut-off.
    const float natural = trackedFont (font, 0.6f).getStringWidthFloat (text);
    EXPECT_NEAR ((float) ink.getWidth(), natural, 3.0f);
    // 125 + 50 / 2 = 150: the overflow is split evenly on both sides of the area.
    EXPECT_NEAR (ink.toFloat().getCentreX(), 150.0f, 1.0f);
}

} // namespace
} // namespace quillmere::plugin
