// The window's one button: a small pill that is a plain action, a toggle or a filled call to
// action, with an optional icon before its label.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere::plugin
{

// Message thread only. Handlers call their callback last, so an owner may delete the chip
// from inside onPress or onClick.
class Chip : public juce::Component, public juce::SettableTooltipClient
{
public:
    Chip();

    // Fires on release inside the chip; dragging out and releasing cancels it.
    std::function<void()> onClick;
    // Fires at mouse down (the TAP button of the tempo control wants the press, not the release).
    std::function<void()> onPress;

    // State, read by owners; written through the setters, which repaint.
    juce::String text;
    int style = 1; // 0 toggle (filled while on), 1 plain (never filled), 2 filled (always)
    bool on = false;
    bool pressed = false; // between mouse down and mouse up
    juce::Colour colour;
    juce::Font font;
    juce::Path icon;

    // Also names the component after the text.
    void setText (const juce::String& newText);
    void setStyle (int newStyle);
    void setOn (bool shouldBeOn);
    void setColour (juce::Colour newColour);
    void setFont (const juce::Font& newFont);
    void setIcon (juce::Path newIcon);

    bool isFilled() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// The IMPORT FROM PHONE chip's icon: three corner marks and five modules of a QR code in the
// unit square, filled even-odd so that each corner mark shows as a ring around a dot.
juce::Path qrIcon();

} // namespace quillmere::plugin
