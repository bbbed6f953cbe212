// The grain engine's block render: event timing, exact silence, the output stage (limiter
// hold, soft clip), the grain budget, transport, display values, host tempo and denormals.
#include "EngineTestRig.h"

#include "engine/DenormalGuard.h"
#include "engine/GrainEngine.h"
#include "engine/OutputStage.h"
#include "engine/fx/SoftClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

namespace quillmere
{
namespace
{

using namespace quillmere::test;

constexpr double kRate = 48000.0;

// Checks the half-open range [from, to) of x. The test uses == 0.0f, so a negative zero also
// counts as silence. The caller must keep to no greater than x.size().
bool allZero (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return std::all_of (x.begin() + static_cast<std::ptrdiff_t> (from), x.begin() + static_cast<std::ptrdiff_t> (to),
                        [] (float v) { return v == 0.0f; });
}

// Returns x.size() when every sample is zero, so a block that never sounds fails the comparison
// with the event's position instead of reading past the end. A NaN compares unequal to zero and so
// counts as sound.
std::size_t firstNonZero (const std::vector<float>& x)
{
    const auto it = std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; });
    return static_cast<std::size_t> (it - x.begin());
}

//==============================================================================
TEST (GrainEngineBlock, AnEventActsAtItsSampleAndOneAtZeroBeforeTheFirst)
{
    // A loop over a constant sounds from the first sample its envelope opens.
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    // The positions are the first sample, the second, one in the middle and the last sample of a
    // 256-sample block. A fresh rig is built for each, so nothing carries over from the previous
    // position.
    for (const std::int64_t position : { 0, 1, 100, 255 })
    {
        SCOPED_TRACE (position);
        EngineRig rig (source, oneRegion (RegionParameters {}));
        MidiScript midi;
        midi.noteOn (position, 60);
        // block reports true here because the note opened the envelope inside this block. In the
        // idle test below, the same call stays false while nothing plays.
        EXPECT_TRUE (rig.block (256, midi.range (256)));
        // Both channels are checked, so neither side may start a sample later than the event.
        EXPECT_EQ (firstNonZero (rig.left), static_cast<std::size_t> (position));
        EXPECT_EQ (firstNonZero (rig.right), static_cast<std::size_t> (position));
    }
}

TEST (GrainEngineBlock, SilenceIsExactlyZeroWhileModulationMoves)
{
    // 96000 frames are two seconds at 48 kHz, long enough for the scan and the LFO to wander
    // across the source.
    auto source = makeSource ({ noiseSignal (96000, 7, 0.5f) });

    auto p = grainParameters();
    p.scanMode = 1.0;        // loop scan
    p.scanRetrigger = 0.0;   // a gate does not restart it
    p.lfo1Target = 1.0;      // position
    p.lfo1Depth = 0.5;
    p.lfo1Retrigger = 0.0;

    // One engine idles half a second before PLAY, the other plays at once: the scan of the
    // first has moved on meanwhile.
    EngineRig idled (source, oneRegion (p));
    // 94 blocks of 256 samples are 24064 samples, just over the half second (24000 samples) the
    // opening comment speaks of.
    for (int i = 0; i < 94; ++i)
        EXPECT_FALSE (idled.block (256));
    // The test requires exact zeros, not just low levels, over every sample rendered so far, even
    // though the scan and LFO keep moving underneath.
    EXPECT_TRUE (allZero (idled.left, 0, idled.left.size()));
    EXPECT_TRUE (allZero (idled.right, 0, idled.right.size()));
    EXPECT_FALSE (idled.engine->isSounding());

    EngineRig direct (source, oneRegion (p));
    // Both rigs get the same PLAY and one block, so any difference in scan position comes only
    // from the idle half second.
    for (auto* rig : { &idled, &direct })
    {
        rig->engine->startPlaying();
        EXPECT_TRUE (rig->block (256));
        EXPECT_TRUE (rig->engine->isSounding());
    }

    const auto idledScan = idled.engine->regionDisplayState (0).scanPosition;
    const auto directScan = direct.engine->regionDisplayState (0).scanPosition;
    ASSERT_TRUE (idledScan.has_value());
    ASSERT_TRUE (directScan.has_value());
    // Adding 1 before fmod folds the difference into [0, 1) around the loop. For example, idled
    // 0.05 and direct 0.98 give 0.05 − 0.98 + 1 = 0.07.
    const double moved = std::fmod (*idledScan - *directScan + 1.0, 1.0);
    EXPECT_GT (moved, 0.01);
}

