// Shared by the audio-thread proof and the determinism test: one scripted performance that
// takes an engine through every feature it has, prepared in full before it plays, so that
// playing it calls nothing but the engine's audio-thread functions and buildRenderSettings.
#pragma once

#include "EngineTestRig.h"

#include "engine/modulation/MotionTable.h"
#include "engine/host/UiMidiQueue.h"
#include "model/MotionRecording.h"
#include "model/PerformanceMapping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere::test
{

// Four seconds of stereo with clear onsets: a quiet tone under short noise bursts, other
// noise and another tone on the right.
inline std::shared_ptr<AudioSampleData> makeTourSource (double sampleRate = 48000.0)
{
    const auto frames = static_cast<std::int64_t> (4.0 * sampleRate);
    auto left = sineSignal (frames, 220.0, sampleRate, 0.05f);
    auto right = sineSignal (frames, 330.0, sampleRate, 0.05f);
    const auto leftNoise = noiseSignal (frames, 77, 0.7f);
    const auto rightNoise = noiseSignal (frames, 78, 0.7f);
    const auto burstEvery = static_cast<std::int64_t> (0.3 * sampleRate);
    const double decayFrames = 0.03 * sampleRate;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const auto envelope = static_cast<float> (std::exp (-static_cast<double> (i % burstEvery) / decayFrames));
        const auto index = static_cast<std::size_t> (i);
        left[index] += leftNoise[index] * envelope;
        right[index] += rightNoise[index] * envelope;
    }
    return makeSource ({ std::move (left), std::move (right) }, sampleRate);
}

// One stretch of the performance: a sound and an X/Y state that hold for `blocks` blocks,
// and what happens at its start.
struct TourStep
{
    enum class Transport
    {
        keep,
        start,
        stop,
    };
    enum class Motion
    {
        keep,
        load,
        clear,
    };

    const char* phase = "";
    SoundSnapshot sound;
    PerformanceState performance;
    int blocks = 1;
    std::int64_t blockSize = 256;
    // Each block is rendered as four slices with the block's MIDI, as a bus split into
    // slices is.
    bool sliced = false;
    Transport transport = Transport::keep;
    bool setHostTempo = false;
    std::optional<double> hostTempo;
    Motion motion = Motion::keep;
    bool offline = true;
    // Above 0: the measured load fed to updateLoad after each block (real time only).
    double load = 0.0;
    // Host MIDI of the step's first block, and the keyboard's messages queued before it.
    MidiScript midi;
    std::vector<MidiMessageBytes> keyboard;

    MidiEventRange firstBlockMidi { 0 };
};

// The steps' MIDI views point into the steps themselves: a tour may be moved, not copied.
struct EngineTour
{
    EngineTour() = default;
    EngineTour (EngineTour&&) = default;
    EngineTour& operator= (EngineTour&&) = default;
    EngineTour (const EngineTour&) = delete;
    EngineTour& operator= (const EngineTour&) = delete;

    std::vector<TourStep> steps;
    MotionTable motionTable;
    SourceLength sourceLength;
    std::int64_t maxBlockSize = 0;
    std::int64_t totalSamples = 0;

    // Settles every step's MIDI view; after this the tour must not change.
    void seal()
    {
        maxBlockSize = 0;
        totalSamples = 0;
        for (auto& step : steps)
        {
            step.firstBlockMidi = step.midi.range (step.blockSize);
            maxBlockSize = std::max (maxBlockSize, step.blockSize);
            totalSamples += step.blockSize * step.blocks;
        }
    }
};

