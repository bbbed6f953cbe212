// The knob: what a binding installs, the drag with its threshold and fine control, taps on an
// inactive knob, refresh during a drag, reset, wheel, the right-click menu, gestures that stay
// balanced when a knob is re-bound or destroyed mid-drag, and where its arc and texts land.
#include "ui/Knob.h"
#include "ui/Theme.h"

#include "model/ParameterCatalog.h"
#include "model/ParameterText.h"
#include "model/TempoTiming.h"

#include "plugin/platform/Utf8Text.h"

#include "UiTestSupport.h"

namespace quillmere::plugin
{
namespace
{
using namespace test;
using P = SynthesisParameter;

// The knob's size for every test here; the arc, sync mark and letter positions checked below are
// worked out from these two numbers.
constexpr int kWidth = 64;
constexpr int kHeight = 72;

// Where a binding's value lives and what the knob asked of it.
struct Target
{
    // The current value each binding callable reads and writes; tests set it before binding or
    // before a refresh to stand in for a change made elsewhere.
    double value = 0.0;
    // Each flag feeds one callable: enabled and editable both decide whether the knob is active,
    // and linked decides whether a refresh may replace a value being dragged.
    bool enabled = true, editable = true, linked = false;
    // Empty means the parameter has no sync switch; false or true makes the knob show one, off or
    // on.
    std::optional<bool> sync;
    // Counters of what the knob asked for; a balanced gesture leaves begins equal to ends.
    int begins = 0, ends = 0, hints = 0, toggles = 0;
    // Every value passed to setValue, in order, so a test can tell one write from none and see
    // exactly what was written.
    std::vector<double> written;

