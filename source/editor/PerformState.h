// The X/Y pad's state in the editor: whether the waveform plays as a pad, and a gesture being
// recorded from REC XY to the end of its touch.
#pragma once

#include "model/PerformanceState.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace quillmere::plugin
{

// Message thread only. Times are milliseconds of the caller's clock, passed in, so that the
// recording's limits do not depend on when it is read.
class PerformState
{
public:
    bool performMode() const noexcept { return perform; }
    void setPerformMode (bool on) noexcept { perform = on; }

    // Armed, a recording waits for the next touch on a region; it runs from that touch.
    bool recordArmed() const noexcept { return armed; }
    // When the running recording's touch began; 0 while armed and waiting, and when disarmed.
    double recordStartMs() const noexcept { return startMs; }
    // The points so far, each { "time" (s from the first point), "x", "y" }.
    const nlohmann::json& recordedPoints() const noexcept { return points; }

    // Arms a fresh recording: no points, the clock waiting for a touch.
    void arm();
    // A touch began: an armed recording starts over from this point.
    void touchBegan (PerformanceTouch touch, double nowMs);
    // A point of the running recording; points after its first minute are dropped.
    void touchMoved (PerformanceTouch touch, double nowMs);
    // Disarms. The gesture to keep, { "points", "duration" }, when the recording ran at least
    // 0.1 s with two points or more (a longer one is kept as a minute); none otherwise.
    std::optional<nlohmann::json> finish (double nowMs);

    // Puts a running recording's start at this time, as if its touch had begun then: how a
    // test of the whole window reaches a minute-long gesture without waiting for it.
    void moveRecordingStart (double startMsOfClock) noexcept;

private:
    bool perform = false;
    bool armed = false;
    double startMs = 0.0;
    nlohmann::json points = nlohmann::json::array();
};

} // namespace quillmere::plugin
