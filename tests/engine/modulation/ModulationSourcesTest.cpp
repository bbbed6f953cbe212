// The scan and LFO sources of a voice: scan positions for every mode and direction, the
// one-shot end, tempo sync, retrigger switches and tempos no phase step can follow.
#include "engine/modulation/ModulationSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillmere
{
namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kControlSpan = 64; // the voice advances its modulation every 64 samples
constexpr std::int64_t kOneSecondRegion = 48000;

TEST (ModulationSourcesTest, ScanPositionForEveryModeAndDirection)
{
    struct Case
    {
        double position;
        double phase;
        ScanMode mode;
        double expected;
        bool finished;
    };
    const Case cases[] = {
        { 0.3, 0.9, ScanMode::off, 0.3, false },
        { 0.5, 0.7, ScanMode::loop, 0.2, false },
        { 0.5, -0.7, ScanMode::loop, 0.8, false },
        { 0.25, -1.5, ScanMode::loop, 0.75, false },
        { 0.0, -0.25, ScanMode::loop, 0.75, false },
        { 0.5, 0.7, ScanMode::pingPong, 0.8, false },   // 1.2 folds back
        { 0.5, -0.7, ScanMode::pingPong, 0.2, false },  // -0.2 folds up
        { 0.3, -1.5, ScanMode::pingPong, 0.8, false },
        { 0.5, 1.75, ScanMode::pingPong, 0.25, false }, // 2.25 is a whole cycle on
        { 0.5, 0.4, ScanMode::oneShot, 0.9, false },
        { 0.5, 0.5, ScanMode::oneShot, 1.0, true },
        { 0.5, 0.9, ScanMode::oneShot, 1.0, true },
        { 0.5, -0.4, ScanMode::oneShot, 0.1, false },
        { 0.5, -0.5, ScanMode::oneShot, 0.0, true },
        { 0.5, -1.0, ScanMode::oneShot, 0.0, true },
        { 1.0, 0.0, ScanMode::oneShot, 1.0, false }, // a scan that has not moved has not ended
        { 0.0, 0.0, ScanMode::oneShot, 0.0, false },
    };

    for (const auto& c : cases)
    {
        const auto scanned = scanPosition (c.position, c.phase, c.mode);
        EXPECT_NEAR (scanned.position, c.expected, 1e-12)
            << "p " << c.position << " phase " << c.phase << " mode " << static_cast<int> (c.mode);
        EXPECT_EQ (scanned.finished, c.finished)
            << "p " << c.position << " phase " << c.phase << " mode " << static_cast<int> (c.mode);
    }
}

TEST (ModulationSourcesTest, ScanModeIsTheIntegerPartOfTheStoredValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double value;
        ScanMode expected;
    };
    const Case cases[] = {
        { 0.0, ScanMode::off }, { 1.0, ScanMode::loop }, { 2.0, ScanMode::pingPong },
        { 3.0, ScanMode::oneShot }, { 2.7, ScanMode::pingPong }, { 4.0, ScanMode::off },
        { -1.0, ScanMode::off }, { nan, ScanMode::off },
    };
    for (const auto& c : cases)
        EXPECT_EQ (scanModeOf (c.value), c.expected) << c.value;
}

