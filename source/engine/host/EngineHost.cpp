// The engine host: the writers' side of the hand-over, the reclaim of retired engines, and
// the audio thread's render steps.
#include "engine/host/EngineHost.h"

#include "engine/RenderSettings.h"

#include <algorithm>
#include <chrono>

namespace quillmere
{

EngineHost::EngineHost() = default;

EngineHost::~EngineHost()
{
    // Engines hold a pointer to the keyboard queue, a member: they go first.
    for (auto* engine : retiredEngines)
        delete engine;
    delete current.exchange (nullptr);
}

//==============================================================================
void EngineHost::publishSnapshot (const EngineSnapshot& snapshot)
{
    const std::scoped_lock lock (writerMutex);
    snapshots.write (snapshot);
}

void EngineHost::publishMotion (const MotionTable* table)
{
    const std::scoped_lock lock (writerMutex);
    auto& slot = motions.writeSlot();
    if (table != nullptr)
        slot = *table;
    else
        slot.reset();
    motions.publish();
}

void EngineHost::publishEngine (std::unique_ptr<GrainEngine> engine)
{
    if (engine != nullptr)
    {
        engine->setMaxGrainBudget (kMaxGrainBudget);
        // The audio thread starts it again on its first block; starting here too means an
        // engine published while PLAY is on never renders a block stopped.
        if (playFlag.load())
            engine->startPlaying();
    }

    const std::scoped_lock lock (engineMutex);
    // Room first, so that once the engines are exchanged nothing can fail.
    retiredEngines.reserve (retiredEngines.size() + 1);
    if (auto* previous = current.exchange (engine.release()))
        retiredEngines.push_back (previous);
}

void EngineHost::collectRetiredEngines()
{
    std::vector<GrainEngine*> unpinned;
    {
        const std::scoped_lock lock (engineMutex);
        if (retiredEngines.empty())
            return;

        // Read once: an engine pinned after this load was current when pinned, so it is not
        // in the list yet (the pin re-checks the current engine after storing itself).
        const auto* pinned = pin.load();
        unpinned.reserve (retiredEngines.size());
        std::erase_if (retiredEngines, [&unpinned, pinned] (GrainEngine* engine) {
            if (engine == pinned)
                return false;
            unpinned.push_back (engine);
            return true;
        });
    }

    // Engines are big; nothing waits on the engine mutex while they are freed.
    for (auto* engine : unpinned)
        delete engine;
}

void EngineHost::startPlaying() noexcept
{
    playFlag.store (true);
    playGeneration.fetch_add (1);
}

void EngineHost::stopPlaying() noexcept
{
    playFlag.store (false);
    playGeneration.fetch_add (1);
}

//==============================================================================
bool EngineHost::takeSnapshot() noexcept
{
    if (! snapshots.take())
        return false;
    audioCopy = snapshots.readSlot();
    return true;
}

bool EngineHost::applyHostParameters (const float* hostValues) noexcept
{
    bool changed = false;
    const auto& table = hostParameterTable();
    for (int i = 0; i < kHostParameterCount; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        const float value = hostValues[index];
        const float recorded = audioCopy.hostValues[index];
        // Written so that NaN on either side counts as a difference.
        if (value == recorded)
            continue;

        const auto& row = table[index];
        if (nearlyEqual (value, hostParameterValue (audioCopy.sound, row)))
            continue;
        if (setHostParameterValue (audioCopy.sound, row, value))
            changed = true;
    }
    return changed;
}

GrainEngine* EngineHost::pinCurrentEngine() noexcept
{
    // Once the re-load still finds the pinned engine current, any later replacement retires
    // it after this pin, and the collector's load of the pin then sees it.
    for (;;)
    {
        auto* engine = current.load();
        pin.exchange (engine);
        if (current.load() == engine)
            return engine;
    }
}

bool EngineHost::renderBlock (float* left, float* right, std::int64_t numSamples, const MidiEventRange& midi,
                              const float* hostValues, bool realtime, std::optional<double> hostTempo) noexcept
{
    return render (left, right, numSamples, midi, hostValues, realtime, hostTempo);
}

bool EngineHost::renderSlice (float* left, float* right, std::int64_t numSamples, const MidiSliceView& midi,
                              const float* hostValues, bool realtime, std::optional<double> hostTempo) noexcept
{
    return render (left, right, numSamples, midi, hostValues, realtime, hostTempo);
}

template <typename MidiView>
bool EngineHost::render (float* left, float* right, std::int64_t numSamples, const MidiView& midi,
                         const float* hostValues, bool realtime, std::optional<double> hostTempo) noexcept
{
    bool changed = takeSnapshot();

    bool motionChanged = false;
    if (motions.take())
    {
        audioMotionCopy = motions.readSlot();
        motionChanged = true;
    }

    if (hostValues != nullptr)
        changed = applyHostParameters (hostValues) || changed;

    // The generation before the pin, and the flag after the generation (see playFlag).
    const auto generation = playGeneration.load();

    auto* engine = pinCurrentEngine();
    if (engine == nullptr)
    {
        pin.store (nullptr);
        // The block's MIDI is dropped with it; the keyboard's notes are dropped too, so that
        // they do not sound all at once when an engine arrives.
        MidiMessageBytes discarded;
        int dropped = 0;
        while (dropped < kMaxKeyboardMessagesPerBlock && keyboardQueue.pop (discarded))
            ++dropped;
        const auto n = static_cast<std::size_t> (std::max<std::int64_t> (0, numSamples));
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return false;
    }

    const bool isNewEngine = engine->id() != lastEngineId;
    if (isNewEngine)
    {
        lastEngineId = engine->id();
        changed = true;
    }

    if (isNewEngine || generation != appliedGeneration)
    {
        appliedGeneration = generation;
        if (playFlag.load())
            engine->startPlaying();
        else
            engine->stopPlaying();
    }

    if (changed)
    {
        const auto& source = *engine->source();
        const SourceLength length { std::max<std::int64_t> (1, source.frameCount()), source.sampleRate };
        engine->applySettings (buildRenderSettings (audioCopy.sound, audioCopy.performance, length));
    }

    if (isNewEngine || motionChanged)
        engine->setMotionTable (audioMotionCopy);

    engine->setHostTempo (hostTempo);
    engine->setOffline (! realtime);

    const auto started = std::chrono::steady_clock::now();
    const bool sounded = engine->render (numSamples, left, right, midi);
    if (realtime)
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        engine->updateLoad (numSamples, elapsed.count());
    }

    pin.store (nullptr);
    return sounded;
}

} // namespace quillmere
