// How the waveform view paints itself: panel and grid, the source outside the regions, each
// region's contour, beat ticks, overlays, handles, the perform hint and the live scope.
#include "ui/WaveformView.h"

#include "ui/InterfaceFont.h"
#include "ui/Theme.h"
#include "ui/WaveformPath.h"

#include "engine/voice/GrainWindow.h"
#include "model/ParameterChoices.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere::plugin
{
namespace
{

// The radius is shared by the panel fill, its edge and the clip region set in paint.
constexpr float kCornerRadius = 14.0f;
// The contours keep 12 px clear at the sides (the view's inset) and 20 px at top and bottom.
constexpr float kContourInsetX = 12.0f;
constexpr float kContourInsetY = 20.0f;
// A grain is drawn for at least this long, however short it sounds.
constexpr double kMinGrainDisplaySeconds = 0.025;
// Below this height the live scope would crowd the regions' handles.
constexpr int kMinLiveScopeHeight = 105;

const juce::String kPerformHint = juce::String::fromUTF8 ("PERFORM: drag on a region to play its X / Y mapping");

// The slot is clamped to 0..kRegionSlotCount-1, so an out-of-range slot takes the colour of the
// nearest valid slot.
juce::Colour regionColourOf (int slot)
{
    return theme().regionColours[static_cast<std::size_t> (std::clamp (slot, 0, kRegionSlotCount - 1))];
}

juce::Colour withByteAlpha (juce::Colour colour, int alpha)
{
    // alpha is a byte from 0 to 255. For example, 18 is about 7% opacity.
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

juce::Colour blendedTowardPanel (juce::Colour colour, float amount)
{
    // The colour is blended toward the panel colour and then made fully opaque, so a dimmed fill
    // still hides what lies beneath it.
    return colour.interpolatedWith (theme().panel, amount).withAlpha (1.0f);
}

// A raised cosine rising over u = 0..1.
double raisedCosine (double u)
{
    // The result runs from 0 at u = 0 through 0.5 at u = 0.5 to 1 at u = 1. Clamping makes any
    // point past the fade length return 1.
    return 0.5 - 0.5 * std::cos (std::numbers::pi * std::clamp (u, 0.0, 1.0));
}

} // namespace

WaveformView::TempoGrid WaveformView::tempoGrid() const noexcept
{
    TempoGrid grid;
    // The grid counts as valid only when tempo is on. The tempo the engine reports takes
    // precedence over the snapshot's value, and without a valid grid a bar is 4 beats.
    grid.valid = snapshot.global.tempoOn;
    grid.tempo = engineTempo.value_or (snapshot.global.tempo);
    grid.beatsPerBar = grid.valid ? beatsPerBar (meterIndex (snapshot.global.metronomeMeter)) : 4.0;
    return grid;
}

juce::Colour WaveformView::regionColour (const GrainRegion& region) const
{
    // Audibility is judged against the snapshot's regions. The count is clamped so that the array
    // is never read past kRegionSlotCount.
    switch (region.audibility (snapshot.regions.data(), std::clamp (snapshot.regionCount, 0, kRegionSlotCount)))
    {
        case RegionAudibility::disabled:       return theme().labels;
        case RegionAudibility::silencedBySolo: return regionColourOf (region.slot).withMultipliedAlpha (0.45f);
        case RegionAudibility::audible:        break;
    }
    return regionColourOf (region.slot);
}

std::optional<RegionMotion> WaveformView::regionMotion (const GrainRegion& region) const
{
    const auto seconds = sourceSeconds();
    const auto slot = region.slot;
    // There is no motion when the source has no positive length, when the slot is out of range, or
    // when no display state exists for the slot. The test `! (seconds > 0.0)` also catches NaN.
    if (! (seconds > 0.0) || slot < 0 || slot >= kRegionSlotCount)
        return std::nullopt;
    const auto& display = displays[static_cast<std::size_t> (slot)];
    if (! display)
        return std::nullopt;

    const auto grid = tempoGrid();
    const auto& p = region.parameters;
    const auto width = region.end - region.start;
    RegionMotion motion;
    motion.start = region.start;
    motion.end = region.end;

    const auto scanMode = scanModeOf (p.scanMode);
    if (p.playbackMode != PlaybackMode::loop && scanMode != ScanMode::off && display->scanPosition)
    {
        // Speed is in normalised source positions per second. An unsynced scan rate is divided by
        // the source length; a synced rate covers the region width once per synced duration. For
        // example, a width of 0.5 over 2 s gives 0.25.
        auto speed = p.scanRate / seconds;
        if (grid.valid)
            if (const auto synced = syncedSeconds (p.scanSync, grid.tempo, grid.beatsPerBar))
                speed = width / *synced;

        motion.velocity = speed;
        motion.mode = MotionMode::once;
        if (scanMode == ScanMode::loop)
            motion.mode = MotionMode::wrap;
        else if (scanMode == ScanMode::pingPong)
        {
            motion.mode = MotionMode::pingPong;
            // Ping-pong takes its current direction from forward[slot], so the sign of the
            // velocity follows the sweep.
            motion.velocity = forward[static_cast<std::size_t> (slot)] ? std::abs (speed) : -std::abs (speed);
        }
        motion.position = region.start + width * std::clamp (*display->scanPosition, 0.0, 1.0);
        return motion;
    }

    if (p.playbackMode != PlaybackMode::loop)
    {
        if (! display->grainPosition)
            return std::nullopt;
        // A grain region that is not scanning shows a still marker at its grain position, and it
        // needs display data to do so.
        motion.position = region.start + width * display->grainPosition->first;
        motion.mode = MotionMode::still;
        return motion;
    }

    if (! display->playhead)
        return std::nullopt;
    motion.position = *display->playhead;
    // loopSpeed is given the region's length in seconds. Dividing by the source length turns the
    // result into positions per second.
    motion.velocity = p.loopSpeed (width * seconds, grid.valid ? std::optional<double> (grid.tempo) : std::nullopt,
                                   grid.beatsPerBar) / seconds;
    motion.mode = MotionMode::wrap;
    return motion;
}

//==============================================================================
juce::Path WaveformView::contourFor (const GrainRegion& region, double time)
{
    // A valid cached preview already carries the level, so it is drawn at 1.0. The overview peaks
    // are scaled by the region level times the global gain instead.
    const auto* preview = cachedPreview (region);
    const bool fromPreview = preview != nullptr && preview->valid;
    const auto& columns = fromPreview ? preview->columns : overviewPeaks;
    if (columns.empty())
        return {};

    const auto& p = region.parameters;
    const auto level = fromPreview ? 1.0 : p.regionLevel * snapshot.global.gain;
    const auto seconds = sourceSeconds();
    const auto grid = tempoGrid();
    const auto gridTempo = grid.valid ? std::optional<double> (grid.tempo) : std::nullopt;
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    const auto width = region.end - region.start;

    if (p.playbackMode == PlaybackMode::loop)
    {
        if (fromPreview)
            return buildWaveformPath (columns, area, kContourInsetX, kContourInsetY, std::pair { region.start, region.end });

        // The fades as the loop plays them: their seconds are of output, so a faster loop fades
        // over more of the source. A fade of length 0 is no fade.
        auto fadeIn = 0.0;
        auto fadeOut = 0.0;
        if (seconds > 0.0)
        {
            const auto speed = p.loopSpeed (width * seconds, gridTempo, grid.beatsPerBar);
            // Output seconds are converted to a fraction of the source. For example, a 0.5 s fade
            // at speed 2 on a 10 s source covers 0.1.
            fadeIn = std::max (0.0, p.loopFadeIn) * speed / seconds;
            fadeOut = std::max (0.0, p.loopFadeOut) * speed / seconds;
            // Fades longer than the region are scaled down together in proportion. For example,
            // 0.1 and 0.05 in a region 0.1 wide become 0.0667 and 0.0333. The second test keeps
            // the divisor above zero.
            if (fadeIn + fadeOut > width && fadeIn + fadeOut > 0.0)
            {
                const auto scale = width / (fadeIn + fadeOut);
                fadeIn *= scale;
                fadeOut *= scale;
            }
        }

        const auto start = region.start;
        const auto end = region.end;
        return buildWaveformPath (columns, area, kContourInsetX, kContourInsetY, std::pair { start, end },
                                  [=] (double position) {
                                      auto fade = 1.0;
                                      if (fadeIn > 0.0)
                                          fade *= raisedCosine ((position - start) / fadeIn);
                                      if (fadeOut > 0.0)
                                          fade *= raisedCosine ((end - position) / fadeOut);
                                      return level * fade;
                                  });
    }

    // Grain mode: the grains laid over the region's picture.
    auto& points = trails[static_cast<std::size_t> (std::clamp (region.slot, 0, kRegionSlotCount - 1))];
    // Trail points expire once they are older than their grain length, and never sooner than 25
    // ms.
    std::erase_if (points, [time] (const TrailPoint& point) {
        return time - point.time >= std::max (kMinGrainDisplaySeconds, point.grainLength);
    });

    struct Spot
    {
        double centre;
        double width;
        double weight;
        bool reversed;
    };
    std::vector<Spot> spots;
    const auto slot = std::clamp (region.slot, 0, kRegionSlotCount - 1);
    // With live trails, each grain's weight falls linearly from 1 to 0 over its life. Otherwise
    // one static grain is drawn at the grain position, with its width scaled by 2^(transpose/12).
    // For example, a 0.1 s grain an octave up on a 10 s source is 0.02 wide.
    if (liveShown || displays[static_cast<std::size_t> (slot)])
    {
        for (const auto& point : points)
        {
            const auto life = std::max (kMinGrainDisplaySeconds, point.grainLength);
            spots.push_back ({ point.grainCentre, point.grainWidth,
                               std::clamp (1.0 - (time - point.time) / life, 0.0, 1.0), point.grainReversed });
        }
    }
    else
    {
        const auto grainSeconds = p.grainTiming (gridTempo, grid.beatsPerBar).lengthSeconds;
        const auto grainWidth = seconds > 0.0 ? std::pow (2.0, p.transpose / 12.0) * grainSeconds / seconds : 0.0;
        spots.push_back ({ region.start + width * p.grainPosition, grainWidth, 1.0, false });
    }

    const auto shape = grainShapeIndex (p.grainShape);
    // Attack and release are used as they stand while their sum is at most 1. A larger sum is
    // normalised so that the two together fill the grain.
    const auto total = std::max (1.0, p.grainAttack + p.grainRelease);
    const auto fadeIn = p.grainAttack / total;
    const auto fadeOut = p.grainRelease / total;

    juce::Path contour;
    for (const auto& spot : spots)
    {
        // Grains with zero or NaN width are skipped, and so are grains lying wholly outside the
        // region. Each remaining grain is cut to the region's bounds.
        if (! (spot.width > 0.0))
            continue;
        const auto left = spot.centre - spot.width / 2.0;
        const auto from = std::max (region.start, left);
        const auto to = std::min (region.end, spot.centre + spot.width / 2.0);
        if (! (from < to))
            continue;

        // The square root makes fading grains stay visible for longer. For example, a weight of
        // 0.25 still draws at half height.
        const auto gain = level * std::sqrt (spot.weight);
        contour.addPath (buildWaveformPath (columns, area, kContourInsetX, kContourInsetY, std::pair { from, to },
                                            [=] (double position) {
                                                // u is measured across the whole grain, not the
                                                // clipped part, so a grain cut off by the region
                                                // edge keeps its own envelope. v ramps over attack
                                                // and release, and only the first half of the
                                                // window's domain (v/2) is sampled.
                                                auto u = std::clamp ((position - left) / spot.width, 0.0, 1.0);
                                                if (spot.reversed)
                                                    u = 1.0 - u;
                                                auto v = 1.0;
                                                if (fadeIn > 0.0 && u < fadeIn)
                                                    v = u / fadeIn;
                                                else if (fadeOut > 0.0 && u > 1.0 - fadeOut)
                                                    v = (1.0 - u) / fadeOut;
                                                return grainWindow (v / 2.0, shape) * gain;
                                            }));
    }
    return contour;
}

//==============================================================================
void WaveformView::paint (juce::Graphics& g)
{
    const auto& t = theme();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (t.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kCornerRadius);
    g.setColour (t.panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), kCornerRadius, 1.0f);

    g.saveState();
    juce::Path panelShape;
    panelShape.addRoundedRectangle (0.0f, 0.0f, w, h, kCornerRadius);
    // Everything after this point is clipped to the rounded panel. restoreState at the end lifts
    // the clip.
    g.reduceClipRegion (panelShape);

    paintGrid (g);
    paintWaveformOutsideRegions (g);

    const auto time = now();
    const auto* active = activeRegion();
    // Inactive contours are drawn first and the active one last, so the active region's picture
    // sits on top.
    for (const auto& region : regions)
        if (&region != active)
            paintContour (g, region, contourFor (region, time), false);
    if (active != nullptr)
        paintContour (g, *active, contourFor (*active, time), true);

    // Ticks, overlays, handles, hint and scope are drawn after all the contours, so none of the
    // waveforms cover them.
    paintBeatTicks (g);
    for (const auto& region : regions)
        paintRegionOverlay (g, region);
    if (active != nullptr)
        paintActiveRegion (g, *active);
    paintNewRegionOutline (g);
    paintGrainHandle (g);
    paintPerformHint (g);
    paintLiveScope (g);

    g.restoreState();
}

void WaveformView::paintGrid (juce::Graphics& g) const
{
    const auto& t = theme();
    const auto h = static_cast<float> (getHeight());
    // One physical pixel, whatever the display scale.
    const auto hairline = 1.0f / std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    // The grid keeps 20 px clear at top and bottom, or half the height when the view is shorter
    // than 40 px. Its horizontal lines sit at 0, ¼, ¾ and 1, and the centre line is drawn
    // separately and stronger.
    const auto gridY = std::min (h / 2.0f, 20.0f);
    const auto gridHeight = std::max (h - 2.0f * gridY, 0.0f);
    const auto left = inset();
    const auto width = usable();

    g.setColour (withByteAlpha (t.marks, 18));
    for (const auto f : { 0.0f, 0.25f, 0.75f, 1.0f })
        g.fillRect (left, gridY + gridHeight * f - hairline / 2.0f, width, hairline);
    // 17 lines divide the usable width into 16 equal columns.
    for (int i = 0; i <= 16; ++i)
        g.fillRect (left + static_cast<float> (i) / 16.0f * width - hairline / 2.0f, gridY, hairline, gridHeight);

    g.setColour (withByteAlpha (t.marks, 31));
    g.fillRect (left, h / 2.0f, width, hairline);
}

void WaveformView::paintWaveformOutsideRegions (juce::Graphics& g) const
{
    if (overviewPeaks.empty())
        return;

    std::vector<std::pair<double, double>> spans;
    for (const auto& region : regions)
        spans.emplace_back (region.start, region.end);
    // Sorted spans are merged through `covered`, so overlapping regions leave no false gap. For
    // example, regions 0.1..0.4 and 0.3..0.5 leave gaps at 0..0.1 and 0.5..1.
    std::sort (spans.begin(), spans.end());

    const auto h = static_cast<float> (getHeight());
    juce::Path gaps;
    auto covered = 0.0;
    const auto addGap = [&] (double from, double to) {
        if (from < to)
            gaps.addRectangle (juce::Rectangle<float>::leftTopRightBottom (positionToX (from), 0.0f, positionToX (to), h));
    };
    for (const auto& [start, end] : spans)
    {
        addGap (covered, start);
        covered = std::max (covered, end);
    }
    addGap (covered, 1.0);
    if (gaps.isEmpty())
        return;

    g.saveState();
    // Only the gaps show the dimmed overview waveform; the parts under regions are drawn by their
    // contours.
    g.reduceClipRegion (gaps);
    g.setColour (theme().waveform.withAlpha (static_cast<juce::uint8> (0x66)));
    g.fillPath (buildWaveformPath (overviewPeaks, getLocalBounds().toFloat(), kContourInsetX, kContourInsetY));
    g.restoreState();
}

void WaveformView::paintContour (juce::Graphics& g, const GrainRegion& region, const juce::Path& contour, bool active) const
{
    if (contour.isEmpty())
        return;

    const auto& t = theme();
    const auto audibility = region.audibility (snapshot.regions.data(), std::clamp (snapshot.regionCount, 0, kRegionSlotCount));
    auto edge = regionColourOf (region.slot);
    juce::Colour fill;
    // The active region fills with regionColour. Inactive regions blend toward the panel, more
    // strongly when silenced by solo, and a disabled region uses the waveform colour with a
    // labels-coloured edge.
    if (active)
    {
        fill = regionColour (region);
        if (audibility == RegionAudibility::disabled)
            edge = t.labels;
    }
    else if (audibility == RegionAudibility::disabled)
    {
        fill = blendedTowardPanel (t.waveform, t.waveformDim);
        edge = t.labels;
    }
    else
    {
        fill = blendedTowardPanel (edge, audibility == RegionAudibility::audible ? t.waveformDim : t.waveformDimStrong);
    }

    const auto h = static_cast<float> (getHeight());
    const auto xs = positionToX (region.start);
    const auto xe = positionToX (region.end);

    g.saveState();
    juce::Path column;
    column.addRectangle (xs, 0.0f, std::max (0.0f, xe - xs), h);
    // The clip keeps each contour within its region's column, even where the contour paths reach
    // further.
    g.reduceClipRegion (column);

    // Only audible regions glow. The glow is two translucent strokes, 2 and 4 px wide or 4 and 8
    // px for the active region, under the fill.
    if (audibility == RegionAudibility::audible)
    {
        const auto glow = active ? 4.0f : 2.0f;
        g.setColour (withByteAlpha (edge, 10));
        g.strokePath (contour, juce::PathStrokeType (2.0f * glow));
        g.setColour (withByteAlpha (edge, 18));
        g.strokePath (contour, juce::PathStrokeType (glow));
    }

    g.setColour (fill);
    g.fillPath (contour);
    g.setColour (edge.withAlpha (active ? 0.8f : 0.4f));
    g.strokePath (contour, juce::PathStrokeType (0.7f));

    // The sheen fades from translucent white at the top to the panel colour at the bottom, with a
    // trace of the edge colour at 45%.
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (static_cast<juce::uint8> (61)), 0.0f, 0.0f,
                                withByteAlpha (t.panel, 107), 0.0f, h, false);
    sheen.addColour (0.45, withByteAlpha (edge, 10));
    g.setGradientFill (sheen);
    g.fillPath (contour);
    g.restoreState();
}

