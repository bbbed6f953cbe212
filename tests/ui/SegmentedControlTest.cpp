// The segmented control: which segment a click selects, its callbacks, the selected pill, the
// label colours and dots, and labels that shrink together to fit.
#include "ui/InterfaceFont.h"
#include "ui/SegmentedControl.h"
#include "ui/Theme.h"

#include "UiTestSupport.h"

namespace quillmere::plugin
{
namespace
{
using namespace test;

TEST (SegmentedControl, segmentUnderAPoint)
{
    struct Case
    {
        float x, width;
        int count, expected;
    };
    const Case cases[] = {
        { 0.0f, 300.0f, 3, 0 },    { 99.9f, 300.0f, 3, 0 },  { 100.0f, 300.0f, 3, 1 },
        { 299.5f, 300.0f, 3, 2 },  { 299.0f, 299.0f, 3, 2 }, { -0.5f, 300.0f, 3, 0 },
        { -250.0f, 300.0f, 3, 0 }, { 900.0f, 300.0f, 3, 2 }, { 10.0f, 0.0f, 3, 0 },
        { -10.0f, 0.0f, 3, 0 },    { 40.0f, 50.0f, 1, 0 },   { 5.0f, 50.0f, 0, 0 },
        { 49.5f, 50.0f, 6, 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SegmentedControl::segmentIndexAt (c.x, c.width, c.count), c.expected)
            << "x " << c.x << " of " << c.width << " in " << c.count;
}

// A press selects the segment under it and calls onChange with that index only when it differs
// from the current selection. A press left of the control clamps to 0, which is already selected,
// so nothing is reported. A disabled control, a disabled parent, a control with no segments and
// one of zero width neither select nor report, and the selection stays at 0.
TEST (SegmentedControl, clicksSelectAndReport)
{
    struct Case
    {
        const char* what;
        int width;
        float x;
        bool enabled, parentEnabled, withSegments;
        int selected;
        std::vector<int> reported;
    };
    const Case cases[] = {
        { "another segment", 300, 150.0f, true, true, true, 1, { 1 } },
        { "the last pixel", 300, 299.5f, true, true, true, 2, { 2 } },
        { "left of the control", 300, -4.0f, true, true, true, 0, {} }, // index 0 is already selected
        { "the selected segment", 300, 20.0f, true, true, true, 0, {} },
        { "disabled", 300, 250.0f, false, true, true, 0, {} },
        { "disabled parent", 300, 250.0f, true, false, true, 0, {} },
        { "no segments", 300, 250.0f, true, true, false, 0, {} },
        { "no width", 0, 10.0f, true, true, true, 0, {} },
    };
    for (const auto& c : cases)
    {
        // The parent lets a case disable the control through its ancestor, since
        // juce::Component::isEnabled is false whenever a parent is disabled.
        juce::Component parent;
        SegmentedControl control;
        parent.addAndMakeVisible (control);
        control.setBounds (0, 0, c.width, 30);
        // Skipping this call leaves the control with no segments, which the "no segments" case
        // relies on.
        if (c.withSegments)
            control.setSegments ({ "OFF", "LP", "BP" });
        control.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);
        std::vector<int> reported;
        control.onChange = [&] (int index) { reported.push_back (index); };

        // The press is at mid-height of the 30 px control, so only x decides the segment.
        control.mouseDown (mouseEvent (control, { { c.x, 15.0f }, kLeft }));
        EXPECT_EQ (control.selected, c.selected) << c.what;
        EXPECT_EQ (reported, c.reported) << c.what;
    }
}

// setSelected repaints only when the index changes and never calls onChange, which is left for
// clicks. setSegmentColours compares the new list element by element and repaints only on a
// difference. setCompact, setSegments and setColour each repaint once, taking the count from 3 to
// 6.
TEST (SegmentedControl, settersAndRepaints)
{
    SegmentedControl control;
    auto& repaints = countRepaints (control);
    // Resets the counter so that only the calls below are counted.
    repaints.count = 0;

    // 0 is already the selection, so this call changes nothing and draws nothing.
    control.setSelected (0);
    EXPECT_EQ (repaints.count, 0);
    int changes = 0;
    control.onChange = [&] (int) { ++changes; };
    control.setSelected (2);
    EXPECT_EQ (control.selected, 2);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (repaints.count, 1);

    // The transparent entry stays in the list; dotsComeBeforeTheirLabels shows that such an entry
    // draws no dot.
    const juce::Array<juce::Colour> dots { theme().regionColours[0], juce::Colours::transparentBlack };
    control.setSegmentColours (dots);
    EXPECT_EQ (repaints.count, 2);
    control.setSegmentColours (juce::Array<juce::Colour> { theme().regionColours[0], juce::Colours::transparentBlack });
    EXPECT_EQ (repaints.count, 2); // equal element by element: nothing happens
    // Only the first entry differs, and that is enough for a repaint and for dotColours to take
    // the new list.
    control.setSegmentColours ({ theme().regionColours[1], juce::Colours::transparentBlack });
    EXPECT_EQ (control.dotColours[0], theme().regionColours[1]);
    EXPECT_EQ (repaints.count, 3);

    control.setCompact();
    EXPECT_TRUE (control.compact);
    control.setSegments ({ "A", "B" });
    control.setColour (theme().amber);
    EXPECT_EQ (repaints.count, 6);
}

// Counts a pixel only at full alpha, 255, so antialiased edges and translucent fills are excluded.
bool opaque (juce::Colour c)
{
    return c.getAlpha() == 0xFF;
}

// With 300 px and three segments, each segment spans 100 px. The expected pill area is that
// segment inset by 3 px on every side: for selected 1 that is x 103 to 197 and y 3 to 27. The pill
// must fill most of it, at least 90 × 20, and be the accent colour at its centre column.
TEST (SegmentedControl, theSelectedPillLiesInItsSegment)
{
    for (int selected = 0; selected < 3; ++selected)
    {
        SegmentedControl control;
        control.setBounds (0, 0, 300, 30);
        control.setSegments ({ "LOOP", "GRAIN", "MORE" });
        control.setSelected (selected);
        const auto image = snapshot (control);

        // Only the pill is opaque: the track and the other labels are translucent.
        const auto pill = inkBounds (image, image.getBounds(), opaque);
        const juce::Rectangle<int> segment (3 + selected * 100, 3, 94, 24);
        EXPECT_TRUE (segment.contains (pill)) << selected << ": " << pill.toString();
        EXPECT_GE (pill.getWidth(), 90) << selected;
        EXPECT_GE (pill.getHeight(), 20) << selected;
        // y 5 lies 2 px inside the pill's top edge. The track check then samples x = (selected ×
        // 100 + 150) mod 300, the middle of another segment (150, 250, then 50 after wrapping), at
        // y 1, outside every pill.
        EXPECT_EQ (image.getPixelAt (segment.getCentreX(), 5), theme().accent) << selected;
        // The track beside the pill, above the other labels.
        EXPECT_EQ (image.getPixelAt ((selected * 100 + 150) % 300, 1).getAlpha(), theme().controlFill.getAlpha());
    }

    // When disabled, no pixel reaches full alpha, and the track's alpha is scaled by 0.4 to within
    // 1.
    SegmentedControl disabled;
    disabled.setBounds (0, 0, 300, 30);
    disabled.setSegments ({ "LOOP", "GRAIN" });
    disabled.setEnabled (false);
    const auto image = snapshot (disabled);
    EXPECT_TRUE (inkBounds (image, image.getBounds(), opaque).isEmpty());
    // The track at 40 % opacity.
    EXPECT_NEAR (image.getPixelAt (150, 2).getAlpha(), theme().controlFill.getAlpha() * 0.4, 1.0);
}

// The label pixel of a segment closest to what the label colour over its background gives.
int labelDistance (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected)
{
    // Starts far above the largest possible sum, 3 × 255, so the first pixel always replaces it.
    int best = 1 << 30;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // Compositing over white turns each translucent pixel into the colour it shows on
            // white. The distance is the sum of the absolute red, green and blue differences, and
            // the minimum over the area is returned, so one close pixel is enough.
            const auto pixel = over (image.getPixelAt (x, y), juce::Colours::white);
            best = std::min (best, std::abs (pixel.getRed() - expected.getRed()) + std::abs (pixel.getGreen() - expected.getGreen())
                                       + std::abs (pixel.getBlue() - expected.getBlue()));
        }
    return best;
}

// Snapshots at scale 2 turn the 240 × 40 control into a 480 × 80 image, with segment 0 at x 0–240
// and segment 1 at x 240–480. The searched areas are the middle halves of the two segments. The
// selected label must show onAccent on an accent pill and onColour on any other colour. The
// unselected label must show inkSecondary over controlFill over white, each within a summed
// difference of 6.
TEST (SegmentedControl, labelColours)
{
    const auto& t = theme();
    const auto white = juce::Colours::white;
    struct Case
    {
        juce::Colour colour;
        bool enabled;
        juce::Colour selectedLabel;
    };
    const Case cases[] = { { t.accent, true, t.onAccent }, { t.regionColours[2], true, t.onColour } };
    for (const auto& c : cases)
    {
        SegmentedControl control;
        control.setBounds (0, 0, 240, 40);
        control.setSegments ({ "HH", "HH" });
        control.setColour (c.colour);
        control.setSelected (1);
        const auto image = snapshot (control, 2.0f);
        EXPECT_LE (labelDistance (image, { 300, 20, 120, 40 }, over (c.selectedLabel, c.colour)), 6)
            << c.colour.toDisplayString (true);
        EXPECT_LE (labelDistance (image, { 60, 20, 120, 40 }, over (t.inkSecondary, over (t.controlFill, white))), 6);
    }

    SegmentedControl disabled;
    disabled.setBounds (0, 0, 240, 40);
    disabled.setSegments ({ "HH", "HH" });
    disabled.setEnabled (false);
    const auto image = snapshot (disabled, 2.0f);
    // When disabled, both the track and the label colour have their alpha multiplied by 0.4 before
    // compositing.
    const auto expected = over (t.inkSecondary.withMultipliedAlpha (0.4f), over (t.controlFill.withMultipliedAlpha (0.4f), white));
    EXPECT_LE (labelDistance (image, { 60, 20, 120, 40 }, expected), 6);
}

// Treats a pixel as ink when its alpha is above 0x60, that is, 96 of 255.
bool darkInk (juce::Colour c)
{
    return c.getAlpha() > 0x60;
}

// Two segments of 150 px put segment 0's inner area at x 3 to 147, centred on 75. The dot is found
// as pixels near the region colour (tolerance 24) and must appear only for a non-transparent
// entry. When shown, it must be about 5 px wide, sit at the vertical centre 15 and start the ink
// group. The dot and label together stay centred on 75 within 1.5 px.
TEST (SegmentedControl, dotsComeBeforeTheirLabels)
{
    const auto red = theme().regionColours[0];
    struct Case
    {
        const char* what;
        juce::Array<juce::Colour> dots;
        bool dotShown;
    };
    const Case cases[] = {
        { "no list", {}, false },
        { "transparent entry", { juce::Colours::transparentBlack, juce::Colours::transparentBlack }, false },
        { "coloured entry", { red, red }, true },
    };
    for (const auto& c : cases)
    {
        SegmentedControl control;
        control.setBounds (0, 0, 300, 30);
        control.setSegments ({ "DRIVE", "DELAY" });
        // Selecting segment 1 leaves segment 0 unselected, so its dot and label are drawn on the
        // track.
        control.setSelected (1);
        control.setSegmentColours (c.dots);
        const auto image = snapshot (control);

        // Segment 0 (unselected): its label and, when shown, the dot, centred as one group.
        const juce::Rectangle<int> segment (3, 3, 144, 24);
        const auto dot = inkBounds (image, segment, [&] (juce::Colour p) { return near (p, red, 24); });
        EXPECT_EQ (! dot.isEmpty(), c.dotShown) << c.what;
        const auto all = inkBounds (image, segment, darkInk);
        EXPECT_NEAR (all.toFloat().getCentreX(), 75.0f, 1.5f) << c.what;
        if (c.dotShown)
        {
            EXPECT_NEAR (dot.getWidth(), 5, 1) << c.what;
            EXPECT_NEAR (dot.toFloat().getCentreY(), 15.0f, 1.0f) << c.what;
            EXPECT_EQ (dot.getX(), all.getX()) << c.what;
        }
    }
}

// At scale 4, each control pixel becomes four image pixels. The long label keeps the 13 font when
// roomy. In a 100 px segment it shrinks so its ink fits in 88 px (352 image px) and stays above 72
// % of 13, that is, 9.36. In a 50 px segment it stops at exactly 9.36, and its ink spans the whole
// segment.
TEST (SegmentedControl, longLabelsShrinkTogetherThenOverflow)
{
    const juce::StringArray labels { "HHHHHHHHHHHH", "HH" };
    const auto inkOf = [&] (int width, int segment) {
        SegmentedControl control;
        control.setBounds (0, 0, width, 30);
        control.setSegments (labels);
        control.setSelected (1);
        const auto image = snapshot (control, 4.0f);
        // The image width split between the two segments; for example, a width of 200 gives 400.
        const int sw = width * 4 / 2;
        // The unselected label's ink; the selected one is light on its dark pill.
        return std::pair { inkBounds (image, { segment * sw, 0, sw, 120 }, darkInk), control.labelFont().getHeight() };
    };

    const auto [roomy, roomyHeight] = inkOf (600, 0);
    EXPECT_FLOAT_EQ (roomyHeight, 13.0f);
    // The label's ink height at full size; ink heights at smaller sizes are compared with it as
    // ratios.
    const float capHeight = (float) roomy.getHeight();

    // A little too narrow: shrunk to fit within the segment less 12 px.
    const auto [shrunk, shrunkHeight] = inkOf (200, 0);
    EXPECT_LT (shrunkHeight, 13.0f);
    EXPECT_GT (shrunkHeight, 0.72f * 13.0f);
    EXPECT_NEAR (shrunk.getHeight() / capHeight, shrunkHeight / 13.0f, 0.06f);
    EXPECT_LE (shrunk.getWidth(), (100 - 12) * 4);

    // Far too narrow: never below 72 %, and the label overflows its segment, its ink reaching
    // both of the segment's edges.
    const auto [overflowing, smallestHeight] = inkOf (100, 0);
    EXPECT_FLOAT_EQ (smallestHeight, 0.72f * 13.0f);
    EXPECT_NEAR (overflowing.getHeight() / capHeight, 0.72f, 0.06f);
    EXPECT_LE (overflowing.getX(), 1);
    EXPECT_GE (overflowing.getRight(), 50 * 4 - 1);

    // The short label shrinks with the long one: one font serves every segment.
    SegmentedControl control;
    control.setBounds (0, 0, 100, 30);
    control.setSegments (labels);
    // Selecting the long label leaves the short one unselected and dark, so its ink can be
    // measured. Its segment covers image x 200 to 400, and the area from 240 to 360 avoids the
    // long label's spill. There the short label must match the overflowing ink height and centre
    // on 300.
    control.setSelected (0);
    const auto image = snapshot (control, 4.0f);
    // Away from where the long label spills over.
    const auto shortLabel = inkBounds (image, { 240, 0, 120, 120 }, darkInk);
    EXPECT_NEAR (shortLabel.getHeight(), overflowing.getHeight(), 1);
    EXPECT_NEAR (shortLabel.toFloat().getCentreX(), 300.0f, 4.0f);
}

// Compact mode drops the label font from 13 to 11 and uses the typeface of uiFont (11.0f, 2); the
// default tracking is 0.6.
TEST (SegmentedControl, compactLabelsAreSmaller)
{
    SegmentedControl control;
    control.setBounds (0, 0, 600, 26);
    control.setSegments ({ "LAYERS", "DRIVE" });
    EXPECT_FLOAT_EQ (control.labelFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (control.labelTracking(), 0.6f);
    control.setCompact();
    EXPECT_FLOAT_EQ (control.labelFont().getHeight(), 11.0f);
    EXPECT_EQ (control.labelFont().getTypefacePtr(), uiFont (11.0f, 2).getTypefacePtr());
}

} // namespace
} // namespace quillmere::plugin
