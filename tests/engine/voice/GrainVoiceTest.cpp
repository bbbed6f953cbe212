// The grain voice: seeds, the playback-mode crossfade, touches, the filter envelope, loop
// sync, releases that keep their sound, and modulated controls.
#include "engine/SignalTestHelpers.h"

#include "engine/voice/GrainVoice.h"

#include "engine/voice/GrainCloud.h"
#include "engine/RenderSettings.h"
#include "model/ParameterBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kPlane = 512;
// 20 ms at 48 kHz.
constexpr float kCrossfadeStep = 1.0f / 960.0f;

// A region part filled the way the settings builder fills one, from region parameters.
RegionRenderSettings makePart (const RegionParameters& p, std::int64_t start, std::int64_t end)
{
    RegionRenderSettings part;
    part.parameters = p;
    part.present = true;
    part.audible = true;
    part.startFrame = start;
    part.endFrame = end;
    part.playbackMode = p.playbackMode;
    part.speed = p.speed;
    part.pitchRatio = std::exp2 (p.transpose / 12.0);
    part.loopCrossfadeSamples = std::llround (kSampleRate * p.loopCrossfade);
    part.loopFadeInSamples = std::llround (kSampleRate * p.loopFadeIn);
    part.loopFadeOutSamples = std::llround (kSampleRate * p.loopFadeOut);
    part.grain = buildRegionRenderSettings (p, kSampleRate, 60);
    part.level = static_cast<float> (p.regionLevel);
    return part;
}

RenderSettings makeSettings (const GlobalParameters& global, const RegionRenderSettings& part, int slot = 0)
{
    RenderSettings settings;
    settings.global = buildGlobalRenderSettings (global, kSampleRate);
    settings.regions[static_cast<std::size_t> (slot)] = part;
    return settings;
}

// A voice on a source, rendered block by block the way the engine drives it.
struct Rig
{
    AudioSampleData data;
    RenderSettings settings;
    std::unique_ptr<GrainVoice> voice;
    std::vector<float> scratch = std::vector<float> (GrainVoice::kScratchPlanes * kPlane, 0.0f);
    std::vector<float> left;
    std::vector<float> right;

    Rig (AudioSampleData source, RenderSettings s, int region = 0, int voiceNumber = 0, std::uint64_t seed = 0)
        : data (std::move (source)), settings (s)
    {
        voice = std::make_unique<GrainVoice> (SourceView::of (data), settings, region, voiceNumber, nullptr,
                                              kCrossfadeStep, kSampleRate, seed);
    }

    void retarget (const RegionRenderSettings& part, int slot = 0)
    {
        settings.regions[static_cast<std::size_t> (slot)] = part;
        voice->retarget (part, settings);
    }

    // updateBlock then render, n samples at a time.
    void run (int samples, bool playing, int block = kBlock)
    {
        for (int done = 0; done < samples; done += block)
        {
            const int n = std::min (block, samples - done);
            voice->updateBlock (playing, false, false, {});
            const auto offset = left.size();
            left.resize (offset + static_cast<std::size_t> (n), 0.0f);
            right.resize (offset + static_cast<std::size_t> (n), 0.0f);
            voice->render (n, left.data() + offset, right.data() + offset, scratch.data(), kPlane);
        }
    }
};

RegionParameters grainRegion()
{
    RegionParameters p;
    p.playbackMode = PlaybackMode::grain;
    return p;
}

