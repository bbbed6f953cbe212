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
    // Laid out as Graphics::drawText does, but from the whole line: drawText drops the letters
    // that do not fit, and a label that overflows must still read whole.
    const auto tracked = trackedFont (font, tracking);
    g.setFont (tracked);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (tracked, text, 0.0f, 0.0f);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          justification);
    glyphs.draw (g);
}

} // namespace quillmere::plugin
