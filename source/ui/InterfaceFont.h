// The interface typeface: Inter in four weights, compiled into the plug-in, with a fallback to
// an installed family should an embedded font fail to load.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillmere::plugin
{

// Weights: 0 regular, 1 medium, 2 semibold, 3 bold, 4 heaviest. Callers use 13/2 for chips,
// 15/3 for the tempo read-out; any other weight reads as regular.
// Message thread only, like everything that draws.

// The embedded typeface for a weight (3 and 4 share Inter ExtraBold), made once on first use
// and kept for the life of the process; null when the font data cannot be loaded. Characters
// Inter lacks are drawn from an installed face that has them (FallbackTypeface).
juce::Typeface::Ptr uiTypeface (int weight);

// A font of `height` pixels in the interface family.
juce::Font uiFont (float height, int weight);

// The installed family used when an embedded typeface is unavailable: the first of the
// platform's UI families that is installed, else the family JUCE gives its default sans-serif
// font (never the "<Sans-Serif>" placeholder, which lists no styles). Decided once.
juce::String uiFontFamily();

// The fallback style of a weight among the styles installed for uiFontFamily (listed once).
juce::String uiFontStyle (int weight);

// The choice behind uiFontStyle as a pure function of an installed-style list: the weight's
// first candidate that is installed (compared ignoring case, spelled as the candidate), else
// "Regular" when installed, else the first installed style, else empty. A weight outside 0..4
// has no style: empty.
juce::String uiFontStyleAmong (int weight, const juce::StringArray& installedStyles);

} // namespace quillmere::plugin
