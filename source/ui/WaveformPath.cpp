// The waveform outline: points over groups of columns, joined by midpoint quadratic curves.
#include "ui/WaveformPath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillmere::plugin
{
namespace
{

// About one outline point per this many pixels: smooth at any zoom, and the cost of a contour
// follows its width on screen, not the number of columns behind it.
constexpr double kPixelsPerPoint = 1.5;

struct EdgePoint
{
    float x;
    float top;
    float bottom;
};

void addEdge (juce::Path& path, const std::vector<EdgePoint>& points, bool top)
{
    const auto at = [&] (std::size_t i) {
        const auto& p = points[top ? i : points.size() - 1 - i];
        return juce::Point<float> (p.x, top ? p.top : p.bottom);
    };

    const auto count = points.size();
    if (top)
        path.startNewSubPath (at (0));
    else
        path.lineTo (at (0));

    for (std::size_t i = 1; i + 1 < count; ++i)
    {
        const auto control = at (i);
        path.quadraticTo (control, (control + at (i + 1)) * 0.5f);
    }
    path.lineTo (at (count - 1));
}

} // namespace

juce::Path buildWaveformPath (const PeakColumns& columns, juce::Rectangle<float> area, float horizontalInset,
                              float verticalInset, std::optional<std::pair<double, double>> range,
                              const WaveformHeight& height)
{
    juce::Path path;
    const auto count = columns.count();
    const auto width = columns.columnWidth;
    if (count == 0 || ! (area.getHeight() > 0.0f) || ! (width > 0.0) || ! std::isfinite (columns.start))
        return path;

    const auto columnsEnd = columns.start + static_cast<double> (count) * width;
    auto from = range ? range->first : columns.start;
    auto to = range ? range->second : columnsEnd;
    // A range beyond the columns (another region's preview, a stale one) would read outside
    // them: only the stretch they cover is drawn.
    from = std::max ({ from, 0.0, columns.start });
    to = std::min ({ to, 1.0, columnsEnd });
    if (! (from < to))
        return path;

    const auto hInset = std::min (area.getWidth() / 2.0f, horizontalInset);
    const auto vInset = std::min (area.getHeight() / 2.0f, verticalInset);
    const auto boxX = static_cast<double> (area.getX() + hInset);
    const auto boxWidth = static_cast<double> (std::max (area.getWidth() - 2.0f * hInset, 0.0f));
    const auto boxTop = area.getY() + vInset;
    const auto boxHeight = std::max (area.getHeight() - 2.0f * vInset, 0.0f);
    const auto middle = boxTop + boxHeight / 2.0f;

    // Clamped before the conversion: a tiny column width puts the quotient far beyond an int.
    const auto columnAt = [&] (double position, bool up) {
        const auto c = (position - columns.start) / width;
        return static_cast<int> (std::clamp (up ? std::ceil (c) : std::floor (c), 0.0, static_cast<double> (count - 1)));
    };
    const auto first = columnAt (from, false);
    const auto last = std::max (first, columnAt (to, true));

    std::vector<EdgePoint> points;
    const auto addPoint = [&] (double position, int j, int k) {
        auto peak = columns.maxs[static_cast<std::size_t> (j)];
        auto trough = columns.mins[static_cast<std::size_t> (j)];
        for (int c = j + 1; c <= k; ++c)
        {
            peak = std::max (peak, columns.maxs[static_cast<std::size_t> (c)]);
            trough = std::min (trough, columns.mins[static_cast<std::size_t> (c)]);
        }
        const auto scale = height ? std::max (0.0, height (position)) : 1.0;
        const auto up = static_cast<float> (std::clamp (static_cast<double> (peak) * scale, 0.0, 1.0));
        const auto down = static_cast<float> (std::clamp (-static_cast<double> (trough) * scale, 0.0, 1.0));
        points.push_back ({ static_cast<float> (boxX + position * boxWidth),
                            middle - up * boxHeight / 2.0f, middle + down * boxHeight / 2.0f });
    };

    addPoint (from, first, first);

    const auto group = std::max (1, static_cast<int> (std::ceil (
        kPixelsPerPoint / std::max (1e-4, boxWidth * width))));
    for (int j = first; j <= last; j += group)
    {
        const auto k = std::min (j + group - 1, last);
        const auto position = (static_cast<double> (j + k + 1) / 2.0) * width + columns.start;
        if (position > from && position < to)
            addPoint (position, j, k);
    }

    if (points.size() == 1)
        addPoint ((from + to) / 2.0, first, first);

    addPoint (to, last, last);

    addEdge (path, points, true);
    addEdge (path, points, false);
    path.closeSubPath();
    return path;
}

} // namespace quillmere::plugin
