// Speed of the host-state calls with a 10 MB WAV source: saveState (which reads the stored
// copy into the blob) and restoreState into an empty store up to the end of its job (storing
// the bytes, decoding them and building the engine).
#include "plugin/SyntheticWav.h"
#include "plugin/BareProcessor.h"
#include "plugin/host/HostStateBlob.h"
#include "plugin/session/Session.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::plugin;

constexpr std::int64_t kSourceBytes = 10'000'000;
constexpr double kHostRate = 48000.0;

using quillmere::plugin::testing::BareProcessor;

using quillmere::plugin::testing::wavBytes;

// One instance with its store in a private folder, removed when the benchmark ends.
struct Instance
{
    juce::ScopedJuceInitialiser_GUI juce;
    BareProcessor processor;
    HostParameterSet parameters { processor };
    EngineHost engineHost;
    const fs::path folder = fs::temp_directory_path() / ("quillmere-state-benchmark-" + std::to_string (getpid()));
    Session session { engineHost, parameters, folder / "store" };

    Instance() { session.prepare (kHostRate); }

    ~Instance()
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    // A blob of a one-region project with the source embedded.
    static std::vector<std::uint8_t> blobWith (const std::vector<std::uint8_t>& audio, const std::string& fingerprint)
    {
        ProjectState project;
        project.regions = { GrainRegion (Uuid::random(), 0, 0.0, 1.0, true, false, RegionParameters {}) };

        HostState state;
        state.project = project.toJson();
        state.sourceName = "take.wav";
        state.sourceFingerprint = fingerprint;
        state.sourceByteCount = static_cast<std::int64_t> (audio.size());
        state.audio = audio;
        return writeHostState (state);
    }

    // Back to no source and an empty store, so that the next restore resolves afresh.
    void reset()
    {
        HostState empty;
        empty.project = ProjectState().toJson();
        const auto blob = writeHostState (empty);
        session.restoreState (blob.data(), blob.size());
        std::error_code ignored;
        fs::remove_all (folder / "store", ignored);
    }
};

// The fingerprint of the bytes, as a first restore of them stores it.
std::string fingerprintOf (Instance& instance, const std::vector<std::uint8_t>& audio)
{
    const auto blob = Instance::blobWith (audio, std::string (32, '0'));
    instance.session.restoreState (blob.data(), blob.size());
    instance.session.waitUntilIdle();
    // The job stored the bytes under their own fingerprint: the only folder in the store.
    for (const auto& entry : fs::directory_iterator (instance.folder / "store"))
        if (entry.is_directory() && entry.path().filename().string().size() == 32)
            return entry.path().filename().string();
    return {};
}

void restoreStateToTheEndOfItsJob (benchmark::State& state)
{
    Instance instance;
    const auto audio = wavBytes (kSourceBytes);
    const auto blob = Instance::blobWith (audio, fingerprintOf (instance, audio));

    for (auto _ : state)
    {
        state.PauseTiming();
        instance.reset();
        state.ResumeTiming();

        instance.session.restoreState (blob.data(), blob.size());
        if (! instance.session.waitUntilIdle() || instance.session.snapshot().sourceStatus != SourceStatus::ready)
        {
            state.SkipWithError ("the restore did not reach its source");
            break;
        }
    }

    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (audio.size()));
}

void saveStateWithItsSource (benchmark::State& state)
{
    Instance instance;
    const auto audio = wavBytes (kSourceBytes);
    const auto blob = Instance::blobWith (audio, fingerprintOf (instance, audio));
    instance.reset();
    instance.session.restoreState (blob.data(), blob.size());
    instance.session.waitUntilIdle();

    for (auto _ : state)
    {
        auto saved = instance.session.saveState();
        if (saved.size() < audio.size())
        {
            state.SkipWithError ("the source was not embedded");
            break;
        }
        benchmark::DoNotOptimize (saved.data());
    }

    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (audio.size()));
}

BENCHMARK (restoreStateToTheEndOfItsJob)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (saveStateWithItsSource)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