TEST (ModulationSourcesTest, ScansSweepTheRegionAtTheirRate)
{
    // Free rates cover scanRate region lengths a second; "1 bar" at 120 BPM in 4/4 is 2 s.
    struct Case
    {
        double mode;
        double rate;
        double sync;
        double tempo;
        double position;       // the grain position that the scan moves
        double expectedAfter1s;
    };
    const Case cases[] = {
        { 1.0, 0.25, 0.0, 120.0, 0.5, 0.75 },
        { 1.0, -0.25, 0.0, 120.0, 0.5, 0.25 },
        { 1.0, 1.5, 0.0, 120.0, 0.0, 0.5 },  // wraps past the end
        { 1.0, -1.5, 0.0, 120.0, 0.0, 0.5 }, // and past the start
        { 2.0, 1.25, 0.0, 120.0, 0.0, 0.75 }, // folds back from the end
        { 2.0, -0.5, 0.0, 120.0, 0.25, 0.25 }, // folds back from the start
        { 1.0, 0.25, 10.0, 120.0, 0.0, 0.5 }, // synced: half a bar
        { 1.0, -2.0, 10.0, 120.0, 0.0, 0.5 }, // synced scans run forward
        { 1.0, 0.25, 10.0, 0.0, 0.0, 0.25 },  // no tempo: the free rate
        { 0.0, 0.25, 0.0, 120.0, 0.4, 0.4 },  // off
    };

    for (const auto& c : cases)
    {
        RegionParameters region;
        region.scanMode = c.mode;
        region.scanRate = c.rate;
        region.scanSync = c.sync;

        ModulationSources sources;
        const ScanMode mode = scanModeOf (c.mode);
        for (int i = 0; i < 750; ++i) // 750 spans of 64 samples: one second
        {
            sources.step (kControlSpan, kSampleRate, kOneSecondRegion, c.tempo, 4.0, region);
            const double position = sources.scannedPosition (c.position, sources.scanPhase(), mode);
            ASSERT_TRUE (position >= 0.0 && position <= 1.0);
        }
        EXPECT_NEAR (sources.scannedPosition (c.position, sources.scanPhase(), mode),
                     c.expectedAfter1s, 1e-9)
            << "mode " << c.mode << " rate " << c.rate << " sync " << c.sync;
    }
}

