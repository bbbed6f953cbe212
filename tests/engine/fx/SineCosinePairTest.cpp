// The two-lane sine and cosine against the one-angle version it stands in for: the same bits
// in each lane, whatever the other lane holds, and the range in which it may stand in.
#include "engine/fx/SineCosine.h"
#include "engine/fx/SineCosinePair.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace quillmere
{
namespace
{

constexpr double kHandOver = 4194304.0; // 2^22, where sineCosine hands over to the library

// Both lanes of one call, each compared bit for bit with sineCosine of its own angle.
void expectLanesMatch (double first, double second)
{
    SCOPED_TRACE (testing::Message() << first << ", " << second);
    ASSERT_TRUE (sineCosinePairCovers (_mm_setr_pd (first, second)));
    const auto both = sineCosinePair (_mm_setr_pd (first, second));
    double sines[2];
    double cosines[2];
    _mm_storeu_pd (sines, both.sine);
    _mm_storeu_pd (cosines, both.cosine);
    const double angles[2] = { first, second };
    for (int lane = 0; lane < 2; ++lane)
    {
        const auto expected = sineCosine (angles[lane]);
        EXPECT_EQ (std::bit_cast<std::uint64_t> (sines[lane]), std::bit_cast<std::uint64_t> (expected.sine))
            << "sine, lane " << lane;
        EXPECT_EQ (std::bit_cast<std::uint64_t> (cosines[lane]), std::bit_cast<std::uint64_t> (expected.cosine))
            << "cosine, lane " << lane;
    }
}

TEST (SineCosinePairTest, EachLaneGivesTheBitsOfTheOneAngleVersion)
{
    // Dense sweeps over the chorus's phase and beyond, the two lanes a different angle apart
    // so that they fall in different quadrants.
    struct Sweep
    {
        double from;
        double to;
    };
    const Sweep sweeps[] = {
        { 0.0, 2.0 * std::numbers::pi },
        { -40.0, 40.0 },
        { 1.0e5, 1.0e5 + 10.0 },
        { -kHandOver + 10.0, -kHandOver + 20.0 },
        { kHandOver - 10.0, kHandOver - 1.0 },
    };
    for (const auto& sweep : sweeps)
    {
        constexpr int kSteps = 20000;
        for (int i = 0; i <= kSteps; ++i)
        {
            const double x = sweep.from + (sweep.to - sweep.from) * i / kSteps;
            expectLanesMatch (x, x * 0.37 + 1.1);
            if (HasFailure())
                return;
        }
    }
}

TEST (SineCosinePairTest, QuadrantEdgesSignedZerosAndTheEndOfTheRange)
{
    std::vector<double> angles { 0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1.0e-300,
                                 std::nextafter (kHandOver, 0.0), -std::nextafter (kHandOver, 0.0) };
    for (int k = -64; k <= 64; ++k)
    {
        // The rounding to the nearest quadrant changes at odd multiples of π/4.
        const double edge = k * std::numbers::pi / 4.0;
        for (const double x : { std::nextafter (edge, -1.0e9), edge, std::nextafter (edge, 1.0e9) })
            angles.push_back (x);
    }
    for (const double first : angles)
        for (const double second : { 0.0, -0.0, 3.0, -2.5 })
            expectLanesMatch (first, second);
}

TEST (SineCosinePairTest, CoversExactlyTheAnglesTheOneAngleVersionComputesItself)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double first;
        double second;
        bool covered;
    };
    const Case cases[] = {
        { 0.0, 1.0, true },
        { -0.0, -6.0, true },
        { std::nextafter (kHandOver, 0.0), -std::nextafter (kHandOver, 0.0), true },
        { kHandOver, 0.0, false },
        { 0.0, -kHandOver, false },
        { 1.0e300, 0.0, false },
        { kNaN, 0.0, false },
        { 0.0, kNaN, false },
        { kInfinity, 0.0, false },
        { 0.0, -kInfinity, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.first << ", " << c.second);
        EXPECT_EQ (sineCosinePairCovers (_mm_setr_pd (c.first, c.second)), c.covered);
    }
}

} // namespace
} // namespace quillmere
