// The session's edit path and its keeping in step with the host parameters and the engine
// host: normalised projects, modify, the timer's pulls, overlapping write-backs, the engine
// rebuilt for a new sample rate, and a save of held audio onto a full disk.
#include "plugin/DurabilityRecorder.h"
#include "plugin/SessionFixture.h"
#include "plugin/SyntheticWav.h"

#include "plugin/host/HostStateBlob.h"
#include "plugin/project/InstanceSourceStore.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace quillmere::plugin::testing
{
namespace
{

const bool environmentReady = prepareSessionEnvironment ("Session");

using P = SynthesisParameter;
using SessionTest = SessionFixture;

TEST (NormaliseProjectState, KeepsOneRegionPerSlotInSlotOrderAndDropsCarriedValues)
{
    const auto a0 = regionInSlot (0), b1 = regionInSlot (1), c1 = regionInSlot (1), d2 = regionInSlot (2),
               e3 = regionInSlot (3);

    struct Case
    {
        const char* name;
        std::vector<GrainRegion> regions;
        std::optional<Uuid> active;
        std::vector<Uuid> expectedIds;
        std::optional<Uuid> expectedActive;
    };

    const Case cases[] = {
        { "five regions, two in slot 1, the dropped one active", { e3, b1, a0, c1, d2 }, c1.id,
          { a0.id, b1.id, d2.id, e3.id }, a0.id },
        { "the first of a slot in list order wins", { c1, b1, d2 }, b1.id, { c1.id, d2.id }, c1.id },
        { "an active region that is kept stays active", { e3, b1, a0, c1, d2 }, d2.id,
          { a0.id, b1.id, d2.id, e3.id }, d2.id },
        { "no regions clears the active id", {}, a0.id, {}, std::nullopt },
        { "no active id selects the lowest slot", { d2, e3 }, std::nullopt, { d2.id, e3.id }, d2.id },
    };

    for (const auto& c : cases)
    {
        ProjectState state;
        state.regions = c.regions;
        state.activeRegionID = c.active;
        state.audio = { { "file", "a.wav" } };
        state.project = { { "name", "Dusk" } };
        state.randomizeMode = "wild";

        normaliseProjectState (state);

        std::vector<Uuid> ids;
        for (const auto& region : state.regions)
            ids.push_back (region.id);

        EXPECT_EQ (ids, c.expectedIds) << c.name;
        EXPECT_EQ (state.activeRegionID, c.expectedActive) << c.name;
        EXPECT_TRUE (state.audio.is_null()) << c.name;
        EXPECT_TRUE (state.project.is_null()) << c.name;
        EXPECT_EQ (state.randomizeMode, "wild") << c.name;
    }
}

TEST_F (SessionTest, PublishesTheFirstSnapshotFromTheDefaultProjectAndTheHostValues)
{
    ASSERT_TRUE (engineHost.takeSnapshot());

    std::array<float, kHostParameterCount> values {};
    parameters.readValues (values);

    EXPECT_EQ (engineHost.audioSnapshot().sound, ProjectState().snapshot());
    EXPECT_EQ (engineHost.audioSnapshot().hostValues, values);
    EXPECT_EQ (session->snapshot().revision, 0u);
    EXPECT_FALSE (session->isBusy());
    EXPECT_TRUE (session->waitUntilIdle());
}

TEST_F (SessionTest, ModifyAppliesHostAutomationFirstAndNotifiesOnlyMovedParameters)
{
    NotificationRecorder recorder;
    processor.addListener (&recorder);

    // Automation the timer has not pulled yet.
    setHostValue (P::gain, 0.25f);
    recorder.take();

    session->modify ([] (ProjectState& state) { state.setParameter (P::reverbMix, 0.75); });

    const auto notified = recorder.take();
    processor.removeListener (&recorder);

    const auto project = session->snapshot().project;
    EXPECT_NEAR (project.parameter (P::gain), 0.25, 1e-6);
    EXPECT_DOUBLE_EQ (project.parameter (P::reverbMix), 0.75);
    EXPECT_EQ (notified, std::vector<int> { hostIndexOf (P::reverbMix) });
    EXPECT_TRUE (hostRowsDifferingFromProject().empty());

    // The engine host got the edit with the host values it was made against.
    ASSERT_TRUE (engineHost.takeSnapshot());
    EXPECT_DOUBLE_EQ (engineHost.audioSnapshot().sound.global.reverbMix, 0.75);
    EXPECT_FLOAT_EQ (engineHost.audioSnapshot().hostValues[static_cast<std::size_t> (hostIndexOf (P::gain))], 0.25f);
}

TEST_F (SessionTest, ModifyThatChangesNothingStillPublishesOnce)
{
    engineHost.takeSnapshot();
    drainMessages();
    changes.count = 0;

    NotificationRecorder recorder;
    processor.addListener (&recorder);
    const auto before = session->snapshot().revision;

    session->modify ([] (ProjectState&) {});

    processor.removeListener (&recorder);
    EXPECT_EQ (session->snapshot().revision, before + 1);
    EXPECT_TRUE (engineHost.takeSnapshot()) << "the audio side takes a new snapshot";
    EXPECT_TRUE (recorder.take().empty());

    pumpUntilChanged();
    EXPECT_EQ (changes.count, 1);
}

TEST_F (SessionTest, AThrowingMutatorPublishesNothingAndReleasesTheLock)
{
    struct Case
    {
        const char* name;
        std::function<void (ProjectState&)> mutator;
        std::function<void (const std::function<void()>&)> expectThrow;
    };

    const Case cases[] = {
        { "standard exception after a partial edit",
          [] (ProjectState& state) {
              state.regions = { regionInSlot (1), regionInSlot (1) };
              throw std::runtime_error ("refused");
          },
          [] (const std::function<void()>& call) { EXPECT_THROW (call(), std::runtime_error); } },
        { "empty mutator", {},
          [] (const std::function<void()>& call) { EXPECT_THROW (call(), std::bad_function_call); } },
    };

    for (const auto& c : cases)
    {
        engineHost.takeSnapshot();
        drainMessages();
        changes.count = 0;
        const auto before = session->snapshot().revision;

        c.expectThrow ([&] { session->modify (c.mutator); });

        EXPECT_EQ (session->snapshot().revision, before) << c.name;
        EXPECT_FALSE (engineHost.takeSnapshot()) << c.name;
        pumpMessages();
        EXPECT_EQ (changes.count, 0) << c.name;
    }

    // The next edit goes through and publishes what the failed one left behind, normalised.
    session->modify ([] (ProjectState&) {});
    EXPECT_EQ (session->snapshot().project.regions.size(), 1u);
    ASSERT_TRUE (engineHost.takeSnapshot());
    EXPECT_EQ (engineHost.audioSnapshot().sound.regionCount, 1);
    EXPECT_EQ (engineHost.audioSnapshot().sound.regions[0].slot, 1);
}

TEST_F (SessionTest, ModifyNormalisesTheProject)
{
    const auto a = regionInSlot (1), b = regionInSlot (1), c = regionInSlot (0);
    session->modify ([&] (ProjectState& state) {
        state.regions = { a, b, c, regionInSlot (2), regionInSlot (3) };
        state.activeRegionID = b.id;
        state.audio = { { "file", "x.wav" } };
    });

    const auto project = session->snapshot().project;
    ASSERT_EQ (project.regions.size(), 4u);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (project.regions[static_cast<std::size_t> (slot)].slot, slot);
    EXPECT_EQ (project.regions[1].id, a.id);
    EXPECT_EQ (project.activeRegionID, c.id);
    EXPECT_TRUE (project.audio.is_null());
}

TEST_F (SessionTest, TheRecordedGestureReachesTheAudioSideWhenItChanges)
{
    const nlohmann::json gesture = { { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } },
                                                   { { "time", 0.5 }, { "x", 0.9 }, { "y", 0.8 } } } },
                                     { "duration", 1.0 } };
    std::array<float, 16> left {}, right {};
    const auto render = [&] {
        engineHost.renderBlock (left.data(), right.data(), 16, MidiEventRange (16), nullptr, false, std::nullopt);
    };

    session->modify ([&] (ProjectState& state) { state.motion = gesture; });
    render();
    ASSERT_TRUE (engineHost.audioMotion().has_value());
    EXPECT_DOUBLE_EQ (engineHost.audioMotion()->duration, 1.0);
    EXPECT_FLOAT_EQ (engineHost.audioMotion()->x[0], 0.1f);

    session->modify ([] (ProjectState& state) { state.motion = nullptr; });
    render();
    EXPECT_FALSE (engineHost.audioMotion().has_value());
}

