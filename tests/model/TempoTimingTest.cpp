// Tests of the tempo rules: division lengths, sync pairings, meters, and the grain and loop
// timing that the engine reads on the audio thread.
#include "model/TempoTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// NaN and both infinities feed the invalid-input rows; each row that uses them expects either no
// length or the fallback value, never a non-finite result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// kNone stands for "no length" in the expected columns and for "no tempo" or "no region" in the
// input columns.
constexpr std::optional<double> kNone = std::nullopt;

// std::to_string prints a double with six fixed decimals, so this only labels failure messages; a
// value such as 1e-310 prints as 0.000000.
std::string describe (std::optional<double> x)
{
    return x.has_value() ? std::to_string (*x) : std::string ("none");
}

// Compares an optional length. Two empty sides pass; otherwise both must hold values that agree
// within the four-ULP tolerance of EXPECT_DOUBLE_EQ.
void expectSeconds (std::optional<double> actual, std::optional<double> expected)
{
    // An ASSERT in a void helper returns from the helper only. That is enough here: it stops the
    // dereference below when one side is empty, and the failure still marks the test.
    ASSERT_EQ (actual.has_value(), expected.has_value())
        << "got " << describe (actual) << ", expected " << describe (expected);
    if (expected.has_value())
    {
        EXPECT_DOUBLE_EQ (*actual, *expected);
    }
}

//==============================================================================
TEST (SyncedSeconds, DivisionLengths)
{
    // Each row gives a division index, a tempo in BPM and the beats per bar. At 60 BPM a beat is 1
    // s, so the 4/4 rows read directly as note lengths: division 1 is a sixteenth of a beat
    // (0.0625 s) and division 8 is one beat.
    struct Case
    {
        double division, tempo, beatsPerBar;
        std::optional<double> expected;
    };

    // Divisions 10 to 12 scale with the bar. Division 12 at 300 BPM with 6 beats per bar is 4 bars
    // × 6 beats × 0.2 s = 4.8 s, and division 10 with 3.5 beats at 60 BPM is 3.5 s. Fractional
    // divisions are rounded first, so 7.5 becomes 8 (1.0 s).
    const Case cases[] = {
        { 1, 60, 4, 0.0625 },
        { 2, 60, 4, 0.125 },
        { 3, 60, 4, 1.0 / 6.0 },
        { 4, 60, 4, 0.25 },
        { 5, 60, 4, 1.0 / 3.0 },
        { 6, 60, 4, 0.5 },
        { 7, 60, 4, 0.75 },
        { 8, 60, 4, 1.0 },
        { 9, 60, 4, 2.0 },
        { 10, 60, 4, 4.0 },
        { 11, 60, 4, 8.0 },
        { 12, 60, 4, 16.0 },
        { 13, 60, 4, 16.0 },    // clamped to "4 bars"
        { 1e300, 60, 4, 16.0 }, // far beyond the table still clamps
        { 0, 60, 4, kNone },    // "Free"
        { 0.4, 60, 4, kNone },  // rounds to "Free"
        { 0.5, 60, 4, 0.0625 }, // halves round away from zero
        { 7.5, 60, 4, 1.0 },
        { -1, 60, 4, kNone },
        { 10, 60, 3.5, 3.5 }, // 7/8
        { 8, 120, 4, 0.5 },
        { 12, 300, 6, 4.8 },
        { 1, 0, 4, kNone },
        { 1, -1, 4, kNone },
        { 1, kNaN, 4, kNone },
        { 1, kInf, 4, kNone },
        { 1, -kInf, 4, kNone },
        { kNaN, 120, 4, kNone },
        { kInf, 120, 4, kNone },
        { -kInf, 120, 4, kNone },
    };

    // SCOPED_TRACE attaches the row's inputs to any failure raised inside expectSeconds, since the
    // loop itself gives no row number.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "division " << c.division << " at " << c.tempo << " BPM, "
                                         << c.beatsPerBar << " beats per bar");
        expectSeconds (syncedSeconds (c.division, c.tempo, c.beatsPerBar), c.expected);
    }
}

// A bar division with a bar of no beats, or a tempo so slow that the length overflows, used to
// give 0 s, a negative, NaN or infinite length, which made the grain spawn interval 0.
TEST (SyncedSeconds, GivesNoLengthThatIsNotATimeAboveZero)
{
    // Bar divisions read beatsPerBar, so a bar of zero, negative, NaN or infinite beats must give
    // no length. Divisions up to 9 ignore the bar.
    struct Case
    {
        double division, tempo, beatsPerBar;
        std::optional<double> expected;
    };

    // A tempo of 1e-310 is subnormal: 60 / 1e-310 exceeds the largest double and becomes infinite,
    // so there is no length. At 1e300 BPM with 1e-30 beats the bar is about 6e-329 s, below the
    // smallest subnormal, so it rounds to 0 and is rejected as well.
    const Case cases[] = {
        { 10, 120, 0, kNone },
        { 10, 120, -4, kNone },
        { 10, 120, kNaN, kNone },
        { 10, 120, kInf, kNone },
        { 11, 120, 0, kNone },
        { 12, 120, -kInf, kNone },
        { 1, 120, kNaN, 0.03125 }, // divisions shorter than a bar never read the bar
        { 9, 120, 0, 1.0 },
        { 8, 1e-310, 4, kNone },   // 60 / 1e-310 overflows
        { 1, 1e-310, 4, kNone },
        { 10, 1e300, 1e-30, kNone }, // underflows to 0 s
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "division " << c.division << " at " << c.tempo << " BPM, "
                                         << c.beatsPerBar << " beats per bar");
        expectSeconds (syncedSeconds (c.division, c.tempo, c.beatsPerBar), c.expected);
    }
}

