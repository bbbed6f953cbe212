// The peak overview of one source recording: minima and maxima over blocks of 64 samples and
// coarser levels of twice the size, so that any stretch reduces to columns without reading
// every sample again.
#pragma once

#include "ui/PeakColumns.h"

#include "model/AudioSampleData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillmere::plugin
{

// Built once per source (message thread, when the view takes a new source) and unchanged
// afterwards. Holds the source so that stretches too short for a level read the samples.
class PeakOverview
{
public:
    static constexpr std::int64_t kFinestBlockSize = 64;
    // Halving stops once a level has at most this many blocks.
    static constexpr std::int64_t kMaxCoarsestBlocks = 2048;
    // A column combines at least this many blocks of the level it reads.
    static constexpr std::int64_t kMinBlocksPerColumn = 4;

    struct Level
    {
        std::int64_t blockSize = 0;
        std::vector<float> mins; // over every channel
        std::vector<float> maxs;
    };

    explicit PeakOverview (std::shared_ptr<const AudioSampleData> source);

    // Columns covering [from, to] of the source (fractions), at most about count of them.
    // Empty for a count of 0 or less, a source without samples, or an unusable stretch.
    PeakColumns columns (double from, double to, int count) const;

    const std::vector<Level>& levels() const noexcept { return levelList; }
    std::int64_t frames() const noexcept { return frameCount; }

private:
    void columnFromSamples (std::int64_t first, std::int64_t end, float& low, float& high) const;

    std::shared_ptr<const AudioSampleData> source;
    std::int64_t frameCount = 0;
    std::vector<Level> levelList; // finest first
};

} // namespace quillmere::plugin
