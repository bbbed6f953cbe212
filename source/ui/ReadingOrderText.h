// The interface's texts that may hold names in other scripts: fitted, shortened and wrapped in
// the order they are read, and only then drawn line by line in the order they are seen.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillmere::plugin
{

// `name` (a file, project, preset or received-project name) as an isolate inside a sentence
// (model/DirectionIsolate.h): whatever its script or direction controls, the words and numbers
// around it stay where the sentence puts them. The marks are drawn by nothing here and measured
// as nothing; never store a text that holds them.
juce::String isolated (const juce::String& name);

// The glyphs of `text` on one line in `area` with `font`, laid out by Graphics::drawText's rules:
// when too wide, the end of the text in reading order is cut off, with "..." after the last
// character kept when `useEllipsis` (on its left when that character reads right to left), or
// without one when fewer than three characters fit. A text drawn in the order it is stored,
// with or without its marks, gives exactly drawText's glyphs.
juce::GlyphArrangement lineOfText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                   juce::Justification justification, bool useEllipsis);

// The glyphs of `text` fitted into `area` by Graphics::drawFittedText's rules, in reading order:
// squeezed horizontally down to `minimumHorizontalScale` (0: JUCE's default), else broken into
// at most `maximumLines` lines that fit the area's height, in a smaller font if need be, the
// last squeezed and then shortened with "..." when the text still does not fit; a line break in
// the text always starts a line. Each line is then put into the order it is drawn in by itself,
// where JUCE placed it. A text drawn in the order it is stored gives exactly drawFittedText's glyphs.
juce::GlyphArrangement fittedText (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                   juce::Justification justification, int maximumLines,
                                   float minimumHorizontalScale = 0.0f);

// The width of `text` drawn on one line with `font`, its direction marks measured as nothing.
float widthOfText (const juce::Font& font, const juce::String& text);

// Draw what lineOfText and fittedText lay out, with the context's current font and colour.
// Message thread only, like everything that draws.
void drawLineOfText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, bool useEllipsis);
void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification, int maximumLines, float minimumHorizontalScale = 0.0f);

} // namespace quillmere::plugin