namespace detail
{

using P = SynthesisParameter;

inline MidiMessageBytes controlChange (int controller, int value)
{
    return { 0xB0, static_cast<std::uint8_t> (controller), static_cast<std::uint8_t> (value) };
}

// Builds the steps from a working sound and X/Y state that each phase changes as it goes.
class TourBuilder
{
public:
    explicit TourBuilder (const AudioSampleData& source)
    {
        tour.sourceLength = { std::max<std::int64_t> (1, source.frameCount()), source.sampleRate };

        GlobalParameters global;
        global.filterType = FilterType::lowPass;
        global.filterCutoff = 2500.0;
        global.filterResonance = 0.4;
        global.filterEnvelope = 2.5;
        global.reverbOn = true;
        global.delayOn = true;
        global.delayMix = 0.25;
        global.noteAttack = 0.01;
        global.noteRelease = 0.3;
        global.noteSustain = 0.8;

        RegionParameters grain;
        grain.playbackMode = PlaybackMode::grain;
        grain.grainSize = 0.08;
        grain.grainDensity = 40.0;
        grain.grainReverse = 0.3;
        grain.grainSizeVariation = 0.5;
        grain.grainPitchJitter = 2.0;
        grain.grainTimingJitter = 0.4;
        grain.grainLevelVariation = 0.3;

        // Loops at another pitch than their speed: segments start on the source's onsets.
        RegionParameters loop;
        loop.transpose = 7.0;
        RegionParameters slowLoop;
        slowLoop.transpose = -5.0;
        slowLoop.speed = 0.7;
        slowLoop.loopFadeIn = 0.05;
        slowLoop.loopFadeOut = 0.05;

        std::vector<GrainRegion> regions;
        regions.emplace_back (Uuid::random(), 0, 0.0, 0.45, true, false, grain);
        regions.emplace_back (Uuid::random(), 1, 0.25, 0.9, true, false, loop);
        regions.emplace_back (Uuid::random(), 2, 0.5, 1.0, true, false, grain);
        regions.emplace_back (Uuid::random(), 3, 0.1, 0.6, true, false, slowLoop);
        sound = makeSoundSnapshot (global, regions, regions.front().id);

        MotionRecording recording;
        recording.points = { { 0.0, 0.1, 0.2 }, { 0.2, 0.9, 0.4 }, { 0.35, 0.5, 0.95 }, { 0.5, 0.2, 0.6 } };
        recording.duration = 0.6;
        tour.motionTable = makeMotionTable (recording);
    }

    TourStep& add (const char* phase, int blocks, std::int64_t blockSize = 256)
    {
        auto& step = tour.steps.emplace_back();
        step.phase = phase;
        step.sound = sound;
        step.performance = performance;
        step.blocks = blocks;
        step.blockSize = blockSize;
        return step;
    }

    RegionParameters& region (int slot) { return sound.regions[static_cast<std::size_t> (slot)].parameters; }

    void forEachRegion (P p, double value)
    {
        for (int slot = 0; slot < kRegionSlotCount; ++slot)
            region (slot).set (p, value);
    }

    EngineTour build()
    {
        idle();
        modulationSweep();
        modeCrossfades();
        effectSwitches();
        chaosAndSolo();
        notes();
        touches();
        motion();
        tempo();
        budgetAndBlockSizes();
        tail();
        tour.seal();
        return std::move (tour);
    }

private:
    // Nothing sounds while the scans and LFOs move on.
    void idle()
    {
        forEachRegion (P::scanMode, 1.0);
        forEachRegion (P::lfo1Target, 1.0);
        forEachRegion (P::lfo1Depth, 0.5);
        add ("idle", 12);
    }

    // Every scan mode, LFO target and shape, filter type with its envelope, and the grain
    // timing and pitch modes, under PLAY on all four regions.
    void modulationSweep()
    {
        for (int k = 0; k < 12; ++k)
        {
            forEachRegion (P::scanMode, k % 4);
            forEachRegion (P::scanRate, k % 2 == 0 ? 0.8 : -1.3);
            forEachRegion (P::scanSync, k % 3 == 0 ? 4.0 : 0.0);
            forEachRegion (P::scanRetrigger, k % 2);
            forEachRegion (P::lfo1Target, k % 10);
            forEachRegion (P::lfo1Shape, k % 6);
            forEachRegion (P::lfo1Depth, k % 2 == 0 ? 0.7 : -0.5);
            forEachRegion (P::lfo1Rate, 3.0 + k);
            forEachRegion (P::lfo1Sync, k % 4 == 1 ? 3.0 : 0.0);
            forEachRegion (P::lfo1Retrigger, (k + 1) % 2);
            forEachRegion (P::lfo2Target, (k + 4) % 10);
            forEachRegion (P::lfo2Shape, (k + 3) % 6);
            forEachRegion (P::lfo2Depth, 0.4);
            forEachRegion (P::lfo2Rate, 7.0);
            forEachRegion (P::lfo2Sync, k % 5 == 2 ? 6.0 : 0.0);
            forEachRegion (P::grainShape, k % 8);
            forEachRegion (P::grainPitchMode, k % 8);
            forEachRegion (P::pitchBehavior, k % 5);
            forEachRegion (P::overlapMode, k % 3);
            forEachRegion (P::spawnSync, k % 2);
            forEachRegion (P::grainSizeSync, k % 11);
            forEachRegion (P::grainSync, 1 + k % 12);
            region (3).set (P::loopSync, k % 8);
            sound.global.filterType = static_cast<FilterType> (k % 4);
            sound.global.set (P::filterEnvelope, k % 2 == 0 ? 3.0 : -2.0);

            auto& step = add ("modulation", 40);
            if (k == 0)
                step.transport = TourStep::Transport::start;
        }
        forEachRegion (P::lfo1Depth, 0.0);
        forEachRegion (P::lfo2Depth, 0.0);
        forEachRegion (P::scanMode, 0.0);
        sound.global.filterType = FilterType::bandPass;
    }

