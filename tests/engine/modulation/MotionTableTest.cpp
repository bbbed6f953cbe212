// The motion table made from a recorded gesture: points sampled across the loop, including
// the glide from the last recorded point back to the first.
#include "engine/modulation/MotionPlayer.h"
#include "engine/modulation/MotionTable.h"
#include "model/MotionRecording.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{

TEST (MotionTableTest, SamplesTheLoopingGestureAcrossItsDuration)
{
    // Right to the top-right corner by half way, up to the corner by three quarters, then
    // back to the start: at any duration the table holds the same shape.
    struct Expected
    {
        std::size_t index;
        float x;
        float y;
    };
    const Expected shape[] = {
        { 0, 0.0f, 0.0f },   { 256, 0.5f, 0.25f }, { 512, 1.0f, 0.5f }, { 640, 1.0f, 0.75f },
        { 768, 1.0f, 1.0f }, { 896, 0.5f, 0.5f },  { 1023, 1.0f / 256.0f, 1.0f / 256.0f },
    };

    for (const double duration : { 1.0, 3.0, 0.1, 60.0 })
    {
        MotionRecording recording;
        recording.points = { { 0.0, 0.0, 0.0 }, { 0.5 * duration, 1.0, 0.5 }, { 0.75 * duration, 1.0, 1.0 } };
        recording.duration = duration;

        const auto table = makeMotionTable (recording);
        EXPECT_EQ (table.duration, duration);
        for (const auto& point : shape)
        {
            EXPECT_NEAR (table.x[point.index], point.x, 1e-6) << "duration " << duration << " point " << point.index;
            EXPECT_NEAR (table.y[point.index], point.y, 1e-6) << "duration " << duration << " point " << point.index;
        }
    }
}

TEST (MotionTableTest, AnEmptyRecordingMakesATableThatDoesNotPlay)
{
    const auto table = makeMotionTable (MotionRecording {});
    EXPECT_EQ (table.duration, 0.0);

    MotionPlayer player;
    player.setEnabled (true);
    player.load (&table);
    EXPECT_FALSE (player.next (512, 48000.0, 0.0).active);
}

} // namespace
} // namespace quillmere
