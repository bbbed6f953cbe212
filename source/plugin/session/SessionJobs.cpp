// The session's worker thread and its job queue, the job-token rule that voids overtaken
// loads, and the two ways a load ends: a committed result or a recorded failure.
#include "plugin/session/Session.h"

#include "model/DirectionIsolate.h"
#include "plugin/platform/DiagnosticLog.h"

#include <utility>

namespace quillmere::plugin
{
namespace
{

// The error text of a job that threw something other than a standard exception.
constexpr const char* kUnexpectedFailure = "The operation stopped on an unexpected error.";

// Logging inside a last-resort handler must not throw in its turn.
void logQuietly (const juce::String& text) noexcept
{
    try
    {
        logLine (text);
    }
    catch (...)
    {
    }
}

} // namespace

//==============================================================================
void Session::runWorker()
{
    std::unique_lock lock (queueMutex);

    for (;;)
    {
        if (stopping)
            return;

        if (jobs.empty())
        {
            queueCondition.wait (lock);
            continue;
        }

        auto job = std::move (jobs.front());
        jobs.pop_front();
        lock.unlock();

        // Jobs are wrapped by postJob; this only catches what escapes the wrapper's own
        // failure path. An exception that left this thread would end the host's process.
        try
        {
            job();
        }
        catch (const std::exception& e)
        {
            logQuietly (juce::String ("Worker job failed: ") + juce::String::fromUTF8 (e.what()));
        }
        catch (...)
        {
            logQuietly ("Worker job failed: unknown exception");
        }

        job = nullptr;
        lock.lock();
    }
}

void Session::stopWorker()
{
    {
        const std::scoped_lock lock (queueMutex);
        stopping = true;
    }

    queueCondition.notify_all();

    if (worker.joinable())
        worker.join();
}

void Session::postJob (std::uint64_t token, std::function<void()> job)
{
    {
        const std::scoped_lock lock (queueMutex);
        jobs.push_back ([this, token, job = std::move (job)] { runJob (token, job); });
    }

    queueCondition.notify_one();
}

void Session::runJob (std::uint64_t token, const std::function<void()>& job)
{
    std::string text;

    try
    {
        job();
        return;
    }
    catch (const std::exception& e)
    {
        text = e.what();
    }
    catch (...)
    {
        text = kUnexpectedFailure;
    }

    try
    {
        failJob (token, text);
    }
    catch (...)
    {
        // failJob itself failed (no memory for the log line, say): the load is over all the
        // same, with no texts left to publish, and the worker loop logs what happened.
        endUnpublished (token);
        finishJob (token);
        throw;
    }
}

//==============================================================================
std::uint64_t Session::takeJobToken (bool setBusy)
{
    const std::scoped_lock lock (busyMutex);
    const auto token = jobToken.fetch_add (1) + 1;
    if (setBusy)
        busy.store (true);
    return token;
}

std::uint64_t Session::beginLoad()
{
    const auto token = takeJobToken (true);
    sendChangeMessage();
    return token;
}

void Session::postLoadJob (std::uint64_t token, std::function<void()> job)
{
    try
    {
        postJob (token, std::move (job));
    }
    catch (...)
    {
        endUnpublished (token);
        finishJob (token);
        sendChangeMessage();
        throw;
    }
}

void Session::finishJob (std::uint64_t token)
{
    {
        const std::scoped_lock lock (busyMutex);
        if (jobToken.load() != token)
            return;
        busy.store (false);
    }

    busyCondition.notify_all();
}

void Session::failJob (std::uint64_t token, const std::string& text)
{
    // The log keeps the words without the marks set around names for the window.
    logLine ("Load failed: " + juce::String::fromUTF8 (withoutNameIsolates (text).c_str()));

    if (jobToken.load() != token)
        return;

    jobAboutToPublish (token);

    {
        const std::scoped_lock lock (stateMutex);
        if (jobToken.load() != token)
            return;
        errorText = withUnheardSaveFailure (text, token);
        settleUnresolvedSource();
    }

    finishJob (token);
    sendChangeMessage();
}

void Session::settleUnresolvedSource() noexcept
{
    if (sourceStatus == SourceStatus::resolving)
        sourceStatus = SourceStatus::missing;
}

std::string Session::withUnheardSaveFailure (const std::string& text, std::uint64_t token)
{
    // Only the newest job publishes, its token checked under this lock, so the mark only moves on.
    publishedJob = token;
    auto shown = std::exchange (unheardSaveFailure, {});

    if (shown.empty())
        return text;

    if (! text.empty())
        shown.append (" ").append (text);

    return shown;
}

void Session::endUnpublished (std::uint64_t token) noexcept
{
    try
    {
        const std::scoped_lock lock (stateMutex);
        if (jobToken.load() != token)
            return;
        publishedJob = token;
        unheardSaveFailure.clear();
        settleUnresolvedSource();
    }
    catch (...)
    {
        // Only taking the lock can throw. The mark stays behind, which at worst tells a later
        // failed save twice: better than ending the host on its way out of a failed job.
    }
}

void Session::publishResult (LoadedProject result, std::uint64_t token)
{
    // An overtaken load changes nothing; its engine and audio go with the result.
    if (jobToken.load() != token)
        return;

    if (result.audio != nullptr)
    {
        // The host's rate changed while the job ran: build for the rate the host uses now.
        const double hostRate = hostSampleRate.load();
        if (hostRate > 0.0 && hostRate != result.preparedRate)
        {
            result.engine = makeGrainEngine (result.audio, result.project, hostRate);
            result.preparedRate = hostRate;
        }
    }

    jobAboutToPublish (token);

    {
        const std::scoped_lock lock (stateMutex);
        // A restore that took a newer token while the engine was built has published already.
        if (jobToken.load() != token)
            return;

        const auto values = readHostValues();

        if (result.hasProject)
        {
            project = std::move (result.project);
            projectName = result.projectName;
            projectOrigin = std::move (result.projectOrigin);
            performance = project.performanceState();
            rebuildMotionPlayback (project);
        }
        else
        {
            // The kept project takes host automation that has not been pulled yet.
            applyHostParameters (values);
        }

        sourceStatus = result.sourceStatus;
        source = std::move (result.source);
        audio = result.audio;
        embeddedAudio = std::move (result.embeddedAudio);
        preparedRate = result.engine != nullptr ? result.preparedRate : 0.0;
        errorText = withUnheardSaveFailure (result.errorText, token);
        noticeText.clear();

        ++revision;
        engineHost.publishSnapshot (makeEngineSnapshot (project, values));
        // A null engine empties the slot and retires the previous source's engine.
        engineHost.publishEngine (std::move (result.engine));
        expectHostWrite();
    }

    pushHostParameters();
    finishJob (token);

    juce::String details ("no source");
    if (result.audio != nullptr)
        details = juce::String (result.audio->frameCount()) + " frames at " + juce::String (result.audio->sampleRate)
                + " Hz, " + juce::String (result.audio->channelCount()) + " channels";

    const auto suffix = result.errorText.empty() ? juce::String()
                                                 : ". " + juce::String::fromUTF8 (withoutNameIsolates (result.errorText).c_str());
    logLine ("Loaded \"" + juce::String::fromUTF8 (result.projectName.c_str()) + "\": " + details + suffix);

    sendChangeMessage();
}

} // namespace quillmere::plugin