    // Grain and loop swap while sounding: complete crossfades and ones reversed halfway.
    void modeCrossfades()
    {
        for (int k = 0; k < 8; ++k)
        {
            for (int slot : { 0, 1 })
            {
                auto& mode = region (slot).playbackMode;
                mode = mode == PlaybackMode::grain ? PlaybackMode::loop : PlaybackMode::grain;
            }
            add ("crossfade", k % 2 == 0 ? 8 : 2);
        }
        add ("crossfade", 10).transport = TourStep::Transport::start; // PLAY again while playing
    }

    void setEffects (unsigned mask)
    {
        auto& g = sound.global;
        g.delayOn = (mask & 1u) != 0;
        g.reverbOn = (mask & 2u) != 0;
        g.driveOn = (mask & 4u) != 0;
        g.chorusOn = (mask & 8u) != 0;
        g.diffusionOn = (mask & 16u) != 0;
        g.layersOn = (mask & 32u) != 0;
        for (std::size_t layer = 0; layer < 4; ++layer)
            g.layerSwitches[layer] = (mask & (64u << layer)) != 0;
    }

    // Every effect and layer on, then each switched off, all off long enough to come to
    // rest, and on again.
    void effectSwitches()
    {
        auto& g = sound.global;
        g.set (P::driveAmount, 24.0);
        g.set (P::driveMix, 0.6);
        g.set (P::chorusVoices, 6.0);
        g.set (P::chorusMix, 0.5);
        g.set (P::chorusDepth, 0.9);
        g.set (P::diffusionAmount, 0.8);
        g.set (P::delayFeedback, 0.95);
        g.set (P::reverbDecay, 15.0);
        g.set (P::reverbSize, 1.0);

        constexpr unsigned kAll = 0x3FFu;
        setEffects (kAll);
        add ("effects", 20);
        for (unsigned bit = 0; bit < 10; ++bit)
        {
            setEffects (kAll & ~(1u << bit));
            add ("effects", 20);
        }
        g.delaySync = 5.0;
        setEffects (0);
        add ("effects", 60);
        setEffects (kAll);
        add ("effects", 20);
        g.delaySync = 0.0;
        g.set (P::delayFeedback, 0.5);
        g.set (P::reverbDecay, 2.0);
    }

    void chaosAndSolo()
    {
        sound.global.set (P::chaos, 0.8);
        add ("chaos", 15);
        sound.regions[1].isSoloed = true;
        add ("chaos", 8);
        sound.regions[1].isSoloed = false;
        sound.regions[2].isEnabled = false;
        add ("chaos", 8);
        sound.regions[2].isEnabled = true;
        sound.global.set (P::chaos, 0.0);
    }

    // Notes from the host and from the keyboard: stealing, both pedals, bend, the
    // controllers that lift notes, odd message sizes and times, and sliced blocks.
    void notes()
    {
        {
            auto& step = add ("notes", 30);
            step.transport = TourStep::Transport::stop;
            // Fifteen notes within one block: the thirteenth steals.
            for (int i = 0; i < 15; ++i)
                step.midi.noteOn (i * 16, 48 + i, 40 + 5 * i);
        }
        {
            auto& step = add ("notes", 30);
            step.midi.add (-5, { 0xB0, 64, 127 })     // host pedal, before the block
                .noteOff (3, 48)
                .noteOn (10, 50, 0)                   // velocity 0 releases
                .add (20, { 0xE0, 0x7F, 0x7F })       // full bend up
                .add (30, {})                         // empty message
                .add (31, { 0xF8 })                   // one byte
                .add (32, { 0xD0, 0x40 })             // two bytes
                .add (33, { 0xA0, 60, 10, 99 })       // more than three
                .noteOn (255, 72)                     // on the last sample
                .noteOn (400, 73);                    // past the block's end
            step.keyboard = { controlChange (64, 127), makeNoteOnMessage (61, 90, 0), makeNoteOnMessage (63, 90, 0) };
        }
        {
            auto& step = add ("notes", 30);
            step.midi.noteOff (0, 72).noteOff (0, 73).add (40, { 0xE0, 0x00, 0x00 }).add (100, { 0xB0, 64, 0 });
            step.keyboard = { makeNoteOffMessage (61, 0), makeNoteOffMessage (63, 0) };
        }
        {
            auto& step = add ("notes", 30);
            step.keyboard = { controlChange (64, 0) };
            step.midi.add (0, { 0xE0, 0x00, 0x40 }).add (50, { 0xB0, 121, 0 }).add (120, { 0xB0, 123, 0 });
        }

        // Notes on the loop region, away from the root: onset segments under note voices.
        sound.activeSlot = 1;
        sound.global.set (P::noteDecay, 0.1);
        {
            auto& step = add ("notes", 30);
            step.midi.noteOn (0, 55).noteOn (0, 67).noteOn (64, 79);
            step.keyboard = { makeNoteOnMessage (43, 127, 3) };
        }
        {
            auto& step = add ("notes", 30);
            step.sliced = true;
            step.midi.add (-3, { 0xE0, 0x00, 0x50 }).noteOn (0, 60).noteOff (63, 55).noteOn (64, 58)
                .noteOn (130, 62).noteOff (191, 67).noteOn (255, 64).noteOff (300, 79);
        }
        {
            auto& step = add ("notes", 10);
            step.sliced = true;
            step.midi.add (70, { 0xB0, 120, 0 });
            step.keyboard = { makeNoteOffMessage (43, 3) };
        }
        sound.activeSlot = 0;
        add ("notes", 40);
    }

