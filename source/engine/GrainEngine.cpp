// The grain engine's construction, settings, transport and block render: MIDI events cut
// the block into segments, and each segment runs the voices, the effects and the output stage.
#include "engine/GrainEngine.h"

#include "engine/DenormalGuard.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

// Engines are told apart by an id that the engine host compares from block to block.
std::uint64_t nextEngineId() noexcept
{
    // The counter is a function-local static shared by every engine in the process, and fetch_add
    // returns the value before the increment, so the first engine gets 1, the second 2, and so on,
    // from any thread that builds one.
    static std::atomic<std::uint64_t> counter { 0 };
    return counter.fetch_add (1) + 1;
}

// A playback-mode change crossfades over this long.
constexpr double kModeCrossfadeSeconds = 0.02;

// Effects take int sample counts; a segment never exceeds this (no host block comes near).
constexpr std::int64_t kMaxSegmentSamples = std::int64_t { 1 } << 20;

// A synced delay time stays within what the delay lines hold.
constexpr double kMinDelaySeconds = 0.01;
// These bounds apply only to a synced delay time; an unsynced timeSeconds reaches the delay
// unchanged. A synced 4 s becomes 2.0 s, and 0.002 s becomes 0.01 s.
constexpr double kMaxDelaySeconds = 2.0;

// sourceData is declared before rate and view, so it is built first, and the rest of the
// initializer list dereferences it; turning a null pointer into an empty AudioSampleData makes
// that dereference valid.
std::shared_ptr<const AudioSampleData> orEmpty (std::shared_ptr<const AudioSampleData> source)
{
    if (source != nullptr)
        return source;
    return std::make_shared<const AudioSampleData>();
}

// A message with its time inside the block or slice.
struct TimedMessage
{
    // Samples from the start of the block or slice, which is where the event is handled.
    std::int64_t time = 0;
    MidiMessageBytes message {};
};

// The events of a whole block; an event before the block's start is handled at its start.
struct BlockEvents
{
    // Held by reference, so the range must outlive this reader; cursor is the reader's place in
    // it, advanced by range.next.
    const MidiEventRange& range;
    std::size_t cursor = 0;

    bool next (TimedMessage& timed) noexcept
    {
        MidiEvent event;
        if (! range.next (cursor, event))
            return false;
        // An event before the block's start has a negative position and is moved to 0, so it is
        // handled before the first sample renders.
        timed.time = std::max<std::int64_t> (0, event.position);
        timed.message = event.messageBytes();
        return true;
    }
};

// The events of one slice; see MidiSliceView for which belong.
struct SliceEvents
{
    const MidiSliceView& slice;
    std::size_t cursor = 0;
    // Set once the slice's events are over, so that later calls return false without scanning the
    // range again.
    bool finished = false;

    bool next (TimedMessage& timed) noexcept
    {
        MidiEvent event;
        // Events outside the slice are skipped, not returned; the loop keeps reading until one
        // belongs or the range runs out.
        while (! finished && slice.range.next (cursor, event))
        {
            if (slice.contains (event.position))
            {
                timed.time = slice.timeOf (event.position);
                timed.message = event.messageBytes();
                return true;
            }
            // Positions ascend: once past a slice that is not the last, nothing more belongs.
            if (! slice.isLastSlice() && event.position - slice.offset >= slice.length)
                finished = true;
        }
        // Reached when the range is exhausted or the slice is left behind; either way this reader
        // stays finished.
        finished = true;
        return false;
    }
};

} // namespace