    // Builds a binding whose callables all capture this target, so the target must outlive any
    // knob bound with it; region -1 means a global parameter.
    KnobBinding bindingFor (P parameter, int region = -1)
    {
        KnobBinding b;
        b.parameter = parameter;
        b.region = region;
        b.value = [this] { return value; };
        b.setValue = [this] (double v) { written.push_back (v); value = v; };
        b.isLinked = [this] { return linked; };
        b.beginGesture = [this] { ++begins; };
        b.endGesture = [this] { ++ends; };
        b.isEnabled = [this] { return enabled; };
        b.canEdit = [this] { return editable; };
        // The hint text is fixed, so tooltip checks can compare against it whichever reason made
        // the knob inactive.
        b.hint = [] { return juce::String ("Switch the filter on first."); };
        b.showHint = [this] { ++hints; };
        b.syncState = [this] { return sync; };
        b.toggleSync = [this] { ++toggles; };
        return b;
    }
};

// Gives the knob its size before binding it, because hit-testing and painting rely on the bounds.
std::unique_ptr<Knob> boundKnob (Target& target, P parameter, int region = -1)
{
    auto knob = std::make_unique<Knob>();
    knob->setBounds (0, 0, kWidth, kHeight);
    knob->setBinding (target.bindingFor (parameter, region));
    return knob;
}

// A left-button drag through the given points, starting with the press at the first.
void dragThrough (Knob& knob, std::initializer_list<juce::Point<float>> points, juce::ModifierKeys mods = kLeft,
                  bool release = true)
{
    // The press point is kept so that every later event can carry it as the drag's origin.
    const auto start = *points.begin();
    knob.mouseDown (mouseEvent (knob, { start, mods }));
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        knob.mouseDrag (mouseEvent (knob, { *it, mods, start, 1, true }));
    // Leaving release false keeps the gesture open, which the refresh and mid-drag rebinding tests
    // need.
    if (release)
        knob.mouseUp (mouseEvent (knob, { *(points.end() - 1), mods, start, 1, true }));
}

// Region 1 is named as "region B" in the description, and the tooltip repeats that description in
// full.
TEST (Knob, setBindingInstallsNameValueTooltipAndActivity)
{
    Target target;
    target.value = 0.25;
    auto knob = boundKnob (target, P::grainPosition, 1);
    EXPECT_TRUE (knob->bound);
    EXPECT_EQ (knob->getName(), juce::String::fromUTF8 (knobLabel (P::grainPosition).c_str()));
    EXPECT_DOUBLE_EQ (knob->value, 0.25);
    EXPECT_TRUE (knob->active);
    EXPECT_EQ (knob->description, juce::String::fromUTF8 (displayName (P::grainPosition).c_str())
                                      + ", region B. Drag up or down; double-click to reset.");
    EXPECT_EQ (knob->getTooltip(), knob->description);

    // A binding without a region leaves the region clause out of the description.
    Target global;
    auto gain = boundKnob (global, P::gain);
    EXPECT_EQ (gain->description, juce::String::fromUTF8 (displayName (P::gain).c_str())
                                      + ". Drag up or down; double-click to reset.");

    // Without a value callable the knob starts at the default; cannot-edit makes it inactive.
    KnobBinding bare;
    bare.parameter = P::gain;
    bare.canEdit = [] { return false; };
    bare.hint = [] { return juce::String ("Load audio first."); };
    Knob knob2;
    knob2.setBinding (bare);
    // With no value callable the knob falls back to the parameter's default value, and because
    // canEdit returns false it is inactive and shows the hint as its tooltip.
    EXPECT_DOUBLE_EQ (knob2.value, defaultValue (P::gain));
    EXPECT_FALSE (knob2.active);
    EXPECT_EQ (knob2.getTooltip(), "Load audio first.");
}

// A knob with no binding ignores every kind of input and paints no pixel with any alpha.
TEST (Knob, unboundKnobDrawsNothingAndIgnoresTheMouse)
{
    Knob knob;
    knob.setBounds (0, 0, kWidth, kHeight);
    dragThrough (knob, { { 32.0f, 40.0f }, { 32.0f, 20.0f }, { 32.0f, -100.0f } });
    knob.mouseDoubleClick (mouseEvent (knob, { { 32.0f, 40.0f }, kLeft, {}, 2 }));
    knob.mouseWheelMove (mouseEvent (knob, { { 32.0f, 40.0f } }), wheel (0.0f, 1.0f));
    knob.mouseDown (mouseEvent (knob, { { 32.0f, 40.0f }, kRight }));
    knob.refresh();
    EXPECT_FALSE (knob.tracking);
    EXPECT_FALSE (knob.dragging);

    const auto image = snapshot (knob);
    EXPECT_TRUE (inkBounds (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }).isEmpty());
}

// The cases show that a press starts tracking, that 4 px of travel, measured along the path, opens
// one gesture while moving nothing, and that after that each 200 px up or down spans the whole
// range. Beyond the knob's sides, 80 px out halves the rate, Shift cuts it to a fifth, and the two
// multiply, giving 0.1 over 200 px. Example: from 0.5, the drag from y 36 to 16 after the
// threshold is 20 px, so 0.5 + 20/200 = 0.6.
TEST (Knob, dragThresholdAndRange)
{
    struct Case
    {
        const char* what;
        P parameter;
        double start;
        std::vector<juce::Point<float>> path; // press first
        juce::ModifierKeys mods;
        int begins;
        double expected;
    };
    // In the delay division case, 100 px after the threshold is half the range: normalised 0 + 0.5
    // maps to round (1 + 0.5 × 11) = 7.
    const Case cases[] = {
        { "3 px changes nothing", P::gain, 0.5, { { 32, 40 }, { 32, 37 } }, kLeft, 0, 0.5 },
        { "4 px begins, applies nothing", P::gain, 0.5, { { 32, 40 }, { 32, 36 } }, kLeft, 1, 0.5 },
        { "movement after the threshold counts", P::gain, 0.5, { { 32, 40 }, { 32, 36 }, { 32, 16 } }, kLeft, 1, 0.6 },
        { "threshold is path length", P::gain, 0.5, { { 32, 40 }, { 34, 40 }, { 32, 40 }, { 32, 30 } }, kLeft, 1, 0.55 },
        { "200 px up from 0 reaches 1", P::gain, 0.0, { { 32, 40 }, { 32, 36 }, { 32, -164 } }, kLeft, 1, 1.0 },
        { "and stays there", P::gain, 0.0, { { 32, 40 }, { 32, 36 }, { 32, -564 } }, kLeft, 1, 1.0 },
        { "down", P::gain, 0.5, { { 32, 40 }, { 32, 44 }, { 32, 84 } }, kLeft, 1, 0.3 },
        { "80 px aside moves half as far", P::gain, 0.0, { { 32, 40 }, { 144, 40 }, { 144, -160 } }, kLeft, 1, 0.5 },
        { "80 px to the left likewise", P::gain, 0.0, { { 32, 40 }, { -80, 40 }, { -80, -160 } }, kLeft, 1, 0.5 },
        { "Shift moves a fifth", P::gain, 0.0, { { 32, 40 }, { 32, 36 }, { 32, -164 } }, kShiftLeft, 1, 0.2 },
        { "80 px aside with Shift", P::gain, 0.0, { { 32, 40 }, { 144, 40 }, { 144, -160 } }, kShiftLeft, 1, 0.1 },
        { "a sync division snaps to divisions", P::delaySync, 1.0, { { 32, 40 }, { 32, 36 }, { 32, -64 } }, kLeft, 1, 7.0 },
    };
    for (const auto& c : cases)
    {
        Target target;
        target.value = c.start;
        auto knob = boundKnob (target, c.parameter);
        const auto start = c.path.front();
        knob->mouseDown (mouseEvent (*knob, { start, c.mods }));
        EXPECT_TRUE (knob->tracking) << c.what;
        for (size_t i = 1; i < c.path.size(); ++i)
            knob->mouseDrag (mouseEvent (*knob, { c.path[i], c.mods, start, 1, true }));
        EXPECT_EQ (target.begins, c.begins) << c.what;
        // The knob only counts as dragging once a gesture is open; before the threshold it is just
        // tracking.
        EXPECT_EQ (knob->dragging, c.begins == 1) << c.what;
        EXPECT_NEAR (knob->value, c.expected, 1e-9) << c.what;
        EXPECT_NEAR (target.value, c.expected, 1e-9) << c.what;
        // Releasing ends the gesture only if one began, and clears both tracking and dragging
        // either way.
        knob->mouseUp (mouseEvent (*knob, { c.path.back(), c.mods, start, 1, true }));
        EXPECT_EQ (target.ends, c.begins) << c.what;
        EXPECT_FALSE (knob->tracking || knob->dragging) << c.what;
    }
}

// On an inactive knob a left press that ends near where it began shows the hint; a wobble to (40,
// 45), about 9 px away, still counts, but going 12 px away, even when the release comes back, does
// not count. A right click never does. None of them begins a gesture or writes.
TEST (Knob, inactiveKnobTapsShowTheHint)
{
    struct Case
    {
        const char* what;
        juce::ModifierKeys mods;
        std::vector<juce::Point<float>> path;
        int hints;
    };
    const Case cases[] = {
        { "tap", kLeft, { { 32, 40 } }, 1 },
        { "tap with a small wobble", kLeft, { { 32, 40 }, { 38, 44 }, { 40, 45 } }, 1 },
        { "drag 12 px away", kLeft, { { 32, 40 }, { 32, 52 }, { 32, 41 } }, 0 },
        { "release 12 px away", kLeft, { { 32, 40 }, { 44, 40 } }, 0 },
        { "right click", kRight, { { 32, 40 } }, 0 },
    };
    for (const auto& c : cases)
    {
        Target target;
        target.value = 0.5;
        target.enabled = false;
        auto knob = boundKnob (target, P::gain);
        EXPECT_FALSE (knob->active);
        EXPECT_EQ (knob->getTooltip(), "Switch the filter on first.");
        const auto start = c.path.front();
        knob->mouseDown (mouseEvent (*knob, { start, c.mods }));
        for (size_t i = 1; i < c.path.size(); ++i)
            knob->mouseDrag (mouseEvent (*knob, { c.path[i], c.mods, start, 1, true }));
        knob->mouseUp (mouseEvent (*knob, { c.path.back(), c.mods, start }));
        EXPECT_EQ (target.hints, c.hints) << c.what;
        EXPECT_EQ (target.begins, 0) << c.what;
        EXPECT_TRUE (target.written.empty()) << c.what;
    }

    // Nothing adjusts an inactive knob.
    Target target;
    // Here only canEdit is false, to show that it alone is enough to block every other path to a
    // write.
    target.value = 0.5;
    target.editable = false;
    auto knob = boundKnob (target, P::gain);
    knob->mouseDoubleClick (mouseEvent (*knob, { { 32, 40 }, kLeft, {}, 2 }));
    knob->mouseWheelMove (mouseEvent (*knob, { { 32, 40 } }), wheel (0.0f, 1.0f));
    // Even a direct setNormalised call is refused while the knob is inactive.
    knob->setNormalised (0.9);
    knob->handleMenuResult (Knob::kResetItemId);
    EXPECT_TRUE (target.written.empty());
    EXPECT_EQ (target.begins, 0);
}

// The drag from y 36 to 16 moves 0.5 to 0.6 before the bound value is changed behind the knob's
// back.
TEST (Knob, refreshDuringADrag)
{
    // Not linked: the knob keeps what is being dragged.
    Target target;
    target.value = 0.5;
    auto knob = boundKnob (target, P::gain);
    dragThrough (*knob, { { 32, 40 }, { 32, 36 }, { 32, 16 } }, kLeft, false);
    target.value = 0.9;
    knob->refresh();
    // Without a link, refresh keeps the dragged 0.6 rather than the newly stored 0.9.
    EXPECT_DOUBLE_EQ (knob->value, 0.6);

    // Linked: it follows.
    target.linked = true;
    knob->refresh();
    EXPECT_DOUBLE_EQ (knob->value, 0.9);

    // Becoming inactive ends the gesture once; the release ends nothing more.
    target.enabled = false;
    // A refresh that finds the knob disabled ends the open gesture itself, so the later mouseUp
    // must not call endGesture a second time.
    knob->refresh();
    EXPECT_FALSE (knob->dragging);
    EXPECT_FALSE (knob->tracking);
    EXPECT_FALSE (knob->active);
    EXPECT_EQ (target.ends, 1);
    knob->mouseUp (mouseEvent (*knob, { { 32, 16 }, kLeft, juce::Point<float> (32, 40) }));
    EXPECT_EQ (target.begins, 1);
    EXPECT_EQ (target.ends, 1);
}

// Refresh repaints only when something it draws has changed: whether a sync switch exists, whether
// sync is on, or the value; an unchanged refresh repaints nothing.
TEST (Knob, refreshRepaintsOnlyOnChange)
{
    Target target;
    target.value = 0.5;
    auto knob = boundKnob (target, P::gain);
    // The counter is zeroed after binding so that only the refreshes below are counted.
    auto& repaints = countRepaints (*knob);
    repaints.count = 0;
    knob->refresh();
    EXPECT_EQ (repaints.count, 0);
    target.sync = false; // a sync switch appears
    knob->refresh();
    EXPECT_TRUE (knob->hasSync);
    EXPECT_FALSE (knob->syncOn);
    EXPECT_EQ (repaints.count, 1);
    target.sync = true;
    knob->refresh();
    EXPECT_TRUE (knob->syncOn);
    EXPECT_EQ (repaints.count, 2);
    target.value = 0.4;
    knob->refresh();
    EXPECT_DOUBLE_EQ (knob->value, 0.4);
    EXPECT_EQ (repaints.count, 3);
}

// A double-click writes the reset value once inside a single gesture: the plain default, the
// default division for a sync parameter, and 145 for the pitch mask.
TEST (Knob, doubleClickResets)
{
    struct Case
    {
        P parameter;
        double start, expected;
    };
    const Case cases[] = {
        { P::gain, 0.1, defaultValue (P::gain) },
        { P::delaySync, 3.0, defaultSyncDivision (P::delaySync) },
        { P::grainPitchMask, 1.0, 145.0 },
    };
    for (const auto& c : cases)
    {
        Target target;
        target.value = c.start;
        auto knob = boundKnob (target, c.parameter);
        knob->mouseDoubleClick (mouseEvent (*knob, { { 32, 40 }, kLeft, {}, 2 }));
        EXPECT_EQ (target.written, std::vector<double> { c.expected }) << (int) c.parameter;
        EXPECT_DOUBLE_EQ (knob->value, c.expected);
        EXPECT_EQ (target.begins, 1);
        EXPECT_EQ (target.ends, 1);
    }
}

TEST (Knob, wheelSteps)
{
    struct Case
    {
        const char* what;
        P parameter;
        double start;
        juce::MouseWheelDetails wheel;
        double expected;
    };
    // Stepped parameters move by 1/48 of their range and sync divisions by one division, clamped
    // at the first: from 1 a step down stays at 1.
    const Case cases[] = {
        { "continuous up", P::gain, 0.5, wheel (0.0f, 0.3f), 0.51 },
        { "continuous down", P::gain, 0.5, wheel (0.0f, -0.3f), 0.49 },
        { "reversed", P::gain, 0.5, wheel (0.0f, 0.3f, true), 0.49 },
        { "horizontal, negated", P::gain, 0.5, wheel (0.3f, 0.0f), 0.49 },
        { "vertical wins when not 0", P::gain, 0.5, wheel (-5.0f, 0.1f), 0.51 },
        { "stepped: 1/48 of the range", P::pitchSeed, 0.0, wheel (0.0f, 1.0f), 208.0 },
        { "a sync division: one division", P::delaySync, 5.0, wheel (0.0f, 1.0f), 6.0 },
        { "a sync division stops at the first", P::delaySync, 1.0, wheel (0.0f, -1.0f), 1.0 },
    };
    for (const auto& c : cases)
    {
        Target target;
        target.value = c.start;
        auto knob = boundKnob (target, c.parameter);
        knob->mouseWheelMove (mouseEvent (*knob, { { 32, 40 } }), c.wheel);
        EXPECT_NEAR (knob->value, c.expected, 1e-9) << c.what;
        EXPECT_EQ (target.begins, 1) << c.what;
        EXPECT_EQ (target.ends, 1) << c.what;
    }
}

// Divisions 1 to 12 map linearly onto 0 to 1, so (6.5 - 1) / 11 = 0.5; a value of 0 is treated
// like 1 and normalises to 0.
TEST (Knob, syncDivisionsNormaliseWithoutFree)
{
    Target target;
    auto knob = boundKnob (target, P::delaySync);
    const struct
    {
        double value, normalised;
    } cases[] = { { 1.0, 0.0 }, { 12.0, 1.0 }, { 0.0, 0.0 }, { 6.5, 0.5 } };
    for (const auto& c : cases)
    {
        knob->value = c.value;
        EXPECT_DOUBLE_EQ (knob->normalisedValue(), c.normalised) << c.value;
    }
    knob->setNormalised (0.5);
    EXPECT_DOUBLE_EQ (knob->value, 7.0); // round (1 + 0.5 × 11)
    EXPECT_DOUBLE_EQ (knob->resetValue(), defaultSyncDivision (P::delaySync));
}

// The sync mark covers x 47 to 63 and y 46 to 65; a press inside it toggles sync instead of
// starting to track, and a press outside it tracks as usual.
TEST (Knob, syncMarkTogglesSync)
{
    Target target;
    target.value = 0.5;
    target.sync = false;
    auto knob = boundKnob (target, P::delayTime);
    ASSERT_TRUE (knob->hasSync);
    EXPECT_EQ (knob->syncMarkArea(), juce::Rectangle<float> (kWidth - 17.0f, 46.0f, 16.0f, 19.0f));

    knob->mouseDown (mouseEvent (*knob, { { kWidth - 9.0f, 55.0f }, kLeft }));
    EXPECT_EQ (target.toggles, 1);
    EXPECT_FALSE (knob->tracking);
    knob->mouseUp (mouseEvent (*knob, { { kWidth - 9.0f, 55.0f }, kLeft }));

    knob->mouseDown (mouseEvent (*knob, { { 20.0f, 55.0f }, kLeft }));
    EXPECT_EQ (target.toggles, 1);
    EXPECT_TRUE (knob->tracking);
}

// A flattened popup menu entry, enough to check ids, labels, ticks and separators.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked;
    bool separator;
};