    // Touches on every slot, moving, with every axis parameter of both mappings; latch mode
    // leaves latched points behind; momentary clears them.
    void touches()
    {
        const auto grainAxes = axisParametersFor (PlaybackMode::grain);
        const auto loopAxes = axisParametersFor (PlaybackMode::loop);
        const auto axes = std::max (grainAxes.size(), loopAxes.size());
        for (std::size_t i = 0; i < axes; ++i)
        {
            const auto gx = grainAxes[i % grainAxes.size()];
            const auto gy = grainAxes[(i + 1) % grainAxes.size()];
            const auto lx = loopAxes[i % loopAxes.size()];
            const auto ly = loopAxes[(i + 1) % loopAxes.size()];
            performance.grainMapping = { defaultAxis (gx), MappingAxis (gy, 0.2, 0.9, i % 2 == 1) };
            performance.loopMapping = { MappingAxis (lx, 0.1, 0.7, i % 2 == 0), defaultAxis (ly) };

            const int slot = static_cast<int> (i % kRegionSlotCount);
            const double x = 0.1 + 0.08 * static_cast<double> (i);
            if (i == 0)
                performance.touchDown (1, slot, { x, 0.3 });
            else
                performance.touchMove (1, { x, 0.9 - 0.05 * static_cast<double> (i) });
            performance.touchDown (2 + static_cast<int> (i), (slot + 1) % kRegionSlotCount, { 1.0 - x, 0.5 });
            add ("touches", 10);
            performance.touchUp (2 + static_cast<int> (i), false);
            add ("touches", 8);
        }
        performance.touchUp (1, false);
        add ("touches", 10);

        performance.setTriggerMode (TriggerMode::latch);
        performance.touchDown (20, 2, { 0.7, 0.7 });
        add ("touches", 6);
        performance.touchUp (20, false);
        add ("touches", 10); // slot 2 stays latched
        performance.setTriggerMode (TriggerMode::momentary);
        add ("touches", 10);
    }

    // The recorded gesture drives the active slot; a touch overrides it.
    void motion()
    {
        performance.motionPlaying = true;
        add ("motion", 80).motion = TourStep::Motion::load;
        performance.touchDown (30, 0, { 0.9, 0.1 });
        add ("motion", 10);
        performance.touchUp (30, false);
        add ("motion", 10);
        performance.motionPlaying = false;
        add ("motion", 5).motion = TourStep::Motion::clear;
    }

    // The host's tempo, a nonsense one, none, and tempo switched off, with synced timing.
    void tempo()
    {
        auto& g = sound.global;
        g.tempoSource = 1.0;
        g.delaySync = 3.0;
        forEachRegion (P::spawnSync, 1.0);
        forEachRegion (P::lfo1Target, 3.0);
        forEachRegion (P::lfo1Depth, 0.5);
        forEachRegion (P::lfo1Sync, 4.0);
        region (1).set (P::loopSync, 2.0);

        struct Host
        {
            bool tempoOn;
            std::optional<double> bpm;
        };
        const Host hosts[] = { { true, 90.0 }, { true, 1.0e300 }, { true, std::nullopt }, { false, 140.0 } };
        for (const auto& host : hosts)
        {
            g.tempoOn = host.tempoOn;
            auto& step = add ("tempo", 30);
            step.setHostTempo = true;
            step.hostTempo = host.bpm;
            if (&host == &hosts[0])
                step.transport = TourStep::Transport::start;
        }
        g.tempoOn = true;
        g.tempoSource = 0.0;
        g.delaySync = 0.0;
        forEachRegion (P::lfo1Depth, 0.0);
    }