//==============================================================================
TEST (GrainVoice, RegionVoiceNumberAndEngineSeedChooseTheGrains)
{
    // Busy grains: every draw shows in where, how high, how panned and when a grain sounds.
    auto p = grainRegion();
    p.grainPositionJitter = 1.0;
    p.grainPitchJitter = 7.0;
    p.stereoSpread = 1.0;
    p.grainReverse = 0.5;
    p.grainTimingJitter = 1.0;
    p.grainDensity = 60.0;

    const auto frames = std::int64_t { 96000 };
    const auto source = sourceData ({ noiseSignal (frames, 1), noiseSignal (frames, 2) });

    RenderSettings settings;
    settings.global = buildGlobalRenderSettings ({}, kSampleRate);
    for (int slot = 0; slot < kRegionSlotCount; ++slot)
        settings.regions[static_cast<std::size_t> (slot)] = makePart (p, 10000 + 1000 * slot, 80000);

    struct Case
    {
        int region;
        int voiceNumber;
        std::uint64_t seed;
        bool sameAsFirst;
    };
    const Case cases[] = {
        { 2, 5, 0x0123456789ABCDEFull, true },
        { 2, 5, 0x0123456789ABCDEEull, false },
        { 2, 6, 0x0123456789ABCDEFull, false },
        { 3, 5, 0x0123456789ABCDEFull, false },
        { 0, 0, ~0ull, false },
    };

    const auto render = [&] (const Case& c) {
        Rig rig (source, settings, c.region, c.voiceNumber, c.seed);
        rig.run (24000, true);
        return rig;
    };

    const auto first = render (cases[0]);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.region * 100 + c.voiceNumber);
        const auto rig = render (c);
        const bool identical = rig.left == first.left && rig.right == first.right;
        EXPECT_EQ (identical, c.sameAsFirst);
        EXPECT_GE (rig.voice->grainCloud().latestGrain().spawnCounter, 25);   // 60 a second
    }

    // The seeds, worked out here modulo 2^64: the voice's cloud draws exactly what a cloud
    // given them draws, grain for grain, onset for onset.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        const auto grainSeed = static_cast<std::uint64_t> (c.voiceNumber) * 40503ull
                               + static_cast<std::uint64_t> (c.region)
                               - c.seed * 0x2E4AB5CD2E6D12FDull + 0x677261696E73ull;
        const auto timingSeed = 0x74696D696E67ull + c.seed * 0x9E3779B97F4A7C15ull;

        const auto& part = settings.regions[static_cast<std::size_t> (c.region)];
        const auto view = SourceView::of (source);
        GrainCloud reference (view, part.grain, grainSeed, timingSeed);
        reference.setBounds (part.startFrame, part.endFrame);
        reference.start();

        Rig rig (source, settings, c.region, c.voiceNumber, c.seed);
        std::vector<float> l (kPlane), r (kPlane);
        for (int block = 0; block < 40; ++block)
        {
            rig.run (kBlock, true);
            reference.render (kBlock, l.data(), r.data());
            const auto& voiceCloud = rig.voice->grainCloud();
            ASSERT_EQ (voiceCloud.latestGrain().spawnCounter, reference.latestGrain().spawnCounter);
            for (int slot = 0; slot < GrainCloud::kMaxGrainsPerCloud; ++slot)
            {
                const auto& a = voiceCloud.grain (slot);
                const auto& b = reference.grain (slot);
                ASSERT_EQ (a.readPosition, b.readPosition);
                ASSERT_EQ (a.step, b.step);
                ASSERT_EQ (a.leftGain, b.leftGain);
                ASSERT_EQ (a.remaining, b.remaining);
            }
        }
    }
}