// Walks the menu's top-level items in order.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator });
    }
    return items;
}

TEST (Knob, pitchMaskMenuTicksItsSemitones)
{
    Target target;
    // 145 = 1 + 16 + 128 sets bits 0, 4 and 7, one bit per semitone.
    target.value = 145.0; // semitones 0, 4 and 7
    auto knob = boundKnob (target, P::grainPitchMask);
    const auto items = itemsOf (knob->createMenu());
    ASSERT_EQ (items.size(), 14u);
    const char* texts[] = { "Root", "+1 semitone", "+2 semitones", "+3 semitones", "+4 semitones", "+5 semitones",
                            "+6 semitones", "+7 semitones", "+8 semitones", "+9 semitones", "+10 semitones", "+11 semitones" };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_EQ (items[(size_t) i].text, texts[i]);
        // Item i + 1 stands for semitone i and is ticked when bit i of the value is set.
        EXPECT_EQ (items[(size_t) i].ticked, i == 0 || i == 4 || i == 7) << texts[i];
    }
    EXPECT_TRUE (items[12].separator);
    EXPECT_EQ (items[13].id, Knob::kResetItemId);
    EXPECT_EQ (items[13].text, "Reset to default");
}

// Choice menus list their choices with id index + 1, tick the one equal to the value, and end with
// a separator and the reset item. Delay and loop divisions start at index 1, so loop sync at 0
// lists nothing ticked.
TEST (Knob, choiceMenusListTheirRange)
{
    struct Case
    {
        P parameter;
        double value;
        int firstIndex; // the first choice listed
    };
    const Case cases[] = { { P::grainShape, 3.0, 0 }, { P::delaySync, 5.0, 1 }, { P::loopSync, 0.0, 1 } };
    for (const auto& c : cases)
    {
        Target target;
        target.value = c.value;
        auto knob = boundKnob (target, c.parameter);
        const auto items = itemsOf (knob->createMenu());
        const auto choices = choicesFor (c.parameter);
        const auto listed = choices.size() - (size_t) c.firstIndex;
        ASSERT_EQ (items.size(), listed + 2) << (int) c.parameter;
        for (size_t i = 0; i < listed; ++i)
        {
            const auto index = i + (size_t) c.firstIndex;
            EXPECT_EQ (items[i].id, (int) index + 1);
            EXPECT_EQ (items[i].text, fromUtf8 (choices[index]));
            EXPECT_EQ (items[i].ticked, (double) index == c.value) << items[i].text;
        }
        EXPECT_TRUE (items[listed].separator);
        EXPECT_EQ (items[listed + 1].id, Knob::kResetItemId);
    }

    // A continuous parameter offers only the reset (a menu never starts with a separator).
    Target target;
    // A continuous parameter has no choices to list, so the reset item stands alone with no
    // separator before it.
    auto knob = boundKnob (target, P::gain);
    const auto items = itemsOf (knob->createMenu());
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].id, Knob::kResetItemId);
    EXPECT_EQ (items[0].text, "Reset to default");
}

