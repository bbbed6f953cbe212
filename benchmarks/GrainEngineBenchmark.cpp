// Cost of the grain engine's block render at 48 kHz in 256-sample blocks, offline, seed 0:
// the worst case the engine allows, a typical pad, and one grain cloud on its own. Reports
// the real-time factor (audio seconds per CPU second) and the CPU time per grain-sample.
#include "engine/GrainCloud.h"
#include "engine/GrainEngine.h"
#include "engine/MidiViews.h"
#include "engine/RenderSettings.h"
#include "model/GrainRegion.h"
#include "model/SoundSnapshot.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace
{

using namespace quillmere;
using P = SynthesisParameter;

constexpr double kRate = 48000.0;
constexpr std::int64_t kBlock = 256;
constexpr double kWarmUpSeconds = 2.0;

// CPU time of this thread: the benchmark runs on one thread, and time spent elsewhere on a
// busy machine must not count.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

// Ten seconds of stereo that is neither silent nor periodic: two detuned tones under noise
// with a slow swell, the right side different from the left.
std::shared_ptr<AudioSampleData> makeSource()
{
    const auto frames = static_cast<std::size_t> (10.0 * kRate);
    auto data = std::make_shared<AudioSampleData>();
    data->sampleRate = kRate;
    data->channels.assign (2, std::vector<float> (frames));
    std::uint32_t noise = 12345u;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        const double swell = 0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * 0.3 * t);
        noise = noise * 1664525u + 1013904223u;
        const double hiss = static_cast<double> (noise) / 2147483648.0 - 1.0;
        data->channels[0][i] = static_cast<float> (0.3 * std::sin (2.0 * std::numbers::pi * 220.0 * t) * swell + 0.1 * hiss);
        data->channels[1][i] = static_cast<float> (0.3 * std::sin (2.0 * std::numbers::pi * 221.5 * t) * (1.0 - swell) + 0.1 * hiss);
    }
    return data;
}

// The MIDI of one block: note-ons at its start.
struct NoteBlock
{
    explicit NoteBlock (const std::vector<int>& notes)
    {
        for (const int note : notes)
            bytes.push_back ({ 0x90, static_cast<std::uint8_t> (note), 100 });
        for (const auto& message : bytes)
            events.push_back ({ 0, message.data(), message.size() });
    }

    MidiEventRange range() const { return MidiEventRange (std::span<const MidiEvent> (events), kBlock); }

    std::vector<std::array<std::uint8_t, 3>> bytes;
    std::vector<MidiEvent> events;
};

// Renders blocks, sums the active grains the display reports after each, and sets the
// counters from the CPU time of the timed loop.
class EngineBench
{
public:
    EngineBench (const SoundSnapshot& sound, const std::vector<int>& notes, bool play, std::int64_t maxBudget)
        : source (makeSource()),
          engine (source, buildRenderSettings (sound, PerformanceState {}, SourceLength { source->frameCount(), kRate }),
                  nullptr, 0),
          left (static_cast<std::size_t> (kBlock)),
          right (static_cast<std::size_t> (kBlock))
    {
        engine.setOffline (true);
        engine.setMaxGrainBudget (maxBudget);
        if (play)
            engine.startPlaying();

        const NoteBlock start (notes);
        engine.render (kBlock, left.data(), right.data(), start.range());
        for (std::int64_t done = kBlock; done < static_cast<std::int64_t> (kWarmUpSeconds * kRate); done += kBlock)
            renderBlock();
    }

