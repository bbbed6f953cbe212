// The engine host on one thread: which snapshot and motion the audio side takes, host values
// against recorded ones, PLAY and new engines, the no-engine path, engine lifetimes, mono
// slices against stereo blocks, and the keyboard ring.
#include "engine/EngineTestRig.h"

#include "engine/host/EngineHost.h"
#include "engine/host/HostParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

// Playback positions below are expected as sample counts divided by this rate, so a 480-sample
// block reads as 0.01 s and two of them as 0.02 s.
constexpr double kRate = 48000.0;

// What the session publishes: the sound, its performance, and host values read from the sound.
EngineSnapshot snapshotOf (const SoundSnapshot& sound, const PerformanceState& performance = {})
{
    EngineSnapshot snapshot;
    snapshot.sound = sound;
    snapshot.performance = performance;
    // The recorded host values come from the sound itself, so a block that passes these same
    // values back to the host finds nothing moved and leaves the sound as published.
    for (const auto& row : hostParameterTable())
        snapshot.hostValues[static_cast<std::size_t> (row.hostIndex)] = static_cast<float> (
            hostParameterValue (sound, row));
    return snapshot;
}

SoundSpec oneLoopRegion()
{
    SoundSpec spec;
    // A sound with a single region whose parameters are all defaults.
    spec.regions.push_back ({ 0, RegionParameters {} });
    return spec;
}

// Built as the session's loading job builds one: seed 0, the host's keyboard queue, and the
// settings of the default sound, so anything more comes from the host.
std::unique_ptr<GrainEngine> makeEngine (EngineHost& host, std::shared_ptr<AudioSampleData> source)
{
    // The engine is handed the host's own keyboard queue, so notes pushed on that queue reach this
    // engine and no other.
    return std::make_unique<GrainEngine> (source, makeRenderSettings (SoundSpec {}, *source), &host.uiMidiQueue(), 0);
}

const HostParameterInfo& hostRow (std::string_view id)
{
    // A linear search by id. When no row matches, it records a non-fatal failure and returns the
    // first row, so the caller still holds a valid reference and the test goes on.
    for (const auto& row : hostParameterTable())
        if (row.id == id)
            return row;
    ADD_FAILURE() << "no host parameter " << id;
    return hostParameterTable().front();
}

// One block through the host into fresh buffers that hold 1 before the render.
struct Block
{
    // Both channels start at 1, so a sample the host never writes stays 1 and fails allZero.
    std::vector<float> left;
    std::vector<float> right;
    // Holds what the host's renderBlock returned for this block.
    bool sounded = false;

    bool allZero() const
    {
        const auto zero = [] (float v) { return v == 0.0f; };
        // This is true only if the host overwrote every sample of both channels with zero.
        return std::all_of (left.begin(), left.end(), zero) && std::all_of (right.begin(), right.end(), zero);
    }

    double peak() const
    {
        // The largest absolute sample over both channels, as a double.
        double p = 0.0;
        for (const auto* channel : { &left, &right })
            for (const float v : *channel)
                p = std::max (p, static_cast<double> (std::abs (v)));
        return p;
    }
};

Block renderBlock (EngineHost& host, std::int64_t n, const float* hostValues = nullptr, MidiScript* midi = nullptr)
{
    // Both buffers are n samples filled with 1; with n of 0 they are empty and allZero holds at
    // once.
    Block block { std::vector<float> (static_cast<std::size_t> (n), 1.0f),
                  std::vector<float> (static_cast<std::size_t> (n), 1.0f) };
    MidiScript none;
    // Without a script, an empty one supplies an event range spanning the n samples.
    auto& script = midi != nullptr ? *midi : none;
    // Rendered offline and without a host tempo.
    block.sounded = host.renderBlock (block.left.data(), block.right.data(), n, script.range (n), hostValues, false,
                                      std::nullopt);
    return block;
}

