// Render settings derived from a sound: rounded and truncated lengths, tempo and effect
// switches, empty and short regions, chaos bases taken before chaos, the X/Y axes, and the
// grain settings of a region.
#include "engine/host/EngineSnapshot.h"
#include "engine/RenderSettings.h"

#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"
#include "model/PerformanceState.h"
#include "model/SoundSnapshot.h"
#include "model/Uuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// Both types must stay trivially copyable; if a member breaks that, the build fails here rather
// than at run time.
static_assert (std::is_trivially_copyable_v<EngineSnapshot>);
static_assert (std::is_trivially_copyable_v<RenderSettings>);
// The build must be declared noexcept even for an empty sound, default performance and zero source
// length; this is checked at compile time and never calls the function.
static_assert (noexcept (buildRenderSettings (SoundSnapshot {}, PerformanceState {}, SourceLength {})));

// A source of 48000 frames at 48000 Hz, so one second long; the region-frame cases below use the
// same pair.
constexpr SourceLength kOneSecond { 48000, 48000.0 };

// Only the last byte is set, so distinct n give distinct, repeatable ids, and equal n deliberately
// give equal ids.
Uuid idNumbered (std::uint8_t n)
{
    Uuid id;
    id.bytes[15] = n;
    return id;
}

// By default the region spans 0.25 to 0.75 of the source; its two flags are passed as true and
// false.
GrainRegion regionInSlot (int slot, std::uint8_t idNumber, const RegionParameters& parameters = {},
                          double start = 0.25, double end = 0.75)
{
    return GrainRegion (idNumbered (idNumber), slot, start, end, true, false, parameters);
}

// No active region id is passed, so the active slot is left to makeSoundSnapshot; the empty-slot
// test shows the slot that results.
SoundSnapshot snapshotOf (const GlobalParameters& global, const std::vector<GrainRegion>& regions)
{
    return makeSoundSnapshot (global, regions, std::nullopt);
}

// Note, grain and loop lengths round half away from zero, while filter-envelope lengths truncate;
// both are held at one sample at least. For example, 0.0200125 s at 48 kHz is 960.6 samples,
// giving 961 and 960.
TEST (RenderSettingsTest, FilterEnvelopeLengthsTruncateWhereOtherLengthsRound)
{
    struct Case
    {
        double sampleRate;
        double seconds;
        std::int64_t rounded;
        std::int64_t truncated;
    };
    const Case cases[] = {
        { 48000.0, 0.0200125, 961, 960 },    // 960.6
        { 44100.0, 0.0200125, 883, 882 },    // 882.55
        { 8000.0, 0.0206, 165, 164 },        // 164.8
        { 64.0, 0.0234375, 2, 1 },           // exactly 1.5: halves round away from zero
        { 32.0, 0.0234375, 1, 1 },           // 0.75: truncates to 0, held at one sample
        { 192000.0, 0.0390625, 7500, 7500 },
    };

    for (const auto& c : cases)
    {
        GlobalParameters global;
        // All six envelope times get the same seconds, so one rounded and one truncated value
        // covers each of them.
        for (const auto p : { P::noteAttack, P::noteRelease, P::noteDecay, P::filterAttack, P::filterDecay, P::filterRelease })
            global.set (p, c.seconds);

        const auto settings = buildGlobalRenderSettings (global, c.sampleRate);
        SCOPED_TRACE (testing::Message() << c.seconds << " s at " << c.sampleRate << " Hz");
        EXPECT_EQ (settings.noteAttackSamples, c.rounded);
        EXPECT_EQ (settings.noteReleaseSamples, c.rounded);
        EXPECT_EQ (settings.noteDecaySamples, c.rounded);
        EXPECT_EQ (settings.filterAttackSamples, c.truncated);
        EXPECT_EQ (settings.filterDecaySamples, c.truncated);
        EXPECT_EQ (settings.filterReleaseSamples, c.truncated);

        RegionParameters region;
        for (const auto p : { P::grainSize, P::loopCrossfade, P::loopFadeIn, P::loopFadeOut })
            region.set (p, c.seconds);

        // The single region sits in slot 0 of a source of a million frames at the case's rate;
        // only slot 0 is read.
        const auto part = buildRenderSettings (snapshotOf ({}, { regionInSlot (0, 1, region) }), {},
                                               { 1000000, c.sampleRate }).regions[0];
        EXPECT_EQ (part.grain.length, c.rounded);
        EXPECT_EQ (part.loopCrossfadeSamples, c.rounded);
        EXPECT_EQ (part.loopFadeInSamples, c.rounded);
        EXPECT_EQ (part.loopFadeOutSamples, c.rounded);
    }

    // The region-voice fades: 5 ms at 44.1 kHz is exactly 220.5 samples.
    const auto fades = buildGlobalRenderSettings ({}, 44100.0);
    // 220.5 samples round up to 221.
    EXPECT_EQ (fades.regionAttackSamples, 221);
    // 11025 samples are 0.25 s at 44.1 kHz.
    EXPECT_EQ (fades.regionReleaseSamples, 11025);
}