TEST (GrainVoice, ASoundingModeChangeCrossfadesOver20MsWithEqualPower)
{
    // The region is 10 ms in the middle of the source. The loop reads only inside it; grains
    // centred in it read far beyond it. So a source that is 0 inside and 1 outside sounds
    // only through the cloud, and one that is 1 everywhere, with grains capped to none,
    // only through the loop.
    const std::int64_t frames = 48000;
    const std::int64_t start = 24000;
    const std::int64_t end = 24480;

    auto loopRegion = RegionParameters {};
    loopRegion.loopCrossfade = 0.0;
    auto grainMode = loopRegion;
    grainMode.playbackMode = PlaybackMode::grain;

    auto holeInTheMiddle = constantSignal (frames, 1.0f);
    std::fill (holeInTheMiddle.begin() + start, holeInTheMiddle.begin() + end, 0.0f);

    const auto loopPart = makePart (loopRegion, start, end);
    const auto grainPart = makePart (grainMode, start, end);

    constexpr int kBefore = 4096;   // well past the 5 ms gate fade
    constexpr int kAfter = 2048;

    // The loop's gain: DC through the loop alone.
    Rig loopOnly (sourceData ({ constantSignal (frames, 1.0f) }), makeSettings ({}, loopPart));
    loopOnly.voice->grainCloud().setGrainCap (0);
    loopOnly.run (kBefore, true);
    ASSERT_EQ (loopOnly.left.back(), 1.0f);
    loopOnly.retarget (grainPart);
    loopOnly.run (kAfter, true);

    // The cloud's gain: the crossfading voice against one that starts in grain mode at the
    // same sample, with no gate fade, so its output is the cloud itself.
    Rig crossfading (sourceData ({ holeInTheMiddle }), makeSettings ({}, loopPart));
    crossfading.run (kBefore, true);
    ASSERT_EQ (*std::max_element (crossfading.left.begin(), crossfading.left.end()), 0.0f);
    crossfading.retarget (grainPart);
    crossfading.run (kAfter, true);

    auto instant = makeSettings ({}, loopPart);
    instant.global.regionAttackSamples = 1;
    Rig cloudOnly (sourceData ({ holeInTheMiddle }), instant);
    cloudOnly.run (kBefore, false);
    cloudOnly.retarget (grainPart);
    cloudOnly.run (kAfter, true);

    int loopSilentFrom = -1;
    int checked = 0;
    double previousLoopGain = 1.0;
    for (int t = 0; t < kAfter; ++t)
    {
        const auto i = static_cast<std::size_t> (kBefore + t);
        const double loopGain = loopOnly.left[i];
        ASSERT_LE (loopGain, previousLoopGain) << t;
        previousLoopGain = loopGain;
        if (loopGain == 0.0 && loopSilentFrom < 0)
            loopSilentFrom = t;

        const double cloud = cloudOnly.left[i];
        if (std::abs (cloud) < 1e-3)
            continue;
        const double cloudGain = crossfading.left[i] / cloud;
        EXPECT_NEAR (loopGain * loopGain + cloudGain * cloudGain, 1.0, 1e-5) << t;
        if (loopGain == 0.0)
        {
            ASSERT_EQ (crossfading.left[i], cloudOnly.left[i]) << t;   // exactly the cloud
        }
        ++checked;
    }

    EXPECT_GT (checked, 1500);
    // 960 samples of 1/960 each; float rounding may leave one more step.
    EXPECT_GE (loopSilentFrom, 959);
    EXPECT_LE (loopSilentFrom, 961);
    EXPECT_FLOAT_EQ (crossfading.voice->modeCrossfadePosition(), 1.0f);
    EXPECT_FALSE (crossfading.voice->loopPosition().has_value());   // the loop stopped after it
}

