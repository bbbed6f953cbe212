// What the engine host's hand-over costs the audio thread per block, around an engine that
// renders silence: nothing changed, a new snapshot, all 97 host values changed, a full
// keyboard ring drained. The engine's own render is measured alone for comparison.
#include "engine/host/EngineHost.h"
#include "engine/host/HostParameterTable.h"
#include "engine/RenderSettings.h"
#include "model/GrainRegion.h"
#include "model/SoundSnapshot.h"
#include "model/Uuid.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace quillmere
{
namespace
{

constexpr std::int64_t kBlock = 256;

std::shared_ptr<AudioSampleData> makeSource()
{
    auto source = std::make_shared<AudioSampleData>();
    source->channels.assign (2, std::vector<float> (48000, 0.25f));
    return source;
}

// Four regions, so that taking a sound retargets four voices; PLAY stays off and no note
// plays, so the engine renders silence.
EngineSnapshot makeSnapshot (double gain)
{
    GlobalParameters global;
    global.gain = gain;
    std::vector<GrainRegion> regions;
    for (int slot = 0; slot < 4; ++slot)
    {
        RegionParameters parameters;
        parameters.playbackMode = slot % 2 == 0 ? PlaybackMode::loop : PlaybackMode::grain;
        regions.emplace_back (Uuid::random(), slot, 0.2 * slot, 0.2 * slot + 0.3, true, false, parameters);
    }

    EngineSnapshot snapshot;
    snapshot.sound = makeSoundSnapshot (global, regions, regions.front().id);
    for (const auto& row : hostParameterTable())
        snapshot.hostValues[static_cast<std::size_t> (row.hostIndex)] = static_cast<float> (
            hostParameterValue (snapshot.sound, row));
    return snapshot;
}

// A host with a current engine that has already taken its first block.
struct Rig
{
    std::shared_ptr<AudioSampleData> source = makeSource();
    std::unique_ptr<EngineHost> host = std::make_unique<EngineHost>();
    EngineSnapshot snapshot = makeSnapshot (0.7);
    std::array<float, kHostParameterCount> hostValues = snapshot.hostValues;
    std::vector<float> left = std::vector<float> (kBlock);
    std::vector<float> right = std::vector<float> (kBlock);
    MidiEventRange noMidi { kBlock };

    Rig()
    {
        host->publishSnapshot (snapshot);
        host->publishEngine (std::make_unique<GrainEngine> (
            source, buildRenderSettings (snapshot.sound, snapshot.performance, { source->frameCount(), source->sampleRate }),
            &host->uiMidiQueue(), 0));
        for (int i = 0; i < 8; ++i)
            render (hostValues.data());
    }

    bool render (const float* values)
    {
        return host->renderBlock (left.data(), right.data(), kBlock, noMidi, values, true, 120.0);
    }
};

void BM_EngineAlone (benchmark::State& state)
{
    Rig rig;
    auto* engine = rig.host->currentEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize (engine->render (kBlock, rig.left.data(), rig.right.data(), rig.noMidi));
}
BENCHMARK (BM_EngineAlone);

void BM_HandOverNoChange (benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
        benchmark::DoNotOptimize (rig.render (rig.hostValues.data()));
}
BENCHMARK (BM_HandOverNoChange);

// Publishing (the writer's side) is part of each iteration; BM_PublishSnapshot gives it alone.
void BM_HandOverNewSnapshot (benchmark::State& state)
{
    Rig rig;
    const std::array snapshots { makeSnapshot (0.6), makeSnapshot (0.65) };
    std::size_t next = 0;
    for (auto _ : state)
    {
        rig.host->publishSnapshot (snapshots[next]);
        next = 1 - next;
        benchmark::DoNotOptimize (rig.render (rig.hostValues.data()));
    }
}
BENCHMARK (BM_HandOverNewSnapshot);

void BM_PublishSnapshot (benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
        rig.host->publishSnapshot (rig.snapshot);
}
BENCHMARK (BM_PublishSnapshot);

// Every host value moves each block, between two sets that both differ from the recorded
// values, so all 97 are compared with the sound and written, and the settings are rebuilt.
void BM_HandOverAllHostValuesChanged (benchmark::State& state)
{
    Rig rig;
    std::array<std::array<float, kHostParameterCount>, 2> values {};
    for (const auto& row : hostParameterTable())
    {
        const auto index = static_cast<std::size_t> (row.hostIndex);
        const float recorded = rig.hostValues[index];
        if (row.kind == kHostKindParameter)
        {
            const auto range = parameterRange (row.parameter);
            values[0][index] = static_cast<float> (range.min + 0.3 * (range.max - range.min));
            values[1][index] = static_cast<float> (range.min + 0.6 * (range.max - range.min));
        }
        else if (row.kind == kHostKindFilterType)
        {
            values[0][index] = recorded == 1.0f ? 2.0f : 1.0f;
            values[1][index] = recorded == 3.0f ? 2.0f : 3.0f;
        }
        else
        {
            // A switch has two states: the second value differs from both the recorded one
            // and the first, and writes the same state again.
            values[0][index] = recorded < 0.5f ? 1.0f : 0.0f;
            values[1][index] = recorded < 0.5f ? 0.9f : 0.1f;
        }
    }
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (rig.render (values[next].data()));
        next = 1 - next;
    }
}
BENCHMARK (BM_HandOverAllHostValuesChanged);

// A full ring of note-offs for notes that do not play: the engine takes and handles all 511.
void BM_HandOverRingDrained (benchmark::State& state)
{
    Rig rig;
    auto& ring = rig.host->uiMidiQueue();
    for (auto _ : state)
    {
        for (int i = 0; i < static_cast<int> (UiMidiQueue::kCapacity); ++i)
            ring.push (makeNoteOffMessage (i % 128, 0));
        benchmark::DoNotOptimize (rig.render (rig.hostValues.data()));
    }
}
BENCHMARK (BM_HandOverRingDrained);

} // namespace
} // namespace quillmere
