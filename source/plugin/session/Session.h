// The session of one plug-in instance: it owns the project, applies every edit, runs slow
// work on a worker thread of its own, and keeps the host parameters and the engine host in
// step with the project.
#pragma once

#include "engine/host/EngineHost.h"
#include "engine/host/EngineSnapshot.h"
#include "engine/host/HostParameterTable.h"
#include "model/AudioSampleData.h"
#include "model/PerformanceState.h"
#include "model/ProjectDocument.h"
#include "model/ProjectState.h"
#include "plugin/host/HostParameterSet.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::plugin
{

// Where the project's source audio stands, as the editor shows it.
enum class SourceStatus : std::int32_t
{
    none = 0,      // an empty project, or a restored state without any source
    resolving = 1, // a restored state names a source that its follow-up job is still looking for
    ready = 2,     // decoded audio is loaded
    missing = 3,   // the project has no usable source audio
};

// What is known about the source audio.
struct SourceInfo
{
    std::string name;                 // display name, UTF-8
    std::string fingerprint;          // 32 hexadecimal characters
    std::string sha256;               // 64 lower-case hexadecimal characters, or empty when unknown
    std::int64_t byteCount = 0;       // 0 when unknown
    std::filesystem::path path;       // the stored copy in the instance-source folder, or empty
    std::optional<SourceAudioDescription> description; // the project's own description

    bool operator== (const SourceInfo& other) const = default;
};

// The copy of the session that readers (the editor, the processor) take.
struct SessionSnapshot
{
    ProjectState project;
    SourceStatus sourceStatus = SourceStatus::none;
    std::optional<SourceInfo> source;
    std::string projectName;
    std::optional<std::string> projectOrigin;
    std::string errorText;
    std::string noticeText;
    std::uint64_t revision = 0;
    std::shared_ptr<AudioSampleData> audio;
};

// The outcome of a load job, committed by Session::publishResult. Movable only; destroying it
// frees its engine and releases its audio.
struct LoadedProject
{
    bool hasProject = true; // the project, its name and origin replace the session's
    ProjectState project;
    std::optional<SourceInfo> source;
    std::string projectName;
    std::optional<std::string> projectOrigin;
    std::shared_ptr<AudioSampleData> audio;       // at its own sample rate
    std::unique_ptr<GrainEngine> engine;          // built for audio at preparedRate, or null
    double preparedRate = 0.0;
    SourceStatus sourceStatus = SourceStatus::ready;
    std::string errorText;                        // a failure or a remark to show
    std::optional<std::vector<std::uint8_t>> embeddedAudio;
};

// A project as the session keeps it: no carried "audio" or "project" values, at most one
// region per slot (four at most) in slot order, and an active region id that names a kept
// region or is absent. Any thread.
void normaliseProjectState (ProjectState& state);

// Threads: the message thread (edits, the timer, snapshots), host threads (prepare and the
// state calls), the worker (jobs). The audio thread only reads isBusy and may wait in
// waitUntilIdle when rendering offline; it never takes the state mutex.
//
// Locks, in the only order they are ever taken together:
//   hostWriteMutex -> stateMutex -> the engine host's writer or engine mutex.
// busyMutex and queueMutex are never held with stateMutex, and the host write-back
// (setValueNotifyingHost, which may call the host synchronously) never runs under stateMutex.
class Session : public juce::ChangeBroadcaster,
                private juce::Timer
{
public:
    // Starts the worker (a thread that cannot start throws std::system_error), publishes the
    // first snapshot from the default project and the current host values, and starts the
    // 33 ms timer. The engine host and the host parameters must outlive the session.
    Session (EngineHost& engineHost, HostParameterSet& hostParameters, std::filesystem::path instanceFolder);
    // Stops the timer, then the worker: a running job finishes, queued jobs are dropped.
    ~Session() override;

    //==========================================================================
    // Any thread but the audio thread.

    // A copy of the project and its companions, taken under the state lock.
    SessionSnapshot snapshot() const;

    // Message thread or host threads. Applies host automation not yet pulled, runs the
    // mutator on the project, normalises it, and publishes it: a new revision and engine
    // snapshot (even when nothing changed), the host parameters written back, then one change
    // message. An exception from the mutator (an empty mutator throws std::bad_function_call)
    // reaches the caller with nothing published; the project may hold part of the edit, which
    // the next modify normalises and publishes.
    void modify (const std::function<void (ProjectState&)>& mutator);

    // A host thread (prepareToPlay). Records the rate and, when audio is loaded and its engine
    // was built for another rate, builds a new engine outside the lock. A failed conversion
    // becomes the error text and keeps the previous engine.
    void prepare (double sampleRate);

    // Any thread, the audio thread included: whether a load is outstanding.
    bool isBusy() const noexcept { return busy.load(); }
    // Any thread: whether an export is outstanding.
    bool isSaving() const noexcept { return saving.load(); }
    // Any thread: the host's rate from the last prepare, 0 before the first.
    double hostRate() const noexcept { return hostSampleRate.load(); }
    // Waits until no load is outstanding, at most 30 s; true when idle.
    bool waitUntilIdle();

    //==========================================================================
    // Loading jobs. Message thread; each returns at once with busy set, and the outcome
    // arrives as a change message: the new project, source and engine, or the error text.

    // Starts a one-region project from an audio file, keeping the root note.
    void loadAudio (const std::filesystem::path& path);
    // Opens a package file or folder; an empty display name takes the package's own name.
    void loadProject (const std::filesystem::path& path, const std::string& displayName);
    // Replaces the source audio and keeps the project and the performance.
    void locateSource (const std::filesystem::path& path);

    //==========================================================================
    // Host state, export and edits.

    // Any host thread: the whole state as a host-state blob, with the host's current values.
    // A source file is embedded only up to 32 MiB, whatever size was recorded for it.
    std::vector<std::uint8_t> saveState();
    // Any host thread: puts the blob's project in place before returning and leaves only the
    // source audio to a follow-up job (busy and status 1 until it ends). A blob that does not
    // read is logged and changes nothing. A restore that a load started after it has overtaken
    // by the time it takes the state lock changes nothing either, and says nothing, since that
    // load's outcome is the newer. Nothing else throws short of a failed write-back.
    void restoreState (const void* data, std::uint64_t size);
    // Message thread: writes a package on the worker; the outcome arrives as a change message
    // with the error or notice text. A call while an export is outstanding is dropped.
    void exportProject (const std::filesystem::path& target, bool withAudio);

    // Message thread or host thread: the preset's sound over the current regions and source.
    void applyPreset (const PresetState& preset);
    // Message thread: makes the region in the slot the active one; an empty slot changes nothing.
    void selectRegion (int slot);

    // Message thread, at pointer rate: the X/Y pad's single pointer. These publish an engine
    // snapshot but send no change message.
    void beginTouch (int slot, PerformanceTouch position);
    void moveTouch (PerformanceTouch position);
    void endTouch (bool clearLatch);
    // Lifts the pointer; clearLatched also silences every latched region.
    void releaseAllTouches (bool clearLatched);
    bool isPerforming() const;
    bool isMotionPlaying() const;
    // Plays the recorded gesture (only when the project holds one), with a change message.
    void setMotionPlaying (bool on);

protected:
    //==========================================================================
    // The machinery of the load, state and export operations. Protected so that tests can
    // drive it with jobs of their own.

    using HostValues = std::array<float, kHostParameterCount>;

    // Queues a job for the worker, first in first out. Anything the job lets escape is turned
    // into failJob (token, its message), so a job can never end the worker or leave the
    // session busy; pass the token of the load the job belongs to (an export passes the
    // token it recorded).
    void postJob (std::uint64_t token, std::function<void()> job);

    // A new job token (the incremented value), with busy set when asked. Token and busy
    // change together under busyMutex, so that a stale finishJob can never clear the busy
    // flag of the load that made its token stale. Never with stateMutex held.
    std::uint64_t takeJobToken (bool setBusy);
    // The start of a load: takeJobToken (true), then a change message.
    std::uint64_t beginLoad();
    // Message thread: queues the job of the load that took `token`. Should queueing fail (no
    // memory), the load ends unpublished before the failure goes on to the caller, so that busy
    // and a source a restore left resolving do not wait for a job that never runs.
    void postLoadJob (std::uint64_t token, std::function<void()> job);
    // Clears busy and wakes its waiters when the token is still the newest. Never with
    // stateMutex held.
    void finishJob (std::uint64_t token);
    // Worker thread: logs "Load failed: " + text; when the token is still the newest, the
    // text becomes the error text, a source still resolving is missing (settleUnresolvedSource),
    // busy is cleared and a change message goes out.
    void failJob (std::uint64_t token, const std::string& text);
    // Worker thread: commits the result when the token is still the newest, else drops it.
    void publishResult (LoadedProject result, std::uint64_t token);
    // Both check the token first without the lock, which spares an overtaken load the building
    // of an engine, and again under stateMutex before writing anything: a restore may take a
    // newer token and publish in between, and an older job that wrote after it would undo it.

    // Resamples the audio to the rate and builds an engine for the state's sound. Slow:
    // never under stateMutex. Throws what resampling throws.
    std::unique_ptr<GrainEngine> makeGrainEngine (std::shared_ptr<AudioSampleData> sourceAudio,
                                                  const ProjectState& state, double sampleRate);

    // Any thread: the host parameters' plain values, in host order.
    HostValues readHostValues() const noexcept;
    // With stateMutex held: writes every host value that differs from the project into it and
    // returns true (with a new revision) when that changed the project. Does nothing while a
    // write-back is outstanding, since the project is then newer than the host parameters.
    bool applyHostParameters (std::span<const float, kHostParameterCount> values);
    // Without stateMutex: applies the host values under the lock, then sends a change message
    // when the project changed.
    void pullHostParameters();
    // Without stateMutex, once for every expectHostWrite: writes the newest project into the
    // host parameters (telling the host only about values that moved), one write-back at a
    // time, then lowers the count of outstanding write-backs, also when it throws.
    void pushHostParameters();
    // With stateMutex held, after the last step of a change that can throw: one more
    // write-back is outstanding, which the timer's pull waits for.
    void expectHostWrite() noexcept { ++pendingHostWrites; }

    // With stateMutex held: takes the state's mappings and trigger mode into the performance
    // (touches and motion playing stay) and returns the snapshot to publish.
    EngineSnapshot makeEngineSnapshot (const ProjectState& state, std::span<const float, kHostParameterCount> values);
    // With stateMutex held: publishes the state's recorded gesture, or none (which also stops
    // motion playing).
    void rebuildMotionPlayback (const ProjectState& state);
    // With stateMutex held, when the load or restore holding the newest token publishes its
    // error text: the text, with the text of a failed save that the job overtook in front of
    // it. That save is then told, the token's texts count as published, and the next texts are
    // the jobs' own again.
    std::string withUnheardSaveFailure (const std::string& text, std::uint64_t token);
    // Without stateMutex, when the job holding the token ends on an exception before it
    // publishes: if it is still the newest, its texts count as published (it has none left to
    // show, and a failed save kept for it was shown when it failed), so that no later job tells
    // that save again or keeps a later one, and a source still resolving is missing
    // (settleUnresolvedSource). Never throws.
    void endUnpublished (std::uint64_t token) noexcept;
    // With stateMutex held, when the newest job ends without publishing a result: a source left
    // resolving by a restore becomes missing. Only the restore's follow-up job resolves it, and
    // that job is the one ending here or one that a newer token has voided; without this the
    // status would wait for good. The restored project and source stay; Locate finds the audio.
    void settleUnresolvedSource() noexcept;

    //==========================================================================
    // Loading jobs: what the jobs share.

    // Worker thread: the stored copy decoded at its own rate, 600 s at most. Throws
    // AudioFileError.
    static std::shared_ptr<AudioSampleData> decodeSource (const std::filesystem::path& path);
    // Worker thread, the last step of a successful job: an engine for the result's audio and
    // project at the host's rate, or none while that rate is unknown (prepare or publishResult
    // builds it then). Throws what makeGrainEngine throws.
    void prepareEngine (LoadedProject& result);
    // Worker thread: whether a newer load has started since the one holding the token, so
    // that the token's result will be dropped. Long searches ask it as they go and give up.
    virtual bool isOvertaken (std::uint64_t token) const noexcept { return jobToken.load() != token; }
    // Worker thread, no lock held: the job holding the token found it still the newest and is
    // about to take stateMutex to publish its result or its failure. Virtual so that tests can
    // act in that moment: start a restore, or throw as the steps before it can (building the
    // engine, writing the log line).
    virtual void jobAboutToPublish (std::uint64_t) {}

    //==========================================================================
    // Host state, export and edits: the machinery.

    // Queues the follow-up job of a restore or the job of an export. Virtual so that tests can
    // make posting fail, as it does when memory runs out.
    virtual void postStateJob (std::uint64_t token, std::function<void()> job);
    // Host thread, no lock held: the restore holding the token has taken it and is about to
    // take stateMutex, where it finds out whether it is still the newest job. Virtual so that
    // tests can act in that moment: start and publish a load, or throw as the steps after it can
    // (the restore then ends as when putting its project in place throws).
    virtual void restoreAboutToLock (std::uint64_t) {}
    // Host thread, no lock held: a restore that ends at once has published its texts and is
    // about to clear busy. Virtual so that tests can act in that moment.
    virtual void restoreEndingAtOnce() noexcept {}
    // Worker thread: finds the restored source in the store, or stores the blob's audio under
    // storeName, decodes it and publishes it; or publishes it as missing.
    void runRestoreJob (SourceInfo restored, std::optional<std::vector<std::uint8_t>> blobAudio,
                        const std::string& storeName, std::uint64_t token);
    // With stateMutex held: takes pending host automation and publishes the performance.
    void publishPerformance();

    //==========================================================================
    EngineHost& engineHost;
    HostParameterSet& hostParameters;
    const std::filesystem::path instanceFolder;

    // Serialises host write-backs. Taken before stateMutex, never after it.
    std::mutex hostWriteMutex;

    // Guards every member below it down to pendingHostWrites.
    mutable std::mutex stateMutex;
    ProjectState project;
    PerformanceState performance;
    SourceStatus sourceStatus = SourceStatus::none;
    std::optional<SourceInfo> source;
    std::string projectName;
    std::optional<std::string> projectOrigin;       // "plugin" for a project made from an audio file
    std::string errorText;                          // the last failure or remark of a job
    std::string noticeText;                         // the last confirmation of a save
    // A failed save that ended after a newer load or restore took over the texts, while that
    // job has still to publish: its own texts would hide the failure, so they show it first.
    std::string unheardSaveFailure;
    // The token of the last job that published its texts, or ended on an exception without
    // them; only the newest job does either. A save that fails keeps its text only while the
    // newest job is past this one: busy cannot tell, since a job clears it only after leaving
    // the lock in which it published, and a text kept then would wait for a job that never
    // comes and be shown by some later one.
    std::uint64_t publishedJob = 0;
    std::shared_ptr<AudioSampleData> audio;         // the decoded source at its own rate
    std::optional<std::vector<std::uint8_t>> embeddedAudio;
    double preparedRate = 0.0;                      // the rate the current engine was built for
    std::uint64_t revision = 0;                     // incremented on every change of the project
    // Write-backs announced by a change of the project and not yet finished. The timer pulls
    // host values only at zero: before then the host parameters may be stale or half-written.
    int pendingHostWrites = 0;

    std::atomic<double> hostSampleRate { 0.0 };    // from the last prepare
    std::atomic<bool> busy { false };              // a load is outstanding
    std::atomic<bool> saving { false };            // an export is outstanding
    std::atomic<std::uint64_t> jobToken { 0 };     // the newest load; changed only under busyMutex

    std::mutex busyMutex;
    std::condition_variable busyCondition;

    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::deque<std::function<void()>> jobs;         // guarded by queueMutex, oldest first
    bool stopping = false;                          // guarded by queueMutex

    std::thread worker;

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

    // Message thread, every 33 ms: pulls host values, then frees retired engines.
    void timerCallback() override;

private:
    void runWorker();
    void runJob (std::uint64_t token, const std::function<void()>& job);
    void stopWorker();

    JUCE_DECLARE_NON_COPYABLE (Session)
};

} // namespace quillmere::plugin
