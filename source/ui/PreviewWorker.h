// The waveform view's background renders: each region's real sound, rendered offline by a
// private grain engine on a thread of its own and reduced to columns for its contour.
#pragma once

#include "ui/PeakColumns.h"

#include "model/AudioSampleData.h"
#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::plugin
{

class WaveformView;

// What a cached preview belongs to. A project may hold two regions with one id, so the slot is
// part of the key: each region gets the preview of its own bounds.
struct PreviewKey
{
    int slot = 0;
    std::string id; // the region id's 36 characters, lower case

    auto operator<=> (const PreviewKey&) const = default;
    bool operator== (const PreviewKey&) const = default;
};

PreviewKey previewKeyOf (const GrainRegion& region);

struct PreviewRequest
{
    std::uint64_t generation = 0;
    std::shared_ptr<const AudioSampleData> source; // null: nothing to render
    GlobalParameters global;                       // tempo already replaced by the engine's
    std::vector<GrainRegion> regions;              // in render order
    int columns = 0;                               // wanted columns per preview
};

// Renders one pass of a region with a private engine and reduces it to at most `columns`
// columns over the region's stretch of the source. `cancel` is asked before every block of
// 2048 samples; when it answers true the result is invalid. Worker thread (or any thread: it
// touches nothing shared but the immutable source).
RegionPreview renderRegionPreview (const std::shared_ptr<const AudioSampleData>& source, const GrainRegion& region,
                                   const GlobalParameters& global, int columns,
                                   const std::function<bool()>& cancel);

// The number of output samples one pass of the region lasts at the speed its voice will play
// it (its loop sync division stretches the pass to the tempo). Any thread.
std::int64_t regionPassSamples (const std::shared_ptr<const AudioSampleData>& source, const GrainRegion& region,
                                const GlobalParameters& global);

// One per view. submit runs on the message thread; run on the worker thread, which reads only
// its own copy of a request and never touches the view: results go back as asynchronous calls
// holding a weak reference to the view, accepted only for the newest generation.
// The mutex guards only the pending request (and the test hook handed over with it).
class PreviewWorker final : public juce::Thread
{
public:
    // A newer request within this time supersedes the one waiting, so quick edits render once.
    static constexpr int kDebounceMilliseconds = 140;
    static constexpr int kBlockSamples = 2048;

    // Message thread: the weak reference is made here and copied into every delivery.
    explicit PreviewWorker (WaveformView& view);
    // Stops the thread if it still runs (see stop).
    ~PreviewWorker() override;

    // Message thread: replaces the pending request and abandons any batch in progress.
    void submit (PreviewRequest request);

    // Message thread: asks the thread to exit, wakes it and waits for it without a time limit.
    // The checks before every region and every block make it prompt; a forced kill would leave
    // a render running on freed memory, or locks held.
    void stop();

    // Tests: sees every request submitted (message thread).
    std::function<void (const PreviewRequest&)> onSubmit;
    // Tests: called on the worker thread before each block of a render (with the cancel check).
    // Handed over with the next request.
    void setBlockHook (std::function<void()> hook);

private:
    void run() override;
    void renderBatch (const PreviewRequest& request, const std::function<void()>& hook);

    juce::Component::SafePointer<WaveformView> view;
    juce::WaitableEvent wake; // auto-reset: a signal given before the wait is kept

    std::mutex pendingLock;
    std::optional<PreviewRequest> pending;
    std::function<void()> blockHook;

    std::atomic<std::uint64_t> latest { 0 };
};

} // namespace quillmere::plugin
