// Beat ticks: the head's position at each click for every kind of motion, and the look of
// past, present and future ticks.
#include "WaveformFixtures.h"

#include "ui/BeatTicks.h"

#include <limits>

namespace quillmere::plugin::test
{
namespace
{

TEST (BeatTicks, headPositionAtAClick)
{
    // By the cases below, the four numbers of a motion act as head position, travel per unit of w,
    // region start and region end; expected is the head position w away from now, or -1.0 when
    // there is none.
    struct Case { const char* what; RegionMotion motion; double w; double expected; };
    // Worked cases: ping-pong after a turn goes 0.05 − 0.5 × 0.4 = −0.15 and reflects off 0 to
    // 0.15. Turning at the end goes 0.9 + 0.2 = 1.1 and reflects off 1 to 0.9. Wrap forward also
    // reaches 1.1 and wraps to 0.1. Once, beyond its end, reaches 1.1 and gives −1.0. Still motion
    // and a zero-width region keep 0.3.
    const Case cases[] = {
        // Ping-pong: clicks already played lie behind the head, not mirrored ahead of it.
        { "ping-pong forward, past", { 0.5, 0.5, 0.0, 1.0, MotionMode::pingPong }, -0.2, 0.4 },
        { "ping-pong forward, future", { 0.5, 0.5, 0.0, 1.0, MotionMode::pingPong }, 0.2, 0.6 },
        { "ping-pong backward, past", { 0.5, -0.5, 0.0, 1.0, MotionMode::pingPong }, -0.2, 0.6 },
        { "ping-pong backward, future", { 0.5, -0.5, 0.0, 1.0, MotionMode::pingPong }, 0.2, 0.4 },
        { "ping-pong after a turn at 0", { 0.05, 0.5, 0.0, 1.0, MotionMode::pingPong }, -0.4, 0.15 },
        { "ping-pong turning at the end", { 0.9, 0.5, 0.0, 1.0, MotionMode::pingPong }, 0.4, 0.9 },
        { "ping-pong in a region", { 0.5, 0.1, 0.4, 0.6, MotionMode::pingPong }, 0.5, 0.55 },
        { "wrap forward", { 0.5, 0.5, 0.0, 1.0, MotionMode::wrap }, 1.2, 0.1 },
        { "wrap, past", { 0.1, 0.5, 0.0, 1.0, MotionMode::wrap }, -0.4, 0.9 },
        { "wrap in a region", { 0.25, 0.1, 0.2, 0.4, MotionMode::wrap }, 1.0, 0.35 },
        { "once, ahead", { 0.5, 0.5, 0.0, 1.0, MotionMode::once }, 0.4, 0.7 },
        { "once, beyond its end", { 0.5, 0.5, 0.0, 1.0, MotionMode::once }, 1.2, -1.0 },
        { "still", { 0.3, 0.5, 0.0, 1.0, MotionMode::still }, 2.0, 0.3 },
        { "a region of no width", { 0.3, 0.5, 0.3, 0.3, MotionMode::wrap }, 2.0, 0.3 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (motionPositionAt (c.motion, c.w), c.expected, 1e-9) << c.what;
}

TEST (BeatTicks, pastPresentAndFutureLook)
{
    // 120 BPM in 4/4: a click every 0.5 s, a downbeat every fourth. Now is click 4 (a downbeat).
    const RegionMotion motion { 0.5, 0.25, 0.0, 1.0, MotionMode::wrap };
    std::vector<BeatTick> ticks;
    appendBeatTicks (motion, 2.0, 120.0, 2, ticks);

    // Clicks 3 (past), 4 (now) and 5..11 (look-ahead of 3.92 s).
    ASSERT_EQ (ticks.size(), 9u);
    EXPECT_FALSE (ticks[0].downbeat);
    // Here w is seconds from now: click 3 lies 0.5 s back, and 0.25 × −0.5 moves the head 0.125
    // back from 0.5.
    EXPECT_NEAR (ticks[0].position, 0.5 - 0.125, 1e-9);
    // Played clicks fade: the one just before now keeps 0.9 × (1/6)² alpha, and its width is
    // (0.5/6 + 0.5) × 2.5 ≈ 1.46 px.
    EXPECT_NEAR (ticks[0].alpha, 0.9 * (1.0 / 6.0) * (1.0 / 6.0), 1e-9);
    EXPECT_NEAR (ticks[0].width, (0.5 / 6.0 + 0.5) * 2.5, 1e-9);

    EXPECT_TRUE (ticks[1].downbeat);
    EXPECT_NEAR (ticks[1].position, 0.5, 1e-9);
    // The click at now keeps the full 0.9 alpha and, as a downbeat, is 3 px wide.
    EXPECT_NEAR (ticks[1].alpha, 0.9, 1e-9);
    EXPECT_NEAR (ticks[1].width, 3.0, 1e-9);

    EXPECT_FALSE (ticks[2].downbeat);
    // Future clicks fade linearly over the 3.92 s look-ahead. Click 5, 0.5 s ahead, gets (1 −
    // 0.5/3.92) × 0.32 plus a base of 0.18 for a plain beat and is 1.25 px wide.
    EXPECT_NEAR (ticks[2].alpha, (1.0 - 0.5 / 3.92) * 0.32 + 0.18, 1e-9);
    EXPECT_NEAR (ticks[2].width, 1.25, 1e-9);
    // Index 5 is click 8, which is 2.0 s ahead and a downbeat because 8 is a multiple of 4;
    // downbeats take a base of 0.3 and 2 px.
    EXPECT_TRUE (ticks[5].downbeat);
    EXPECT_NEAR (ticks[5].alpha, (1.0 - 2.0 / 3.92) * 0.32 + 0.3, 1e-9);
    EXPECT_NEAR (ticks[5].width, 2.0, 1e-9);
}

TEST (BeatTicks, stillMotionShowsOnlyWhatWasPlayed)
{
    std::vector<BeatTick> ticks;
    // Still motion with zero travel gets only the played clicks at 1.5 s and 2.0 s, both at the
    // fixed 0.3, and no look-ahead.
    appendBeatTicks ({ 0.3, 0.0, 0.0, 1.0, MotionMode::still }, 2.0, 120.0, 2, ticks);
    ASSERT_EQ (ticks.size(), 2u); // clicks at 1.5 s and 2.0 s
    for (const auto& tick : ticks)
        EXPECT_DOUBLE_EQ (tick.position, 0.3);
}

TEST (BeatTicks, limitsHold)
{
    // Four busy regions share 48 ticks.
    std::vector<BeatTick> ticks;
    // At 600 BPM a click lands every 0.1 s, so one region alone has about 41 clicks in view. Four
    // regions ask for far more than kMaxBeatTicks, and the shared vector stops at that cap.
    for (int region = 0; region < 4; ++region)
        appendBeatTicks ({ 0.5, 0.001, 0.0, 1.0, MotionMode::wrap }, 10.0, 600.0, 2, ticks);
    EXPECT_EQ (ticks.size(), static_cast<std::size_t> (kMaxBeatTicks));

    // An absurd tempo walks no more than 512 clicks.
    std::vector<BeatTick> many;
    // At 10^6 BPM the 3.92 s look-ahead spans about 65,000 clicks; with the last argument at
    // 100000, the result stops at kMaxClickIndices, not kMaxBeatTicks.
    appendBeatTicks ({ 0.5, 0.001, 0.0, 1.0, MotionMode::wrap }, 10.0, 1.0e6, 2, many, 100000);
    EXPECT_EQ (many.size(), static_cast<std::size_t> (kMaxClickIndices));
}

TEST (BeatTicks, noTicksWithoutATimeOrATempo)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const RegionMotion motion { 0.5, 0.25, 0.0, 1.0, MotionMode::wrap };
    struct Case { double time, tempo; };
    // Each of these leaves the vector empty: negative and NaN times, zero, negative and NaN
    // tempos, and a time of 10^300 s, whose click index at 120 BPM (2 × 10^300) is far beyond any
    // integer range.
    for (const auto& c : { Case { -1.0, 120.0 }, Case { nan, 120.0 }, Case { 1.0, 0.0 }, Case { 1.0, -5.0 },
                           Case { 1.0, nan }, Case { 1.0e300, 120.0 } })
    {
        std::vector<BeatTick> ticks;
        appendBeatTicks (motion, c.time, c.tempo, 2, ticks);
        EXPECT_TRUE (ticks.empty()) << c.time << " s at " << c.tempo;
    }
}

} // namespace
} // namespace quillmere::plugin::test
