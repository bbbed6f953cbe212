// The waveform view's state: construction, geometry, hit testing and what the editor sets.
#include "ui/WaveformView.h"

#include "model/ParameterChoices.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillmere::plugin
{
namespace
{

// Regions are never shorter than this, as in the engine.
constexpr double kMinimumRegionSeconds = 0.01;
// Without a source, positions map onto ten seconds at 48 kHz.
constexpr std::int64_t kNoSourceFrames = 480000;
constexpr double kNoSourceRate = 48000.0;
// Reach of every handle and edge for the pointer, in px.
constexpr float kHandleReach = 22.0f;
// Heights of the move-handle band at the top and the grain-handle band at the bottom, at a
// view 160 px high or more; smaller views scale them down.
constexpr float kMoveBand = 36.0f;
constexpr float kGrainBand = 48.0f;
// Views shorter than this shrink both bands in proportion. At 80 px high the scale is 0.5, so the
// move band is the top 18 px and the grain band the bottom 24 px.
constexpr float kFullBandHeight = 160.0f;
// A span this close to the whole source counts as the whole source (no move handle).
constexpr double kWholeSource = 0.999999999;

// This is the default clock. Only differences between its readings matter, because the epoch of
// the steady clock is unspecified.
double steadySeconds()
{
    using namespace std::chrono;
    return duration<double> (steady_clock::now().time_since_epoch()).count();
}

// True only for grain playback with scanning off. hitTest offers the grain handle only then, and
// setProjectState uses the scan-mode half to end a grain-handle drag.
bool grainScanOff (const GrainRegion& region)
{
    return region.parameters.playbackMode == PlaybackMode::grain && scanModeOf (region.parameters.scanMode) == ScanMode::off;
}

} // namespace

// The latest-grain fields are compared only when hasGrain is set, which is already known to be
// equal on both sides. Leftover values in those fields therefore never make two displays differ
// and never trigger a repaint.
bool WaveformView::SlotDisplay::operator== (const SlotDisplay& other) const noexcept
{
    if (playhead != other.playhead || activeGrains != other.activeGrains || hasGrain != other.hasGrain
        || grainPosition != other.grainPosition || scanPosition != other.scanPosition)
        return false;
    if (! hasGrain)
        return true;
    return grainSerial == other.grainSerial && grainCentre == other.grainCentre && grainWidth == other.grainWidth
           && grainPan == other.grainPan && grainReversed == other.grainReversed && grainLength == other.grainLength;
}

// The clock is set before the worker starts. The worker gets a reference to this view, and the
// destructor stops it before any member it might reach is released.
WaveformView::WaveformView()
    : clock (steadySeconds)
{
    worker = std::make_unique<PreviewWorker> (*this);
}

WaveformView::~WaveformView()
{
    // The worker is stopped before it is reset, so a render still running ends before the view's
    // members start to go.
    worker->stop();
    worker.reset();
}

void WaveformView::setClock (std::function<double()> newClock)
{
    // An empty function restores the steady clock, so now() never calls an empty std::function.
    clock = newClock ? std::move (newClock) : std::function<double()> (steadySeconds);
}

double WaveformView::now() const
{
    return clock();
}

//==============================================================================
float WaveformView::inset() const noexcept
{
    // The inset is 12 px, or half the width when narrower. A view 20 px wide gets an inset of 10
    // and a usable width of 0.
    return std::min (static_cast<float> (getWidth()) / 2.0f, 12.0f);
}

float WaveformView::usable() const noexcept
{
    return std::max (static_cast<float> (getWidth()) - 2.0f * inset(), 0.0f);
}

float WaveformView::positionToX (double position) const noexcept
{
    return inset() + static_cast<float> (position) * usable();
}

double WaveformView::xToPosition (float x) const noexcept
{
    // The divisor is at least 1 px, so a view with no usable width still gives a finite position.
    // The result is clamped to 0..1, so points in the insets map to the ends.
    return std::clamp (static_cast<double> ((x - inset()) / std::max (usable(), 1.0f)), 0.0, 1.0);
}

PerformanceTouch WaveformView::touchAt (juce::Point<float> point) const noexcept
{
    // Heights under 2 px count as 1 to keep the division sound. y is flipped so that the top edge
    // gives 1 and the bottom edge gives 0.
    const auto h = getHeight() < 2 ? 1.0f : static_cast<float> (getHeight());
    return { xToPosition (point.x), std::clamp (1.0 - static_cast<double> (point.y / h), 0.0, 1.0) };
}

SourceLength WaveformView::sourceInfo() const noexcept
{
    if (source == nullptr)
        return { kNoSourceFrames, kNoSourceRate };
    // The frame count is at least 1, so RegionSpan never works with an empty source.
    return { std::max<std::int64_t> (1, source->frameCount()), source->sampleRate };
}

RegionSpan WaveformView::spanOf (double start, double end) const noexcept
{
    return RegionSpan (start, end, sourceInfo(), kMinimumRegionSeconds);
}

double WaveformView::sourceSeconds() const noexcept
{
    // Gives 0 without a source or with a rate that is not positive, instead of dividing by it.
    if (source == nullptr || ! (source->sampleRate > 0.0))
        return 0.0;
    return static_cast<double> (source->frameCount()) / source->sampleRate;
}

const GrainRegion* WaveformView::activeRegion() const noexcept
{
    // Gives nullptr when no region holds activeSlot, including when activeSlot is -1.
    for (const auto& region : regions)
        if (region.slot == activeSlot)
            return &region;
    return nullptr;
}

// Of equal widths the lower slot wins: a region replaces the choice only when strictly narrower.
const GrainRegion* WaveformView::narrowestRegionAt (double position) const noexcept
{
    const GrainRegion* narrowest = nullptr;
    for (const auto& region : regions)
        if (region.start <= position && position <= region.end)
            if (narrowest == nullptr || region.end - region.start < narrowest->end - narrowest->start)
                narrowest = &region;
    return narrowest;
}

const std::vector<WaveformView::TrailPoint>& WaveformView::trail (int slot) const
{
    // The slot is clamped to 0..3, so an out-of-range slot reads the nearest slot instead of
    // reading past the array.
    return trails[static_cast<std::size_t> (std::clamp (slot, 0, kRegionSlotCount - 1))];
}

bool WaveformView::scanForward (int slot) const
{
    return forward[static_cast<std::size_t> (std::clamp (slot, 0, kRegionSlotCount - 1))];
}

void WaveformView::clearTrails()
{
    for (auto& t : trails)
        t.clear();
    lastGrainSerial.fill (std::nullopt);
}

//==============================================================================
WaveformView::HitKind WaveformView::hitTest (juce::Point<float> point) const
{
    // While a region waits to be placed, every point counts as the place for it, whatever lies
    // under it.
    if (pendingSlot >= 0)
        return HitKind::newRegion;

    const auto* region = activeRegion();
    if (region == nullptr)
        return HitKind::outside;

    const auto x = point.x;
    const auto y = point.y;
    const auto h = static_cast<float> (getHeight());
    const auto s = std::min (1.0f, h / kFullBandHeight);
    const auto xs = positionToX (region->start);
    const auto xe = positionToX (region->end);

    const auto span = spanOf (region->start, region->end);
    // The move handle sits in the top band within 22 px of the region's centre. It is offered only
    // when the span, after spanOf applies the minimum length, covers less than the whole source.
    // With edges at 100 and 300 px, x from 178 to 222 hits it.
    if (y < kMoveBand * s && std::abs (x - (xs + xe) / 2.0f) <= kHandleReach && span.end - span.start < kWholeSource)
        return HitKind::moveHandle;

    // The inward reach is a quarter of the region's width, at most 22 px. For a region 40 px wide,
    // the start zone runs from xs-22 to xs+10.
    const auto inward = std::min ((xe - xs) / 4.0f, kHandleReach);
    const bool inStartZone = xs - kHandleReach <= x && x <= xs + inward;
    const bool inEndZone = xe - inward <= x && x <= xe + kHandleReach;
    const auto p = xToPosition (x);
    const bool inRegion = region->start <= p && p <= region->end;

    if (y > h - kGrainBand * s && grainScanOff (*region) && inRegion)
    {
        const auto handleX = positionToX (region->start + (region->end - region->start) * region->parameters.grainPosition);
        const auto distance = std::abs (x - handleX);
        // Inside an edge zone, the edge wins when it is nearer to the pointer than the grain
        // handle is.
        const bool edgeNearer = (inStartZone || inEndZone) && distance > std::min (std::abs (x - xs), std::abs (x - xe));
        if (distance <= kHandleReach && ! edgeNearer)
            return HitKind::grainHandle;
    }

    if (inStartZone)
        return inEndZone && std::abs (x - xe) < std::abs (x - xs) ? HitKind::endEdge : HitKind::startEdge;
    if (inEndZone)
        return HitKind::endEdge;
    return inRegion ? HitKind::inside : HitKind::outside;
}

//==============================================================================
bool WaveformView::previewStillValid (const PreviewKey& key, const SoundSnapshot& before, const SoundSnapshot& after) const
{
    // A preview survives only if a region with its key exists in both snapshots and is identical
    // in both.
    const auto find = [&key] (const SoundSnapshot& snap) -> const GrainRegion* {
        for (int i = 0; i < snap.regionCount; ++i)
            if (previewKeyOf (snap.regions[static_cast<std::size_t> (i)]) == key)
                return &snap.regions[static_cast<std::size_t> (i)];
        return nullptr;
    };
    const auto* old = find (before);
    const auto* now = find (after);
    return old != nullptr && now != nullptr && *old == *now;
}

void WaveformView::setProjectState (std::shared_ptr<const AudioSampleData> newSource, const ProjectState& state)
{
    const auto snap = state.snapshot();
    bool wantPreviews = false;

    // A new source makes the overview, every preview and every trail stale.
    if (newSource != source)
    {
        source = std::move (newSource);
        overview = source != nullptr ? std::make_unique<PeakOverview> (source) : nullptr;
        previews.clear();
        clearTrails();
        rebuildOverview();
        wantPreviews = true;
    }

    const bool unchanged = snap.global == snapshot.global && snap.regions == snapshot.regions
                           && snap.regionCount == snapshot.regionCount && snap.activeSlot == snapshot.activeSlot;
    if (! unchanged)
    {
        // A global change drops every preview. Otherwise only previews whose region changed, or is
        // gone, are dropped.
        if (snap.global != snapshot.global)
            previews.clear();
        else
            std::erase_if (previews, [&] (const auto& entry) { return ! previewStillValid (entry.first, snapshot, snap); });
        snapshot = snap;
        wantPreviews = true;
    }

    // regionCount is clamped, so assign never reads past the slot array.
    regions.assign (snapshot.regions.begin(), snapshot.regions.begin() + std::clamp (snapshot.regionCount, 0, kRegionSlotCount));
    activeSlot = snapshot.activeSlot;

    // A grain-handle drag ends when the active region disappears or starts scanning.
    if (dragKind == HitKind::grainHandle)
        if (const auto* region = activeRegion(); region == nullptr || scanModeOf (region->parameters.scanMode) != ScanMode::off)
            dragKind = HitKind::none;

    // Slots that no longer hold a region lose their trail and their last serial, so a region
    // placed there later starts a fresh trail.
    for (int slot = 0; slot < kRegionSlotCount; ++slot)
    {
        if (snapshot.findRegion (slot) == nullptr)
        {
            trails[static_cast<std::size_t> (slot)].clear();
            lastGrainSerial[static_cast<std::size_t> (slot)].reset();
        }
    }

    if (wantPreviews)
        requestPreviews();

    // No repaint is requested here while a drag is in progress.
    if (dragKind == HitKind::none)
        repaint();
}

void WaveformView::setPlayheads (const std::array<std::optional<SlotDisplay>, kRegionSlotCount>& d)
{
    const auto time = now();
    bool playing = false;

    for (int i = 0; i < kRegionSlotCount; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        const auto& display = d[index];
        if (display)
            playing = true;

        const auto* region = snapshot.findRegion (i);
        if (region == nullptr)
            continue;

        const auto& before = displays[index];
        // Ping-pong direction comes from the sign of the scan movement. A move from 0.40 to 0.42
        // means forward. Changes of 1e-6 or less keep the last direction.
        if (scanModeOf (region->parameters.scanMode) == ScanMode::pingPong && before && display && before->scanPosition && display->scanPosition)
        {
            const auto delta = *display->scanPosition - *before->scanPosition;
            if (std::abs (delta) > 1e-6)
                forward[index] = delta > 0.0;
        }

        // A trail point is added only when the grain serial changes, so a grain reported on
        // several timer ticks appears once.
        if (region->parameters.playbackMode == PlaybackMode::grain && display && display->hasGrain
            && lastGrainSerial[index] != display->grainSerial)
        {
            lastGrainSerial[index] = display->grainSerial;
            auto& t = trails[index];
            t.push_back ({ display->grainSerial, display->grainCentre, display->grainWidth, display->grainPan,
                           display->grainReversed, display->grainLength, time });
            // Only the newest 24 grains are kept.
            if (t.size() > static_cast<std::size_t> (kTrailLength))
                t.erase (t.begin(), t.end() - kTrailLength);
        }
    }

    // When nothing plays, every direction goes back to forward and every trail is cleared.
    if (! playing)
    {
        forward.fill (true);
        clearTrails();
    }

    const bool anyTrail = std::any_of (trails.begin(), trails.end(), [] (const auto& t) { return ! t.empty(); });
    // Repaints continue while any trail exists, even when the displays are unchanged, so trails
    // drawn by their age keep changing.
    if (anyTrail || playing || d != displays)
    {
        displays = d;
        repaint();
    }
}

void WaveformView::setLiveOutput (const LiveOutput& output)
{
    // Two invalid outputs in a row change nothing and cause no repaint.
    if (! output.valid && ! liveOutput.valid)
        return;

    liveOutput = output;
    liveShown = output.valid;
    if (! output.valid)
        clearTrails();
    repaint();
}

void WaveformView::setPerformMode (bool on)
{
    if (on == performMode)
        return;

    performMode = on;
    // Switching mode cancels a pending placement, any drag and any touch.
    pendingSlot = -1;
    dragKind = HitKind::none;
    touchSlot = -1;
    touching = false;
    setMouseCursor (on ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformView::setPendingRegion (int slot)
{
    pendingSlot = slot;
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    repaint();
}

void WaveformView::setEngineTempo (std::optional<double> tempo)
{
    // An invalid tempo becomes none before the comparison. A NaN that follows no tempo is
    // therefore no change and causes no re-render.
    if (tempo && ! (std::isfinite (*tempo) && *tempo > 0.0))
        tempo.reset();
    if (tempo == engineTempo)
        return;

    engineTempo = tempo;
    previews.clear();
    requestPreviews();
    repaint();
}

void WaveformView::setTransportTime (std::optional<double> seconds)
{
    // Repaints only when the time actually changes, the same as setGrainHandleDimmed.
    if (seconds == transportTime)
        return;
    transportTime = seconds;
    repaint();
}

void WaveformView::setGrainHandleDimmed (bool dimmed)
{
    if (dimmed == grainHandleDimmed)
        return;
    grainHandleDimmed = dimmed;
    repaint();
}

} // namespace quillmere::plugin