void WaveformView::paintBeatTicks (juce::Graphics& g) const
{
    const auto grid = tempoGrid();
    // Ticks need a transport time, tempo turned on and a positive tempo.
    if (! transportTime || ! grid.valid || ! (grid.tempo > 0.0))
        return;

    const auto h = static_cast<float> (getHeight());
    const auto meter = meterIndex (snapshot.global.metronomeMeter);
    const auto count = std::clamp (snapshot.regionCount, 0, kRegionSlotCount);
    std::vector<BeatTick> ticks;
    ticks.reserve (kMaxBeatTicks);

    for (const auto& region : regions)
    {
        if (region.audibility (snapshot.regions.data(), count) != RegionAudibility::audible)
            continue;
        const auto motion = regionMotion (region);
        if (! motion)
            continue;

        // Ticks from all regions share one vector, and each region paints only the ticks it
        // appended. The cap is checked after each region, so the last region drawn can take the
        // count past kMaxBeatTicks.
        const auto first = ticks.size();
        appendBeatTicks (*motion, *transportTime, grid.tempo, meter, ticks);
        for (auto i = first; i < ticks.size(); ++i)
        {
            const auto& tick = ticks[i];
            const auto width = static_cast<float> (tick.width);
            g.setColour (regionColourOf (region.slot).withAlpha (static_cast<float> (std::clamp (tick.alpha, 0.0, 1.0))));
            g.fillRoundedRectangle (positionToX (tick.position) - width / 2.0f, 4.0f, width, std::max (h - 8.0f, 0.0f), 1.0f);
        }
        if (static_cast<int> (ticks.size()) >= kMaxBeatTicks)
            break;
    }
}

