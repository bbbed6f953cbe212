// Cost of the drive and chorus, the layer shifter and the reverb on their own, at 48 kHz in
// 256-sample blocks of noise, with the settings of "Soft Pad" and of the worst case (and the
// drive without its chorus). Reports nanoseconds per stereo sample, which a profile of the
// whole engine blurs with everything else.
#include "engine/RenderSettings.h"
#include "engine/fx/DriveChorus.h"
#include "engine/fx/FdnReverb.h"
#include "engine/fx/LayerShifter.h"
#include "model/SoundSnapshot.h"

#include "engine/ReferenceSounds.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <vector>

namespace
{

using namespace quillmere;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kWarmUpBlocks = 400; // a second of audio and more: the reverb's tail is full

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

GlobalRenderSettings globalOf (int sound)
{
    const auto snapshot = sound == 0 ? referencesounds::softPadSound() : referencesounds::worstCaseSound();
    return buildRenderSettings (snapshot, PerformanceState {}, SourceLength { 10 * static_cast<std::int64_t> (kRate), kRate })
        .global;
}

// Noise in blocks; the effect runs in place, so each block starts from fresh noise.
template <typename Effect>
void run (benchmark::State& state, Effect& effect)
{
    std::vector<float> noiseLeft (kBlock), noiseRight (kBlock), left (kBlock), right (kBlock);
    std::uint32_t seed = 12345u;
    for (int i = 0; i < kBlock; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        noiseLeft[static_cast<std::size_t> (i)] = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
        seed = seed * 1664525u + 1013904223u;
        noiseRight[static_cast<std::size_t> (i)] = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    }
    const auto block = [&]
    {
        left = noiseLeft;
        right = noiseRight;
        effect.process (left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    };
    for (int b = 0; b < kWarmUpBlocks; ++b)
        block();

    std::int64_t blocks = 0;
    const double started = threadSeconds();
    for (auto _ : state)
    {
        block();
        ++blocks;
    }
    const double seconds = threadSeconds() - started;
    state.counters["nsPerSample"] = 1.0e9 * seconds / static_cast<double> (std::max<std::int64_t> (1, blocks * kBlock));
}

// state.range (0): 0 for "Soft Pad" (a chorus of two voices, no drive), 1 for the worst case
// (six voices, 24 dB of drive), 2 for the worst case's drive without the chorus.
void driveChorus (benchmark::State& state)
{
    auto settings = globalOf (state.range (0) == 0 ? 0 : 1).driveChorus;
    if (state.range (0) == 2)
        settings.chorusMix = 0.0;
    DriveChorus effect (settings, kRate);
    run (state, effect);
}

// state.range (0): 0 for "Soft Pad" (MAIN and AIR), 1 for the worst case (all four layers).
void layerShifter (benchmark::State& state)
{
    LayerShifter layers (globalOf (static_cast<int> (state.range (0))).layers, kRate);
    run (state, layers);
}

// state.range (0): 0 for "Soft Pad", 1 for the worst case.
void fdnReverb (benchmark::State& state)
{
    const auto settings = globalOf (static_cast<int> (state.range (0))).reverb;
    FdnReverb reverb (settings, kRate);
    run (state, reverb);
}

BENCHMARK (driveChorus)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (layerShifter)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (fdnReverb)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

} // namespace
