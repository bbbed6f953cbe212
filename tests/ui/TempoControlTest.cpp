// The tempo control: its layout and texts, the tempo rules, and each way of changing the
// tempo (buttons, drag, wheel, typing, taps) through the owner's callables.
#include "ui/TempoControl.h"
#include "ui/Theme.h"

#include "UiTestSupport.h"
#include "WaitFor.h"

namespace quillmere::plugin
{
namespace
{
using namespace test;
using quillmere::test::pumpPostedMessages;

// An owner as the editor is: a tempo that lives elsewhere, written inside change gestures.
struct Owner
{
    // The owner's tempo, returned by getTempo and overwritten by applyTempo.
    double tempo = 120.0;
    // Counts of beginGesture and endGesture calls; the tests check that changes are bracketed by
    // matching pairs.
    int begins = 0, ends = 0;
    // Every value passed to applyTempo, in order.
    std::vector<double> applied;
    TempoControl control;

    // With writable false, applyTempo stays unset, which readOnlyChangesNothing uses for a control
    // that changes nothing.
    explicit Owner (bool writable = true)
    {
        control.getTempo = [this] { return tempo; };
        if (writable)
            control.applyTempo = [this] (double t) { applied.push_back (t); tempo = t; };
        control.beginGesture = [this] { ++begins; };
        control.endGesture = [this] { ++ends; };
        // Lays the control out at the 288 × 32 size the layout test measures. refresh then copies
        // the owner's tempo into the control's own tempo.
        control.setBounds (0, 0, 288, 32);
        control.refresh();
    }

