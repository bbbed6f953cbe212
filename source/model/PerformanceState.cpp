// Touch, release and latch rules of the X/Y performance.
#include "model/PerformanceState.h"

#include <algorithm>

namespace quillmere
{
namespace
{

bool isSlot (int slot) noexcept
{
    // Guards every index into latched; slots run from 0 to kRegionSlotCount − 1.
    return slot >= 0 && slot < kRegionSlotCount;
}

// The fields are public, so a count copied in from elsewhere is kept within the array.
auto touchesEnd (auto& touches, std::int32_t touchCount) noexcept
{
    // Example: a count of −3 gives begin(), so no touches are down. A count of 40 gives end(), all
    // 16.
    return touches.begin() + std::clamp<std::int32_t> (touchCount, 0, kMaxTouches);
}

} // namespace

PerformanceState::PerformanceState (const PerformanceMapping& grain, const PerformanceMapping& loop, TriggerMode mode) noexcept
    : grainMapping (sanitiseMappings (grain, PlaybackMode::grain)),
      loopMapping (sanitiseMappings (loop, PlaybackMode::loop)),
      triggerMode (mode)
{
}

void PerformanceState::touchDown (int id, int slot, PerformanceTouch position) noexcept
{
    // A touch on an invalid slot is not recorded at all, so touchFor and touchUp never see it.
    if (! isSlot (slot))
        return;

    const auto down = touchesEnd (touches, touchCount);
    const auto sameId = std::find_if (touches.begin(), down, [id] (const ActiveTouch& t) { return t.id == id; });

    // A repeated id only moves. It keeps its original slot even if a different slot was given.
    if (sameId != down)
    {
        sameId->position = position;
        return;
    }

    if (down == touches.end())
        return;

    bool startedLatch = false;
    auto& latch = latched[static_cast<std::size_t> (slot)];
    const bool slotHeld = std::any_of (touches.begin(), down, [slot] (const ActiveTouch& t) { return t.slot == slot; });

    // A second finger on a slot that is already held, or already latched, does not start a new
    // latch.
    if (triggerMode == TriggerMode::latch && ! slotHeld && ! latch.present)
    {
        latch = { position, true };
        startedLatch = true;
    }

    *down = { static_cast<std::int32_t> (id), static_cast<std::int32_t> (slot), position, startedLatch };
    // Recomputed from the clamped end, so a count outside 0..16 is repaired by the first added
    // touch.
    touchCount = static_cast<std::int32_t> (down - touches.begin() + 1);
}

void PerformanceState::touchMove (int id, PerformanceTouch position) noexcept
{
    const auto down = touchesEnd (touches, touchCount);
    const auto touch = std::find_if (touches.begin(), down, [id] (const ActiveTouch& t) { return t.id == id; });

    if (touch != down)
        touch->position = position;
}

std::optional<ActiveTouch> PerformanceState::touchUp (int id, bool clearLatch) noexcept
{
    const auto down = touchesEnd (touches, touchCount);
    const auto found = std::find_if (touches.begin(), down, [id] (const ActiveTouch& t) { return t.id == id; });

    if (found == down)
        return std::nullopt;

    const ActiveTouch touch = *found;
    // Shifting the later touches down, instead of swapping in the last one, keeps the list oldest
    // first; touchFor relies on that order.
    std::copy (found + 1, down, found);
    touchCount = static_cast<std::int32_t> (down - touches.begin() - 1);

    if (triggerMode == TriggerMode::latch && isSlot (touch.slot))
    {
        auto& latch = latched[static_cast<std::size_t> (touch.slot)];
        const auto stillDown = touchesEnd (touches, touchCount);
        const bool slotHeld = std::any_of (touches.begin(), stillDown, [&] (const ActiveTouch& t) { return t.slot == touch.slot; });

        // Only the last touch to leave a slot affects its latch.
        if (latch.present && ! slotHeld)
        {
            // A tap on a slot that was latched by an earlier touch is how a latch is ended.
            if (! clearLatch || touch.startedLatch)
                latch.position = touch.position;
            else
                latch = {};
        }
    }

    return touch;
}

void PerformanceState::releaseAll() noexcept
{
    // Each call removes touches[0], so the loop ends after touchCount calls. Passing false keeps
    // every latched point.
    while (touchesEnd (touches, touchCount) != touches.begin())
        touchUp (touches[0].id, false);
}

bool PerformanceState::isActive() const noexcept
{
    return touchCount > 0
        || std::any_of (latched.begin(), latched.end(), [] (const LatchedPoint& l) { return l.present; });
}

void PerformanceState::setTriggerMode (TriggerMode mode) noexcept
{
    triggerMode = mode;

    // Switching to latch does not latch touches that are already down. Only later touchDown calls
    // on free slots do.
    if (mode == TriggerMode::momentary)
        latched = {};
}

std::optional<PerformanceTouch> PerformanceState::touchFor (int slot) const noexcept
{
    // Scans from the newest touch backwards, so when two fingers hold a slot the most recent one
    // drives it.
    for (int i = static_cast<int> (touchesEnd (touches, touchCount) - touches.begin()); --i >= 0;)
        if (touches[static_cast<std::size_t> (i)].slot == slot)
            return touches[static_cast<std::size_t> (i)].position;

    if (isSlot (slot) && latched[static_cast<std::size_t> (slot)].present)
        return latched[static_cast<std::size_t> (slot)].position;

    return std::nullopt;
}

} // namespace quillmere