TEST (GrainVoice, ASilentModeChangeSwitchesAtOnce)
{
    const auto source = sourceData ({ constantSignal (48000, 0.5f) });
    const auto loopPart = makePart ({}, 1000, 40000);
    const auto grainPart = makePart (grainRegion(), 1000, 40000);

    struct Case
    {
        const char* name;
        int soundFirst;   // samples of PLAY before stopping and waiting for the release to end
    };
    const Case cases[] = { { "never sounded", 0 }, { "released", 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (source, makeSettings ({}, loopPart));
        if (c.soundFirst > 0)
        {
            rig.run (c.soundFirst, true);
            rig.run (24000, false);   // a 250 ms release
        }
        ASSERT_FALSE (rig.voice->isActive());

        rig.retarget (grainPart);
        rig.run (kBlock, false);
        EXPECT_EQ (rig.voice->playbackMode(), PlaybackMode::grain);
        EXPECT_EQ (rig.voice->modeCrossfadePosition(), 1.0f);

        rig.retarget (loopPart);
        rig.run (kBlock, false);
        EXPECT_EQ (rig.voice->playbackMode(), PlaybackMode::loop);
        EXPECT_EQ (rig.voice->modeCrossfadePosition(), 0.0f);
    }
}

TEST (GrainVoice, ATouchSpawnsAGrainAtOnce)
{
    // One grain a second: without the touch the next onset is far away.
    auto p = grainRegion();
    p.grainDensity = 1.0;
    const auto source = sourceData ({ constantSignal (96000, 0.5f) });
    const auto part = makePart (p, 0, 96000);
    auto touched = part;
    touched.touch = PerformanceTouch { 0.5, 0.5 };
    touched.keyDown = true;

    struct Case
    {
        const char* name;
        bool playing;
        bool touch;
        std::int64_t newGrains;
    };
    const Case cases[] = {
        { "touch while PLAY sounds the cloud", true, true, 1 },
        { "PLAY alone", true, false, 0 },
        { "touch on a silent voice", false, true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (source, makeSettings ({}, part));
        rig.run (12000, c.playing);
        const auto before = rig.voice->grainCloud().latestGrain().spawnCounter;
        EXPECT_EQ (before, c.playing ? 1 : 0);

        if (c.touch)
            rig.retarget (touched);
        const auto from = rig.left.size();
        rig.run (kBlock, c.playing);
        EXPECT_EQ (rig.voice->grainCloud().latestGrain().spawnCounter - before, c.newGrains);

        // The new grain starts on the block's first sample: its window is under way by the
        // second, even where nothing sounded before.
        if (c.newGrains > 0 && ! c.playing)
        {
            EXPECT_EQ (rig.left[from], 0.0f);
            EXPECT_GT (rig.left[from + 2], 0.0f);
        }
    }
}

TEST (GrainVoice, TheFilterEnvelopeSweepsALowPassWhileTheFilterIsOff)
{
    // 2 kHz through a loop; the sound's filter is off with its cutoff at 100 Hz.
    const auto source = sourceData ({ sineSignal (96000, 2000.0, kSampleRate, 1.0f) });
    const auto part = makePart ({}, 0, 96000);

    GlobalParameters global;
    global.filterType = FilterType::off;
    global.filterCutoff = 100.0;
    global.filterAttack = 0.005;
    global.filterDecay = 0.3;
    global.filterSustain = 0.0;

    const auto renderWith = [&] (double amount) {
        global.filterEnvelope = amount;
        Rig rig (source, makeSettings (global, part));
        rig.run (48000, true);
        return rig.left;
    };

    const auto open = renderWith (0.0);
    const auto swept = renderWith (8.0);   // 100 Hz × 2^8 at the envelope's peak

    const double unfiltered = rms (open, 24000, 48000);
    EXPECT_NEAR (unfiltered, std::sqrt (0.5), 0.01);
    // Near the peak the cutoff lies well above 2 kHz ...
    EXPECT_GT (rms (swept, 1440, 2880), 0.5 * unfiltered);
    // ... and once the envelope has decayed to 0 it is back at 100 Hz.
    EXPECT_LT (rms (swept, 24000, 48000), 0.01 * unfiltered);
}

TEST (GrainVoice, LoopSyncSpeedStaysWithinAnEighthAndEightTimes)
{
    // At 120 BPM a quarter note (loop sync 1) lasts 0.5 s, 16 bars of 4/4 (loop sync 7) 32 s.
    struct Case
    {
        double regionSeconds;
        double loopSync;
        bool tempoOn;
        double expectedSpeed;
    };
    const Case cases[] = {
        { 0.5, 1.0, true, 1.0 },
        { 1.0, 1.0, true, 2.0 },
        { 0.25, 2.0, true, 0.25 },     // a quarter second over a half note (1 s)
        { 6.0, 1.0, true, 8.0 },       // 12 × faster, held at 8
        { 0.01, 7.0, true, 0.125 },    // 1/3200, held at 1/8
        { 1.0, 0.0, true, 1.5 },       // free: the region's speed
        { 1.0, 1.0, false, 1.5 },      // no tempo: free as well
    };

    const auto source = sourceData ({ constantSignal (8 * 48000, 0.25f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.regionSeconds);
        RegionParameters p;
        p.loopSync = c.loopSync;
        p.speed = 1.5;
        p.transpose = 0.0;
        const auto length = static_cast<std::int64_t> (c.regionSeconds * kSampleRate);
        const auto part = makePart (p, 1000, 1000 + length);
        GlobalParameters global;
        global.tempoOn = c.tempoOn;

        Rig rig (source, makeSettings (global, part));
        rig.run (kBlock, true);
        const auto before = rig.voice->loopPosition();
        rig.run (kBlock, true);
        const auto after = rig.voice->loopPosition();
        ASSERT_TRUE (before.has_value() && after.has_value());
        EXPECT_NEAR ((*after - *before) / kBlock, c.expectedSpeed, 1e-9);
    }
}

TEST (GrainVoice, AReleaseKeepsTheSoundItHadWhenTheGateClosed)
{
    // The touch's Y axis sets the level to a quarter; lifting the touch must not let the
    // release glide back up to the region's full level.
    const auto source = sourceData ({ constantSignal (96000, 1.0f) });
    auto part = makePart ({}, 0, 96000);
    part.yAxis.target = AxisTarget::regionLevel;
    part.yAxis.parameter = SynthesisParameter::regionLevel;
    part.yAxis.low = 0.0;
    part.yAxis.high = 1.0;

    auto touched = part;
    touched.touch = PerformanceTouch { 0.5, 0.25 };
    touched.keyDown = true;

    Rig rig (source, makeSettings ({}, touched));
    rig.run (9600, false);
    EXPECT_NEAR (rig.left.back(), 0.25f, 1e-5f);

    rig.retarget (part);
    const auto releaseFrom = rig.left.size();
    rig.run (4800, false);
    EXPECT_TRUE (rig.voice->isActive());
    EXPECT_NEAR (rig.left[releaseFrom], 0.25f, 1e-3f);
    const auto loudest = *std::max_element (rig.left.begin() + static_cast<std::ptrdiff_t> (releaseFrom), rig.left.end());
    EXPECT_LE (loudest, 0.25f);
    // The release falls as it should: level × (1 − t / 250 ms)² at 100 ms.
    EXPECT_NEAR (rig.left.back(), 0.25f * 0.6f * 0.6f, 2e-3f);
}

TEST (GrainVoice, LfoTargetsRefreshEvery64SamplesAndIdleVoicesKeepTheirPhase)
{
    // A square LFO on the level, depth 1: level × 2 for half a cycle, × 0 for the other.
    RegionParameters p;
    p.lfo1Target = 7.0;
    p.lfo1Shape = 3.0;
    p.lfo1Rate = 2.0;
    p.lfo1Depth = 1.0;
    p.regionLevel = 0.25;
    const auto source = sourceData ({ constantSignal (96000, 1.0f) });
    const auto part = makePart (p, 0, 96000);

    Rig rig (source, makeSettings ({}, part));
    EXPECT_TRUE (rig.voice->isModulationActive());
    rig.run (48000, true);

    // 2 Hz: up for the first 12000 samples, down for the next 12000, each change gliding
    // in with a 20 ms time constant.
    EXPECT_NEAR (rig.left[11000], 0.5f, 2e-5f);
    EXPECT_NEAR (rig.left[23000], 0.0f, 2e-5f);
    EXPECT_NEAR (rig.left[35000], 0.5f, 2e-5f);

    // An idle voice keeps its LFO turning: gated a quarter cycle late (and without
    // restarting the LFO), it reaches the low half a quarter cycle early.
    p.lfo1Retrigger = 0.0;
    const auto freeRunning = makePart (p, 0, 96000);
    Rig idle (source, makeSettings ({}, freeRunning));
    idle.run (6144, false);
    EXPECT_FALSE (idle.voice->isActive());
    idle.run (8192, true);
    EXPECT_GT (idle.left[6144 + 5000], 0.45f);
    EXPECT_LT (idle.left[6144 + 8000], 0.1f);
}

TEST (GrainVoice, EverySplitOfTheRenderSoundsTheSameBitForBit)
{
    // Envelopes, level glide, mode crossfade and filter run block-wise over each render;
    // rendered one sample at a time, every block-wise stage sees a single sample, so any
    // other split must give exactly that output. The sounds take each stage through its
    // moving and its settled states: a note envelope through attack, decay, sustain and
    // release; a level glide; a crossfade each way; a filter under an LFO, under its
    // envelope's sweep, and fading out to the dry signal.
    const std::int64_t frames = 96000;
    auto left = sineSignal (frames, 330.0, kSampleRate, 0.3f);
    const auto hiss = noiseSignal (frames, 21, 0.3f);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] += hiss[i];
    const auto source = sourceData ({ left, noiseSignal (frames, 22, 0.5f) });

    struct Case
    {
        const char* name;
        GlobalParameters global;
        RegionParameters region;
        bool noteEnvelope;
        // What changes after the first segment.
        void (*change) (GlobalParameters&, RegionParameters&);
    };

    GlobalParameters pad;
    pad.filterType = FilterType::lowPass;
    pad.filterCutoff = 2400.0;
    pad.filterResonance = 0.3;
    pad.noteDecay = 0.05;
    pad.noteSustain = 0.5;
    auto lfoOnCutoff = grainRegion();
    lfoOnCutoff.lfo1Target = 6.0;
    lfoOnCutoff.lfo1Depth = 0.5;
    lfoOnCutoff.lfo1Rate = 3.0;

    GlobalParameters lowPass;
    lowPass.filterType = FilterType::lowPass;
    lowPass.filterCutoff = 800.0;

    GlobalParameters sweep;
    sweep.filterType = FilterType::bandPass;
    sweep.filterCutoff = 300.0;
    sweep.filterResonance = 0.6;
    sweep.filterEnvelope = 4.0;
    sweep.filterAttack = 0.02;
    sweep.filterDecay = 0.05;
    sweep.filterSustain = 0.3;

    const Case cases[] = {
        { "pad: note envelope, LFO on the cutoff, level glide", pad, lfoOnCutoff, true,
          [] (GlobalParameters&, RegionParameters& r) { r.regionLevel = 0.4; } },
        { "loop to grains while the filter fades out", lowPass, RegionParameters {}, false,
          [] (GlobalParameters& g, RegionParameters& r) {
              g.filterType = FilterType::off;
              r.playbackMode = PlaybackMode::grain;
          } },
        { "swept band-pass, resonance glide, grains to loop", sweep, grainRegion(), true,
          [] (GlobalParameters& g, RegionParameters& r) {
              g.filterResonance = 0.9;
              r.playbackMode = PlaybackMode::loop;
          } },
        { "no filter, level glide", GlobalParameters {}, grainRegion(), false,
          [] (GlobalParameters&, RegionParameters& r) { r.regionLevel = 0.25; } },
    };

    struct Segment
    {
        int samples;
        bool playing;
        bool changed;
    };
    // Lengths that are no multiple of any split or control interval; the release ends
    // within the last segment.
    const Segment segments[] = { { 3001, true, false }, { 6007, true, true }, { 15013, false, true } };

    const auto render = [&] (const Case& c, int split) {
        auto global = c.global;
        auto region = c.region;
        const auto partFor = [&] {
            auto part = makePart (region, 0, frames);
            if (c.noteEnvelope)
            {
                part.attackOverrideSamples = 960;
                part.releaseOverrideSamples = 9600;
            }
            return part;
        };
        auto settings = makeSettings (global, partFor());
        GrainVoice voice (SourceView::of (source), settings, 0, 0, nullptr, kCrossfadeStep, kSampleRate, 0);
        std::vector<float> scratch (GrainVoice::kScratchPlanes * kPlane, 0.0f);
        std::vector<float> outputLeft, outputRight;

        for (const auto& segment : segments)
        {
            if (segment.changed && &segment == &segments[1])
            {
                c.change (global, region);
                settings = makeSettings (global, partFor());
                voice.retarget (settings.regions[0], settings);
            }
            for (int done = 0; done < segment.samples; done += split)
            {
                const int n = std::min (split, segment.samples - done);
                std::vector<float> l (static_cast<std::size_t> (n), 0.0f), r (static_cast<std::size_t> (n), 0.0f);
                voice.updateBlock (segment.playing, false, false, {});
                voice.render (n, l.data(), r.data(), scratch.data(), kPlane);
                outputLeft.insert (outputLeft.end(), l.begin(), l.end());
                outputRight.insert (outputRight.end(), r.begin(), r.end());
            }
        }
        EXPECT_FALSE (voice.isActive()) << c.name << ": the release ends within the render";
        outputLeft.insert (outputLeft.end(), outputRight.begin(), outputRight.end());
        return outputLeft;
    };

    for (const auto& c : cases)
    {
        const auto reference = render (c, 1);
        EXPECT_GT (rms (reference, 0, reference.size()), 0.01) << c.name;
        for (const int split : { 5, 64, 333, kPlane })
        {
            const auto output = render (c, split);
            ASSERT_EQ (output.size(), reference.size());
            EXPECT_EQ (std::memcmp (output.data(), reference.data(), output.size() * sizeof (float)), 0)
                << c.name << ", split into " << split << "-sample renders";
        }
    }
}

} // namespace
} // namespace quillmere