TEST_F (SessionTest, TheTimerPullsHostValuesOnlyWhenTheyChangeTheProject)
{
    struct Case
    {
        const char* name;
        bool withRegion;
        P parameter;
        float hostValue;
        bool changesProject;
    };

    const Case cases[] = {
        { "global parameter", false, P::reverbMix, 0.6f, true },
        { "region parameter with a region", true, P::grainSize, 0.4f, true },
        // A new instance: the value has nowhere to go, so no tick may report a change.
        { "region parameter with no region", false, P::grainSize, 0.4f, false },
    };

    for (const auto& c : cases)
    {
        session.reset();
        session = std::make_unique<TestSession> (engineHost, parameters, instanceSourceDirectory());
        session->addChangeListener (&changes);

        if (c.withRegion)
            session->modify ([] (ProjectState& state) { state.regions = { regionInSlot (0) }; });

        drainMessages();
        changes.count = 0;
        const auto before = session->snapshot().revision;

        setHostValue (c.parameter, c.hostValue);
        for (int tick = 0; tick < 20; ++tick)
            session->timerCallback();
        if (c.changesProject)
            pumpUntilChanged();
        else
            pumpMessages (150);

        const auto after = session->snapshot();
        EXPECT_EQ (after.revision, before + (c.changesProject ? 1u : 0u)) << c.name;
        EXPECT_EQ (changes.count, c.changesProject ? 1 : 0) << c.name;
        if (c.changesProject)
        {
            EXPECT_NEAR (after.project.parameter (c.parameter), c.hostValue, 1e-6) << c.name;
        }

        // Put the host back for the next case.
        setHostValue (c.parameter, static_cast<float> (defaultValue (c.parameter)));
    }
}

