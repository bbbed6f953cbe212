// The inline tan and exp2 against the library's over every range the voice filter uses, the
// ends of its clamps included, and their hand-over to the library outside those ranges.
#include "engine/InlineMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace quillmere
{
namespace
{

// Distance in units in the last place between two finite doubles of the same sign.
std::int64_t ulpsBetween (double a, double b)
{
    const auto ia = std::bit_cast<std::int64_t> (a);
    const auto ib = std::bit_cast<std::int64_t> (b);
    return ia > ib ? ia - ib : ib - ia;
}

// The library's own error is under one ulp; a wrong coefficient or a lost bit of pi/2 would
// show as thousands.
constexpr std::int64_t kTanUlps = 6;
constexpr std::int64_t kExp2Ulps = 3;
constexpr int kPointsPerRange = 200000;

struct Range
{
    const char* what;
    double from;
    double to;
};

// Largest distance to the library's answer over an even grid of the range, both ends included.
template <typename Inline, typename Library>
std::int64_t worstUlps (const Range& range, Inline inlineFunction, Library libraryFunction)
{
    std::int64_t worst = 0;
    for (int i = 0; i <= kPointsPerRange; ++i)
    {
        const double x = i == kPointsPerRange
                             ? range.to
                             : range.from + (range.to - range.from) * static_cast<double> (i) / kPointsPerRange;
        const double expected = libraryFunction (x);
        const double actual = inlineFunction (x);
        EXPECT_TRUE (std::isfinite (actual)) << range.what << " at " << x;
        worst = std::max (worst, ulpsBetween (actual, expected));
    }
    return worst;
}

// pi cutoff / rate from the lowest cutoff to the highest the filter allows at that rate.
Range warpRange (const char* what, double sampleRate)
{
    const double highest = std::min (0.45 * sampleRate, 20000.0);
    return { what, std::numbers::pi * 20.0 / sampleRate, std::numbers::pi * highest / sampleRate };
}

TEST (InlineMathTest, TanMatchesTheLibraryOverTheFilterRanges)
{
    const Range ranges[] = {
        warpRange ("8 kHz", 8000.0),
        warpRange ("22.05 kHz", 22050.0),
        warpRange ("44.1 kHz", 44100.0),
        warpRange ("48 kHz", 48000.0),
        warpRange ("96 kHz", 96000.0),
        warpRange ("192 kHz", 192000.0),
        { "either side of pi/4, where the reflection starts", std::numbers::pi / 4.0 - 1.0e-9,
          std::numbers::pi / 4.0 + 1.0e-9 },
        { "towards pi/2", 1.4, std::nextafter (std::numbers::pi / 2.0, 0.0) },
        { "the smallest arguments", 0.0, 1.0e-6 },
    };
    for (const auto& range : ranges)
        EXPECT_LE (worstUlps (range, inlineTan, [] (double x) { return std::tan (x); }), kTanUlps) << range.what;
}

TEST (InlineMathTest, Exp2MatchesTheLibraryOverTheCutoffsAndBeyond)
{
    const Range ranges[] = {
        { "log2 of the cutoffs, 20 Hz to 20 kHz", std::log2 (20.0), std::log2 (20000.0) },
        { "either side of zero", -1.0, 1.0 },
        { "a wide span of octaves", -60.0, 60.0 },
        { "the ends of the inline range", -1000.0, -990.0 },
        { "the ends of the inline range, above", 990.0, 1000.0 },
    };
    for (const auto& range : ranges)
        EXPECT_LE (worstUlps (range, inlineExp2, [] (double x) { return std::exp2 (x); }), kExp2Ulps) << range.what;

    // Integers are exact powers of two, halves where the rounding of x to a whole flips too.
    for (const double x : { -1000.0, -3.0, -0.5, 0.0, 0.5, 1.0, 4.5, 14.0, 1000.0 })
        EXPECT_LE (ulpsBetween (inlineExp2 (x), std::exp2 (x)), x == std::round (x) ? 0 : kExp2Ulps) << x;
}

TEST (InlineMathTest, ArgumentsOutsideTheInlineRangesGetTheLibrarysAnswer)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    for (const double x : { -1.0e-300, -0.5, std::numbers::pi / 2.0, 2.0, 3.0, 1.0e6, kInfinity, -kInfinity, kNaN })
    {
        const double expected = std::tan (x);
        const double actual = inlineTan (x);
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual)) << x;
        else
            EXPECT_EQ (std::bit_cast<std::uint64_t> (actual), std::bit_cast<std::uint64_t> (expected)) << x;
    }

    for (const double x : { -1100.0, -1000.5, 1000.5, 1030.0, kInfinity, -kInfinity, kNaN })
    {
        const double expected = std::exp2 (x);
        const double actual = inlineExp2 (x);
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual)) << x;
        else
            EXPECT_EQ (std::bit_cast<std::uint64_t> (actual), std::bit_cast<std::uint64_t> (expected)) << x;
    }
}

} // namespace
} // namespace quillmere