// A menu result is written inside one gesture. For the pitch mask, item 2 sets bit 1, giving 145 +
// 2 = 147, and item 5 clears bit 4, giving 145 - 16 = 129, but the last set bit is kept. For
// choices and divisions the written value is the id minus 1, and result 0 writes nothing and opens
// no gesture.
TEST (Knob, menuResults)
{
    struct Case
    {
        const char* what;
        P parameter;
        double start;
        int result;
        std::vector<double> written;
    };
    const Case cases[] = {
        { "adds a semitone", P::grainPitchMask, 145.0, 2, { 147.0 } },
        { "removes one", P::grainPitchMask, 145.0, 5, { 129.0 } },
        { "the last bit cannot go", P::grainPitchMask, 1.0, 1, { 1.0 } }, // constrained to at least 1
        { "reset", P::grainPitchMask, 3.0, Knob::kResetItemId, { 145.0 } },
        { "a choice", P::grainShape, 0.0, 4, { 3.0 } },
        { "a division", P::delaySync, 1.0, 9, { 8.0 } },
        { "dismissed", P::grainShape, 2.0, 0, {} },
    };
    for (const auto& c : cases)
    {
        Target target;
        target.value = c.start;
        auto knob = boundKnob (target, c.parameter);
        knob->handleMenuResult (c.result);
        EXPECT_EQ (target.written, c.written) << c.what;
        EXPECT_EQ (target.begins, c.written.empty() ? 0 : 1) << c.what;
        EXPECT_EQ (target.ends, target.begins) << c.what;
        if (! c.written.empty())
        {
            EXPECT_DOUBLE_EQ (knob->value, c.written.back()) << c.what; // refreshed
        }
    }

    // The shown menu's callback does nothing once its knob is gone.
    Target target;
    target.value = 3.0;
    auto knob = boundKnob (target, P::grainShape);
    // The callback is made from the knob yet keeps working after the knob's own result handling:
    // item 2 writes choice 1.
    auto callback = Knob::menuCallback (*knob);
    callback (2);
    EXPECT_EQ (target.written, std::vector<double> { 1.0 });
    // Once the knob is destroyed the same callback must neither write nor touch the freed knob.
    knob.reset();
    callback (5);
    EXPECT_EQ (target.written, std::vector<double> { 1.0 });
}

