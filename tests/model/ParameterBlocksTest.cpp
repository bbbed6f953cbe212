// Tests of the two parameter blocks: defaults, reading and writing by parameter,
// constrained copies and member-wise comparison.
#include "model/ParameterBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// A quiet NaN, used to show that set and constrained swap a non-number for the parameter's default
// instead of storing it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives the parameter's catalog key as a string, so a failed expectation names the parameter it
// was checking.
std::string nameOf (P p)
{
    return std::string (parameterKey (p));
}

// A legal value different from the default, so a write is visible.
double otherLegalValue (P p)
{
    // Picks range.max unless the default already sits there, in which case it picks range.min. The
    // catalog test requires min < max, so the result never equals the default. For example, a
    // default of 1.0 in [0.25, 4.0] gives 4.0.
    const auto range = parameterRange (p);
    return defaultValue (p) == range.max ? range.min : range.max;
}

TEST (ParameterBlocks, DefaultGlobalBlock)
{
    // Pins the defaults of enum, integer, flag and array members, plus a few doubles, that the
    // catalog-driven loop below does not reach.
    const GlobalParameters g;

    EXPECT_EQ (g.filterType, FilterType::off);
    EXPECT_EQ (g.rootNote, 60);
    EXPECT_TRUE (g.tempoOn);
    EXPECT_EQ (g.layerSwitches, (std::array<bool, 4> { true, false, false, false }));

    // The braced list copies the seven flags, so one loop checks that every one of them starts
    // off.
    for (bool on : { g.delayOn, g.reverbOn, g.driveOn, g.chorusOn, g.diffusionOn, g.layersOn, g.metronomeOn })
        EXPECT_FALSE (on);

    EXPECT_EQ (g.gain, 0.7);
    EXPECT_EQ (g.tempo, 120.0);
    EXPECT_EQ (g.metronomeMeter, 2.0);
    EXPECT_EQ (g.layerAirPitch, 12.0);
}

TEST (ParameterBlocks, DefaultRegionBlock)
{
    const RegionParameters r;

    EXPECT_EQ (r.playbackMode, PlaybackMode::loop);
    EXPECT_EQ (r.grainDensity, 20.0);
    EXPECT_EQ (r.grainSync, 6.0);
    EXPECT_EQ (r.grainPitchMask, 145.0);
}

// Every field of a default block holds the catalog default, and get reads the field of
// every parameter of the other scope as its default.
TEST (ParameterBlocks, DefaultBlocksHoldTheCatalogDefaults)
{
    const GlobalParameters g;
    const RegionParameters r;

    // Each block is asked about every parameter, including those of the other scope, which get
    // answers with the catalog default instead of a field.
    for (auto p : allParameters())
    {
        EXPECT_EQ (g.get (p), defaultValue (p)) << nameOf (p);
        EXPECT_EQ (r.get (p), defaultValue (p)) << nameOf (p);
    }
}

// Writing one parameter changes exactly its own field: a switch case that points at the
// wrong field shows up as a second parameter moving or as no change.
template <typename Block>
void checkEachParameterHasItsOwnField (bool regionScope)
{
    for (auto p : allParameters())
    {
        // Parameters of the other scope are skipped, because the block keeps no field for them.
        if (isRegionParameter (p) != regionScope)
            continue;

        // A fresh default block for each parameter keeps a write from one pass from leaking into
        // the next.
        Block block;
        const double v = otherLegalValue (p);
        // set returns the value it stored; v is already legal, so constraining leaves it
        // unchanged.
        EXPECT_EQ (block.set (p, v), v) << nameOf (p);
        EXPECT_EQ (block.get (p), v) << nameOf (p);
        EXPECT_NE (block, Block {}) << nameOf (p);

        // Every other parameter, of either scope, must still read as its default after the single
        // write.
        for (auto q : allParameters())
        {
            if (q != p)
            {
                EXPECT_EQ (block.get (q), defaultValue (q)) << nameOf (p) << " moved " << nameOf (q);
            }
        }

        // Writing the default back must make the block equal a fresh one again, so set leaves no
        // other trace.
        block.set (p, defaultValue (p));
        EXPECT_EQ (block, Block {}) << nameOf (p);
    }
}

