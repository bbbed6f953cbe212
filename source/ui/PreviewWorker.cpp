// The preview worker thread and the offline render of one region.
#include "ui/PreviewWorker.h"

#include "ui/WaveformView.h"

#include "engine/GrainEngine.h"
#include "engine/MidiViews.h"
#include "engine/RenderSettings.h"
#include "model/AsciiFolding.h"
#include "model/SoundSnapshot.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere::plugin
{
namespace
{

// No preview renders longer than this, whatever a very slow speed asks for.
constexpr double kMaxPassSamples = 1.0e12;

// Holds the one-region snapshot a preview renders, the render settings built from it, and the
// source's frame count.
struct PreviewSetup
{
    SoundSnapshot snapshot;
    RenderSettings settings;
    std::int64_t frames = 0;
};

bool hasSamples (const std::shared_ptr<const AudioSampleData>& source)
{
    return source != nullptr && source->frameCount() > 0;
}

// The region made audible on its own, with grain regions played as plain loops without fades:
// painting lays the grain shapes over that picture.
PreviewSetup setupFor (const AudioSampleData& source, const GrainRegion& region, const GlobalParameters& global)
{
    // The preview sounds whatever the region's own enable and solo flags say.
    auto copy = region;
    copy.isEnabled = true;
    copy.isSoloed = false;
    if (copy.parameters.playbackMode == PlaybackMode::grain)
    {
        copy.parameters.playbackMode = PlaybackMode::loop;
        copy.parameters.set (SynthesisParameter::loopCrossfade, 0.0);
        copy.parameters.set (SynthesisParameter::loopFadeIn, 0.0);
        copy.parameters.set (SynthesisParameter::loopFadeOut, 0.0);
    }

    PreviewSetup setup;
    setup.snapshot.global = global;
    setup.snapshot.regions[0] = copy;
    setup.snapshot.regionCount = 1;
    setup.snapshot.activeSlot = copy.slot;
    setup.frames = source.frameCount();
    setup.settings = buildRenderSettings (setup.snapshot, PerformanceState {},
                                          SourceLength { std::max<std::int64_t> (1, setup.frames), source.sampleRate });
    return setup;
}

// A pass lasts the region's frames, divided by the speed its voice plays at and rounded up. The
// frame count is at least one, even when the end is not past the start. For example, 48000 frames
// at speed 0.5 take 96000 samples.
std::int64_t passSamples (const PreviewSetup& setup, const AudioSampleData& source, int slot)
{
    const auto& part = setup.settings.regions[static_cast<std::size_t> (std::clamp (slot, 0, kRegionSlotCount - 1))];
    const auto& global = setup.settings.global;
    const auto frames = static_cast<double> (std::max (part.endFrame, part.startFrame + 1) - part.startFrame);

    // The speed the voice will play at.
    const auto speed = loopSpeed (part.speed, part.parameters.loopSync, frames, source.sampleRate, global.tempo,
                                  global.beatsPerBar);

    const auto samples = std::ceil (frames / speed);
    // A NaN, zero or negative quotient gives a single sample.
    if (! (samples >= 1.0))
        return 1;
    return static_cast<std::int64_t> (std::min (samples, kMaxPassSamples));
}

} // namespace

PreviewKey previewKeyOf (const GrainRegion& region)
{
    return { region.slot, foldedAscii (region.id.toString()) };
}

// Returns 0 when there are no samples; otherwise it returns the same pass length that
// renderRegionPreview renders.
std::int64_t regionPassSamples (const std::shared_ptr<const AudioSampleData>& source, const GrainRegion& region,
                                const GlobalParameters& global)
{
    if (! hasSamples (source))
        return 0;
    return passSamples (setupFor (*source, region, global), *source, region.slot);
}

// The region's [start, end] of the source maps onto pass samples 0 to pass, and only the part
// inside the source is binned. For start -0.25, end 0.75 and a pass of 1000: s0 = 0, e0 = 0.75,
// first = 250, last = 1000 and span = 750. With 300 columns, sample 999 lands in column 749 × 300
// / 750 = 299.
RegionPreview renderRegionPreview (const std::shared_ptr<const AudioSampleData>& source, const GrainRegion& region,
                                   const GlobalParameters& global, int columns,
                                   const std::function<bool()>& cancel)
{
    RegionPreview preview;
    if (! hasSamples (source))
        return preview;

    const auto setup = setupFor (*source, region, global);
    const auto pass = passSamples (setup, *source, region.slot);

    const auto s0 = std::max (0.0, region.start);
    const auto e0 = std::min (1.0, region.end);
    // A region wholly outside the source, or an empty one, gives a valid preview with no columns,
    // placed at s0.
    if (! (s0 < e0))
    {
        preview.valid = true;
        preview.columns.start = s0;
        return preview;
    }

    const auto width = region.end - region.start;
    const auto g = static_cast<double> (pass);
    const auto first = static_cast<std::int64_t> (std::max (0.0, std::floor ((s0 - region.start) / width * g)));
    const auto last = static_cast<std::int64_t> (std::min (g, std::ceil ((e0 - region.start) / width * g)));
    const auto span = std::max<std::int64_t> (1, last - first);
    // There is at least one column even for a count of 0 or less, and never more columns than
    // binned samples.
    const auto n = std::max<std::int64_t> (1, std::min<std::int64_t> (span, columns));

    auto& out = preview.columns;
    // Because the columns start at zero, every column's range takes in zero.
    out.mins.assign (static_cast<std::size_t> (n), 0.0f);
    out.maxs.assign (static_cast<std::size_t> (n), 0.0f);

    GrainEngine engine (source, setup.settings, nullptr, 0);
    engine.startPlaying();
    std::array<float, PreviewWorker::kBlockSamples> left {};
    std::array<float, PreviewWorker::kBlockSamples> right {};

    // Rendering starts at sample 0 even when first is later, since the engine plays the pass from
    // its start. Samples before first are rendered and then skipped.
    for (std::int64_t done = 0; done < last;)
    {
        if (cancel && cancel())
            return {};

        const auto count = std::min<std::int64_t> (PreviewWorker::kBlockSamples, last - done);
        engine.render (count, left.data(), right.data(), MidiEventRange (count));

        // Only the block holding `first` starts partway through; blocks wholly before it skip this
        // loop.
        for (std::int64_t i = std::max<std::int64_t> (0, first - done); i < count; ++i)
        {
            const auto column = static_cast<std::size_t> (std::min (n - 1, (done + i - first) * n / span));
            const auto l = left[static_cast<std::size_t> (i)];
            const auto r = right[static_cast<std::size_t> (i)];
            out.mins[column] = std::min ({ out.mins[column], l, r });
            out.maxs[column] = std::max ({ out.maxs[column], l, r });
        }
        done += count;
    }

    out.start = s0;
    out.columnWidth = (e0 - s0) / static_cast<double> (n);
    preview.valid = true;
    return preview;
}

//==============================================================================
PreviewWorker::PreviewWorker (WaveformView& viewToDeliverTo)
    : juce::Thread ("Quillmere waveform previews"),
      view (&viewToDeliverTo)
{
    // The thread starts at once and sleeps in run until a request or stop wakes it.
    startThread (juce::Thread::Priority::low);
}

PreviewWorker::~PreviewWorker()
{
    stop();
}

void PreviewWorker::stop()
{
    // The exit flag is set before the signal, so run sees it when it is woken from its wait.
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

void PreviewWorker::setBlockHook (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> lock (pendingLock);
    blockHook = std::move (hook);
}

void PreviewWorker::submit (PreviewRequest request)
{
    if (onSubmit)
        onSubmit (request);

    {
        const std::lock_guard<std::mutex> lock (pendingLock);
        // latest changes before the pending request does, so a batch in progress finds itself
        // stale at its next region or block check. A request not yet taken is simply replaced.
        latest.exchange (request.generation);
        pending = std::move (request);
    }
    wake.signal();
}

void PreviewWorker::run()
{
    while (! threadShouldExit())
    {
        std::optional<PreviewRequest> request;
        std::function<void()> hook;
        {
            const std::lock_guard<std::mutex> lock (pendingLock);
            request.swap (pending);
            hook = blockHook;
        }

        if (! request)
        {
            // The auto-reset event keeps a signal given between releasing the lock and waiting, so
            // a request submitted in that gap is not missed.
            wake.wait (-1);
            continue;
        }

        // A submit or stop during this wait ends it early. The batch for the superseded request is
        // then stale and returns at once, and the next loop takes the newer request and waits
        // again.
        wake.wait (kDebounceMilliseconds);
        renderBatch (*request, hook);
    }
}

void PreviewWorker::renderBatch (const PreviewRequest& request, const std::function<void()>& hook)
{
    const auto generation = request.generation;
    const auto stale = [this, generation] { return threadShouldExit() || latest.load() != generation; };
    // The test hook runs before each block's staleness check.
    const std::function<bool()> cancel = [&hook, &stale] {
        if (hook)
            hook();
        return stale();
    };

    for (const auto& region : request.regions)
    {
        if (stale())
            return;

        // Nothing may leave the thread: a render that throws (memory for its engine included)
        // counts as an invalid preview and ends the batch.
        try
        {
            auto preview = renderRegionPreview (request.source, region, request.global, request.columns, cancel);
            // An invalid preview, whether cancelled or without samples, ends the batch with
            // nothing delivered for this region or any later one.
            if (! preview.valid || stale())
                return;

            // The preview moves into the call, which runs on the message thread. If the view has
            // been deleted, the safe pointer yields null and the result is dropped.
            juce::MessageManager::callAsync ([target = view, generation, key = previewKeyOf (region),
                                              result = std::move (preview)]() mutable {
                if (auto* v = target.getComponent())
                    v->receivePreview (generation, key, std::move (result));
            });
        }
        catch (...)
        {
            // An exception ends the batch with nothing delivered for this region.
            return;
        }
    }
}

} // namespace quillmere::plugin
