// Cost of the drive and chorus alone at 48 kHz in 256-sample blocks, at rest: "Soft Pad"'s
// settings (chorus of two voices, no drive), the worst case's (six voices, 24 dB of drive)
// and the drive without the chorus. Reports nanoseconds per stereo sample.
#include "engine/fx/DriveChorus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace
{

using namespace quillmere;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// CPU time of this thread: time spent elsewhere on a busy machine must not count.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

DriveChorusSettings settingsFor (double drive, double driveMix, double chorusMix, int voices)
{
    DriveChorusSettings settings;
    settings.driveAmount = drive;
    settings.driveMix = driveMix;
    settings.chorusMix = chorusMix;
    settings.chorusVoices = voices;
    return settings;
}

// The effect runs in place, so each block starts from a fresh copy of the same noise: the
// input stays audio-like, neither silent nor growing.
void run (benchmark::State& state, const DriveChorusSettings& settings)
{
    DriveChorus effect (settings, kRate);
    std::vector<float> noiseLeft (kBlock), noiseRight (kBlock);
    std::uint32_t noise = 1u;
    for (int i = 0; i < kBlock; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        noiseLeft[static_cast<std::size_t> (i)] = static_cast<float> (noise >> 8) / 16777216.0f - 0.5f;
        noise = noise * 1664525u + 1013904223u;
        noiseRight[static_cast<std::size_t> (i)] = static_cast<float> (noise >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> left (kBlock), right (kBlock);
    std::int64_t samples = 0;
    const double started = threadSeconds();
    for (auto _ : state)
    {
        left = noiseLeft;
        right = noiseRight;
        effect.process (left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        samples += kBlock;
    }
    // The copies of the input are in the figure too: about 0.1 ns of it.
    state.counters["nsPerSample"] = 1.0e9 * (threadSeconds() - started) / static_cast<double> (std::max<std::int64_t> (1, samples));
}

void softPadChorus (benchmark::State& state) { run (state, settingsFor (0.0, 0.0, 0.18, 2)); }
void worstCaseDriveAndChorus (benchmark::State& state) { run (state, settingsFor (24.0, 0.5, 0.5, 6)); }
void driveAlone (benchmark::State& state) { run (state, settingsFor (24.0, 0.5, 0.0, 2)); }

BENCHMARK (softPadChorus);
BENCHMARK (worstCaseDriveAndChorus);
BENCHMARK (driveAlone);

} // namespace