TEST (ModulationSourcesTest, BackwardOneShotFinishesAtTheStart)
{
    RegionParameters region;
    region.scanMode = 3.0;
    region.scanRate = -1.0; // the whole region in one second, backwards

    ModulationSources sources;
    int spans = 0;
    double position = 0.5;
    while (! sources.isScanFinished() && spans < 10000)
    {
        const auto values = sources.step (kControlSpan, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
        position = sources.scannedPosition (0.5, values.scanPhase, ScanMode::oneShot);
        ++spans;
    }

    ASSERT_TRUE (sources.isScanFinished());
    EXPECT_EQ (position, 0.0);
    EXPECT_NEAR (spans * kControlSpan / kSampleRate, 0.5, 2.0 * kControlSpan / kSampleRate);

    // A finished scan stays put until it is restarted.
    const double phase = sources.scanPhase();
    for (int i = 0; i < 100; ++i)
        sources.step (kControlSpan, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
    EXPECT_EQ (sources.scanPhase(), phase);

    sources.retrigger (region);
    EXPECT_FALSE (sources.isScanFinished());
    EXPECT_EQ (sources.scanPhase(), 0.0);
}

TEST (ModulationSourcesTest, LfosFollowRateSyncShapeAndDepth)
{
    // Saw LFOs read -1 at phase 0 and rise by 2 per cycle; after a quarter second:
    // 0.2 Hz free gives phase 0.05, "1/4" at 120 BPM (2 Hz) gives 0.5, "1 bar" at 7/8 and
    // 60 BPM (3.5 s) gives 1/14.
    struct Case
    {
        double rate;
        double sync;
        double tempo;
        double beatsPerBar;
        double depth;
        double expectedPhase;
    };
    const Case cases[] = {
        { 0.2, 0.0, 120.0, 4.0, 1.0, 0.05 },
        { 0.2, 8.0, 120.0, 4.0, 1.0, 0.5 },
        { 0.2, 8.0, 0.0, 4.0, 1.0, 0.05 },
        { 5.0, 10.0, 60.0, 3.5, -0.5, 1.0 / 14.0 },
    };

    for (const auto& c : cases)
    {
        RegionParameters region;
        region.lfo1Shape = 2.0;
        region.lfo1Rate = c.rate;
        region.lfo1Sync = c.sync;
        region.lfo1Depth = c.depth;
        region.lfo2Shape = 3.0; // square: +1 in the first half-cycle
        region.lfo2Rate = c.rate;
        region.lfo2Sync = c.sync;
        region.lfo2Depth = c.depth;

        ModulationSources sources;
        const auto first = sources.step (kControlSpan, kSampleRate, kOneSecondRegion, c.tempo,
                                         c.beatsPerBar, region);
        EXPECT_DOUBLE_EQ (first.lfo1, -c.depth);
        EXPECT_DOUBLE_EQ (first.lfo2, c.depth);

        for (int i = 1; i < 12000 / kControlSpan; ++i)
            sources.step (kControlSpan, kSampleRate, kOneSecondRegion, c.tempo, c.beatsPerBar, region);
        sources.step (12000 % kControlSpan, kSampleRate, kOneSecondRegion, c.tempo, c.beatsPerBar, region);
        EXPECT_NEAR (sources.lfo1().currentPhase(), c.expectedPhase, 1e-9) << "sync " << c.sync;
        EXPECT_NEAR (sources.lfo2().currentPhase(), c.expectedPhase, 1e-9) << "sync " << c.sync;

        const auto later = sources.step (0, kSampleRate, kOneSecondRegion, c.tempo, c.beatsPerBar, region);
        EXPECT_NEAR (later.lfo1, (2.0 * c.expectedPhase - 1.0) * c.depth, 1e-9);
    }
}

TEST (ModulationSourcesTest, RetriggerRestartsOnlyWhatItsSwitchesAsk)
{
    struct Case
    {
        double scanRetrigger;
        double lfo1Retrigger;
        double lfo2Retrigger;
    };
    const Case cases[] = {
        { 1.0, 1.0, 1.0 }, { 0.0, 0.0, 0.0 }, { 1.0, 0.0, 0.0 }, { 0.0, 1.0, 0.0 }, { 0.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        RegionParameters region;
        region.scanMode = 1.0;
        region.lfo1Shape = 4.0; // sample & hold: its value must survive a restart
        region.lfo1Depth = 1.0;
        region.lfo1Rate = 3.0;
        region.lfo2Rate = 5.0;
        region.scanRetrigger = c.scanRetrigger;
        region.lfo1Retrigger = c.lfo1Retrigger;
        region.lfo2Retrigger = c.lfo2Retrigger;

        ModulationSources sources;
        for (int i = 0; i < 300; ++i)
            sources.step (kControlSpan, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
        const double scanPhase = sources.scanPhase();
        const double phase1 = sources.lfo1().currentPhase();
        const double phase2 = sources.lfo2().currentPhase();
        const double held = sources.step (0, kSampleRate, kOneSecondRegion, 120.0, 4.0, region).lfo1;

        sources.retrigger (region);
        EXPECT_EQ (sources.scanPhase(), c.scanRetrigger >= 0.5 ? 0.0 : scanPhase);
        EXPECT_EQ (sources.lfo1().currentPhase(), c.lfo1Retrigger >= 0.5 ? 0.0 : phase1);
        EXPECT_EQ (sources.lfo2().currentPhase(), c.lfo2Retrigger >= 0.5 ? 0.0 : phase2);
        EXPECT_EQ (sources.step (0, kSampleRate, kOneSecondRegion, 120.0, 4.0, region).lfo1, held);
    }
}

TEST (ModulationSourcesTest, TemposNoPhaseStepCanFollowReturnAtOnce)
{
    // Synced scan and LFOs at tempos a host may report. Each step must return, and the
    // scan phase and values must stay usable: finite, and within their ranges.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double tempo;
        double sampleRate;
        int samples;
    };
    const Case cases[] = {
        { 1e300, kSampleRate, kControlSpan },
        { std::numeric_limits<double>::max(), kSampleRate, 512 },
        { std::numeric_limits<double>::max(), 1e-3, 512 }, // an infinite scan advance
        { inf, kSampleRate, kControlSpan },
        { nan, kSampleRate, kControlSpan },
        { 120.0, 0.0, kControlSpan },
        { 120.0, nan, kControlSpan },
    };

    for (const auto& c : cases)
    {
        for (double mode = 1.0; mode <= 3.0; mode += 1.0)
        {
            RegionParameters region;
            region.scanMode = mode;
            region.scanSync = 1.0; // "1/64": the shortest division, the fastest rate
            region.lfo1Sync = 1.0;
            region.lfo1Depth = 1.0;
            region.lfo1Shape = 5.0;
            region.lfo2Depth = -1.0;
            region.lfo2Shape = 1.0;

            ModulationSources sources;
            for (int i = 0; i < 100; ++i)
            {
                const auto values = sources.step (c.samples, c.sampleRate, kOneSecondRegion, c.tempo,
                                                  4.0, region);
                ASSERT_TRUE (values.lfo1 >= -1.0 && values.lfo1 <= 1.0) << "tempo " << c.tempo;
                ASSERT_TRUE (values.lfo2 >= -1.0 && values.lfo2 <= 1.0) << "tempo " << c.tempo;
                ASSERT_TRUE (std::isfinite (values.scanPhase)) << "tempo " << c.tempo;
                const double position = sources.scannedPosition (0.5, values.scanPhase, scanModeOf (mode));
                ASSERT_TRUE (position >= 0.0 && position <= 1.0) << "tempo " << c.tempo;
            }
        }
    }
}

TEST (ModulationSourcesTest, AdvanceAndDepthZeroLeaveEverythingWhereStepWould)
{
    // A silent voice only advances its modulation, and an LFO at depth 0 gives no value: both
    // skip the values, so both must leave the scan, the phases and the random draws exactly
    // where full steps would, which the values of the next full step show.
    struct Case
    {
        double scanMode;
        double lfo1Shape;
        double lfo1Rate;
        double lfo2Shape;
        double lfo2Sync;
    };
    const Case cases[] = {
        { 1.0, 0.0, 0.3, 4.0, 0.0 },     // loop scan, sine, sample-and-hold
        { 2.0, 5.0, 7.0, 0.0, 8.0 },     // ping-pong, smooth random, synced sine
        { 3.0, 4.0, 19.0, 5.0, 10.0 },   // one-shot that reaches its end, fast random wraps
    };
    const int spans[] = { 64, 1, 500, 4096, 64, 37 };

    for (const auto& c : cases)
    {
        RegionParameters region;
        region.scanMode = c.scanMode;
        region.scanRate = 3.0;
        region.lfo1Shape = c.lfo1Shape;
        region.lfo1Rate = c.lfo1Rate;
        region.lfo1Depth = 0.7;
        region.lfo2Shape = c.lfo2Shape;
        region.lfo2Sync = c.lfo2Sync;
        region.lfo2Depth = -0.4;
        auto silent = region;
        silent.lfo1Depth = 0.0;
        silent.lfo2Depth = 0.0;

        ModulationSources stepped, advanced, atDepthZero;
        for (int round = 0; round < 20; ++round)
        {
            for (const int span : spans)
            {
                stepped.step (span, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
                advanced.advance (span, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
                const auto zero = atDepthZero.step (span, kSampleRate, kOneSecondRegion, 120.0, 4.0, silent);
                ASSERT_EQ (zero.lfo1, 0.0);
                ASSERT_EQ (zero.lfo2, 0.0);
            }
            for (auto* other : { &advanced, &atDepthZero })
            {
                ASSERT_EQ (other->scanPhase(), stepped.scanPhase()) << "scan mode " << c.scanMode;
                ASSERT_EQ (other->isScanFinished(), stepped.isScanFinished());
                ASSERT_EQ (other->lfo1().currentPhase(), stepped.lfo1().currentPhase());
                ASSERT_EQ (other->lfo2().currentPhase(), stepped.lfo2().currentPhase());
            }
        }

        const auto expected = stepped.step (64, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
        for (auto* other : { &advanced, &atDepthZero })
        {
            const auto values = other->step (64, kSampleRate, kOneSecondRegion, 120.0, 4.0, region);
            EXPECT_EQ (values.lfo1, expected.lfo1) << "shape " << c.lfo1Shape;
            EXPECT_EQ (values.lfo2, expected.lfo2) << "shape " << c.lfo2Shape;
            EXPECT_EQ (values.scanPhase, expected.scanPhase);
        }
    }
}

} // namespace
} // namespace quillmere