// A mono block rendered as the processor renders it: slices of at most 256 samples into two
// scratch channels, folded as (left + right) * 0.5.
std::vector<float> renderMono (EngineHost& host, std::int64_t n, const MidiEventRange& range, const float* hostValues)
{
    constexpr std::int64_t kSlice = 256;
    std::vector<float> mono (static_cast<std::size_t> (n), 1.0f);
    // Scratch on the stack, one slice long; a slice length never exceeds kSlice, so it always
    // fits.
    float left[kSlice];
    float right[kSlice];
    // Each slice gets the whole block's event range plus its start and length, and the host picks
    // that slice's events. For example, n of 700 gives slices of 256, 256 and 188.
    for (std::int64_t start = 0; start < n; start += kSlice)
    {
        const auto length = std::min (kSlice, n - start);
        host.renderSlice (left, right, length, MidiSliceView { range, start, length }, hostValues, false, std::nullopt);
        for (std::int64_t i = 0; i < length; ++i)
            mono[static_cast<std::size_t> (start + i)] = (left[i] + right[i]) * 0.5f;
    }
    return mono;
}

//==============================================================================
TEST (EngineHostHandOver, TheAudioSideTakesOnlyTheNewestSnapshot)
{
    EngineHost host;
    // Before anything is published, the audio side holds a default sound and takeSnapshot finds
    // nothing to take.
    EXPECT_EQ (host.audioSnapshot().sound, SoundSnapshot {});
    EXPECT_FALSE (host.takeSnapshot()) << "nothing published yet";

    // Snapshots told apart by their gain and their recorded host values.
    const auto snapshotNumber = [] (int number) {
        GlobalParameters global;
        global.gain = 0.01 * number;
        auto snapshot = snapshotOf (makeSoundSnapshot (global, {}, std::nullopt));
        snapshot.hostValues.fill (static_cast<float> (number));
        return snapshot;
    };

    // Rounds of publications between two blocks; the block sees the last of its round.
    const std::vector<std::vector<int>> rounds { { 1, 2 }, {}, { 3 }, { 4, 5, 6, 7 }, {}, { 8 }, { 9, 10 } };
    // The number of the last snapshot published so far. An empty round keeps the previous one.
    int newest = 0;
    for (const auto& round : rounds)
    {
        for (const int number : round)
            host.publishSnapshot (snapshotNumber (number));
        const bool expectNew = ! round.empty();
        if (expectNew)
            newest = round.back();

        // An even newest takes the snapshot directly, which must report true only when the round
        // published something. An odd newest leaves the take to renderBlock. For example, after
        // round {1, 2} the empty round that follows has newest 2 and expects false.
        if (newest % 2 == 0)
            EXPECT_EQ (host.takeSnapshot(), expectNew);
        else
            renderBlock (host, 64); // the render's own first step
        // Whichever path took it, a second take straight after finds nothing new.
        EXPECT_FALSE (host.takeSnapshot()) << "a snapshot is taken once";

        const auto& seen = host.audioSnapshot();
        // Both the gain and every host value must be the newest number: the whole snapshot, never
        // a mix of two.
        EXPECT_DOUBLE_EQ (seen.sound.global.gain, 0.01 * newest);
        EXPECT_TRUE (std::all_of (seen.hostValues.begin(), seen.hostValues.end(),
                                  [newest] (float v) { return v == static_cast<float> (newest); }))
            << "snapshot " << newest;
    }
}

TEST (EngineHostHandOver, MotionEngagedThenNone)
{
    EngineHost host;
    // Before any publication there is no motion table.
    EXPECT_FALSE (host.audioMotion().has_value());

    MotionTable first;
    first.x.fill (0.25f);
    first.y.fill (0.75f);
    first.duration = 2.0;
    MotionTable second = first;
    // The second table differs from the first in its last x and in its duration, so a copy of one
    // cannot pass for the other.
    second.x[1023] = 0.5f;
    second.duration = 3.0;

    struct Step
    {
        std::vector<const MotionTable*> published;
        const MotionTable* seen;
    };
    // Each step publishes its tables in order, renders one block and then expects the table in
    // seen, or no table for nullptr.
    const Step steps[] = {
        { { &first }, &first },
        { {}, &first },                     // nothing new: the copy stays
        { { nullptr }, nullptr },           // none disengages
        { { &second, &first }, &first },    // only the newest
        { { &second, nullptr }, nullptr },
        { { nullptr, &second }, &second },
    };
    for (const auto& step : steps)
    {
        for (const auto* table : step.published)
            host.publishMotion (table);
        // The audio side takes the newest motion during the render.
        renderBlock (host, 32);

        const auto& seen = host.audioMotion();
        // An ASSERT, so an empty optional is never dereferenced below.
        ASSERT_EQ (seen.has_value(), step.seen != nullptr);
        if (step.seen != nullptr)
        {
            EXPECT_EQ (seen->x, step.seen->x);
            EXPECT_EQ (seen->y, step.seen->y);
            EXPECT_EQ (seen->duration, step.seen->duration);
        }
    }
}

