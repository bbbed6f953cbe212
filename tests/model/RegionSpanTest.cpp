// Region span edits keep their bounds legal and never narrower than the minimum width.
#include "model/RegionSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace quillmere
{
namespace
{

// NaN and infinity are passed as positions to check that edits keep spans finite and inside 0..1.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The minimum width is given in seconds, while span ends and minWidth are fractions of the source.
constexpr double kMinimumSeconds = 0.01;
// One second at 48000 Hz, so 0.01 s is 0.01 of the source; this is why the edit cases expect
// widths of 0.01.
constexpr SourceLength kOneSecond { 48000, 48000.0 };

// minWidth is expected to be the longer of one frame and the minimum time, capped at the whole
// source. At 200 frames at 50 Hz, one frame lasts 0.02 s, longer than 0.01 s, so the width is
// 1/200 = 0.005. At 50 frames at 48000 Hz the source lasts about 0.001 s, so the width is capped
// at 1.0. Zero frames also gives 1.0.
TEST (RegionSpan, MinimumWidthIsOneFrameAndTheMinimumTimeAtMostTheWholeSource)
{
    struct Case
    {
        SourceLength source;
        double minWidth;
    };

    const Case cases[] = {
        { { 48000, 48000.0 }, 0.01 },
        { { 200, 50.0 }, 0.005 },        // one frame is longer than 0.01 s
        { { 50, 48000.0 }, 1.0 },         // the whole source is shorter than 0.01 s
        { { 1, 48000.0 }, 1.0 },
        { { 0, 48000.0 }, 1.0 },
    };

    // The ends 0.2..0.4 do not affect minWidth; only the source and the minimum time do.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (RegionSpan (0.2, 0.4, c.source, kMinimumSeconds).minWidth, c.minWidth)
            << c.source.frames << " frames at " << c.source.sampleRate;

    // Every span over a source shorter than the minimum time covers all of it.
    const RegionSpan tiny (0.4, 0.5, { 50, 48000.0 }, kMinimumSeconds);
    // With minWidth 1.0, the requested 0.4..0.5 must grow to cover the whole source.
    EXPECT_EQ (tiny.start, 0.0);
    EXPECT_EQ (tiny.end, 1.0);
}

// Each case builds a span from a and b over one second with a 0.01 minimum width, applies one
// edit, and checks both ends.
TEST (RegionSpan, ConstructionAndEdits)
{
    struct Case
    {
        std::string name;
        // a and b are the constructor's ends, in either order.
        double a, b;
        std::function<void (RegionSpan&)> edit;
        double start, end;
    };

    // The no-op edit tests the constructor by itself.
    const auto none = [] (RegionSpan&) {};

    // Worked results: a point at 0.5 widens by half of 0.01 each way to 0.495..0.505. Centring a
    // 0.2-wide span at 0.99 would run to 1.09, so it is pushed back to 0.8..1.0. setStart(0.45)
    // past end 0.4 stops at 0.4 − 0.01. setBounds(0.5, 0.502) is under 0.01 wide, so it grows away
    // from the first point to 0.51. moveStartTo with NaN or infinity leaves the span as it was,
    // while setEnd with NaN gives the minimum width.
    const Case cases[] = {
        { "ends in either order", 0.7, 0.2, none, 0.2, 0.7 },
        { "a point widens around its centre", 0.5, 0.5, none, 0.495, 0.505 },
        { "a point at the end", 1.0, 1.0, none, 0.99, 1.0 },
        { "NaN counts as 0", kNaN, 0.3, none, 0.0, 0.3 },
        { "ends beyond 0..1 are clamped", -3.0, 7.0, none, 0.0, 1.0 },
        { "centre near the end", 0.2, 0.4, [] (RegionSpan& s) { s.moveCentreTo (0.99); }, 0.8, 1.0 },
        { "centre at 0", 0.2, 0.4, [] (RegionSpan& s) { s.moveCentreTo (0.0); }, 0.0, 0.2 },
        { "centre NaN", 0.2, 0.4, [] (RegionSpan& s) { s.moveCentreTo (kNaN); }, 0.0, 0.2 },
        { "start NaN", 0.2, 0.4, [] (RegionSpan& s) { s.moveStartTo (kNaN); }, 0.2, 0.4 },
        { "start infinite", 0.2, 0.4, [] (RegionSpan& s) { s.moveStartTo (kInfinity); }, 0.2, 0.4 },
        { "start before 0", 0.2, 0.4, [] (RegionSpan& s) { s.moveStartTo (-1.0); }, 0.0, 0.2 },
        { "start past the end", 0.2, 0.4, [] (RegionSpan& s) { s.moveStartTo (0.95); }, 0.8, 1.0 },
        { "set start", 0.2, 0.4, [] (RegionSpan& s) { s.setStart (0.39); }, 0.39, 0.4 },
        { "set start past the end", 0.2, 0.4, [] (RegionSpan& s) { s.setStart (0.45); }, 0.39, 0.4 },
        { "set end before the start", 0.2, 0.4, [] (RegionSpan& s) { s.setEnd (0.1); }, 0.2, 0.21 },
        { "set end NaN", 0.2, 0.4, [] (RegionSpan& s) { s.setEnd (kNaN); }, 0.2, 0.21 },
        { "drag right", 0.0, 1.0, [] (RegionSpan& s) { s.setBounds (0.5, 0.502); }, 0.5, 0.51 },
        { "drag left", 0.0, 1.0, [] (RegionSpan& s) { s.setBounds (0.5, 0.498); }, 0.49, 0.5 },
        { "drag wide", 0.0, 1.0, [] (RegionSpan& s) { s.setBounds (0.3, 0.8); }, 0.3, 0.8 },
        { "drag backwards wide", 0.0, 1.0, [] (RegionSpan& s) { s.setBounds (0.8, 0.3); }, 0.3, 0.8 },
        { "drag at the right edge", 0.0, 1.0, [] (RegionSpan& s) { s.setBounds (1.0, 1.0); }, 0.99, 1.0 },
        { "drag at the left edge", 0.0, 1.0, [] (RegionSpan& s) { s.setBounds (0.0, -0.5); }, 0.0, 0.01 },
    };

    for (const auto& c : cases)
    {
        RegionSpan span (c.a, c.b, kOneSecond, kMinimumSeconds);
        c.edit (span);
        // The 1e-12 tolerance absorbs rounding in sums such as 0.4 − 0.01.
        EXPECT_NEAR (span.start, c.start, 1e-12) << c.name;
        EXPECT_NEAR (span.end, c.end, 1e-12) << c.name;

        // A span that meets the right edge ends there exactly.
        if (c.end == 1.0)
        {
            // When the expected end is 1.0, the end must equal 1.0 exactly, not merely lie within
            // the tolerance.
            EXPECT_EQ (span.end, 1.0) << c.name;
        }
    }
}

// frameRange is expected to map fractions to a half-open range of frames by rounding, covering at
// least one frame whenever the source has any.
TEST (RegionSpan, FrameRanges)
{
    struct Case
    {
        std::int64_t frames;
        double start, end;
        FrameRange expected;
    };

    // Worked values over 1000 frames: 0.5..0.5004 gives 500..500.4; the end rounds down to 500 and
    // is raised to 501. 1.0..1.0 gives the last frame, 999..1000. 0.2495 and 0.7505 give 249.5 and
    // 750.5, which round to 250 and 751.
    const Case cases[] = {
        { 1000, 0.0, 1.0, { 0, 1000 } },
        { 1000, 0.5, 0.5004, { 500, 501 } },
        { 1000, 1.0, 1.0, { 999, 1000 } },
        { 1000, 0.0, 0.0, { 0, 1 } },
        { 1000, 0.2495, 0.7505, { 250, 751 } },        // halves round away from zero
        { 1, 0.0, 1.0, { 0, 1 } },
        { 1, 1.0, 1.0, { 0, 1 } },
        // A source without frames has none to cover, not the frame before it.
        { 0, 0.0, 1.0, { 0, 0 } },
        { 0, 1.0, 1.0, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        // A minimum of 0 together with direct writes to start and end lets the raw fractions reach
        // frameRange without the edits reshaping them.
        RegionSpan span (0.0, 1.0, { c.frames, 48000.0 }, 0.0);
        span.start = c.start;
        span.end = c.end;
        EXPECT_EQ (span.frameRange(), c.expected) << c.frames << " frames, " << c.start << ".." << c.end;
    }

    // Through the constructor, an empty source still yields an empty range, and a one-frame source
    // yields its only frame.
    EXPECT_EQ (RegionSpan (0.3, 0.6, { 0, 48000.0 }, kMinimumSeconds).frameRange(), (FrameRange { 0, 0 }));
    EXPECT_EQ (RegionSpan (0.3, 0.6, { 1, 48000.0 }, kMinimumSeconds).frameRange(), (FrameRange { 0, 1 }));
}

// Fuzzes 3000 random spans with 40 random edits each, checking after every edit that the span
// stays legal and its frame range stays inside the source.
TEST (RegionSpan, RandomEditsKeepEverySpanLegal)
{
    // Frame counts run from empty and single-frame sources up to 2^45, and sample rates start at 1
    // Hz.
    const std::int64_t frameCounts[] = { 0, 1, 2, 3, 50, 479, 480, 1000, 48000, 10'000'000, std::int64_t { 1 } << 45 };
    const double sampleRates[] = { 1.0, 50.0, 44100.0, 48000.0, 192000.0 };
    // The awkward values are NaN, both infinities, signed zeros, and values just either side of 0
    // and 1.
    const double awkward[] = { kNaN, kInfinity, -kInfinity, -0.0, 0.0, 1.0, -1e-300, 1.0 + 1e-16,
                               std::nextafter (1.0, 0.0), 1e-17, 0.5, 2.0, -2.0 };

    // The fixed seed makes every failure reproducible.
    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> anywhere (-0.2, 1.2);
    auto pick = [&random] (std::size_t n) { return static_cast<std::size_t> (random() % n); };
    // Picks from the awkward values one time in four, rounds to a multiple of 0.001 one time in
    // four so that exact ties occur, and otherwise draws uniformly from −0.2..1.2, so some
    // positions fall outside 0..1.
    auto position = [&]() -> double
    {
        switch (pick (4))
        {
            case 0:  return awkward[pick (std::size(awkward))];
            case 1:  return std::round (anywhere (random) * 1000.0) / 1000.0;
            default: return anywhere (random);
        }
    };

    for (int trial = 0; trial < 3000; ++trial)
    {
        const SourceLength source { frameCounts[pick (std::size (frameCounts))], sampleRates[pick (std::size (sampleRates))] };
        // Half the time, the minimum time is random in −0.6..3.6, which covers negative minimums
        // and minimums longer than short sources.
        const double minimumSeconds = pick (2) == 0 ? kMinimumSeconds : anywhere (random) * 3.0;
        RegionSpan span (position(), position(), source, minimumSeconds);

        for (int step = 0; step < 40; ++step)
        {
            const auto x = position();
            const auto y = position();
            std::string edit;

            // Each of the five edits is chosen one time in five; only setBounds uses y.
            switch (pick (5))
            {
                case 0: span.moveCentreTo (x); edit = "moveCentreTo"; break;
                case 1: span.moveStartTo (x); edit = "moveStartTo"; break;
                case 2: span.setStart (x); edit = "setStart"; break;
                case 3: span.setEnd (x); edit = "setEnd"; break;
                default: span.setBounds (x, y); edit = "setBounds"; break;
            }

            // Describes the edit, its inputs, the source length and the resulting ends for failure
            // messages.
            const auto where = [&]
            {
                return edit + " (" + std::to_string (x) + ", " + std::to_string (y) + ") over " + std::to_string (source.frames)
                       + " frames: " + std::to_string (span.start) + ".." + std::to_string (span.end);
            };

            // These three checks keep 0 ≤ start ≤ end ≤ 1 after any sequence of edits.
            ASSERT_LE (0.0, span.start) << where();
            ASSERT_LE (span.start, span.end) << where();
            ASSERT_LE (span.end, 1.0) << where();
            // Equal up to rounding of the last bit.
            ASSERT_GE (span.end - span.start, span.minWidth - std::numeric_limits<double>::epsilon()) << where();

            const auto range = span.frameRange();

            // A source without frames must give the empty range {0, 0}.
            if (source.frames == 0)
            {
                ASSERT_EQ (range, (FrameRange { 0, 0 })) << where();
            }
            else
            {
                // Otherwise the range must hold at least one frame and lie inside 0..frames.
                ASSERT_LE (0, range.first) << where();
                ASSERT_LT (range.first, range.end) << where();
                ASSERT_LE (range.end, source.frames) << where();
            }
        }
    }
}

} // namespace
} // namespace quillmere
