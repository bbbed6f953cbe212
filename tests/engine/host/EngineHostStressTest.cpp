// The engine host with every thread that uses it running at once: snapshot, motion and engine
// writers, the message thread's reclaim and display reads, the keyboard and PLAY, and a
// rendering thread. Built also under ThreadSanitizer and AddressSanitizer, where a race, a
// freed engine still rendered or an engine leaked at exit fails the run.
#include "engine/EngineTestRig.h"

#include "engine/host/EngineHost.h"
#include "engine/host/HostParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

// Render calls of the rendering thread; the other threads run until it is done. Small enough
// for two cores under a sanitizer. The rendering thread goes on beyond them until every other
// thread has made kMinRounds rounds and it has taken a snapshot and a motion table, so the
// threads overlap however the scheduler runs them.
constexpr int kRenderCalls = 3000;
constexpr int kMinRounds = 100;
constexpr int kOtherThreads = 6;

// A published value carries its writer (0 or 1) and that writer's sequence number; both
// survive float exactly while below 2^24.
float codeOf (int writer, int sequence)
{
    return static_cast<float> (sequence * 2 + writer);
}

struct SequenceCheck
{
    std::array<int, 2> last { -1, -1 };

    // False when a writer's number went back.
    bool advance (float code)
    {
        const auto value = static_cast<int> (code);
        auto& previous = last[static_cast<std::size_t> (value % 2)];
        if (value / 2 < previous)
            return false;
        previous = value / 2;
        return true;
    }
};

EngineSnapshot snapshotFor (const SoundSnapshot& sound, int writer, int sequence)
{
    EngineSnapshot snapshot;
    snapshot.sound = sound;
    const float code = codeOf (writer, sequence);
    // A field no host value writes, so the audio side's own host-value writes leave it alone.
    snapshot.sound.global.motionSmoothing = static_cast<double> (code) * 1.0e-6;
    snapshot.performance.motionPlaying = sequence % 3 == 0;
    snapshot.hostValues.fill (code);
    return snapshot;
}

// The sequence number is in the duration; the positions, within the pad, follow from it.
MotionTable motionFor (int sequence)
{
    MotionTable table;
    const float position = static_cast<float> (sequence % 4096) / 4096.0f;
    table.x.fill (position);
    table.y.fill (1.0f - position);
    table.duration = 0.5 + static_cast<double> (sequence);
    return table;
}

struct RenderCounts
{
    int calls = 0;
    int snapshots = 0;
    int tables = 0;
};

// The rendering thread's work: stereo blocks and mono slices of uneven sizes, with MIDI, now
// and then host values, realtime or offline, with and without a host tempo. After every call
// it checks that the snapshot and the motion table it holds are whole and never older than
// the ones before.
void renderAndCheck (EngineHost& host, const SoundSnapshot& sound, const std::array<std::atomic<int>, kOtherThreads>& rounds,
                     RenderCounts& counts)
{
    const auto othersCaughtUp = [&rounds] {
        return std::all_of (rounds.begin(), rounds.end(), [] (const std::atomic<int>& r) { return r.load() >= kMinRounds; });
    };

    constexpr std::int64_t kSizes[] = { 1, 17, 64, 100, 256, 333, 512, 1000 };
    std::vector<float> left (1024);
    std::vector<float> right (1024);
    std::vector<float> mono (1024);

    std::array<float, kHostParameterCount> hostValues {};
    for (const auto& row : hostParameterTable())
        hostValues[static_cast<std::size_t> (row.hostIndex)] = static_cast<float> (hostParameterValue (sound, row));

    SequenceCheck snapshotSequence;
    float lastCode = 0.0f;
    double lastDuration = 0.0;

    for (int call = 0; call < kRenderCalls || counts.snapshots == 0 || counts.tables == 0 || ! othersCaughtUp(); ++call)
    {
        const auto n = kSizes[static_cast<std::size_t> (call) % std::size (kSizes)];
        MidiScript midi;
        midi.noteOn (n / 3, 60 + call % 12).noteOff (n - 1, 60 + (call + 6) % 12).noteOn (n + 5, 72);
        const auto range = midi.range (n);

        // Now and then the host moves its master level: a changed sound, new settings.
        hostValues[0] = static_cast<float> (call % 10) * 0.1f;
        const float* values = call % 3 == 0 ? hostValues.data() : nullptr;
        const bool realtime = call % 2 == 0;
        const auto tempo = call % 4 == 0 ? std::optional<double> (90.0 + call % 60) : std::nullopt;

        if (call % 2 == 0)
        {
            host.renderBlock (left.data(), right.data(), n, range, values, realtime, tempo);
        }
        else
        {
            for (std::int64_t start = 0; start < n; start += 256)
            {
                const auto length = std::min<std::int64_t> (256, n - start);
                host.renderSlice (left.data(), right.data(), length, MidiSliceView { range, start, length }, values,
                                  realtime, tempo);
                for (std::int64_t i = 0; i < length; ++i)
                    mono[static_cast<std::size_t> (start + i)] = (left[static_cast<std::size_t> (i)]
                                                                  + right[static_cast<std::size_t> (i)])
                                                                 * 0.5f;
            }
        }
        ++counts.calls;

        // Code 0 is the host's initial snapshot; writers number theirs from 1.
        const auto& snapshot = host.audioSnapshot();
        const float code = snapshot.hostValues[0];
        if (code != lastCode)
        {
            ++counts.snapshots;
            ASSERT_TRUE (std::all_of (snapshot.hostValues.begin(), snapshot.hostValues.end(),
                                      [code] (float v) { return v == code; }))
                << "torn host values at call " << call;
            ASSERT_EQ (snapshot.sound.global.motionSmoothing, static_cast<double> (code) * 1.0e-6)
                << "the sound is not the host values' at call " << call;
            ASSERT_TRUE (snapshotSequence.advance (code)) << "a snapshot went back at call " << call;
            lastCode = code;
        }

        if (const auto& table = host.audioMotion())
        {
            const auto sequence = static_cast<int> (table->duration - 0.5);
            const float position = static_cast<float> (sequence % 4096) / 4096.0f;
            ASSERT_TRUE (std::all_of (table->x.begin(), table->x.end(), [position] (float v) { return v == position; }))
                << "torn motion table at call " << call;
            ASSERT_TRUE (std::all_of (table->y.begin(), table->y.end(),
                                      [position] (float v) { return v == 1.0f - position; }))
                << "torn motion table at call " << call;
            ASSERT_GE (table->duration, lastDuration) << "a motion table went back at call " << call;
            counts.tables += table->duration != lastDuration ? 1 : 0;
            lastDuration = table->duration;
        }
    }
}

