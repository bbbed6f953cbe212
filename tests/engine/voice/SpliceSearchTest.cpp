// The splice search: the lag it finds on a periodic envelope, that it declines (lag 0) when
// either stretch would leave the region or the envelope, and that the earliest of equal
// scores wins.
#include "engine/voice/SpliceSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillmere
{
namespace
{

constexpr int kDecimation = 4;
constexpr std::int64_t kPeriodPoints = 150;

// A bump every 150 points: only one alignment lies within the ±64 points searched.
SourceAnalysis periodicEnvelope (std::int64_t points)
{
    SourceAnalysis analysis;
    analysis.decimation = kDecimation;
    analysis.signal.resize (static_cast<std::size_t> (points));
    for (std::int64_t i = 0; i < points; ++i)
    {
        const auto phase = static_cast<double> (i % kPeriodPoints);
        analysis.signal[static_cast<std::size_t> (i)] = static_cast<float> (0.05 + std::exp (-std::pow ((phase - 40.0) / 12.0, 2.0)));
    }
    return analysis;
}

// The widest search: a window of 192 points, 64 points either way.
constexpr double kWindowFrames = 192.0 * kDecimation;
constexpr double kSearchFrames = 64.0 * kDecimation;
constexpr double kPrevious = 1000.0 * kDecimation;

// A new start whose stretch matches the previous one after `lag` points.
double newStartFor (std::int64_t lag)
{
    return static_cast<double> ((1000 + 3 * kPeriodPoints - lag) * kDecimation);
}

TEST (SpliceSearchTest, FindsTheLagThatAlignsAPeriodicEnvelope)
{
    const auto analysis = periodicEnvelope (4000);

    for (const std::int64_t lag : { 23, -40, 0, 64, -64, 1 })
    {
        SCOPED_TRACE (lag);
        EXPECT_EQ (findSplicePoint (analysis, kPrevious, newStartFor (lag), kWindowFrames, kSearchFrames, 0, 16000),
                   lag * kDecimation);
        // Frames inside a point do not move the result.
        EXPECT_EQ (findSplicePoint (analysis, kPrevious + 3.7, newStartFor (lag) + 2.2, kWindowFrames + 3.0,
                                   kSearchFrames + 3.0, 0, 16000),
                   lag * kDecimation);
    }

    // A narrower search finds nothing better than its own edge toward the lag.
    EXPECT_EQ (findSplicePoint (analysis, kPrevious, newStartFor (30), kWindowFrames, 10.0 * kDecimation, 0, 16000),
               10 * kDecimation);
}

TEST (SpliceSearchTest, DeclinesWhenAStretchWouldLeaveTheRegionOrTheEnvelope)
{
    const auto analysis = periodicEnvelope (4000);
    const auto newStart = newStartFor (23);   // point 1427; the search spans 1363..1682
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        double previous;
        double start;
        double window;
        double search;
        std::int64_t regionStart;
        std::int64_t regionEnd;
        std::int64_t expected;
    };

    const Case cases[] = {
        { "inside", kPrevious, newStart, kWindowFrames, kSearchFrames, 0, 16000, 92 },
        { "previous stretch on the region start, search on its end", kPrevious, newStart, kWindowFrames, kSearchFrames, 1000 * 4, 1683 * 4, 92 },
        { "search leaves the region end", kPrevious, newStart, kWindowFrames, kSearchFrames, 0, 1682 * 4, 0 },
        // From point 1400 the alignment lies at -27 points.
        { "search on the region start", 1400.0 * 4, newStart, kWindowFrames, kSearchFrames, 1363 * 4, 16000, -108 },
        { "search leaves the region start", 1400.0 * 4, newStart, kWindowFrames, kSearchFrames, 1364 * 4, 16000, 0 },
        { "previous stretch starts before the region", kPrevious, newStart, kWindowFrames, kSearchFrames, 1001 * 4, 16000, 0 },
        { "previous stretch past the region", 1500.0 * 4, newStart, kWindowFrames, kSearchFrames, 0, 1691 * 4, 0 },
        { "search leaves the envelope", kPrevious, 3800.0 * 4, kWindowFrames, kSearchFrames, 0, 1 << 30, 0 },
        { "window of 7 points", kPrevious, newStart, 7.0 * 4 + 3, kSearchFrames, 0, 16000, 0 },
        { "search under a point", kPrevious, newStart, kWindowFrames, 3.0, 0, 16000, 0 },
        { "negative previous", -8.0, newStart, kWindowFrames, kSearchFrames, 0, 16000, 0 },
        { "previous not a number", nan, newStart, kWindowFrames, kSearchFrames, 0, 16000, 0 },
        { "start infinite", kPrevious, inf, kWindowFrames, kSearchFrames, 0, 16000, 0 },
        { "window infinite", kPrevious, newStart, inf, kSearchFrames, 0, 16000, 0 },
        { "search not a number", kPrevious, newStart, kWindowFrames, nan, 0, 16000, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (findSplicePoint (analysis, c.previous, c.start, c.window, c.search, c.regionStart, c.regionEnd),
                   c.expected)
            << c.what;
}

TEST (SpliceSearchTest, TheEarliestOfEqualScoresWins)
{
    // Flat envelopes score every lag alike (silence scores 0 everywhere).
    for (const float level : { 0.5f, 0.0f })
    {
        SCOPED_TRACE (level);
        SourceAnalysis analysis;
        analysis.decimation = kDecimation;
        analysis.signal.assign (4000, level);
        EXPECT_EQ (findSplicePoint (analysis, kPrevious, newStartFor (0), kWindowFrames, kSearchFrames, 0, 16000),
                   -64 * kDecimation);
    }
}

} // namespace
} // namespace quillmere