    // Real-time blocks whose measured load drives the budget down and up again, and blocks
    // of odd sizes, one sample and ones longer than a voice's render span among them.
    void budgetAndBlockSizes()
    {
        for (const double load : { 0.95, 0.95, 0.1 })
        {
            auto& step = add ("budget", 30);
            step.offline = false;
            step.load = load;
        }
        const std::int64_t sizes[] = { 1, 37, 513, 1000, 4096 };
        for (const auto size : sizes)
            add ("block sizes", size == 1 ? 64 : 3, size);
    }

    void tail()
    {
        add ("tail", 220).transport = TourStep::Transport::stop;
    }

    EngineTour tour;
    SoundSnapshot sound;
    PerformanceState performance;
};

} // namespace detail

// The tour over a source; the steps take ten seconds and more at 48 kHz.
inline EngineTour makeEngineTour (const AudioSampleData& source)
{
    return detail::TourBuilder (source).build();
}

// Plays the tour on an engine built for the tour's source, one block per call, so that
// several engines can play it in step. `queue` is the engine's keyboard queue. Calls only
// audio-thread functions of the engine, and the queue's push, so nothing in here allocates
// or locks.
class EngineTourPlayer
{
public:
    EngineTourPlayer (GrainEngine& engineToPlay, UiMidiQueue& keyboardQueue, const EngineTour& tourToPlay) noexcept
        : engine (engineToPlay), queue (keyboardQueue), tour (tourToPlay)
    {
    }

    // Renders the next block into left and right (which hold the tour's largest block);
    // false once the tour is over.
    bool next (float* left, float* right, std::int64_t& samples, std::size_t& stepIndex) noexcept
    {
        if (currentStep >= tour.steps.size())
            return false;

        const auto& step = tour.steps[currentStep];
        if (block == 0)
            startStep (step);

        // The engine host rebuilds the settings on the audio thread whenever the sound or
        // the X/Y state changes; here before every block.
        engine.applySettings (buildRenderSettings (step.sound, step.performance, tour.sourceLength));

        const auto n = step.blockSize;
        const MidiEventRange midi = block == 0 ? step.firstBlockMidi : MidiEventRange (n);
        if (step.sliced)
        {
            const std::int64_t sliceLength = std::max<std::int64_t> (1, n / 4);
            for (std::int64_t offset = 0; offset < n; offset += sliceLength)
            {
                const auto length = std::min (sliceLength, n - offset);
                engine.render (length, left + offset, right + offset, MidiSliceView { midi, offset, length });
            }
        }
        else
        {
            engine.render (n, left, right, midi);
        }

        if (step.load > 0.0)
            engine.updateLoad (n, step.load * static_cast<double> (n) / engine.sampleRate());

        samples = n;
        stepIndex = currentStep;
        if (++block == step.blocks)
        {
            block = 0;
            ++currentStep;
        }
        return true;
    }

private:
    void startStep (const TourStep& step) noexcept
    {
        if (step.transport == TourStep::Transport::start)
            engine.startPlaying();
        else if (step.transport == TourStep::Transport::stop)
            engine.stopPlaying();
        if (step.setHostTempo)
            engine.setHostTempo (step.hostTempo);
        if (step.motion == TourStep::Motion::load)
            engine.setMotionTable (tour.motionTable);
        else if (step.motion == TourStep::Motion::clear)
            engine.setMotionTable (std::nullopt);
        engine.setOffline (step.offline);
        for (const auto& message : step.keyboard)
            queue.push (message);
    }

    GrainEngine& engine;
    UiMidiQueue& queue;
    const EngineTour& tour;
    std::size_t currentStep = 0;
    int block = 0;
};

// Plays the whole tour; `output` gets every block as (step index, left, right, samples).
template <typename Output>
void playEngineTour (GrainEngine& engine, UiMidiQueue& queue, const EngineTour& tour, float* left, float* right,
                     Output&& output)
{
    EngineTourPlayer player (engine, queue, tour);
    std::int64_t samples = 0;
    std::size_t step = 0;
    while (player.next (left, right, samples, step))
        output (step, static_cast<const float*> (left), static_cast<const float*> (right), samples);
}

} // namespace quillmere::test