TEST (EngineHostStress, EveryThreadAtOnce)
{
    auto host = std::make_unique<EngineHost>();

    SoundSpec spec;
    spec.regions.push_back ({ 0, RegionParameters {}, 0.0, 0.5 });
    auto grain = RegionParameters {};
    grain.playbackMode = PlaybackMode::grain;
    spec.regions.push_back ({ 2, grain, 0.25, 1.0 });
    const auto sound = makeSound (spec);

    const std::array sources { makeSource ({ noiseSignal (4800, 1, 0.5f) }),
                               makeSource ({ noiseSignal (2400, 2, 0.5f), noiseSignal (2400, 3, 0.5f) }, 44100.0) };

    std::atomic<bool> renderingDone { false };
    std::array<std::atomic<int>, kOtherThreads> rounds {};
    std::latch ready (kOtherThreads + 1);
    std::vector<std::thread> threads;

    // Every thread but the rendering one repeats its round until rendering is done.
    const auto repeat = [&] (int thread, auto round) {
        threads.emplace_back ([&, thread, round]() mutable {
            ready.arrive_and_wait();
            do
            {
                round();
                ++rounds[static_cast<std::size_t> (thread)];
                std::this_thread::yield();
            } while (! renderingDone.load());
        });
    };

    // Two snapshot writers, each numbering its snapshots from 1.
    for (int writer = 0; writer < 2; ++writer)
        repeat (writer, [&host, &sound, writer, sequence = 1]() mutable {
            host->publishSnapshot (snapshotFor (sound, writer, sequence++));
        });

    // Motion: tables with their sequence number, and now and then none.
    repeat (2, [&host, sequence = 0]() mutable {
        const auto table = motionFor (sequence);
        host->publishMotion (sequence % 5 == 4 ? nullptr : &table);
        ++sequence;
    });

    // Engines, small ones and none, as the session's loading jobs hand them over.
    repeat (3, [&host, &sources, count = 0]() mutable {
        if (count % 4 == 3)
        {
            host->publishEngine (nullptr);
        }
        else
        {
            const auto& source = sources[static_cast<std::size_t> (count % 2)];
            host->publishEngine (std::make_unique<GrainEngine> (source, makeRenderSettings (SoundSpec {}, *source),
                                                                &host->uiMidiQueue(), 0));
        }
        ++count;
    });

    // The message thread: the session timer's reclaim and the editor's display reads of the
    // current engine, unpinned.
    std::atomic<std::int64_t> shown { 0 };
    repeat (4, [&host, &shown] {
        host->collectRetiredEngines();
        std::int64_t seen = host->isPlaying() ? 1 : 0;
        if (auto* engine = host->currentEngine())
        {
            seen += engine->loadStatistics().activeGrains;
            seen += engine->playbackPosition().has_value() ? 1 : 0;
            seen += engine->displayedTempo().has_value() ? 1 : 0;
            seen += engine->isSounding() ? 1 : 0;
            for (int region = 0; region < 4; ++region)
                seen += engine->regionDisplayState (region).activeGrains;
            seen += engine->activeSlotPlayhead().value_or (0);
            seen += static_cast<std::int64_t> (engine->heldNoteMasks().low & 1);
            seen += engine->outputScope().takeLatest().has_value() ? 1 : 0;
        }
        shown += seen;
    });

    // The keyboard and PLAY.
    repeat (5, [&host, step = 0]() mutable {
        const int note = 48 + step % 24;
        host->uiMidiQueue().push (step % 2 == 0 ? makeNoteOnMessage (note, 100, 0) : makeNoteOffMessage (note, 0));
        if (step % 7 == 0)
            host->startPlaying();
        else if (step % 11 == 0)
            host->stopPlaying();
        ++step;
    });

    RenderCounts counts;
    threads.emplace_back ([&] {
        ready.arrive_and_wait();
        renderAndCheck (*host, sound, rounds, counts);
        renderingDone = true;
    });

    for (auto& thread : threads)
        thread.join();

    host->collectRetiredEngines();
    EXPECT_GE (counts.calls, kRenderCalls);
    EXPECT_GE (shown.load(), 0);
    // Destroying the host frees the current engine; a sanitizer reports any engine left over.
    host.reset();
}

} // namespace
} // namespace quillmere