TEST (ParameterBlocks, EachGlobalParameterHasItsOwnField)
{
    checkEachParameterHasItsOwnField<GlobalParameters> (false);
}

TEST (ParameterBlocks, EachRegionParameterHasItsOwnField)
{
    checkEachParameterHasItsOwnField<RegionParameters> (true);
}

TEST (ParameterBlocks, ParametersOfTheOtherScopeAreNeitherStoredNorRead)
{
    GlobalParameters g;
    // For a parameter of the other scope, set still returns a constrained value (2.0 for 5.0) but
    // stores nothing. The block stays equal to a default one, and get reads the default 0.1.
    EXPECT_EQ (g.set (P::grainSize, 5.0), 2.0);
    EXPECT_EQ (g, GlobalParameters {});
    EXPECT_EQ (g.get (P::grainSize), 0.1);

    RegionParameters r;
    EXPECT_EQ (r.set (P::gain, kNaN), 0.7);
    // 3.5 rounds to 4.0 even though the block never keeps chorusVoices.
    EXPECT_EQ (r.set (P::chorusVoices, 3.5), 4.0);
    EXPECT_EQ (r, RegionParameters {});
    EXPECT_EQ (r.get (P::tempo), 120.0);
}

TEST (ParameterBlocks, SetConstrainsWhatItStores)
{
    struct Case
    {
        P p;
        double value, stored;
    };

    // Each row exercises one constraint rule: clamp to the maximum, round a half step upward, NaN
    // to default, and round or clamp at the minimum. For -24.5 the result is -24 whichever of the
    // two comes first.
    const Case globalCases[] = {
        { P::filterCutoff, 50000.0, 20000.0 },
        { P::chorusVoices, 3.5, 4.0 },
        { P::tempo, kNaN, 120.0 },
        { P::layerBodyPitch, -24.5, -24.0 },
        { P::metronomeMeter, 2.5, 3.0 },
    };

    for (const auto& c : globalCases)
    {
        // Each case starts from its own block, so one row's write cannot affect another row.
        GlobalParameters g;
        g.tempo = 90.0; // NaN must give the default, not keep what was there
        EXPECT_EQ (g.set (c.p, c.value), c.stored) << nameOf (c.p);
        EXPECT_EQ (g.get (c.p), c.stored) << nameOf (c.p);
    }

    // grainSync 0 is below its minimum 1, pitchSeed 12.5 rounds to 13, speed -1 clamps to 0.25,
    // and NaN density falls back to 20.
    const Case regionCases[] = {
        { P::grainSync, 0.0, 1.0 },
        { P::pitchSeed, 12.5, 13.0 },
        { P::speed, -1.0, 0.25 },
        { P::grainDensity, kNaN, 20.0 },
    };

    for (const auto& c : regionCases)
    {
        RegionParameters r;
        // Density starts at 50, so the NaN row proves the stored value is the default and not the
        // previous one.
        r.grainDensity = 50.0;
        EXPECT_EQ (r.set (c.p, c.value), c.stored) << nameOf (c.p);
        EXPECT_EQ (r.get (c.p), c.stored) << nameOf (c.p);
    }
}

