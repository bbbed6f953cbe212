// One line of letter-spaced text, shared by the chip, the segmented control and the editor.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillmere::plugin
{

// Draws `text` on one line in `area` with `font`, every letter gap widened by about `tracking`
// pixels, aligned by `justification`; text that does not fit is neither shortened nor squeezed
// but overflows the area.
// Message thread only.
void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      const juce::Font& font, float tracking, juce::Justification justification);

// The font drawTrackedText draws with: JUCE scales the extra kerning factor by the height for
// each letter, so tracking / height adds the tracking in pixels per letter.
juce::Font trackedFont (const juce::Font& font, float tracking);

} // namespace quillmere::plugin