// Bars longer than a half note (every meter but 2/4, whose bar equals "1/2").
TEST (SyncedSeconds, LengthGrowsWithEveryDivision)
{
    // Strict growth across all twelve divisions is checked on 16 tempo and meter pairs. A 2/4 bar
    // is left out because there division 10 (one bar) would tie with division 9 (a half note).
    for (double tempo : { 30.0, 97.5, 120.0, 300.0 })
    {
        for (double bar : { 3.0, 3.5, 4.0, 6.0 })
        {
            double previous = 0.0;
            for (int division = 1; division <= 12; ++division)
            {
                const auto seconds = syncedSeconds (division, tempo, bar);
                ASSERT_TRUE (seconds.has_value());
                EXPECT_GT (*seconds, previous) << "division " << division << " at " << tempo << " BPM, bar " << bar;
                previous = *seconds;
            }
        }
    }
}

// Loop divisions use their own table. At 60 BPM in 4/4, divisions 1 and 2 are one and two beats
// and 3 is a bar (4 s). Each later step doubles, up to 7 at 16 bars (64 s), and 8 clamps back to
// 7. A division of 0.49 rounds to 0, which is Free.
TEST (LoopSyncSeconds, DivisionLengths)
{
    struct Case
    {
        double division, tempo, beatsPerBar;
        std::optional<double> expected;
    };

    // In 3/4, division 4 is two bars of 3 s, giving 6 s. An infinite bar gives no length, while
    // divisions 1 and 2 still answer with a bar of 0 or NaN because they never read it.
    const Case cases[] = {
        { 1, 60, 4, 1.0 },
        { 2, 60, 4, 2.0 },
        { 3, 60, 4, 4.0 },
        { 4, 60, 4, 8.0 },
        { 5, 60, 4, 16.0 },
        { 6, 60, 4, 32.0 },
        { 7, 60, 4, 64.0 },
        { 8, 60, 4, 64.0 }, // clamped to "16 bars"
        { 4, 60, 3, 6.0 },
        { 3, 60, 3.5, 3.5 },
        { 3, 120, 4, 2.0 },
        { 0, 60, 4, kNone },
        { 0.49, 60, 4, kNone },
        { -3, 60, 4, kNone },
        { 3, 60, 0, kNone },
        { 7, 60, -4, kNone },
        { 5, 60, kNaN, kNone },
        { 3, 60, kInf, kNone }, // an endless bar is no length either
        { 2, 60, 0, 2.0 },      // beat divisions never read the bar
        { 1, 60, kNaN, 1.0 },
        { 1, 0, 4, kNone },
        { 1, -60, 4, kNone },
        { 1, kNaN, 4, kNone },
        { 1, kInf, 4, kNone },
        { kNaN, 60, 4, kNone },
        { 1, 1e-310, 4, kNone }, // overflows
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "loop division " << c.division << " at " << c.tempo << " BPM, "
                                         << c.beatsPerBar << " beats per bar");
        expectSeconds (loopSyncSeconds (c.division, c.tempo, c.beatsPerBar), c.expected);
    }
}

// syncedSecondsFor picks the table from the sync parameter. In these rows only loopSync reads the
// loop table, so the same division 3 gives 4 s for a loop and 1/6 s for the others.
TEST (SyncedSecondsFor, LoopSyncReadsTheLoopDivisions)
{
    struct Case
    {
        SynthesisParameter sync;
        double division;
        double expected;
    };

    // At 60 BPM in 4/4 division 3 is "1 bar" for loops and "1/16T" for notes.
    const Case cases[] = {
        { P::loopSync, 3, 4.0 },
        { P::loopSync, 7, 64.0 },
        { P::delaySync, 3, 1.0 / 6.0 },
        { P::grainSizeSync, 3, 1.0 / 6.0 },
        { P::lfo2Sync, 12, 16.0 },
        { P::grainSync, 7, 0.75 },
    };

    for (const auto& c : cases)
    {
        // The enum is cast to int so that gtest can print it in the trace.
        SCOPED_TRACE (testing::Message() << "parameter " << static_cast<int> (c.sync) << " division " << c.division);
        expectSeconds (syncedSecondsFor (c.sync, c.division, 60.0, 4.0), c.expected);
    }
}