//==============================================================================
GrainEngine::GrainEngine (std::shared_ptr<const AudioSampleData> sourceToUse, const RenderSettings& initial,
                          UiMidiQueue* queue, std::uint64_t engineSeed)
    : engineId (nextEngineId()),
      sourceData (orEmpty (std::move (sourceToUse))),
      rate (sourceData->sampleRate),
      view (SourceView::of (*sourceData)),
      keyboardQueue (queue),
      analysis (buildSourceAnalysis (view, rate)),
      scratch (static_cast<std::size_t> (GrainVoice::kScratchPlanes * kScratchPlaneSize), 0.0f),
      output (rate, initial.global.gain),
      delay (initial.global.delay, rate),
      reverb (initial.global.reverb, rate),
      driveChorus (initial.global.driveChorus, rate),
      layers (initial.global.layers, rate),
      diffuser (initial.global.diffusion, rate),
      motionSmoothingSeconds (initial.global.motionSmoothingSeconds),
      activeSlot (initial.global.activeSlot),
      settings (initial)
{
    // Per-sample step of the mode crossfade: 0.02 s at 48000 Hz is 960 samples, giving a step of
    // 1/960. When 0.02 s is less than one sample (a rate of 0, for example), the max with 1.0
    // keeps the step at 1.
    const auto crossfadeStep = static_cast<float> (1.0 / std::max (1.0, kModeCrossfadeSeconds * rate));

    // Reserving exactly the count means each vector allocates once, here, off the audio thread.
    regionVoices.reserve (static_cast<std::size_t> (kRegionVoiceCount));
    // Region voices pass their region index and 0 as the next argument. Note voices below pass
    // region 0 and a number counting from 1, so no note voice receives 0 there.
    for (int region = 0; region < kRegionVoiceCount; ++region)
        regionVoices.emplace_back (view, settings, region, 0, &analysis, crossfadeStep, rate, engineSeed);

    noteVoices.reserve (static_cast<std::size_t> (kNoteVoiceCount));
    for (int voice = 1; voice <= kNoteVoiceCount; ++voice)
        noteVoices.emplace_back (view, settings, 0, voice, &analysis, crossfadeStep, rate, engineSeed);

    // applySettings repeats this for later changes; here the initial settings decide.
    motionPlayer.setEnabled (settings.global.motionPlaying);
}

GrainEngine::~GrainEngine() = default;

const GrainVoice& GrainEngine::regionVoice (int index) const noexcept
{
    // An out-of-range index gets the nearest voice instead of reading past the vector: -1 gives
    // the first region voice, and 7 gives the last of four.
    return regionVoices[static_cast<std::size_t> (std::clamp (index, 0, kRegionVoiceCount - 1))];
}

const GrainVoice& GrainEngine::noteVoice (int slot) const noexcept
{
    // Note slot 0 maps to noteVoices[0], the voice built with number 1.
    return noteVoices[static_cast<std::size_t> (std::clamp (slot, 0, kNoteVoiceCount - 1))];
}

//==============================================================================
void GrainEngine::applySettings (const RenderSettings& newSettings) noexcept
{
    // Global parts are applied first. Then the member copy is replaced, and only then are the
    // region voices retargeted against that copy. Note voices are not touched here.
    const auto& global = newSettings.global;
    output.setGainTarget (global.gain);
    motionSmoothingSeconds = global.motionSmoothingSeconds;
    activeSlot = global.activeSlot;

    // This uses the unsynced delay time; renderSegment overwrites it with the synced time in every
    // segment where syncedSeconds gives one.
    delay.update (global.delay.on, global.delay.timeSeconds, global.delay.feedback, global.delay.mix);
    reverb.update (global.reverb.on, global.reverb.size, global.reverb.decay, global.reverb.mix);
    driveChorus.update (global.driveChorus);
    layers.update (global.layers);
    diffuser.update (global.diffusion);
    motionPlayer.setEnabled (global.motionPlaying);

    settings = newSettings;
    for (int region = 0; region < kRegionVoiceCount; ++region)
        regionVoices[static_cast<std::size_t> (region)].retarget (settings.regions[static_cast<std::size_t> (region)],
                                                                  settings);
}

void GrainEngine::setMotionTable (const std::optional<MotionTable>& table) noexcept
{
    // An empty optional loads null.
    motionPlayer.load (table.has_value() ? &*table : nullptr);
}

void GrainEngine::setHostTempo (std::optional<double> bpm) noexcept
{
    // Written so that NaN fails the test too.
    if (bpm.has_value() && *bpm >= kMinHostTempo && *bpm <= kMaxHostTempo)
        hostTempo = bpm;
    else
        hostTempo.reset();
}

double GrainEngine::currentTempo() const noexcept
{
    // The host tempo is used only when the sound follows the host and the host gave a usable
    // tempo; otherwise the sound's own tempo is used.
    if (settings.global.followHostTempo && hostTempo.has_value())
        return *hostTempo;
    return settings.global.tempo;
}

