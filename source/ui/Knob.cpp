// The knob's gestures, menu and painting.
#include "ui/Knob.h"

#include "model/ParameterText.h"
#include "model/TempoTiming.h"
#include "ui/InterfaceFont.h"
#include "ui/Theme.h"
#include "ui/TrackedText.h"

#include "plugin/platform/Utf8Text.h"

#include <cmath>

namespace quillmere::plugin
{
namespace
{
    constexpr float kDragThreshold = 4.0f;       // path length before a drag starts changing
    constexpr double kFullRangePixels = 200.0;   // vertical drag that covers the whole range
    constexpr double kFineControlPixels = 80.0;  // this far beside the knob, a drag moves half as far
    constexpr double kShiftFineFactor = 0.2;
    constexpr float kTapTolerance = 12.0f;       // a press that moves less is a tap
    constexpr double kWheelStepContinuous = 1.0 / 100.0;
    constexpr double kWheelStepStepped = 1.0 / 48.0;

    constexpr float kArcCentreY = 52.0f;
    constexpr float kArcRadius = 13.25f;
    constexpr float kArcHalfSweep = juce::MathConstants<float>::pi * 0.75f; // 135°

    juce::String regionLetter (int slot)
    {
        return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 3, slot)));
    }
} // namespace

Knob::~Knob()
{
    if (dragging)
        endDrag();
}

bool Knob::isActiveNow() const
{
    return (! binding.isEnabled || binding.isEnabled()) && (! binding.canEdit || binding.canEdit());
}

bool Knob::isSyncDivision() const
{
    return rateParameterForSync (binding.parameter).has_value();
}

void Knob::callBegin() const
{
    if (binding.beginGesture)
        binding.beginGesture();
}

void Knob::callEnd() const
{
    if (binding.endGesture)
        binding.endGesture();
}

// The end callable is moved out and the drag flags cleared before it is called, so a re-entrant
// call finds no drag and cannot close the gesture twice; a press that never passed the threshold
// opened no gesture and ends none.
void Knob::endDrag()
{
    auto end = std::move (openGestureEnd);
    openGestureEnd = nullptr;
    const bool wasDragging = dragging;
    tracking = false;
    dragging = false;
    repaint();
    if (wasDragging && end)
        end();
}

void Knob::setBinding (const KnobBinding& newBinding)
{
    // The old binding's gesture is closed through the callable that opened it; the new
    // binding never sees an end without a begin.
    endDrag();
    // A tap that began under the old binding must not show the new binding's hint on release.
    tapPending = false;

    binding = newBinding;
    bound = true;
    const auto parameter = binding.parameter;
    setName (fromUtf8 (knobLabel (parameter)));
    // With no value callable the knob starts at the parameter's default and afterwards shows only
    // what it sets itself.
    value = binding.value ? binding.value() : quillmere::defaultValue (parameter);
    active = isActiveNow();

    description = fromUtf8 (displayName (parameter));
    // For example, region slot 1 makes the tooltip end with ", region B. Drag up or down;
    // double-click to reset."
    if (binding.region >= 0)
        description << ", region " << regionLetter (binding.region);
    description << ". Drag up or down; double-click to reset.";

    // Value and activity were set just above, so refresh mainly sets the tooltip and sync state;
    // the repaint after it covers the new caption even when refresh returns early.
    refresh();
    repaint();
}

void Knob::refresh()
{
    if (! bound)
        return;

    const bool nowActive = isActiveNow();
    // A knob that turns inactive in the middle of a drag closes its gesture here, so the host is
    // not left with a parameter still being touched.
    if (! nowActive && dragging)
        endDrag();

    // While dragging, the knob's own value leads and nothing is re-read, tooltip included; only a
    // linked value, derived from others, keeps refreshing.
    if (dragging && ! (binding.isLinked && binding.isLinked()))
        return;

    const double newValue = binding.value ? binding.value() : value;
    setTooltip (nowActive ? description : (binding.hint ? binding.hint() : juce::String()));
    const auto sync = binding.syncState ? binding.syncState() : std::optional<bool>();

    // Unchanged means the same presence and the same on/off: no sync before and after counts as
    // unchanged, while sync present and on before but present and off now counts as changed.
    const bool syncUnchanged = sync.has_value() == hasSync && (! sync || *sync == syncOn);
    // The owner calls refresh from a timer, so the knob repaints only when something it shows has
    // changed.
    if (newValue == value && nowActive == active && syncUnchanged)
        return;

    value = newValue;
    active = nowActive;
    hasSync = sync.has_value();
    syncOn = sync.value_or (false);
    repaint();
}

