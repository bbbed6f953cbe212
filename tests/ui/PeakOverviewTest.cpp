// The peak overview: its levels, and its columns against a brute-force minimum and maximum.
#include "WaveformFixtures.h"

#include "ui/PeakOverview.h"

#include <limits>
#include <random>

namespace quillmere::plugin::test
{
namespace
{

TEST (PeakOverview, levelsHalveUntilAtMost2048Blocks)
{
    // 100 frames at 64-sample blocks make two blocks: block 0 holds only the 0.25 samples and
    // block 1 only the -0.5 ones. Two blocks is already no more than 2048, so there is no second
    // level.
    const PeakOverview small (makeSource (100, 1, 48000.0, [] (std::int64_t i, int) { return i < 64 ? 0.25f : -0.5f; }));
    ASSERT_EQ (small.levels().size(), 1u);
    EXPECT_EQ (small.levels()[0].mins.size(), 2u);
    EXPECT_FLOAT_EQ (small.levels()[0].maxs[0], 0.25f);
    EXPECT_FLOAT_EQ (small.levels()[0].mins[1], -0.5f);

    // 262144 frames give 4096 blocks of 64 at level 0. That is over 2048, so one halving to
    // 128-sample blocks gives exactly 2048 and stops.
    const PeakOverview large (makeSource (64 * 4096));
    ASSERT_EQ (large.levels().size(), 2u);
    EXPECT_EQ (large.levels()[0].mins.size(), 4096u);
    EXPECT_EQ (large.levels()[1].mins.size(), 2048u);
    EXPECT_EQ (large.levels()[1].blockSize, 128);
}

TEST (PeakOverview, blocksTakeEveryChannel)
{
    // Only sample 10 is non-zero, and it differs by channel, so block 0's maximum comes from
    // channel 0 and its minimum from channel 1.
    const PeakOverview overview (makeSource (64, 2, 48000.0, [] (std::int64_t i, int c) {
        return i == 10 ? (c == 0 ? 0.9f : -0.8f) : 0.0f;
    }));
    EXPECT_FLOAT_EQ (overview.levels()[0].maxs[0], 0.9f);
    EXPECT_FLOAT_EQ (overview.levels()[0].mins[0], -0.8f);
}

TEST (PeakOverview, nothingToReduceGivesEmptyColumns)
{
    // A default AudioSampleData has no channels, so like a null source there is nothing to reduce.
    const PeakOverview withoutChannels (std::make_shared<AudioSampleData>());
    EXPECT_TRUE (withoutChannels.columns (0.0, 1.0, 100).empty());
    EXPECT_TRUE (PeakOverview (nullptr).columns (0.0, 1.0, 100).empty());

    const PeakOverview overview (makeSource (1000));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double from, to; int count; };
    // Zero or negative counts, a reversed range, a range starting at the end, and NaN at either
    // end must each give no columns.
    for (const auto& c : { Case { 0, 1, 0 }, Case { 0, 1, -3 }, Case { 0.6, 0.4, 10 }, Case { 1, 2, 10 },
                           Case { nan, 1, 10 }, Case { 0, nan, 10 } })
        EXPECT_TRUE (overview.columns (c.from, c.to, c.count).empty()) << c.from << ".." << c.to << " / " << c.count;
}

// Each column, found from its start and width, must hold exactly the extremes of its samples.
void expectColumnsMatchSamples (const AudioSampleData& data, const PeakOverview& overview, double from, double to, int count)
{
    const auto columns = overview.columns (from, to, count);
    const auto n = data.frameCount();
    if (columns.empty())
        return;

    // The width, a fraction of the source, is turned into samples per column and rounded so
    // floating error does not shift the boundaries.
    const auto step = static_cast<std::int64_t> (std::llround (columns.columnWidth * static_cast<double> (n)));
    ASSERT_GE (step, 1);
    const auto first = static_cast<std::int64_t> (std::llround (columns.start * static_cast<double> (n) / static_cast<double> (step)));
    // The first column may begin up to one column after the requested start, never further.
    EXPECT_LE (static_cast<double> (first * step), std::max (0.0, from * static_cast<double> (n)) + static_cast<double> (step));

    for (int c = 0; c < columns.count(); ++c)
    {
        const auto begin = (first + c) * step;
        // The last column can reach past the source, so its samples stop at the final frame.
        const auto end = std::min (begin + step, n);
        ASSERT_LT (begin, n) << "column " << c;
        // Infinite starting bounds let the first sample compared replace them.
        float low = std::numeric_limits<float>::infinity();
        float high = -low;
        for (const auto& channel : data.channels)
            for (auto i = begin; i < end; ++i)
            {
                low = std::min (low, channel[static_cast<std::size_t> (i)]);
                high = std::max (high, channel[static_cast<std::size_t> (i)]);
            }
        // Exact equality holds because a minimum or maximum is one of the stored samples, never a
        // computed value.
        ASSERT_EQ (columns.mins[static_cast<std::size_t> (c)], low) << "column " << c << " of " << from << ".." << to << " / " << count;
        ASSERT_EQ (columns.maxs[static_cast<std::size_t> (c)], high) << "column " << c << " of " << from << ".." << to << " / " << count;
    }
}

TEST (PeakOverview, columnsEqualBruteForceExtremes)
{
    // A fixed seed makes any failing case repeat.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    // One frame, counts either side of a 64-sample block, and long sources that need more than one
    // level.
    for (const auto frames : { 1, 63, 64, 65, 1000, 131071, 400000 })
    {
        for (const auto channels : { 1, 2 })
        {
            const auto data = makeSource (frames, channels, 48000.0, [&] (std::int64_t, int) { return noise (random); });
            const PeakOverview overview (data);

            expectColumnsMatchSamples (*data, overview, 0.0, 1.0, 800);
            expectColumnsMatchSamples (*data, overview, 0.0, 1.0, 1);
            // Twice as many columns as samples asks for columns narrower than one sample.
            expectColumnsMatchSamples (*data, overview, 0.0, 1.0, frames * 2);
            for (int trial = 0; trial < 20; ++trial)
            {
                auto a = unit (random);
                auto b = unit (random);
                // Sorting the two ends keeps the range forward; reversed ranges are covered by the
                // empty-columns test.
                if (a > b)
                    std::swap (a, b);
                // The count lies between 1 and 1200.
                const auto count = 1 + static_cast<int> (unit (random) * 1200.0);
                expectColumnsMatchSamples (*data, overview, a, b, count);
            }
        }
    }
}

TEST (PeakOverview, wholeSourceColumnsStartAtZeroAndCoverTheEnd)
{
    const auto data = makeSource (480000);
    const auto columns = PeakOverview (data).columns (0.0, 1.0, 800);
    ASSERT_FALSE (columns.empty());
    EXPECT_EQ (columns.start, 0.0);
    // The columns, started at zero, must reach at least the source's end.
    EXPECT_GE (columns.start + columns.count() * columns.columnWidth, 1.0);
    // Columns are whole multiples of a level's blocks, at least four of them, so rounding down
    // adds at most a third.
    EXPECT_LE (columns.count(), 800 * 4 / 3 + 1);
}

} // namespace
} // namespace quillmere::plugin::test
