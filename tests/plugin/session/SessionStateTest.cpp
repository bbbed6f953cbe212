// The session's host state, export and edits: restores that keep or resolve their source,
// the audio a save embeds, failures that leave nothing half-done, the export texts and the
// X/Y pad gestures.
#include "plugin/DurabilityRecorder.h"
#include "plugin/SessionFixture.h"
#include "plugin/SyntheticWav.h"

#include "plugin/host/HostStateBlob.h"
#include "plugin/platform/KernelThreadId.h"
#include "plugin/project/InstanceSourceStore.h"
#include "plugin/project/ProjectPackage.h"

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace quillmere::plugin::testing
{
namespace
{

namespace fs = std::filesystem;

const bool environmentReady = prepareSessionEnvironment ("SessionState");

// The session with its job machinery open, switches that make the next posts or the next
// publishing jobs fail, and calls into the moments between a restore's token and its lock,
// before a restore posts its follow-up job, after a restore that ends at once has published
// but still holds busy, and before a job publishes.
class StateSession final : public Session
{
public:
    using Session::Session;
    using Session::beginLoad;
    using Session::failJob;
    using Session::postJob;
    using Session::publishResult;
    using Session::timerCallback;

    std::atomic<int> failingPosts { 0 };
    std::atomic<int> failingPublishes { 0 };
    std::function<void()> onRestoreEndingAtOnce; // runs on the thread that restores
    // Each runs once, for the next restore (on its thread) or the next job about to publish (on
    // the worker; set it before posting that job). The act comes before a failure switched on.
    std::function<void()> onRestoreAboutToLock;
    std::function<void()> onPostStateJob;
    std::function<void()> onJobAboutToPublish;

protected:
    void restoreAboutToLock (std::uint64_t) override
    {
        if (auto act = std::exchange (onRestoreAboutToLock, nullptr))
            act();
    }

    void restoreEndingAtOnce() noexcept override
    {
        if (onRestoreEndingAtOnce)
            onRestoreEndingAtOnce();
    }

    void jobAboutToPublish (std::uint64_t) override
    {
        if (auto act = std::exchange (onJobAboutToPublish, nullptr))
            act();

        if (failingPublishes.load() > 0)
        {
            --failingPublishes;
            throw std::runtime_error ("no memory left to publish");
        }
    }

    void postStateJob (std::uint64_t token, std::function<void()> job) override
    {
        if (auto act = std::exchange (onPostStateJob, nullptr))
            act();

        if (failingPosts.load() > 0)
        {
            --failingPosts;
            throw std::runtime_error ("no room for the job");
        }

        Session::postStateJob (token, std::move (job));
    }
};

using quillmere::plugin::testing::wavBytes;

// What a load of a file that is not there shows of its own.
const std::string kAbsentFileText = "This file couldn't be loaded: the source audio can't be read";
// What a save onto a full disk shows.
const std::string kDiskFullText = "The project couldn't be saved. The disk is full.";

// Regions A and C, C active; one project (one set of ids) for the whole program.
const ProjectState& twoRegionProject()
{
    static const ProjectState project = [] {
        ProjectState state;
        state.regions = { regionInSlot (0), regionInSlot (2) };
        state.activeRegionID = state.regions[1].id;
        state.global.reverbMix = 0.71;
        return state;
    }();
    return project;
}

struct SessionStateTest : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    BareProcessor processor;
    HostParameterSet parameters { processor };
    EngineHost engineHost;
    fs::path scratch = makeScratch();
    fs::path store = scratch / "store";
    std::unique_ptr<StateSession> session = std::make_unique<StateSession> (engineHost, parameters, store);
    ChangeCounter changes;

    // Every gate handed out by holdWorker: opened before the session goes, so that a test that
    // ends early never leaves the worker waiting (the session's destructor joins it).
    std::vector<std::shared_ptr<Gate>> heldGates;

    SessionStateTest() { session->addChangeListener (&changes); }
    ~SessionStateTest() override
    {
        for (const auto& gate : heldGates)
            gate->open();

        session->removeChangeListener (&changes);
        session.reset();
        std::error_code ignored;
        fs::remove_all (scratch, ignored); // sources of up to 40 MB
    }

    static fs::path makeScratch()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch" / "SessionState" / test->name();
        fs::remove_all (folder);
        fs::create_directories (folder);
        return folder;
    }

    void drainWorker()
    {
        Gate drained;
        session->postJob (0, [&drained] { drained.open(); });
        drained.wait();
    }

    // Holds the worker until the returned gate opens. The job shares the gate, so the worker
    // never waits in a gate that the test has already destroyed.
    std::shared_ptr<Gate> holdWorker()
    {
        auto gate = std::make_shared<Gate>();
        heldGates.push_back (gate);
        session->postJob (0, [gate] { gate->wait(); });
        return gate;
    }

    // The diagnostics log's mark for lines of this session's worker: the kernel thread id in
    // hex, in brackets. Other test programs write the same sentences into the shared log at the
    // same time; no other living thread has this id.
    std::string workerLogMark()
    {
        std::string mark;
        Gate marked;
        session->postJob (0, [&] {
            // Appended rather than "[" + ..., which g++ 12 warns about wrongly (-Wrestrict) once inlined.
            mark.append ("[").append (juce::String::toHexString (static_cast<juce::int64> (kernelThreadId())).toStdString()).append ("] ");
            marked.open();
        });
        marked.wait();
        return mark;
    }

    void pump(int milliseconds = 80) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    // A blob naming the source kept by `stored`, with or without its count and audio.
    static std::vector<std::uint8_t> blobFor (const ProjectState& state, const StoredSource& stored,
                                              bool withCount, const std::vector<std::uint8_t>* audio)
    {
        HostState hs;
        hs.project = state.toJson();
        hs.libraryName = "Night take";
        hs.sourceName = stored.name;
        hs.sourceFingerprint = stored.fingerprint;
        hs.sourceSha256 = stored.sha256;
        if (withCount)
            hs.sourceByteCount = stored.byteCount;
        if (audio != nullptr)
            hs.audio = *audio;
        return writeHostState (hs);
    }

    // A blob of the project alone, naming no source.
    static std::vector<std::uint8_t> blobWithoutSource (const ProjectState& state)
    {
        HostState hs;
        hs.project = state.toJson();
        return writeHostState (hs);
    }

    // The source's identity as a store elsewhere computes it, leaving the session's store empty.
    StoredSource identityOf (const std::vector<std::uint8_t>& bytes, const std::string& name)
    {
        return storeSourceBytes (scratch / "elsewhere", bytes, name);
    }

    void restore (const std::vector<std::uint8_t>& blob) { session->restoreState (blob.data(), blob.size()); }

    // An audio file of its own to load, in the test's scratch folder.
    fs::path writeAudioFile (const std::string& name, std::int64_t size)
    {
        const auto bytes = wavBytes (size);
        const auto path = scratch / name;
        std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()),
                                                      static_cast<std::streamsize> (bytes.size()));
        return path;
    }

    // Until no load is outstanding and every job queued so far has ended.
    void settle()
    {
        EXPECT_TRUE (session->waitUntilIdle()) << "a load never ended";
        drainWorker();
    }

    // Until the outstanding export has ended, its texts set.
    void waitForTheSave()
    {
        EXPECT_TRUE (quillmere::test::waitUntil ([this] { return ! session->isSaving(); })) << "the save never ended";
    }

    // A save that fails on a full disk while a load (its token taken, its job not posted yet)
    // is outstanding: the load has still to publish, so the failure is kept for its texts.
    // Returns the load's token and the failure as shown at once.
    std::pair<std::uint64_t, std::string> failASaveBeforeALoadPublishes()
    {
        const durability::DurabilityRecorder fullDisk (0, ENOSPC);
        auto held = holdWorker();
        session->exportProject (scratch / "Full.quillmere", false);
        const auto load = session->beginLoad();
        held->open();
        waitForTheSave();
        return { load, session->snapshot().errorText };
    }
    HostState saved() { const auto blob = session->saveState(); return readHostState (blob.data(), blob.size()); }
};