// A page rebuilt during a drag re-binds the knob: the gesture ends on the parameter that began it.
TEST (Knob, rebindingOrDestroyingMidDragEndsTheOpenGesture)
{
    // Both targets start equal, so any write reaching the second binding after the rebind would
    // show up in its written list.
    Target first, second;
    first.value = second.value = 0.5;
    auto knob = boundKnob (first, P::gain);
    dragThrough (*knob, { { 32, 40 }, { 32, 36 }, { 32, 20 } }, kLeft, false);
    ASSERT_TRUE (knob->dragging);
    // Rebinding closes the open gesture on the first target, and the drag and release that follow
    // reach no one.
    knob->setBinding (second.bindingFor (P::grainPosition));
    EXPECT_FALSE (knob->dragging);
    EXPECT_FALSE (knob->tracking);
    knob->mouseDrag (mouseEvent (*knob, { { 32, 0 }, kLeft, juce::Point<float> (32, 40), 1, true }));
    knob->mouseUp (mouseEvent (*knob, { { 32, 0 }, kLeft, juce::Point<float> (32, 40), 1, true }));
    EXPECT_EQ (first.begins, 1);
    EXPECT_EQ (first.ends, 1);
    EXPECT_EQ (second.begins, 0);
    EXPECT_EQ (second.ends, 0);
    EXPECT_TRUE (second.written.empty());

    Target third;
    third.value = 0.5;
    // A knob destroyed while dragging ends its gesture from its destructor, since no mouseUp ever
    // arrives.
    auto doomed = boundKnob (third, P::gain);
    dragThrough (*doomed, { { 32, 40 }, { 32, 36 } }, kLeft, false);
    doomed.reset();
    EXPECT_EQ (third.begins, 1);
    EXPECT_EQ (third.ends, 1);

    // A press that never passed the threshold opened nothing to end.
    Target fourth;
    auto pressed = boundKnob (fourth, P::gain);
    // Only a press, under the threshold, so no beginGesture was ever called and the destructor
    // must not call endGesture.
    pressed->mouseDown (mouseEvent (*pressed, { { 32, 40 }, kLeft }));
    pressed.reset();
    EXPECT_EQ (fourth.ends, 0);
}

