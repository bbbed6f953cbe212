// The project tempo between a minus and a plus button, with a TAP button at its right end:
// stepped, dragged, wheeled, typed after a double-click, or tapped in.
#pragma once

#include "ui/Chip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace quillmere::plugin
{

// Message thread only. The control keeps no tempo that others rely on: it reads and writes
// through the callables its owner supplies.
class TempoControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    TempoControl();
    // Ends a drag's open change gesture, so the host never keeps the tempo touched.
    ~TempoControl() override;

    // The current tempo in BPM; when empty the control shows the catalog default.
    std::function<double()> getTempo;
    // Writes a tempo; when empty the control is read-only.
    std::function<void (double)> applyTempo;
    std::function<void()> beginGesture;
    std::function<void()> endGesture;

    Chip minusChip;
    Chip plusChip;
    Chip tapChip;
    // Shown only while a tempo is being typed.
    juce::TextEditor textEditor;

    double tempo = 0.0;          // the value last shown
    bool dragging = false;
    double dragStartTempo = 0.0;
    std::vector<double> tapTimes; // seconds, the last six taps of the current run at most

    // The clock taps are timed by, in seconds: a steady, high-resolution clock. Tests replace it.
    std::function<double()> tapClock;

    // Clamps, then writes inside a change gesture and refreshes; nothing when read-only.
    void setTempo (double newTempo);
    // Re-reads the tempo and repaints when it changed; the owner calls it from its timer.
    void refresh();
    // One tap of tap tempo: from the second tap of a run the tempo follows the mean interval.
    void tap();
    // Ends typing: hides the text field and, when applying, sets the typed tempo.
    void commitText (bool apply);

    // "120 BPM", "97.5 BPM": whole numbers without decimals, others with exactly one.
    static juce::String tempoText (double bpm);
    // Rounded to a tenth (halves away from zero) and clamped to the tempo range; a value that
    // is not finite gives the default tempo.
    static double clampTempo (double bpm);

    // The strip between the minus and the plus chip where the tempo is drawn and dragged.
    juce::Rectangle<int> bpmArea() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    double currentTempo() const;
    bool inBpmArea (juce::Point<float> position) const;
};

} // namespace quillmere::plugin
