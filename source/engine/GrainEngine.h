// The instrument's sound engine for one source recording: four region voices and twelve
// note voices, the effect chain, the output stage and the grain budget, rendered block by
// block, plus what the editor and the waveform view read back.
#pragma once

#include "engine/fx/Diffuser.h"
#include "engine/fx/DriveChorus.h"
#include "engine/fx/FdnReverb.h"
#include "engine/voice/GrainVoice.h"
#include "engine/fx/LayerShifter.h"
#include "engine/MidiViews.h"
#include "engine/modulation/MotionPlayer.h"
#include "engine/modulation/MotionTable.h"
#include "engine/OutputScope.h"
#include "engine/OutputStage.h"
#include "engine/RenderSettings.h"
#include "engine/voice/SourceAnalysis.h"
#include "engine/SourceView.h"
#include "engine/fx/StereoDelay.h"
#include "engine/host/UiMidiQueue.h"
#include "engine/VoiceAllocator.h"
#include "model/AudioSampleData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere
{

// Threads:
// - Construction and destruction run off the audio thread (the session's loading jobs, the
//   preview worker, the engine host's reclaim on the message thread); they allocate.
// - render, applySettings, setMotionTable, setHostTempo, setOffline, startPlaying,
//   stopPlaying, updateLoad and handleMidiMessage run on the audio thread: noexcept, no
//   allocation, no lock. startPlaying and setMaxGrainBudget may also be called before the
//   engine is handed to the audio thread.
// - The display getters run on the message thread. Each value is one lock-free atomic word
//   written by the audio thread after each block; a reader may combine words of two blocks,
//   which only affects the display.
class GrainEngine
{
public:
    static constexpr int kRegionVoiceCount = kRegionSlotCount;
    static constexpr int kNoteVoiceCount = VoiceAllocator::kSlotCount;
    // The scratch every voice shares: kScratchPlanes planes of one render chunk each.
    static constexpr int kScratchPlaneSize = GrainVoice::kMaxRenderSamples;
    // Keyboard messages taken per block, so that a flood of them cannot stall a block.
    static constexpr int kMaxKeyboardMessagesPerBlock = 512;

    // Grains the clouds may hold together. In real time the budget adapts to the measured
    // load between the floor and the maximum; offline the maximum applies.
    static constexpr std::int64_t kInitialGrainBudget = 640;
    static constexpr std::int64_t kMinGrainBudget = 48;
    // No cloud is squeezed below this many grains however many voices sound.
    static constexpr std::int64_t kMinGrainsPerVoice = 4;
    static constexpr double kHighLoad = 0.65;
    static constexpr double kLowLoad = 0.4;

    // A host tempo outside this range is treated as no host tempo: nothing musical lies
    // beyond it, and at the extremes synced lengths stop being finite numbers.
    static constexpr double kMinHostTempo = 1.0;
    static constexpr double kMaxHostTempo = 1000.0;

    struct LoadStatistics
    {
        std::int64_t activeGrains = 0;
        std::int64_t displayedBudget = kInitialGrainBudget;
        std::int64_t peakGrains = 0;
        double load = 0.0;      // CPU seconds per audio second of the last measured block
        double peakLoad = 0.0;
    };

    // What the waveform view shows for one region slot.
    struct RegionDisplayState
    {
        std::optional<std::int64_t> playhead;       // source frames, while a loop plays
        std::optional<double> scanPosition;         // 0..1 of the region, while a scan runs
        std::int64_t activeGrains = 0;
        std::int64_t spawnCounter = 0;
        float latestGrainCentre = 0.0f;             // source frames
        float latestGrainSpan = 0.0f;               // source frames
        float latestGrainPan = 0.0f;                // -1..1
        bool latestGrainReversed = false;
        double latestGrainSeconds = 0.0;
        std::optional<float> grainPosition;         // both present, or both absent
        std::optional<float> positionJitter;
    };

    // Builds everything the engine will ever use: the source analysis, the voices, the
    // effects with their lines, the scratch. A null source is an empty one. The keyboard
    // queue (null for none) must outlive the engine. Engines built with one seed render one
    // sound and one input identically.
    GrainEngine (std::shared_ptr<const AudioSampleData> source, const RenderSettings& settings,
                 UiMidiQueue* keyboardQueue, std::uint64_t engineSeed);
    ~GrainEngine();

    GrainEngine (const GrainEngine&) = delete;
    GrainEngine& operator= (const GrainEngine&) = delete;

    //==========================================================================
    // Audio thread.

    // Renders numSamples into left and right (overwriting them) with the block's MIDI;
    // returns whether anything sounded. Events are handled at their sample: a segment of
    // the block ends at each event time.
    bool render (std::int64_t numSamples, float* left, float* right, const MidiEventRange& midi) noexcept;
    // The same for one slice of a block; event times are taken relative to the slice.
    bool render (std::int64_t numSamples, float* left, float* right, const MidiSliceView& midi) noexcept;

    // Takes new settings: master gain, motion, effects, and each region voice's part.
    void applySettings (const RenderSettings& settings) noexcept;

    // Loads a recorded gesture for motion playback (none when empty).
    void setMotionTable (const std::optional<MotionTable>& table) noexcept;

    // The host's tempo for the coming blocks; none, or one outside 1..1000 BPM, means the
    // host gives none.
    void setHostTempo (std::optional<double> bpm) noexcept;
    // The tempo the next block follows: the host's when the sound follows the host and the
    // host gives one, else the sound's own (0 when its tempo is off).
    double currentTempo() const noexcept;

    // Offline rendering has time enough for the whole grain budget.
    void setOffline (bool offline) noexcept { isOffline = offline; }

    // PLAY: each start (even while playing) restarts the count of samples played on the
    // next block. Audio thread, or before the engine is handed to it.
    void startPlaying() noexcept;
    void stopPlaying() noexcept;

    // After a real-time block: adapts the grain budget to the time the block took.
    void updateLoad (std::int64_t numSamples, double seconds) noexcept;

    // One MIDI message (data bytes already masked); `fromKeyboard` for the on-screen keyboard,
    // whose sustain pedal is its own.
    void handleMidiMessage (std::uint8_t status, std::uint8_t data1, std::uint8_t data2, bool fromKeyboard) noexcept;

    //==========================================================================
    // Message thread (or before the engine is handed to the audio thread).

    // The largest grain budget, never below kMinGrainBudget; shown at once while no grain
    // sounds.
    void setMaxGrainBudget (std::int64_t maximum) noexcept;

    std::uint64_t id() const noexcept { return engineId; }
    const std::shared_ptr<const AudioSampleData>& source() const noexcept { return sourceData; }
    double sampleRate() const noexcept { return rate; }

    // Seconds since PLAY started, as of the last block; none while stopped.
    std::optional<double> playbackPosition() const noexcept;
    // The last block's tempo when it was a usable tempo.
    std::optional<double> displayedTempo() const noexcept;
    LoadStatistics loadStatistics() const noexcept;
    // Anything sounded or rang in the last block; the region display states are worth
    // reading only while this is set.
    bool isSounding() const noexcept;
    // The region slot is clamped to 0..3.
    RegionDisplayState regionDisplayState (int region) const noexcept;
    // The loop playhead (source frames) of the active slot's region.
    std::optional<std::int64_t> activeSlotPlayhead() const noexcept;
    HeldNoteMasks heldNoteMasks() const noexcept;
    // takeLatest from the editor's timer.
    OutputScope& outputScope() noexcept { return scope; }

    //==========================================================================
    // Audio thread (and tests): the note slots and pitch bend.
    const VoiceAllocator& voiceAllocator() const noexcept { return allocator; }
    std::uint64_t noteStartCount() const noexcept { return startCounter; }
    double pitchBendTarget() const noexcept { return bendTarget; }
    double smoothedPitchBend() const noexcept { return bendSmoothed; }
    const GrainVoice& regionVoice (int index) const noexcept;
    const GrainVoice& noteVoice (int slot) const noexcept;

private:
    // Two quiet NaN floats: no grain position to show.
    static constexpr std::uint64_t kNoGrainPlacement = 0x7FC000007FC00000ull;

    // One region's display values, each in its own word.
    struct RegionDisplayWords
    {
        std::atomic<std::int64_t> playhead { -1 };        // -1: none
        std::atomic<double> scanPosition { -1.0 };        // below 0: none
        std::atomic<std::int64_t> activeGrains { 0 };
        std::atomic<std::int64_t> spawnCounter { 0 };
        std::atomic<std::uint64_t> grainExtent { 0 };     // span and centre, two floats
        std::atomic<std::uint64_t> grainShape { 0 };      // length << 32 | pan << 16 | reversed
        std::atomic<std::uint64_t> grainPlacement { kNoGrainPlacement }; // position, jitter; NaN: none
    };

    template <typename Events>
    bool renderEvents (std::int64_t numSamples, float* left, float* right, Events& events) noexcept;
    bool renderSegment (int n, float* left, float* right, bool playing, bool restart) noexcept;
    bool updateNoteVoices (int n) noexcept;
    bool effectsRinging() const noexcept;
    void finishBlock() noexcept;
    std::int64_t maxBudget() const noexcept { return maxGrainBudget.load (std::memory_order_relaxed); }

    std::uint64_t engineId;
    std::shared_ptr<const AudioSampleData> sourceData;
    double rate;
    SourceView view;
    UiMidiQueue* keyboardQueue;
    SourceAnalysis analysis;
    std::vector<GrainVoice> regionVoices;
    std::vector<GrainVoice> noteVoices;
    std::vector<float> scratch;

    OutputStage output;

    StereoDelay delay;
    FdnReverb reverb;
    DriveChorus driveChorus;
    LayerShifter layers;
    Diffuser diffuser;

    std::optional<double> hostTempo;
    bool isOffline = false;

    MotionPlayer motionPlayer;
    double motionSmoothingSeconds;
    int activeSlot;

    // Bit 0: playing; the bits above count starts, so a start while playing still changes
    // the word and restarts the count on the next block.
    std::atomic<std::uint64_t> transport { 0 };
    std::uint64_t previousTransport = 0;
    std::int64_t runningSamples = 0;

    RenderSettings settings;

    VoiceAllocator allocator;
    std::uint64_t startCounter = 0;
    double bendTarget = 0.0;     // semitones
    double bendSmoothed = 0.0;   // semitones

    std::int64_t adaptiveBudget = kInitialGrainBudget;
    std::atomic<std::int64_t> maxGrainBudget { kInitialGrainBudget };

    double blockTempo = 0.0;

    // Display words, written by the audio thread after each block.
    std::atomic<std::int64_t> playbackSamples { -1 };
    std::atomic<std::int64_t> activePlayhead { -1 };
    std::atomic<double> lastTempo { 0.0 };
    std::array<RegionDisplayWords, kRegionVoiceCount> regionDisplay;
    std::atomic<bool> sounding { false };
    OutputScope scope;
    std::atomic<std::uint64_t> heldLow { 0 };
    std::atomic<std::uint64_t> heldHigh { 0 };
    std::atomic<std::int64_t> activeGrains { 0 };
    std::atomic<std::int64_t> peakGrains { 0 };
    std::atomic<std::int64_t> displayedBudget { kInitialGrainBudget };
    std::atomic<double> load { 0.0 };
    std::atomic<double> peakLoad { 0.0 };

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<std::int64_t>::is_always_lock_free);
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace quillmere