void WaveformView::paintRegionOverlay (juce::Graphics& g, const GrainRegion& region) const
{
    const auto& t = theme();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto xs = positionToX (region.start);
    const auto xe = positionToX (region.end);
    const bool active = region.slot == activeSlot;
    const auto audibility = region.audibility (snapshot.regions.data(), std::clamp (snapshot.regionCount, 0, kRegionSlotCount));
    const bool disabled = audibility == RegionAudibility::disabled;
    const bool loop = region.parameters.playbackMode == PlaybackMode::loop;
    const auto colour = disabled ? t.inkSecondary : regionColourOf (region.slot);
    // Dimming factor: 1 for the active region, 0.75 for other regions, 0.45 when disabled and 0.32
    // when silenced by solo.
    auto k = active ? 1.0f : 0.75f;
    if (disabled)
        k = 0.45f;
    else if (audibility == RegionAudibility::silencedBySolo)
        k = 0.32f;

    // Only inactive regions get a wash and, for grain playback with scanning off, a circle at the
    // grain position. The active region's fill and handle come from paintActiveRegion and
    // paintGrainHandle.
    if (! active)
    {
        g.setColour (colour.withMultipliedAlpha (k * (disabled ? t.regionFillOpacityLow : t.regionFillOpacity)));
        g.fillRect (xs, 0.0f, std::max (0.0f, xe - xs), h);

        if (! loop && scanModeOf (region.parameters.scanMode) == ScanMode::off)
        {
            const auto x = positionToX (region.start + (region.end - region.start) * region.parameters.grainPosition);
            const juce::Rectangle<float> marker (x - 4.5f, h - 20.5f, 9.0f, 9.0f);
            g.setColour (t.panel.withMultipliedAlpha (k));
            g.fillEllipse (marker);
            g.setColour (colour.withMultipliedAlpha (k));
            g.drawEllipse (marker, 1.5f);
        }
    }

    juce::Path marks;
    // Loop regions get 7 px brackets pointing inward from both edges, at the top and at the
    // bottom.
    if (loop)
    {
        for (const auto y : { 1.0f, h - 1.0f })
        {
            marks.startNewSubPath (xs, y);
            marks.lineTo (xs + 7.0f, y);
            marks.startNewSubPath (xe, y);
            marks.lineTo (xe - 7.0f, y);
        }
    }
    if (! active)
    {
        marks.startNewSubPath (xs, 0.0f);
        marks.lineTo (xs, h);
        marks.startNewSubPath (xe, 0.0f);
        marks.lineTo (xe, h);
    }
    if (! marks.isEmpty())
    {
        const juce::PathStrokeType stroke (loop ? 2.0f : 1.5f);
        // createDashedStroke writes the dashed outline back into marks, so a disabled region's
        // marks are filled rather than stroked.
        if (disabled)
        {
            const float dashes[] = { 4.0f, 4.0f };
            stroke.createDashedStroke (marks, marks, dashes, 2);
            g.setColour (colour.withMultipliedAlpha (k * 0.8f));
            g.fillPath (marks);
        }
        else
        {
            g.setColour (colour.withMultipliedAlpha (k * 0.8f));
            g.strokePath (marks, stroke);
        }
    }

    const auto& display = displays[static_cast<std::size_t> (std::clamp (region.slot, 0, kRegionSlotCount - 1))];
    // The playhead is drawn only for audible loop regions, as a glow band 3 px wider than the line
    // beneath it.
    if (loop && audibility == RegionAudibility::audible && display && display->playhead)
    {
        const auto a = active ? 1.0f : 0.5f;
        const auto b = active ? 2.0f : 1.5f;
        const auto x = positionToX (*display->playhead) - b / 2.0f;
        g.setColour (t.highlight.withMultipliedAlpha (a * t.highlightOpacity * 0.5f));
        g.fillRect (x - 1.5f, 0.0f, b + 3.0f, h);
        g.setColour (t.regionEdge.withMultipliedAlpha (a));
        g.fillRect (x, 0.0f, b, h);
    }

    // The tab is kept between x = 0 and w - 20, so it stays on screen for regions at either end.
    const auto lx = std::min (w - 20.0f, std::max (xs + 1.0f, 0.0f));
    juce::Path tab;
    tab.addRoundedRectangle (lx, 0.0f, 20.0f, 18.0f, 4.0f, 4.0f, false, false, true, true);
    g.setColour (colour.withMultipliedAlpha (k));
    g.fillPath (tab);
    if (active)
    {
        g.setColour (t.ink.withMultipliedAlpha (k));
        g.strokePath (tab, juce::PathStrokeType (1.5f));
    }
    g.setColour (t.onColour.withMultipliedAlpha (k));
    g.setFont (uiFont (12.0f, 4));
    // The letter comes from the slot clamped to 0..3, so any slot above 3 shows D.
    g.drawText (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + std::clamp (region.slot, 0, 3))),
                juce::Rectangle<float> (lx, 1.0f, 20.0f, 18.0f), juce::Justification::centred, false);

    if (! region.isEnabled || region.isSoloed)
    {
        const juce::Rectangle<float> badge (lx + 22.0f, 2.0f, 14.0f, 14.0f);
        // A region that is both muted and soloed shows M.
        const bool muted = ! region.isEnabled;
        g.setColour (muted ? t.inkSecondary : t.amber);
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (t.onAccent);
        g.setFont (uiFont (10.0f, 4));
        g.drawText (muted ? "M" : "S", badge, juce::Justification::centred, false);
    }
}