TEST (EngineHostHandOver, HostValuesAgainstRecordedAndSoundValues)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::string_view id;
        double recorded;   // in the snapshot's host values
        double sound;      // in the snapshot's sound
        float host;        // this block's value
        bool changes;
        double soundAfter;
    };
    // The recorded value decides whether the host moved at all, and an unmoved value leaves the
    // sound as it is. A moved value is checked against the sound's within a tolerance that these
    // cases bound: 0.7 scaled by 4e-7 stays, but 1000 moved to 1000.002 is written. Written values
    // are clamped, NaN stands for the default (0.7 for masterLevel) and choices are rounded.
    const Case cases[] = {
        { "equal to the recorded value: the project's change wins", "masterLevel", 0.5, 0.7, 0.5f, false, 0.7 },
        { "moved by the host", "masterLevel", 0.7, 0.7, 0.25f, true, 0.25 },
        { "moved, but nearly the sound's value", "masterLevel", 0.5, 0.7, 0.7f * (1.0f + 4e-7f), false, 0.7 },
        { "moved to the sound's value through float", "filterCutoff", 500.0, 1234.5678, 1234.5678f, false, 1234.5678 },
        { "just beyond the tolerance", "filterCutoff", 500.0, 1000.0, 1000.002f, true, 1000.002f },
        { "constrained to the range", "masterLevel", 0.7, 0.7, 5.0f, true, 1.0 },
        { "NaN reads as the default", "masterLevel", 0.7, 0.4, kNaN, true, 0.7 },
        { "NaN where the sound holds the default", "masterLevel", 0.7, 0.7, kNaN, false, 0.7 },
        { "NaN recorded, host equal to the sound", "masterLevel", kNaN, 0.4, 0.4f, false, 0.4 },
        { "a switch", "delay", 0.0, 0.0, 1.0f, true, 1.0 },
        { "a choice", "filterType", 0.0, 0.0, 2.0f, true, 2.0 },
        { "a choice rounded to its value", "filterType", 0.0, 2.0, 2.2f, false, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto& row = hostRow (c.id);
        const auto index = static_cast<std::size_t> (row.hostIndex);

        // It starts from a default sound, then sets this row's sound value and its recorded value
        // separately, so the two can differ.
        auto snapshot = snapshotOf (SoundSnapshot {});
        setHostParameterValue (snapshot.sound, row, c.sound);
        snapshot.hostValues[index] = static_cast<float> (c.recorded);

        EngineHost host;
        host.publishSnapshot (snapshot);
        // The take makes the snapshot the audio side's, as a render's first step would.
        ASSERT_TRUE (host.takeSnapshot());

        // Every other host value equals its recorded value.
        auto values = snapshot.hostValues;
        // Every other entry keeps its recorded value, so only this row can cause a change.
        values[index] = c.host;
        EXPECT_EQ (host.applyHostParameters (values.data()), c.changes);
        EXPECT_NEAR (hostParameterValue (host.audioSnapshot().sound, row), c.soundAfter, 1e-9);
        // The comparison is bytewise because a recorded NaN never compares equal to itself under
        // ==.
        EXPECT_EQ (std::memcmp (host.audioSnapshot().hostValues.data(), snapshot.hostValues.data(),
                                sizeof (snapshot.hostValues)),
                   0)
            << "recorded values are never updated";

        // Compared again next block, and now nearly equal: nothing more is written.
        const auto after = host.audioSnapshot().sound;
        // The same values a second time now match the sound within the tolerance, so nothing is
        // written, in the unmoved cases too.
        EXPECT_FALSE (host.applyHostParameters (values.data()));
        EXPECT_EQ (host.audioSnapshot().sound, after);
    }
}