// The pixel on the arc at an angle measured clockwise from twelve o'clock: the centre x is (64 -
// 30) / 2 + 15 = 32 and the centre y is 52, the radius is 13.25, and the result is floored to
// whole pixels.
juce::Point<int> onArc (float degrees)
{
    const float cx = (kWidth - 30) / 2.0f + 15.0f;
    const float radians = juce::degreesToRadians (degrees);
    return { (int) std::floor (cx + 13.25f * std::sin (radians)), (int) std::floor (52.0f - 13.25f * std::cos (radians)) };
}

// Samples the stroke at three angles inside the drawn arc and three beyond it, each compared with
// a tolerance of 2.
TEST (Knob, arcShowsTheValueInTheRegionColour)
{
    const auto& t = theme();
    struct Case
    {
        const char* what;
        int region;
        bool active;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "global", -1, true, t.accent },
        { "region B", 1, true, t.regionColours[1] },
        { "region D", 3, true, t.regionColours[3] },
        { "inactive", 0, false, t.regionColours[0] },
    };
    for (const auto& c : cases)
    {
        Target target;
        target.value = 0.5; // from −135° to 0°
        target.enabled = c.active;
        auto knob = boundKnob (target, P::grainPosition, c.region);
        const auto image = snapshot (*knob);
        // The value arc is stroked over the track; an inactive knob dims both to 45 %.
        const auto k = c.active ? 1.0f : 0.45f;
        const auto track = t.track.withMultipliedAlpha (k);
        // The expected arc pixel is the value colour composited over the track, each with the same
        // dimming applied.
        const auto arc = over (c.colour.withMultipliedAlpha (k), track);
        for (float degrees : { -120.0f, -67.5f, -20.0f })
        {
            const auto p = onArc (degrees);
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), arc, 2))
                << c.what << " at " << degrees << "°: " << image.getPixelAt (p.x, p.y).toDisplayString (true);
        }
        // These angles lie past the end of a half value, so only the track shows there.
        for (float degrees : { 30.0f, 90.0f, 120.0f })
        {
            const auto p = onArc (degrees);
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), track, 2))
                << c.what << " at " << degrees << "°: " << image.getPixelAt (p.x, p.y).toDisplayString (true);
        }
    }
}