// The tempo switch gates the source: with tempo off, both the tempo and host following read as
// off, whatever the source value. Meter values map to beats per bar as traced here: 2 gives 4, 5
// gives 3.5 and 0 gives 2.
TEST (RenderSettingsTest, TempoSwitchAndMeter)
{
    struct Case
    {
        bool tempoOn;
        double tempoSource;
        double meter;
        double tempo;
        bool followHost;
        double beatsPerBar;
    };
    const Case cases[] = {
        { true, 0.0, 2.0, 95.0, false, 4.0 },
        { true, 1.0, 5.0, 95.0, true, 3.5 },  // 7/8
        { false, 1.0, 2.0, 0.0, false, 4.0 }, // off: no tempo and no host, whatever the source says
        { false, 0.0, 0.0, 0.0, false, 2.0 },
    };

    for (const auto& c : cases)
    {
        GlobalParameters global;
        global.tempoOn = c.tempoOn;
        // The tempo parameter is always 95, so only the switch decides whether 95 or 0 comes out.
        global.set (P::tempo, 95.0);
        global.set (P::tempoSource, c.tempoSource);
        global.set (P::metronomeMeter, c.meter);

        const auto settings = buildGlobalRenderSettings (global, 48000.0);
        SCOPED_TRACE (testing::Message() << "tempoOn " << c.tempoOn << " source " << c.tempoSource);
        EXPECT_EQ (settings.tempo, c.tempo);
        EXPECT_EQ (settings.followHostTempo, c.followHost);
        EXPECT_EQ (settings.beatsPerBar, c.beatsPerBar);
    }
}

