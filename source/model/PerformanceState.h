// The state of the X/Y performance: the two pad mappings, momentary or latch triggering,
// the touches that are down and the latched point of each slot. Fixed-size and trivially
// copyable: it travels inside every engine snapshot.
#pragma once

#include "model/GrainRegion.h"
#include "model/PerformanceMapping.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace quillmere
{

// A pad position, normally 0..1 on each axis.
struct PerformanceTouch
{
    double x = 0.0;
    double y = 0.0;

    bool operator== (const PerformanceTouch& other) const noexcept = default;
};

struct ActiveTouch
{
    std::int32_t id = 0;
    std::int32_t slot = 0;
    PerformanceTouch position;
    bool startedLatch = false; // this touch created its slot's latched point

    bool operator== (const ActiveTouch& other) const noexcept = default;
};

struct LatchedPoint
{
    PerformanceTouch position;
    bool present = false;

    bool operator== (const LatchedPoint& other) const noexcept = default;
};

enum class TriggerMode : std::int32_t
{
    momentary = 0,
    latch = 1, // a released region keeps sounding at its last position
};

inline constexpr int kMaxTouches = 16;

// No synchronisation of its own: the session changes its copy under its mutex on the
// message thread, and the engine reads its own copy on the audio thread. Every operation
// is allocation-free.
struct PerformanceState
{
    PerformanceMapping grainMapping = defaultMapping (PlaybackMode::grain);
    PerformanceMapping loopMapping = defaultMapping (PlaybackMode::loop);
    TriggerMode triggerMode = TriggerMode::momentary;
    bool motionPlaying = false; // the recorded gesture drives the pad
    std::array<ActiveTouch, kMaxTouches> touches {}; // the first touchCount are down, oldest first
    std::int32_t touchCount = 0;
    std::array<LatchedPoint, kRegionSlotCount> latched {};

    PerformanceState() = default;

    // Both mappings made legal for their modes; the trigger mode is stored as given.
    PerformanceState (const PerformanceMapping& grain, const PerformanceMapping& loop, TriggerMode mode) noexcept;

    // A new touch on a slot 0..3; an id already down only moves. In latch mode the first
    // touch on a slot without a latched point latches it. Ignored beyond 16 touches.
    void touchDown (int id, int slot, PerformanceTouch position) noexcept;
    // Moves the touch; latched points stay where they are.
    void touchMove (int id, PerformanceTouch position) noexcept;
    // Removes the touch and returns it. In latch mode the last touch to leave a latched slot
    // leaves the latch at its position, unless clearLatch is set on a touch that pressed an
    // already latched slot: then the slot falls silent.
    std::optional<ActiveTouch> touchUp (int id, bool clearLatch) noexcept;
    // Lifts every touch, oldest first, keeping the latched points.
    void releaseAll() noexcept;

    // True while a touch is down or a slot is latched.
    bool isActive() const noexcept;
    // Momentary removes every latched point; touches that are down stay.
    void setTriggerMode (TriggerMode mode) noexcept;

    // The position that drives a slot: its newest touch, else its latched point.
    std::optional<PerformanceTouch> touchFor (int slot) const noexcept;

    bool operator== (const PerformanceState& other) const noexcept = default;
};

static_assert (std::is_trivially_copyable_v<PerformanceState>);

} // namespace quillmere