    // The centre of the BPM area, where drags, wheel moves and double-clicks take effect.
    juce::Point<float> bpmCentre() const { return control.bpmArea().toFloat().getCentre(); }
};

// clampTempo maps NaN and both infinities to 120, holds values to 30–300 and rounds to one
// decimal. For example, 97.25 goes up to 97.3, 97.24 goes down to 97.2, 29.96 rounds to 30 and
// 299.96 to 300. tempoText drops the decimal for whole values (120 BPM) and keeps one otherwise
// (97.5 BPM).
TEST (TempoControl, clampAndText)
{
    const std::pair<double, double> clamps[] = {
        { std::nan (""), 120.0 }, { INFINITY, 120.0 }, { -INFINITY, 120.0 }, { 29.96, 30.0 },
        { 301.0, 300.0 },         { 97.25, 97.3 },     { 97.24, 97.2 },      { -5.0, 30.0 },
        { 120.0, 120.0 },         { 299.96, 300.0 },
    };
    for (const auto& [in, out] : clamps)
        EXPECT_DOUBLE_EQ (TempoControl::clampTempo (in), out) << in;

    const std::pair<double, const char*> texts[] = {
        { 120.0, "120 BPM" }, { 97.5, "97.5 BPM" }, { 30.0, "30 BPM" }, { 97.3, "97.3 BPM" }, { 300.0, "300 BPM" },
    };
    for (const auto& [in, out] : texts)
        EXPECT_EQ (TempoControl::tempoText (in), out) << in;
}

// At 288 × 32 the row reads: minus chip 0–32, a 4 px gap, BPM area 36–188, a 4 px gap, plus chip
// 192–224, an 8 px gap, and tap chip 232–288. The text editor shares the BPM area's columns, inset
// 2 px top and bottom, and stays hidden until a double-click.
TEST (TempoControl, layoutTextsAndTooltips)
{
    Owner owner;
    auto& c = owner.control;
    EXPECT_EQ (c.tapChip.getBounds(), juce::Rectangle<int> (232, 0, 56, 32));
    EXPECT_EQ (c.minusChip.getBounds(), juce::Rectangle<int> (0, 0, 32, 32));
    EXPECT_EQ (c.plusChip.getBounds(), juce::Rectangle<int> (192, 0, 32, 32));
    EXPECT_EQ (c.bpmArea(), juce::Rectangle<int> (36, 0, 152, 32));
    EXPECT_EQ (c.textEditor.getBounds(), juce::Rectangle<int> (36, 2, 152, 28));
    EXPECT_FALSE (c.textEditor.isVisible());

    // The minus sign is one character, U+2212, not three Latin-1 bytes.
    EXPECT_EQ (c.minusChip.text.length(), 1);
    EXPECT_EQ ((int) c.minusChip.text[0], 0x2212);
    EXPECT_EQ (c.plusChip.text, "+");
    EXPECT_EQ (c.tapChip.text, "TAP");
    EXPECT_EQ (c.minusChip.getTooltip(), "Slower: a whole BPM down.");
    EXPECT_EQ (c.plusChip.getTooltip(), "Faster: a whole BPM up.");
    EXPECT_EQ (c.tapChip.getTooltip(), "Tap in time, four times or more.");
    EXPECT_EQ (c.getTooltip(), "TEMPO: drag up or down a BPM at a time (Shift for tenths), or double-click to type it.");

    // Narrow controls squeeze the chips and the BPM area, never below nothing.
    c.setSize (60, 20);
    EXPECT_EQ (c.tapChip.getBounds(), juce::Rectangle<int> (4, 0, 56, 20));
    EXPECT_EQ (c.minusChip.getWidth(), 0);
    EXPECT_EQ (c.bpmArea().getWidth(), 0);
}

// Each click is one gesture. The buttons step whole BPMs from the rounded tempo, write the result
// through applyTempo and refresh the control's cached value.
TEST (TempoControl, buttonsStepFromTheRoundedTempo)
{
    Owner owner;
    owner.tempo = 97.5;
    auto click = [&] (Chip& chip) {
        chip.mouseDown (mouseEvent (chip, { { 10.0f, 10.0f }, kLeft }));
        chip.mouseUp (mouseEvent (chip, { { 10.0f, 10.0f }, kLeft }));
    };
    click (owner.control.minusChip);
    EXPECT_DOUBLE_EQ (owner.tempo, 97.0); // round (97.5) = 98, less one
    click (owner.control.plusChip);
    EXPECT_DOUBLE_EQ (owner.tempo, 98.0);
    EXPECT_EQ (owner.begins, 2);
    EXPECT_EQ (owner.ends, 2);
    EXPECT_DOUBLE_EQ (owner.control.tempo, 98.0); // refreshed after the write

    // Set without refresh, while the control still holds 98. Ending at 300 rather than 99 shows
    // that the step reads getTempo, and 301 is clamped back to 300.
    owner.tempo = 300.0;
    click (owner.control.plusChip);
    EXPECT_DOUBLE_EQ (owner.tempo, 300.0);
}

// The drag rounds the start to a whole BPM, or to a tenth with Shift, then adds floor(−dy / 4)
// steps, clamped to 30–300. From 100.26, dy −4 gives 100 + 1 = 101. dy 1 gives floor(−0.25) = −1,
// so 99, and dy 5 gives −2, so 98. With Shift the base is 100.3, so dy −8 gives 100.5 and dy 1
// gives 100.2. Even dy 0 writes once: the rounded 100.
TEST (TempoControl, dragStepsOneBpmPerFourPixelsUp)
{
    struct Case
    {
        double start;
        int dy;
        bool shift;
        double expected;
    };
    const Case cases[] = {
        { 100.26, -4, false, 101.0 }, { 100.26, -3, false, 100.0 }, { 100.26, 0, false, 100.0 },
        { 100.26, 1, false, 99.0 },   { 100.26, 4, false, 99.0 },   { 100.26, 5, false, 98.0 },
        { 100.26, -40, false, 110.0 }, { 100.26, -8, true, 100.5 },  { 100.26, 1, true, 100.2 },
        { 100.26, -3, true, 100.3 },   { 100.0, -2000, false, 300.0 }, { 40.0, 2000, false, 30.0 },
    };
    for (const auto& c : cases)
    {
        Owner owner;
        owner.tempo = c.start;
        const auto down = owner.bpmCentre();
        const auto mods = c.shift ? kShiftLeft : kLeft;
        // The press alone opens the gesture and sets dragging.
        owner.control.mouseDown (mouseEvent (owner.control, { down, mods }));
        EXPECT_TRUE (owner.control.dragging);
        EXPECT_EQ (owner.begins, 1);
        // One drag event, offset by dy from the press point, must write exactly one value.
        owner.control.mouseDrag (mouseEvent (owner.control, { down + juce::Point<float> (0.0f, (float) c.dy), mods, down, 1, true }));
        ASSERT_EQ (owner.applied.size(), 1u) << c.dy;
        EXPECT_DOUBLE_EQ (owner.applied.back(), c.expected) << "start " << c.start << ", dy " << c.dy << (c.shift ? ", Shift" : "");
        EXPECT_EQ (owner.begins, 1); // no gesture per step
        EXPECT_EQ (owner.ends, 0);
        // Release clears dragging and closes the gesture once.
        owner.control.mouseUp (mouseEvent (owner.control, { down, mods, down }));
        EXPECT_FALSE (owner.control.dragging);
        EXPECT_EQ (owner.ends, 1);
    }
}

// No drag starts from a press on the minus chip, on the tap chip or above the control (y −1). Nor
// does a press in the BPM area while the text editor is open, and none of these presses opens a
// gesture.
TEST (TempoControl, dragStartsOnlyInTheBpmArea)
{
    Owner owner;
    for (auto where : { juce::Point<float> (10.0f, 16.0f), juce::Point<float> (250.0f, 16.0f), juce::Point<float> (100.0f, -1.0f) })
    {
        owner.control.mouseDown (mouseEvent (owner.control, { where, kLeft }));
        EXPECT_FALSE (owner.control.dragging) << where.toString();
    }
    // While typing, a press in the BPM area starts no drag.
    owner.control.mouseDoubleClick (mouseEvent (owner.control, { owner.bpmCentre(), kLeft, {}, 2 }));
    owner.control.mouseDown (mouseEvent (owner.control, { owner.bpmCentre(), kLeft }));
    EXPECT_FALSE (owner.control.dragging);
    EXPECT_EQ (owner.begins, 0);
}

TEST (TempoControl, wheelStepsAndTenths)
{
    struct Case
    {
        float dx, dy;
        bool shift;
        double expected; // from 100.26; 0 means no change
    };
    const Case cases[] = {
        { 0.0f, 0.5f, false, 101.0 },  { 0.0f, -0.5f, false, 99.0 }, { 0.5f, 0.1f, false, 99.0 }, // horizontal, negated
        { -0.5f, 0.1f, false, 101.0 }, { 0.0f, 0.2f, true, 100.4 },  { 0.0f, -0.2f, true, 100.2 },
        { 0.0f, 0.0f, false, 0.0 },    { 0.3f, 0.3f, false, 99.0 },  // equal magnitudes: horizontal
    };
    for (const auto& c : cases)
    {
        Owner owner;
        owner.tempo = 100.26;
        owner.control.mouseWheelMove (mouseEvent (owner.control, { owner.bpmCentre(), c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys() }),
                                      wheel (c.dx, c.dy));
        if (c.expected == 0.0)
        {
            EXPECT_TRUE (owner.applied.empty());
            continue;
        }
        ASSERT_EQ (owner.applied.size(), 1u) << c.dx << ", " << c.dy;
        EXPECT_DOUBLE_EQ (owner.applied.back(), c.expected) << c.dx << ", " << c.dy << (c.shift ? ", Shift" : "");
        EXPECT_EQ (owner.begins, 1);
        EXPECT_EQ (owner.ends, 1);
    }

    // x 10 lies on the minus chip, outside the BPM area, so the wheel is ignored there.
    Owner outside;
    outside.control.mouseWheelMove (mouseEvent (outside.control, { { 10.0f, 16.0f } }), wheel (0.0f, 1.0f));
    EXPECT_TRUE (outside.applied.empty());
}

// A double-click opens the editor on the bare number, fully selected. The input restriction drops
// the x in "99,5x1234" and stops the text at six characters. Return parses the leading number,
// reading a comma as a decimal point, clamps it (1000 to 300, 12 to 30) and hides the editor. Text
// with no number writes nothing.
TEST (TempoControl, typedTempos)
{
    struct Case
    {
        const char* typed;
        const char* shown; // after the input restriction
        std::vector<double> applied;
    };
    const Case cases[] = {
        { ",", ",", {} },
        { "", "", {} },
        { "99,5", "99,5", { 99.5 } },
        { "99.5.3", "99.5.3", { 99.5 } }, // the leading number
        { "99,5x1234", "99,512", { 99.5 } },
        { "1000", "1000", { 300.0 } },
        { "12", "12", { 30.0 } },
    };
    for (const auto& c : cases)
    {
        Owner owner;
        auto& editor = owner.control.textEditor;
        owner.control.mouseDoubleClick (mouseEvent (owner.control, { owner.bpmCentre(), kLeft, {}, 2 }));
        ASSERT_TRUE (editor.isVisible());
        EXPECT_EQ (editor.getText(), "120"); // the number alone
        EXPECT_EQ (editor.getHighlightedText(), "120");
        // Clears the preselected 120 so that the inserted text stands alone.
        editor.setText ({}, false);
        editor.insertTextAtCaret (c.typed);
        EXPECT_EQ (editor.getText(), c.shown);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (pumpPostedMessages()); // the editor posts its keys and focus changes
        EXPECT_FALSE (editor.isVisible()) << c.typed;
        EXPECT_EQ (owner.applied, c.applied) << c.typed;
    }
}

// After Escape, the focus loss that follows must not apply the typed 150. Without Escape, focus
// loss applies the text, here 140.
TEST (TempoControl, escapeDiscardsEvenWhenFocusLossFollows)
{
    Owner owner;
    auto& editor = owner.control.textEditor;
    owner.control.mouseDoubleClick (mouseEvent (owner.control, { owner.bpmCentre(), kLeft, {}, 2 }));
    editor.insertTextAtCaret ("150");
    editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    editor.focusLost (juce::Component::focusChangedDirectly);
    ASSERT_TRUE (pumpPostedMessages());
    EXPECT_FALSE (editor.isVisible());
    EXPECT_TRUE (owner.applied.empty());

    // Focus loss alone applies what was typed.
    owner.control.mouseDoubleClick (mouseEvent (owner.control, { owner.bpmCentre(), kLeft, {}, 2 }));
    // Replaces the reopened editor's text directly with 140.
    editor.setText ("140", false);
    editor.focusLost (juce::Component::focusChangedDirectly);
    ASSERT_TRUE (pumpPostedMessages());
    EXPECT_EQ (owner.applied, std::vector<double> { 140.0 });
}

// tapClock is replaced so that each press reads a scripted time in seconds. From the second tap
// on, each press writes 60 over the mean interval, (last − first) / (taps − 1), across at most six
// kept taps. A gap over 2 s drops the earlier taps and writes nothing. In the seventh-tap case,
// taps 1.0 to 3.5 remain, and 2.5 / 5 = 0.5 s gives 120. Taps 0.1 s apart give 600, clamped to
// 300, and two taps at the same time write nothing.
TEST (TempoControl, tapsThroughTheClock)
{
    struct Case
    {
        const char* what;
        std::vector<double> taps;
        std::vector<double> applied;
    };
    const Case cases[] = {
        { "half a second apart", { 0.0, 0.5, 1.0, 1.5 }, { 120.0, 120.0, 120.0 } },
        { "a pause over 2 s restarts", { 0.0, 0.5, 3.0, 3.4 }, { 120.0, 150.0 } },
        { "exactly 2 s still counts", { 0.0, 2.0 }, { 30.0 } },
        { "the seventh tap drops the oldest", { 0.0, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 }, { 60.0, 80.0, 90.0, 96.0, 100.0, 120.0 } },
        { "too fast", { 0.0, 0.1 }, { 300.0 } },
        { "no interval", { 5.0, 5.0 }, {} },
    };
    for (const auto& c : cases)
    {
        Owner owner;
        size_t next = 0;
        // The lambda reads next by reference, and the loop below advances it, so press i sees
        // taps[i].
        owner.control.tapClock = [&] { return c.taps[next]; };
        for (next = 0; next < c.taps.size(); ++next)
        {
            auto& tapChip = owner.control.tapChip;
            tapChip.mouseDown (mouseEvent (tapChip, { { 20.0f, 16.0f }, kLeft }));
            // The stored tap times never exceed six.
            EXPECT_LE (owner.control.tapTimes.size(), 6u);
        }
        ASSERT_EQ (owner.applied.size(), c.applied.size()) << c.what;
        for (size_t i = 0; i < c.applied.size(); ++i)
            EXPECT_NEAR (owner.applied[i], c.applied[i], 1e-9) << c.what << ", tap " << i + 2;
    }
}

// Without applyTempo, the buttons, taps and wheel open no gesture. A drag still brackets itself
// with begin and end. commitText (true), called directly on a typed 150, leaves the owner's tempo
// at 120.
TEST (TempoControl, readOnlyChangesNothing)
{
    Owner owner (false);
    auto& c = owner.control;
    auto click = [&] (Chip& chip) {
        chip.mouseDown (mouseEvent (chip, { { 10.0f, 10.0f }, kLeft }));
        chip.mouseUp (mouseEvent (chip, { { 10.0f, 10.0f }, kLeft }));
    };
    click (c.minusChip);
    click (c.plusChip);
    c.tapClock = [] { return 1.0; };
    click (c.tapChip);
    c.tapClock = [] { return 1.5; };
    click (c.tapChip);
    c.mouseWheelMove (mouseEvent (c, { owner.bpmCentre() }), wheel (0.0f, 1.0f));
    EXPECT_EQ (owner.begins, 0);

    // A drag still opens and closes its gesture, but changes nothing.
    c.mouseDown (mouseEvent (c, { owner.bpmCentre(), kLeft }));
    c.mouseDrag (mouseEvent (c, { owner.bpmCentre() + juce::Point<float> (0.0f, -40.0f), kLeft, owner.bpmCentre(), 1, true }));
    c.mouseUp (mouseEvent (c, { owner.bpmCentre(), kLeft }));
    EXPECT_EQ (owner.begins, 1);
    EXPECT_EQ (owner.ends, 1);

    c.mouseDoubleClick (mouseEvent (c, { owner.bpmCentre(), kLeft, {}, 2 }));
    c.textEditor.setText ("150", false);
    c.commitText (true);
    EXPECT_DOUBLE_EQ (owner.tempo, 120.0);
}

// No getTempo or applyTempo is set. The press opens a gesture and, with no mouseUp, destroying the
// control at the end of the block must call endGesture once.
TEST (TempoControl, destroyedMidDragEndsItsGesture)
{
    int begins = 0, ends = 0;
    {
        TempoControl control;
        control.beginGesture = [&] { ++begins; };
        control.endGesture = [&] { ++ends; };
        control.setBounds (0, 0, 288, 32);
        control.mouseDown (mouseEvent (control, { control.bpmArea().toFloat().getCentre(), kLeft }));
    }
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
}

bool darkInk (juce::Colour c)
{
    return c.getAlpha() > 0x60;
}

// The control paints into a 288 × 32 image cleared to transparent. Its text ink must lie inside
// the BPM area, centred horizontally within 1 px and vertically on 16. The pill is filled with
// controlFill, with its alpha scaled by 1.6 while dragging, and while typing, paint draws no text.
TEST (TempoControl, tempoTextIsCentredInTheBpmArea)
{
    Owner owner;
    owner.tempo = 97.5;
    owner.control.refresh();
    EXPECT_DOUBLE_EQ (owner.control.tempo, 97.5);

    juce::Image image (juce::Image::ARGB, 288, 32, true);
    {
        juce::Graphics g (image);
        owner.control.paint (g);
    }
    const auto area = owner.control.bpmArea();
    const auto ink = inkBounds (image, image.getBounds(), darkInk);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_TRUE (area.contains (ink));
    EXPECT_NEAR (ink.toFloat().getCentreX(), area.toFloat().getCentreX(), 1.0f);
    EXPECT_NEAR (ink.toFloat().getCentreY(), 16.0f, 1.0f);
    // The area's pill in controlFill, brighter while dragging.
    EXPECT_EQ (image.getPixelAt (area.getX() + 20, 2), theme().controlFill);

    owner.control.mouseDown (mouseEvent (owner.control, { owner.bpmCentre(), kLeft }));
    juce::Image dragging (juce::Image::ARGB, 288, 32, true);
    {
        juce::Graphics g (dragging);
        owner.control.paint (g);
    }
    // The dragging alpha is controlFill's alpha times 1.6, rounded to the nearest integer.
    EXPECT_EQ (dragging.getPixelAt (area.getX() + 20, 2).getAlpha(), juce::roundToInt (theme().controlFill.getAlpha() * 1.6));
    owner.control.mouseUp (mouseEvent (owner.control, { owner.bpmCentre(), kLeft }));

    // While typing only the pill is drawn.
    owner.control.mouseDoubleClick (mouseEvent (owner.control, { owner.bpmCentre(), kLeft, {}, 2 }));
    juce::Image typing (juce::Image::ARGB, 288, 32, true);
    {
        juce::Graphics g (typing);
        owner.control.paint (g);
    }
    EXPECT_TRUE (inkBounds (typing, typing.getBounds(), darkInk).isEmpty());
}

// The text is painted in ink when enabled and inkDisabled when disabled, over controlFill. Columns
// 36 to 188 are the BPM area at this width. The closest pixel, composited over white, must be
// within a summed channel difference of 6 of the expected colour composited the same way.
TEST (TempoControl, textColourFollowsEnablement)
{
    for (bool enabled : { true, false })
    {
        Owner owner;
        owner.control.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 288, 32, true);
        {
            juce::Graphics g (image);
            owner.control.paint (g);
        }
        const auto expected = over (enabled ? theme().ink : theme().inkDisabled, theme().controlFill);
        // Starts above any possible sum of three channel differences.
        int best = 1 << 30;
        for (int y = 0; y < 32; ++y)
            for (int x = 36; x < 188; ++x)
            {
                const auto p = over (image.getPixelAt (x, y), juce::Colours::white);
                const auto e = over (expected, juce::Colours::white);
                best = std::min (best, std::abs (p.getRed() - e.getRed()) + std::abs (p.getGreen() - e.getGreen())
                                           + std::abs (p.getBlue() - e.getBlue()));
            }
        EXPECT_LE (best, 6) << (enabled ? "enabled" : "disabled");
    }
}

} // namespace
} // namespace quillmere::plugin
