// A transparent layer over the waveform that draws the window's status veils: the loading and
// missing-source cards, the drag highlight, the status strip and the toast.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere::plugin
{

// Message thread only. It never takes the mouse: clicks reach whatever lies beneath it, and
// the chips stacked above it stay readable because the veils are drawn under them.
class StatusOverlay final : public juce::Component
{
public:
    StatusOverlay()
    {
        setInterceptsMouseClicks (false, false);
    }

    // Draws in the owner's coordinates: the overlay always covers its owner exactly.
    std::function<void (juce::Graphics&)> paintLayers;

    void paint (juce::Graphics& g) override
    {
        if (paintLayers)
            paintLayers (g);
    }
};

} // namespace quillmere::plugin
