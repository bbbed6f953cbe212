// One sound parameter as a caption, a value text and a 270° arc, adjusted by vertical drag,
// the wheel, double-click (reset), a right-click menu and, where the parameter can follow the
// tempo, a metronome mark that switches sync.
#pragma once

#include "ui/KnobBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere::plugin
{

// Message thread only. Everything goes through the installed KnobBinding; the owner calls
// refresh from its timer. A knob is active when the binding's isEnabled and canEdit both hold
// (an empty one counts as true); every adjustment does nothing unless it is active.
class Knob : public juce::Component, public juce::SettableTooltipClient
{
public:
    Knob() = default;
    // Ends a drag's open change gesture: a knob removed mid-drag must not leave the host's
    // parameter touched.
    ~Knob() override;

    // State, read by owners (the editor matches knobs by binding) and written by the knob.
    KnobBinding binding;
    bool bound = false;      // an unbound knob paints nothing and ignores the mouse
    double value = 0.0;      // the value shown, in parameter units
    bool active = false;
    bool syncOn = false;
    bool hasSync = false;    // the metronome mark is shown
    juce::String description; // the tooltip while active
    bool tracking = false;   // the left button went down on the active knob
    bool dragging = false;   // the drag passed its threshold and opened a gesture
    float dragDistance = 0.0f; // path length moved since mouse down
    double dragValue = 0.0;  // the normalised value being dragged
    juce::Point<float> lastPosition;
    bool tapPending = false; // a left press on an inactive knob that may become a tap

    // Installs a binding (again when a page is rebuilt). A drag in progress ends first, its
    // gesture closed through the binding that opened it.
    void setBinding (const KnobBinding& newBinding);
    // Re-reads value, activity, tooltip and sync state from the binding.
    void refresh();

    // The value as 0..1; a sync division over its divisions without "Free".
    double normalisedValue() const;
    // Sets the value from 0..1 (a sync division snaps to a whole division); only when active.
    void setNormalised (double normalised);
    // What double-click and "Reset to default" restore.
    double resetValue() const;

    // The right-click menu: a tick per semitone for the pitch mask, else one item per choice
    // (id = index + 1), then "Reset to default" (id kResetItemId).
    juce::PopupMenu createMenu() const;
    // Applies a menu result inside one change gesture; 0 or an inactive knob does nothing.
    void handleMenuResult (int result);
    // What the shown menu calls back with its result: it holds the knob weakly and does nothing
    // once the knob is gone.
    static std::function<void (int)> menuCallback (Knob& knob);
    static constexpr int kResetItemId = 10000;

    // Where a click switches tempo sync, when the mark is shown.
    juce::Rectangle<float> syncMarkArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    bool isActiveNow() const;
    bool isSyncDivision() const;
    void callBegin() const;
    void callEnd() const;
    // Clears the drag and closes its gesture with the endGesture kept when it opened.
    void endDrag();
    void showMenu();

    // The endGesture of the binding that opened the drag's gesture.
    std::function<void()> openGestureEnd;
};

} // namespace quillmere::plugin
