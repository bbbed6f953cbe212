// The session's host state (saved into and restored from the host's song), the export of the
// project as a package, and the small edits and X/Y pad gestures of the editor and host.
#include "plugin/session/Session.h"

#include "model/DirectionIsolate.h"
#include "model/FileNames.h"
#include "model/ScopeExit.h"
#include "plugin/platform/DiagnosticLog.h"
#include "plugin/host/HostStateBlob.h"
#include "plugin/project/InstanceSourceStore.h"
#include "plugin/project/ProjectPackageWriter.h"
#include "plugin/session/SaveFailureText.h"

#include <system_error>

namespace quillmere::plugin
{
namespace
{

constexpr const char* kSourceUnreadable = "The source audio couldn't be read. ";
constexpr const char* kLocateBeforeSaving =
    "Locate the missing source before saving with audio, or choose Save with Linked Audio.";

void logIgnoredState (const std::string& reason)
{
    logLine ("Host state ignored: " + juce::String::fromUTF8 (reason.c_str()));
}

std::string missingSourceText (const std::string& name)
{
    return "Source audio missing: \"" + isolatedName (name) + "\" is no longer on this computer. Locate it to play this sound.";
}

bool isExistingPath (const std::filesystem::path& path)
{
    std::error_code error;
    return ! path.empty() && std::filesystem::exists (path, error);
}


} // namespace

void Session::postStateJob (std::uint64_t token, std::function<void()> job)
{
    postJob (token, std::move (job));
}

//==============================================================================
std::vector<std::uint8_t> Session::saveState()
{
    pullHostParameters();

    HostState state;
    std::filesystem::path sourceFile;
    std::int64_t recordedByteCount = 0;
    {
        const std::scoped_lock lock (stateMutex);

        state.project = project.toJson();
        if (! projectName.empty())
            state.libraryName = projectName;
        state.projectOrigin = projectOrigin;

        if (source.has_value())
        {
            state.sourceName = source->name;
            state.sourceFingerprint = source->fingerprint;
            state.sourceSha256 = source->sha256;
            state.sourceByteCount = source->byteCount;
            state.sourceAudioFile = source->description;
            sourceFile = source->path;
            recordedByteCount = source->byteCount;
        }

        state.audio = embeddedAudio;
    }

    // A count of 0 is unknown (a state restored without one); the bounded read holds the
    // limit against the file itself, so a large file is never read on the host's thread.
    if (! state.audio.has_value() && ! sourceFile.empty())
    {
        try
        {
            state.audio = sourceBytesToEmbed (sourceFile, recordedByteCount);
        }
        catch (const std::exception&)
        {
            // The state is written without audio; the source is still named by fingerprint.
        }
    }

    return writeHostState (state);
}

//==============================================================================
void Session::restoreState (const void* data, std::uint64_t size)
{
    HostState state;
    ProjectState restored;

    try
    {
        state = readHostState (static_cast<const std::uint8_t*> (data), static_cast<std::size_t> (size));
        restored = ProjectState::fromJson (state.project);
    }
    catch (const std::exception& e)
    {
        logIgnoredState (e.what());
        return;
    }

    if (restored.version > ProjectState::kCurrentVersion)
    {
        logIgnoredState ("its project is a newer version (" + std::to_string (restored.version) + ").");
        return;
    }

    normaliseProjectState (restored);

    // Everything that can fail is made before the token is taken, so that a failure leaves
    // the instance as it was: the new source and a copy of the blob's audio, which the
    // session holds until the follow-up job decides (a save meanwhile writes it again).
    std::optional<SourceInfo> restoredSource;
    std::optional<std::vector<std::uint8_t>> heldAudio;
    std::string storeName;
    if (state.sourceFingerprint.has_value())
    {
        restoredSource = SourceInfo { state.sourceName.value_or ("Source"),
                                      *state.sourceFingerprint,
                                      state.sourceSha256.value_or (""),
                                      state.sourceByteCount.value_or (0),
                                      {},
                                      state.sourceAudioFile };
        heldAudio = state.audio;
        storeName = state.sourceName.value_or ("Source.wav");
    }

    const bool namesSource = restoredSource.has_value();
    // Busy goes up with the token: set later, it could outlive a newer load's finishJob.
    const auto token = takeJobToken (namesSource);
    bool keep = false;

    try
    {
        restoreAboutToLock (token);
        const std::scoped_lock lock (stateMutex);

        // A load started since the token was taken is newer, whether it has published already
        // or will: the restore writes nothing, as an overtaken load writes nothing. Written over
        // a load that published, its project would sit on the load's source and its status
        // would wait for a follow-up job that the load's token voids. Busy and the texts are
        // the load's; the token checked here is the one the texts below are published under.
        if (jobToken.load() != token)
            return;

        keep = source.has_value() && audio != nullptr && namesSource
            && restoredSource->fingerprint == source->fingerprint;

        project = std::move (restored);
        performance = project.performanceState();

        if (state.libraryName.has_value())
            projectName = *state.libraryName;
        else if (! keep)
            projectName.clear();

        projectOrigin = state.projectOrigin;
        // A restore that ends here publishes its texts now; one with a follow-up job leaves a
        // failed save it overtook for that job to show as well.
        errorText = keep || ! namesSource ? withUnheardSaveFailure ({}, token) : unheardSaveFailure;
        ++revision;

        if (! keep)
        {
            source = restoredSource;
            sourceStatus = namesSource ? SourceStatus::resolving : SourceStatus::none;
            audio = nullptr;
            embeddedAudio = std::move (heldAudio);
            preparedRate = 0.0;
        }

        rebuildMotionPlayback (project);
        const auto values = readHostValues();
        engineHost.publishSnapshot (makeEngineSnapshot (project, values));
        if (! keep)
            engineHost.publishEngine (nullptr); // retires the previous source's engine
        expectHostWrite();
    }
    catch (...)
    {
        // Its project may be in place with the source resolving and no job to end it:
        // endUnpublished settles that, as it settles the texts.
        endUnpublished (token);
        finishJob (token);
        throw;
    }

    if (keep || ! namesSource)
    {
        restoreEndingAtOnce();
        finishJob (token);
    }
    else
    {
        try
        {
            postStateJob (token, [this, token, restoredSource, blobAudio = std::move (state.audio), storeName]() mutable {
                runRestoreJob (std::move (restoredSource.value()), std::move (blobAudio), storeName, token);
            });
        }
        catch (const std::exception& e)
        {
            // No job will end this restore: it ends here, with the project in place and the
            // blob's audio held for the next save. A load that took a newer token meanwhile owns
            // the status and the texts, whether it has published them or will. Settled before
            // busy goes down, so that nobody who waits for idle finds the source resolving.
            const ScopeExit finish ([this, token] { finishJob (token); });
            const std::scoped_lock lock (stateMutex);
            if (jobToken.load() == token)
            {
                sourceStatus = SourceStatus::missing;
                errorText = withUnheardSaveFailure (kSourceUnreadable + std::string (e.what()), token);
            }
        }
    }

    pushHostParameters();
    sendChangeMessage();
}

void Session::runRestoreJob (SourceInfo restored, std::optional<std::vector<std::uint8_t>> blobAudio,
                             const std::string& storeName, std::uint64_t token)
{
    LoadedProject result;
    result.hasProject = false;
    result.source = std::move (restored);

    const auto name = result.source->name;

    try
    {
        auto path = findStoredSource (instanceFolder, result.source->fingerprint);
        // A copy of the blob's audio that does not decode goes again; the blob keeps the bytes.
        NewStoredCopy newCopy;

        if (! path.has_value() && blobAudio.has_value())
        {
            try
            {
                path = storeSourceBytes (instanceFolder, *blobAudio, storeName, &newCopy).path;
            }
            catch (const std::exception&)
            {
                // Kept, so that the next save writes the bytes again.
                result.embeddedAudio = blobAudio;
            }
        }

        if (path.has_value())
        {
            result.source->path = *path;
            result.audio = decodeSource (*path);

            {
                const std::scoped_lock lock (stateMutex);
                result.project = project;
                result.projectName = projectName; // for the log line only
            }

            prepareEngine (result);
            result.sourceStatus = SourceStatus::ready;
            newCopy.keep();
        }
        else
        {
            {
                const std::scoped_lock lock (stateMutex);
                result.projectName = projectName; // for the log line only
            }

            result.sourceStatus = SourceStatus::missing;
            result.embeddedAudio = std::move (blobAudio);
            result.errorText = missingSourceText (name);
        }
    }
    catch (const std::exception& e)
    {
        result.sourceStatus = SourceStatus::missing;
        result.audio = nullptr;
        result.engine = nullptr;
        result.preparedRate = 0.0;
        result.embeddedAudio = std::move (blobAudio);
        result.errorText = kSourceUnreadable + std::string (e.what());
    }

    publishResult (std::move (result), token);
}

//==============================================================================
void Session::exportProject (const std::filesystem::path& target, bool withAudio)
{
    if (saving.exchange (true))
        return;

    try
    {
        pullHostParameters();

        ProjectDocument document;
        const auto token = jobToken.load();
        std::optional<std::filesystem::path> sourceFile;
        std::optional<std::vector<std::uint8_t>> embeddedBytes;
        {
            const std::scoped_lock lock (stateMutex);

            document.state = project;
            document.origin = projectOrigin;

            if (source.has_value())
            {
                auto description = source->description.value_or (SourceAudioDescription {});
                description.name = source->name;
                description.byteCount = source->byteCount;
                description.sha256 = source->sha256;
                if (audio != nullptr)
                {
                    description.sampleRate = audio->sampleRate;
                    description.channelCount = static_cast<std::int32_t> (audio->channelCount());
                    description.frameCount = static_cast<std::int64_t> (audio->frameCount());
                }
                document.sourceAudioFile = std::move (description);

                if (! source->path.empty())
                    sourceFile = source->path;
            }

            embeddedBytes = embeddedAudio;
            errorText.clear();
            noticeText.clear();
            unheardSaveFailure.clear();
        }

        sendChangeMessage();

        postStateJob (token, [this, target, withAudio, token, document = std::move (document),
                              sourceFile = std::move (sourceFile), embeddedBytes = std::move (embeddedBytes)]() mutable {
            // However the job ends, the export is over and the next one may start.
            const ScopeExit endExport ([this] {
                saving.store (false);
                sendChangeMessage();
            });

            std::string failure;

            try
            {
                if (withAudio && ! sourceFile.has_value() && embeddedBytes.has_value())
                {
                    const auto storeName = document.sourceAudioFile.has_value() ? document.sourceAudioFile->name
                                                                                : std::string ("Source.wav");
                    sourceFile = storeSourceBytes (instanceFolder, *embeddedBytes, storeName).path;
                }

                if (sourceFile.has_value() && ! isExistingPath (*sourceFile))
                    sourceFile.reset();

                if (withAudio && document.sourceAudioFile.has_value() && ! sourceFile.has_value())
                    throw std::runtime_error (kLocateBeforeSaving);

                writeProjectPackage (target, std::move (document), sourceFile, ! withAudio);
            }
            catch (const std::exception& e)
            {
                failure = saveFailureText (e, target);
            }

            {
                const std::scoped_lock lock (stateMutex);
                const auto newest = jobToken.load();

                if (newest == token)
                {
                    errorText = failure;
                    if (failure.empty())
                        noticeText = "Saved " + isolatedName (fileNameUtf8 (target)) + (withAudio ? " with its audio." : " with linked audio.");
                    else
                        noticeText.clear();
                }
                else if (! failure.empty())
                {
                    // A load or restore started meanwhile owns the texts. A success says nothing
                    // over them, but a failure must be seen: it goes in front of what they show.
                    errorText = failure + (errorText.empty() ? "" : " " + errorText);
                }

                // While the newest load or restore has still to publish (one begun before this
                // save as well as one begun during it), its texts would replace the failure's:
                // they show it first.
                if (! failure.empty() && newest != publishedJob)
                    unheardSaveFailure = failure;
            }

            if (! failure.empty())
                logLine ("Save failed: " + juce::String::fromUTF8 (withoutNameIsolates (failure).c_str()));
        });
    }
    catch (const std::exception& e)
    {
        const auto failure = saveFailureText (e, target);
        {
            const std::scoped_lock lock (stateMutex);
            errorText = failure;
            noticeText.clear();
        }

        logLine ("Save failed: " + juce::String::fromUTF8 (withoutNameIsolates (failure).c_str()));
        saving.store (false);
        sendChangeMessage();
    }
}

//==============================================================================
void Session::applyPreset (const PresetState& preset)
{
    modify ([&preset] (ProjectState& state) { state = state.withPreset (preset); });
}

void Session::selectRegion (int slot)
{
    modify ([slot] (ProjectState& state) {
        for (const auto& region : state.regions)
            if (region.slot == slot)
                state.activeRegionID = region.id;
    });
}

//==============================================================================
void Session::publishPerformance()
{
    const auto values = readHostValues();
    applyHostParameters (values);
    engineHost.publishSnapshot (makeEngineSnapshot (project, values));
}

// The pad has a single pointer, so every touch is touch 0.
void Session::beginTouch (int slot, PerformanceTouch position)
{
    const std::scoped_lock lock (stateMutex);
    performance.touchDown (0, slot, position);
    publishPerformance();
}

void Session::moveTouch (PerformanceTouch position)
{
    const std::scoped_lock lock (stateMutex);
    performance.touchMove (0, position);
    publishPerformance();
}

void Session::endTouch (bool clearLatch)
{
    const std::scoped_lock lock (stateMutex);
    performance.touchUp (0, clearLatch);
    publishPerformance();
}

void Session::releaseAllTouches (bool clearLatched)
{
    const std::scoped_lock lock (stateMutex);
    performance.releaseAll();
    // Momentary mode drops every latched point; the snapshot then restores the project's mode.
    if (clearLatched)
        performance.setTriggerMode (TriggerMode::momentary);
    publishPerformance();
}

bool Session::isPerforming() const
{
    const std::scoped_lock lock (stateMutex);
    return performance.isActive();
}

bool Session::isMotionPlaying() const
{
    const std::scoped_lock lock (stateMutex);
    return performance.motionPlaying;
}

void Session::setMotionPlaying (bool on)
{
    const std::scoped_lock lock (stateMutex);
    performance.motionPlaying = on && project.motionRecording().has_value();
    publishPerformance();
    sendChangeMessage();
}

} // namespace quillmere::plugin