void GrainEngine::startPlaying() noexcept
{
    auto word = transport.load();
    // Clears bit 0, then adds 3: this sets the play bit and adds one to the start count above it.
    // Stopped word 4 becomes 7, and playing word 7 becomes 9, so a start while playing still
    // changes the word. On failure compare_exchange_weak reloads word, so the loop retries against
    // a concurrent stopPlaying.
    while (! transport.compare_exchange_weak (word, (word & ~std::uint64_t { 1 }) + 3))
    {
    }
}

void GrainEngine::stopPlaying() noexcept
{
    // Only the play bit is cleared. The start count stays, and renderEvents restarts only when the
    // new word is playing.
    transport.fetch_and (~std::uint64_t { 1 });
}

//==============================================================================
bool GrainEngine::render (std::int64_t numSamples, float* left, float* right, const MidiEventRange& midi) noexcept
{
    // The adaptor refers to midi, which lives for the whole call.
    BlockEvents events { midi };
    return renderEvents (numSamples, left, right, events);
}

bool GrainEngine::render (std::int64_t numSamples, float* left, float* right, const MidiSliceView& midi) noexcept
{
    SliceEvents events { midi };
    return renderEvents (numSamples, left, right, events);
}

template <typename Events>
bool GrainEngine::renderEvents (std::int64_t numSamples, float* left, float* right, Events& events) noexcept
{
    // Effect tails and filter states decay through subnormal floats, which cost a hundred
    // times more each; callers other than the processor (previews, tests) do not flush them.
    const DenormalGuard denormalGuard;

    // A negative count renders no samples, but events, the display words and the scope still run.
    numSamples = std::max<std::int64_t> (0, numSamples);
    // The transport word is read once, so a start or stop during the block takes effect on the
    // next one.
    const auto word = transport.load();
    // One tempo serves every segment of the block, for delay sync and the voices' tempo.
    blockTempo = currentTempo();

    if (keyboardQueue != nullptr)
    {
        MidiMessageBytes message;
        // Keyboard messages go before the block's events, at most 512 per block; the rest stay
        // queued for later blocks.
        for (int i = 0; i < kMaxKeyboardMessagesPerBlock && keyboardQueue->pop (message); ++i)
            handleMidiMessage (message[0], message[1], message[2], true);
    }

    const bool playing = (word & 1) != 0;
    bool restart = false;
    // This restarts on a start from stopped or another start while playing. A stop also changes
    // the word, but it fails the playing test, so the count is not reset.
    if (word != previousTransport && playing)
    {
        runningSamples = 0;
        restart = true;
    }
    previousTransport = word;

    bool sounded = false;
    TimedMessage pending;
    // One event of lookahead: its time bounds the current segment.
    bool hasPending = events.next (pending);
    std::int64_t position = 0;
    for (;;)
    {
        // Every event at or before the current position is handled before that position renders,
        // including several at the same time.
        while (hasPending && pending.time <= position)
        {
            handleMidiMessage (pending.message[0], pending.message[1], pending.message[2], false);
            hasPending = events.next (pending);
        }

        if (position >= numSamples)
            break;

        // Each segment runs to the next event, at least one sample so the loop advances, and never
        // past the block or kMaxSegmentSamples, so the int cast fits. Events at 0 and 100 in a
        // 256-sample block give segments 0..100 and 100..256. An event at 300 ends the segment at
        // 256 and is handled after the loop.
        auto end = hasPending ? pending.time : numSamples;
        end = std::clamp (end, position + 1, numSamples);
        end = std::min (end, position + kMaxSegmentSamples);
        // Only the first segment carries the restart. The call comes before `|| sounded`, so it
        // runs even when an earlier segment already sounded.
        sounded = renderSegment (static_cast<int> (end - position), left + position, right + position, playing,
                                 restart && position == 0)
                  || sounded;
        position = end;
    }

    // Events at or past the block's end.
    while (hasPending)
    {
        // These change state for the next block only, since this block's audio is already written.
        handleMidiMessage (pending.message[0], pending.message[1], pending.message[2], false);
        hasPending = events.next (pending);
    }

    if (playing)
    {
        // runningSamples counts across blocks while playing. The stored -1 tells playbackPosition
        // that playback is stopped.
        runningSamples += numSamples;
        playbackSamples.store (runningSamples, std::memory_order_relaxed);
    }
    else
    {
        playbackSamples.store (-1, std::memory_order_relaxed);
    }

    // finishBlock publishes the display words before the scope captures the finished output.
    finishBlock();
    scope.capture (left, right, numSamples);
    return sounded;
}

