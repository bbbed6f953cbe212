// Shared by the grain engine's tests: sources made at test time, sounds built through the
// real settings path, MIDI scripts, and an engine rendered block by block.
#pragma once

#include "SignalTestHelpers.h"

#include "engine/GrainEngine.h"
#include "engine/MidiViews.h"
#include "engine/RenderSettings.h"
#include "model/GrainRegion.h"
#include "model/PerformanceState.h"
#include "model/SoundSnapshot.h"
#include "model/Uuid.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace quillmere::test
{

inline std::shared_ptr<AudioSampleData> makeSource (std::vector<std::vector<float>> channels,
                                                    double sampleRate = 48000.0)
{
    auto data = std::make_shared<AudioSampleData>();
    data->sampleRate = sampleRate;
    data->channels = std::move (channels);
    return data;
}

// A sound with one region per given slot, each over the whole source; the first is active.
struct SoundSpec
{
    GlobalParameters global;
    struct Region
    {
        int slot = 0;
        RegionParameters parameters;
        double start = 0.0;
        double end = 1.0;
    };
    std::vector<Region> regions;
    PerformanceState performance;
};

// Region parameters in grain mode, the rest at their defaults.
inline RegionParameters grainParameters()
{
    RegionParameters p;
    p.playbackMode = PlaybackMode::grain;
    return p;
}

inline SoundSpec oneRegion (const RegionParameters& p)
{
    SoundSpec spec;
    spec.regions.push_back ({ 0, p });
    return spec;
}

inline SoundSnapshot makeSound (const SoundSpec& spec)
{
    std::vector<GrainRegion> regions;
    for (const auto& r : spec.regions)
        regions.emplace_back (Uuid::random(), r.slot, r.start, r.end, true, false, r.parameters);
    std::optional<Uuid> active;
    if (! regions.empty())
        active = regions.front().id;
    return makeSoundSnapshot (spec.global, regions, active);
}

inline RenderSettings makeRenderSettings (const SoundSpec& spec, const AudioSampleData& source)
{
    return buildRenderSettings (makeSound (spec), spec.performance,
                                SourceLength { std::max<std::int64_t> (1, source.frameCount()), source.sampleRate });
}

// MIDI of one block: messages with their positions, kept alive as long as the script.
class MidiScript
{
public:
    MidiScript& add (std::int64_t position, std::vector<std::uint8_t> bytes)
    {
        messages.push_back (std::move (bytes));
        positions.push_back (position);
        return *this;
    }

    MidiScript& noteOn (std::int64_t position, int note, int velocity = 100)
    {
        return add (position, { 0x90, static_cast<std::uint8_t> (note), static_cast<std::uint8_t> (velocity) });
    }

    MidiScript& noteOff (std::int64_t position, int note)
    {
        return add (position, { 0x80, static_cast<std::uint8_t> (note), 0 });
    }

    // The view over the whole block; valid until the script changes.
    MidiEventRange range (std::int64_t blockLength)
    {
        events.clear();
        for (std::size_t i = 0; i < messages.size(); ++i)
            events.push_back ({ positions[i], messages[i].data(), messages[i].size() });
        return MidiEventRange (std::span<const MidiEvent> (events), blockLength);
    }

private:
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::int64_t> positions;
    std::vector<MidiEvent> events;
};

// An engine with the output of every block appended to `left` and `right`.
struct EngineRig
{
    std::shared_ptr<AudioSampleData> source;
    SoundSpec spec;
    std::unique_ptr<GrainEngine> engine;
    std::vector<float> left;
    std::vector<float> right;

    EngineRig (std::shared_ptr<AudioSampleData> sourceToUse, SoundSpec specToUse, UiMidiQueue* queue = nullptr,
               std::uint64_t seed = 0)
        : source (std::move (sourceToUse)), spec (std::move (specToUse))
    {
        engine = std::make_unique<GrainEngine> (source, makeRenderSettings (spec, *source), queue, seed);
        engine->setOffline (true);
    }

    double sampleRate() const { return source->sampleRate; }

    void apply (const SoundSpec& newSpec)
    {
        spec = newSpec;
        engine->applySettings (makeRenderSettings (spec, *source));
    }

    // One block with the given MIDI; returns whether anything sounded.
    bool block (std::int64_t n, const MidiEventRange& midi)
    {
        const auto offset = left.size();
        left.resize (offset + static_cast<std::size_t> (n), 1.0f);
        right.resize (offset + static_cast<std::size_t> (n), 1.0f);
        return engine->render (n, left.data() + offset, right.data() + offset, midi);
    }

    bool block (std::int64_t n) { return block (n, MidiEventRange (n)); }

    // Many blocks of `blockSize` without MIDI.
    void run (std::int64_t samples, std::int64_t blockSize = 256)
    {
        for (std::int64_t done = 0; done < samples; done += blockSize)
            block (std::min (blockSize, samples - done));
    }
};

} // namespace quillmere::test
