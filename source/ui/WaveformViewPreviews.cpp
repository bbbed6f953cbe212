// The waveform view's side of the previews: asking the worker, taking its results, and the
// overview columns that follow the view's width.
#include "ui/WaveformView.h"

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{
namespace
{

// One overview column or preview column per 1.5 px of usable width, with floors that keep
// narrow views readable.
constexpr float kPixelsPerColumn = 1.5f;
constexpr int kMinOverviewColumns = 64;
constexpr int kMinPreviewColumns = 512;

int columnsForWidth (float usableWidth)
{
    return std::max (kMinOverviewColumns, static_cast<int> (usableWidth / kPixelsPerColumn));
}

} // namespace

int WaveformView::wantedPreviewColumns() const noexcept
{
    return std::max (kMinPreviewColumns, columnsForWidth (usable()));
}

void WaveformView::rebuildOverview()
{
    overviewPeaks = overview != nullptr ? overview->columns (0.0, 1.0, columnsForWidth (usable())) : PeakColumns {};
}

void WaveformView::resized()
{
    rebuildOverview();
    if (wantedPreviewColumns() != previewColumns)
    {
        previews.clear();
        requestPreviews();
    }
}

void WaveformView::requestPreviews()
{
    ++generation;
    previewColumns = wantedPreviewColumns();
    if (worker == nullptr)
        return;

    PreviewRequest request;
    request.generation = generation;
    request.columns = previewColumns;

    // Without a source the empty request still goes out: it abandons the batch in progress and
    // lets go of the old source at once.
    if (source != nullptr)
    {
        request.source = source;
        request.global = snapshot.global;
        if (snapshot.global.tempoOn && engineTempo)
            request.global.tempo = *engineTempo;

        const auto* active = activeRegion();
        if (active != nullptr && cachedPreview (*active) == nullptr)
            request.regions.push_back (*active);
        for (const auto& region : regions)
            if (&region != active && cachedPreview (region) == nullptr)
                request.regions.push_back (region);
    }

    worker->submit (std::move (request));
}

void WaveformView::receivePreview (std::uint64_t deliveredGeneration, const PreviewKey& key, RegionPreview preview)
{
    if (deliveredGeneration != generation)
        return;
    previews[key] = std::move (preview);
    repaint();
}

const RegionPreview* WaveformView::cachedPreview (const GrainRegion& region) const
{
    const auto found = previews.find (previewKeyOf (region));
    return found != previews.end() ? &found->second : nullptr;
}

} // namespace quillmere::plugin
