// Reading a recorded X/Y gesture and finding its position at any time of its loop.
#include "model/MotionRecording.h"

#include "model/JsonReading.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quillmere
{

std::optional<MotionRecording> MotionRecording::fromJson (const nlohmann::json& value)
{
    const auto duration = readNumber (value, "duration");

    if (! duration.has_value())
        return std::nullopt;

    const auto* points = findMember (value, "points");

    if (! std::isfinite (*duration) || *duration < kMinDurationSeconds
        || points == nullptr || ! points->is_array() || points->size() < 2)
        return std::nullopt;

    MotionRecording recording;
    recording.duration = std::min (*duration, kMaxSeconds);
    recording.points.reserve (points->size());

    double firstTime = 0.0;

    for (const auto& element : *points)
    {
        // All three are read before any is judged, so a mistyped member is reported
        // even beside a missing one.
        const auto time = readNumber (element, "time");
        const auto x = readNumber (element, "x");
        const auto y = readNumber (element, "y");

        if (! time.has_value() || ! x.has_value() || ! y.has_value()
            || ! std::isfinite (*time) || ! std::isfinite (*x) || ! std::isfinite (*y))
            return std::nullopt;

        if (recording.points.empty())
            firstTime = *time;

        const double t = *time - firstTime;

        // Far-apart times can overflow the difference to infinity.
        const double previous = recording.points.empty() ? 0.0 : recording.points.back().time;

        if (! std::isfinite (t) || t < previous || t > kMaxSeconds)
            return std::nullopt;

        recording.points.push_back ({ t, std::clamp (*x, 0.0, 1.0), std::clamp (*y, 0.0, 1.0) });
    }

    recording.duration = std::max (recording.points.back().time, recording.duration);
    return recording;
}

MotionPosition MotionRecording::positionAt (double t) const noexcept
{
    if (points.empty() || ! (duration > 0.0))
        return {};

    double u = 0.0;

    if (std::isfinite (t))
    {
        u = std::fmod (t, duration);

        if (u < 0.0)
            u += duration;
    }

    // The first point is where the loop starts, so the search covers only the rest: the
    // last point at or before u, or the first when none of the others qualifies.
    const auto later = std::upper_bound (points.begin() + 1, points.end(), u,
                                         [] (double time, const MotionPoint& point) { return time < point.time; });
    const auto i = static_cast<std::size_t> (std::distance (points.begin(), later) - 1);

    const auto& from = points[i];
    const bool isLast = i + 1 == points.size();
    const auto& to = isLast ? points.front() : points[i + 1];
    const double span = (isLast ? duration : to.time) - from.time;
    const double f = span > 0.0 ? (u - from.time) / span : 0.0;

    return { from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f };
}

} // namespace quillmere
