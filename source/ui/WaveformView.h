// The large panel in the middle of the window: the source recording with regions A to D, their
// sound contours, playheads and grain trails, region editing with the mouse and, in perform
// mode, the X/Y surface played by dragging.
#pragma once

#include "ui/BeatTicks.h"
#include "ui/PeakColumns.h"
#include "ui/PeakOverview.h"
#include "ui/PreviewWorker.h"

#include "engine/OutputScope.h"
#include "model/AudioSampleData.h"
#include "model/GrainRegion.h"
#include "model/PerformanceState.h"
#include "model/ProjectState.h"
#include "model/RegionSpan.h"
#include "model/SoundSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::plugin
{

// Message thread only, except the preview worker it owns (see PreviewWorker.h). The view never
// changes the project: every edit leaves as a call of one of its callbacks, and the project
// comes back through setProjectState. Slots are region slots 0..3 (A..D) as stored in each
// GrainRegion, never positions in a list; positions are fractions 0..1 of the source.
class WaveformView final : public juce::Component
{
public:
    // What the engine reports for one slot, converted by the editor's timer.
    struct SlotDisplay
    {
        std::optional<double> playhead; // loop playhead, fraction of the source
        std::int64_t activeGrains = 0;
        bool hasGrain = false;          // the latest-grain fields below are set
        std::int64_t grainSerial = 0;   // spawn counter
        double grainCentre = 0.0;       // fraction of the source
        double grainWidth = 0.0;        // fraction of the source
        double grainPan = 0.0;          // -1..1
        bool grainReversed = false;
        double grainLength = 0.0;       // seconds
        std::optional<std::pair<double, double>> grainPosition; // position, jitter (fractions)
        std::optional<double> scanPosition;                     // 0..1 within the region

        bool operator== (const SlotDisplay& other) const noexcept;
    };

    // One grain of a slot's trail; time is the moment it was added, in seconds of the clock.
    struct TrailPoint
    {
        std::int64_t grainSerial = 0;
        double grainCentre = 0.0;
        double grainWidth = 0.0;
        double grainPan = 0.0;
        bool grainReversed = false;
        double grainLength = 0.0;
        double time = 0.0;
    };

    // What lies under a point; the values are those a press stores while it is dragged.
    enum class HitKind : int
    {
        none = 0,
        moveHandle = 1,
        startEdge = 2,
        endEdge = 3,
        grainHandle = 4,
        inside = 5,
        outside = 6,
        newRegion = 7,
    };

    // The engine's live output: 256 minima and maxima, or nothing (invalid).
    struct LiveOutput
    {
        OutputScope::Block block;
        bool valid = false;
    };

    struct TempoGrid
    {
        double tempo = 0.0;
        double beatsPerBar = 4.0;
        bool valid = false;
    };

    static constexpr int kTrailLength = 24;

    // The callbacks, each may be empty.
    std::function<void (int slot)> onRegionSelected;
    std::function<void (int slot, double start, double end)> onRegionBounds;
    std::function<void (int slot, double position)> onGrainPosition;
    std::function<void (int slot, double start, double end)> onRegionDrawn;
    std::function<void (int slot)> onRegionMenu;
    std::function<void (int slot, PerformanceTouch touch)> onTouchBegan;
    std::function<void (PerformanceTouch touch)> onTouchMoved;
    std::function<void (bool tapped)> onTouchEnded;

    // Starts the preview worker.
    WaveformView();
    // Stops the preview worker first (waiting for a render in progress to reach its next
    // block), then releases everything else.
    ~WaveformView() override;

    //==========================================================================
    // From the editor.

    // After every change of the project: takes the source and the project's snapshot, drops
    // the previews they make stale and asks for new ones.
    void setProjectState (std::shared_ptr<const AudioSampleData> newSource, const ProjectState& state);
    // From the 16 ms timer: what the engine shows for each slot (absent: nothing plays there).
    void setPlayheads (const std::array<std::optional<SlotDisplay>, kRegionSlotCount>& displays);
    void setLiveOutput (const LiveOutput& output);
    // A tempo that is not finite or not above 0 counts as none. A change re-renders previews.
    void setEngineTempo (std::optional<double> tempo);
    void setTransportTime (std::optional<double> seconds);
    void setGrainHandleDimmed (bool dimmed);
    void setPerformMode (bool on);
    // The next press places region `slot`.
    void setPendingRegion (int slot);

    bool isLiveOutputShown() const noexcept { return liveShown; }
    std::optional<double> shownTransportTime() const noexcept { return transportTime; }
    bool isGrainHandleDimmed() const noexcept { return grainHandleDimmed; }

    //==========================================================================
    // Geometry, at the current size.
    float inset() const noexcept;
    float usable() const noexcept;
    float positionToX (double position) const noexcept;
    double xToPosition (float x) const noexcept;
    PerformanceTouch touchAt (juce::Point<float> point) const noexcept;
    SourceLength sourceInfo() const noexcept;
    RegionSpan spanOf (double start, double end) const noexcept;

    using juce::Component::hitTest;
    HitKind hitTest (juce::Point<float> point) const;

    //==========================================================================
    // Painting helpers.
    juce::Path contourFor (const GrainRegion& region, double now);
    juce::Colour regionColour (const GrainRegion& region) const;
    TempoGrid tempoGrid() const noexcept;
    // The motion of a region's playback head, when its slot plays and the source has a length.
    std::optional<RegionMotion> regionMotion (const GrainRegion& region) const;

    //==========================================================================
    // Previews (message thread).
    void requestPreviews();
    // Delivery from the worker: kept only when the generation is still the newest.
    void receivePreview (std::uint64_t generation, const PreviewKey& key, RegionPreview preview);
    const RegionPreview* cachedPreview (const GrainRegion& region) const;
    std::uint64_t previewGeneration() const noexcept { return generation; }
    int previewColumnCount() const noexcept { return previewColumns; }
    PreviewWorker& previewWorker() noexcept { return *worker; }

    //==========================================================================
    // State read by the editor's timer and by tests.
    const std::vector<TrailPoint>& trail (int slot) const;
    bool scanForward (int slot) const;
    const PeakColumns& overviewColumns() const noexcept { return overviewPeaks; }

    // Seconds of a steady clock; trails and grain fades are timed by it. Tests replace it.
    void setClock (std::function<double()> clock);

    //==========================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const GrainRegion* activeRegion() const noexcept;
    const GrainRegion* narrowestRegionAt (double position) const noexcept;
    double sourceSeconds() const noexcept;
    double now() const;
    void clearTrails();
    void rebuildOverview();
    int wantedPreviewColumns() const noexcept;
    bool previewStillValid (const PreviewKey& key, const SoundSnapshot& before, const SoundSnapshot& after) const;

    void paintGrid (juce::Graphics& g) const;
    void paintWaveformOutsideRegions (juce::Graphics& g) const;
    void paintContour (juce::Graphics& g, const GrainRegion& region, const juce::Path& contour, bool active) const;
    void paintBeatTicks (juce::Graphics& g) const;
    void paintRegionOverlay (juce::Graphics& g, const GrainRegion& region) const;
    void paintActiveRegion (juce::Graphics& g, const GrainRegion& region) const;
    void paintNewRegionOutline (juce::Graphics& g) const;
    void paintGrainHandle (juce::Graphics& g) const;
    void paintPerformHint (juce::Graphics& g) const;
    void paintLiveScope (juce::Graphics& g) const;

    std::shared_ptr<const AudioSampleData> source;
    std::unique_ptr<PeakOverview> overview;
    PeakColumns overviewPeaks;

    std::vector<GrainRegion> regions; // in use, slot order
    SoundSnapshot snapshot;
    int activeSlot = -1;

    std::array<std::optional<SlotDisplay>, kRegionSlotCount> displays;
    std::array<bool, kRegionSlotCount> forward { true, true, true, true };
    std::optional<double> transportTime;
    std::optional<double> engineTempo;
    bool liveShown = false;
    LiveOutput liveOutput;
    bool grainHandleDimmed = false;
    std::array<std::vector<TrailPoint>, kRegionSlotCount> trails;
    std::array<std::optional<std::int64_t>, kRegionSlotCount> lastGrainSerial;

    std::map<PreviewKey, RegionPreview> previews;
    int previewColumns = 0;
    std::uint64_t generation = 0;

    int pendingSlot = -1;
    bool performMode = false;
    int touchSlot = -1;
    PerformanceTouch touch;
    bool touching = false;
    HitKind dragKind = HitKind::none;
    bool moved = false;
    juce::Point<float> downPoint;
    std::pair<double, double> dragOrigin { 0.0, 1.0 };
    double downPosition = 0.0;
    std::pair<double, double> newSpan { 0.0, 0.0 };
    bool newSpanVisible = false;

    std::function<double()> clock;

    // Last, so that it is destroyed first; the destructor stops it before anything else goes.
    std::unique_ptr<PreviewWorker> worker;
};

} // namespace quillmere::plugin