TEST (EngineHostHandOver, AHostValueReachesTheEngine)
{
    // A constant 0.5 signal, so a playing loop gives a steady, nonzero level.
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    EngineHost host;
    const auto snapshot = snapshotOf (makeSound (oneLoopRegion()));
    host.publishSnapshot (snapshot);
    host.startPlaying();
    host.publishEngine (makeEngine (host, source));

    auto values = snapshot.hostValues;
    // Eight blocks are rendered before the level is measured.
    for (int i = 0; i < 8; ++i)
        renderBlock (host, 512, values.data());
    EXPECT_GT (renderBlock (host, 512, values.data()).peak(), 0.1);

    // A master level of 0 differs from the recorded value, so the host's value is written into the
    // sound.
    values[static_cast<std::size_t> (hostRow ("masterLevel").hostIndex)] = 0.0f;
    for (int i = 0; i < 40; ++i)
        renderBlock (host, 512, values.data());
    // The level is measured only after forty further blocks of 512, so it need not reach silence
    // in the first block.
    EXPECT_LT (renderBlock (host, 512, values.data()).peak(), 1e-4) << "master level 0 from the host";
}

//==============================================================================
TEST (EngineHostEngines, ANewEngineTakesTheCurrentSoundAtItsFirstBlock)
{
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    EngineHost host;
    host.publishSnapshot (snapshotOf (makeSound (oneLoopRegion())));
    host.startPlaying();
    // With PLAY on but no engine, the block comes back all zeros.
    EXPECT_TRUE (renderBlock (host, 256).allZero()) << "no engine yet";

    // The engine was built for a sound without regions: only the host's settings make it play.
    host.publishEngine (makeEngine (host, source));
    const auto block = renderBlock (host, 256);
    // The engine reports sound and a nonzero level in the very block where it first meets the
    // host's snapshot.
    EXPECT_TRUE (block.sounded);
    EXPECT_GT (block.peak(), 0.01);
}

TEST (EngineHostEngines, PublishLimitsTheBudgetAndPlayStartsANewEngine)
{
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    EngineHost host;
    host.publishSnapshot (snapshotOf (makeSound (oneLoopRegion())));

    auto engine = makeEngine (host, source);
    auto* first = engine.get();
    host.publishEngine (std::move (engine));
    EXPECT_EQ (host.currentEngine(), first);
    // Publishing sets the engine's displayed grain budget to the host's maximum.
    EXPECT_EQ (first->loadStatistics().displayedBudget, EngineHost::kMaxGrainBudget);

    // Started by its builder, but PLAY is off: the host's flag wins at the first block.
    first->startPlaying();
    renderBlock (host, 256);
    EXPECT_FALSE (first->playbackPosition().has_value()) << "PLAY is off";

    // Two blocks of 480 samples after PLAY give 960 / 48000 = 0.02 s.
    host.startPlaying();
    renderBlock (host, 480);
    renderBlock (host, 480);
    EXPECT_DOUBLE_EQ (first->playbackPosition().value_or (-1.0), 960 / kRate);

    // Published while PLAY is on: started at once, which a render of its own (outside the
    // host) shows ...
    host.publishEngine (makeEngine (host, source));
    // currentEngine now returns the newly published engine, while the first is kept by the host.
    auto* second = host.currentEngine();
    std::vector<float> left (240);
    std::vector<float> right (240);
    // This render goes straight to the engine, outside the host, so its position shows only what
    // publishing did.
    second->render (240, left.data(), right.data(), MidiEventRange (240));
    EXPECT_DOUBLE_EQ (second->playbackPosition().value_or (-1.0), 240 / kRate) << "started at publish";

    // ... and started again at its first block through the host, which restarts the count.
    renderBlock (host, 480);
    EXPECT_DOUBLE_EQ (second->playbackPosition().value_or (-1.0), 480 / kRate);
    EXPECT_TRUE (second->isSounding());
    renderBlock (host, 480);
    EXPECT_DOUBLE_EQ (second->playbackPosition().value_or (-1.0), 960 / kRate) << "started once, not every block";

    // Published while PLAY is off: not started.
    host.stopPlaying();
    host.publishEngine (makeEngine (host, source));
    host.currentEngine()->render (240, left.data(), right.data(), MidiEventRange (240));
    EXPECT_FALSE (host.currentEngine()->playbackPosition().has_value());
}