void WaveformView::paintActiveRegion (juce::Graphics& g, const GrainRegion& region) const
{
    const auto& t = theme();
    const auto h = static_cast<float> (getHeight());
    const auto colour = regionColour (region);
    const auto xs = positionToX (region.start);
    const auto xe = positionToX (region.end);

    g.setColour (colour.withAlpha (t.activeRegionOpacity));
    g.fillRect (xs, 0.0f, std::max (0.0f, xe - xs), h);
    g.setColour (colour);
    g.fillRect (xs - 1.0f, 0.0f, 2.0f, h);
    g.fillRect (xe - 1.0f, 0.0f, 2.0f, h);

    // Edge pills grow from 8×40 to 12×56 while their edge is dragged.
    const auto edgeHandle = [&] (float x, bool dragged) {
        const auto width = dragged ? 12.0f : 8.0f;
        const auto height = dragged ? 56.0f : 40.0f;
        const juce::Rectangle<float> pill (x - width / 2.0f, (h - height) / 2.0f, width, height);
        g.setColour (dragged ? t.marks : colour);
        g.fillRoundedRectangle (pill, width / 2.0f);
        g.setColour (t.panel);
        g.drawRoundedRectangle (pill.reduced (1.0f), width / 2.0f - 1.0f, 2.0f);
    };
    edgeHandle (xs, dragKind == HitKind::startEdge);
    edgeHandle (xe, dragKind == HitKind::endEdge);

    const auto span = spanOf (region.start, region.end);
    // A region covering the whole range, within 1e-9, gets no move handle.
    if (span.end - span.start >= 0.999999999)
        return;

    const bool dragged = dragKind == HitKind::moveHandle;
    const auto width = dragged ? 40.0f : 28.0f;
    const auto height = dragged ? 7.0f : 5.0f;
    const auto centreX = (xs + xe) / 2.0f;
    // Below the label tab when the region is too narrow for both side by side.
    const auto centreY = centreX - 14.0f >= xs + 24.0f ? 9.0f : 25.0f;
    g.setColour (dragged ? t.marks : colour);
    g.fillRoundedRectangle (centreX - width / 2.0f, centreY - height / 2.0f, width, height, height / 2.0f);
}

