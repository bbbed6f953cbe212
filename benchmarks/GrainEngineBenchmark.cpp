// Cost of the grain engine's block render at 48 kHz in 256-sample blocks, offline, seed 0:
// the worst case the engine allows, a typical pad, and one grain cloud on its own. Reports
// the real-time factor (audio seconds per CPU second) and the CPU time per grain-sample.
#include "engine/voice/GrainCloud.h"
#include "engine/GrainEngine.h"
#include "engine/MidiViews.h"
#include "engine/RenderSettings.h"
#include "model/GrainRegion.h"
#include "model/SoundSnapshot.h"

#include "engine/ReferenceSounds.h"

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

//==============================================================================
// Everything at its most expensive: PLAY on four grain regions and twelve held notes (all
// sixteen voices), 2 s grains at 100 per second so that every cloud is over its cap, every
// modulation and every effect. state.range (0) is the maximum grain budget.
void worstCase (benchmark::State& state)
{
    const auto sound = referencesounds::worstCaseSound();
    EngineBench bench (sound, { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67 }, true, state.range (0));
    bench.run (state);
}

// The "Soft Pad" factory sound on one grain region, notes 60 and 67 held.
void typicalPad (benchmark::State& state)
{
    EngineBench bench (referencesounds::softPadSound(), { 60, 67 }, false, GrainEngine::kInitialGrainBudget);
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