TEST (EngineHostEngines, PlayChangesBetweenBlocks)
{
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    EngineHost host;
    // No snapshot is published here; only PLAY is exercised, through the engine's playback
    // position.
    host.publishEngine (makeEngine (host, source));
    auto* engine = host.currentEngine();

    enum Action { start, stop };
    struct Step
    {
        std::vector<Action> actions;
        double positionAfter; // seconds after a 480-sample block; -1: stopped
    };
    // A start always resets counting, so one 480-sample block after it reads 0.01 s. A step with
    // no action keeps counting, to 0.02 s. Only the last action before a block takes effect.
    const Step steps[] = {
        { { start }, 0.01 },
        { {}, 0.02 },
        { { start }, 0.01 },                 // pressed again: counting restarts
        { { stop }, -1.0 },
        { { start, stop }, -1.0 },           // the last change wins
        { { stop, start }, 0.01 },
        { {}, 0.02 },
        { { start, stop, start }, 0.01 },
    };
    for (const auto& step : steps)
    {
        for (const auto action : step.actions)
        {
            if (action == start)
                host.startPlaying();
            else
                host.stopPlaying();
        }
        // isPlaying follows the last start or stop before the block.
        EXPECT_EQ (host.isPlaying(), step.positionAfter >= 0.0);
        renderBlock (host, 480);
        EXPECT_DOUBLE_EQ (engine->playbackPosition().value_or (-1.0), step.positionAfter);
    }
}

