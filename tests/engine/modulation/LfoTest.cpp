// The LFO: periodic shapes, the order of its random draws, sample & hold and smooth random
// across wraps, and rates that would otherwise hang the audio thread.
#include "engine/modulation/Lfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillmere
{
namespace
{

constexpr double kSampleHold = 4.0;
constexpr double kSmoothRandom = 5.0;

TEST (LfoTest, PeriodicShapesOverOneCycle)
{
    // Four steps of a quarter cycle each: the values at phases 0, 0.25, 0.5 and 0.75.
    struct Case
    {
        double shape;
        double expected[4];
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { 0.0, { 0.0, 1.0, 0.0, -1.0 } },     // Sine
        { 1.0, { -1.0, 0.0, 1.0, 0.0 } },     // Triangle
        { 2.0, { -1.0, -0.5, 0.0, 0.5 } },    // Saw
        { 3.0, { 1.0, 1.0, -1.0, -1.0 } },    // Square
        { 3.9, { 1.0, 1.0, -1.0, -1.0 } },    // integer part
        { 6.0, { 0.0, 1.0, 0.0, -1.0 } },     // unknown shapes are a sine
        { -1.0, { 0.0, 1.0, 0.0, -1.0 } },
        { nan, { 0.0, 1.0, 0.0, -1.0 } },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.seed (1);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (lfo.step (1, 4.0, 1.0, c.shape), c.expected[i], 1e-12)
                << "shape " << c.shape << " step " << i;
        EXPECT_EQ (lfo.currentPhase(), 0.0) << "shape " << c.shape;
    }
}

TEST (LfoTest, SeedAndWrapsTakeDrawsInOrder)
{
    // Signed xorshift64 draws of each seed, computed independently in python3. seed() takes
    // the first two (held, next); each wrap takes one more, so sample & hold after k wraps
    // shows draw k.
    struct Case
    {
        std::uint64_t seed;
        double draws[5];
    };
    const Case cases[] = {
        { 0x123456, { -0.7189751546058192, 0.8840063694700697, -0.034306807274328,
                      -0.033436158007066785, -0.2176431153786491 } },
        { 0xABCDEF, { 0.5847394112837045, -0.681012931695202, -0.942625224754462,
                      0.744038381032393, 0.045459293866562334 } },
        { 0, { -0.8944182532829836, -0.33775943799629293, 0.3146347114824979,
               -0.020079191987909084, 0.1316174145923541 } },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.seed (c.seed);
        for (int wraps = 0; wraps < 4; ++wraps)
        {
            // One whole cycle per step: the value is read before the wrap.
            EXPECT_EQ (lfo.step (4, 4.0, 1.0, kSampleHold), c.draws[wraps])
                << "seed " << c.seed << " after " << wraps << " wraps";
        }

        // Smooth random at phase 0.5 lies halfway between held and next.
        Lfo smooth;
        smooth.seed (c.seed);
        smooth.step (2, 4.0, 1.0, kSmoothRandom);
        EXPECT_DOUBLE_EQ (smooth.step (1, 4.0, 1.0, kSmoothRandom),
                          0.5 * (c.draws[0] + c.draws[1]));
    }
}

TEST (LfoTest, SeveralWrapsInOneStepMatchSingleWraps)
{
    // 3.5 cycles at once against the same distance in seven half-cycle steps.
    Lfo atOnce;
    Lfo inSteps;
    atOnce.seed (0x123456);
    inSteps.seed (0x123456);

    atOnce.step (7, 2.0, 1.0, kSampleHold);
    for (int i = 0; i < 7; ++i)
        inSteps.step (1, 2.0, 1.0, kSampleHold);

    EXPECT_EQ (atOnce.currentPhase(), inSteps.currentPhase());
    EXPECT_EQ (atOnce.currentPhase(), 0.5);
    for (const double shape : { kSampleHold, kSmoothRandom })
        EXPECT_EQ (atOnce.step (0, 2.0, 1.0, shape), inSteps.step (0, 2.0, 1.0, shape));
}

TEST (LfoTest, SampleAndHoldChangesExactlyAtWraps)
{
    // 48 kHz at 731 Hz: wraps fall at irregular sample positions.
    Lfo lfo;
    lfo.seed (0xABCDEF);
    std::vector<double> values;
    std::vector<bool> wrappedAfter;
    for (int i = 0; i < 48000; ++i)
    {
        const double phaseBefore = lfo.currentPhase();
        values.push_back (lfo.step (1, 48000.0, 731.0, kSampleHold));
        wrappedAfter.push_back (lfo.currentPhase() < phaseBefore);
    }

    int changes = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
    {
        const bool changed = values[i] != values[i - 1];
        ASSERT_EQ (changed, wrappedAfter[i - 1]) << "sample " << i;
        changes += changed ? 1 : 0;
    }
    EXPECT_GE (changes, 730);
}

TEST (LfoTest, SmoothRandomIsContinuousAcrossWraps)
{
    // The slope of held + (next - held) * smoothstep is at most 1.5 * |next - held| <= 3 per
    // cycle, so no step may move further than 3 * the phase increment. Sample & hold, run
    // alongside, shows that the draws really do jump at the wraps.
    constexpr double sampleRate = 48000.0;
    constexpr double rate = 97.0;
    constexpr double increment = rate / sampleRate;

    Lfo smooth;
    Lfo held;
    smooth.seed (0x123456);
    held.seed (0x123456);
    double previousSmooth = smooth.step (1, sampleRate, rate, kSmoothRandom);
    double previousHeld = held.step (1, sampleRate, rate, kSampleHold);
    double largestSmoothStep = 0.0;
    double largestHeldStep = 0.0;

    for (int i = 0; i < 48000; ++i)
    {
        const double s = smooth.step (1, sampleRate, rate, kSmoothRandom);
        const double h = held.step (1, sampleRate, rate, kSampleHold);
        largestSmoothStep = std::max (largestSmoothStep, std::abs (s - previousSmooth));
        largestHeldStep = std::max (largestHeldStep, std::abs (h - previousHeld));
        ASSERT_LE (std::abs (s), 1.0);
        previousSmooth = s;
        previousHeld = h;
    }

    EXPECT_LE (largestSmoothStep, 3.0 * increment + 1e-12);
    EXPECT_GT (largestHeldStep, 100.0 * increment);
}

TEST (LfoTest, ResetPhaseKeepsTheRandomValues)
{
    Lfo lfo;
    lfo.seed (0x123456);
    lfo.step (3, 2.0, 1.0, kSampleHold); // one and a half cycles
    const double held = lfo.step (0, 2.0, 1.0, kSampleHold);
    lfo.resetPhase();
    EXPECT_EQ (lfo.currentPhase(), 0.0);
    EXPECT_EQ (lfo.step (0, 2.0, 1.0, kSampleHold), held);
    EXPECT_EQ (lfo.step (0, 2.0, 1.0, kSmoothRandom), held);
}

TEST (LfoTest, RatesThatCannotAdvanceReturnAtOnce)
{
    // A host tempo of 1e300 BPM makes a synced rate that no phase step can follow: each case
    // must return (not spin for ever), keep the phase in 0..1 and the values in -1..1.
    // Rates past half the sample rate run at half the sample rate; advances that are not
    // finite or not forward move nothing.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rate;
        double sampleRate;
        int samples;
        bool moves;
    };
    const Case cases[] = {
        { 1e300, 48000.0, 64, true },
        { inf, 48000.0, 64, true },
        { 1e300, 48000.0, 511, true },
        { std::numeric_limits<double>::max(), 1e-300, 512, true },
        { 1e308, std::numeric_limits<double>::max(), 512, false }, // samples * rate overflows
        { nan, 48000.0, 64, false },
        { -inf, 48000.0, 64, false },
        { -3.0, 48000.0, 64, false },
        { 5.0, 0.0, 64, false },
        { 5.0, nan, 64, false },
        { 5.0, inf, 64, false },
    };

    for (const auto& c : cases)
    {
        for (double shape = 0.0; shape < 6.0; shape += 1.0)
        {
            Lfo lfo;
            lfo.seed (0xABCDEF);
            lfo.step (1, 4.0, 1.0, shape); // start off phase 0
            const double phaseBefore = lfo.currentPhase();

            for (int i = 0; i < 100; ++i)
            {
                const double value = lfo.step (c.samples, c.sampleRate, c.rate, shape);
                ASSERT_TRUE (value >= -1.0 && value <= 1.0)
                    << "rate " << c.rate << " sr " << c.sampleRate << " shape " << shape;
                ASSERT_TRUE (lfo.currentPhase() >= 0.0 && lfo.currentPhase() < 1.0);
            }
            if (! c.moves)
            {
                EXPECT_EQ (lfo.currentPhase(), phaseBefore)
                    << "rate " << c.rate << " sr " << c.sampleRate;
            }
        }
    }
}

} // namespace
} // namespace quillmere