//==============================================================================
TEST_F (SessionStateTest, ARestoredSourceIsStoredDecodedAndSavedAgain)
{
    const auto bytes = wavBytes (20'000);
    const auto identity = identityOf (bytes, "take.wav");
    const auto project = twoRegionProject();

    auto held = holdWorker();
    restore (blobFor (project, identity, true, &bytes));

    // The project is in place at once; the source is still on its way.
    auto snap = session->snapshot();
    EXPECT_EQ (snap.project.toJson(), project.toJson());
    EXPECT_EQ (snap.projectName, "Night take");
    EXPECT_EQ (snap.sourceStatus, SourceStatus::resolving);
    EXPECT_TRUE (session->isBusy());

    // A save in that window (a host saving right after opening a song) keeps the audio.
    EXPECT_TRUE (saved().audio == bytes);

    held->open();
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();

    snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::ready);
    ASSERT_NE (snap.audio, nullptr);
    EXPECT_EQ (snap.audio->frameCount(), static_cast<std::int64_t> ((bytes.size() - 44) / 2));
    ASSERT_TRUE (snap.source.has_value());
    EXPECT_EQ (snap.source->fingerprint, identity.fingerprint);
    EXPECT_TRUE (fs::exists (snap.source->path));
    EXPECT_EQ (snap.project.toJson(), project.toJson());

    const auto again = saved();
    EXPECT_TRUE (again.audio == bytes);
    EXPECT_EQ (again.sourceFingerprint, identity.fingerprint);
    EXPECT_EQ (again.sourceSha256, identity.sha256);
    EXPECT_EQ (again.sourceByteCount, identity.byteCount);
    EXPECT_EQ (again.libraryName, "Night take");
    EXPECT_EQ (ProjectState::fromJson (again.project).toJson(), project.toJson());

    // The same source again: no job (the held worker would keep busy up), audio kept.
    const auto audioBefore = snap.audio;
    auto second = holdWorker();
    auto renamed = again;
    renamed.libraryName.reset();
    restore (writeHostState (renamed));
    EXPECT_FALSE (session->isBusy());
    snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (snap.audio, audioBefore);
    EXPECT_EQ (snap.projectName, "Night take");
    second->open();
}

TEST_F (SessionStateTest, ASaveEmbedsAStoredCopyOnlyUpTo32MiBWhateverTheCountSays)
{
    struct Case
    {
        std::int64_t size;
        bool embedded;
    };

    for (const auto& c : { Case { 10'000'000, true }, Case { 40'000'000, false } })
    {
        SCOPED_TRACE (c.size);
        const auto bytes = wavBytes (c.size);
        const auto stored = storeSourceBytes (store, bytes, "long.wav");

        // No count in the blob: the restore job finds the copy by fingerprint alone.
        restore (blobFor (twoRegionProject(), stored, false, nullptr));
        ASSERT_TRUE (session->waitUntilIdle());
        drainWorker();
        ASSERT_EQ (session->snapshot().sourceStatus, SourceStatus::ready);

        const auto state = saved();
        EXPECT_EQ (state.audio.has_value(), c.embedded);
        if (c.embedded)
        {
            EXPECT_TRUE (state.audio == bytes);
        }
        EXPECT_EQ (state.sourceFingerprint, stored.fingerprint);
    }
}