double Knob::normalisedValue() const
{
    const auto parameter = binding.parameter;
    if (! isSyncDivision())
        return toNormalised (parameter, value);

    const auto range = syncDivisionRange (parameter);
    const double span = range.max - range.min;
    // The negated test also catches a NaN span. For example, with range 0..8 and value 2 the
    // result is 0.25.
    if (! (span > 0.0))
        return 0.0;
    return juce::jlimit (0.0, 1.0, (value - range.min) / span);
}

void Knob::setNormalised (double normalised)
{
    // NaN is rejected here because jlimit would pass it through unchanged.
    if (! isActiveNow() || std::isnan (normalised))
        return;
    const double x = juce::jlimit (0.0, 1.0, normalised);
    const auto parameter = binding.parameter;

    double newValue;
    if (isSyncDivision())
    {
        const auto range = syncDivisionRange (parameter);
        // A sync division snaps to a whole division. For example, with range 0..8, x = 0.3 gives
        // 2.4, which rounds to 2.
        newValue = std::round (range.min + x * (range.max - range.min));
    }
    else
    {
        newValue = fromNormalisedConstrained (parameter, x);
    }

    // An equal value sends nothing, so drag movement inside one step or division makes no host
    // call.
    if (newValue == value)
        return;
    value = newValue;
    repaint();
    if (binding.setValue)
        binding.setValue (value);
}

double Knob::resetValue() const
{
    const auto parameter = binding.parameter;
    return isSyncDivision() ? defaultSyncDivision (parameter) : quillmere::defaultValue (parameter);
}

juce::PopupMenu Knob::createMenu() const
{
    juce::PopupMenu menu;
    const auto parameter = binding.parameter;
    // The value is converted with saturation, so an out-of-range value cannot overflow the integer
    // used for the bit tests and choice matching below.
    const auto whole = toInt64Saturating (std::round (value));

    if (parameter == SynthesisParameter::grainPitchMask)
    {
        // A 12-bit set of semitones above the root: bit i is the semitone i.
        for (int semitone = 0; semitone < 12; ++semitone)
        {
            const juce::String text = semitone == 0 ? juce::String ("Root")
                                    : "+" + juce::String (semitone) + (semitone == 1 ? " semitone" : " semitones");
            // Item ids 1..12 mirror bits 0..11. For example, mask 5 (bits 0 and 2) ticks "Root"
            // and "+2 semitones".
            menu.addItem (semitone + 1, text, true, ((whole >> semitone) & 1) != 0);
        }
    }
    else
    {
        const auto range = isSyncDivision() ? syncDivisionRange (parameter) : parameterRange (parameter);
        const auto choices = choicesFor (parameter);
        for (size_t i = 0; i < choices.size(); ++i)
        {
            const auto index = (double) i;
            // Choices outside the range are left out, but listed ones keep id = index + 1, so
            // handleMenuResult recovers the index by subtracting 1.
            if (index >= range.min && index <= range.max)
                menu.addItem ((int) i + 1, fromUtf8 (choices[i]), true, whole == (std::int64_t) i);
        }
    }

    menu.addSeparator();
    menu.addItem (kResetItemId, "Reset to default");
    return menu;
}

void Knob::handleMenuResult (int result)
{
    // The menu is asynchronous, so binding and activity are checked again when the result arrives;
    // 0 is a dismissed menu.
    if (result == 0 || ! bound || ! isActiveNow())
        return;

    const auto parameter = binding.parameter;
    double newValue;
    if (result == kResetItemId)
        newValue = resetValue();
    else if (parameter == SynthesisParameter::grainPitchMask)
    {
        if (result < 1 || result > 12)
            return;
        // XOR flips the chosen semitone's bit. For example, id 3 flips bit 2, turning mask 5 into
        // 1.
        newValue = (double) (toInt64Saturating (std::round (value)) ^ (std::int64_t { 1 } << (result - 1)));
    }
    else
        newValue = (double) (result - 1);

    // Each menu choice becomes one complete begin, set, end gesture; refresh then shows the value
    // as the binding reports it.
    callBegin();
    if (binding.setValue)
        binding.setValue (constrainValue (parameter, newValue));
    callEnd();
    refresh();
}