//==============================================================================
TEST (SyncPairs, PairsDefaultsAndRanges)
{
    // Each row gives a rate, its sync partner, the default division and the legal division range.
    // The default must lie inside that range.
    struct Case
    {
        SynthesisParameter rate, sync;
        double defaultDivision;
        ParameterRange divisions;
    };

    // Loop speed uses the loop table, so its range stops at 7 (16 bars). Grain size stops at 10
    // (one bar), and the rest reach 12 (four bars).
    const Case cases[] = {
        { P::speed, P::loopSync, 3, { 1, 7 } },
        { P::grainSize, P::grainSizeSync, 4, { 1, 10 } },
        { P::grainDensity, P::grainSync, 6, { 1, 12 } },
        { P::delayTime, P::delaySync, 7, { 1, 12 } },
        { P::scanRate, P::scanSync, 10, { 1, 12 } },
        { P::lfo1Rate, P::lfo1Sync, 10, { 1, 12 } },
        { P::lfo2Rate, P::lfo2Sync, 10, { 1, 12 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate parameter " << static_cast<int> (c.rate));
        EXPECT_EQ (syncParameterFor (c.rate), c.sync);
        EXPECT_EQ (rateParameterForSync (c.sync), c.rate);
        EXPECT_EQ (defaultSyncDivision (c.sync), c.defaultDivision);
        const auto range = syncDivisionRange (c.sync);
        EXPECT_EQ (range.min, c.divisions.min);
        EXPECT_EQ (range.max, c.divisions.max);
        EXPECT_GE (c.defaultDivision, range.min);
        EXPECT_LE (c.defaultDivision, range.max);
    }

    // Every other parameter has no partner, and asks for the bar as its default division.
    int pairs = 0;
    // Walks every parameter and checks the mapping both ways, so no sync parameter maps to a rate
    // whose partner is something else. Exactly seven rates must have a partner.
    for (const auto p : allParameters())
    {
        if (const auto sync = syncParameterFor (p))
        {
            ++pairs;
            EXPECT_EQ (rateParameterForSync (*sync), p);
        }
        if (const auto rate = rateParameterForSync (p))
        {
            EXPECT_EQ (syncParameterFor (*rate), p);
        }
    }
    EXPECT_EQ (pairs, 7);
    // Each mapping takes one side of a pair only: a sync parameter is no rate, and a rate is no
    // sync parameter. spawnSync, read as an on/off switch in IsSynced, maps to no rate. A
    // parameter without a partner reports division 10 as its default.
    EXPECT_EQ (syncParameterFor (P::grainSync), std::nullopt);
    EXPECT_EQ (rateParameterForSync (P::grainDensity), std::nullopt);
    EXPECT_EQ (rateParameterForSync (P::spawnSync), std::nullopt);
    EXPECT_EQ (defaultSyncDivision (P::gain), 10.0);
}

//==============================================================================
TEST (NearestSyncDivision, PicksTheClosestLengthOnALogScale)
{
    // A target length, tempo and bar go in, and the division whose length is closest on a log
    // scale comes out. When nothing can be matched, the parameter's default is returned.
    struct Case
    {
        const char* what;
        SynthesisParameter sync;
        std::optional<double> target;
        double tempo, beatsPerBar;
        double expected;
    };

    // At 120 BPM, 0.35 s lies between 1/8 (0.25 s) and 1/8D (0.375 s). Since |ln(0.375/0.35)| ≈
    // 0.069 is smaller than |ln(0.35/0.25)| ≈ 0.336, division 7 wins. An unusable target or tempo
    // returns the default: 7 for delay, 6 for grain, 3 for loop and 10 for scan. Without a bar the
    // bar divisions drop out, leaving 9, or 2 for loops, as the longest.
    const Case cases[] = {
        { "0.35 s is nearest 1/8D (0.375 s)", P::delaySync, 0.35, 120, 4, 7 },
        { "0.5 s is 1/4 exactly", P::delaySync, 0.5, 120, 4, 8 },
        { "no target keeps the default", P::delaySync, kNone, 120, 4, 7 },
        { "a tempo of 0 gives no lengths", P::delaySync, 0.35, 0, 4, 7 },
        { "a NaN tempo gives no lengths", P::grainSync, 0.35, kNaN, 4, 6 },
        { "a NaN target", P::delaySync, kNaN, 120, 4, 7 },
        { "an infinite target", P::delaySync, kInf, 120, 4, 7 },
        { "a target of 0", P::loopSync, 0.0, 120, 4, 3 },
        { "a negative target", P::scanSync, -1.0, 120, 4, 10 },
        { "grainSync starts at 1/64", P::grainSync, 0.001, 120, 4, 1 },
        { "delaySync skips Free", P::delaySync, 0.001, 120, 4, 1 },
        { "grainSizeSync ends at 1 bar", P::grainSizeSync, 100.0, 120, 4, 10 },
        { "delaySync reaches 4 bars", P::delaySync, 100.0, 120, 4, 12 },
        { "loopSync reaches 16 bars", P::loopSync, 1000.0, 120, 4, 7 },
        { "loopSync 2 bars in 3/4", P::loopSync, 3.0, 120, 3, 4 },
        { "bar divisions drop out without a bar", P::delaySync, 100.0, 120, 0, 9 },
        { "loop bar divisions drop out without a bar", P::loopSync, 100.0, 120, -4, 2 },
        // Equal lengths: the lower division wins.
        { "1/2 and 1 bar of 2 beats", P::delaySync, 2.0, 60, 2, 9 },
        { "1/8 and 1 bar of half a beat", P::lfo1Sync, 0.5, 60, 0.5, 6 },
        { "1/2 and 1 loop bar of 2 beats", P::loopSync, 2.0, 60, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (nearestSyncDivision (c.sync, c.target, c.tempo, c.beatsPerBar), c.expected);
    }
}

// Brute-force check of the rule above. It uses 32 targets, growing by a factor of 1.37 from 0.01 s
// to under 200 s, at 97 BPM with a bar of 3.5 beats. Every integer division in range must be at
// least as far off as the chosen one, and any tie must have an index no lower.
TEST (NearestSyncDivision, NoDivisionIsCloserThanTheOneChosen)
{
    const SynthesisParameter syncs[] = { P::loopSync, P::grainSizeSync, P::grainSync, P::delaySync, P::scanSync };
    for (const auto sync : syncs)
    {
        const auto range = syncDivisionRange (sync);
        for (double target = 0.01; target < 200.0; target *= 1.37)
        {
            const double chosen = nearestSyncDivision (sync, target, 97.0, 3.5);
            ASSERT_GE (chosen, range.min);
            ASSERT_LE (chosen, range.max);
            ASSERT_EQ (chosen, std::round (chosen));

            // The dereference assumes every division in range has a length at this finite,
            // positive tempo and bar.
            const double chosenError = std::abs (std::log (*syncedSecondsFor (sync, chosen, 97.0, 3.5) / target));
            for (double d = range.min; d <= range.max; d += 1.0)
            {
                const double error = std::abs (std::log (*syncedSecondsFor (sync, d, 97.0, 3.5) / target));
                EXPECT_TRUE (error > chosenError || (error == chosenError && d >= chosen))
                    << "parameter " << static_cast<int> (sync) << " target " << target << " chose " << chosen
                    << " but " << d << " is as close or closer";
            }
        }
    }
}

//==============================================================================
TEST (CycleSeconds, FreeSettingsAsTimes)
{
    // cycleSeconds turns a free setting into the length of one cycle. Rates in hertz give 1 /
    // value, loop speed and scan rate give the region length divided by the absolute value, and
    // delay time and grain size are already in seconds.
    struct Case
    {
        SynthesisParameter rate;
        double value;
        std::optional<double> regionSeconds;
        std::optional<double> expected;
    };

    // Rates are floored at 1e-4 per second before inverting, so a density of 0 or -5 gives 10000 s
    // and a stopped scan over 4 s gives 4 / 1e-4 = 40000 s. Speed and scan need a region length
    // above zero. A grain size of 0, a non-finite delay time and gain give no cycle.
    const Case cases[] = {
        { P::grainDensity, 20, kNone, 0.05 },
        { P::grainDensity, 0, kNone, 10000.0 }, // the rate floor
        { P::grainDensity, -5, kNone, 10000.0 },
        { P::lfo1Rate, 0.25, kNone, 4.0 },
        { P::lfo2Rate, 20, 3.0, 0.05 }, // the region length does not matter
        { P::speed, 2, 4.0, 2.0 },
        { P::speed, 2, kNone, kNone },
        { P::speed, 2, 0.0, kNone },
        { P::speed, 2, kNaN, kNone },
        { P::scanRate, -0.5, 4.0, 8.0 }, // direction does not change the cycle
        { P::scanRate, 0.5, 4.0, 8.0 },
        { P::scanRate, 0, 4.0, 40000.0 },
        { P::scanRate, 0.5, kNone, kNone },
        { P::delayTime, 0.35, kNone, 0.35 },
        { P::grainSize, 0.1, 8.0, 0.1 },
        { P::grainSize, 0, kNone, kNone },
        { P::delayTime, kInf, kNone, kNone },
        { P::delayTime, kNaN, kNone, kNone },
        { P::gain, -0.5, kNone, kNone },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "parameter " << static_cast<int> (c.rate) << " value " << c.value
                                         << " region " << describe (c.regionSeconds));
        expectSeconds (cycleSeconds (c.rate, c.value, c.regionSeconds), c.expected);
    }
}

// The inverse turns seconds back into a value and clamps it into the parameter's range. 10 s is
// 0.1 per second, raised to density 1, and 0.001 s is 1000 per second, lowered to 100. A 4 s
// region over 64 s would be speed 0.0625, raised to 0.25. 16 s of delay is lowered to 2 s, and
// 0.001 s of grain is raised to 0.005 s.
TEST (ValueForCycleSeconds, InverseConstrainedForTheParameter)
{
    struct Case
    {
        SynthesisParameter rate;
        double seconds;
        std::optional<double> regionSeconds;
        std::optional<double> expected;
    };

    // Zero, negative, NaN or infinite seconds give no value. Scan rate always comes back positive,
    // so the scan direction does not survive the round trip.
    const Case cases[] = {
        { P::grainDensity, 0.05, kNone, 20.0 },
        { P::grainDensity, 10.0, kNone, 1.0 },   // 0.1/s raised to the slowest density
        { P::grainDensity, 0.001, kNone, 100.0 }, // 1000/s lowered to the fastest
        { P::lfo1Rate, 4.0, kNone, 0.25 },
        { P::speed, 2.0, 4.0, 2.0 },
        { P::speed, 64.0, 4.0, 0.25 },
        { P::speed, 2.0, kNone, kNone },
        { P::scanRate, 8.0, 4.0, 0.5 }, // positive whatever the scan direction was
        { P::scanRate, 0.5, 4.0, 2.0 },
        { P::delayTime, 0.375, kNone, 0.375 },
        { P::delayTime, 16.0, kNone, 2.0 },
        { P::grainSize, 0.001, kNone, 0.005 },
        { P::delayTime, 0.0, kNone, kNone },
        { P::delayTime, -1.0, kNone, kNone },
        { P::grainDensity, kNaN, kNone, kNone },
        { P::grainDensity, kInf, kNone, kNone },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "parameter " << static_cast<int> (c.rate) << " seconds " << c.seconds
                                         << " region " << describe (c.regionSeconds));
        expectSeconds (valueForCycleSeconds (c.rate, c.seconds, c.regionSeconds), c.expected);
    }
}

// The sync toggle's round trip: switching sync off restores a free value with the same cycle.
TEST (ValueForCycleSeconds, UndoesCycleSecondsForLegalValues)
{
    // fromNormalisedConstrained samples nine points, from 0 to 1 in exact binary steps of 0.125,
    // across each rate's legal range. The 6 s region lets loop speed and scan rate have a cycle.
    const SynthesisParameter rates[] = { P::speed, P::grainSize, P::grainDensity, P::delayTime,
                                         P::scanRate, P::lfo1Rate, P::lfo2Rate };
    for (const auto rate : rates)
    {
        for (double n = 0.0; n <= 1.0; n += 0.125)
        {
            const double value = fromNormalisedConstrained (rate, n);
            if (rate == P::scanRate && std::abs (value) < 0.01)
                continue; // a stopped scan has no cycle worth keeping
            const auto seconds = cycleSeconds (rate, value, 6.0);
            ASSERT_TRUE (seconds.has_value()) << "parameter " << static_cast<int> (rate) << " value " << value;
            const auto back = valueForCycleSeconds (rate, *seconds, 6.0);
            ASSERT_TRUE (back.has_value());
            // The result is compared with the absolute value because scan rate returns positive.
            // The tolerance is relative: one part in 1e9 of the value.
            EXPECT_NEAR (*back, std::abs (value), 1e-9 * std::abs (value))
                << "parameter " << static_cast<int> (rate) << " value " << value;
        }
    }
}

//==============================================================================
TEST (IsSynced, FollowsEachParametersOwnSwitch)
{
    // Member pointers let one table set either a region field or a global field. The other pointer
    // stays null and is skipped.
    struct Case
    {
        const char* what;
        SynthesisParameter rate;
        double RegionParameters::*regionField;
        double GlobalParameters::*globalField;
        double value;
        bool expected;
    };

    // A sync switch counts as on from 0.5: spawnSync is on at 0.5 and up, and a division of 0.4
    // rounds to Free while 0.5 rounds to 1/64. Grain density follows spawnSync, not grainSync, and
    // delay time reads the global delaySync rather than a region field.
    const Case cases[] = {
        { "spawnSync on", P::grainDensity, &RegionParameters::spawnSync, nullptr, 1, true },
        { "spawnSync half", P::grainDensity, &RegionParameters::spawnSync, nullptr, 0.5, true },
        { "spawnSync below half", P::grainDensity, &RegionParameters::spawnSync, nullptr, 0.49, false },
        { "grainSync alone does not sync", P::grainDensity, &RegionParameters::grainSync, nullptr, 12, false },
        { "delaySync 1/8D", P::delayTime, nullptr, &GlobalParameters::delaySync, 7, true },
        { "delaySync 0.4 rounds to Free", P::delayTime, nullptr, &GlobalParameters::delaySync, 0.4, false },
        { "delaySync 0.5 rounds to 1/64", P::delayTime, nullptr, &GlobalParameters::delaySync, 0.5, true },
        { "delaySync NaN", P::delayTime, nullptr, &GlobalParameters::delaySync, kNaN, false },
        { "loopSync 1 bar", P::speed, &RegionParameters::loopSync, nullptr, 3, true },
        { "grainSizeSync 1/16", P::grainSize, &RegionParameters::grainSizeSync, nullptr, 4, true },
        { "scanSync 1 bar", P::scanRate, &RegionParameters::scanSync, nullptr, 10, true },
        { "lfo1Sync 1/64", P::lfo1Rate, &RegionParameters::lfo1Sync, nullptr, 1, true },
        { "lfo2Sync Free", P::lfo2Rate, &RegionParameters::lfo2Sync, nullptr, 0, false },
        { "lfo2Sync negative", P::lfo2Rate, &RegionParameters::lfo2Sync, nullptr, -3, false },
        { "lfo1Sync does not sync lfo2", P::lfo2Rate, &RegionParameters::lfo1Sync, nullptr, 10, false },
        { "no sync for gain", P::gain, &RegionParameters::loopSync, nullptr, 3, false },
        { "no sync for a sync parameter", P::loopSync, &RegionParameters::loopSync, nullptr, 3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RegionParameters region;
        GlobalParameters global;
        // Each row starts from default parameters, which must sync nothing, so any true result
        // comes from the one field the row sets.
        EXPECT_FALSE (isSynced (c.rate, region, global)) << "a default project follows no tempo";
        if (c.regionField != nullptr)
            region.*c.regionField = c.value;
        if (c.globalField != nullptr)
            global.*c.globalField = c.value;
        EXPECT_EQ (isSynced (c.rate, region, global), c.expected);
    }
}

//==============================================================================
TEST (Meters, IndexAndTable)
{
    // meterIndex rounds half away from zero. Anything outside 0 to 6, including NaN, infinities
    // and huge values, maps to 2, the 4/4 entry.
    struct IndexCase
    {
        double value;
        int expected;
    };

    const IndexCase indexCases[] = {
        { 0, 0 }, { 5, 5 }, { 6, 6 }, { 6.4, 6 }, { 6.5, 2 }, { 7, 2 }, { -0.4, 0 }, { -0.5, 2 }, { -1, 2 },
        { 4.5, 5 }, { kNaN, 2 }, { kInf, 2 }, { -kInf, 2 }, { 1e300, 2 }, { -1e300, 2 },
        { 4294967296.0 + 1.0, 2 }, // would wrap to 1 through a 32-bit conversion
    };

    for (const auto& c : indexCases)
        EXPECT_EQ (meterIndex (c.value), c.expected) << "value " << c.value;

    struct MeterCase
    {
        int meter;
        double beats, clickBeats;
        int clicks;
    };

    // A bar is clicks times click length: 6/8 is six half-beat clicks making 3 beats, and 7/8 is
    // seven, making 3.5 beats.
    const MeterCase meterCases[] = {
        { 0, 2, 1, 2 },     // 2/4
        { 1, 3, 1, 3 },     // 3/4
        { 2, 4, 1, 4 },     // 4/4
        { 3, 5, 1, 5 },     // 5/4
        { 4, 3, 0.5, 6 },   // 6/8
        { 5, 3.5, 0.5, 7 }, // 7/8
        { 6, 6, 0.5, 12 },  // 12/8
        { 7, 4, 1, 4 },     // outside the table reads as 4/4
        { -1, 4, 1, 4 },
    };

    for (const auto& c : meterCases)
    {
        SCOPED_TRACE (testing::Message() << "meter " << c.meter);
        EXPECT_EQ (beatsPerBar (c.meter), c.beats);
        EXPECT_EQ (clickBeatLength (c.meter), c.clickBeats);
        EXPECT_EQ (clicksPerBar (c.meter), c.clicks);
        // This product is exact in doubles because every click length in the table is 1 or 0.5.
        EXPECT_EQ (clicksPerBar (c.meter) * clickBeatLength (c.meter), beatsPerBar (c.meter));
    }

    // The default metronome meter must read as a bar of four beats.
    EXPECT_EQ (beatsPerBar (meterIndex (GlobalParameters {}.metronomeMeter)), 4.0);
}

//==============================================================================
struct GrainSettings
{
    // The defaults give free timing: overlap mode 0, spawnSync off and no grain size division.
    double density = 20, size = 0.1, overlapMode = 0, overlap = 2;
    double spawnSync = 0, grainSync = 6, grainSizeSync = 0;

    // Builds grain-mode region parameters from the settings; every other field keeps its default.
    RegionParameters region() const
    {
        RegionParameters r;
        r.playbackMode = PlaybackMode::grain;
        r.grainDensity = density;
        r.grainSize = size;
        r.overlapMode = overlapMode;
        r.grainOverlap = overlap;
        r.spawnSync = spawnSync;
        r.grainSync = grainSync;
        r.grainSizeSync = grainSizeSync;
        return r;
    }
};

// Each row holds one expected interval and one expected length for a given tempo and bar; an empty
// tempo means no tempo is present.
struct GrainCase
{
    const char* what;
    GrainSettings settings;
    std::optional<double> tempo;
    double beatsPerBar;
    double interval, length;
};

void checkGrainTiming (const GrainCase& c)
{
    SCOPED_TRACE (c.what);
    // grainTiming returns both the spawn interval and the grain length in seconds.
    const auto timing = c.settings.region().grainTiming (c.tempo, c.beatsPerBar);
    EXPECT_DOUBLE_EQ (timing.intervalSeconds, c.interval);
    EXPECT_DOUBLE_EQ (timing.lengthSeconds, c.length);
}

// GrainSettings fields: density, size, overlap mode, overlap, spawnSync, grainSync, grainSizeSync.
// At 120 BPM: 1/16 = 0.125 s, 1/8 = 0.25 s, 1/4 = 0.5 s, a 4/4 bar = 2 s.
TEST (GrainTiming, FreeMode)
{
    // In free mode the interval is 1 / density and the length is the grain size, each replaced by
    // its synced length only when a tempo is present. At 30 BPM division 10 is an 8 s bar, clamped
    // to 2 s. At 1000 BPM 1/64 is 0.00375 s, raised to 5 ms. Division 12 at 30 BPM gives a 32 s
    // interval, left as it is.
    const GrainCase cases[] = {
        { "free", { 20, 0.1, 0, 2, 0, 6, 0 }, kNone, 4, 0.05, 0.1 },
        { "sync switches without a tempo", { 20, 0.1, 0, 2, 1, 6, 4 }, kNone, 4, 0.05, 0.1 },
        { "tempo without sync switches", { 20, 0.1, 0, 2, 0, 6, 0 }, 120.0, 4, 0.05, 0.1 },
        { "both synced", { 20, 0.1, 0, 2, 1, 6, 4 }, 120.0, 4, 0.25, 0.125 },
        { "grainSync is only read with spawnSync", { 20, 0.1, 0, 2, 0, 2, 0 }, 120.0, 4, 0.05, 0.1 },
        { "synced length clamped to 2 s", { 20, 0.1, 0, 2, 0, 6, 10 }, 30.0, 4, 0.05, 2.0 },
        { "synced length raised to 5 ms", { 20, 0.1, 0, 2, 0, 6, 1 }, 1000.0, 4, 0.05, 0.005 },
        { "synced interval is not clamped", { 20, 0.1, 0, 2, 1, 12, 0 }, 30.0, 4, 32.0, 0.1 },
        { "a NaN tempo syncs nothing", { 20, 0.1, 0, 2, 1, 6, 4 }, kNaN, 4, 0.05, 0.1 },
        { "a tempo of 0 syncs nothing", { 20, 0.1, 0, 2, 1, 6, 4 }, 0.0, 4, 0.05, 0.1 },
        { "overlap mode 0.4 rounds to free", { 10, 0.3, 0.4, 16, 0, 6, 0 }, kNone, 4, 0.1, 0.3 },
        { "unknown mode 3 behaves as free", { 10, 0.3, 3, 16, 0, 6, 0 }, kNone, 4, 0.1, 0.3 },
        { "density 1", { 1, 0.1, 0, 2, 0, 6, 0 }, kNone, 4, 1.0, 0.1 },
    };

    for (const auto& c : cases)
        checkGrainTiming (c);
}

TEST (GrainTiming, SizeToRateMode)
{
    // Size-to-rate mode sets the interval to length divided by overlap, so 0.1 / 2 = 0.05 s. An
    // overlap of 0.05 is floored to 0.1, giving 1 s, and 0.005 / 16 is floored to 10 ms. A synced
    // 1/16 at 120 BPM (0.125 s) gives 0.0625 s.
    const GrainCase cases[] = {
        { "0.1 s at overlap 2", { 20, 0.1, 1, 2, 0, 6, 0 }, kNone, 4, 0.05, 0.1 },
        { "overlap floored at 0.1", { 20, 0.1, 1, 0.05, 0, 6, 0 }, kNone, 4, 1.0, 0.1 },
        { "interval floored at 10 ms", { 20, 0.005, 1, 16, 0, 6, 0 }, kNone, 4, 0.01, 0.005 },
        { "density is not read", { 1, 0.4, 1, 4, 0, 6, 0 }, kNone, 4, 0.1, 0.4 },
        { "synced length sets the rate", { 20, 0.1, 1, 2, 0, 6, 4 }, 120.0, 4, 0.0625, 0.125 },
        { "spawn sync is ignored", { 20, 0.1, 1, 2, 1, 8, 0 }, 120.0, 4, 0.05, 0.1 },
        { "spawn sync is ignored with a synced length", { 20, 0.1, 1, 2, 1, 8, 6 }, 120.0, 4, 0.125, 0.25 },
        { "overlap mode 0.5 rounds up", { 1, 0.1, 0.5, 2, 0, 6, 0 }, kNone, 4, 0.05, 0.1 },
    };

    for (const auto& c : cases)
        checkGrainTiming (c);
}

TEST (GrainTiming, RateToSizeMode)
{
    // Rate-to-size mode sets the length to overlap divided by density, clamped to 5 ms to 2 s: 16
    // / 1 becomes 2 s, and 0.1 / 100 becomes 5 ms. With spawn sync at 120 BPM, division 8 gives a
    // 0.5 s interval and a length of 0.5 × 0.5 = 0.25 s. A 7/8 bar is 3.5 × 0.5 = 1.75 s.
    const GrainCase cases[] = {
        { "length clamped to 2 s", { 1, 0.1, 2, 16, 0, 6, 0 }, kNone, 4, 1.0, 2.0 },
        { "20/s at overlap 2", { 20, 0.7, 2, 2, 0, 6, 0 }, kNone, 4, 0.05, 0.1 },
        { "length raised to 5 ms", { 100, 0.7, 2, 0.1, 0, 6, 0 }, kNone, 4, 0.01, 0.005 },
        { "synced rate sets the length", { 20, 0.7, 2, 0.5, 1, 8, 0 }, 120.0, 4, 0.5, 0.25 },
        { "a synced size is replaced", { 20, 0.7, 2, 0.5, 1, 8, 10 }, 120.0, 4, 0.5, 0.25 },
        { "spawn sync without a tempo", { 20, 0.7, 2, 3, 1, 8, 0 }, kNone, 4, 0.05, 0.15 },
        { "overlap mode 1.5 rounds to 2", { 20, 0.7, 1.5, 2, 0, 6, 0 }, kNone, 4, 0.05, 0.1 },
        { "bar division in 7/8", { 20, 0.7, 2, 0.5, 1, 10, 0 }, 120.0, 3.5, 1.75, 0.875 },
    };

    for (const auto& c : cases)
        checkGrainTiming (c);
}

// A bar division with a bar of no beats used to give a spawn interval of 0 s.
TEST (GrainTiming, BarDivisionsWithoutABarKeepTheFreeTiming)
{
    // When the synced length is missing, the free timing stands, so none of these rows schedules a
    // zero interval.
    const GrainCase cases[] = {
        { "grainSync 10, 0 beats per bar", { 20, 0.1, 0, 2, 1, 10, 0 }, 120.0, 0, 0.05, 0.1 },
        { "grainSync 12, negative bar", { 20, 0.1, 0, 2, 1, 12, 0 }, 120.0, -4, 0.05, 0.1 },
        { "grainSync 11, NaN bar", { 20, 0.1, 0, 2, 1, 11, 0 }, 120.0, kNaN, 0.05, 0.1 },
        { "grainSizeSync 10, 0 beats per bar", { 20, 0.3, 0, 2, 0, 6, 10 }, 120.0, 0, 0.05, 0.3 },
        { "rate to size keeps the free rate", { 20, 0.7, 2, 2, 1, 10, 0 }, 120.0, 0, 0.05, 0.1 },
        { "an overflowing tempo", { 20, 0.1, 0, 2, 1, 8, 4 }, 1e-310, 4, 0.05, 0.1 },
    };

    for (const auto& c : cases)
        checkGrainTiming (c);
}

// Whatever the tempo and meter, a legal region always gives the scheduler a real interval and a
// legal grain length.
TEST (GrainTiming, AlwaysASchedulableIntervalAndALegalLength)
{
    // The tempos and bars include zero, negatives, NaN, infinities, subnormals and huge values.
    // Across all modes, switches and divisions this is 3 × 2 × 12 × 6 × 9 × 8 = 31104
    // combinations.
    const std::optional<double> tempos[] = { kNone, 30.0, 300.0, 0.0, -1.0, kNaN, kInf, 1e-310, 1e300 };
    const double bars[] = { 4.0, 3.5, 0.0, -4.0, kNaN, kInf, 1e-320, 1e300 };

    for (double mode = 0; mode <= 2; ++mode)
        for (double spawnSync = 0; spawnSync <= 1; ++spawnSync)
            for (double grainSync = 1; grainSync <= 12; ++grainSync)
                for (double sizeSync = 0; sizeSync <= 10; sizeSync += 2)
                    for (const auto& tempo : tempos)
                        for (double bar : bars)
                        {
                            const GrainSettings settings { 37, 0.2, mode, 0.3, spawnSync, grainSync, sizeSync };
                            const auto timing = settings.region().grainTiming (tempo, bar);
                            // The interval must be finite and above zero, and the length must stay
                            // within the 5 ms to 2 s clamp.
                            ASSERT_TRUE (std::isfinite (timing.intervalSeconds) && timing.intervalSeconds > 0.0)
                                << "mode " << mode << " spawnSync " << spawnSync << " grainSync " << grainSync
                                << " tempo " << describe (tempo) << " bar " << bar;
                            ASSERT_GE (timing.lengthSeconds, 0.005);
                            ASSERT_LE (timing.lengthSeconds, 2.0);
                        }
}

//==============================================================================
TEST (LoopSpeed, StretchesTheRegionToTheDivision)
{
    // loopSpeed is the region length divided by the synced loop length, clamped to 0.125 to 8. A 2
    // s region over a 2 s bar at 120 BPM plays at 1. A 10 s region over a 0.5 s beat would need
    // 20, capped at 8. A 0.1 s region over 16 bars (32 s) is floored at 0.125.
    struct Case
    {
        const char* what;
        double speed, loopSync, regionSeconds;
        std::optional<double> tempo;
        double beatsPerBar;
        double expected;
    };

    // Without a usable division, tempo or region length, the free speed of 1.5 is kept; an
    // infinite region still counts and is capped at 8. With no bar, loop division 2 (two beats, 1
    // s at 120 BPM) still stretches a 1 s region to speed 1.
    const Case cases[] = {
        { "a 2 s region is one bar at 120 BPM", 1.5, 3, 2.0, 120.0, 4, 1.0 },
        { "a 1 s region stretched to a bar", 1.5, 3, 1.0, 120.0, 4, 0.5 },
        { "a 10 s region in a quarter note, capped", 1.5, 1, 10.0, 120.0, 4, 8.0 },
        { "a 0.1 s region over 16 bars, floored", 1.5, 7, 0.1, 120.0, 4, 0.125 },
        { "7/8 bar", 1.5, 3, 1.75, 120.0, 3.5, 1.0 },
        { "no tempo", 1.5, 3, 2.0, kNone, 4, 1.5 },
        { "loopSync Free", 1.5, 0, 2.0, 120.0, 4, 1.5 },
        { "empty region", 1.5, 3, 0.0, 120.0, 4, 1.5 },
        { "negative region", 1.5, 3, -2.0, 120.0, 4, 1.5 },
        { "NaN region", 1.5, 3, kNaN, 120.0, 4, 1.5 },
        { "endless region, capped", 1.5, 3, kInf, 120.0, 4, 8.0 },
        { "a bar of no beats", 1.5, 3, 2.0, 120.0, 0, 1.5 },
        { "beat divisions without a bar", 1.5, 2, 1.0, 120.0, 0, 1.0 },
        { "a tempo of 0", 1.5, 3, 2.0, 0.0, 4, 1.5 },
        { "a NaN tempo", 1.5, 3, 2.0, kNaN, 4, 1.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RegionParameters region;
        region.speed = c.speed;
        region.loopSync = c.loopSync;
        EXPECT_DOUBLE_EQ (region.loopSpeed (c.regionSeconds, c.tempo, c.beatsPerBar), c.expected);
    }
}

} // namespace
} // namespace quillmere
