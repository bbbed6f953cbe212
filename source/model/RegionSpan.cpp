// Region span edits and their conversion to sample frames.
#include "model/RegionSpan.h"

#include "model/ParameterCatalog.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{

namespace
{
    double legalPosition (double x) noexcept
    {
        if (std::isnan (x))
            return 0.0;

        return std::clamp (x, 0.0, 1.0);
    }

    // Example: 48000 frames at 48000 Hz with a 0.01 s minimum gives a minimumTime of 0.01 and a
    // oneFrame of about 0.0000208, so the width is 0.01. A minimum longer than the source is
    // capped at 1.
    double widthFor (std::int64_t frames, double sampleRate, double minimumSeconds) noexcept
    {
        if (frames <= 0)
            return 1.0;

        const auto frameCount = static_cast<double> (frames);
        const auto oneFrame = 1.0 / frameCount;
        const auto minimumTime = minimumSeconds / (frameCount / sampleRate);

        // Written so that a NaN minimum time (a sample rate of NaN) leaves one frame.
        const auto widest = minimumTime > oneFrame ? minimumTime : oneFrame;
        return std::min (1.0, widest);
    }

    std::int64_t frameAt (double position, std::int64_t frames) noexcept
    {
        // A NaN product rounds to NaN, which is not finite, so that case gives frame 0.
        const auto f = std::round (static_cast<double> (frames) * position);

        if (! std::isfinite (f))
            return 0;

        return std::clamp (toInt64Saturating (f), std::int64_t { 0 }, frames);
    }
} // namespace

RegionSpan::RegionSpan (double a, double b, SourceLength source, double minimumSeconds) noexcept
    : frames (source.frames),
      sampleRate (source.sampleRate),
      minWidth (widthFor (source.frames, source.sampleRate, minimumSeconds))
{
    a = legalPosition (a);
    b = legalPosition (b);
    const auto lo = std::min (a, b);
    const auto hi = std::max (a, b);

    if (minWidth <= hi - lo)
    {
        start = lo;
        end = hi;
    }
    else
    {
        // The span is widened around the midpoint of the two ends. place then shifts it inward if
        // it would cross either edge.
        place (minWidth, (lo + hi) / 2.0 - minWidth / 2.0);
    }
}

void RegionSpan::place (double width, double at) noexcept
{
    const auto w = std::min (1.0, width);
    // Clamping at to 0..1-w keeps the whole width inside the source.
    start = std::min (1.0 - w, std::max (0.0, at));
    // A span that meets the right edge ends there exactly, not a rounding step short.
    end = start == 1.0 - w ? 1.0 : start + w;
}

void RegionSpan::moveCentreTo (double x) noexcept
{
    x = legalPosition (x);
    const auto width = end - start;
    place (std::max (minWidth, width), x - width / 2.0);
}

void RegionSpan::moveStartTo (double x) noexcept
{
    if (! std::isfinite (x))
        return;

    place (std::max (minWidth, end - start), x);
}

void RegionSpan::setStart (double x) noexcept
{
    // The edge stops minWidth short of the other edge. With end 0.5 and minWidth 0.1,
    // setStart(0.45) gives 0.4.
    start = std::min (end - minWidth, legalPosition (x));
}

void RegionSpan::setEnd (double x) noexcept
{
    end = std::max (start + minWidth, legalPosition (x));
}

void RegionSpan::setBounds (double a, double b) noexcept
{
    a = legalPosition (a);
    b = legalPosition (b);

    if (minWidth <= std::abs (b - a))
    {
        start = std::min (a, b);
        end = std::max (a, b);
    }
    else
    {
        // Example: a = 0.5, b = 0.49 and minWidth 0.05 give place(0.05, 0.45), which is the span
        // 0.45 to 0.5.
        place (minWidth, a <= b ? a : a - minWidth);
    }
}

FrameRange RegionSpan::frameRange() const noexcept
{
    // The arithmetic below would give {-1, 0} here: one frame before the source.
    if (frames <= 0)
        return {};

    auto first = frameAt (start, frames);
    const auto last = frameAt (end, frames);

    // A span whose start rounds to the last position still gets the final frame. With 100 frames
    // and start = end = 1, this gives {99, 100}.
    first = std::min (frames - 1, first);
    return { first, std::min (frames, std::max (first + 1, last)) };
}

} // namespace quillmere