// A bipolar parameter at its centre draws only a dot at twelve o'clock; at -0.5 the arc runs
// leftwards from twelve, reaching -45° but not +45°.
TEST (Knob, bipolarCentreShowsADotAtTwelve)
{
    Target target;
    target.value = 0.0;
    // lfo1Depth is used as the bipolar case, with 0 as its centre.
    auto knob = boundKnob (target, P::lfo1Depth);
    const auto image = snapshot (*knob);
    const auto top = onArc (0.0f);
    EXPECT_TRUE (near (image.getPixelAt (top.x, top.y), theme().accent, 2)) << image.getPixelAt (top.x, top.y).toDisplayString (true);
    for (float degrees : { -90.0f, -30.0f, 30.0f, 90.0f })
    {
        const auto p = onArc (degrees);
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), theme().track, 2)) << degrees;
    }

    // Off centre, the arc grows from twelve o'clock.
    target.value = -0.5;
    knob->refresh();
    const auto offCentre = snapshot (*knob);
    const auto left = onArc (-45.0f), right = onArc (45.0f);
    EXPECT_TRUE (near (offCentre.getPixelAt (left.x, left.y), theme().accent, 2));
    EXPECT_TRUE (near (offCentre.getPixelAt (right.x, right.y), theme().track, 2));
}

