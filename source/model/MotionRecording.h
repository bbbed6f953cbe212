// A recorded X/Y gesture: the points a performance left on the surface, replayed in a
// loop that glides from the last point back to the first.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quillmere
{

struct MotionPoint
{
    double time = 0.0; // seconds since the first point
    double x = 0.0;    // surface coordinates, 0..1
    double y = 0.0;

    bool operator== (const MotionPoint& other) const noexcept = default;
};

struct MotionPosition
{
    double x = 0.5;
    double y = 0.5;

    bool operator== (const MotionPosition& other) const noexcept = default;
};

// A plain value; pure functions, any thread.
struct MotionRecording
{
    // Everything the longest recording may take, and the shortest loop worth playing.
    static constexpr double kMaxSeconds = 60.0;
    static constexpr double kMinDurationSeconds = 0.1;

    // At least two, the first at time 0, times never decreasing and at most kMaxSeconds.
    std::vector<MotionPoint> points;
    // kMinDurationSeconds..kMaxSeconds, never below the last point's time.
    double duration = 0.0;

    // {"points": [{"time", "x", "y"}, ...], "duration"}. Gives none for a gesture that
    // is missing, too short, out of order or not finite. A member that is present with
    // the wrong type throws FormatError ("\"x\" is not a number"); the project reads the
    // gesture tolerantly, so to it that also means none.
    static std::optional<MotionRecording> fromJson (const nlohmann::json& value);

    // The position at t seconds, looping over the duration: a negative or later time
    // wraps into it, a time that is not finite counts as 0. After the last point the
    // position glides back to the first. Without points or duration, the centre.
    MotionPosition positionAt (double t) const noexcept;
};

} // namespace quillmere