TEST (EngineHostEngines, NoEngineGivesSilenceDropsMidiAndEmptiesTheRing)
{
    EngineHost host;
    host.publishSnapshot (snapshotOf (makeSound (oneLoopRegion())));
    host.startPlaying();

    // All-zero host values differ from the recorded ones, yet with no engine they still give
    // silence.
    std::array<float, kHostParameterCount> values {};
    MidiScript midi;
    // The events fall before the block (-4), at its start, inside it, and far past the end of
    // every case's block.
    midi.noteOn (-4, 60).noteOn (0, 62).noteOn (100, 64).noteOn (5000, 65);

    struct Case
    {
        const char* what;
        bool mono;
        std::int64_t samples;
        const float* hostValues;
    };
    const Case cases[] = {
        { "stereo", false, 300, nullptr },
        { "stereo with host values", false, 1, values.data() },
        { "mono slices", true, 700, nullptr },
        { "empty block", false, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& ring = host.uiMidiQueue();
        // Before each case the keyboard ring gets 511 messages, every push accepted.
        for (int i = 0; i < 511; ++i)
            ASSERT_TRUE (ring.push (makeNoteOnMessage (i % 128, 100, 0)));

        if (c.mono)
        {
            const auto mono = renderMono (host, c.samples, midi.range (c.samples), c.hostValues);
            EXPECT_TRUE (std::all_of (mono.begin(), mono.end(), [] (float v) { return v == 0.0f; }));
        }
        else
        {
            const auto block = renderBlock (host, c.samples, c.hostValues, &midi);
            EXPECT_FALSE (block.sounded);
            EXPECT_TRUE (block.allZero());
        }

        MidiMessageBytes message;
        // Even a block of zero samples empties the ring when there is no engine.
        EXPECT_FALSE (ring.pop (message)) << "the ring is emptied";
    }

    // The dropped notes do not reach an engine that arrives later.
    host.stopPlaying();
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    host.publishEngine (makeEngine (host, source));
    EXPECT_FALSE (renderBlock (host, 256).sounded);
    EXPECT_EQ (host.currentEngine()->heldNoteMasks().low | host.currentEngine()->heldNoteMasks().high, 0u);
}

TEST (EngineHostEngines, EnginesLiveUntilCollectedOrTheHostGoes)
{
    const auto sourceOf = [] (float level) { return makeSource ({ constantSignal (4800, level) }); };
    // An engine holds its source while it lives, so an expired weak pointer shows that the engine
    // was destroyed.
    std::vector<std::weak_ptr<AudioSampleData>> alive; // an engine holds its source while it lives

    auto host = std::make_unique<EngineHost>();
    for (const float level : { 0.1f, 0.2f })
    {
        auto source = sourceOf (level);
        alive.push_back (source);
        host->publishEngine (makeEngine (*host, source));
        // A block is rendered, so each published engine reaches the audio side before the next one
        // replaces it.
        renderBlock (*host, 64);
    }
    // Publishing none retires the current engine as well, leaving the host with no engine.
    host->publishEngine (nullptr);
    EXPECT_EQ (host->currentEngine(), nullptr);
    EXPECT_TRUE (renderBlock (*host, 64).allZero());
    EXPECT_FALSE (alive[0].expired() || alive[1].expired()) << "retired, not destroyed";

    host->collectRetiredEngines();
    EXPECT_TRUE (alive[0].expired() && alive[1].expired());
    // A second collect with nothing retired is harmless.
    host->collectRetiredEngines();

    // Current and retired engines go with the host.
    for (const float level : { 0.3f, 0.4f })
    {
        auto source = sourceOf (level);
        alive.push_back (source);
        // These engines are published without a render between them, so one is current and the
        // other is retired or replaced unseen. The host must free both when it goes.
        host->publishEngine (makeEngine (*host, source));
    }
    EXPECT_FALSE (alive[2].expired() || alive[3].expired());
    host.reset();
    EXPECT_TRUE (alive[2].expired() && alive[3].expired());
}

TEST (EngineHostEngines, AnEngineWithoutSourceAudioRenders)
{
    EngineHost host;
    host.publishSnapshot (snapshotOf (makeSound (oneLoopRegion())));
    host.startPlaying();
    // No source audio at all, with settings built from an empty sample data.
    host.publishEngine (std::make_unique<GrainEngine> (nullptr, makeRenderSettings (SoundSpec {}, AudioSampleData {}),
                                                       &host.uiMidiQueue(), 0));
    for (int i = 0; i < 4; ++i)
        renderBlock (host, 256);
    // After a few blocks the engine still renders, and gives silence.
    EXPECT_TRUE (renderBlock (host, 256).allZero());
}

//==============================================================================
// Each event of a mono block is handled once, in the slice that holds its position; so the
// slices render exactly what stereo blocks of the same lengths render with the MIDI split
// among them.
TEST (EngineHostMono, SlicesRenderWhatStereoBlocksOfTheSameLengthsRender)
{
    // A 1000-sample block in slices of 256 gives slices of 256, 256, 256 and 232.
    constexpr std::int64_t kBlock = 1000;
    constexpr std::int64_t kSlice = 256;

    auto source = makeSource ({ noiseSignal (48000, 11, 0.5f), noiseSignal (48000, 12, 0.5f) });
    // Loop mode: a note started again in place audibly restarts its loop.
    SoundSpec spec;
    // The region covers a span of the source, given by the two numbers after its parameters.
    spec.regions.push_back ({ 0, RegionParameters {}, 0.1, 0.6 });
    const auto snapshot = snapshotOf (makeSound (spec));

    EngineHost mono;
    EngineHost stereo;
    for (auto* host : { &mono, &stereo })
    {
        host->publishSnapshot (snapshot);
        host->publishEngine (makeEngine (*host, source));
        host->startPlaying();
    }

    struct Event
    {
        // The position counts from the start of the mono block and may fall before or after it.
        std::int64_t position;
        std::vector<std::uint8_t> bytes;
    };
    // Three mono blocks: notes early in a block (held across slice starts), at slice edges,
    // before the block and at or after its end.
    const std::vector<std::vector<Event>> blocks {
        { { -3, { 0x90, 60, 100 } }, { 10, { 0x90, 64, 90 } }, { 255, { 0xB0, 64, 127 } }, { 256, { 0x90, 67, 80 } },
          { 600, { 0x80, 60, 0 } }, { 767, { 0xE0, 0, 100 } }, { 768, { 0x90, 72, 70 } }, { 999, { 0x80, 64, 0 } },
          { 1000, { 0x90, 48, 100 } }, { 1300, { 0x80, 67, 0 } } },
        { { 0, { 0xB0, 64, 0 } }, { 20, { 0x90, 55, 127 } }, { 511, { 0x90, 57, 60 } }, { 512, { 0x80, 55, 0 } } },
        {},
        {},
    };

    std::vector<float> monoOut;
    std::vector<float> stereoOut;
    for (const auto& events : blocks)
    {
        MidiScript whole;
        for (const auto& e : events)
            whole.add (e.position, e.bytes);
        const auto rendered = renderMono (mono, kBlock, whole.range (kBlock), nullptr);
        monoOut.insert (monoOut.end(), rendered.begin(), rendered.end());

        for (std::int64_t start = 0; start < kBlock; start += kSlice)
        {
            const auto length = std::min (kSlice, kBlock - start);
            // The stereo host gets the events split by hand. An event goes to the slice holding
            // its position, earlier ones go to the first slice, later ones to the last, and each
            // is shifted to its slice start. For example, 256 becomes 0 in the second slice, and
            // 1300 becomes 532 in the last slice, which starts at 768.
            const bool first = start == 0;
            const bool last = start + length == kBlock;
            MidiScript part;
            for (const auto& e : events)
                if ((e.position >= start || first) && (e.position < start + length || last))
                    part.add (e.position - start, e.bytes);

            auto block = renderBlock (stereo, length, nullptr, &part);
            for (std::int64_t i = 0; i < length; ++i)
                stereoOut.push_back ((block.left[static_cast<std::size_t> (i)] + block.right[static_cast<std::size_t> (i)])
                                     * 0.5f);
        }
    }

    ASSERT_EQ (monoOut.size(), stereoOut.size());
    // The comparison means something only if the notes actually produced sound.
    EXPECT_GT (rms (monoOut, 0, monoOut.size()), 0.01) << "the notes sound";
    for (std::size_t i = 0; i < monoOut.size(); ++i)
        ASSERT_EQ (monoOut[i], stereoOut[i]) << "sample " << i;
}

//==============================================================================
TEST (EngineHostRing, OnePopFreesOneSlot)
{
    UiMidiQueue ring;
    // The ring is filled to exactly its capacity, so the next push must fail.
    for (std::uint32_t i = 0; i < UiMidiQueue::kCapacity; ++i)
        ASSERT_TRUE (ring.push (makeNoteOnMessage (static_cast<int> (i % 128), 1, 0)));
    EXPECT_FALSE (ring.push (makeNoteOffMessage (1, 0)));

    MidiMessageBytes message;
    ASSERT_TRUE (ring.pop (message));
    EXPECT_TRUE (ring.push (makeNoteOffMessage (2, 0)));
    EXPECT_FALSE (ring.push (makeNoteOffMessage (3, 0))) << "exactly one slot came free";
}

TEST (EngineHostRing, FirstInFirstOutOverManyWraps)
{
    // Uneven batches from a fixed generator; a deque is the reference queue.
    UiMidiQueue ring;
    std::deque<MidiMessageBytes> expected;
    // A fixed seed makes every run push and pop the same sequence.
    std::uint32_t seed = 12345;
    const auto nextBelow = [&seed] (std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // This gives batch sizes from 0 to 599.
        return (seed >> 8) % n;
    };

    int pushed = 0;
    while (pushed < 100000)
    {
        // Batches of up to 599 pushes and pops fill and drain the ring over and over, wrapping it
        // many times in 100000 pushes.
        for (auto batch = nextBelow (600); batch > 0; --batch, ++pushed)
        {
            // The three bytes are derived from the push count, so a lost or reordered message
            // cannot match the reference.
            const auto message = MidiMessageBytes { static_cast<std::uint8_t> (0x80 | (pushed % 32)),
                                                    static_cast<std::uint8_t> (pushed / 32 % 128),
                                                    static_cast<std::uint8_t> (pushed / 4096 % 128) };
            const bool accepted = ring.push (message);
            // A push is accepted exactly while the reference holds fewer than kCapacity messages.
            ASSERT_EQ (accepted, expected.size() < UiMidiQueue::kCapacity);
            if (accepted)
                expected.push_back (message);
        }
        for (auto batch = nextBelow (600); batch > 0; --batch)
        {
            MidiMessageBytes message;
            // A pop succeeds exactly when the reference is not empty; an empty ring ends the batch
            // early.
            ASSERT_EQ (ring.pop (message), ! expected.empty());
            if (expected.empty())
                break;
            ASSERT_EQ (message, expected.front());
            expected.pop_front();
        }
    }
    MidiMessageBytes message;
    // Whatever is left drains in order, and the reference must then be empty too.
    while (ring.pop (message))
    {
        ASSERT_FALSE (expected.empty());
        ASSERT_EQ (message, expected.front());
        expected.pop_front();
    }
    EXPECT_TRUE (expected.empty());
}

} // namespace
} // namespace quillmere
