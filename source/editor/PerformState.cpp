// Recording a gesture: its clock, its first minute and what is too short to keep.
#include "editor/PerformState.h"

#include <algorithm>

namespace quillmere::plugin
{

namespace
{
// Points later than this are dropped, and a longer gesture is kept as this long; seconds.
constexpr double kLongestGesture = 60.0;
// A shorter gesture is a click, not a movement worth looping; seconds.
constexpr double kShortestGesture = 0.1;
} // namespace

void PerformState::arm()
{
    armed = true;
    startMs = 0.0;
    points = nlohmann::json::array();
}

void PerformState::touchBegan (PerformanceTouch touch, double nowMs)
{
    if (! armed)
        return;
    // Each touch of an armed recording starts it over.
    startMs = nowMs;
    points = nlohmann::json::array();
    touchMoved (touch, nowMs);
}

void PerformState::touchMoved (PerformanceTouch touch, double nowMs)
{
    if (! armed || startMs <= 0.0)
        return;

    double t = (nowMs - startMs) / 1000.0;
    if (t > kLongestGesture)
        return;
    // The gesture starts at its first point, whatever the clock read between the touch and it.
    if (! points.is_array() || points.empty())
    {
        points = nlohmann::json::array();
        t = 0.0;
    }
    points.push_back ({ { "time", t }, { "x", touch.x }, { "y", touch.y } });
}

std::optional<nlohmann::json> PerformState::finish (double nowMs)
{
    std::optional<nlohmann::json> gesture;
    if (armed && startMs > 0.0)
    {
        const double duration = std::min ((nowMs - startMs) / 1000.0, kLongestGesture);
        if (points.is_array() && points.size() > 1 && duration >= kShortestGesture)
            gesture = nlohmann::json { { "points", points }, { "duration", duration } };
    }

    armed = false;
    startMs = 0.0;
    points = nlohmann::json::array();
    return gesture;
}

void PerformState::moveRecordingStart (double startMsOfClock) noexcept
{
    if (armed && startMs > 0.0)
        startMs = startMsOfClock;
}

} // namespace quillmere::plugin
