// Layout, painting and the five ways of changing the tempo.
#include "ui/TempoControl.h"

#include "model/ParameterCatalog.h"
#include "ui/InterfaceFont.h"
#include "ui/Theme.h"

#include <chrono>
#include <cmath>

namespace quillmere::plugin
{
namespace
{
    constexpr int kTapWidth = 56;
    constexpr int kTapGap = 8;
    constexpr int kChipGap = 4;           // between a step chip and the BPM area
    constexpr float kPixelsPerStep = 4.0f; // upward drag per BPM
    constexpr double kTapRunGapSeconds = 2.0; // a longer pause starts a new tapping run
    // Up to six taps are kept, so the mean covers at most five intervals.
    constexpr size_t kTapsCounted = 6;

    // A monotonic clock with an arbitrary epoch; only differences between taps are used.
    double steadySeconds()
    {
        using namespace std::chrono;
        return duration<double> (steady_clock::now().time_since_epoch()).count();
    }
} // namespace

TempoControl::TempoControl()
    : tapClock (steadySeconds)
{
    setTooltip ("TEMPO: drag up or down a BPM at a time (Shift for tenths), or double-click to type it.");

    minusChip.setText (juce::String::fromUTF8 ("\u2212"));
    minusChip.setTooltip ("Slower: a whole BPM down.");
    // Rounds before stepping, so 97.5 goes to 98 − 1 = 97, not to 96.5.
    minusChip.onClick = [this] { setTempo (std::round (currentTempo()) - 1.0); };

    plusChip.setText ("+");
    plusChip.setTooltip ("Faster: a whole BPM up.");
    plusChip.onClick = [this] { setTempo (std::round (currentTempo()) + 1.0); };

    tapChip.setText ("TAP");
    tapChip.setTooltip ("Tap in time, four times or more.");
    tapChip.onPress = [this] { tap(); };

    const auto& t = theme();
    textEditor.setMultiLine (false);
    textEditor.setJustification (juce::Justification::centred);
    // At most 6 characters of digits and either decimal separator; commitText turns a comma into a
    // dot.
    textEditor.setInputRestrictions (6, "0123456789.,");
    textEditor.setFont (uiFont (15.0f, 1));
    textEditor.setColour (juce::TextEditor::backgroundColourId, t.field);
    textEditor.setColour (juce::TextEditor::textColourId, t.ink);
    textEditor.setColour (juce::TextEditor::outlineColourId, t.outline);
    textEditor.setColour (juce::TextEditor::focusedOutlineColourId, t.accent);
    textEditor.onReturnKey = [this] { commitText (true); };
    textEditor.onEscapeKey = [this] { commitText (false); };
    // Return and focus loss apply the typed text, and escape discards it.
    textEditor.onFocusLost = [this] { commitText (true); };

    addAndMakeVisible (minusChip);
    addAndMakeVisible (plusChip);
    addAndMakeVisible (tapChip);
    // Added hidden; a double-click in the BPM area shows it.
    addChildComponent (textEditor);
}

TempoControl::~TempoControl()
{
    // A drag's gesture opened in mouseDown stays open until mouseUp, so it is closed here if the
    // control goes away mid-drag.
    if (dragging)
    {
        dragging = false;
        if (endGesture)
            endGesture();
    }
}

double TempoControl::currentTempo() const
{
    // Prefers the owner's live value; without a getter it falls back to the value last shown.
    return getTempo ? getTempo() : tempo;
}

void TempoControl::setTempo (double newTempo)
{
    const double value = clampTempo (newTempo);
    if (! applyTempo)
        return;
    // Each discrete change is a complete begin, apply and end gesture. refresh then reads back
    // whatever value the owner actually stored.
    if (beginGesture)
        beginGesture();
    applyTempo (value);
    if (endGesture)
        endGesture();
    refresh();
}

void TempoControl::refresh()
{
    // Without a getter, the catalog default is shown. The control repaints only when the value
    // differs from the one last shown.
    const double value = getTempo ? getTempo() : quillmere::defaultValue (SynthesisParameter::tempo);
    if (value == tempo)
        return;
    tempo = value;
    repaint();
}

void TempoControl::tap()
{
    const double now = tapClock();
    // A pause of more than 2 s since the last tap starts a new run.
    if (! tapTimes.empty() && now - tapTimes.back() > kTapRunGapSeconds)
        tapTimes.clear();

    tapTimes.push_back (now);
    if (tapTimes.size() > kTapsCounted)
        tapTimes.erase (tapTimes.begin());

    if (tapTimes.size() < 2)
        return;
    // Example: taps at 0, 0.5, 1.0 and 1.5 s give 1.5 / 3 = 0.5 s, so 120 BPM. Two taps already
    // set a tempo. Identical timestamps give a zero interval and are skipped.
    const double meanInterval = (now - tapTimes.front()) / (double) (tapTimes.size() - 1);
    if (meanInterval > 0.0)
        setTempo (60.0 / meanInterval);
}

void TempoControl::commitText (bool apply)
{
    if (! textEditor.isVisible())
        return;
    const auto typed = textEditor.getText().replaceCharacter (',', '.').trim();
    // Hidden before anything else: hiding a focused editor reports a focus loss, whose
    // commitText (true) must find it hidden, or an escape would still apply the text.
    textEditor.setVisible (false);
    // Text without a digit, such as an empty field or a lone ".", changes nothing; anything else
    // is rounded and clamped by setTempo.
    if (apply && typed.containsAnyOf ("0123456789"))
        setTempo (typed.getDoubleValue());
    repaint();
}

juce::String TempoControl::tempoText (double bpm)
{
    // The magnitude bound keeps the int64 cast in range. For example, 120.0 gives "120 BPM", and
    // 97.5 goes to the one-decimal form.
    if (std::isfinite (bpm) && bpm == std::floor (bpm) && std::abs (bpm) < 1.0e15)
        return juce::String ((juce::int64) bpm) + " BPM";
    return juce::String (bpm, 1) + " BPM";
}

double TempoControl::clampTempo (double bpm)
{
    const auto tempoParameter = SynthesisParameter::tempo;
    if (! std::isfinite (bpm))
        return quillmere::defaultValue (tempoParameter);
    const auto range = parameterRange (tempoParameter);
    // Example: 97.46 × 10 = 974.6, which rounds to 975, giving 97.5 before clamping.
    return juce::jlimit (range.min, range.max, std::round (bpm * 10.0) / 10.0);
}

juce::Rectangle<int> TempoControl::bpmArea() const
{
    const int left = std::min (plusChip.getX() - kChipGap, minusChip.getRight() + kChipGap);
    // Once the chips overlap in a narrow control, the strip starts at the nearer edge and has
    // width 0.
    const int width = std::max (plusChip.getX() - kChipGap - (minusChip.getRight() + kChipGap), 0);
    return { left, 0, width, getHeight() };
}

bool TempoControl::inBpmArea (juce::Point<float> position) const
{
    const auto area = bpmArea();
    return position.x >= (float) area.getX() && position.x < (float) area.getRight()
        && position.y >= 0.0f && position.y < (float) getHeight();
}

void TempoControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Example: w = 200 and h = 24 put TAP at 144..200, leaving 136 px; minus takes 0..24 and plus
    // 112..136, so bpmArea spans 28..108.
    const int tapWidth = std::min (w, kTapWidth);
    tapChip.setBounds (w - tapWidth, 0, tapWidth, h);