TEST (GrainEngineBlock, PlayRestartsTheRunningCountEveryTime)
{
    auto source = makeSource ({ constantSignal (48000, 0.25f) });
    EngineRig rig (source, oneRegion (RegionParameters {}));
    // Before PLAY there is no position at all, not a zero.
    EXPECT_FALSE (rig.engine->playbackPosition().has_value());

    rig.engine->startPlaying();
    // 4800 samples at 48 kHz are 0.1 s, which is the value playbackPosition must report, so the
    // position is counted in seconds.
    rig.run (4800);
    ASSERT_TRUE (rig.engine->playbackPosition().has_value());
    EXPECT_DOUBLE_EQ (*rig.engine->playbackPosition(), 0.1);

    // Pressed again while playing: counting starts over.
    rig.engine->startPlaying();
    // After the second PLAY, 2400 samples give 0.05 s, not 0.15 s, because the count began again.
    rig.run (2400);
    EXPECT_DOUBLE_EQ (*rig.engine->playbackPosition(), 0.05);
    EXPECT_TRUE (rig.engine->activeSlotPlayhead().has_value()) << "the loop's playhead shows";

    // After a stop, one block is rendered before checking that the position is cleared.
    rig.engine->stopPlaying();
    rig.block (256);
    EXPECT_FALSE (rig.engine->playbackPosition().has_value());
}

