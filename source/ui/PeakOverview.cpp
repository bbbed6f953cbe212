// Building the overview levels and reducing a stretch of the source to columns.
#include "ui/PeakOverview.h"

#include <cmath>
#include <limits>

namespace quillmere::plugin
{

// Levels are built finest first: blocks of kFinestBlockSize samples with the last one partial,
// then halvings. For 130 frames, (130 + 63) / 64 gives 3 blocks, and the third covers only samples
// 128 and 129.
PeakOverview::PeakOverview (std::shared_ptr<const AudioSampleData> sourceToUse)
    : source (std::move (sourceToUse)),
      frameCount (source != nullptr ? source->frameCount() : 0)
{
    // A null source, or one without frames, leaves no levels, and columns() returns empty because
    // frameCount is zero.
    if (frameCount <= 0)
        return;

    Level finest;
    finest.blockSize = kFinestBlockSize;
    const auto blocks = (frameCount + kFinestBlockSize - 1) / kFinestBlockSize;
    finest.mins.resize (static_cast<std::size_t> (blocks));
    finest.maxs.resize (static_cast<std::size_t> (blocks));
    for (std::int64_t b = 0; b < blocks; ++b)
        columnFromSamples (b * kFinestBlockSize, std::min ((b + 1) * kFinestBlockSize, frameCount),
                           finest.mins[static_cast<std::size_t> (b)], finest.maxs[static_cast<std::size_t> (b)]);
    levelList.push_back (std::move (finest));

    while (static_cast<std::int64_t> (levelList.back().mins.size()) > kMaxCoarsestBlocks)
    {
        // `finer` refers into levelList and is not used after the push_back, which may reallocate
        // the vector.
        const auto& finer = levelList.back();
        const auto finerCount = finer.mins.size();
        Level coarser;
        coarser.blockSize = finer.blockSize * 2;
        const auto count = (finerCount + 1) / 2;
        coarser.mins.resize (count);
        coarser.maxs.resize (count);
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto a = 2 * i;
            // With an odd count, the last coarse block reads its single finer block twice, so 5
            // blocks become 3.
            const auto b = std::min (a + 1, finerCount - 1);
            coarser.mins[i] = std::min (finer.mins[a], finer.mins[b]);
            coarser.maxs[i] = std::max (finer.maxs[a], finer.maxs[b]);
        }
        levelList.push_back (std::move (coarser));
    }
}

// Every channel must hold at least `end` samples. An empty range, or no channels, leaves low at
// +infinity and high at -infinity.
void PeakOverview::columnFromSamples (std::int64_t first, std::int64_t end, float& low, float& high) const
{
    low = std::numeric_limits<float>::infinity();
    high = -std::numeric_limits<float>::infinity();
    for (const auto& channel : source->channels)
    {
        for (auto i = first; i < end; ++i)
        {
            const auto sample = channel[static_cast<std::size_t> (i)];
            low = std::min (low, sample);
            high = std::max (high, sample);
        }
    }
}

// Example: 1,000,000 frames, from 0 to 0.5, count 500 gives 1000 samples per column. The levels
// are 64, 128, 256 and 512, and 128 × 4 ≤ 1000 < 256 × 4 picks 128. The step rounds down to 896,
// and the stretch takes ceil(500000 / 896) = 559 columns, more than count.
PeakColumns PeakOverview::columns (double from, double to, int count) const
{
    PeakColumns result;
    if (count <= 0 || frameCount <= 0 || ! std::isfinite (from) || ! std::isfinite (to))
        return result;

    const auto n = static_cast<double> (frameCount);
    // Far beyond any source, and small enough for every product below to stay exact.
    constexpr double kLargestStep = 4.0e15;
    // A reversed stretch gives a negative quotient that the clamp raises to 1, and the column
    // range below then comes out empty.
    const auto perColumn = std::trunc ((n * to - n * from) / static_cast<double> (count));
    auto samplesPerColumn = static_cast<std::int64_t> (std::clamp (perColumn, 1.0, kLargestStep));

    const Level* level = nullptr;
    // Levels run finest first, so the last match is the coarsest level that fits four blocks to a
    // column. Below 256 samples per column none fits, and the columns read samples directly.
    for (const auto& candidate : levelList)
        if (candidate.blockSize * kMinBlocksPerColumn <= samplesPerColumn)
            level = &candidate;
    if (level != nullptr)
        samplesPerColumn -= samplesPerColumn % level->blockSize;

    const auto step = static_cast<double> (samplesPerColumn);
    // Columns sit on a grid of `step` samples from the source's start, not from `from`, so
    // result.start can lie before it. The 1e-6 nudges keep a bound that rounding puts just off a
    // grid line from adding a column.
    const auto firstColumn = std::max (0.0, std::floor (n * from / step + 1e-6));
    const auto endColumn = std::min (std::ceil (n / step), std::ceil (n * to / step - 1e-6));
    if (! (firstColumn < endColumn))
        return result;

    const auto a = static_cast<std::int64_t> (firstColumn);
    const auto b = static_cast<std::int64_t> (endColumn);
    result.mins.resize (static_cast<std::size_t> (b - a));
    result.maxs.resize (static_cast<std::size_t> (b - a));

    for (auto c = a; c < b; ++c)
    {
        auto& low = result.mins[static_cast<std::size_t> (c - a)];
        auto& high = result.maxs[static_cast<std::size_t> (c - a)];
        if (level == nullptr)
        {
            columnFromSamples (c * samplesPerColumn, std::min ((c + 1) * samplesPerColumn, frameCount), low, high);
            continue;
        }

        // Because samplesPerColumn is a multiple of the block size, column c covers exactly the
        // blocks from c × blocksPerColumn. The bound on levelCount cuts the last, partial column.
        const auto blocksPerColumn = samplesPerColumn / level->blockSize;
        const auto levelCount = static_cast<std::int64_t> (level->mins.size());
        low = std::numeric_limits<float>::infinity();
        high = -std::numeric_limits<float>::infinity();
        for (auto k = c * blocksPerColumn; k < std::min ((c + 1) * blocksPerColumn, levelCount); ++k)
        {
            low = std::min (low, level->mins[static_cast<std::size_t> (k)]);
            high = std::max (high, level->maxs[static_cast<std::size_t> (k)]);
        }
    }

    result.start = step * static_cast<double> (a) / n;
    result.columnWidth = step / n;
    return result;
}

} // namespace quillmere::plugin
