// The processor's engine member: the one place where other threads hand the sound, the
// recorded motion, new engines, keyboard notes and PLAY to the audio thread, and the audio
// thread's entry point for rendering.
#pragma once

#include "engine/host/EngineSnapshot.h"
#include "engine/GrainEngine.h"
#include "engine/host/HostParameterTable.h"
#include "engine/MidiViews.h"
#include "engine/modulation/MotionTable.h"
#include "engine/host/TripleBuffer.h"
#include "engine/host/UiMidiQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmere
{

// Nothing here ever makes the audio thread wait:
// - the EngineSnapshot and the optional MotionTable travel through two triple buffers;
// - a new GrainEngine is swapped in through an atomic pointer; the audio thread pins the
//   engine it renders, and replaced engines wait in a retired list until the message thread
//   finds them unpinned and destroys them;
// - on-screen keyboard notes travel through the UiMidiQueue;
// - PLAY travels as an atomic flag with a generation counter.
//
// Locks: publishSnapshot and publishMotion share the writer mutex; publishEngine and
// collectRetiredEngines share the engine mutex. The two are never held together, and a
// caller may hold its own lock around any of them (the session holds its state mutex).
// The audio side takes no lock, allocates nothing and throws nothing.
//
// Engines are destroyed only by collectRetiredEngines (message thread) and by the destructor,
// so message-thread readers may use currentEngine() without pinning it.
class EngineHost
{
public:
    // The grain budget of every engine rendered for the host.
    static constexpr std::int64_t kMaxGrainBudget = 384;
    // Keyboard messages discarded per block while no engine is there to play them.
    static constexpr int kMaxKeyboardMessagesPerBlock = GrainEngine::kMaxKeyboardMessagesPerBlock;

    // Every slot holds the default EngineSnapshot (default sound with no region, default
    // performance, host values 0); no motion, no engine, PLAY off.
    EngineHost();
    // Only once the audio thread has stopped: destroys the retired engines, then the current one.
    ~EngineHost();

    EngineHost (const EngineHost&) = delete;
    EngineHost& operator= (const EngineHost&) = delete;

    //==========================================================================
    // Writers: any thread but the audio thread.

    // The audio thread takes the newest snapshot at its next block; one published in between
    // and never taken is simply replaced.
    void publishSnapshot (const EngineSnapshot& snapshot);
    // A copy of the table, or none when null.
    void publishMotion (const MotionTable* table);
    // Takes the engine (null to empty the slot), limits its grain budget, starts it when PLAY
    // is on, and makes it current; the previous engine is retired. May throw only when the
    // retired list cannot grow, before anything changed (the engine is then destroyed).
    void publishEngine (std::unique_ptr<GrainEngine> engine);
    // Message thread only (the session's timer): destroys every retired engine that the audio
    // thread is not rendering.
    void collectRetiredEngines();

    // The PLAY button: message thread. Each call, even a repeated start, is seen by the audio
    // thread at its next block; a start restarts every region from its beginning.
    void startPlaying() noexcept;
    void stopPlaying() noexcept;
    // Any thread.
    bool isPlaying() const noexcept { return playFlag.load(); }

    // The editor's keyboard pushes here (message thread); new engines are built with it.
    UiMidiQueue& uiMidiQueue() noexcept { return keyboardQueue; }

    // Message thread: the engine the audio thread renders, or null. It stays alive until the
    // calling message-thread function returns, since only the message thread destroys engines.
    GrainEngine* currentEngine() const noexcept { return current.load(); }

    //==========================================================================
    // Audio thread: allocation-free, lock-free, noexcept.

    // Renders a stereo block into left and right (overwriting them) and returns whether
    // anything sounded. hostValues holds the block's 97 host parameter values in host order
    // and plain units, or is null. Offline (not realtime) the engine takes the whole grain
    // budget and its load is not measured. The host tempo may be absent.
    bool renderBlock (float* left, float* right, std::int64_t numSamples, const MidiEventRange& midi,
                      const float* hostValues, bool realtime, std::optional<double> hostTempo) noexcept;
    // The same for one slice of a block of a mono bus, rendered into two scratch channels.
    // Each event of the block is handled in exactly one slice: the one holding its position;
    // events before the block go to the first slice and those at or after its end to the last.
    bool renderSlice (float* left, float* right, std::int64_t numSamples, const MidiSliceView& midi,
                      const float* hostValues, bool realtime, std::optional<double> hostTempo) noexcept;

    // The snapshot reader step: true when a newer snapshot was taken into the audio copy.
    bool takeSnapshot() noexcept;
    // Writes into the audio copy of the sound every host value that differs from the value
    // recorded in the snapshot and is not nearly equal to the sound's own; true when the sound
    // changed. A host value equal to the recorded one is left alone even when the sound
    // differs: a change made through the project wins.
    bool applyHostParameters (const float* hostValues) noexcept;

    // Audio thread (and tests): the audio thread's copies of the snapshot and of the motion.
    const EngineSnapshot& audioSnapshot() const noexcept { return audioCopy; }
    const std::optional<MotionTable>& audioMotion() const noexcept { return audioMotionCopy; }

private:
    template <typename MidiView>
    bool render (float* left, float* right, std::int64_t numSamples, const MidiView& midi, const float* hostValues,
                 bool realtime, std::optional<double> hostTempo) noexcept;
    GrainEngine* pinCurrentEngine() noexcept;

    // Engine hand-over. Every access to these two is sequentially consistent: the pin is a
    // store followed by a load of the current engine, and the collector's load of the pin
    // must see any pin that load was ordered after.
    std::atomic<GrainEngine*> current { nullptr };
    std::atomic<GrainEngine*> pin { nullptr };
    std::mutex engineMutex;
    std::vector<GrainEngine*> retiredEngines;   // owned; guarded by engineMutex

    std::mutex writerMutex;
    TripleBuffer<EngineSnapshot> snapshots;
    TripleBuffer<std::optional<MotionTable>> motions;

    // Audio thread only.
    EngineSnapshot audioCopy;
    std::optional<MotionTable> audioMotionCopy;

    UiMidiQueue keyboardQueue;

    // PLAY: the flag is stored before the generation is incremented and loaded after the
    // generation is loaded, so a block that sees a new generation sees the flag set with it
    // (or a newer one, whose own generation the next block then sees).
    std::atomic<bool> playFlag { false };
    std::atomic<std::uint64_t> playGeneration { 0 };

    // Audio thread only.
    std::uint64_t appliedGeneration = 0;
    std::uint64_t lastEngineId = 0;

    static_assert (std::atomic<GrainEngine*>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace quillmere
