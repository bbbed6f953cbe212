// Grain window shapes, their tables and the fade reads built on them.
#include "engine/voice/GrainWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{

// Closed-form mean powers (the integral of the squared window over 0..1), worked out by hand
// from each shape's definition, as an oracle independent of the table sums.
double decayMeanPower()
{
    // Raised-cosine rise over 0.04 (mean square 3/8) plus the normalised exponential fall:
    // 0.96 × ∫0..1 ((e^(-5s) - c) / (1 - c))² ds with c = e^-5.
    const auto c = std::exp (-5.0);
    const auto fall = ((1.0 - std::exp (-10.0)) / 10.0 - 2.0 * c * (1.0 - c) / 5.0 + c * c) / ((1.0 - c) * (1.0 - c));
    return 0.04 * 0.375 + 0.96 * fall;
}

double bellMeanPower()
{
    // ∫0..1 ((g(a) - c) / (1 - c))² da with g = exp(-32 (a - 0.5)²), c = e^-8, using
    // ∫0..1 exp(-k (a - 0.5)²) da = sqrt(π / k) erf(sqrt(k) / 2).
    const auto c = std::exp (-8.0);
    const auto gaussian = [] (double k) { return std::sqrt (std::numbers::pi / k) * std::erf (std::sqrt (k) / 2.0); };
    return (gaussian (64.0) - 2.0 * c * gaussian (32.0) + c * c) / ((1.0 - c) * (1.0 - c));
}

struct ShapeCase
{
    int shape;
    const char* name;
    double peak;
    double meanPower;
};

const ShapeCase kShapes[] = {
    { 0, "Hann", 0.5, 0.375 },
    { 1, "Triangle", 0.5, 1.0 / 3.0 },
    { 2, "Exp", 0.5, 1.0 / 7.0 },
    { 3, "Bell", 0.5, bellMeanPower() },
    { 4, "Flat", 0.5, 0.76 + 2.0 * 0.12 * 0.375 },
    { 5, "Sine", 0.5, 0.5 },
    { 6, "Decay", 0.04, decayMeanPower() },
    { 7, "Swell", 0.96, decayMeanPower() },
};

TEST (GrainWindow, EveryShapeIsZeroAtTheEndsAndPeaksOnceAtItsPeakPoint)
{
    constexpr int kGrid = 100000;

    for (const auto& c : kShapes)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (grainWindow (0.0, c.shape), 0.0, 1e-12);
        EXPECT_NEAR (grainWindow (1.0, c.shape), 0.0, 1e-12);
        EXPECT_NEAR (grainWindow (c.peak, c.shape), 1.0, 1e-12);
        EXPECT_DOUBLE_EQ (windowPeakPoint (c.shape), c.peak);

        // Rises to the peak and falls after it, never leaving 0..1.
        double previous = 0.0;
        for (int i = 1; i <= kGrid; ++i)
        {
            const auto x = static_cast<double> (i) / kGrid;
            const auto w = grainWindow (x, c.shape);
            ASSERT_GE (w, -1e-12) << x;
            ASSERT_LE (w, 1.0 + 1e-12) << x;
            if (x <= c.peak)
                ASSERT_GE (w, previous - 1e-12) << x;
            else
                ASSERT_LE (w, previous + 1e-12) << x;
            previous = w;
        }

        // Outside 0..1 (and NaN) reads as the nearest end.
        EXPECT_EQ (grainWindow (-3.0, c.shape), grainWindow (0.0, c.shape));
        EXPECT_EQ (grainWindow (7.0, c.shape), grainWindow (1.0, c.shape));
        EXPECT_EQ (grainWindow (std::numeric_limits<double>::quiet_NaN(), c.shape), grainWindow (0.0, c.shape));
    }
}

TEST (GrainWindow, FlatHoldsOneAcrossItsMiddle)
{
    for (int i = 120; i <= 880; ++i)
        ASSERT_EQ (grainWindow (i / 1000.0, kShapeFlat), 1.0) << i;

    EXPECT_LT (grainWindow (0.11, kShapeFlat), 1.0);
    EXPECT_LT (grainWindow (0.89, kShapeFlat), 1.0);
}

TEST (GrainWindow, SymmetricShapesMirrorAndSwellMirrorsDecay)
{
    for (int i = 0; i <= 1000; ++i)
    {
        const auto x = i / 1000.0;
        for (int shape = 0; shape <= kShapeSine; ++shape)
            ASSERT_NEAR (grainWindow (x, shape), grainWindow (1.0 - x, shape), 1e-12) << shape << " " << x;
        ASSERT_NEAR (grainWindow (x, kShapeSwell), grainWindow (1.0 - x, kShapeDecay), 1e-12) << x;
    }
}

