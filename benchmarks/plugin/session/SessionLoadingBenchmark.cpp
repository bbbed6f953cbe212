// Speed of loading a source: Session::loadAudio of a 3-minute 44.1 kHz stereo WAV into an
// instance running at 48 kHz, up to the end of its job (reading, storing, decoding,
// resampling and building the engine), the first load in the process and repeated loads,
// beside sox converting the same file to the same rate at its very high quality.
// scripts/time-loading.sh runs the first load and sox in fresh processes, interleaved.
#include "plugin/BareProcessor.h"
#include "plugin/session/Session.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::plugin;

constexpr double kHostRate = 48000.0;

using quillmere::plugin::testing::BareProcessor;

// One instance with its store and the source in a private folder, removed at the end.
struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    BareProcessor processor;
    HostParameterSet parameters { processor };
    EngineHost engineHost;
    const fs::path folder = fs::temp_directory_path() / ("quillmere-loading-benchmark-" + std::to_string (getpid()));
    Session session { engineHost, parameters, folder / "store" };

    Instance() { session.prepare (kHostRate); }

    ~Instance()
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    // Three minutes of two different tones, 16-bit at 44.1 kHz, written once by sox.
    fs::path makeSource() const
    {
        fs::create_directories (folder);
        const auto path = folder / "three-minutes.wav";
        const auto command = "sox -n -r 44100 -c 2 -b 16 \"" + path.string() + "\" synth 180 sine 220 sine 330 vol 0.5";
        return std::system (command.c_str()) == 0 && fs::exists (path) ? path : fs::path();
    }
};

// Loads the source and waits for the job; false when it did not end with the source ready.
bool loadToTheEnd (Instance& instance, const fs::path& source)
{
    instance.session.loadAudio (source);
    return instance.session.waitUntilIdle() && instance.session.snapshot().sourceStatus == SourceStatus::ready;
}

// Loads the same source again and again, each load to the end of its job.
void loadAudioToTheEndOfItsJob (benchmark::State& state)
{
    Instance instance;
    const auto source = instance.makeSource();

    if (source.empty())
    {
        state.SkipWithError ("sox could not write the source");
        return;
    }

    for (auto _ : state)
    {
        if (! loadToTheEnd (instance, source))
        {
            state.SkipWithError ("the load did not reach its source");
            break;
        }
    }

    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (fs::file_size (source)));
}

// A musician's first load pays for what nothing has touched yet: the resampler's tables,
// the allocator's fresh pages. Registered first, for one iteration, so that it is the first
// load of the process.
void loadAudioFirstInProcess (benchmark::State& state)
{
    loadAudioToTheEndOfItsJob (state);
}

BENCHMARK (loadAudioFirstInProcess)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (loadAudioToTheEndOfItsJob)->Unit (benchmark::kMillisecond)->UseRealTime();

// The yardstick: `sox in.wav -r 48000 out.wav rate -v` on the same file, in its own process
// as a musician would run it, written to the same temporary folder.
void soxRateVeryHighSameFile (benchmark::State& state)
{
    Instance instance;
    const auto source = instance.makeSource();

    if (source.empty())
    {
        state.SkipWithError ("sox could not write the source");
        return;
    }

    const auto output = instance.folder / "sox-48k.wav";
    const auto command = "sox \"" + source.string() + "\" -r 48000 \"" + output.string() + "\" rate -v";

    for (auto _ : state)
        if (std::system (command.c_str()) != 0)
            state.SkipWithError ("sox could not convert the source");
}

BENCHMARK (soxRateVeryHighSameFile)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

} // namespace
