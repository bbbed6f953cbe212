// Turns peak columns into a smooth filled outline: the shape the waveform view draws for the
// source, each region's contour, each grain and the live output.
#pragma once

#include "ui/PeakColumns.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere::plugin
{

// Scales the outline at a source position (fraction), 0..1 and beyond; the product with the
// column's peak is clamped to the drawing box.
using WaveformHeight = std::function<double (double position)>;

// The outline of the columns over [from, to] (the columns' own stretch without a range),
// drawn into the area less the insets: one point every 1.5 px or so whatever the zoom, the top
// edge from the maxima and the bottom edge from the minima, joined by quadratic curves. The
// range is cut to the stretch the columns cover, so no column outside them is ever read;
// empty when nothing is left. Pure; any thread.
juce::Path buildWaveformPath (const PeakColumns& columns, juce::Rectangle<float> area, float horizontalInset,
                              float verticalInset, std::optional<std::pair<double, double>> range = std::nullopt,
                              const WaveformHeight& height = {});

} // namespace quillmere::plugin
