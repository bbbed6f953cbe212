// Letter-spaced text through JUCE's extra kerning factor.
#include "ui/TrackedText.h"

namespace quillmere::plugin
{

juce::Font trackedFont (const juce::Font& font, float tracking)
{
    return font.withExtraKerningFactor (tracking / std::max (font.getHeight(), 1.0f));
}

void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      const juce::Font& font, float tracking, juce::Justification justification)
{
    g.setFont (trackedFont (font, tracking));
    g.drawText (text, area, justification, false);
}

} // namespace quillmere::plugin