void WaveformView::paintNewRegionOutline (juce::Graphics& g) const
{
    if (! newSpanVisible)
        return;

    const auto& t = theme();
    const auto h = static_cast<float> (getHeight());
    const auto x = positionToX (newSpan.first);
    // The box is at least 1 px wide, so a click-sized drag still shows an outline.
    const juce::Rectangle<float> box (x, 1.0f, std::max (1.0f, positionToX (newSpan.second) - x), h - 2.0f);
    g.setColour (t.touchShade);
    g.fillRect (box);

    juce::Path outline;
    outline.addRectangle (box);
    const float dashes[] = { 6.0f, 4.0f };
    // The dashed stroke replaces the rectangle outline and is then filled, as with the disabled
    // region marks.
    juce::PathStrokeType (1.5f).createDashedStroke (outline, outline, dashes, 2);
    g.setColour (t.marks);
    g.fillPath (outline);
}

void WaveformView::paintGrainHandle (juce::Graphics& g) const
{
    const auto* region = activeRegion();
    // The handle is shown only outside perform mode, for grain playback with scanning off, which
    // is the same case in which mouseUp lets a click set the grain position.
    if (performMode || region == nullptr || region->parameters.playbackMode != PlaybackMode::grain
        || scanModeOf (region->parameters.scanMode) != ScanMode::off)
        return;

    const auto& t = theme();
    const auto x = positionToX (region->start + (region->end - region->start) * region->parameters.grainPosition);
    const auto y = static_cast<float> (getHeight()) - 16.0f;
    const bool dragged = dragKind == HitKind::grainHandle;
    const auto e = dragged ? 9.0f : 7.0f;
    const auto stem = dragged ? 14.0f : 10.0f;

    juce::Path handle;
    handle.startNewSubPath (x, y - e);
    handle.lineTo (x + e, y);
    handle.lineTo (x, y + e);
    handle.lineTo (x - e, y);
    handle.closeSubPath();
    handle.addRoundedRectangle (x - 1.0f, y - e - stem, 2.0f, stem, 1.0f);

    // A dimmed handle is drawn at 30% alpha, both its fill and its panel-coloured outline.
    const auto alpha = grainHandleDimmed ? 0.3f : 1.0f;
    g.setColour (regionColourOf (region->slot).withMultipliedAlpha (alpha));
    g.fillPath (handle);
    g.setColour (t.panel.withMultipliedAlpha (alpha));
    g.strokePath (handle, juce::PathStrokeType (1.5f));
}