std::function<void (int)> Knob::menuCallback (Knob& knob)
{
    // The menu outlives the click that opened it, and the knob may be deleted before a choice is
    // made.
    return [safe = juce::Component::SafePointer<Knob> (&knob)] (int result) {
        if (auto* alive = safe.getComponent())
            alive->handleMenuResult (result);
    };
}

void Knob::showMenu()
{
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), menuCallback (*this));
}

juce::Rectangle<float> Knob::syncMarkArea() const
{
    // The area is 16 by 19 pixels ending 1 pixel from the right edge, around the metronome drawn
    // in paint.
    return { (float) getWidth() - 17.0f, 46.0f, 16.0f, 19.0f };
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (! bound)
        return;

    const bool rightButton = e.mods.isRightButtonDown();
    if (! isActiveNow())
    {
        // On an inactive knob only a left press can become a tap; a right press opens no menu.
        tapPending = ! rightButton;
        lastPosition = e.position;
        return;
    }

    // A left click on the mark switches sync and starts no drag; a right click there still opens
    // the menu.
    if (hasSync && syncMarkArea().contains (e.position) && ! rightButton)
    {
        if (binding.toggleSync)
            binding.toggleSync();
        return;
    }

    if (rightButton)
    {
        showMenu();
        return;
    }

    tracking = true;
    dragging = false;
    dragDistance = 0.0f;
    // dragValue accumulates the drag on its own, apart from value, so snapping in setNormalised
    // does not swallow small movements.
    dragValue = normalisedValue();
    lastPosition = e.position;
    repaint();
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! bound)
        return;

    if (! isActiveNow())
    {
        // lastPosition is not updated here, so this distance is measured from the press point.
        if (tapPending && e.position.getDistanceFrom (lastPosition) >= kTapTolerance)
            tapPending = false;
        return;
    }
    if (! tracking)
        return;

    const double dy = e.position.y - lastPosition.y;
    // This is path length, not displacement, so a back-and-forth wobble also counts toward the
    // threshold.
    dragDistance += e.position.getDistanceFrom (lastPosition);
    lastPosition = e.position;

    if (! dragging)
    {
        // The movement up to the threshold is not applied: a click that wobbles a little
        // leaves the value alone and opens no gesture.
        if (dragDistance < kDragThreshold)
            return;
        dragging = true;
        // The endGesture is kept from the binding that opened the gesture, so endDrag closes it
        // correctly even after setBinding installs another binding.
        openGestureEnd = binding.endGesture;
        callBegin();
        return;
    }

    const double halfWidth = getWidth() / 2.0;
    // Worked example: width 60 and x = 140 give halfWidth 30, outside 80 and fine 0.5 (0.1 with
    // Shift); an upward move of 20 pixels then raises dragValue by 20 / 200 × 0.5 = 0.05.
    const double outside = std::max (std::abs (e.position.x - halfWidth) - halfWidth, 0.0);
    double fine = 1.0 / (1.0 + outside / kFineControlPixels);
    if (e.mods.isShiftDown())
        fine *= kShiftFineFactor;

    dragValue = juce::jlimit (0.0, 1.0, dragValue - dy / kFullRangePixels * fine);
    setNormalised (dragValue);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    // Callables are taken out first: either may lead the owner to delete this knob.
    std::function<void()> showHint;
    // The press must still be within tap tolerance of where it went down, and the knob still
    // inactive, for the hint to show.
    if (tapPending && ! isActiveNow() && e.position.getDistanceFrom (lastPosition) < kTapTolerance)
        showHint = binding.showHint;

    tapPending = false;
    if (dragging)
    {
        endDrag();
    }
    else
    {
        tracking = false;
        repaint();
    }

    // The hint is called last, after all state is cleared, since it may delete this knob.
    if (showHint)
        showHint();
}

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! bound || ! isActiveNow())
        return;
    // A double-click resets the value directly inside one gesture; the value is stored locally
    // without a refresh.
    callBegin();
    value = resetValue();
    if (binding.setValue)
        binding.setValue (value);
    callEnd();
    repaint();
}

void Knob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! bound || ! isActiveNow())
        return;

    // Horizontal scrolling counts only when there is no vertical component, with its sign flipped.
    float amount = wheel.deltaY != 0.0f ? wheel.deltaY : -wheel.deltaX;
    if (wheel.isReversed)
        amount = -amount;
    if (amount == 0.0f)
        return;

    const auto parameter = binding.parameter;
    double step = stepFor (parameter) ? kWheelStepStepped : kWheelStepContinuous;
    if (isSyncDivision())
    {
        const auto range = syncDivisionRange (parameter);
        // One notch moves one whole division: range 0..8 gives a step of 1/8, which setNormalised
        // rounds to the next division.
        step = range.max > range.min ? 1.0 / (range.max - range.min) : 1.0;
    }

    callBegin();
    // Each wheel notch is its own begin, set, end gesture.
    setNormalised (normalisedValue() + (amount > 0.0f ? step : -step));
    callEnd();
}

