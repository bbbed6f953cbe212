// The pill button: clicks and presses, its colours from the style record, where its label and
// icon land, and the QR icon's shape.
#include "ui/Chip.h"
#include "ui/InterfaceFont.h"
#include "ui/Theme.h"

#include "UiTestSupport.h"

namespace quillmere::plugin
{
namespace
{
using namespace test;

// Chip pixels are composited over white before comparing, so translucent fills compare by the
// colour they actually show.
const auto kWhite = juce::Colours::white;

TEST (Chip, clicksAndPresses)
{
    // Each case presses at the chip's centre and then releases at release; presses and clicks are
    // the callback counts the case expects.
    struct Case
    {
        const char* what;
        juce::Point<float> release;
        bool chipEnabled;
        bool parentEnabled;
        int presses;
        int clicks;
    };
    // The chip is 100 × 30. A release at 99.4 still counts as inside while 99.6 already does not,
    // though both are below the width of 100. A release outside ends the press but fires no click,
    // and a disabled chip or a disabled parent fires neither callback.
    const Case cases[] = {
        { "release inside", { 50.0f, 15.0f }, true, true, 1, 1 },
        { "release at the last pixel", { 99.4f, 29.4f }, true, true, 1, 1 },
        { "release right of the chip", { 99.6f, 15.0f }, true, true, 1, 0 },
        { "release far outside", { 150.0f, 15.0f }, true, true, 1, 0 },
        { "release left of the chip", { -1.0f, 15.0f }, true, true, 1, 0 },
        { "release below the chip", { 50.0f, 31.0f }, true, true, 1, 0 },
        { "disabled chip", { 50.0f, 15.0f }, false, true, 0, 0 },
        { "disabled parent", { 50.0f, 15.0f }, true, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        juce::Component parent;
        Chip chip;
        parent.addAndMakeVisible (chip);
        chip.setBounds (0, 0, 100, 30);
        chip.setEnabled (c.chipEnabled);
        parent.setEnabled (c.parentEnabled);
        int presses = 0, clicks = 0;
        chip.onPress = [&] { ++presses; };
        chip.onClick = [&] { ++clicks; };

        chip.mouseDown (mouseEvent (chip, { { 50.0f, 15.0f }, kLeft }));
        EXPECT_TRUE (chip.pressed) << c.what; // a disabled chip still shows the press
        EXPECT_EQ (presses, c.presses) << c.what;
        // The third field is the position where the press began, as a real drag would carry it.
        chip.mouseUp (mouseEvent (chip, { c.release, kLeft, juce::Point<float> { 50.0f, 15.0f } }));
        EXPECT_FALSE (chip.pressed) << c.what;
        // Releasing never fires onPress a second time.
        EXPECT_EQ (presses, c.presses) << c.what;
        EXPECT_EQ (clicks, c.clicks) << c.what;
    }
}

// onClick destroys the chip through its owning pointer, so mouseUp must touch no member after it
// calls onClick; target is taken before the pointer can be reset, so the calls can still be made.
TEST (Chip, ownerMayDeleteTheChipInItsCallbacks)
{
    auto chip = std::make_unique<Chip>();
    chip->setBounds (0, 0, 100, 30);
    chip->onClick = [&] { chip.reset(); };
    auto& target = *chip;
    target.mouseDown (mouseEvent (target, { { 50.0f, 15.0f }, kLeft }));
    target.mouseUp (mouseEvent (target, { { 50.0f, 15.0f }, kLeft }));
    EXPECT_EQ (chip, nullptr);
}

// The body pixel, away from the label, shows the fill the style record calls for; compared
// over white so that 8-bit premultiplication of faint fills does not count.
TEST (Chip, bodyAndLabelColoursFollowTheTheme)
{
    // The first region colour is the non-accent colour used for the filled and toggle rows.
    const auto& t = theme();
    const auto region = t.regionColours[0];
    // Blending a translucent fill toward an opaque colour mixes premultiplied components: the
    // fill's own colour counts only as much as it covers.
    const auto pressedOf = [&] (juce::Colour c) {
        const auto mix = [] (double a, double b) { return a + (b - a) * 0.15; };
        const double ca = c.getAlpha(), ma = t.marks.getAlpha();
        const double alpha = mix (ca, ma);
        const auto channel = [&] (int fromChannel, int toChannel) {
            return (juce::uint8) juce::roundToInt (mix (fromChannel * ca / 255.0, toChannel * ma / 255.0) * 255.0 / alpha);
        };
        return juce::Colour (channel (c.getRed(), t.marks.getRed()), channel (c.getGreen(), t.marks.getGreen()),
                             channel (c.getBlue(), t.marks.getBlue()), (juce::uint8) juce::roundToInt (alpha));
    };
    // Disabling halves the body's alpha with integer division, so 255 becomes 127.
    const auto halved = [] (juce::Colour c) { return c.withAlpha ((juce::uint8) (c.getAlpha() / 2)); };

    struct Case
    {
        const char* what;
        int style;
        bool on;
        juce::Colour colour;
        bool pressed;
        bool enabled;
        juce::Colour body;
        juce::Colour label;
    };
    // By this table, style 1 ignores on and fills with controlFill, style 2 always fills with
    // colour, and style 0 fills with colour only when on. A filled body takes onAccent ink when
    // its colour is accent and onColour otherwise. Pressing shades the body before disabling
    // halves it, and disabled labels use inkDisabled.
    const Case cases[] = {
        { "plain", 1, false, t.accent, false, true, t.controlFill, t.ink },
        { "plain, on has no effect", 1, true, t.accent, false, true, t.controlFill, t.ink },
        { "filled accent", 2, false, t.accent, false, true, t.accent, t.onAccent },
        { "filled region colour", 2, false, region, false, true, region, t.onColour },
        { "toggle off", 0, false, region, false, true, t.controlFill, t.ink },
        { "toggle on", 0, true, region, false, true, region, t.onColour },
        { "toggle on, accent", 0, true, t.accent, false, true, t.accent, t.onAccent },
        { "pressed plain", 1, false, t.accent, true, true, pressedOf (t.controlFill), t.ink },
        { "pressed filled", 2, false, region, true, true, pressedOf (region), t.onColour },
        { "disabled plain", 1, false, t.accent, false, false, halved (t.controlFill), t.inkDisabled },
        { "disabled filled", 2, false, region, false, false, halved (region), t.inkDisabled },
        { "disabled and pressed", 2, false, region, true, false, halved (pressedOf (region)), t.inkDisabled },
    };
    for (const auto& c : cases)
    {
        Chip chip;
        chip.setBounds (0, 0, 80, 40);
        chip.setText ("H");
        chip.setFont (uiFont (26.0f, 4));
        chip.setStyle (c.style);
        chip.setOn (c.on);
        chip.setColour (c.colour);
        chip.setEnabled (c.enabled);
        // mouseDown alone sets the pressed look, and it is still showing when the snapshot is
        // taken.
        if (c.pressed)
            chip.mouseDown (mouseEvent (chip, { { 40.0f, 20.0f }, kLeft }));

        const auto image = snapshot (chip);
        const auto expectedBody = over (c.body, kWhite);
        // Pixel (40, 4) sits mid-width near the top edge, clear of the label, and may differ by 1
        // per channel.
        EXPECT_TRUE (near (over (image.getPixelAt (40, 4), kWhite), expectedBody, 1))
            << c.what << ": body " << image.getPixelAt (40, 4).toDisplayString (true) << " instead of "
            << c.body.toDisplayString (true);

        // The label's darkest (or lightest) pixel is the text colour over the body.
        const auto expectedLabel = over (c.label, over (c.body, kWhite));
        // The scan keeps the pixel closest to the expected label colour by summed RGB distance;
        // the high start value ensures the first pixel always replaces it.
        int best = 1 << 30;
        juce::Colour found;
        // The window, columns 25 to 54 and rows 8 to 31, lies around the chip's centre at (40,
        // 20), where the centred H is drawn.
        for (int y = 8; y < 32; ++y)
            for (int x = 25; x < 55; ++x)
            {
                const auto pixel = over (image.getPixelAt (x, y), kWhite);
                const int distance = std::abs (pixel.getRed() - expectedLabel.getRed())
                                   + std::abs (pixel.getGreen() - expectedLabel.getGreen())
                                   + std::abs (pixel.getBlue() - expectedLabel.getBlue());
                if (distance < best)
                {
                    best = distance;
                    found = pixel;
                }
            }
        // A summed channel distance of up to 6 allows for antialiasing and rounding; only the
        // closest pixel has to match, not the whole glyph.
        EXPECT_LE (best, 6) << c.what << ": label " << found.toDisplayString (false) << ", expected "
                            << expectedLabel.toDisplayString (false);
    }
}

// Ink: pixels clearly darker than a plain chip's faint body.
bool darkInk (juce::Colour c)
{
    // Only alpha is tested, so ink of any colour counts, light or dark.
    return c.getAlpha() > 0x60;
}

// At scale 2 the snapshot has twice the pixels, so the ink centre is divided by the scale and
// compared in component units within 1 px.
TEST (Chip, labelInkIsCentredInsideTheChip)
{
    struct Case
    {
        const char* text;
        int width;
        int height;
        float scale;
    };
    const Case cases[] = { { "LOAD AUDIO", 104, 36, 1.0f }, { "PLAY", 72, 32, 1.0f },
                           { "A", 32, 32, 2.0f },           { "REC XY", 76, 28, 2.0f } };
    for (const auto& c : cases)
    {
        Chip chip;
        chip.setBounds (0, 0, c.width, c.height);
        chip.setText (c.text);
        const auto image = snapshot (chip, c.scale);
        // For example, the 32 px chip at scale 2 gives a 64 px image.
        ASSERT_EQ (image.getWidth(), juce::roundToInt (c.width * c.scale));
        const auto ink = inkBounds (image, image.getBounds(), darkInk);
        ASSERT_FALSE (ink.isEmpty()) << c.text;
        // The ink must keep a one-pixel margin from every image edge, so no glyph is clipped.
        EXPECT_TRUE (image.getBounds().reduced (1).contains (ink)) << c.text;
        const auto centre = ink.toFloat().getCentre() / c.scale;
        EXPECT_NEAR (centre.x, c.width / 2.0f, 1.0f) << c.text;
        EXPECT_NEAR (centre.y, c.height / 2.0f, 1.0f) << c.text;
    }
}

// Icon and label are measured separately from one snapshot; the 178 px chip's centre is x = 89.
TEST (Chip, iconAndLabelAreCentredAsOneGroup)
{
    Chip chip;
    chip.setBounds (0, 0, 178, 36);
    chip.setText ("IMPORT FROM PHONE");
    chip.setIcon (qrIcon());
    const auto image = snapshot (chip);

    // Icon size 12 (the chip is tall enough), vertically centred: rows 12..23.
    const auto all = inkBounds (image, image.getBounds(), darkInk);
    // The 13 columns from the leftmost ink cover a 12 px icon plus rounding, and the 6 px gap
    // keeps the label out of them.
    const auto icon = inkBounds (image, { all.getX(), 0, 13, 36 }, darkInk);
    EXPECT_NEAR (icon.getWidth(), 12, 1);
    EXPECT_NEAR (icon.getHeight(), 12, 1);
    EXPECT_NEAR (icon.toFloat().getCentreY(), 18.0f, 1.0f);
    // The label starts 6 px after the icon, and icon, gap and label sit centred together.
    const auto label = inkBounds (image, { icon.getRight() + 1, 0, 178 - icon.getRight() - 1, 36 }, darkInk);
    EXPECT_NEAR (label.getX() - icon.getRight(), 6, 1.5);
    // The whole group's centre sits at 89, not the label's, so the icon and gap shift the label
    // right of centre.
    EXPECT_NEAR (all.toFloat().getCentreX(), 89.0f, 1.5f);
}

// Below 11 px of height the icon size is zero or negative; a negative square would mirror the
// icon beside the label. Such a chip shows its label alone, centred as without an icon.
TEST (Chip, tooLowForAnIconDrawsTheLabelAlone)
{
    // Heights 6 to 11 are drawn at scale 2, so each search area is 240 by twice the height; with
    // the icon set, the ink box must match the label-only chip within 1 px on every side.
    for (int height : { 6, 8, 10, 11 })
    {
        Chip withIcon, without;
        for (auto* chip : { &withIcon, &without })
        {
            chip->setBounds (0, 0, 120, height);
            chip->setText ("IMPORT");
            chip->setFont (uiFont (7.0f, 4));
        }
        withIcon.setIcon (qrIcon());
        const auto a = inkBounds (snapshot (withIcon, 2.0f), { 0, 0, 240, height * 2 }, darkInk);
        const auto b = inkBounds (snapshot (without, 2.0f), { 0, 0, 240, height * 2 }, darkInk);
        ASSERT_FALSE (b.isEmpty());
        EXPECT_NEAR (a.getX(), b.getX(), 1) << "height " << height;
        EXPECT_NEAR (a.getRight(), b.getRight(), 1) << "height " << height;
        EXPECT_NEAR (a.getY(), b.getY(), 1) << "height " << height;
        EXPECT_NEAR (a.getBottom(), b.getBottom(), 1) << "height " << height;
    }

    // From 12 px on the icon is drawn.
    Chip chip;
    chip.setBounds (0, 0, 120, 14);
    chip.setText ("IMPORT");
    chip.setFont (uiFont (7.0f, 4));
    // At 14 px high, the icon's ink starts more than 3 px left of the plain label's, so the icon
    // now takes room.
    const auto plain = inkBounds (snapshot (chip), { 0, 0, 120, 14 }, darkInk);
    chip.setIcon (qrIcon());
    const auto withIcon = inkBounds (snapshot (chip), { 0, 0, 120, 14 }, darkInk);
    EXPECT_LT (withIcon.getX(), plain.getX() - 3);
}

TEST (Chip, settersStoreAndRepaint)
{
    Chip chip;
    // The counter is zeroed after it is attached, so only the setters below are counted.
    auto& repaints = countRepaints (chip);
    repaints.count = 0;

    chip.setText ("SAVE PROJECT");
    EXPECT_EQ (chip.text, "SAVE PROJECT");
    // setText also sets the component's name.
    EXPECT_EQ (chip.getName(), "SAVE PROJECT");
    EXPECT_EQ (repaints.count, 1);

    chip.setOn (false); // unchanged: no repaint
    EXPECT_EQ (repaints.count, 1);
    chip.setOn (true);
    EXPECT_EQ (repaints.count, 2);
    chip.setOn (true);
    EXPECT_EQ (repaints.count, 2);

    chip.setStyle (2);
    chip.setColour (theme().amber);
    chip.setFont (uiFont (16.0f, 2));
    chip.setIcon (qrIcon());
    // Each of these four setters changes its value from the default and repaints once: 2 + 4 = 6.
    EXPECT_EQ (repaints.count, 6);
    EXPECT_EQ (chip.colour, theme().amber);
    EXPECT_FALSE (chip.icon.isEmpty());
}

TEST (Chip, defaults)
{
    Chip chip;
    EXPECT_EQ (chip.style, 1);
    EXPECT_FALSE (chip.on);
    EXPECT_EQ (chip.colour, theme().accent);
    EXPECT_EQ (chip.font, uiFont (13.0f, 2));
    EXPECT_TRUE (chip.icon.isEmpty());
    // The default style 1 is not filled, matching the plain rows of the colour table.
    EXPECT_FALSE (chip.isFilled());
}

TEST (QrIcon, cornerMarksAreRingsAroundDotsAndFiveModulesFill)
{
    const auto icon = qrIcon();
    // The shape is laid out in a 9-unit box scaled into the unit square, so each probe below is
    // divided by 9.
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    // Even-odd filling leaves the gap between each corner ring and its dot empty.
    EXPECT_FALSE (icon.isUsingNonZeroWinding());

    struct Case
    {
        float x, y; // in the 9-unit box
        bool filled;
    };
    // Each corner mark is 3.5 units wide, at (0, 0), (5.5, 0) and (0, 5.5). A probe 0.4 units in
    // hits the ring, 1.0 hits the gap and 1.75 hits the dot. The lower-right 3 × 3 grid has five
    // filled modules in an X, while its edge midpoints, the box centre and the spaces between
    // marks stay empty.
    const Case cases[] = {
        { 0.4f, 1.75f, true },  { 1.0f, 1.75f, false }, { 1.75f, 1.75f, true }, // mark at (0, 0)
        { 5.9f, 1.75f, true },  { 6.5f, 1.75f, false }, { 7.25f, 1.75f, true }, // mark at (5.5, 0)
        { 1.75f, 5.9f, true },  { 1.75f, 6.5f, false }, { 1.75f, 7.25f, true }, // mark at (0, 5.5)
        { 6.05f, 6.05f, true }, { 8.45f, 6.05f, true }, { 7.25f, 7.25f, true },  // modules
        { 6.05f, 8.45f, true }, { 8.45f, 8.45f, true },
        { 7.25f, 6.05f, false }, { 6.05f, 7.25f, false }, { 4.5f, 4.5f, false }, { 4.5f, 1.75f, false }, { 1.75f, 4.5f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (icon.contains (c.x / 9.0f, c.y / 9.0f), c.filled) << c.x << ", " << c.y;
}

} // namespace
} // namespace quillmere::plugin