TEST (ParameterBlocks, EqualityComparesEveryMemberByValue)
{
    GlobalParameters a, b;
    EXPECT_EQ (a, b);
    // Setting a member to the value it already holds leaves the blocks equal.
    b.set (P::gain, 0.7);
    EXPECT_EQ (a, b);

    GlobalParameters withNaN;
    withNaN.gain = kNaN; // copied in, not set
    // Members are compared with double ==, so a NaN member makes the block unequal even to itself.
    EXPECT_NE (withNaN, withNaN);

    GlobalParameters negativeZero;
    // -0.0 == 0.0 is true, so a negative zero still matches the default block.
    negativeZero.filterEnvelope = -0.0;
    EXPECT_EQ (negativeZero, GlobalParameters {});

    // Each lambda changes one non-catalog or less common member. A member left out of the
    // comparison would let its change pass as equal.
    const std::function<void (GlobalParameters&)> globalChanges[] = {
        [] (auto& g) { g.filterType = FilterType::bandPass; },
        [] (auto& g) { g.delayOn = true; },
        [] (auto& g) { g.reverbOn = true; },
        [] (auto& g) { g.rootNote = 61; },
        [] (auto& g) { g.tempoOn = false; },
        [] (auto& g) { g.driveOn = true; },
        [] (auto& g) { g.chorusOn = true; },
        [] (auto& g) { g.diffusionOn = true; },
        [] (auto& g) { g.layersOn = true; },
        [] (auto& g) { g.layerSwitches[3] = true; },
        [] (auto& g) { g.metronomeOn = true; },
        [] (auto& g) { g.metronomeLevel = 0.5; },
    };

    for (std::size_t i = 0; i < std::size (globalChanges); ++i)
    {
        GlobalParameters g;
        globalChanges[i] (g);
        EXPECT_NE (g, GlobalParameters {}) << "change " << i;
        // == is checked as well as !=, in case the two operators are defined separately.
        EXPECT_FALSE (g == GlobalParameters {}) << "change " << i;
    }

    RegionParameters grain;
    grain.playbackMode = PlaybackMode::grain;
    EXPECT_NE (grain, RegionParameters {});

    RegionParameters regionWithNaN;
    regionWithNaN.grainLevelVariation = kNaN;
    EXPECT_NE (regionWithNaN, regionWithNaN);
}

TEST (ParameterBlocks, ConstrainedMendsParametersAndKeepsTheRest)
{
    RegionParameters r;
    r.playbackMode = PlaybackMode::grain;
    r.pitchSeed = 12.7;
    r.grainDensity = kNaN;
    r.speed = 100.0;
    r.grainSync = 0.0;
    r.scanRate = -0.3; // legal: untouched

    // constrained returns a copy with each catalog parameter passed through constrainValue: 12.7
    // rounds to 13, NaN becomes 20, 100 clamps to 4 and 0 clamps to 1.
    const auto mended = r.constrained();
    EXPECT_EQ (mended.pitchSeed, 13.0);
    EXPECT_EQ (mended.grainDensity, 20.0);
    EXPECT_EQ (mended.speed, 4.0);
    EXPECT_EQ (mended.grainSync, 1.0);
    EXPECT_EQ (mended.scanRate, -0.3);
    EXPECT_EQ (mended.playbackMode, PlaybackMode::grain);
    EXPECT_EQ (r.pitchSeed, 12.7); // the original is left alone

    GlobalParameters g;
    g.filterType = FilterType::highPass;
    g.rootNote = 200; // not a catalog parameter: copied as it is
    g.tempoOn = false;
    g.layersOn = true;
    g.layerSwitches = { false, true, true, false };
    // 2.5 voices rounds to 3, gain -3 clamps to 0, and NaN tempo becomes the default 120.
    g.chorusVoices = 2.5;
    g.gain = -3.0;
    g.tempo = kNaN;

    const auto mendedGlobal = g.constrained();
    EXPECT_EQ (mendedGlobal.chorusVoices, 3.0);
    EXPECT_EQ (mendedGlobal.gain, 0.0);
    EXPECT_EQ (mendedGlobal.tempo, 120.0);
    EXPECT_EQ (mendedGlobal.filterType, FilterType::highPass);
    EXPECT_EQ (mendedGlobal.rootNote, 200);
    EXPECT_FALSE (mendedGlobal.tempoOn);
    EXPECT_TRUE (mendedGlobal.layersOn);
    EXPECT_EQ (mendedGlobal.layerSwitches, (std::array<bool, 4> { false, true, true, false }));

    // A constrained block is a fixed point.
    EXPECT_EQ (mendedGlobal.constrained(), mendedGlobal);
    // Constraining again changes nothing. The equality holds only because the mended blocks
    // contain no NaN, which would compare unequal.
    EXPECT_EQ (mended.constrained(), mended);
}

} // namespace
} // namespace quillmere