TEST_F (SessionStateTest, AMissingSourceKeepsTheProjectAndItsDescription)
{
    const auto identity = identityOf (wavBytes (5'000), "gone.wav");
    restore (blobFor (twoRegionProject(), identity, true, nullptr));
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();

    const auto snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::missing);
    EXPECT_EQ (snap.errorText, "Source audio missing: \"\u2066gone.wav\u2069\" is no longer on this computer. Locate it to play this sound.");
    EXPECT_EQ (snap.project.toJson(), twoRegionProject().toJson());

    const auto state = saved();
    EXPECT_FALSE (state.audio.has_value());
    EXPECT_EQ (state.sourceName, "gone.wav");
    EXPECT_EQ (state.sourceFingerprint, identity.fingerprint);
    EXPECT_EQ (state.sourceSha256, identity.sha256);
    EXPECT_EQ (state.sourceByteCount, identity.byteCount);

    // Saving with audio needs the file; with linked audio the package is written.
    session->exportProject (scratch / "Gone.quillmere", true);
    drainWorker();
    EXPECT_EQ (session->snapshot().errorText,
               "The project couldn't be saved. Locate the missing source before saving with audio, or choose Save with Linked Audio.");
    EXPECT_FALSE (fs::exists (scratch / "Gone.quillmere"));
}

TEST_F (SessionStateTest, BytesThatCannotBeStoredAreKeptForTheNextSave)
{
    const auto bytes = wavBytes (12'000);
    const auto identity = identityOf (bytes, "take.wav");
    // A file where the store's folder should be: nothing can be kept there.
    std::ofstream (store) << "not a folder";

    restore (blobFor (twoRegionProject(), identity, true, &bytes));
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();

    const auto snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::missing);
    EXPECT_EQ (snap.errorText, "Source audio missing: \"\u2066take.wav\u2069\" is no longer on this computer. Locate it to play this sound.");
    EXPECT_TRUE (saved().audio == bytes);
}

TEST_F (SessionStateTest, BlobsThatDoNotReadChangeNothing)
{
    ProjectState newer;
    newer.version = 5;
    HostState newerState;
    newerState.project = newer.toJson();
    newerState.project["version"] = 5;

    struct Case
    {
        std::vector<std::uint8_t> blob;
        std::string logged;
    };

    const Case cases[] = {
        { { 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' }, "Host state ignored: " },
        { writeHostState (newerState), "Host state ignored: its project is a newer version (5)." },
    };

    session->modify ([] (ProjectState& state) { state = twoRegionProject(); });

    for (const auto& c : cases)
    {
        const auto before = session->snapshot();
        const int linesBefore = logLinesContaining (c.logged);
        restore (c.blob);
        const auto after = session->snapshot();
        EXPECT_EQ (after.revision, before.revision);
        EXPECT_EQ (after.project.toJson(), before.project.toJson());
        EXPECT_FALSE (session->isBusy());
        EXPECT_EQ (logLinesContaining (c.logged), linesBefore + 1) << c.logged;
    }
}

TEST_F (SessionStateTest, ARestoreWhoseJobCannotBePostedEndsWhole)
{
    const auto bytes = wavBytes (8'000);
    const auto identity = identityOf (bytes, "take.wav");

    session->failingPosts = 1;
    restore (blobFor (twoRegionProject(), identity, true, &bytes));

    EXPECT_FALSE (session->isBusy());
    EXPECT_TRUE (session->waitUntilIdle());
    const auto snap = session->snapshot();
    EXPECT_EQ (snap.project.toJson(), twoRegionProject().toJson());
    EXPECT_EQ (snap.sourceStatus, SourceStatus::missing);
    EXPECT_EQ (snap.errorText, "The source audio couldn't be read. no room for the job");
    EXPECT_TRUE (saved().audio == bytes);

    // The write-back count is back to zero: host automation reaches the project again.
    auto* object = parameters.parameter (SessionFixture::hostIndexOf (SynthesisParameter::reverbMix));
    object->setValueNotifyingHost (object->convertTo0to1 (0.2f));
    session->timerCallback();
    EXPECT_NEAR (session->snapshot().project.global.reverbMix, 0.2, 1e-6);
}

// A host restore may take a newer token and publish while an older load is between its token
// check and the lock, building an engine for the host's new rate, say. The load then writes
// nothing: the project, its name, the source, the engine and the texts stay the restore's,
// and a save writes the restored project.
TEST_F (SessionStateTest, AnOlderLoadAboutToPublishNeverUndoesARestore)
{
    const auto gone = identityOf (wavBytes (5'000), "gone.wav");
    HostState plain;
    plain.project = twoRegionProject().toJson();
    plain.libraryName = "Night take";
    const auto withoutSource = writeHostState (plain);
    const auto withMissingSource = blobFor (twoRegionProject(), gone, true, nullptr);

    ProjectState loadsProject;
    loadsProject.regions = { regionInSlot (1) };
    loadsProject.global.reverbMix = 0.12;
    normaliseProjectState (loadsProject);

    struct Case
    {
        const char* what;
        bool loadPublishes; // else it fails
        const std::vector<std::uint8_t>& blob;
        SourceStatus statusAfter;
        std::string textAfter;
    };

    const std::vector<Case> cases {
        { "a result overtaken by a restore without a source", true, withoutSource, SourceStatus::none, "" },
        { "a result overtaken by a restore whose source is missing", true, withMissingSource, SourceStatus::missing,
          "Source audio missing: \"\u2066gone.wav\u2069\" is no longer on this computer. Locate it to play this sound." },
        { "a failure overtaken by a restore without a source", false, withoutSource, SourceStatus::none, "" },
    };

    // The load's audio is at another rate than the host's: publishing builds its engine.
    session->prepare (48000.0);
    int round = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The log outlives the process: the tag keeps this run's lines apart.
        const auto tag = std::to_string (::getpid()) + "-" + std::to_string (round++);

        std::atomic<bool> restored { false };
        session->onJobAboutToPublish = [&] {
            restore (c.blob);
            restored = true;
        };

        const auto load = session->beginLoad();
        session->postJob (load, [this, &c, &loadsProject, load, tag] {
            if (! c.loadPublishes)
            {
                session->failJob (load, "older failure " + tag);
                return;
            }

            LoadedProject result;
            result.project = loadsProject;
            result.projectName = "Older load " + tag;
            result.source = SourceInfo { "older.wav", std::string (32, 'b'), std::string (64, 'b'), 8'864, {}, {} };
            result.audio = makeTone (44100.0, 4410);
            result.errorText = "older remark " + tag;
            session->publishResult (std::move (result), load);
        });
        ASSERT_TRUE (session->waitUntilIdle());
        drainWorker();
        session->onJobAboutToPublish = nullptr;

        ASSERT_TRUE (restored.load()) << "the load never came to publish";
        const auto snap = session->snapshot();
        EXPECT_EQ (snap.project.toJson(), twoRegionProject().toJson());
        EXPECT_EQ (snap.projectName, "Night take");
        EXPECT_EQ (snap.sourceStatus, c.statusAfter);
        EXPECT_EQ (snap.source.has_value() ? snap.source->name : "", c.statusAfter == SourceStatus::none ? "" : "gone.wav");
        EXPECT_EQ (snap.audio, nullptr);
        EXPECT_EQ (engineHost.currentEngine(), nullptr);
        EXPECT_EQ (snap.errorText, c.textAfter);
        EXPECT_EQ (logLinesContaining ("Loaded \"Older load " + tag + "\""), 0);

        const auto state = saved();
        EXPECT_EQ (ProjectState::fromJson (state.project).toJson(), twoRegionProject().toJson());
        EXPECT_EQ (state.libraryName, "Night take");
    }
}

// A load may start and publish after a host restore took its token and before it takes the
// state lock. The load is the newer: the restore writes nothing, so the load keeps its project,
// source, engine and texts, and nothing is left resolving or busy.
TEST_F (SessionStateTest, ALoadPublishingBeforeARestoreTakesTheLockKeepsWhatItLoaded)
{
    const auto take = writeAudioFile ("take.wav", 8'000);
    const auto absent = scratch / "absent.wav";
    const auto stored = storeSourceBytes (store, wavBytes (6'000), "dusk.wav");
    const auto takeIdentity = identityOf (wavBytes (8'000), "take.wav");
    HostState plain;
    plain.project = twoRegionProject().toJson();
    plain.libraryName = "Night take";
    const auto withoutSource = writeHostState (plain);
    const auto withStoredSource = blobFor (twoRegionProject(), stored, true, nullptr);

    struct Case
    {
        const char* what;
        fs::path loaded;
        std::vector<std::uint8_t> blob;
    };

    const std::vector<Case> cases {
        { "a load, and a restore whose source is in the store", take, withStoredSource },
        { "a load, and a restore naming the source just loaded", take,
          blobFor (twoRegionProject(), takeIdentity, true, nullptr) },
        { "a load, and a restore without a source", take, withoutSource },
        // A failed load publishes only its text, which the restore must leave as well.
        { "a failed load, and a restore whose source is in the store", absent, withStoredSource },
        { "a failed load, and a restore without a source", absent, withoutSource },
    };

    session->prepare (48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        std::optional<SessionSnapshot> inTheGap;
        const GrainEngine* engineInTheGap = nullptr;
        session->onRestoreAboutToLock = [&] {
            session->loadAudio (c.loaded);
            settle();
            inTheGap = session->snapshot();
            engineInTheGap = engineHost.currentEngine();
        };
        restore (c.blob);
        settle();

        ASSERT_TRUE (inTheGap.has_value()) << "the restore never came to its lock";
        if (c.loaded == take)
        {
            ASSERT_EQ (inTheGap->sourceStatus, SourceStatus::ready);
            ASSERT_NE (engineInTheGap, nullptr);
        }
        else
        {
            ASSERT_EQ (inTheGap->errorText, kAbsentFileText);
        }

        const auto snap = session->snapshot();
        EXPECT_EQ (snap.revision, inTheGap->revision);
        EXPECT_EQ (snap.project.toJson(), inTheGap->project.toJson());
        EXPECT_EQ (snap.projectName, inTheGap->projectName);
        EXPECT_EQ (snap.source, inTheGap->source);
        EXPECT_EQ (snap.sourceStatus, inTheGap->sourceStatus);
        EXPECT_EQ (snap.audio, inTheGap->audio);
        EXPECT_EQ (snap.errorText, inTheGap->errorText);
        EXPECT_EQ (engineHost.currentEngine(), engineInTheGap);
        EXPECT_FALSE (session->isBusy());
        EXPECT_EQ (ProjectState::fromJson (saved().project).toJson(), inTheGap->project.toJson());
    }
}

// A restore whose source is still to be found leaves it resolving for its follow-up job.
// Whatever takes that job's chance away (a newer load that fails or ends without publishing,
// a newer restore that fails, the job's own publishing failing), the status ends missing, the
// restored project and source kept for a Locate. A load that published while the follow-up
// job was being posted, which then failed, keeps its own.
TEST_F (SessionStateTest, NoJobLeavesARestoredSourceResolving)
{
    const auto take = writeAudioFile ("take.wav", 8'000);
    const auto stored = storeSourceBytes (store, wavBytes (6'000), "dusk.wav");
    const auto blob = blobFor (twoRegionProject(), stored, true, nullptr);
    const auto withoutSource = blobWithoutSource (twoRegionProject());

    struct Case
    {
        const char* what;
        std::function<void()> run;
        SourceStatus statusAfter;
        std::optional<std::string> textAfter;
    };

    const std::vector<Case> cases {
        { "a newer load that fails",
          [&] {
              auto held = holdWorker();
              restore (blob);
              session->loadAudio (scratch / "absent.wav");
              held->open();
          },
          SourceStatus::missing, kAbsentFileText },
        { "a newer load whose failure cannot be recorded",
          [&] {
              auto held = holdWorker();
              restore (blob);
              const auto load = session->beginLoad();
              session->failingPublishes = 1;
              session->postJob (load, [] { throw std::runtime_error ("the device went away"); });
              held->open();
          },
          SourceStatus::missing, std::nullopt },
        { "a newer restore that fails before its lock",
          [&] {
              auto held = holdWorker();
              restore (blob);
              session->onRestoreAboutToLock = [] { throw std::runtime_error ("no memory left to restore"); };
              EXPECT_THROW (restore (withoutSource), std::runtime_error);
              held->open();
          },
          SourceStatus::missing, std::nullopt },
        { "the follow-up job, whose result cannot be published",
          [&] {
              session->failingPublishes = 1;
              restore (blob);
          },
          SourceStatus::missing, "no memory left to publish" },
        { "the follow-up job, whose result and failure cannot be published",
          [&] {
              session->failingPublishes = 2;
              restore (blob);
          },
          SourceStatus::missing, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.run();
        settle();

        ASSERT_EQ (session->failingPublishes.load(), 0) << "the job did not fail where it was meant to";
        const auto snap = session->snapshot();
        EXPECT_EQ (snap.sourceStatus, c.statusAfter);
        EXPECT_EQ (snap.project.toJson(), twoRegionProject().toJson());
        ASSERT_TRUE (snap.source.has_value());
        EXPECT_EQ (snap.source->fingerprint, stored.fingerprint);
        EXPECT_EQ (snap.audio, nullptr);
        if (c.textAfter.has_value())
        {
            EXPECT_EQ (snap.errorText, *c.textAfter);
        }
    }

    // The load published between the restore's lock and its failed post: its outcome stands.
    session->onPostStateJob = [&] {
        session->loadAudio (take);
        settle();
    };
    session->failingPosts = 1;
    restore (blob);
    settle();

    ASSERT_EQ (session->failingPosts.load(), 0);
    const auto snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (snap.errorText, "");
    EXPECT_EQ (snap.projectName, "take");
    ASSERT_TRUE (snap.source.has_value());
    EXPECT_EQ (snap.source->name, "take.wav");
    EXPECT_NE (snap.audio, nullptr);
}

// A job overtaken just as it ends without publishing has no texts left to settle: a failed save
// kept for the newest load is still told by that load, whichever job was overtaken.
TEST_F (SessionStateTest, AnOvertakenJobEndingUnpublishedLeavesAKeptSaveFailureToTheNewestLoad)
{
    const auto withoutSource = blobWithoutSource (twoRegionProject());

    struct Case
    {
        const char* what;
        // Ends the load holding the kept failure, or a restore that overtook it, unpublished
        // after a newer load took over; returns that newer load's token.
        std::function<std::uint64_t (std::uint64_t load)> overtakeAndEnd;
    };

    const std::vector<Case> cases {
        { "a load whose failure cannot be recorded",
          [&] (std::uint64_t load) {
              std::uint64_t newer = 0;
              session->onJobAboutToPublish = [&] { newer = session->beginLoad(); };
              session->failingPublishes = 1;
              session->postJob (load, [] { throw std::runtime_error ("the device went away"); });
              drainWorker();
              return newer;
          } },
        { "a restore that fails before its lock",
          [&] (std::uint64_t) {
              std::uint64_t newer = 0;
              session->onRestoreAboutToLock = [&] {
                  newer = session->beginLoad();
                  throw std::runtime_error ("no memory left to restore");
              };
              EXPECT_THROW (restore (withoutSource), std::runtime_error);
              return newer;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [load, told] = failASaveBeforeALoadPublishes();
        ASSERT_EQ (told, kDiskFullText);

        const auto newer = c.overtakeAndEnd (load);
        ASSERT_GT (newer, load) << "nothing overtook the job";
        ASSERT_EQ (session->failingPublishes.load(), 0);

        session->postJob (newer, [] { throw std::runtime_error ("the newer device went away"); });
        settle();
        EXPECT_EQ (session->snapshot().errorText, kDiskFullText + " the newer device went away");
    }
}

// The log keeps a status text as the user reads it: without the marks set around names for the
// window, with everything of a name's own, a right-to-left part it sets apart itself included.
TEST_F (SessionStateTest, TheLogKeepsTheWordsOfStatusTextsWithoutTheMarksAroundNames)
{
    const auto tag = std::to_string (::getpid());
    const std::string ownName = "take \u2067\u05E9\u05DC\u05D5\u05DD\u2069 " + tag + ".wav";
    const StoredSource gone { {}, std::string (32, 'c'), std::string (64, 'c'), 5'000, ownName };
    const auto blob = blobFor (twoRegionProject(), gone, true, nullptr);
    auto state = readHostState (blob.data(), blob.size());
    state.libraryName = "Marks " + tag;

    restore (writeHostState (state));
    settle();

    const std::string sentence = " is no longer on this computer. Locate it to play this sound.";
    ASSERT_EQ (session->snapshot().errorText, "Source audio missing: \"\u2066" + ownName + "\u2069\"" + sentence);
    const std::string loaded = "Loaded \"Marks " + tag + "\": no source. Source audio missing: \"";
    EXPECT_EQ (logLinesContaining (loaded + ownName + "\"" + sentence), 1);
    EXPECT_EQ (logLinesContaining (loaded + "\u2066"), 0);

    // A save that fails on the chosen path shows the path set apart; the log has the words.
    const auto notAFolder = scratch / ("not a folder " + tag);
    std::ofstream (notAFolder) << "a file";
    session->exportProject (notAFolder / "Song.quillmere", false);
    waitForTheSave();
    const auto shown = session->snapshot().errorText;
    ASSERT_NE (shown.find ("\u2066"), std::string::npos) << shown;
    EXPECT_EQ (logLinesContaining (workerLogMark() + "Save failed: " + withoutIsolateMarks (shown)), 1) << shown;
}

//==============================================================================
TEST_F (SessionStateTest, AnExportRunsOneAtATimeAndNamesItsFile)
{
    struct Case
    {
        bool withAudio;
        const char* notice;
    };

    const auto stored = storeSourceBytes (store, wavBytes (6'000), "dusk.wav");
    restore (blobFor (twoRegionProject(), stored, true, nullptr));
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();

    for (const auto& c : { Case { true, "Saved \u2066Dusk.quillmere\u2069 with its audio." },
                           Case { false, "Saved \u2066Dusk.quillmere\u2069 with linked audio." } })
    {
        const auto target = scratch / "Dusk.quillmere";
        const auto dropped = scratch / "Dropped.quillmere";
        fs::remove (target);

        auto held = holdWorker();
        session->exportProject (target, c.withAudio);
        session->exportProject (dropped, c.withAudio);
        held->open();
        drainWorker();
        pump();

        EXPECT_TRUE (fs::exists (target));
        EXPECT_FALSE (fs::exists (dropped));
        EXPECT_EQ (session->snapshot().noticeText, c.notice);
        EXPECT_EQ (session->snapshot().errorText, "");

        const auto package = openProjectPackage (target);
        EXPECT_EQ (package.embeddedAudio.has_value(), c.withAudio);
        EXPECT_EQ (package.document.state.toJson(), twoRegionProject().toJson());
    }
}

TEST_F (SessionStateTest, AnExportWhosePostingFailsLetsTheNextOneRun)
{
    session->failingPosts = 1;
    session->exportProject (scratch / "First.quillmere", false);
    EXPECT_EQ (session->snapshot().errorText, "The project couldn't be saved. no room for the job");

    session->exportProject (scratch / "Second.quillmere", false);
    drainWorker();
    EXPECT_TRUE (fs::exists (scratch / "Second.quillmere"));
    EXPECT_EQ (session->snapshot().noticeText, "Saved \u2066Second.quillmere\u2069 with linked audio.");
}

// What the program writes, it reads back: a value carried unread, nested at and around the
// deepest that a package can hold, is either restored, saved and opened again unchanged, or
// refused at restore with the host-state reader's own text. It is never kept and saved into
// a package that then no longer opens.
TEST_F (SessionStateTest, CarriedValuesAtTheNestingLimitAreRefusedAtRestoreOrSavedAndOpenedAgain)
{
    // Depth counted from the value itself: [] nests 1 deep. "project.json" holds the value two
    // levels down, so 254 fills the parser's 256 levels exactly.
    const auto nested = [] (int depth)
    {
        auto value = nlohmann::json::array();
        for (int level = 1; level < depth; ++level)
            value = nlohmann::json::array ({ std::move (value) });
        return value;
    };

    struct Case
    {
        int depth;
        bool restored;
    };

    const Case cases[] = { { 254, true }, { 255, false }, { 256, false } };

    for (const char* key : { "motion", "interactionMode", "randomizeMode" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (key) + " at depth " + std::to_string (c.depth));

            auto state = twoRegionProject().toJson();
            state[key] = nested (c.depth);
            HostState blobState;
            blobState.project = state;
            const auto blob = writeHostState (blobState);

            // A fresh project first, so that a refused restore is seen to keep it.
            restore (blobWithoutSource (ProjectState {}));
            restore (blob);
            const auto kept = session->snapshot().project.toJson();
            EXPECT_EQ (kept.contains (key), c.restored);

            if (! c.restored)
            {
                try
                {
                    (void) readHostState (blob.data(), blob.size());
                    ADD_FAILURE() << "the blob was read";
                }
                catch (const FormatError& error)
                {
                    EXPECT_STREQ (error.what(), "the state's project isn't JSON");
                }
                continue;
            }

            const auto target = scratch / "Deep.quillmere";
            fs::remove (target);
            session->exportProject (target, false);
            drainWorker();
            ASSERT_TRUE (fs::exists (target));

            const auto package = openProjectPackage (target);
            EXPECT_EQ (package.document.state.toJson()[key], state[key]);
        }
    }
}

TEST_F (SessionStateTest, ARestoreDuringAnExportKeepsTheTextsItSet)
{
    auto held = holdWorker();
    session->exportProject (scratch / "Kept.quillmere", false);
    // A restore of a state without a source moves the token on and posts nothing.
    restore (blobWithoutSource (twoRegionProject()));
    held->open();
    drainWorker();

    EXPECT_TRUE (fs::exists (scratch / "Kept.quillmere"));
    EXPECT_EQ (session->snapshot().noticeText, "");
}

// A save that fails is told whatever started after it: its sentence goes into the log and in
// front of the texts of the load or restore that overtook it, which keep their own, and only
// once. A save that worked says nothing over them.
TEST_F (SessionStateTest, AFailedSaveIsToldEvenWhenALoadOrRestoreOvertookIt)
{
    const auto take = scratch / "take.wav";
    const auto takeBytes = wavBytes (8'000);
    std::ofstream (take, std::ios::binary).write (reinterpret_cast<const char*> (takeBytes.data()),
                                                  static_cast<std::streamsize> (takeBytes.size()));
    const auto gone = identityOf (wavBytes (5'000), "gone.wav");
    const auto toldLine = workerLogMark() + "Save failed: " + kDiskFullText;

    struct Case
    {
        const char* what;
        bool fullDisk;
        std::function<void()> overtake;
        std::string ownText; // what the overtaking job shows of its own
    };

    const std::vector<Case> cases {
        { "nothing", true, [] {}, "" },
        { "a load", true, [&] { session->loadAudio (take); }, "" },
        { "a load that fails", true, [&] { session->loadAudio (scratch / "absent.wav"); }, kAbsentFileText },
        { "a restore without a source", true, [&] { restore (blobWithoutSource (twoRegionProject())); }, "" },
        { "a restore whose source is missing", true, [&] { restore (blobFor (twoRegionProject(), gone, true, nullptr)); },
          "Source audio missing: \"\u2066gone.wav\u2069\" is no longer on this computer. Locate it to play this sound." },
        { "a load after a save that worked", false, [&] { session->loadAudio (take); }, "" },
        { "a restore after a save that worked", false, [&] { restore (blobFor (twoRegionProject(), gone, true, nullptr)); },
          "Source audio missing: \"\u2066gone.wav\u2069\" is no longer on this computer. Locate it to play this sound." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = scratch / "Full.quillmere";
        fs::remove (target);
        const auto toldBefore = logLinesContaining (toldLine);

        {
            // The archive's flush is the first; a load's store flushes only after it.
            std::optional<durability::DurabilityRecorder> fullDisk;
            if (c.fullDisk)
                fullDisk.emplace (0, ENOSPC);

            auto held = holdWorker();
            session->exportProject (target, false);
            c.overtake();
            held->open();
            ASSERT_TRUE (session->waitUntilIdle());
            drainWorker();
        }

        const auto snap = session->snapshot();
        EXPECT_EQ (fs::exists (target), ! c.fullDisk);
        EXPECT_EQ (snap.errorText, c.fullDisk ? kDiskFullText + (c.ownText.empty() ? "" : " " + c.ownText) : c.ownText);
        EXPECT_EQ (snap.noticeText, "");
        EXPECT_EQ (logLinesContaining (toldLine) - toldBefore, c.fullDisk ? 1 : 0);

        // Told once: the next load shows its own text alone.
        session->loadAudio (scratch / "absent.wav");
        drainWorker();
        EXPECT_EQ (session->snapshot().errorText, kAbsentFileText);
    }
}

// A restore that ends at once publishes its texts a moment before it clears busy. A save
// that fails in that moment is told in front of those texts and nowhere else: the next job
// shows its own text alone.
TEST_F (SessionStateTest, ASaveFailingAsARestoreEndsAtOnceIsNotToldAgainByTheNextJob)
{
    const auto stored = storeSourceBytes (store, wavBytes (6'000), "dusk.wav");
    const auto withSource = blobFor (twoRegionProject(), stored, true, nullptr);
    const auto withoutSource = blobWithoutSource (twoRegionProject());

    struct Case
    {
        const char* what;
        std::function<void()> arrange; // what keeps busy up until the restore ends
        const std::vector<std::uint8_t>& blob;
        SourceStatus statusAfter;
    };

    const std::vector<Case> cases {
        { "a restore that keeps its decoded source",
          [&] {
              restore (withSource);
              EXPECT_TRUE (session->waitUntilIdle());
              drainWorker();
          },
          withSource, SourceStatus::ready },
        { "a restore without a source while a load is outstanding", [&] { session->beginLoad(); }, withoutSource,
          SourceStatus::none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();

        std::string toldInTheGap;
        {
            const durability::DurabilityRecorder fullDisk (0, ENOSPC);
            auto held = holdWorker();
            session->exportProject (scratch / "Full.quillmere", false);
            session->onRestoreEndingAtOnce = [&] {
                EXPECT_TRUE (session->isBusy());
                held->open();
                waitForTheSave();
                toldInTheGap = session->snapshot().errorText;
            };
            restore (c.blob);
            session->onRestoreEndingAtOnce = nullptr;
        }

        EXPECT_EQ (toldInTheGap, kDiskFullText) << "the save did not fail, or not once, while the restore was ending";
        EXPECT_FALSE (session->isBusy());
        const auto snap = session->snapshot();
        EXPECT_EQ (snap.sourceStatus, c.statusAfter);
        EXPECT_EQ (snap.errorText, kDiskFullText);

        session->loadAudio (scratch / "absent.wav");
        ASSERT_TRUE (session->waitUntilIdle());
        drainWorker();
        EXPECT_EQ (session->snapshot().errorText, kAbsentFileText);
    }
}

// A save that failed while a load was outstanding, and a restore whose source is still to be
// decoded overtakes that load: the restore shows the failure at once, and its follow-up job
// shows it again with the texts it publishes. Then it has been told.
TEST_F (SessionStateTest, AFailedSaveIsToldByTheFollowUpJobOfTheRestoreThatOvertookItsLoad)
{
    const auto stored = storeSourceBytes (store, wavBytes (6'000), "dusk.wav");
    const auto [load, told] = failASaveBeforeALoadPublishes();
    ASSERT_EQ (told, kDiskFullText);

    auto held = holdWorker();
    restore (blobFor (twoRegionProject(), stored, true, nullptr));
    auto snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::resolving);
    EXPECT_EQ (snap.errorText, kDiskFullText);

    held->open();
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();
    snap = session->snapshot();
    EXPECT_EQ (snap.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (snap.errorText, kDiskFullText);

    session->loadAudio (scratch / "absent.wav");
    drainWorker();
    EXPECT_EQ (session->snapshot().errorText, kAbsentFileText);
}

// A save made while a load is outstanding shares that load's token; when it fails, the load's
// texts, published later, must still show it.
TEST_F (SessionStateTest, ASaveFailingBeforeAnOutstandingLoadPublishesIsToldByThatLoad)
{
    const auto load = session->beginLoad();
    std::string told;
    {
        const durability::DurabilityRecorder fullDisk (0, ENOSPC);
        session->exportProject (scratch / "Full.quillmere", false);
        waitForTheSave();
        told = session->snapshot().errorText;
    }
    ASSERT_EQ (told, kDiskFullText);

    session->postJob (load, [] { throw std::runtime_error ("the device went away"); });
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();
    EXPECT_EQ (session->snapshot().errorText, kDiskFullText + " the device went away");

    session->loadAudio (scratch / "absent.wav");
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();
    EXPECT_EQ (session->snapshot().errorText, kAbsentFileText);
}

// A new save clears the texts, the failure of an older save kept for a load among them: once
// it has worked, whichever job publishes next shows its own text alone.
TEST_F (SessionStateTest, AnOlderSaveFailureNeverReturnsAfterASaveThatWorked)
{
    const auto gone = identityOf (wavBytes (5'000), "gone.wav");

    struct Case
    {
        const char* what;
        std::function<void (std::uint64_t load)> publish;
        std::string ownText;
    };

    const std::vector<Case> cases {
        { "the outstanding load, failing",
          [&] (std::uint64_t load) { session->postJob (load, [] { throw std::runtime_error ("the device went away"); }); },
          "the device went away" },
        { "a load started after the save", [&] (std::uint64_t) { session->loadAudio (scratch / "absent.wav"); },
          kAbsentFileText },
        { "a restore started after the save",
          [&] (std::uint64_t) { restore (blobFor (twoRegionProject(), gone, true, nullptr)); },
          "Source audio missing: \"\u2066gone.wav\u2069\" is no longer on this computer. Locate it to play this sound." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [load, told] = failASaveBeforeALoadPublishes();
        ASSERT_EQ (told, kDiskFullText);

        const auto target = scratch / "Worked.quillmere";
        fs::remove (target);
        session->exportProject (target, false);
        drainWorker();
        ASSERT_TRUE (fs::exists (target));
        EXPECT_EQ (session->snapshot().errorText, "");

        c.publish (load);
        ASSERT_TRUE (session->waitUntilIdle());
        drainWorker();
        EXPECT_EQ (session->snapshot().errorText, c.ownText);
    }
}

// A job that ends on an exception before it publishes (its failure cannot be recorded, say)
// leaves no failed save to be told again: one that failed while the job was outstanding was
// told when it failed, and one that fails after it is told by itself. Either way the next job
// shows its own text alone.
TEST_F (SessionStateTest, AJobEndingWithoutPublishingLeavesNoSaveFailureToTellAgain)
{
    const auto gone = identityOf (wavBytes (5'000), "gone.wav");

    struct Case
    {
        const char* what;
        int failingPublishes; // the steps of publishing that throw: the result's, then the failure's
        std::function<void()> start;
    };

    const std::vector<Case> cases {
        { "a load whose failure cannot be recorded", 1,
          [&] {
              const auto load = session->beginLoad();
              session->postJob (load, [] { throw std::runtime_error ("the device went away"); });
          } },
        { "a load whose result and failure cannot be recorded", 2,
          [&] {
              const auto load = session->beginLoad();
              session->postJob (load, [this, load] { session->publishResult (LoadedProject {}, load); });
          } },
        { "a restore whose follow-up job cannot publish", 2,
          [&] { restore (blobFor (twoRegionProject(), gone, true, nullptr)); } },
        { "a restore that fails before it takes the lock", 0,
          [&] {
              session->onRestoreAboutToLock = [] { throw std::runtime_error ("no memory left to restore"); };
              EXPECT_THROW (restore (blobFor (twoRegionProject(), gone, true, nullptr)), std::runtime_error);
          } },
    };

    for (const auto& c : cases)
    {
        for (const bool saveFailsMeanwhile : { true, false })
        {
            SCOPED_TRACE (std::string (c.what) + (saveFailsMeanwhile ? ", a save failing meanwhile" : ", a save failing after it"));

            {
                std::optional<durability::DurabilityRecorder> fullDisk;
                if (saveFailsMeanwhile)
                    fullDisk.emplace (0, ENOSPC);

                auto held = holdWorker();
                if (saveFailsMeanwhile)
                    session->exportProject (scratch / "Full.quillmere", false);
                session->failingPublishes = c.failingPublishes;
                c.start();
                held->open();
                ASSERT_TRUE (session->waitUntilIdle());
                drainWorker();
            }

            ASSERT_EQ (session->failingPublishes.load(), 0) << "the job did not fail where it was meant to";

            if (! saveFailsMeanwhile)
            {
                const durability::DurabilityRecorder fullDisk (0, ENOSPC);
                session->exportProject (scratch / "Full.quillmere", false);
                waitForTheSave();
            }

            EXPECT_EQ (session->snapshot().errorText, kDiskFullText);

            session->loadAudio (scratch / "absent.wav");
            ASSERT_TRUE (session->waitUntilIdle());
            drainWorker();
            EXPECT_EQ (session->snapshot().errorText, kAbsentFileText);
        }
    }
}

//==============================================================================
TEST_F (SessionStateTest, SelectRegionAndApplyPresetEditThroughModify)
{
    session->modify ([] (ProjectState& state) { state = twoRegionProject(); });
    const auto regions = session->snapshot().project.regions;

    struct Case
    {
        int slot;
        Uuid expected;
    };

    for (const auto& c : { Case { 0, regions[0].id }, Case { 1, regions[0].id }, Case { 2, regions[1].id } })
    {
        const auto revision = session->snapshot().revision;
        session->selectRegion (c.slot);
        EXPECT_EQ (session->snapshot().project.activeRegionID, c.expected) << c.slot;
        EXPECT_GT (session->snapshot().revision, revision);
    }

    PresetState preset;
    preset.global.reverbMix = 0.05;
    preset.global.rootNote = 40;
    const int rootBefore = static_cast<int> (session->snapshot().project.global.rootNote);
    session->applyPreset (preset);
    const auto after = session->snapshot().project;
    EXPECT_DOUBLE_EQ (after.global.reverbMix, 0.05);
    EXPECT_EQ (static_cast<int> (after.global.rootNote), rootBefore);
    ASSERT_EQ (after.regions.size(), 2u);
    EXPECT_EQ (after.regions[1].id, regions[1].id);
}

TEST_F (SessionStateTest, GesturesPublishWithoutChangeMessages)
{
    session->modify ([] (ProjectState& state) {
        state = twoRegionProject();
        state.triggerMode = TriggerMode::latch;
    });
    ASSERT_TRUE (quillmere::test::pumpPostedMessages());
    changes.count = 0;

    session->beginTouch (0, { 0.25, 0.75 });
    session->moveTouch ({ 0.5, 0.5 });
    EXPECT_TRUE (session->isPerforming());
    session->endTouch (false);
    EXPECT_TRUE (session->isPerforming()); // latched
    session->releaseAllTouches (true);
    EXPECT_FALSE (session->isPerforming());
    pump();
    EXPECT_EQ (changes.count, 0);

    // Without a recorded gesture motion playing stays off, but the change is announced.
    session->setMotionPlaying (true);
    EXPECT_FALSE (session->isMotionPlaying());
    EXPECT_TRUE (quillmere::test::pumpUntil ([this] { return changes.count > 0; })) << "the change was not announced";
    pump(); // a second announcement would arrive by now
    EXPECT_EQ (changes.count, 1);

    session->modify ([] (ProjectState& state) {
        state.motion = { { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } }, { { "time", 0.5 }, { "x", 0.9 }, { "y", 0.8 } } } },
                         { "duration", 1.0 } };
    });
    session->setMotionPlaying (true);
    EXPECT_TRUE (session->isMotionPlaying());
    session->setMotionPlaying (false);
    EXPECT_FALSE (session->isMotionPlaying());
}

} // namespace
} // namespace quillmere::plugin::testing
