// The motion player: when it plays, the loop from the last point back to the first, exact
// following without smoothing, the smoothing time constant, and tables it cannot play.
#include "engine/modulation/MotionPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillmere
{
namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// x rises from 0 at the first point to 1 at the last; y falls from 1 to 0.
MotionTable rampTable (double duration)
{
    MotionTable table;
    for (int i = 0; i < MotionTable::kPointCount; ++i)
    {
        table.x[static_cast<std::size_t> (i)] = static_cast<float> (i) / 1023.0f;
        table.y[static_cast<std::size_t> (i)] = 1.0f - static_cast<float> (i) / 1023.0f;
    }
    table.duration = duration;
    return table;
}

TEST (MotionPlayerTest, PlaysOnlyWhenEnabledWithATable)
{
    const auto table = rampTable (1.0);
    MotionPlayer player;
    EXPECT_FALSE (player.next (64, 48000.0, 0.0).active);

    player.setEnabled (true);
    EXPECT_FALSE (player.next (64, 48000.0, 0.0).active) << "enabled without a table";

    player.load (&table);
    auto point = player.next (512, 1024.0, 0.5);
    EXPECT_TRUE (point.active);
    EXPECT_EQ (point.x, 0.0) << "starts at the first point, unsmoothed";
    EXPECT_EQ (point.y, 1.0);

    // Enabling again changes nothing: the phase goes on from half way.
    player.setEnabled (true);
    point = player.next (512, 1024.0, 0.0);
    EXPECT_NEAR (point.x, 0.5 * 1024.0 / 1023.0, 1e-6);

    // Switching off and on starts again from the first point, with no glide from the old one.
    player.setEnabled (false);
    EXPECT_FALSE (player.next (64, 48000.0, 0.5).active);
    player.setEnabled (true);
    point = player.next (64, 48000.0, 0.5);
    EXPECT_TRUE (point.active);
    EXPECT_EQ (point.x, 0.0);

    player.load (nullptr);
    EXPECT_FALSE (player.isLoaded());
    EXPECT_FALSE (player.next (64, 48000.0, 0.0).active);
}

TEST (MotionPlayerTest, WrapsFromTheLastPointToTheFirstWithinTheLastStretch)
{
    // Durations and block lengths of powers of two keep every phase exact, so the point that
    // plays at each block is known independently: the ramp up to the last point, then straight
    // back to the first within the last 1/1024 of the duration.
    struct Case
    {
        double duration;
        double sampleRate;
        std::int64_t blockLength;
    };
    const Case cases[] = {
        { 1.0, 8192.0, 1 },     // 8 blocks per point
        { 2.0, 4096.0, 3 },     // 0.375 points per block, wrapping off the grid
        { 0.5, 65536.0, 7 },    // 0.21875 points per block
    };

    for (const auto& c : cases)
    {
        const auto table = rampTable (c.duration);
        MotionPlayer player;
        player.load (&table);
        player.setEnabled (true);

        const double dt = static_cast<double> (c.blockLength) / c.sampleRate;
        const auto blocks = static_cast<std::int64_t> (std::ceil (3.0 * c.duration / dt));
        std::int64_t lastStretchBlocks = 0;
        for (std::int64_t k = 0; k < blocks; ++k)
        {
            const double p = std::fmod (static_cast<double> (k) * dt, c.duration) / c.duration * 1024.0;
            const bool inLastStretch = p >= 1023.0;
            lastStretchBlocks += inLastStretch ? 1 : 0;
            const double expectedX = inLastStretch ? 1.0 - (p - 1023.0) : p / 1023.0;

            const auto point = player.next (c.blockLength, c.sampleRate, 0.0);
            ASSERT_TRUE (point.active);
            ASSERT_NEAR (point.x, expectedX, 1e-6) << "duration " << c.duration << " block " << k;
            ASSERT_NEAR (point.y, 1.0 - expectedX, 1e-6) << "duration " << c.duration << " block " << k;
        }
        EXPECT_GT (lastStretchBlocks, 0) << "duration " << c.duration;
    }
}

TEST (MotionPlayerTest, NoSmoothingFollowsTheTableExactly)
{
    MotionTable table;
    for (int i = 0; i < MotionTable::kPointCount; ++i)
    {
        table.x[static_cast<std::size_t> (i)] = static_cast<float> (0.5 + 0.5 * std::sin (i * 0.37));
        table.y[static_cast<std::size_t> (i)] = static_cast<float> ((i * 7919) % 1000) / 1000.0f;
    }
    table.duration = 1.0;

    MotionPlayer player;
    player.load (&table);
    player.setEnabled (true);

    // One point per block: every block plays its point exactly, around the loop twice.
    for (int k = 0; k < 2 * MotionTable::kPointCount; ++k)
    {
        const auto point = player.next (1, 1024.0, 0.0);
        const auto i = static_cast<std::size_t> (k % MotionTable::kPointCount);
        ASSERT_EQ (point.x, static_cast<double> (table.x[i])) << "block " << k;
        ASSERT_EQ (point.y, static_cast<double> (table.y[i])) << "block " << k;
    }
}

TEST (MotionPlayerTest, SmoothingGlidesWithItsTimeConstant)
{
    // A gesture that jumps from 0 to 1 half way through a 10 s loop, played in 1 ms blocks.
    MotionTable table;
    for (std::size_t i = 512; i < table.x.size(); ++i)
        table.x[i] = table.y[i] = 1.0f;
    table.duration = 10.0;

    for (const double seconds : { 0.5, 0.1, 0.02 })
    {
        MotionPlayer player;
        player.load (&table);
        player.setEnabled (true);

        // The table reaches 1 at 5 s (block 5000); after one time constant more, 1/e of the
        // distance still left then remains.
        double leftAtJump = 0.0;
        const auto oneTimeConstant = static_cast<std::int64_t> (std::llround (seconds * 1000.0));
        for (std::int64_t k = 0; k <= 5000 + oneTimeConstant; ++k)
        {
            const auto point = player.next (48, 48000.0, seconds);
            ASSERT_GE (point.x, 0.0);
            ASSERT_LT (point.x, 1.0);
            ASSERT_EQ (point.x, point.y);
            if (k == 5000)
                leftAtJump = 1.0 - point.x;
            if (k == 5000 + oneTimeConstant)
            {
                EXPECT_NEAR ((1.0 - point.x) / leftAtJump, std::exp (-1.0), 1e-9) << "time " << seconds;
            }
        }
        EXPECT_GT (leftAtJump, 0.0);
    }
}

TEST (MotionPlayerTest, ATableWithoutAPlayableDurationCountsAsNone)
{
    const auto good = rampTable (2.0);
    for (const double duration : { 0.0, -0.0, -1.0, kNaN, kInf, -kInf })
    {
        auto bad = rampTable (2.0);
        bad.duration = duration;

        MotionPlayer player;
        player.setEnabled (true);
        player.load (&bad);
        EXPECT_FALSE (player.isLoaded()) << "duration " << duration;
        for (int k = 0; k < 10; ++k)
            EXPECT_FALSE (player.next (512, 48000.0, 0.1).active) << "duration " << duration;

        // It also replaces a table that played.
        player.load (&good);
        EXPECT_TRUE (player.next (512, 48000.0, 0.1).active);
        player.load (&bad);
        EXPECT_FALSE (player.next (512, 48000.0, 0.1).active) << "duration " << duration;
    }
}

TEST (MotionPlayerTest, ABlockWithoutAFiniteLengthHoldsThePoint)
{
    struct Case
    {
        std::int64_t blockLength;
        double sampleRate;
    };
    const Case cases[] = { { 64, 0.0 }, { 64, kNaN }, { 64, -48000.0 }, { -64, 48000.0 }, { 64, kInf } };

    const auto table = rampTable (1.0);
    for (const auto& c : cases)
    {
        MotionPlayer player;
        player.load (&table);
        player.setEnabled (true);
        for (int k = 0; k < 4; ++k)
        {
            const auto point = player.next (c.blockLength, c.sampleRate, 0.05);
            EXPECT_TRUE (point.active);
            EXPECT_EQ (point.x, 0.0) << "rate " << c.sampleRate << " length " << c.blockLength;
            EXPECT_EQ (point.y, 1.0) << "rate " << c.sampleRate << " length " << c.blockLength;
        }
        // A good block afterwards plays on from the start.
        EXPECT_EQ (player.next (512, 1024.0, 0.0).x, 0.0);
        EXPECT_NEAR (player.next (512, 1024.0, 0.0).x, 0.5 * 1024.0 / 1023.0, 1e-6);
    }
}

} // namespace
} // namespace quillmere
