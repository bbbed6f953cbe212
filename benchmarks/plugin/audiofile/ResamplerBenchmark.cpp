// Speed of converting the longest source the session takes, ten minutes of stereo, from
// 44.1 kHz to 48 kHz.
#include "plugin/audiofile/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace
{

using namespace quillmere;
using namespace quillmere::plugin;

constexpr std::int64_t kFrames = 600 * 44100;

std::shared_ptr<AudioSampleData> tenMinutesOfStereo()
{
    auto data = std::make_shared<AudioSampleData>();
    data->name = "Benchmark";
    data->sampleRate = 44100.0;
    data->channels.resize (2);

    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& channel = data->channels[c];
        channel.resize (std::size_t (kFrames));

        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = float (0.5 * std::sin (2.0 * std::numbers::pi * (440.0 + 110.0 * double (c)) * double (i) / 44100.0));
    }

    return data;
}

void resampleTenMinutesStereo44kTo48k (benchmark::State& state)
{
    const auto source = tenMinutesOfStereo();

    for (auto _ : state)
    {
        // The conversion consumes only this copy of the pointer; the source stays intact.
        auto converted = resampleToRate (source, 48000.0);
        benchmark::DoNotOptimize (converted);

        if (converted->frameCount() != 600 * 48000)
            state.SkipWithError ("wrong length");
    }

    // Bytes of float input converted.
    state.SetBytesProcessed (state.iterations() * kFrames * 2 * std::int64_t (sizeof (float)));
}

BENCHMARK (resampleTenMinutesStereo44kTo48k)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

} // namespace
