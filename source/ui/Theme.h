// The window's style record: every colour and opacity the interface draws with, in one place.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace quillmere::plugin
{

// A plain record of constants, built once and never changed. Colours are 8-bit ARGB made from
// floating-point components (each times 255, rounded to nearest, clamped to 0..255).
struct Theme
{
    juce::String name;
    juce::Colour background;        // window background; the transfer card's body
    juce::Colour panel;             // waveform panel; the colour a trace is faded toward
    juce::Colour panelEdge;
    juce::Colour field;             // the tempo control's text field
    juce::Colour controlFill;       // neutral fill of chips, segment tracks, the tempo area
    juce::Colour waveform;
    float waveformDim = 0.0f;       // proportion a de-emphasised trace is blended toward panel
    float waveformDimStrong = 0.0f;
    juce::Colour ink;               // primary text and icons
    juce::Colour inkSecondary;      // secondary text, knob captions
    juce::Colour inkTertiary;
    juce::Colour onAccent;          // text on a control filled with accent
    juce::Colour onColour;          // text on a control filled with any other colour
    juce::Colour marks;             // grid and marks; a pressed chip is blended toward it
    juce::Colour labels;
    juce::Colour accent;            // default chip and segment colour; knob arcs
    std::array<juce::Colour, 4> regionColours; // by region slot 0..3 (A..D)
    juce::Colour amber;
    juce::Colour red;
    juce::Colour regionEdge;
    float regionEdgeOpacity = 0.0f;
    juce::Colour highlight;
    float highlightOpacity = 0.0f;
    juce::Colour outline;           // outlines of fields, cards and boxes
    juce::Colour track;             // knob track ring; progress track
    juce::Colour panelVeil;
    juce::Colour scrim;             // veil over the whole window under a card
    juce::Colour scrimSoft;
    juce::Colour touchShade;
    float regionFillOpacity = 0.0f;
    float regionFillOpacityLow = 0.0f;
    float activeRegionOpacity = 0.0f;
    float opacityHigh = 0.0f;
    float opacityMid = 0.0f;
    juce::Colour keyWhite;
    juce::Colour keyBlack;
    juce::Colour keySeparator;
    juce::Colour inkDisabled;       // text of disabled controls
    juce::Colour error;
    bool lightScheme = true;
};

// The one style record, built on first call (thread-safe static initialisation; in practice
// only the message thread reads it).
const Theme& theme();

} // namespace quillmere::plugin