// A host that takes its time inside setValueNotifyingHost: the first notification of each
// of two parameters is held until released.
struct StallingListener final : juce::AudioProcessorListener
{
    struct Stall
    {
        int index;
        Gate reached, release;
    };

    StallingListener (int first, int second) : stalls { { { first, {}, {} }, { second, {}, {} } } } {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        for (auto& stall : stalls)
        {
            if (stall.index == index && ! stall.reached.opened())
            {
                stall.reached.open();
                stall.release.wait();
            }
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::array<Stall, 2> stalls;
};

TEST_F (SessionTest, OverlappingWriteBacksLoseNoEditAndTheTimerWaitsForThem)
{
    // The first write-back stalls after gain (host row 0), before it writes reverbMix; the
    // second after filterCutoff (row 11), before it writes delayMix (row 13).
    StallingListener listener (hostIndexOf (P::gain), hostIndexOf (P::filterCutoff));
    auto& [firstStall, secondStall] = listener.stalls;
    processor.addListener (&listener);

    const auto ticks = [this] {
        for (int tick = 0; tick < 10; ++tick)
            session->timerCallback();
    };

    std::thread first ([&] {
        session->modify ([] (ProjectState& state) {
            state.setParameter (P::gain, 0.2);
            state.setParameter (P::reverbMix, 0.8);
        });
    });
    firstStall.reached.wait();

    const auto revisionBefore = session->snapshot().revision;
    std::thread second ([&] {
        session->modify ([] (ProjectState& state) {
            state.setParameter (P::filterCutoff, 2000.0);
            state.setParameter (P::delayMix, 0.9);
        });
    });
    while (session->snapshot().revision == revisionBefore)
        std::this_thread::yield();

    // Overlapping write-backs would let the second run now and the older one land last.
    // Serialised, the second cannot start: this only gives it the chance to show that it did.
    for (int i = 0; i < 50 && ! secondStall.reached.opened(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    if (secondStall.reached.opened())
    {
        firstStall.release.open();
        secondStall.release.open();
        first.join();
        second.join();
        processor.removeListener (&listener);
        FAIL() << "the second write-back ran during the first";
    }

    // The host still holds the old reverbMix: a pull now would take it back into the project.
    ticks();
    EXPECT_DOUBLE_EQ (session->snapshot().project.parameter (P::reverbMix), 0.8);

    // The first write-back is over, the second is under way and has not written delayMix.
    firstStall.release.open();
    first.join();
    secondStall.reached.wait();
    ticks();
    EXPECT_DOUBLE_EQ (session->snapshot().project.parameter (P::delayMix), 0.9);

    secondStall.release.open();
    second.join();
    processor.removeListener (&listener);
    ticks();

    const auto project = session->snapshot().project;
    EXPECT_DOUBLE_EQ (project.parameter (P::gain), 0.2);
    EXPECT_DOUBLE_EQ (project.parameter (P::reverbMix), 0.8);
    EXPECT_DOUBLE_EQ (project.parameter (P::filterCutoff), 2000.0);
    EXPECT_DOUBLE_EQ (project.parameter (P::delayMix), 0.9);
    EXPECT_EQ (hostRowsDifferingFromProject(), std::vector<std::string> {});
}

//==============================================================================
// Puts audio in the session the way a load does: a job that publishes a result.
void publishTone (TestSession& session, std::shared_ptr<AudioSampleData> audio)
{
    const auto token = session.beginLoad();
    session.postJob (token, [&session, audio, token] {
        LoadedProject result;
        result.project.regions = { regionInSlot (0) };
        normaliseProjectState (result.project);
        result.projectName = "Tone";
        result.audio = audio;
        session.publishResult (std::move (result), token);
    });
    ASSERT_TRUE (session.waitUntilIdle());
}

TEST_F (SessionTest, PrepareBuildsTheEngineOncePerNewRate)
{
    // Without audio the rate is only recorded; the load then builds for it.
    session->prepare (44100.0);
    EXPECT_EQ (engineHost.currentEngine(), nullptr);
    publishTone (*session, makeTone (48000.0, 4800));
    ASSERT_NE (engineHost.currentEngine(), nullptr);
    EXPECT_EQ (engineHost.currentEngine()->sampleRate(), 44100.0);

    struct Step
    {
        double rate;
        bool rebuilds;
    };

    const Step steps[] = { { 44100.0, false }, { 96000.0, true }, { 96000.0, false }, { 48000.0, true }, { 48000.0, false } };

    for (const auto& step : steps)
    {
        const auto* before = engineHost.currentEngine();
        session->prepare (step.rate);
        const auto* after = engineHost.currentEngine();

        ASSERT_NE (after, nullptr);
        EXPECT_EQ (after != before, step.rebuilds) << step.rate;
        EXPECT_EQ (after->sampleRate(), step.rate);
        EXPECT_EQ (after->source()->frameCount(), static_cast<std::int64_t> (std::llround (4800 * step.rate / 48000.0)));
    }

    EXPECT_EQ (session->snapshot().errorText, "");
}

TEST_F (SessionTest, AFailedConversionBecomesTheErrorTextAndKeepsTheEngine)
{
    // A source without a rate cannot be converted to any host rate.
    publishTone (*session, makeTone (0.0, 100));
    const auto* before = engineHost.currentEngine();

    session->prepare (48000.0);

    EXPECT_EQ (engineHost.currentEngine(), before);
    EXPECT_EQ (session->snapshot().errorText,
               "The source couldn't be converted to the host's sample rate. This file couldn't be read as audio.");
}

// Audio held from a song (the store could not keep it when the song was opened) is copied into
// the store first when the project is saved with its audio. A full disk there is told as a full
// disk, and neither the store nor the project's folder keeps anything of the attempt.
TEST_F (SessionTest, HeldAudioMeetingAFullDiskIsToldAsOneAndLeavesNothing)
{
    namespace fs = std::filesystem;

    const auto scratch = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch" / "Session" / "FullDiskSave";
    fs::remove_all (scratch);
    fs::create_directories (scratch);
    const auto entriesOf = [] (const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (fs::directory_iterator entries (folder, ignored), end; ! ignored && entries != end; entries.increment (ignored))
            names.push_back (entries->path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    };

    const auto bytes = wavBytes (8'000);
    const auto identity = storeSourceBytes (scratch / "elsewhere", bytes, "take.wav");
    const auto store = instanceSourceDirectory();
    fs::remove_all (store / identity.fingerprint);

    HostState song;
    song.project = ProjectState().toJson();
    song.sourceName = identity.name;
    song.sourceFingerprint = identity.fingerprint;
    song.sourceSha256 = identity.sha256;
    song.sourceByteCount = identity.byteCount;
    song.audio = bytes;
    const auto blob = writeHostState (song);

    {
        // The disk is full already when the song opens: the restore's copy fails at its flush,
        // and the song's audio stays held for the next save.
        const durability::DurabilityRecorder fullDisk (0, ENOSPC);
        session->restoreState (blob.data(), blob.size());
        ASSERT_TRUE (session->waitUntilIdle());
        drainWorker();
    }

    ASSERT_EQ (session->snapshot().sourceStatus, SourceStatus::missing);
    const auto storeBefore = entriesOf (store);
    const auto target = scratch / "Full.quillmere";

    {
        const durability::DurabilityRecorder fullDisk (0, ENOSPC);
        session->exportProject (target, true);
        drainWorker();

        // The call that failed was the flush of the store's copy, and nothing came after it.
        const auto calls = fullDisk.calls (store);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_TRUE (calls[0].starts_with ("fsync <base>/.") && calls[0].ends_with ("/take.wav")) << calls[0];
    }

    EXPECT_EQ (session->snapshot().errorText, "The project couldn't be saved. The disk is full.");
    EXPECT_EQ (session->snapshot().noticeText, "");
    EXPECT_EQ (entriesOf (store), storeBefore);
    EXPECT_EQ (entriesOf (scratch), std::vector<std::string> { "elsewhere" });
}

} // namespace
} // namespace quillmere::plugin::testing
