// A region's bounds as fractions of its source, with the rules every edit obeys: never
// narrower than a minimum width, never outside 0..1.
#pragma once

#include <cstdint>

namespace quillmere
{

struct SourceLength
{
    std::int64_t frames = 0;
    double sampleRate = 0.0;
};

// Sample frames of a span, end exclusive.
struct FrameRange
{
    std::int64_t first = 0;
    std::int64_t end = 0;

    bool operator== (const FrameRange& other) const noexcept = default;
};

// A small value type; pure, allocation-free, any thread. Position arguments are made
// legal first: NaN counts as 0, then they are clamped to 0..1.
struct RegionSpan
{
    std::int64_t frames = 0;
    double sampleRate = 0.0;
    // The narrowest span allowed, as a fraction of the source: at least one frame and at
    // least the minimum time, and never more than the whole source (1 for a source
    // without frames).
    double minWidth = 1.0;
    // 0 <= start <= end <= 1 and end - start >= minWidth, up to rounding of the last bit.
    double start = 0.0;
    double end = 1.0;

    // a and b are the two ends in either order; a span narrower than minWidth is widened
    // around its centre.
    RegionSpan (double a, double b, SourceLength source, double minimumSeconds) noexcept;

    // Keeps the width and stops at either edge of 0..1.
    void moveCentreTo (double x) noexcept;
    // Keeps the width; NaN or an infinite x changes nothing.
    void moveStartTo (double x) noexcept;
    // Moves one edge; it cannot come closer than minWidth to the other.
    void setStart (double x) noexcept;
    void setEnd (double x) noexcept;
    // The span of a drag that began at a and is now at b: at least minWidth, anchored at a
    // on the side towards b.
    void setBounds (double a, double b) noexcept;

    // Every span covers at least one frame and never reaches past the source; a source
    // without frames gives {0, 0}.
    FrameRange frameRange() const noexcept;

private:
    void place (double width, double at) noexcept;
};

} // namespace quillmere
