// The session's life, its edit path, the project's normal form, the snapshots handed to
// readers and to the engine host, and the preparation for a new sample rate.
#include "plugin/session/Session.h"

#include "engine/modulation/MotionTable.h"
#include "engine/RenderSettings.h"
#include "plugin/audiofile/Resampler.h"

#include <algorithm>

namespace quillmere::plugin
{
namespace
{

// The timer period: at 33 ms the host automation is pulled about thirty times a second.
constexpr int kTimerIntervalMs = 33;
// The longest waitUntilIdle blocks before it gives up and reports that a load is still
// outstanding.
constexpr auto kIdleWaitLimit = std::chrono::seconds (30);

} // namespace

// Clears the carried audio and project values, then rebuilds the region list from the state's own
// snapshot.
void normaliseProjectState (ProjectState& state)
{
    state.audio = nullptr;
    state.project = nullptr;

    const auto sound = state.snapshot();
    // Only the first regionCount entries of the snapshot are kept, so the stored list is exactly
    // what the snapshot reports.
    state.regions.assign (sound.regions.begin(), sound.regions.begin() + sound.regionCount);

    // When the active slot holds no kept region, the active id is cleared rather than left naming
    // a region that is gone.
    if (const auto* active = sound.findRegion (sound.activeSlot))
        state.activeRegionID = active->id;
    else
        state.activeRegionID.reset();
}

//==============================================================================
Session::Session (EngineHost& host, HostParameterSet& parameters, std::filesystem::path folder)
    : engineHost (host),
      hostParameters (parameters),
      instanceFolder (std::move (folder))
{
    // The worker starts before the first publish, so the catch below must join it before
    // rethrowing.
    worker = std::thread ([this] { runWorker(); });

    try
    {
        const auto values = readHostValues();
        const std::scoped_lock lock (stateMutex);
        engineHost.publishSnapshot (makeEngineSnapshot (project, values));
    }
    catch (...)
    {
        // A joinable thread must not outlive a constructor that fails.
        stopWorker();
        throw;
    }

    // The timer starts last, so a constructor that throws never leaves a running timer behind.
    startTimer (kTimerIntervalMs);
}

Session::~Session()
{
    stopTimer();
    stopWorker();
}

void Session::timerCallback()
{
    pullHostParameters();
    engineHost.collectRetiredEngines();
}

//==============================================================================
SessionSnapshot Session::snapshot() const
{
    // Copying the audio pointer under the lock keeps the decoded source alive for the reader, even
    // if a job replaces it afterwards.
    const std::scoped_lock lock (stateMutex);

    SessionSnapshot copy;
    copy.project = project;
    copy.sourceStatus = sourceStatus;
    copy.source = source;
    copy.projectName = projectName;
    copy.projectOrigin = projectOrigin;
    copy.errorText = errorText;
    copy.noticeText = noticeText;
    copy.revision = revision;
    copy.audio = audio;
    return copy;
}

void Session::modify (const std::function<void (ProjectState&)>& mutator)
{
    {
        const std::scoped_lock lock (stateMutex);

        // Automation the timer has not pulled yet goes in first, so the edit lands on top of it.
        const auto values = readHostValues();
        applyHostParameters (values);

        // The gesture is copied before the mutator runs, so that motion is republished only when
        // the edit changed it.
        const auto motionBefore = project.motion;
        mutator (project);
        normaliseProjectState (project);

        // nlohmann's != counts NaN and discarded values as equal, so they never force a rebuild.
        if (project.motion != motionBefore)
            rebuildMotionPlayback (project);

        // The revision rises on every modify, even when the mutator changed nothing.
        ++revision;
        engineHost.publishSnapshot (makeEngineSnapshot (project, values));
        // Counted under the lock after the last step that can throw, so the timer's pull waits
        // until pushHostParameters has written the host values back.
        expectHostWrite();
    }

    // Runs outside stateMutex, since the write-back may call into the host synchronously.
    pushHostParameters();
    sendChangeMessage();
}

EngineSnapshot Session::makeEngineSnapshot (const ProjectState& state,
                                            std::span<const float, kHostParameterCount> values)
{
    // Only the mappings and the trigger mode are taken from the project; touches and motion
    // playing stay as the performance holds them.
    const auto projectPerformance = state.performanceState();
    performance.grainMapping = projectPerformance.grainMapping;
    performance.loopMapping = projectPerformance.loopMapping;
    performance.setTriggerMode (projectPerformance.triggerMode);

    EngineSnapshot snapshot;
    snapshot.sound = state.snapshot();
    snapshot.performance = performance;
    std::copy (values.begin(), values.end(), snapshot.hostValues.begin());
    return snapshot;
}

void Session::rebuildMotionPlayback (const ProjectState& state)
{
    if (const auto recording = state.motionRecording())
    {
        const auto table = makeMotionTable (*recording);
        engineHost.publishMotion (&table);
    }
    else
    {
        // With no recording left, playing is switched off so the performance never plays a gesture
        // that no longer exists.
        performance.motionPlaying = false;
        engineHost.publishMotion (nullptr);
    }
}

//==============================================================================
void Session::prepare (double sampleRate)
{
    // The rate is stored before the early return, so hostRate reflects the last prepare even when
    // no audio is loaded.
    hostSampleRate.exchange (sampleRate);

    std::shared_ptr<AudioSampleData> loaded;
    ProjectState state;
    {
        const std::scoped_lock lock (stateMutex);
        // Nothing to build without audio, or when the engine already matches: a second prepare
        // (48000) after a successful one returns here.
        if (audio == nullptr || preparedRate == sampleRate)
            return;
        // The audio and project are copied under the lock so that the slow build below runs
        // without it.
        loaded = audio;
        state = project;
    }

    try
    {
        auto engine = makeGrainEngine (loaded, state, sampleRate);

        const std::scoped_lock lock (stateMutex);
        // A job replaced the source while the engine was built: its own engine is current.
        if (audio != loaded)
            return;
        preparedRate = sampleRate;
        engineHost.publishEngine (std::move (engine));
    }
    catch (const std::exception& e)
    {
        const std::scoped_lock lock (stateMutex);
        // preparedRate is left unchanged, so the next prepare at this rate tries the conversion
        // again.
        errorText = std::string ("The source couldn't be converted to the host's sample rate. ") + e.what();
    }
}

std::unique_ptr<GrainEngine> Session::makeGrainEngine (std::shared_ptr<AudioSampleData> sourceAudio,
                                                       const ProjectState& state, double sampleRate)
{
    const auto converted = resampleToRate (std::move (sourceAudio), sampleRate);
    // The length is at least one frame: with no converted audio, the settings see 1 frame at the
    // host's rate, never zero.
    const auto frames = std::max<std::int64_t> (converted != nullptr ? converted->frameCount() : 0, 1);
    const double rate = converted != nullptr ? converted->sampleRate : sampleRate;

    const auto settings = buildRenderSettings (state.snapshot(), state.performanceState(), SourceLength { frames, rate });
    return std::make_unique<GrainEngine> (converted, settings, &engineHost.uiMidiQueue(), 0);
}

//==============================================================================
bool Session::waitUntilIdle()
{
    using Clock = std::chrono::steady_clock;

    const auto now = Clock::now();
    // Saturates rather than wrapping for a clock that is near its end.
    const auto deadline = now > Clock::time_point::max() - kIdleWaitLimit ? Clock::time_point::max()
                                                                          : now + kIdleWaitLimit;

    std::unique_lock lock (busyMutex);
    busyCondition.wait_until (lock, deadline, [this] { return ! busy.load(); });
    // Busy is read again, so a wait that timed out still reports true if the load ended at that
    // moment.
    return ! busy.load();
}

} // namespace quillmere::plugin
