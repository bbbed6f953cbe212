// A pill track of two to a handful of exclusive choices, the selected one drawn as a filled pill.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere::plugin
{

// Message thread only. The mouse handler calls onChange last, so an owner may delete the
// control from inside it.
class SegmentedControl : public juce::Component
{
public:
    SegmentedControl();

    // Called with the new index when a click selects another segment (not by setSelected).
    std::function<void (int)> onChange;

    // State, read by owners; written through the setters, which repaint.
    juce::StringArray segments;
    int selected = 0;
    juce::Colour colour;
    bool compact = false; // labels at 11 px instead of 13
    // One entry per segment; an entry with alpha shows a 5 px dot of that colour before the label.
    juce::Array<juce::Colour> dotColours;

    void setSegments (const juce::StringArray& newSegments);
    // Does not call onChange.
    void setSelected (int index);
    void setColour (juce::Colour newColour);
    void setCompact();
    // A list equal to the current one element by element changes nothing and does not repaint.
    void setSegmentColours (const juce::Array<juce::Colour>& colours);

    // The segment under x for a control `width` wide with `count` segments, clamped into
    // 0..count − 1; 0 when there is no width to divide.
    static int segmentIndexAt (float x, float width, int count);

    // The font every label is drawn in: all labels shrink together when the widest does not
    // fit its segment, to no less than 72 % of the height, and overflow beyond that.
    juce::Font labelFont() const;
    // The letter spacing that goes with labelFont: 0.6 px, or none once the labels had to shrink.
    float labelTracking() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool showsDot (int index) const;
    std::pair<juce::Font, float> fittedLabels() const;
};

} // namespace quillmere::plugin