//==============================================================================
TEST (OutputStage, OnePeakPullsTheLimiterAndHoldsIt)
{
    struct Case
    {
        double sampleRate;
        std::int64_t hold; // truncate (0.025 × sr): 1102.5 holds 1102
    };
    // The expected hold lengths truncate 0.025 × rate: 48000 gives 1200, 44100 gives 1102.5 →
    // 1102, 22050 gives 551.25 → 551, and 8000 gives 200.
    const Case cases[] = { { 48000.0, 1200 }, { 44100.0, 1102 }, { 22050.0, 551 }, { 8000.0, 200 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        // The second argument is the starting master gain, as the glide test below shows. At 1.0
        // the samples pass without master scaling.
        OutputStage stage (c.sampleRate, 1.0f);
        EXPECT_EQ (stage.limiterHoldLength(), c.hold);

        // One hundred samples beyond the hold leave room to see the release begin.
        const auto n = static_cast<std::size_t> (c.hold + 100);
        std::vector<float> left (n, 0.5f);
        std::vector<float> right (n, 0.5f);
        left[0] = 1.0f; // one sample over 0.8, left only
        // The peak is on the left, but the right channel is read below. It was 0.5, under the
        // ceiling, so any change to it comes from a gain shared by both channels.
        stage.process (left.data(), right.data(), static_cast<int> (n));

        // This is a one-pole attack coefficient with a 1 ms time constant. At 48 kHz it is 1 −
        // exp(−1/48) ≈ 0.0206, which pulls the gain from 1 toward 0.8/1.0 to about 0.9959 in the
        // first sample.
        const double attack = 1.0 - std::exp (-1.0 / (0.001 * c.sampleRate));
        const float pulled = static_cast<float> (1.0 + (0.8 / 1.0 - 1.0) * attack);
        // Dividing by the 0.5 input recovers the gain that was applied.
        EXPECT_NEAR (right[0] / 0.5f, pulled, 1.0e-6) << "pulled with the attack coefficient";

        // Held for exactly `hold` samples after the peak, then released.
        for (std::int64_t i = 1; i <= c.hold; ++i)
            ASSERT_EQ (right[static_cast<std::size_t> (i)], right[0]) << i;
        // Right after the hold the gain rises, but only part way: the release is gradual, so the
        // sample stays under its unlimited 0.5.
        EXPECT_GT (right[static_cast<std::size_t> (c.hold + 1)], right[0]);
        EXPECT_LT (right[static_cast<std::size_t> (c.hold + 1)], 0.5f);
    }
}

TEST (OutputStage, NonFiniteSamplesAreSilentAndLeaveTheLimiterAlone)
{
    OutputStage stage (kRate, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each bad sample is zeroed on its own channel only. Right[0] keeps 0.25 beside the left NaN,
    // and the finite ±0.5 samples pass unchanged.
    std::vector<float> left { nan, inf, -inf, 0.5f };
    std::vector<float> right { 0.25f, nan, 0.0f, -0.5f };
    stage.process (left.data(), right.data(), 4);

    EXPECT_EQ (left, (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.5f }));
    EXPECT_EQ (right, (std::vector<float> { 0.25f, 0.0f, 0.0f, -0.5f }));
    // The limiter gain is still 1, so an infinity is not treated as a peak to limit against.
    EXPECT_EQ (stage.currentLimiterGain(), 1.0f);
}

TEST (OutputStage, MasterGainGlidesToItsTarget)
{
    // The stage starts at 0.7 and glides to 0.2 across 24000 samples, half a second at kRate.
    OutputStage stage (kRate, 0.7f);
    stage.setGainTarget (0.2f);
    std::vector<float> left (24000, 0.1f), right (24000, 0.1f);
    stage.process (left.data(), right.data(), 24000);

    // 0.07 is 0.7 × 0.1. The first output is already a little below it, so the glide moves from
    // the very first sample.
    EXPECT_LT (left[0], 0.07f);
    EXPECT_GT (left[0], 0.069f);
    // The glide must reach the target exactly, not approach it forever.
    EXPECT_EQ (stage.currentMasterGain(), 0.2f) << "lands exactly on the target";
    EXPECT_EQ (left.back(), 0.2f * 0.1f);
}

TEST (OutputStage, AnySplitOfTheBlocksGivesTheSameOutput)
{
    // Quiet blocks at rest take a shortcut that must sound exactly like the limiter and soft
    // clip they skip: one sample per call decides at every sample whether the shortcut
    // holds, so longer calls must match it bit for bit. The signal is quiet, then peaks
    // past the ceiling (the limiter pulls, holds and releases), turns non-finite for a
    // moment and is quiet again while the master gain glides and after it lands.
    const auto n = static_cast<std::size_t> (kRate);
    // The sine has a period of 2π/0.05 ≈ 126 samples and an amplitude of 0.6, below the 0.8
    // ceiling, so most of the signal is quiet.
    std::vector<float> input (n);
    for (std::size_t i = 0; i < n; ++i)
        input[i] = 0.6f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    // Samples 4000 to 4099 reach 1.5, over the ceiling, which makes the limiter pull, hold and
    // release.
    for (std::size_t i = 4000; i < 4100; ++i)
        input[i] *= 2.5f;
    input[9000] = std::numeric_limits<float>::quiet_NaN();
    input[9001] = std::numeric_limits<float>::infinity();

    // split is the number of samples handed to each process call.
    const auto run = [&] (std::size_t split) {
        OutputStage stage (kRate, 1.0f);
        std::vector<float> left (input), right (input);
        // The right channel is −0.7 times the left, so the two sides differ and its peak reaches
        // 1.05 on the negative side.
        for (auto& x : right)
            x *= -0.7f;
        // The outer pair ends the first pass exactly at sample 20000. The new gain target
        // therefore lands at the same sample for every split.
        const std::size_t glideFrom = 20000;
        for (const auto& [from, to] : { std::pair { std::size_t { 0 }, glideFrom }, std::pair { glideFrom, n } })
        {
            if (from == glideFrom)
                stage.setGainTarget (0.5f);
            for (std::size_t done = from; done < to; done += split)
            {
                // The last call of each pass may be shorter than split.
                const auto count = std::min (split, to - done);
                stage.process (left.data() + done, right.data() + done, static_cast<int> (count));
            }
        }
        // Appending the right channel to the left lets one memcmp compare both.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    // A split of 1 is the reference, since it decides the shortcut afresh at every sample.
    const auto reference = run (1);
    // Splits such as 37 do not divide the peak, hold or glide boundaries, so calls straddle them.
    for (const std::size_t split : { 2u, 37u, 256u, 1000u, 4096u })
    {
        const auto output = run (split);
        // memcmp compares bits, so even a zero of the wrong sign would fail where == would pass.
        EXPECT_EQ (std::memcmp (output.data(), reference.data(), output.size() * sizeof (float)), 0) << split;
    }

    // And a quiet block after a peak is still pulled by the held limiter.
    OutputStage stage (kRate, 1.0f);
    // The 1.6 peak is on the left only. The 64 quiet samples that follow fall well inside the
    // 1200-sample hold at 48 kHz.
    std::vector<float> peak { 1.6f }, quietLeft (64, 0.5f), quietRight (64, 0.5f);
    std::vector<float> peakRight { 0.0f };
    stage.process (peak.data(), peakRight.data(), 1);
    stage.process (quietLeft.data(), quietRight.data(), 64);
    EXPECT_LT (quietLeft.back(), 0.5f);
    EXPECT_EQ (quietLeft.back(), quietLeft.front()) << "held";
}

TEST (SoftClip, IsContinuousOddAndStaysBelowOne)
{
    // The knee is computed as 1 − 0.8 in float, and the test shows that this result is not the
    // same float as the literal 0.2f.
    EXPECT_EQ (kSoftClipKnee, 1.0f - 0.8f);
    EXPECT_NE (kSoftClipKnee, 0.2f);

    float previous = 0.0f;
    // 200001 steps of 5e-5 cover 0 to 10, including the 0.8 point where the curve leaves the
    // identity.
    for (int i = 0; i <= 200000; ++i)
    {
        const float x = static_cast<float> (i) * 5.0e-5f; // 0 .. 10
        const float y = softClip (x);
        // The curve must be exactly odd, bit for bit, not merely close.
        ASSERT_EQ (softClip (-x), -y) << x;
        if (x <= 0.8f)
        {
            ASSERT_EQ (y, x) << x;
        }
        ASSERT_LT (y, 1.0f) << x;
        // Continuous and never steeper than the identity: no jump anywhere, the knee included.
        ASSERT_GE (y, previous) << x;
        // Each step of y may be at most the input step of 5e-5, with 0.1% allowed for float
        // rounding, so the slope never exceeds 1.
        ASSERT_LE (y - previous, 5.0e-5f * 1.001f) << x;
        previous = y;
    }

    // Even the largest floats and infinity must give a finite value just under 1, with the same
    // bound on the negative side.
    for (const float x : { 20.0f, 1.0e6f, 3.0e38f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_LT (softClip (x), 1.0f) << x;
        EXPECT_GT (softClip (x), 0.9999f) << x;
        EXPECT_GT (softClip (-x), -1.0f) << x;
    }
}

//==============================================================================
TEST (GrainEngineBudget, LoadAdaptsTheBudgetBetweenFloorAndMaximum)
{
    struct Case
    {
        std::string name;
        std::int64_t maximum; // 0 keeps the initial 640
        std::vector<double> loads;
        std::int64_t budget;
    };
    // Forty loads of 0.9 are more than enough sheds by an eighth to reach the floor of 48 from
    // 640.
    std::vector<double> overloaded (40, 0.9);
    auto overloadedThenIdle = overloaded;
    overloadedThenIdle.push_back (0.1);

    // Worked values: 640 − 640/8 = 560; 48 + max(4, 48/16 = 3) = 52; 560 + 560/16 = 595. From 595,
    // the growth steps 632 and then 671 are capped at 640.
    const Case cases[] = {
        { "no measurement", 0, {}, 640 },
        { "high load sheds an eighth", 0, { 0.7 }, 560 },
        { "0.65 is not high", 0, { 0.65 }, 640 },
        { "sheds down to the floor and no lower", 0, overloaded, 48 },
        { "grows by at least 4 from the floor", 0, overloadedThenIdle, 52 },
        { "grows by a sixteenth", 0, { 0.7, 0.3 }, 595 },
        { "0.4 is not low", 0, { 0.7, 0.4 }, 560 },
        { "growth stops at the maximum", 0, { 0.7, 0.3, 0.3, 0.3 }, 640 },
        { "a lower maximum caps it at once", 384, { 0.5 }, 384 },
        { "a lower maximum sheds from itself", 384, { 0.7 }, 336 },
    };

    // The source is silent, because the budget depends only on the reported loads.
    auto source = makeSource ({ constantSignal (4800, 0.0f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig (source, oneRegion (grainParameters()));
        if (c.maximum > 0)
            rig.engine->setMaxGrainBudget (c.maximum);

        double peak = 0.0;
        for (const double load : c.loads)
        {
            // 480 samples at 48 kHz are 10 ms, so load × 0.01 seconds of work gives back the load
            // as a fraction. For example, 0.7 becomes 0.007 s out of 0.01 s.
            rig.engine->updateLoad (480, load * 0.01); // 10 ms blocks
            peak = std::max (peak, load);
        }

        const auto statistics = rig.engine->loadStatistics();
        EXPECT_EQ (statistics.displayedBudget, c.budget);
        EXPECT_NEAR (statistics.peakLoad, peak, 1.0e-12);
        if (! c.loads.empty())
        {
            EXPECT_NEAR (statistics.load, c.loads.back(), 1.0e-12);
        }
    }

    // A block of no samples measures nothing.
    EngineRig rig (source, oneRegion (grainParameters()));
    // 0.009 s over 10 ms is a load of 0.9, which sheds 640 to 560.
    rig.engine->updateLoad (480, 0.009);
    // With zero samples, 5 s of work would divide by zero. The call must change neither the budget
    // nor the last load.
    rig.engine->updateLoad (0, 5.0);
    EXPECT_EQ (rig.engine->loadStatistics().displayedBudget, 560);
    EXPECT_NEAR (rig.engine->loadStatistics().load, 0.9, 1.0e-12);
}

TEST (GrainEngineBudget, MaximumNeverGoesBelowFortyEightAndCapsTheClouds)
{
    struct Case
    {
        std::int64_t requested;
        std::int64_t maximum;
    };
    // Any request below 48 is raised to 48, negative ones included. Larger requests are kept as
    // given.
    const Case cases[] = { { 10, 48 }, { -5, 48 }, { 48, 48 }, { 100, 100 }, { 384, 384 } };

    auto source = makeSource ({ noiseSignal (48000, 3, 0.5f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        EngineRig rig (source, oneRegion (grainParameters()));
        rig.engine->setMaxGrainBudget (c.requested);
        EXPECT_EQ (rig.engine->loadStatistics().displayedBudget, c.maximum);

        // Offline the maximum applies; one sounding cloud takes it all (up to its pool).
        rig.engine->startPlaying();
        rig.block (256);
        // A single cloud cannot take more than its pool, so the cap is the smaller of the maximum
        // and kMaxGrainsPerCloud.
        EXPECT_EQ (rig.engine->regionVoice (0).grainCloud().getGrainCap(),
                   std::min<std::int64_t> (c.maximum, GrainCloud::kMaxGrainsPerCloud));
    }

    // Sixteen sounding clouds share the smallest budget: 48 / 16 would leave each three
    // grains, and every cloud keeps four.
    SoundSpec everyVoice;
    // Four region slots plus the twelve notes below make the sixteen voices.
    for (int slot = 0; slot < 4; ++slot)
        everyVoice.regions.push_back ({ slot, grainParameters() });
    EngineRig rig (source, everyVoice);
    rig.engine->setMaxGrainBudget (48);
    rig.engine->startPlaying();
    MidiScript midi;
    for (int note = 60; note < 72; ++note)
        midi.noteOn (0, note);
    rig.block (256, midi.range (256));
    // A second block follows the one carrying the notes before the caps are read.
    rig.block (256);
    for (int voice = 0; voice < 16; ++voice)
    {
        // Indices 0 to 3 are the region voices and 4 to 15 the note voices.
        const auto& v = voice < 4 ? rig.engine->regionVoice (voice) : rig.engine->noteVoice (voice - 4);
        ASSERT_TRUE (v.isActive() && v.grainCloud().isEnabled()) << "voice " << voice;
        // 16 × 4 = 64 grains exceeds the 48 budget, so the per-cloud floor takes precedence over
        // the budget.
        EXPECT_EQ (v.grainCloud().getGrainCap(), 4) << "voice " << voice;
    }
}

//==============================================================================
TEST (GrainEngineDisplay, AHardPannedGrainReportsItsPanAndLength)
{
    // A square LFO on pan starts at its full value: with no spread every grain sits at
    // the LFO's pan. 0.1 s grains are 4800 samples at 48 kHz.
    struct Case
    {
        double depth;
        float pan;
    };
    // A negative depth gives a hard left pan, and a positive one a hard right pan.
    const Case cases[] = { { -1.0, -1.0f }, { 1.0, 1.0f } };

    auto source = makeSource ({ noiseSignal (96000, 11, 0.5f), noiseSignal (96000, 12, 0.5f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        auto p = grainParameters();
        p.grainSize = 0.1;
        p.stereoSpread = 0.0;
        p.lfo1Target = 5.0; // pan
        p.lfo1Shape = 3.0;  // square
        p.lfo1Depth = c.depth;

        EngineRig rig (source, oneRegion (p));
        rig.engine->startPlaying();
        // 2048 samples are enough for grains to spawn and be reported.
        rig.run (2048);

        const auto state = rig.engine->regionDisplayState (0);
        EXPECT_GT (state.spawnCounter, 0);
        // The test requires the exact ±1 pan, since with no spread nothing moves a grain off the
        // LFO value.
        EXPECT_EQ (state.latestGrainPan, c.pan);
        EXPECT_DOUBLE_EQ (state.latestGrainSeconds, 0.1);
        EXPECT_FALSE (state.latestGrainReversed);
        EXPECT_GT (state.activeGrains, 0);
        ASSERT_TRUE (state.grainPosition.has_value());
        EXPECT_FLOAT_EQ (*state.grainPosition, 0.5f);
        EXPECT_FALSE (state.playhead.has_value()) << "a cloud has no loop playhead";
    }
}

TEST (GrainEngineDisplay, OfTwoNotesOnARegionTheNewestIsShown)
{
    // Without PLAY the region shows its notes: the one that began last. An octave apart,
    // the newer note's grains span twice the source of the older one's.
    auto p = grainParameters();
    p.grainSize = 0.05;
    p.stereoSpread = 0.0;
    auto source = makeSource ({ noiseSignal (96000, 5, 0.5f) });

    struct Case
    {
        int first;
        int second;
        double spanRatio; // the shown span over the older note's span
    };
    // A note an octave up doubles the span of source that each grain reads, so 60 → 72 gives 2 and
    // 72 → 60 gives 0.5.
    const Case cases[] = { { 60, 72, 2.0 }, { 72, 60, 0.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        EngineRig rig (source, oneRegion (p));
        MidiScript firstNote;
        firstNote.noteOn (0, c.first);
        rig.block (256, firstNote.range (256));
        // Rendering 4096 samples after the note lets the first note's grains spawn before its span
        // is taken.
        rig.run (4096);
        const auto olderSpan = rig.engine->regionDisplayState (0).latestGrainSpan;
        ASSERT_GT (olderSpan, 0.0f);

        MidiScript secondNote;
        secondNote.noteOn (0, c.second);
        rig.block (256, secondNote.range (256));
        rig.run (4096);
        const auto state = rig.engine->regionDisplayState (0);
        // The tolerance of 1e-3 allows for float rounding in the span.
        EXPECT_NEAR (state.latestGrainSpan / olderSpan, c.spanRatio, 1.0e-3);
    }
}

TEST (GrainEngineDisplay, ASilentEngineShowsNothing)
{
    auto source = makeSource ({ constantSignal (4800, 0.5f) });
    EngineRig rig (source, oneRegion (grainParameters()));
    rig.block (256);
    // Indices −1 to 4 include ones with no region. They must still return an empty state.
    for (int region = -1; region <= 4; ++region)
    {
        const auto state = rig.engine->regionDisplayState (region);
        EXPECT_FALSE (state.playhead.has_value());
        EXPECT_FALSE (state.scanPosition.has_value());
        EXPECT_FALSE (state.grainPosition.has_value());
        EXPECT_EQ (state.activeGrains, 0);
    }
    EXPECT_FALSE (rig.engine->isSounding());
    EXPECT_FALSE (rig.engine->activeSlotPlayhead().has_value());
}

TEST (GrainEngineDisplay, TheScopeReducesTheNextCaptureToMinimaAndMaxima)
{
    auto source = makeSource ({ noiseSignal (48000, 5, 0.5f), noiseSignal (48000, 6, 0.5f) });
    EngineRig rig (source, oneRegion (RegionParameters {}));
    rig.engine->startPlaying();
    rig.run (512);
    // This take finds nothing. The capture compared below begins at the first sample rendered
    // after it.
    EXPECT_FALSE (rig.engine->outputScope().takeLatest().has_value()) << "nothing was asked for";

    // start marks where the captured samples begin in the rig's accumulated output.
    const auto start = rig.left.size();
    rig.run (1500, 100);
    const auto block = rig.engine->outputScope().takeLatest();
    ASSERT_TRUE (block.has_value());
    // 256 buckets of 4 samples are 1024 samples, which fit inside the 1500 just rendered.
    for (std::size_t bucket = 0; bucket < 256; ++bucket)
    {
        float low = std::numeric_limits<float>::infinity();
        float high = -low;
        for (std::size_t i = start + bucket * 4; i < start + bucket * 4 + 4; ++i)
        {
            // Each bucket's extremes are taken over both channels together.
            low = std::min ({ low, rig.left[i], rig.right[i] });
            high = std::max ({ high, rig.left[i], rig.right[i] });
        }
        ASSERT_EQ (block->minimum[bucket], low) << bucket;
        ASSERT_EQ (block->maximum[bucket], high) << bucket;
    }
    // A second take right away returns nothing, so each capture is handed out once.
    EXPECT_FALSE (rig.engine->outputScope().takeLatest().has_value()) << "taken once";
}

//==============================================================================
TEST (GrainEngineTempo, HostTemposOutsideOneToAThousandCountAsAbsent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        bool tempoOn;
        double tempoSource;
        std::optional<double> host;
        double expected;
    };
    // The bounds 1 and 1000 are inclusive. Values such as 0.999, 1000.5, a subnormal 1e-310, zero,
    // negatives, NaN and infinity all fall back to the sound's own 100.
    const Case cases[] = {
        { true, 1.0, std::nullopt, 100.0 },
        { true, 1.0, 140.0, 140.0 },
        { true, 1.0, 1.0, 1.0 },
        { true, 1.0, 1000.0, 1000.0 },
        { true, 1.0, 0.999, 100.0 },
        { true, 1.0, 1000.5, 100.0 },
        { true, 1.0, 1.0e300, 100.0 },
        { true, 1.0, 1.0e-310, 100.0 },
        { true, 1.0, 0.0, 100.0 },
        { true, 1.0, -120.0, 100.0 },
        { true, 1.0, nan, 100.0 },
        { true, 1.0, inf, 100.0 },
        { true, 0.0, 140.0, 100.0 },  // the sound keeps its own tempo
        { false, 1.0, 140.0, 0.0 },   // tempo off: no tempo at all
    };

    auto source = makeSource ({ constantSignal (4800, 0.0f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host.has_value() ? std::to_string (*c.host) : std::string ("none"));
        SoundSpec spec = oneRegion (grainParameters());
        spec.global.tempo = 100.0;
        spec.global.tempoOn = c.tempoOn;
        spec.global.tempoSource = c.tempoSource;
        EngineRig rig (source, spec);

        // Setting 140 first checks that a rejected or empty host value replaces it rather than
        // leaving 140 in place.
        rig.engine->setHostTempo (140.0);
        rig.engine->setHostTempo (c.host); // replaces the earlier one, or clears it
        EXPECT_EQ (rig.engine->currentTempo(), c.expected);

        rig.block (64);
        // A displayed tempo is expected only after a block has been rendered. With tempo off it is
        // empty, not zero.
        if (c.expected > 0.0)
        {
            EXPECT_EQ (rig.engine->displayedTempo(), c.expected);
        }
        else
        {
            EXPECT_FALSE (rig.engine->displayedTempo().has_value());
        }
    }
}

TEST (GrainEngineTempo, ExtremeHostTemposWithEverySyncOnRenderASecond)
{
    auto source = makeSource ({ noiseSignal (96000, 9, 0.5f), noiseSignal (96000, 10, 0.5f) });

    SoundSpec spec;
    spec.global.tempoOn = true;
    spec.global.tempoSource = 1.0;
    spec.global.delayOn = true;
    spec.global.delaySync = 5.0;

    auto grain = grainParameters();
    grain.spawnSync = 1.0;
    grain.grainSizeSync = 3.0;
    grain.scanMode = 2.0;
    grain.scanSync = 4.0;
    grain.lfo1Target = 1.0;
    grain.lfo1Depth = 0.5;
    grain.lfo1Sync = 3.0;
    grain.lfo2Target = 6.0;
    grain.lfo2Depth = 0.5;
    grain.lfo2Sync = 2.0;
    RegionParameters loop;
    loop.loopSync = 1.0;
    loop.lfo1Target = 7.0;
    loop.lfo1Depth = 0.3;
    loop.lfo1Sync = 1.0;
    // The grain region covers the first half of the source and the loop region the second half.
    spec.regions.push_back ({ 0, grain, 0.0, 0.5 });
    spec.regions.push_back ({ 1, loop, 0.5, 1.0 });

    // Every host value is out of range, so each sync must run on the fallback tempo.
    for (const double host : { 1.0e300, 1.0e-310, 1.0e6, 0.01 })
    {
        SCOPED_TRACE (host);
        EngineRig rig (source, spec);
        rig.engine->startPlaying();
        // 188 blocks of 256 samples are 48128 samples, about one second. The host tempo is set
        // again before each block.
        for (int block = 0; block < 188; ++block)
        {
            rig.engine->setHostTempo (host);
            rig.block (256);
        }
        EXPECT_EQ (rig.engine->displayedTempo(), 120.0) << "the sound's own tempo";
        EXPECT_TRUE (std::all_of (rig.left.begin(), rig.left.end(), [] (float x) { return std::abs (x) < 1.0f; }));
        EXPECT_TRUE (std::all_of (rig.right.begin(), rig.right.end(), [] (float x) { return std::abs (x) < 1.0f; }));
        // The RMS is measured from sample 24000, the second half, so the sound must still be
        // audible after the syncs have settled.
        EXPECT_GT (rms (rig.left, 24000, rig.left.size()), 1.0e-3);
    }
}

//==============================================================================
#if defined(__SSE__) || defined(__x86_64__)
TEST (GrainEngineDenormals, LongTailsHoldNoSubnormalAndTheCallersControlWordReturns)
{
    auto source = makeSource ({ noiseSignal (48000, 21, 0.8f) });
    SoundSpec spec = oneRegion (RegionParameters {});
    spec.global.delayOn = true;
    spec.global.delayFeedback = 0.95;
    spec.global.delayMix = 0.5;
    spec.global.reverbOn = true;
    spec.global.reverbDecay = 15.0;
    spec.global.reverbMix = 0.5;
    spec.global.diffusionOn = true;
    spec.global.filterType = FilterType::lowPass;
    spec.global.filterCutoff = 800.0;

    // The caller's word is saved so it can be compared against and put back at the end.
    const auto callerWord = DenormalGuard::controlWord();
    // The test runs once with the flush bits cleared and once with them set, so the engine cannot
    // rely on the caller's setting.
    for (const std::uint32_t flushBits : { 0u, 0x8040u })
    {
        SCOPED_TRACE (flushBits);
        // Only the flush bits change. The rest of the caller's word is kept.
        const std::uint32_t word = (callerWord & ~0x8040u) | flushBits;
        _mm_setcsr (word);

        EngineRig rig (source, spec);
        rig.engine->startPlaying();
        // Half a second of play is followed by 60 s of tail in 512-sample blocks. With 0.95 delay
        // feedback and a 15 s reverb decay, the tail keeps decaying toward tiny values.
        rig.run (24000);
        rig.engine->stopPlaying();
        rig.run (60 * 48000, 512);
        // After all that rendering, the word must equal the one set before, in both runs.
        EXPECT_EQ (DenormalGuard::controlWord(), word) << "render restores the caller's word";

        // No output sample may be subnormal, even in the run where the caller left flushing off.
        EXPECT_TRUE (std::none_of (rig.left.begin(), rig.left.end(),
                                   [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }));
        EXPECT_TRUE (std::none_of (rig.right.begin(), rig.right.end(),
                                   [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }));
    }
    // The caller's original word is put back for the tests that follow.
    _mm_setcsr (callerWord);
}
#endif

} // namespace
} // namespace quillmere