// Counts a pixel as glyph ink only above a quarter of full alpha, which leaves faint antialiasing
// out of the text bounds.
bool textInk (juce::Colour c)
{
    return c.getAlpha() > 0x40;
}

// At scale 2 the image is 128 px wide: the caption must fall within rows 0 to 26 and the value
// within rows 28 to 66, each centred within 2 px of x 128 / 2 = 64.
TEST (Knob, captionAndValueAreCentredInTheirRows)
{
    struct Case
    {
        P parameter;
        double value;
    };
    const Case cases[] = { { P::gain, 0.7 }, { P::filterCutoff, 12345.0 }, { P::delaySync, 7.0 }, { P::grainShape, 2.0 } };
    for (const auto& c : cases)
    {
        Target target;
        target.value = c.value;
        auto knob = boundKnob (target, c.parameter);
        const auto image = snapshot (*knob, 2.0f);
        const auto caption = inkBounds (image, { 0, 0, kWidth * 2, 26 }, textInk);
        // The value search starts at row 27, one row below the caption band, and is then required
        // to fit one row tighter at each end.
        const auto value = inkBounds (image, { 0, 27, kWidth * 2, 40 }, textInk);
        ASSERT_FALSE (caption.isEmpty()) << shortCaption (c.parameter);
        ASSERT_FALSE (value.isEmpty()) << valueText (c.parameter, c.value);
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, kWidth * 2, 26).contains (caption)) << shortCaption (c.parameter);
        EXPECT_TRUE (juce::Rectangle<int> (0, 28, kWidth * 2, 38).contains (value)) << valueText (c.parameter, c.value);
        EXPECT_NEAR (caption.toFloat().getCentreX(), (float) kWidth, 2.0f) << shortCaption (c.parameter);
        EXPECT_NEAR (value.toFloat().getCentreX(), (float) kWidth, 2.0f) << valueText (c.parameter, c.value);
    }
}

// Idle, the pixel at (6, 40) is fully transparent; pressing draws a card in the region colour at
// alpha 0x29. Both pixels are composited over white before comparing.
TEST (Knob, trackingShowsACardAndTheRegionLetter)
{
    const auto& t = theme();
    Target target;
    target.value = 0.5;
    auto knob = boundKnob (target, P::grainPosition, 2);
    const auto idle = snapshot (*knob);
    EXPECT_EQ (idle.getPixelAt (6, 40).getAlpha(), 0);

    knob->mouseDown (mouseEvent (*knob, { { 32, 40 }, kLeft }));
    const auto tracking = snapshot (*knob);
    const auto white = juce::Colours::white;
    EXPECT_TRUE (near (over (tracking.getPixelAt (6, 40), white), over (t.regionColours[2].withAlpha ((juce::uint8) 0x29), white), 1))
        << tracking.getPixelAt (6, 40).toDisplayString (true);

    // The letter C to the upper right of the arc, in the region's colour.
    const float cx = (kWidth - 30) / 2.0f + 15.0f;
    // A 12 px box from x 32 + 13 = 45 and y 33 holds the region letter; region 2 is the third
    // region, so the letter is C.
    const juce::Rectangle<int> letterBox ((int) cx + 13, 33, 12, 12);
    // The letter is looked for in the idle image, so it shows even without tracking; the colour
    // tolerance of 40 allows for antialiased edges.
    const auto letter = inkBounds (idle, letterBox, [&] (juce::Colour c) { return near (c, t.regionColours[2], 40); });
    EXPECT_FALSE (letter.isEmpty());
    EXPECT_NEAR (letter.toFloat().getCentreX(), letterBox.toFloat().getCentreX(), 1.0f);
}

} // namespace
} // namespace quillmere::plugin
