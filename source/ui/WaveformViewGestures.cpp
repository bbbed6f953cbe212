// The waveform view's mouse gestures: region edits, new regions, clicks and perform touches.
#include "ui/WaveformView.h"

#include "model/ParameterChoices.h"

#include <algorithm>

namespace quillmere::plugin
{
namespace
{

// Travel below this is a click (or a tap in perform mode), not a drag; in px.
constexpr float kDragThreshold = 4.0f;
// A region placed by a click is this wide.
constexpr double kClickedRegionWidth = 0.2;

// Maps p to a fraction across the region, clamped to 0..1. The width is floored at 1e-9, so a
// zero-width region cannot divide by zero. For example, a region of 0.2..0.6 with p = 0.5 gives
// 0.3 / 0.4 = 0.75.
double grainPositionIn (const GrainRegion& region, double p)
{
    return std::clamp ((p - region.start) / std::max (1e-9, region.end - region.start), 0.0, 1.0);
}

} // namespace

void WaveformView::mouseMove (const juce::MouseEvent& event)
{
    // In perform mode, or while a slot waits to be drawn (pendingSlot >= 0), the cursor is left as
    // it is.
    if (performMode || pendingSlot >= 0)
        return;

    switch (hitTest (event.position))
    {
        case HitKind::moveHandle:  setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case HitKind::startEdge:
        case HitKind::endEdge:     setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case HitKind::grainHandle: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case HitKind::none:
        case HitKind::inside:
        case HitKind::outside:
        case HitKind::newRegion:   setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void WaveformView::mouseDown (const juce::MouseEvent& event)
{
    // downPoint is kept in pixels so that mouseDrag can measure travel against kDragThreshold.
    // moved starts false on every press.
    downPoint = event.position;
    moved = false;
    const auto p = xToPosition (event.position.x);

    // A right click opens the menu of the first region in `regions` order that contains p. That
    // region need not be the active or the narrowest one.
    if (event.mods.isRightButtonDown())
    {
        for (const auto& region : regions)
        {
            if (region.start <= p && p <= region.end)
            {
                if (onRegionMenu)
                    onRegionMenu (region.slot);
                break;
            }
        }
        return;
    }

    if (performMode)
    {
        // A touch prefers the active region when it contains p, and otherwise takes the narrowest
        // region there. A press over empty space starts no touch, so touchSlot stays as it was.
        const GrainRegion* target = activeRegion();
        if (target == nullptr || ! (target->start <= p && p <= target->end))
            target = narrowestRegionAt (p);
        if (target == nullptr)
            return;

        touchSlot = target->slot;
        touch = touchAt (event.position);
        touching = true;
        if (onRegionSelected)
            onRegionSelected (touchSlot);
        if (onTouchBegan)
            onTouchBegan (touchSlot, touch);
        repaint();
        return;
    }

    // The hit kind is fixed at the press. dragOrigin stores the active region's bounds so that
    // every drag step is measured from them and errors do not add up.
    dragKind = hitTest (event.position);
    downPosition = p;
    if (const auto* region = activeRegion())
        dragOrigin = { region->start, region->end };
    repaint();
}

void WaveformView::mouseDrag (const juce::MouseEvent& event)
{
    const auto travel = event.position.getDistanceFrom (downPoint);

    if (performMode && touchSlot >= 0)
    {
        // Every drag event updates the touch. moved becomes true after 4 px of travel, and mouseUp
        // reports that as a drag rather than a tap.
        if (travel >= kDragThreshold)
            moved = true;
        touch = touchAt (event.position);
        touching = true;
        if (onTouchMoved)
            onTouchMoved (touch);
        repaint();
        return;
    }

    // Once moved is set, the threshold no longer applies, so small motions after the first 4 px
    // still edit.
    if (dragKind == HitKind::none || (! moved && travel < kDragThreshold))
        return;

    moved = true;
    const auto p = xToPosition (event.position.x);

    if (dragKind == HitKind::newRegion)
    {
        // The outline runs from the press position to the pointer and is shown until mouseUp hands
        // it to onRegionDrawn.
        auto span = spanOf (downPosition, downPosition);
        span.setBounds (downPosition, p);
        newSpan = { span.start, span.end };
        newSpanVisible = true;
        repaint();
        return;
    }

    const auto* region = activeRegion();
    if (region == nullptr)
        return;

    if (dragKind == HitKind::grainHandle)
    {
        if (onGrainPosition)
            onGrainPosition (region->slot, grainPositionIn (*region, p));
        return;
    }

    // The span is rebuilt from the press-time bounds on every step. For example, with an origin of
    // 0.3..0.5, a press at 0.4 and the pointer at 0.45, moveStartTo gets 0.35.
    auto span = spanOf (dragOrigin.first, dragOrigin.second);
    switch (dragKind)
    {
        case HitKind::moveHandle:
        case HitKind::inside:    span.moveStartTo (p - downPosition + dragOrigin.first); break;
        case HitKind::startEdge: span.setStart (p); break;
        case HitKind::endEdge:   span.setEnd (p); break;
        // Dragging from outside the active region redraws that region's bounds from the press
        // point to the pointer.
        case HitKind::outside:   span.setBounds (downPosition, p); break;
        case HitKind::none:
        case HitKind::grainHandle:
        case HitKind::newRegion: break;
    }

    // No repaint: the edit comes back through setProjectState.
    if (onRegionBounds)
        onRegionBounds (region->slot, span.start, span.end);
}

void WaveformView::mouseUp (const juce::MouseEvent& event)
{
    if (performMode && touchSlot >= 0)
    {
        // The argument is true for a tap, meaning less than 4 px of travel.
        if (onTouchEnded)
            onTouchEnded (! moved);
        touchSlot = -1;
        touching = false;
        repaint();
        return;
    }

    const auto kind = dragKind;
    // dragKind is cleared before branching, so every exit below leaves the view idle for the next
    // press.
    dragKind = HitKind::none;

    if (kind == HitKind::newRegion)
    {
        // pendingSlot is consumed here, which also re-enables the cursor updates in mouseMove.
        const auto slot = pendingSlot;
        pendingSlot = -1;
        setMouseCursor (juce::MouseCursor::NormalCursor);

        auto bounds = newSpan;
        // If no drag drew a span, a 0.2-wide region is centred on the release point, for example
        // 0.4..0.6 for a release at 0.5, as spanOf's moveCentreTo places it.
        if (! newSpanVisible)
        {
            auto span = spanOf (0.0, kClickedRegionWidth);
            span.moveCentreTo (xToPosition (event.position.x));
            bounds = { span.start, span.end };
        }
        newSpanVisible = false;
        if (onRegionDrawn)
            onRegionDrawn (slot, bounds.first, bounds.second);
        repaint();
        return;
    }

    // A press on nothing, or any completed drag, ends here with only a repaint.
    if (kind == HitKind::none || moved)
    {
        repaint();
        return;
    }

    // A click: handles and edges do nothing; empty space selects or re-centres. No repaint.
    if (kind != HitKind::inside && kind != HitKind::outside)
        return;

    const auto p = xToPosition (event.position.x);
    const auto* active = activeRegion();
    const bool inActive = active != nullptr && active->start <= p && p <= active->end;

    // A click outside the active region selects the narrowest region under it. Over empty space,
    // the click moves the active region so that it is centred on the click and keeps its width.
    if (! inActive)
    {
        if (const auto* region = narrowestRegionAt (p))
        {
            if (onRegionSelected)
                onRegionSelected (region->slot);
            return;
        }
        if (active == nullptr)
            return;

        auto span = spanOf (active->start, active->end);
        span.moveCentreTo (p);
        if (onRegionBounds)
            onRegionBounds (active->slot, span.start, span.end);
        return;
    }

    // A click inside the active region sets the grain position only for grain playback with
    // scanning off. In every other mode it does nothing.
    if (active->parameters.playbackMode == PlaybackMode::grain && scanModeOf (active->parameters.scanMode) == ScanMode::off && onGrainPosition)
        onGrainPosition (active->slot, grainPositionIn (*active, p));
}

} // namespace quillmere::plugin
