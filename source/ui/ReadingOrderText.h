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

// The glyphs of `text` on one line in `area` with `font`, laid out as Graphics::drawText lays
// them out: when too wide, the end of the text in reading order is cut off, with "..." after
// what is kept when `useEllipsis`. A text with nothing to reorder gives exactly drawText's glyphs.
juce::GlyphArrangement lineOfText (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                   juce::Justification justification, bool useEllipsis);

// The glyphs of `text` fitted into `area` as Graphics::drawFittedText fits them: squeezed
// horizontally down to `minimumHorizontalScale` (0: JUCE's default), else broken into at most
// `maximumLines` lines at spaces in reading order, the last line squeezed and shortened with
// "..." when the text still does not fit; a line break in the text always starts a line. Each
// line is then put into the order it is drawn in by itself. A text with nothing to reorder
// gives exactly drawFittedText's glyphs.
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