void Knob::paint (juce::Graphics& g)
{
    if (! bound)
        return;

    const auto& t = theme();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const int region = binding.region;
    const auto colour = region < 0 ? t.accent : t.regionColours[(size_t) juce::jlimit (0, 3, region)];
    // k scales every alpha below, so an inactive knob draws at 45%.
    const float k = active ? 1.0f : 0.45f;

    if (tracking)
    {
        const juce::Rectangle<float> card (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f));
        g.setColour (colour.withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle (card, 10.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (card, 10.0f, 1.0f);
    }

    const auto parameter = binding.parameter;
    g.setColour (t.inkSecondary.withMultipliedAlpha (k));
    g.setFont (trackedFont (uiFont (10.0f, 2), 0.4f));
    g.drawFittedText (fromUtf8 (shortCaption (parameter)), { 0, 0, getWidth(), 13 },
                      juce::Justification::centred, 1, 0.7f);

    g.setColour ((tracking ? colour : t.ink).withMultipliedAlpha (k));
    g.setFont (uiFont (15.0f, 1));
    g.drawFittedText (fromUtf8 (valueText (parameter, value)), { 0, 14, getWidth(), 19 },
                      juce::Justification::centred, 1, 0.65f);

    // This works out to w / 2, the horizontal centre.
    const float cx = (w - 30.0f) / 2.0f + 15.0f;
    const float stroke = tracking ? 5.0f : 3.5f;
    const juce::PathStrokeType strokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (cx, kArcCentreY, kArcRadius, kArcRadius, 0.0f, -kArcHalfSweep, kArcHalfSweep, true);
    g.setColour (t.track.withMultipliedAlpha (k));
    g.strokePath (trackArc, strokeType);

    // Angles run clockwise from twelve o'clock; a bipolar parameter grows from the top.
    const float angle = (float) juce::jlimit (0.0, 1.0, normalisedValue()) * 2.0f * kArcHalfSweep - kArcHalfSweep;
    const float start = isBipolar (parameter) ? 0.0f : -kArcHalfSweep;
    g.setColour (colour.withMultipliedAlpha (k));
    // When the value sits at the arc's start, such as a bipolar parameter at its centre, a
    // zero-length arc would draw nothing, so a dot one stroke wide marks the position instead.
    if (std::abs (angle - start) > 0.001f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, kArcCentreY, kArcRadius, kArcRadius, 0.0f, start, angle, true);
        g.strokePath (valueArc, strokeType);
    }
    else
    {
        // Because angles run clockwise from twelve o'clock, angle 0 puts the dot at (cx,
        // kArcCentreY − radius).
        const juce::Point<float> dot (cx + kArcRadius * std::sin (angle), kArcCentreY - kArcRadius * std::cos (angle));
        g.fillEllipse (juce::Rectangle<float> (stroke, stroke).withCentre (dot));
    }

    if (region >= 0)
    {
        // The letter is drawn in the value arc's colour, which was set above, just to the upper
        // right of the arc.
        g.setFont (uiFont (10.0f, 4));
        g.drawText (regionLetter (region), juce::Rectangle<float> (cx + 13.0f, 33.0f, 12.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    if (hasSync)
    {
        const auto base = syncOn ? colour : t.inkSecondary;
        // The mark's background is 16% of the alpha when sync is on and 4% when it is off, both
        // scaled by k.
        g.setColour (base.withAlpha (k * (syncOn ? 0.16f : 0.04f)));
        g.fillRoundedRectangle (syncMarkArea(), 3.0f);

        g.setColour (base.withMultipliedAlpha (k));
        juce::Path metronome;
        metronome.addTriangle (w - 9.0f, 48.0f, w - 3.0f, 63.0f, w - 15.0f, 63.0f);
        g.fillPath (metronome);
        // The line drawn across the triangle is the metronome's pendulum.
        g.drawLine (w - 9.0f, 61.0f, w - 3.0f, 50.0f, 1.3f);
    }
}

} // namespace quillmere::plugin