TEST (GrainWindow, UnknownShapesAreSilent)
{
    for (const auto shape : { -1, 8, 1000 })
        EXPECT_EQ (grainWindow (0.5, shape), 0.0) << shape;
}

TEST (GrainWindow, TablesEndAtZeroWithAMeanPowerNearItsIntegral)
{
    buildAllWindowTables();

    for (const auto& c : kShapes)
    {
        SCOPED_TRACE (c.name);
        const auto lookup = windowLookup (c.shape);
        ASSERT_NE (lookup.table, nullptr);
        EXPECT_EQ (lookup.shape, c.shape);
        EXPECT_EQ (lookup.meanPower, lookup.table->meanPower);
        EXPECT_NEAR (lookup.meanPower, c.meanPower, 2.0 / 512.0);

        EXPECT_EQ (lookup.table->values.front(), 0.0f);
        EXPECT_LT (std::abs (lookup.table->values.back()), 1e-7f);
    }

    // Hann's is exact, not the sum of its points.
    EXPECT_EQ (windowLookup (kShapeHann).meanPower, 0.375);
}

TEST (GrainWindow, TableReadsInterpolateAndClampTheirIndex)
{
    const auto& table = *windowLookup (kShapeTriangle).table;

    // The triangle is linear between points, so interpolation reproduces it.
    EXPECT_NEAR (table.read (128.5), grainWindow (128.5 / 512.0, kShapeTriangle), 1e-6);
    EXPECT_NEAR (table.read (256.0), 1.0f, 1e-7);

    struct Case { double index; float expected; };
    const Case cases[] = {
        { -1.0, table.values.front() },
        { -1e300, table.values.front() },
        { std::numeric_limits<double>::quiet_NaN(), table.values.front() },
        { 512.0, table.values.back() },
        { 512.5, table.values.back() },
        { std::numeric_limits<double>::infinity(), table.values.back() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (table.read (c.index), c.expected) << c.index;
}

TEST (GrainWindow, ShapeIndexTruncatesAndFallsBackToHann)
{
    struct Case { double value; int expected; };
    const Case cases[] = {
        { 0.0, 0 }, { 3.0, 3 }, { 6.99, 6 }, { 7.9, 7 }, { 8.0, 0 }, { -1.0, 0 }, { -0.5, 0 },
        { 1e300, 0 }, { -std::numeric_limits<double>::infinity(), 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (grainShapeIndex (c.value), c.expected) << c.value;
}

TEST (GrainWindow, LookupOutsideTheShapesGivesHann)
{
    const auto hann = windowLookup (kShapeHann);

    for (const auto shape : { -1, 8, 42 })
    {
        const auto lookup = windowLookup (shape);
        EXPECT_EQ (lookup.shape, kShapeHann) << shape;
        EXPECT_EQ (lookup.table, hann.table) << shape;
        EXPECT_EQ (lookup.meanPower, 0.375) << shape;
    }
}

TEST (GrainWindow, RiseClimbsFromZeroToThePeak)
{
    for (const auto& c : kShapes)
    {
        SCOPED_TRACE (c.name);
        const auto lookup = windowLookup (c.shape);

        EXPECT_EQ (windowRise (lookup, 0.0), 0.0f);
        EXPECT_EQ (windowRise (lookup, -2.0), 0.0f);
        EXPECT_EQ (windowRise (lookup, std::numeric_limits<double>::quiet_NaN()), 0.0f);
        EXPECT_EQ (windowRise (lookup, 5.0), windowRise (lookup, 1.0));
        // The peaks of Decay and Swell fall between table points, where the interpolation
        // dips a little below the peak.
        EXPECT_NEAR (windowRise (lookup, 1.0), 1.0f, 5e-3f);

        float previous = 0.0f;
        for (int i = 0; i <= 1000; ++i)
        {
            const auto w = windowRise (lookup, i / 1000.0);
            ASSERT_GE (w, previous - 5e-3f) << i;
            previous = w;
        }
    }

    // Halfway through a Hann fade the raised cosine is at half its height.
    EXPECT_NEAR (windowRise (windowLookup (kShapeHann), 0.5), 0.5f, 1e-6f);
}

TEST (GrainWindow, TablesAreSharedAcrossThreads)
{
    std::vector<const GrainWindowTable*> seen (8 * kGrainShapeCount, nullptr);
    std::vector<std::thread> threads;

    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &seen]
        {
            for (int shape = kGrainShapeCount - 1; shape >= 0; --shape)
                seen[static_cast<std::size_t> (t * kGrainShapeCount + shape)] = windowLookup (shape).table;
        });

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < 8; ++t)
        for (int shape = 0; shape < kGrainShapeCount; ++shape)
            EXPECT_EQ (seen[static_cast<std::size_t> (t * kGrainShapeCount + shape)], windowLookup (shape).table);
}

} // namespace
} // namespace quillmere
