// Cost of a region's grain timing, which the engine computes on the audio thread for every
// grain region in every block.
#include "model/TempoTiming.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace
{

using quillmere::RegionParameters;

// state.range (0): overlap mode 0 "Free", 1 "Size → Rate", 2 "Rate → Size";
// state.range (1): 0 without a tempo, 1 with a tempo and both sync divisions in use.
void grainTiming (benchmark::State& state)
{
    RegionParameters region;
    region.playbackMode = quillmere::PlaybackMode::grain;
    region.overlapMode = static_cast<double> (state.range (0));
    region.grainOverlap = 3.0;
    const bool withTempo = state.range (1) != 0;
    if (withTempo)
    {
        region.spawnSync = 1.0;
        region.grainSync = 7.0;
        region.grainSizeSync = 4.0;
    }
    std::optional<double> tempo;
    if (withTempo)
        tempo = 97.5;
    double beatsPerBar = quillmere::beatsPerBar (quillmere::meterIndex (5.0));

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (region);
        benchmark::DoNotOptimize (tempo);
        benchmark::DoNotOptimize (beatsPerBar);
        auto timing = region.grainTiming (tempo, beatsPerBar);
        benchmark::DoNotOptimize (timing);
    }
    state.SetLabel ((withTempo ? "synced, mode " : "free, mode ") + std::to_string (state.range (0)));
}

BENCHMARK (grainTiming)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });

} // namespace
