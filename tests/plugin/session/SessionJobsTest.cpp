// The session's worker and job tokens: first in first out with no lock held, overtaken
// loads voided, the busy flag owned by the newest load, escaped exceptions turned into
// failures, and shut-down that finishes only the running job.
#include "plugin/SessionFixture.h"

#include <thread>
#include <unistd.h>

namespace quillmere::plugin::testing
{
namespace
{

// Evaluated during static initialisation, so the environment named "SessionJobs" is prepared
// before any test here runs; the value itself is never read.
const bool environmentReady = prepareSessionEnvironment ("SessionJobs");

using SessionJobsTest = SessionFixture;

// The failure text a job gets when it throws something other than a std::exception; the stale case
// relies on it still being the session's errorText.
constexpr const char* kUnexpectedFailure = "The operation stopped on an unexpected error.";

TEST_F (SessionJobsTest, RunsJobsInOrderWithoutHoldingALock)
{
    std::mutex mutex;
    std::vector<std::string> ran;
    Gate done;
    // Jobs call record on the worker thread while the test thread reads ran afterwards; the mutex
    // orders the two.
    const auto record = [&] (std::string what) {
        const std::scoped_lock lock (mutex);
        ran.push_back (std::move (what));
    };

    // The worker waits until all five are queued: a job 0 that ran early would queue its own
    // job ahead of jobs 1 to 4, and the test would end while they still touch its stack.
    Gate allQueued;
    // Token 0 marks a job tied to no load. Queued first, it holds the worker until all five
    // numbered jobs are queued.
    session->postJob (0, [&allQueued] { allQueued.wait(); });

    for (int i = 0; i < 5; ++i)
        session->postJob (0, [&, i] {
            // Neither call could return if the worker held the queue or the state lock.
            session->snapshot();
            // Jobs 1 to 4 are already queued when job 0 posts this one, so first in first out
            // places it last, as the expected order checks.
            if (i == 0)
                session->postJob (0, [&] { record ("posted by a job"); done.open(); });
            record (std::to_string (i));
        });

    allQueued.open();
    done.wait();
    // The sixth entry is recorded before done opens, so all six are in ran once the wait returns.
    EXPECT_EQ (ran, (std::vector<std::string> { "0", "1", "2", "3", "4", "posted by a job" }));
}

TEST_F (SessionJobsTest, AStaleFinishNeverClearsTheBusyFlagOfANewerLoad)
{
    // Each round: an older load's finishJob and a newer beginLoad released together on two
    // threads that stay up for every round, so the two calls overlap as closely as they can.
    constexpr int kRounds = 100000;
    // Starts at -1 so neither racer calls anything until the main thread publishes round 0.
    std::atomic<int> round { -1 };
    std::atomic<int> finishedCalls { 0 };
    std::atomic<std::uint64_t> older { 0 };

    // Each racer waits for the main thread to publish round r, makes its one call, and then
    // reports that it is done.
    const auto racer = [&] (const std::function<void()>& call) {
        for (int r = 0; r < kRounds; ++r)
        {
            while (round.load() != r)
                std::this_thread::yield();
            call();
            finishedCalls.fetch_add (1);
        }
    };

    // Reads older at call time, so it finishes the load the main thread began for this very round.
    std::thread finishing (racer, [&] { session->finishJob (older.load()); });
    // Begins a newer load, which should turn the round's older token stale whichever call lands
    // first.
    std::thread starting (racer, [&] { session->beginLoad(); });

    int roundsLeftIdle = 0;
    for (int r = 0; r < kRounds; ++r)
    {
        // The count is reset before the round is published; the racers only act once round equals
        // r, so neither increment can be lost to the reset.
        older = session->beginLoad();
        finishedCalls = 0;
        round = r;
        while (finishedCalls.load() != 2)
            std::this_thread::yield();
        // Whichever call ran first, the load that starting began is never finished, so the session
        // must be busy. An idle session means the stale finish cleared the newer load's flag.
        if (! session->isBusy())
            ++roundsLeftIdle;
    }

    finishing.join();
    starting.join();
    EXPECT_EQ (roundsLeftIdle, 0);
}

TEST_F (SessionJobsTest, OnlyTheSecondOfTwoLoadsReachesTheSession)
{
    enum class Outcome
    {
        fails,
        publishes,
    };

    struct Case
    {
        Outcome first, second;
    };

    // All four pairings of the two loads failing or publishing.
    const Case cases[] = { { Outcome::fails, Outcome::fails },
                           { Outcome::fails, Outcome::publishes },
                           { Outcome::publishes, Outcome::fails },
                           { Outcome::publishes, Outcome::publishes } };

    int round = 0;
    for (const auto& c : cases)
    {
        // The log outlives the process: tags keep this run's lines apart from earlier runs'.
        const auto tag = std::to_string (::getpid()) + "-" + std::to_string (round++);
        // Counts log lines for this round only, because each line carries the round's tag of the
        // process id and round number.
        const auto failures = [&] (const std::string& who) { return logLinesContaining ("Load failed: " + who + " failed " + tag); };
        const auto loaded = [&] (const std::string& who) { return logLinesContaining ("Loaded \"" + who + " " + tag + "\""); };

        // Ends a load either by failing it with a tagged text or by publishing a tagged result, in
        // each case under the load's own token.
        const auto end = [&] (Outcome outcome, const std::string& who, std::uint64_t token) {
            if (outcome == Outcome::fails)
            {
                session->failJob (token, who + " failed " + tag);
                return;
            }
            LoadedProject result;
            result.projectName = who + " " + tag;
            result.sourceStatus = SourceStatus::missing;
            result.errorText = who + " remark " + tag;
            session->publishResult (std::move (result), token);
        };

        const auto before = session->snapshot();

        // Both loads are started before the worker reaches the first.
        Gate startLoads;
        // The gate holds the worker, so the second beginLoad has already made firstToken stale
        // before the first load's job runs.
        session->postJob (0, [&] { startLoads.wait(); });
        const auto firstToken = session->beginLoad();
        session->postJob (firstToken, [&] { end (c.first, "first", firstToken); });
        const auto secondToken = session->beginLoad();

        bool busyBetween = false;
        SessionSnapshot between;
        // Runs between the two load jobs. The session must still be busy, with the second load
        // pending, and the stale first job must have left the revision and errorText untouched.
        session->postJob (0, [&] {
            busyBetween = session->isBusy();
            between = session->snapshot();
        });
        session->postJob (secondToken, [&] { end (c.second, "second", secondToken); });
        startLoads.open();

        // Only the second token's job can end the busy state, so the wait also covers the first
        // job.
        ASSERT_TRUE (session->waitUntilIdle());
        drainWorker();
        const auto after = session->snapshot();
        // Labels the case by the enum values, for example "01" for a first load that fails and a
        // second that publishes.
        const auto name = std::to_string (static_cast<int> (c.first)) + std::to_string (static_cast<int> (c.second));

        EXPECT_TRUE (busyBetween) << name;
        EXPECT_EQ (between.revision, before.revision) << name;
        EXPECT_EQ (between.errorText, before.errorText) << name;
        // A stale failure is logged only when the first load failed, and it never reaches
        // errorText; a stale publish is never logged as loaded.
        EXPECT_EQ (failures ("first"), c.first == Outcome::fails ? 1 : 0) << name << ": a stale failure is only logged";
        EXPECT_EQ (loaded ("first"), 0) << name;

        if (c.second == Outcome::fails)
        {
            EXPECT_EQ (after.errorText, "second failed " + tag) << name;
            // A failing current load replaces only errorText, leaving the revision and project
            // name as they were.
            EXPECT_EQ (after.revision, before.revision) << name;
            EXPECT_EQ (after.projectName, before.projectName) << name;
            EXPECT_EQ (failures ("second"), 1) << name;
        }
        else
        {
            EXPECT_EQ (after.errorText, "second remark " + tag) << name;
            // Publishing raises the revision by exactly one and takes the name, status and remark
            // from the result.
            EXPECT_EQ (after.revision, before.revision + 1) << name;
            EXPECT_EQ (after.projectName, "second " + tag) << name;
            EXPECT_EQ (after.sourceStatus, SourceStatus::missing) << name;
            EXPECT_EQ (loaded ("second"), 1) << name;
        }
    }
}

TEST_F (SessionJobsTest, APublishedResultReplacesTheProjectAndSource)
{
    // The host rate is set before the load, so publishing can build the engine at 48000 Hz.
    session->prepare (48000.0);
    // 4410 frames at 44100 Hz, a tenth of a second, as the log line below reports.
    const auto audio = makeTone (44100.0, 4410);
    const auto region = regionInSlot (2);
    const auto name = "Dusk take " + std::to_string (::getpid());

    const auto token = session->beginLoad();
    session->postJob (token, [&] {
        LoadedProject result;
        result.project.regions = { region };
        result.project.activeRegionID = region.id;
        result.projectName = name;
        result.projectOrigin = "plugin";
        result.source = SourceInfo { "dusk.wav", std::string (32, 'a'), std::string (64, 'a'), 1234, "/nowhere/dusk.wav", {} };
        result.audio = audio;
        session->publishResult (std::move (result), token);
    });
    ASSERT_TRUE (session->waitUntilIdle());
    drainWorker();

    const auto after = session->snapshot();
    EXPECT_EQ (after.project.regions, std::vector<GrainRegion> { region });
    EXPECT_EQ (after.projectName, name);
    EXPECT_EQ (after.projectOrigin, "plugin");
    ASSERT_TRUE (after.source.has_value());
    EXPECT_EQ (after.source->byteCount, 1234);
    // The result carries a source and audio, and the session reports the source ready, unlike the
    // missing status set in the previous test.
    EXPECT_EQ (after.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (after.audio, audio);
    EXPECT_TRUE (hostRowsDifferingFromProject().empty());

    // The job built no engine; the host's rate was known, so publishing built one for it.
    ASSERT_NE (engineHost.currentEngine(), nullptr);
    EXPECT_EQ (engineHost.currentEngine()->sampleRate(), 48000.0);
    // The log reports the audio's own 44100 Hz rate, not the host's 48000 Hz.
    EXPECT_EQ (logLinesContaining ("Loaded \"" + name + "\": 4410 frames at 44100 Hz, 1 channels"), 1);

    pumpUntilChanged();
    EXPECT_GE (changes.count, 1);
}

TEST_F (SessionJobsTest, AnythingAJobLetsEscapeBecomesItsFailure)
{
    struct Case
    {
        const char* name;
        std::function<void()> job;
        std::string expectedText;
    };

    // A std::exception's what() becomes the failure text; any other thrown value gets the fixed
    // sentence.
    const Case cases[] = {
        { "standard exception", [] { throw std::runtime_error ("disk unplugged mid-read"); }, "disk unplugged mid-read" },
        { "non-standard value", [] { throw 42; }, kUnexpectedFailure },
    };

    for (const auto& c : cases)
    {
        // The log outlives runs, so the check is that the line count grows by one from this
        // baseline.
        const auto logged = logLinesContaining ("Load failed: " + c.expectedText);
        const auto token = session->beginLoad();
        Gate nextRan;

        session->postJob (token, c.job);
        // Once this later job runs, the worker has finished handling the thrown one, its log line
        // included.
        session->postJob (0, [&] { nextRan.open(); });

        ASSERT_TRUE (session->waitUntilIdle()) << c.name;
        nextRan.wait();
        EXPECT_EQ (session->snapshot().errorText, c.expectedText) << c.name;
        EXPECT_EQ (logLinesContaining ("Load failed: " + c.expectedText), logged + 1) << c.name;
    }

    // A stale job that throws is only logged.
    const auto stale = session->beginLoad();
    session->beginLoad();
    Gate done;
    const auto staleText = "overtaken and broken " + std::to_string (::getpid());
    session->postJob (stale, [&] { throw std::runtime_error (staleText); });
    session->postJob (0, [&] { done.open(); });
    done.wait();
    // Exactly one line, because the text carries the process id.
    EXPECT_EQ (logLinesContaining ("Load failed: " + staleText), 1);
    // errorText is still the non-standard case's sentence, because a stale failure leaves it
    // untouched.
    EXPECT_EQ (session->snapshot().errorText, kUnexpectedFailure);
    EXPECT_TRUE (session->isBusy());
}

TEST_F (SessionJobsTest, ShutDownFinishesTheRunningJobAndDropsTheQueuedOnes)
{
    Gate started;
    bool runningFinished = false;
    bool queuedRan = false;
    // Captured only by the queued job, so a use_count of 1 after shut-down means that job object
    // was destroyed.
    const auto queuedCapture = std::make_shared<int> (0);

    // The stop probe is taken before the session is reset; the running job spins until it reports
    // a stop.
    session->postJob (0, [&, stopRequested = session->stopProbe()] {
        started.open();
        while (! stopRequested())
            std::this_thread::yield();
        runningFinished = true;
    });
    session->postJob (0, [&, queuedCapture] { queuedRan = true; });

    started.wait();
    session->removeChangeListener (&changes);
    // Destroying the session stops the worker; the checks below show it waited for the running job
    // but never ran the queued one.
    session.reset();

    EXPECT_TRUE (runningFinished);
    EXPECT_FALSE (queuedRan);
    EXPECT_EQ (queuedCapture.use_count(), 1) << "the queued job was destroyed with the session";
}

} // namespace
} // namespace quillmere::plugin::testing