    void run (benchmark::State& state)
    {
        std::int64_t blocks = 0;
        std::int64_t grainSamples = 0;
        const double started = threadSeconds();
        for (auto _ : state)
        {
            renderBlock();
            grainSamples += activeGrains() * kBlock;
            ++blocks;
        }
        const double seconds = threadSeconds() - started;

        const double audioSeconds = static_cast<double> (blocks * kBlock) / kRate;
        state.counters["realTimeFactor"] = audioSeconds / seconds;
        state.counters["nsPerGrainSample"] = grainSamples > 0 ? 1.0e9 * seconds / static_cast<double> (grainSamples) : 0.0;
        state.counters["activeGrains"] = blocks > 0 ? static_cast<double> (grainSamples) / static_cast<double> (blocks * kBlock) : 0.0;
    }

private:
    void renderBlock()
    {
        engine.render (kBlock, left.data(), right.data(), MidiEventRange (kBlock));
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    std::int64_t activeGrains() const
    {
        std::int64_t grains = 0;
        for (int region = 0; region < kRegionSlotCount; ++region)
            grains += engine.regionDisplayState (region).activeGrains;
        return grains;
    }

    std::shared_ptr<AudioSampleData> source;
    GrainEngine engine;
    std::vector<float> left, right;
};

SoundSnapshot soundOf (const GlobalParameters& global, const std::vector<RegionParameters>& regions)
{
    std::vector<GrainRegion> list;
    for (std::size_t slot = 0; slot < regions.size(); ++slot)
        list.emplace_back (Uuid::random(), static_cast<std::int32_t> (slot), 0.0, 1.0, true, false, regions[slot]);
    return makeSoundSnapshot (global, list, list.front().id);
}

//==============================================================================
// Everything at its most expensive: PLAY on four grain regions and twelve held notes (all
// sixteen voices), 2 s grains at 100 per second so that every cloud is over its cap, every
// modulation and every effect. state.range (0) is the maximum grain budget.
void worstCase (benchmark::State& state)
{
    GlobalParameters global;
    global.filterType = FilterType::bandPass;
    global.set (P::filterEnvelope, 4.0);
    global.layersOn = true;
    global.layerSwitches = { true, true, true, true };
    global.driveOn = true;
    global.set (P::driveAmount, 24.0);
    global.set (P::driveMix, 0.5);
    global.chorusOn = true;
    global.set (P::chorusVoices, 6.0);
    global.set (P::chorusMix, 0.5);
    global.diffusionOn = true;
    global.delayOn = true;
    global.set (P::delayFeedback, 0.95);
    global.reverbOn = true;
    global.set (P::reverbDecay, 15.0);

    RegionParameters region;
    region.playbackMode = PlaybackMode::grain;
    region.set (P::grainSize, 2.0);
    region.set (P::grainDensity, 100.0);
    region.set (P::grainSizeVariation, 1.0);
    region.set (P::grainPitchJitter, 12.0);
    region.set (P::grainReverse, 0.5);
    region.set (P::scanMode, 2.0);
    region.set (P::scanRate, 0.3);
    region.set (P::lfo1Target, 1.0); // position
    region.set (P::lfo1Depth, 0.4);
    region.set (P::lfo1Rate, 0.5);
    region.set (P::lfo2Target, 6.0); // cutoff
    region.set (P::lfo2Depth, 0.5);
    region.set (P::lfo2Rate, 2.0);

    const auto sound = soundOf (global, { region, region, region, region });
    EngineBench bench (sound, { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67 }, true, state.range (0));
    bench.run (state);
}

// The "Soft Pad" factory sound on one grain region, notes 60 and 67 held.
void typicalPad (benchmark::State& state)
{
    GlobalParameters global;
    global.filterType = FilterType::lowPass;
    global.reverbOn = true;
    global.chorusOn = true;
    global.diffusionOn = true;
    global.layersOn = true;
    global.layerSwitches = { true, true, false, false };
    global.set (P::gain, 0.75);
    global.set (P::filterCutoff, 3200.0);
    global.set (P::filterResonance, 0.05);
    global.set (P::delayFeedback, 0.35);
    global.set (P::delayMix, 0.16);
    global.set (P::reverbSize, 0.75);
    global.set (P::reverbDecay, 4.0);
    global.set (P::reverbMix, 0.12);
    global.set (P::noteAttack, 0.25);
    global.set (P::noteRelease, 1.8);
    global.set (P::chorusMix, 0.18);
    global.set (P::diffusionAmount, 0.35);
    global.set (P::diffusionSize, 0.6);
    global.set (P::layerAirLevel, 0.22);

    RegionParameters region;
    region.playbackMode = PlaybackMode::grain;
    region.set (P::grainSize, 0.45);
    region.set (P::grainDensity, 22.0);
    region.set (P::grainPositionJitter, 0.12);
    region.set (P::grainPitchJitter, 0.05);
    region.set (P::stereoSpread, 0.65);
    region.set (P::grainSizeVariation, 0.15);
    region.set (P::scanMode, 2.0);
    region.set (P::scanRate, 0.06);
    region.set (P::lfo1Target, 6.0);
    region.set (P::lfo1Rate, 0.07);
    region.set (P::lfo1Depth, 0.18);
    region.set (P::grainLevelVariation, 0.15);

    EngineBench bench (soundOf (global, { region }), { 60, 67 }, false, GrainEngine::kInitialGrainBudget);
    bench.run (state);
}

//==============================================================================
// One cloud held at its cap: 2 s grains started every millisecond, transposed and spread.
// state.range (0) is the cap.
void grainCloud (benchmark::State& state)
{
    const auto source = makeSource();
    const auto view = SourceView::of (*source);

    RegionParameters region;
    region.playbackMode = PlaybackMode::grain;
    region.set (P::grainSize, 2.0);
    region.set (P::grainPitchJitter, 2.0);
    region.set (P::grainPositionJitter, 0.5);
    region.set (P::stereoSpread, 0.8);
    auto settings = buildRegionRenderSettings (region, kRate, 60);
    settings.interval = 48.0;

    const auto cap = static_cast<int> (state.range (0));
    GrainCloud cloud (view, settings, 1, 2);
    cloud.setBounds (0, view.frameCount);
    cloud.setGrainCap (cap);
    cloud.start();

    std::vector<float> left (static_cast<std::size_t> (kBlock)), right (static_cast<std::size_t> (kBlock));
    for (std::int64_t done = 0; done < static_cast<std::int64_t> (kWarmUpSeconds * kRate); done += kBlock)
        cloud.render (static_cast<int> (kBlock), left.data(), right.data());

    std::int64_t blocks = 0;
    std::int64_t grainSamples = 0;
    const double started = threadSeconds();
    for (auto _ : state)
    {
        cloud.render (static_cast<int> (kBlock), left.data(), right.data());
        benchmark::DoNotOptimize (left.data());
        grainSamples += cloud.activeGrainCount() * kBlock;
        ++blocks;
    }
    const double seconds = threadSeconds() - started;

    state.counters["realTimeFactor"] = static_cast<double> (blocks * kBlock) / kRate / seconds;
    state.counters["nsPerGrainSample"] = 1.0e9 * seconds / static_cast<double> (std::max<std::int64_t> (1, grainSamples));
    state.counters["activeGrains"] = static_cast<double> (grainSamples) / static_cast<double> (std::max<std::int64_t> (1, blocks * kBlock));
}

BENCHMARK (worstCase)->Arg (384)->Arg (640)->Unit (benchmark::kMillisecond);
BENCHMARK (typicalPad)->Unit (benchmark::kMicrosecond);
BENCHMARK (grainCloud)->Arg (24)->Arg (256)->Unit (benchmark::kMicrosecond);

} // namespace
