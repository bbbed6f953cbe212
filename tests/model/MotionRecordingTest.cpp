// The recorded X/Y gesture: which JSON makes a recording, the exact refusals of mistyped
// members, and the looping position that glides from the last point back to the first.
#include "model/MotionRecording.h"

#include "model/JsonReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace quillmere
{
// Readable failures instead of the bytes of the record.
void PrintTo (const MotionPosition& p, std::ostream* out)
{
    *out << "(" << p.x << ", " << p.y << ")";
}

namespace
{

using nlohmann::json;

// NaN and the infinities below check that non-finite input is refused and that positionAt still
// gives a defined result for them.
constexpr auto kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kInfinity = std::numeric_limits<double>::infinity();

// One point with members time, x and y. Any JSON type may be passed, so cases can mistype or null
// each member.
json point (json time, json x, json y)
{
    return { { "time", time }, { "x", x }, { "y", y } };
}

// A gesture record; cases pass null or a wrong type here to test refusals.
json gesture (json duration, json points)
{
    return { { "duration", duration }, { "points", points } };
}

// Two well-formed points at 0 and 1 seconds, shared by cases that judge only the duration or the
// record's shape.
const json kTwoPoints = json::array ({ point (0, 0.2, 0.3), point (1, 0.4, 0.5) });

// The duration must be finite and at least 0.1; it is raised to the last point's time and capped
// at 60 seconds. Point times are shifted so the first is 0, may repeat but never decrease, and
// span at most 60 seconds. Coordinates are clamped to 0..1, and at least two points are needed.
// Missing or null members and non-object points give no recording rather than an error.
TEST (MotionRecording, ReadsOnlyGesturesThatCanBePlayed)
{
    struct Case
    {
        const char* what;
        json input;
        std::vector<MotionPoint> points; // empty: no recording
        double duration = 0.0;
    };

    // For "capped at a minute", times 10 and 40 shift to 0 and 30 and the duration 90 becomes 60.
    // For "gap overflows", 1e308 minus -1e308 overflows to infinity, so the span is refused.
    const Case cases[] = {
        { "a number", 5, {} },
        { "a list", json::array ({ kTwoPoints }), {} },
        { "null", nullptr, {} },
        { "no duration", json { { "points", kTwoPoints } }, {} },
        { "null duration", gesture (nullptr, kTwoPoints), {} },
        { "too short", gesture (0.05, kTwoPoints), {} },
        { "shortest", gesture (0.1, json::array ({ point (0, 0, 0), point (0.05, 1, 1) })), { { 0, 0, 0 }, { 0.05, 1, 1 } }, 0.1 },
        { "whole-number duration", gesture (2, kTwoPoints), { { 0, 0.2, 0.3 }, { 1, 0.4, 0.5 } }, 2.0 },
        { "duration not a number", gesture (kNaN, kTwoPoints), {} },
        { "endless duration", gesture (kInfinity, kTwoPoints), {} },
        { "one point", gesture (2, json::array ({ point (0, 0, 0) })), {} },
        { "no points", json { { "duration", 2 } }, {} },
        { "points not a list", gesture (2, json { { "a", point (0, 0, 0) }, { "b", point (1, 1, 1) } }), {} },
        { "capped at a minute", gesture (90, json::array ({ point (10, 0, 0), point (40, 1, 1) })), { { 0, 0, 0 }, { 30, 1, 1 } }, 60.0 },
        { "stretched to the last point", gesture (0.5, json::array ({ point (0, 0, 0), point (10, 1, 1) })), { { 0, 0, 0 }, { 10, 1, 1 } }, 10.0 },
        { "equal times", gesture (2, json::array ({ point (5, 0, 0), point (5, 0.5, 0.5), point (6, 1, 1) })), { { 0, 0, 0 }, { 0, 0.5, 0.5 }, { 1, 1, 1 } }, 2.0 },
        { "negative first time", gesture (2, json::array ({ point (-3, 0, 0), point (-2, 1, 1) })), { { 0, 0, 0 }, { 1, 1, 1 } }, 2.0 },
        { "time going back", gesture (2, json::array ({ point (5, 0, 0), point (4, 1, 1) })), {} },
        { "a whole minute", gesture (2, json::array ({ point (1, 0, 0), point (61, 1, 1) })), { { 0, 0, 0 }, { 60, 1, 1 } }, 60.0 },
        { "beyond a minute", gesture (2, json::array ({ point (0, 0, 0), point (61, 1, 1) })), {} },
        { "gap overflows", gesture (2, json::array ({ point (-1e308, 0, 0), point (1e308, 1, 1) })), {} },
        { "clamped coordinates", gesture (2, json::array ({ point (0, 1.7, -0.3), point (1, -5, 2) })), { { 0, 1, 0 }, { 1, 0, 1 } }, 2.0 },
        { "point without y", gesture (2, json::array ({ point (0, 0, 0), json { { "time", 1 }, { "x", 1 } } })), {} },
        { "point with null x", gesture (2, json::array ({ point (0, 0, 0), point (1, nullptr, 1) })), {} },
        { "point not an object", gesture (2, json::array ({ point (0, 0, 0), 1 })), {} },
        { "x not finite", gesture (2, json::array ({ point (0, kNaN, 0), point (1, 1, 1) })), {} },
        { "time not finite", gesture (2, json::array ({ point (0, 0, 0), point (kInfinity, 1, 1) })), {} },
        { "unknown members ignored",
          json { { "duration", 2 }, { "name", "x" }, { "points", json::array ({ point (0, 0, 0), json { { "time", 1 }, { "x", 1 }, { "y", 1 }, { "pressure", "hard" } } }) } },
          { { 0, 0, 0 }, { 1, 1, 1 } }, 2.0 },
        // The duration and the list are judged before any point is read, and reading stops
        // at the first point that fails: neither mistyped member below is reached.
        { "too short before points", gesture (0.05, json::array ({ point (0, "a", 0), point (1, 1, 1) })), {} },
        { "stops at the first failure", gesture (2, json::array ({ point (5, 0, 0), point (4, 1, 1), point (6, "a", 0) })), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // fromJson must return without throwing for every one of these inputs; a throw fails the
        // test rather than counting as a refusal.
        const auto recording = MotionRecording::fromJson (c.input);

        if (c.points.empty())
        {
            EXPECT_FALSE (recording.has_value());
            continue;
        }

        // ASSERT, so that an unexpected refusal never dereferences an empty optional below.
        ASSERT_TRUE (recording.has_value());
        EXPECT_EQ (recording->points, c.points);
        // Exact comparison: the stored duration must equal the raised or capped value.
        EXPECT_EQ (recording->duration, c.duration);
    }
}

// A member present with a wrong type throws a FormatError naming that member. A missing or null
// member only yields no recording.
TEST (MotionRecording, MistypedMembersAreRefusedByName)
{
    struct Case
    {
        json input;
        const char* message;
    };

    const Case cases[] = {
        { gesture ("2", kTwoPoints), "\"duration\" is not a number" },
        { gesture (true, kTwoPoints), "\"duration\" is not a number" },
        { json { { "duration", json::array ({ 2 }) } }, "\"duration\" is not a number" },
        { gesture (2, json::array ({ point (0, 0, 0), point ("1", 1, 1) })), "\"time\" is not a number" },
        { gesture (2, json::array ({ point (0, 0, 0), point (1, "a", 1) })), "\"x\" is not a number" },
        { gesture (2, json::array ({ point (0, 0, json::array()), point (1, 1, 1) })), "\"y\" is not a number" },
        // A mistyped member counts even beside a missing one.
        { gesture (2, json::array ({ point (0, 0, 0), json { { "x", false } } })), "\"x\" is not a number" },
    };

    for (const auto& c : cases)
    {
        try
        {
            (void) MotionRecording::fromJson (c.input);
            // Reached only if fromJson returned without throwing.
            ADD_FAILURE() << "accepted " << c.input.dump();
        }
        catch (const FormatError& e)
        {
            EXPECT_STREQ (e.what(), c.message) << c.input.dump();
            EXPECT_EQ (e.kind, FormatError::Kind::malformed);
        }

        // The project reads its gesture tolerantly: to it a refusal is no recording.
        EXPECT_FALSE (readTolerantly ([&] { return MotionRecording::fromJson (c.input); }).has_value());
    }
}

// With points (0: 0, 0) and (1: 1, 0) and duration 2, the position moves from the last point back
// to the first between times 1 and 2. Time wraps modulo the duration, and NaN or an infinity gives
// the first point.
TEST (MotionRecording, PositionInterpolatesAndGlidesBackBeforeTheLoop)
{
    // Built directly, bypassing fromJson's checks: points as time, x, y, then the duration.
    const MotionRecording recording { { { 0, 0, 0 }, { 1, 1, 0 } }, 2.0 };

    struct Case
    {
        double t;
        MotionPosition expected;
    };

    // -1.75 wraps to 0.25, a quarter of the way along the first segment, and 1e6 + 1.5 wraps to
    // 1.5.
    const Case cases[] = {
        { 0.0, { 0, 0 } },
        { 0.5, { 0.5, 0 } },
        { 1.0, { 1, 0 } },
        { 1.5, { 0.5, 0 } },  // halfway back to the first point
        { 1.75, { 0.25, 0 } },
        { 2.0, { 0, 0 } },
        { 2.5, { 0.5, 0 } },
        { -0.5, { 0.5, 0 } }, // the same as 1.5
        { -1.75, { 0.25, 0 } },
        { -0.0, { 0, 0 } },
        { 1e6 + 1.5, { 0.5, 0 } },
        { kNaN, { 0, 0 } },
        { kInfinity, { 0, 0 } },
        { -kInfinity, { 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (recording.positionAt (c.t), c.expected) << "t = " << c.t;
}

// Position repeats with the duration, checked at shifts of one, minus one and three durations.
TEST (MotionRecording, PositionLoopsOverTheDuration)
{
    // The duration 2.5 is kept because it lies past the last point at 1.9. Two points share time
    // 0.3.
    const auto recording = MotionRecording::fromJson (gesture (2.5, json::array ({
        point (0, 0.1, 0.9), point (0.3, 0.7, 0.2), point (0.3, 0.4, 0.4), point (1.1, 1.0, 0.0), point (1.9, 0.2, 0.6) })));
    ASSERT_TRUE (recording.has_value());

    const double d = recording->duration;

    // Repeated 0.01 steps make t drift slightly, which does not matter because every comparison is
    // made from the same t.
    for (double t = -7.0; t <= 7.0; t += 0.01)
    {
        const auto here = recording->positionAt (t);

        for (const double other : { t + d, t - d, t + 3 * d })
        {
            const auto there = recording->positionAt (other);
            EXPECT_NEAR (here.x, there.x, 1e-9) << "t = " << t << ", " << other;
            EXPECT_NEAR (here.y, there.y, 1e-9) << "t = " << t << ", " << other;
        }
    }
}

// The bound 2 * step * 2 is twice the steepest slope, 2 per second on the first segment where x
// rises by 1 in 0.5 seconds. Any jump exceeds it.
TEST (MotionRecording, LoopIsContinuousThroughTheWrap)
{
    // With the last point short of the duration the gesture has no jump anywhere, the wrap
    // included: the largest step between close samples stays proportional to the step.
    const auto recording = MotionRecording::fromJson (gesture (4, json::array ({
        point (0, 0.0, 1.0), point (0.5, 1.0, 1.0), point (2.0, 1.0, 0.0), point (3.0, 0.5, 0.5) })));
    ASSERT_TRUE (recording.has_value());

    const double step = 0.001;
    // Starting one step before zero makes the first comparison cross the wrap, from just under the
    // duration back to 0.
    auto previous = recording->positionAt (-step);

    // Two full durations, so the wrap at 4 is also crossed inside the loop.
    for (double t = 0.0; t <= 2 * recording->duration; t += step)
    {
        const auto here = recording->positionAt (t);
        EXPECT_LE (std::abs (here.x - previous.x), 2.0 * step * 2.0) << "t = " << t;
        EXPECT_LE (std::abs (here.y - previous.y), 2.0 * step * 2.0) << "t = " << t;
        previous = here;
    }

    // The glide runs from the last point to the first over the remaining second.
    EXPECT_EQ (recording->positionAt (3.0), (MotionPosition { 0.5, 0.5 }));
    // 3.5 is halfway through the glide from (0.5, 0.5) at 3 to (0, 1) at 4.
    EXPECT_EQ (recording->positionAt (3.5), (MotionPosition { 0.25, 0.75 }));
    // -0.5 wraps to 3.5.
    EXPECT_EQ (recording->positionAt (-0.5), (MotionPosition { 0.25, 0.75 }));
}

TEST (MotionRecording, PositionFollowsEveryPointOfALongGesture)
{
    // Points sampled from straight lines at irregular times, the last at the duration:
    // interpolating them must give the lines back, whichever segment the search lands in.
    const double duration = 50.0;
    std::vector<MotionPoint> points;

    // The sine makes each step vary between 0.05 and 0.45 seconds, giving segments of irregular
    // length.
    for (double t = 0.0; t < duration; t += 0.05 + 0.4 * std::abs (std::sin (t * 7.0)))
        points.push_back ({ t, t / duration, 1.0 - t / duration });

    // A final point exactly at the duration leaves no glide segment, so the lines hold up to the
    // end.
    points.push_back ({ duration, 1.0, 0.0 });
    const MotionRecording recording { points, duration };

    // u stays below the duration, so no sample wraps.
    for (double u = 0.0; u < duration; u += 0.0137)
    {
        // Interpolating between points on a straight line lands on that line, so only rounding
        // separates the result from u / duration.
        const auto position = recording.positionAt (u);
        EXPECT_NEAR (position.x, u / duration, 1e-12) << "u = " << u;
        EXPECT_NEAR (position.y, 1.0 - u / duration, 1e-12) << "u = " << u;
    }
}

// Of points sharing a time, the later one is used at that time, and interpolation onward starts
// from it.
TEST (MotionRecording, EqualTimesTakeTheLaterPoint)
{
    const MotionRecording recording { { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 0, 1 } }, 2.0 };

    // At 0.0 the second point is returned, not the first.
    EXPECT_EQ (recording.positionAt (0.0), (MotionPosition { 1, 1 }));
    // Halfway from (1, 1) at time 0 to (0, 1) at time 1.
    EXPECT_EQ (recording.positionAt (0.5), (MotionPosition { 0.5, 1 }));
}

// Without a usable duration or at least two points, positionAt gives the centre (0.5, 0.5) for
// every t, NaN included. A single point is returned as it is.
TEST (MotionRecording, DegenerateRecordingsNeverDivideByZero)
{
    struct Case
    {
        const char* what;
        MotionRecording recording;
        MotionPosition expected;
    };

    // "empty" is a default-constructed recording with no points.
    const Case cases[] = {
        { "empty", {}, { 0.5, 0.5 } },
        { "no duration", { { { 0, 0, 0 }, { 1, 1, 1 } }, 0.0 }, { 0.5, 0.5 } },
        { "negative duration", { { { 0, 0, 0 }, { 1, 1, 1 } }, -2.0 }, { 0.5, 0.5 } },
        { "duration not a number", { { { 0, 0, 0 }, { 1, 1, 1 } }, kNaN }, { 0.5, 0.5 } },
        { "one point", { { { 0, 0.2, 0.8 } }, 1.0 }, { 0.2, 0.8 } },
    };

    for (const auto& c : cases)
        for (const double t : { -3.7, 0.0, 0.25, 1.0, 12.5, kNaN })
            EXPECT_EQ (c.recording.positionAt (t), c.expected) << c.what << ", t = " << t;
}

} // namespace
} // namespace quillmere
