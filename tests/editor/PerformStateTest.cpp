// Recording a gesture on the X/Y pad: the clock starts at the touch, the first minute is kept,
// and what is too short, too sparse or never touched is dropped. Times are handed in, so the
// limits are checked exactly.
#include "editor/PerformState.h"

#include <gtest/gtest.h>

namespace quillmere::plugin::test
{
namespace
{

constexpr double kTouchMs = 10'000.0; // any reading of the clock after its start

nlohmann::json point (double time, double x, double y)
{
    return { { "time", time }, { "x", x }, { "y", y } };
}

TEST (PerformState, KeepsTheFirstMinuteFromTheTouch)
{
    PerformState state;
    state.arm();
    EXPECT_TRUE (state.recordArmed());
    EXPECT_EQ (state.recordStartMs(), 0.0); // waiting for a touch, not timing the click
    state.touchMoved ({ 0.9, 0.9 }, kTouchMs - 500.0); // before any touch: not a point
    EXPECT_TRUE (state.recordedPoints().empty());

    state.touchBegan ({ 0.1, 0.2 }, kTouchMs);
    state.touchMoved ({ 0.3, 0.4 }, kTouchMs + 250.0);
    state.touchMoved ({ 0.5, 0.6 }, kTouchMs + 60'000.0);  // the last moment of the minute
    state.touchMoved ({ 0.7, 0.8 }, kTouchMs + 60'001.0);  // one millisecond too late
    const auto gesture = state.finish (kTouchMs + 75'000.0);

    ASSERT_TRUE (gesture.has_value());
    const nlohmann::json expected {
        { "points", { point (0.0, 0.1, 0.2), point (0.25, 0.3, 0.4), point (60.0, 0.5, 0.6) } },
        { "duration", 60.0 },
    };
    EXPECT_EQ (*gesture, expected);
    EXPECT_FALSE (state.recordArmed());
    EXPECT_EQ (state.recordStartMs(), 0.0);
    EXPECT_TRUE (state.recordedPoints().empty());
}

TEST (PerformState, WhatRecordsNothing)
{
    struct Case
    {
        const char* what;
        bool arm;
        int points;           // moves after the touch, each 100 ms apart; -1 for no touch
        double releaseAfterMs; // from the touch
    };
    const Case cases[] {
        { "never armed", false, 3, 1'000.0 },
        { "armed, never touched", true, -1, 1'000.0 },
        { "a touch without movement", true, 0, 1'000.0 },
        { "shorter than 0.1 s", true, 1, 99.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PerformState state;
        if (c.arm)
            state.arm();
        if (c.points >= 0)
        {
            state.touchBegan ({ 0.5, 0.5 }, kTouchMs);
            for (int i = 1; i <= c.points; ++i)
                state.touchMoved ({ 0.5 + 0.1 * i, 0.5 }, kTouchMs + std::min (100.0 * i, c.releaseAfterMs));
        }
        EXPECT_FALSE (state.finish (kTouchMs + c.releaseAfterMs).has_value());
        EXPECT_FALSE (state.recordArmed());
        EXPECT_EQ (state.recordStartMs(), 0.0);
        EXPECT_TRUE (state.recordedPoints().empty());
    }

    // At exactly 0.1 s with two points the gesture is kept: the limit is inclusive.
    PerformState state;
    state.arm();
    state.touchBegan ({ 0.5, 0.5 }, kTouchMs);
    state.touchMoved ({ 0.6, 0.5 }, kTouchMs + 50.0);
    const auto kept = state.finish (kTouchMs + 100.0);
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ ((*kept)["duration"], 0.1);
}

TEST (PerformState, EachTouchStartsTheRecordingOver)
{
    PerformState state;
    state.arm();
    state.touchBegan ({ 0.1, 0.1 }, kTouchMs);
    state.touchMoved ({ 0.2, 0.2 }, kTouchMs + 40'000.0);
    state.touchBegan ({ 0.6, 0.6 }, kTouchMs + 50'000.0);
    EXPECT_EQ (state.recordStartMs(), kTouchMs + 50'000.0);
    ASSERT_EQ (state.recordedPoints().size(), 1u);
    EXPECT_EQ (state.recordedPoints()[0], point (0.0, 0.6, 0.6));

    // Timed from the second touch: 30 s later is inside its minute.
    state.touchMoved ({ 0.7, 0.7 }, kTouchMs + 80'000.0);
    const auto gesture = state.finish (kTouchMs + 80'000.0);
    ASSERT_TRUE (gesture.has_value());
    EXPECT_EQ ((*gesture)["points"].size(), 2u);
    EXPECT_EQ ((*gesture)["duration"], 30.0);

    // Perform mode is a switch of its own; leaving it is the editor's call to finish.
    EXPECT_FALSE (state.performMode());
    state.setPerformMode (true);
    EXPECT_TRUE (state.performMode());
}

} // namespace
} // namespace quillmere::plugin::test
