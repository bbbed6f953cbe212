// Speed of loading a source: Session::loadAudio of a 3-minute 44.1 kHz stereo WAV into an
// instance running at 48 kHz, up to the end of its job (reading, storing, decoding,
// resampling and building the engine).
#include "plugin/BareProcessor.h"
#include "session/Session.h"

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
        instance.session.loadAudio (source);
        if (! instance.session.waitUntilIdle() || instance.session.snapshot().sourceStatus != SourceStatus::ready)
        {
            state.SkipWithError ("the load did not reach its source");
            break;
        }
    }

    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (fs::file_size (source)));
}

BENCHMARK (loadAudioToTheEndOfItsJob)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