// Turning drive or chorus off zeroes only that effect's mix; amount, rate, depth and voice count
// pass through unchanged, so turning it back on restores the same sound.
TEST (RenderSettingsTest, DriveOrChorusOffSilencesOnlyItsMix)
{
    struct Case
    {
        bool driveOn;
        bool chorusOn;
        double driveMix;
        double chorusMix;
    };
    const Case cases[] = {
        { true, true, 0.6, 0.4 },
        { false, true, 0.0, 0.4 },
        { true, false, 0.6, 0.0 },
        { false, false, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        GlobalParameters global;
        global.driveOn = c.driveOn;
        global.chorusOn = c.chorusOn;
        global.set (P::driveAmount, 12.0);
        global.set (P::driveMix, 0.6);
        global.set (P::chorusRate, 1.5);
        global.set (P::chorusDepth, 0.25);
        global.set (P::chorusMix, 0.4);
        global.set (P::chorusVoices, 5.0);

        const auto settings = buildGlobalRenderSettings (global, 48000.0).driveChorus;
        SCOPED_TRACE (testing::Message() << "drive " << c.driveOn << " chorus " << c.chorusOn);
        EXPECT_EQ (settings.driveMix, c.driveMix);
        EXPECT_EQ (settings.chorusMix, c.chorusMix);
        EXPECT_EQ (settings.driveAmount, 12.0);
        EXPECT_EQ (settings.chorusRate, 1.5);
        EXPECT_EQ (settings.chorusDepth, 0.25);
        // The voice count of 5.0 comes out as the integer 5.
        EXPECT_EQ (settings.chorusVoices, 5);
    }
}

TEST (RenderSettingsTest, GlobalBlocksReachTheirEffects)
{
    GlobalParameters global;
    global.delayOn = true;
    global.set (P::delayTime, 0.5);
    global.set (P::delayFeedback, 0.7);
    global.reverbOn = true;
    global.set (P::reverbDecay, 6.0);
    global.layersOn = true;
    global.layerSwitches = { false, true, true, false };
    global.set (P::layerAirPitch, 7.0);
    global.set (P::layerBodyLevel, 0.25);
    global.diffusionOn = true;
    global.set (P::diffusionAmount, 0.8);
    global.set (P::motionSmoothing, 0.6);
    global.set (P::gain, 0.5);

    const auto settings = buildGlobalRenderSettings (global, 48000.0);
    EXPECT_EQ (settings.gain, 0.5f);
    // Delay and reverb are compared as whole blocks; their last fields are not set in this test.
    EXPECT_EQ (settings.delay, (DelaySettings { true, 0.5, 0.7, 0.3 }));
    EXPECT_EQ (settings.reverb, (ReverbSettings { true, 0.5, 6.0, 0.3 }));
    EXPECT_TRUE (settings.layers.layersOn);
    EXPECT_FALSE (settings.layers.layers[0].on);
    EXPECT_TRUE (settings.layers.layers[1].on);
    // Seven semitones give a ratio of 2^(7/12), about 1.49831.
    EXPECT_NEAR (settings.layers.layers[1].pitchRatio, 1.4983070768766815, 1e-12);
    // Layer 2's pitch is not set, yet its ratio is 0.5, one octave down; only its level of 0.25
    // comes from the parameters.
    EXPECT_NEAR (settings.layers.layers[2].pitchRatio, 0.5, 1e-12);
    EXPECT_EQ (settings.layers.layers[2].level, 0.25f);
    EXPECT_EQ (settings.diffusion, (DiffusionSettings { true, 0.8, 0.5 }));
    // A smoothing value of 0.6 comes out as 0.18 seconds.
    EXPECT_NEAR (settings.motionSmoothingSeconds, 0.18, 1e-12);

    // The default layer block of the effects is the one default parameters give.
    EXPECT_EQ (buildGlobalRenderSettings ({}, 48000.0).layers, LayerSettings {});
}

// A slot with no region must carry fixed defaults, not a previous region's values. The active slot
// is the lowest present slot, or 0 when there are none.
TEST (RenderSettingsTest, EmptySlotsHoldTheDefaultsAndTheActiveSlotIsNeverNegative)
{
    RegionParameters grainy;
    grainy.playbackMode = PlaybackMode::grain;
    // 0.3 s at 48 kHz is 14400 samples, which is the length each present slot must show.
    grainy.set (P::grainSize, 0.3);

    struct Case
    {
        std::vector<GrainRegion> regions;
        int activeSlot;
        std::array<bool, 4> present;
    };
    const Case cases[] = {
        { {}, 0, { false, false, false, false } },
        { { regionInSlot (2, 1, grainy) }, 2, { false, false, true, false } },
        { { regionInSlot (3, 1, grainy), regionInSlot (1, 2, grainy) }, 1, { false, true, false, true } },
    };

    for (const auto& c : cases)
    {
        const auto snapshot = snapshotOf ({}, c.regions);
        const auto settings = buildRenderSettings (snapshot, {}, kOneSecond);
        SCOPED_TRACE (testing::Message() << c.regions.size() << " regions");
        EXPECT_EQ (settings.global.activeSlot, c.activeSlot);

        for (std::size_t slot = 0; slot < 4; ++slot)
        {
            const auto& part = settings.regions[slot];
            EXPECT_EQ (part.present, c.present[slot]) << "slot " << slot;
            if (part.present)
            {
                // A present slot is checked only for its own length; every other check applies to
                // empty slots.
                EXPECT_EQ (part.grain.length, 14400);
                continue;
            }

            EXPECT_FALSE (part.audible);
            EXPECT_FALSE (part.keyDown);
            EXPECT_FALSE (part.touch.has_value());
            EXPECT_FALSE (part.attackOverrideSamples.has_value());
            const auto& grain = part.grain;
            EXPECT_EQ (grain.length, 1);
            EXPECT_EQ (grain.interval, 1.0);
            EXPECT_EQ (grain.position, 0.5);
            EXPECT_EQ (grain.transpositionRatio, 1.0);
            EXPECT_EQ (grain.overlapGain, 1.0f);
            EXPECT_EQ (grain.minimumLength, 1);
            // An empty slot's maximum length is the largest int64, so no cap applies.
            EXPECT_EQ (grain.maximumLength, std::numeric_limits<std::int64_t>::max());
            EXPECT_EQ (grain.grainAttack, 0.5);
            EXPECT_EQ (grain.grainRelease, 0.5);
            // 4095 has the twelve lowest bits set.
            EXPECT_EQ (grain.pattern.quantizeMask, 4095u);
            EXPECT_EQ (grain.pattern.patternMask, 4095u);
            EXPECT_EQ (grain.pattern.range, 12);
            EXPECT_EQ (grain.pattern.variation, 0.5);
            EXPECT_EQ (grain.pattern.stability, 0.6);
            EXPECT_EQ (grain.pattern.motifLength, 4);
            EXPECT_EQ (grain.pattern.seed, 1u);
            EXPECT_TRUE (grain.pattern.retrigger);
        }
    }

    // A snapshot claiming an active slot of -1 with regions in use still plays slot 0.
    auto claimed = snapshotOf ({}, { regionInSlot (0, 1) });
    // Overwriting the field bypasses makeSoundSnapshot, so the build itself must clamp a negative
    // slot to 0.
    claimed.activeSlot = -1;
    EXPECT_EQ (buildRenderSettings (claimed, {}, kOneSecond).global.activeSlot, 0);
}

// Each region plays at least 10 ms of source, which is 480 frames at 48 kHz. A too-short span is
// widened around its centre and pushed back inside the source: 0.5 to 0.5 centres on 24000, giving
// 23760 to 24240.
TEST (RenderSettingsTest, RegionFramesKeepAtLeastTenMilliseconds)
{
    struct Case
    {
        double start;
        double end;
        SourceLength source;
        std::int64_t first;
        std::int64_t end_;
    };
    // Second case: the centre is 0.5001 × 48000 = 24004.8, which rounds to 24005, and ±240 gives
    // 23765 to 24245. A 50-frame source is shorter than 480 frames, so it plays 0 to 50.
    const Case cases[] = {
        { 0.5, 0.5, { 48000, 48000.0 }, 23760, 24240 },   // widened around its centre
        { 0.5, 0.5002, { 48000, 48000.0 }, 23765, 24245 },
        { 1.0, 1.0, { 48000, 48000.0 }, 47520, 48000 },   // stops at the end of the source
        { 0.25, 0.75, { 48000, 48000.0 }, 12000, 36000 },
        { 0.0, 0.0, { 44100, 44100.0 }, 0, 441 },
        { 0.3, 0.3, { 50, 48000.0 }, 0, 50 },             // a source shorter than 10 ms plays whole
    };

    for (const auto& c : cases)
    {
        const auto snapshot = snapshotOf ({}, { regionInSlot (1, 1, {}, c.start, c.end) });
        // The region was put in slot 1, so that slot is the one read.
        const auto part = buildRenderSettings (snapshot, {}, c.source).regions[1];
        SCOPED_TRACE (testing::Message() << c.start << ".." << c.end << " over " << c.source.frames);
        EXPECT_EQ (part.startFrame, c.first);
        EXPECT_EQ (part.endFrame, c.end_);
    }
}

// Each region records the pre-chaos value and weight of its five chaos-driven parameters. These
// bases must be the same at chaos 0, 0.5 and 1, while the parameters themselves carry chaos.
TEST (RenderSettingsTest, ChaosBasesComeFromTheRegionBeforeChaos)
{
    RegionParameters a;
    a.set (P::grainPositionJitter, 0.3);
    a.set (P::grainPitchJitter, 3.0); // a quarter of 12 on a square curve: half way
    a.set (P::stereoSpread, 0.2);
    a.set (P::grainReverse, 0.1);
    a.set (P::grainSizeVariation, 0.4);

    RegionParameters b;
    b.set (P::grainPositionJitter, 0.05);

    struct Expected
    {
        P parameter;
        double base;
        double weight;
    };
    // Bases are listed in a fixed parameter order with fixed weights of 0.5, 0.45, 0.4, 0.4 and
    // 0.6. The pitch-jitter base is the normalised 0.5, not the raw 3.
    const Expected expectedA[] = {
        { P::grainPositionJitter, 0.3, 0.5 }, { P::grainPitchJitter, 0.5, 0.45 }, { P::stereoSpread, 0.2, 0.4 },
        { P::grainReverse, 0.1, 0.4 },        { P::grainSizeVariation, 0.4, 0.6 },
    };

    for (const double chaos : { 0.0, 0.5, 1.0 })
    {
        GlobalParameters global;
        global.set (P::chaos, chaos);
        // Two regions sharing an id: each still takes its own bases.
        const auto snapshot = snapshotOf (global, { regionInSlot (0, 7, a), regionInSlot (3, 7, b) });
        const auto settings = buildRenderSettings (snapshot, {}, kOneSecond);
        SCOPED_TRACE (testing::Message() << "chaos " << chaos);

        for (std::size_t i = 0; i < std::size (expectedA); ++i)
        {
            const auto& base = settings.regions[0].chaosBases[i];
            EXPECT_EQ (base.parameter, expectedA[i].parameter) << i;
            EXPECT_NEAR (base.base, expectedA[i].base, 1e-12) << i;
            EXPECT_EQ (base.weight, expectedA[i].weight) << i;
        }
        // Region b in slot 3 keeps its own 0.05, not a's 0.3.
        EXPECT_NEAR (settings.regions[3].chaosBases[0].base, 0.05, 1e-12);

        // The parameters and grain settings themselves are those after chaos.
        const auto jitter = std::min (1.0, 0.3 + chaos * chaos * 0.5);
        EXPECT_NEAR (settings.regions[0].parameters.grainPositionJitter, jitter, 1e-12);
        // The grain block's jitter must match the post-chaos parameter, not the base.
        EXPECT_NEAR (settings.regions[0].grain.positionJitter, jitter, 1e-12);
    }
}

// A grain-mode region takes its axes from the grain mapping; the other region takes them from the
// loop mapping. An inverted axis swaps low and high. Size, density and loop fades are scaled by
// the sample rate, and all other parameters by 1. A parameter with no axis target gives none but
// still keeps its parameter.
TEST (RenderSettingsTest, AxesTakeTheirTargetAndScaleFromTheModesMapping)
{
    struct Case
    {
        P parameter;
        AxisTarget target;
        bool scaledBySampleRate;
    };
    const Case cases[] = {
        { P::grainPosition, AxisTarget::grainPosition, false },
        { P::grainSize, AxisTarget::grainSize, true },
        { P::grainDensity, AxisTarget::grainDensity, true },
        { P::speed, AxisTarget::speed, false },
        { P::transpose, AxisTarget::transpose, false },
        { P::grainPositionJitter, AxisTarget::grainPositionJitter, false },
        { P::filterCutoff, AxisTarget::filterCutoff, false },
        { P::stereoSpread, AxisTarget::stereoSpread, false },
        { P::regionLevel, AxisTarget::regionLevel, false },
        { P::chaos, AxisTarget::chaos, false },
        { P::loopFadeIn, AxisTarget::loopFadeIn, true },
        { P::loopFadeOut, AxisTarget::loopFadeOut, true },
        { P::grainReverse, AxisTarget::none, false },
        { P::delayMix, AxisTarget::none, false },
    };

    constexpr double kRate = 44100.0;
    RegionParameters grainy;
    grainy.playbackMode = PlaybackMode::grain;
    // Slot 0 is in grain mode and slot 1 keeps the default mode; the expected values show slot 1
    // using the loop mapping.
    const auto snapshot = snapshotOf ({}, { regionInSlot (0, 1, grainy), regionInSlot (1, 2) });

    for (const auto& c : cases)
    {
        // The grain mapping carries the parameter on x, inverted on y; the loop mapping the
        // same swapped, so each region shows which mapping it took.
        PerformanceState performance;
        // The inverted grain y axis must read 0.9 to 0.2.
        performance.grainMapping = { MappingAxis (c.parameter, 0.2, 0.9, false), MappingAxis (c.parameter, 0.2, 0.9, true) };
        // The loop mapping inverts x instead, so slot 1's x runs 0.6 to 0.1.
        performance.loopMapping = { MappingAxis (c.parameter, 0.1, 0.6, true), MappingAxis (c.parameter, 0.1, 0.6, false) };

        const auto settings = buildRenderSettings (snapshot, performance, { 44100, kRate });
        const auto scale = c.scaledBySampleRate ? kRate : 1.0;
        SCOPED_TRACE (testing::Message() << parameterKey (c.parameter));

        struct Expected
        {
            const AxisSettings& axis;
            double low;
            double high;
        };
        const Expected axes[] = {
            { settings.regions[0].xAxis, 0.2, 0.9 },
            { settings.regions[0].yAxis, 0.9, 0.2 },
            { settings.regions[1].xAxis, 0.6, 0.1 },
            { settings.regions[1].yAxis, 0.1, 0.6 },
        };
        for (const auto& expected : axes)
        {
            EXPECT_EQ (expected.axis.target, c.target);
            EXPECT_EQ (expected.axis.parameter, c.parameter);
            EXPECT_EQ (expected.axis.scale, scale);
            EXPECT_EQ (expected.axis.low, expected.low);
            EXPECT_EQ (expected.axis.high, expected.high);
        }
    }
}

// A soloed region makes only itself audible, so slot 0 and the disabled slot 2 are silent. A key
// and touch still reach the disabled slot. The motion target is the active region, which here is
// the soloed one in slot 1.
TEST (RenderSettingsTest, PerformanceAndAudibilityReachTheParts)
{
    GrainRegion soloed = regionInSlot (1, 2);
    soloed.isSoloed = true;
    GrainRegion muted = regionInSlot (2, 3);
    muted.isEnabled = false;
    // The active id, 2, belongs to the soloed region in slot 1.
    const auto snapshot = makeSoundSnapshot ({}, std::vector { regionInSlot (0, 1), soloed, muted }, idNumbered (2));

    PerformanceState performance;
    // The touch lands on slot 2, the disabled region, whose key and touch position are checked
    // below.
    performance.touchDown (0, 2, { 0.25, 0.75 });
    performance.motionPlaying = true;

    const auto settings = buildRenderSettings (snapshot, performance, kOneSecond);
    struct Expected
    {
        bool audible;
        bool keyDown;
        bool motionTarget;
    };
    const Expected expected[] = { { false, false, false }, { true, false, true }, { false, true, false } };
    for (std::size_t slot = 0; slot < 3; ++slot)
    {
        const auto& part = settings.regions[slot];
        EXPECT_EQ (part.audible, expected[slot].audible) << slot;
        EXPECT_EQ (part.keyDown, expected[slot].keyDown) << slot;
        EXPECT_EQ (part.motionTarget, expected[slot].motionTarget) << slot;
    }
    EXPECT_TRUE (settings.global.motionPlaying);
    ASSERT_TRUE (settings.regions[2].touch.has_value());
    EXPECT_EQ (*settings.regions[2].touch, (PerformanceTouch { 0.25, 0.75 }));
}

// Length is size × rate and interval is rate ÷ density: 0.1 s at 48 kHz is 4800 samples, and 48000
// / 20 is 2400. The overlap gain uses the grain count, size × density; for example, 0.2 × 40 = 8.
TEST (RenderSettingsTest, GrainSettingsAreDerivedInSamples)
{
    struct Case
    {
        double size;
        double density;
        double attack;
        double release;
        std::int64_t length;
        double interval;
        float overlapGain;
    };
    // Hann windows (mean power 0.375): the gain keeps overlap × power at most 1, never boosts.
    const Case cases[] = {
        { 0.1, 20.0, 0.5, 0.5, 4800, 2400.0, 1.0f },                 // 2 × 0.375 < 1
        { 0.2, 40.0, 0.5, 0.5, 9600, 1200.0, 0.57735027f },          // 1 / sqrt(8 × 0.375)
        { 0.2, 40.0, 0.1, 0.1, 9600, 1200.0, 0.37796447f },          // power 0.2 × 0.375 + 0.8
        { 2.0, 100.0, 0.0, 0.0, 96000, 480.0, 0.070710678f },        // flat: 1 / sqrt(200)
    };

    for (const auto& c : cases)
    {
        RegionParameters region;
        region.set (P::grainSize, c.size);
        region.set (P::grainDensity, c.density);
        region.set (P::grainAttack, c.attack);
        region.set (P::grainRelease, c.release);
        region.set (P::grainShape, 3.0);

        const auto grain = buildRegionRenderSettings (region, 48000.0, 60);
        SCOPED_TRACE (testing::Message() << c.size << " s at " << c.density << " per second");
        EXPECT_EQ (grain.length, c.length);
        EXPECT_EQ (grain.interval, c.interval);
        // 240, 96000 and 24 samples are 5 ms, 2 s and 0.5 ms at 48 kHz, the same for every case.
        EXPECT_EQ (grain.minimumLength, 240);
        EXPECT_EQ (grain.maximumLength, 96000);
        EXPECT_EQ (grain.declickLength, 24.0);
        // The window shape 3.0 comes out as the integer 3.
        EXPECT_EQ (grain.windowShape, 3);

        // The gain is checked with shape 0, the window the case notes compute as Hann. Third case:
        // 8 × 0.875 = 7, giving 1 / sqrt(7) ≈ 0.378.
        region.set (P::grainShape, 0.0);
        EXPECT_FLOAT_EQ (buildRegionRenderSettings (region, 48000.0, 60).overlapGain, c.overlapGain);
    }
}

// The pitch pattern is rooted at (root note + transpose) mod 12, held in 0..11. For example, 0 − 5
// = −5 becomes 7, and 127 + 24 = 151 becomes 7.
TEST (RenderSettingsTest, PitchPatternIsRootedAtThePlayedPitchClass)
{
    struct Case
    {
        double transpose;
        int rootNote;
        int pitchClass;
    };
    const Case cases[] = {
        { 0.0, 60, 0 },
        { -3.0, 60, 9 },
        { 4.0, 62, 6 },
        { -5.0, 0, 7 },   // negative classes are brought into 0..11
        { -24.0, 1, 1 },
        { 24.0, 127, 7 },
    };

    // Each pitch mode is tried with every case; the inequality check below runs only for modes
    // above 0.
    for (const double scale : { 0.0, 2.0, 4.0 })
    {
        for (const auto& c : cases)
        {
            RegionParameters region;
            region.set (P::grainPitchMode, scale);
            region.set (P::pitchRoot, 2.0);
            region.set (P::pitchBehavior, 3.0);
            region.set (P::transpose, c.transpose);

            const auto grain = buildRegionRenderSettings (region, 48000.0, c.rootNote);
            SCOPED_TRACE (testing::Message() << "scale " << scale << " transpose " << c.transpose << " root " << c.rootNote);
            EXPECT_EQ (grain.pattern, buildPitchPatternSettings (region, c.pitchClass));
            // The transposition ratio is 2^(semitones/12), so −3 gives about 0.841.
            EXPECT_NEAR (grain.transpositionRatio, std::exp2 (c.transpose / 12.0), 1e-12);

            // The class matters: a played class one semitone away roots the pattern elsewhere.
            if (scale > 0.0)
            {
                EXPECT_NE (grain.pattern, buildPitchPatternSettings (region, (c.pitchClass + 1) % 12));
            }
        }
    }

    // Through the whole build, the project's root note is the one used.
    GlobalParameters global;
    // With transpose left at its default, 63 mod 12 gives class 3, which the pattern below must
    // match.
    global.rootNote = 63;
    RegionParameters region;
    region.set (P::grainPitchMode, 2.0);
    const auto part = buildRenderSettings (snapshotOf (global, { regionInSlot (0, 1, region) }), {}, kOneSecond).regions[0];
    EXPECT_EQ (part.grain.pattern, buildPitchPatternSettings (region, 3));
}

// A default engine snapshot holds the empty sound, with active slot −1, a default performance and
// every host value at zero.
TEST (RenderSettingsTest, DefaultEngineSnapshotIsTheEmptySound)
{
    const EngineSnapshot snapshot;
    EXPECT_EQ (snapshot.sound, SoundSnapshot {});
    EXPECT_EQ (snapshot.sound.activeSlot, -1);
    EXPECT_EQ (snapshot.performance, PerformanceState {});
    for (const auto value : snapshot.hostValues)
        EXPECT_EQ (value, 0.0f);
}

} // namespace
} // namespace quillmere
