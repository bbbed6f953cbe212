// The effects' sine and cosine against the C library's, over the angles the modulation
// reaches and beyond, at the quadrant edges, and where it hands over to the library.
#include "engine/fx/SineCosine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quillmere
{
namespace
{

TEST (SineCosineTest, AgreesWithTheLibraryToRoundingOverEachRange)
{
    struct Case
    {
        double from;
        double to;
        double tolerance; // absolute
    };
    const Case cases[] = {
        { 0.0, 2.0 * std::numbers::pi, 1.0e-11 },      // the chorus phase
        { -20.0, 20.0, 1.0e-11 },
        { 1.0e5, 1.0e5 + 10.0, 1.0e-11 },
        { -4.0e6, -4.0e6 + 10.0, 1.0e-11 },
        { 4194300.0, 4194310.0, 1.0e-11 },          // across the hand-over at 2^22
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from);
        constexpr int kSteps = 200000;
        double worst = 0.0;
        for (int i = 0; i <= kSteps; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / kSteps;
            const auto both = sineCosine (x);
            worst = std::max ({ worst, std::abs (both.sine - std::sin (x)), std::abs (both.cosine - std::cos (x)) });
        }
        EXPECT_LE (worst, c.tolerance);
    }
}

TEST (SineCosineTest, QuadrantEdgesAndSpecialValues)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (int k = -16; k <= 16; ++k)
        for (const double nudge : { -1.0e-12, 0.0, 1.0e-12 })
        {
            const double x = k * std::numbers::pi / 4.0 + nudge;
            SCOPED_TRACE (x);
            const auto both = sineCosine (x);
            EXPECT_NEAR (both.sine, std::sin (x), 1.0e-11);
            EXPECT_NEAR (both.cosine, std::cos (x), 1.0e-11);
        }

    EXPECT_EQ (sineCosine (0.0).sine, 0.0);
    EXPECT_EQ (sineCosine (0.0).cosine, 1.0);
    for (const double x : { std::nan (""), kInfinity, -kInfinity })
    {
        EXPECT_TRUE (std::isnan (sineCosine (x).sine));
        EXPECT_TRUE (std::isnan (sineCosine (x).cosine));
    }
}

} // namespace
} // namespace quillmere