bool GrainEngine::renderSegment (int n, float* left, float* right, bool playing, bool restart) noexcept
{
    const auto& global = settings.global;
    // Motion advances by this segment's length, so segment boundaries do not change its pace.
    const auto motion = motionPlayer.next (n, rate, motionSmoothingSeconds);

    auto delaySeconds = global.delay.timeSeconds;
    // An empty result leaves the unsynced time from the settings in place.
    if (const auto synced = syncedSeconds (global.delaySync, blockTempo, global.beatsPerBar))
        delaySeconds = std::clamp (*synced, kMinDelaySeconds, kMaxDelaySeconds);
    delay.update (global.delay.on, delaySeconds, global.delay.feedback, global.delay.mix);

    bool voicesActive = false;
    for (auto& voice : regionVoices)
    {
        // Tempo is set before updateBlock, so a voice starting in this segment already has it.
        voice.setTempo (blockTempo, global.beatsPerBar);
        voice.updateBlock (playing, restart, false, motion);
        voicesActive = voicesActive || voice.isActive();
    }

    // The call comes first so it always runs, even when a region voice is already active.
    voicesActive = updateNoteVoices (n) || voicesActive;

    for (int slot = 0; slot < kNoteVoiceCount; ++slot)
        if (! noteVoices[static_cast<std::size_t> (slot)].isActive())
            allocator.releaseIfSilent (slot);

    // Checked before the buffers are zeroed; the effects below then process the zeroed buffers in
    // place.
    const bool ringing = effectsRinging();

    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);

    // Output stays silent and the effects are not processed for this segment.
    if (! voicesActive && ! ringing)
    {
        // Nothing to hear: the scans and LFOs keep moving so that they stand where they
        // would have been when a voice starts.
        for (auto& voice : regionVoices)
            voice.advanceIdle (n);
        for (auto& voice : noteVoices)
            voice.advanceIdle (n);
        return false;
    }

    // Only active voices with an enabled cloud share the budget.
    std::int64_t cloudsSounding = 0;
    for (const auto* voices : { &regionVoices, &noteVoices })
        for (const auto& voice : *voices)
            if (voice.isActive() && voice.grainCloud().isEnabled())
                ++cloudsSounding;

    const auto maximum = maxBudget();
    // Offline rendering gets the whole maximum. In real time the budget is the adaptive one from
    // updateLoad, capped by the maximum.
    const auto budget = isOffline ? maximum : std::min (maximum, adaptiveBudget);
    // With a budget of 640, five sounding clouds get 128 grains each. With 200 clouds the share
    // would be 3, so it is raised to 4. The division is by at least 1, so no cloud sounding gives
    // the whole budget. The cap applies to every voice, idle ones included.
    const auto share = std::max (kMinGrainsPerVoice, budget / std::max<std::int64_t> (1, cloudsSounding));
    const auto cap = static_cast<int> (std::min<std::int64_t> (share, GrainCloud::kMaxGrainsPerCloud));
    for (auto* voices : { &regionVoices, &noteVoices })
        for (auto& voice : *voices)
            voice.grainCloud().setGrainCap (cap);

    // Voices render at most one scratch plane at a time, because the shared scratch holds planes
    // of that size. A segment of two and a half planes renders as two full chunks and a half.
    for (int done = 0; done < n; done += kScratchPlaneSize)
    {
        const int chunk = std::min (kScratchPlaneSize, n - done);
        for (auto* voices : { &regionVoices, &noteVoices })
            for (auto& voice : *voices)
                voice.render (chunk, left + done, right + done, scratch.data(), kScratchPlaneSize);
    }

    // The effects run in a fixed order on the summed voices, with the output stage's gain last.
    layers.process (left, right, n);
    driveChorus.process (left, right, n);
    diffuser.process (left, right, n);
    delay.process (left, right, n);
    reverb.process (left, right, n);

    output.process (left, right, n);
    return true;
}

bool GrainEngine::effectsRinging() const noexcept
{
    // Shared by renderSegment's silence test and finishBlock's sounding flag, so both agree on
    // whether a tail still rings.
    return layers.isRinging() || driveChorus.isRinging() || diffuser.isRinging() || delay.isRinging()
           || reverb.isRinging();
}

} // namespace quillmere