void WaveformView::paintPerformHint (juce::Graphics& g) const
{
    if (! performMode)
        return;

    const auto& t = theme();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto c = std::max (h - 32.0f, 0.0f);
    // The hint sits in a box up to 20 px tall that ends 16 px above the bottom. For example, h =
    // 200 gives c = 168 and a box from y = 164 to y = 184.
    const auto d = std::min (c, 20.0f);
    g.setColour (t.labels);
    g.setFont (uiFont (12.0f, 0));
    g.drawText (kPerformHint, juce::Rectangle<float> (16.0f, c + 16.0f - d, std::max (w - 32.0f, 0.0f), d),
                juce::Justification::centredLeft, true);

    // The touch marker needs an ongoing touch on a slot that still exists in the snapshot.
    if (! touching || touchSlot < 0 || snapshot.findRegion (touchSlot) == nullptr)
        return;
    // touch.x is a source position and touch.y is inverted, so y = 1 is the top edge.
    const juce::Point<float> centre (positionToX (touch.x), static_cast<float> (1.0 - touch.y) * h);
    g.setColour (regionColourOf (touchSlot));
    g.drawEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (centre), 2.0f);
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre));
}

void WaveformView::paintLiveScope (juce::Graphics& g) const
{
    // The scope is hidden without valid output, or when the view is shorter than 105 px.
    if (! liveOutput.valid || getHeight() < kMinLiveScopeHeight)
        return;

    const auto& t = theme();
    const auto h = static_cast<float> (getHeight());
    const juce::Rectangle<float> box (inset() + 8.0f, h - 39.0f, std::max (0.0f, usable() - 92.0f), 18.0f);

    PeakColumns columns;
    columns.mins.assign (liveOutput.block.minimum.begin(), liveOutput.block.minimum.end());
    columns.maxs.assign (liveOutput.block.maximum.begin(), liveOutput.block.maximum.end());
    columns.start = 0.0;
    // The buckets are spread evenly over the 0..1 range, so the scope fills its box whatever the
    // bucket count.
    columns.columnWidth = 1.0 / static_cast<double> (OutputScope::kBucketCount);

    const auto path = buildWaveformPath (columns, box, 12.0f, 0.0f);
    g.setColour (withByteAlpha (t.marks, 23));
    g.fillPath (path);
    g.setColour (withByteAlpha (t.marks, 133));
    g.strokePath (path, juce::PathStrokeType (0.65f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (t.labels);
    g.setFont (juce::Font (7.0f));
    g.drawText ("LIVE OUTPUT", juce::Rectangle<float> (box.getRight() + 6.0f, h - 35.0f, 70.0f, 10.0f),
                juce::Justification::centredRight, false);
}

} // namespace quillmere::plugin