    int available = w - tapWidth;
    // The gap is taken only as far as width remains, so available never goes below 0.
    available -= std::min (available, kTapGap);

    const int minusWidth = std::min (available, h);
    minusChip.setBounds (0, 0, minusWidth, h);
    const int plusWidth = std::min (available - minusWidth, h);
    plusChip.setBounds (available - plusWidth, 0, plusWidth, h);

    const auto area = bpmArea();
    // The editor covers the BPM strip with a 2 px margin above and below.
    textEditor.setBounds (area.getX(), 2, area.getWidth(), std::max (h - 4, 0));
}

void TempoControl::paint (juce::Graphics& g)
{
    const auto& t = theme();
    const auto area = bpmArea().toFloat();

    auto fill = t.controlFill;
    // While dragging, the fill's alpha rises by 1.6×, capped at 255.
    if (dragging)
        fill = fill.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (fill.getAlpha() * 1.6f)));
    g.setColour (fill);
    g.fillRoundedRectangle (area, (float) getHeight() / 2.0f);

    // While typing, the editor covers the strip, so only the fill is drawn.
    if (textEditor.isVisible())
        return;

    g.setColour (isEnabled() ? t.ink : t.inkDisabled);
    g.setFont (uiFont (15.0f, 1));
    g.drawText (tempoText (tempo), area, juce::Justification::centred, false);
}

void TempoControl::mouseDown (const juce::MouseEvent& e)
{
    if (textEditor.isVisible() || ! inBpmArea (e.position))
        return;
    dragging = true;
    // The start value is held so each drag event is computed from the drag's start, not added to
    // the last step.
    dragStartTempo = currentTempo();
    repaint();
    if (beginGesture)
        beginGesture();
}

void TempoControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! applyTempo)
        return;
    // Up is positive. Flooring the real quotient makes 1 to 4 px downward already one step down.
    const int dy = e.getDistanceFromDragStartY();
    // Example: 9 px up gives floor (9 / 4) = +2, and 1 px down gives floor (−0.25) = −1.
    const double step = std::floor ((double) -dy / kPixelsPerStep);
    // With Shift, steps are tenths from the exact start value; otherwise they are whole BPM from
    // the rounded start, so 97.5 dragged up by 2 gives 100.
    const double value = e.mods.isShiftDown() ? dragStartTempo + step / 10.0
                                              : std::round (dragStartTempo) + step;
    // The drag's own gesture is open: no gesture calls per step.
    applyTempo (clampTempo (value));
    // Reads the owner's stored value back so the shown tempo follows the drag.
    refresh();
}

void TempoControl::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    repaint();
    if (endGesture)
        endGesture();
}

void TempoControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! inBpmArea (e.position))
        return;
    // Prefilled with the number only, for example "97.5" from "97.5 BPM", and selected so that
    // typing replaces it.
    textEditor.setText (tempoText (currentTempo()).upToFirstOccurrenceOf (" ", false, false),
                        juce::dontSendNotification);
    textEditor.setVisible (true);
    textEditor.selectAll();
    textEditor.grabKeyboardFocus();
    repaint();
}

void TempoControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! inBpmArea (e.position))
        return;
    // The larger axis decides; horizontal scrolling counts with its sign reversed. Only the sign
    // is used, so each wheel event is a single step.
    const float amount = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (amount == 0.0f)
        return;
    const double direction = amount > 0.0f ? 1.0 : -1.0;
    // With Shift, the step is a tenth from the exact value; otherwise it is a whole BPM from the
    // rounded value.
    if (e.mods.isShiftDown())
        setTempo (currentTempo() + direction * 0.1);
    else
        setTempo (std::round (currentTempo()) + direction);
}

} // namespace quillmere::plugin
