// Mono decimation of the source and block-energy onset detection.
#include "engine/voice/SourceAnalysis.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

constexpr std::int64_t kPointsPerBlock = 32;
constexpr std::int64_t kBlocksAveraged = 8;   // the recent past a block is compared with
constexpr double kMinimumOnsetGapSeconds = 0.04;

constexpr float kLoudStartShare = 0.05f;      // of the loudest block, for an onset at frame 0
constexpr float kAudibleShare = 0.001f;       // of the loudest block, for any later onset
constexpr float kJumpOverRecentMean = 9.0f;
constexpr float kJumpOverPreviousBlock = 2.0f;

// The minimum gap between onsets, in blocks. Limited to the block count, which keeps the
// same result (no second onset fits anyway) while keeping a wild sample rate out of the
// integer conversion.
std::int64_t minimumGapBlocks (double sampleRate, int decimation, std::int64_t blockCount)
{
    const double blocks = sampleRate * kMinimumOnsetGapSeconds / decimation
                          / static_cast<double> (kPointsPerBlock);
    if (! (blocks >= 1.0))
        return 1;
    if (blocks >= static_cast<double> (blockCount))
        return std::max<std::int64_t> (1, blockCount);
    return static_cast<std::int64_t> (blocks);
}

} // namespace

std::optional<std::int64_t> SourceAnalysis::nextOnsetAfter (double position) const noexcept
{
    // First onset greater than the position; a NaN position finds none.
    std::size_t low = 0;
    std::size_t high = onsets.size();
    while (low < high)
    {
        const std::size_t middle = low + (high - low) / 2;
        if (static_cast<double> (onsets[middle]) > position)
            high = middle;
        else
            low = middle + 1;
    }

    if (low == onsets.size())
        return std::nullopt;
    return onsets[low];
}

SourceAnalysis buildSourceAnalysis (const SourceView& source, double sampleRate, int decimation)
{
    const int q = std::max (1, decimation);
    const std::int64_t frames = source.isSilent() ? 0 : source.frameCount;
    const int channelCount = source.isSilent() ? 0 : source.channelCount;
    const std::int64_t length = std::max<std::int64_t> (1, frames / q);

    SourceAnalysis analysis;
    analysis.decimation = q;
    analysis.signal.assign (static_cast<std::size_t> (length), 0.0f);

    // A signed average: channels in opposite phase cancel, as they do in a mono mix.
    const float scale = 1.0f / static_cast<float> (static_cast<std::int64_t> (q)
                                                   * std::max (1, channelCount));
    for (std::int64_t i = 0; i < length; ++i)
    {
        const std::int64_t first = i * q;
        // Only a source shorter than one point runs out here; the missing samples count as 0.
        const std::int64_t available = std::clamp<std::int64_t> (frames - first, 0, q);

        // Frame by frame, so channels in exact opposite phase cancel to exactly 0 rather than
        // to rounding noise, which the relative onset thresholds would take for a signal.
        float sum = 0.0f;
        for (std::int64_t frame = first; frame < first + available; ++frame)
            for (int c = 0; c < channelCount; ++c)
                sum += source.channels[static_cast<std::size_t> (c)][frame];
        analysis.signal[static_cast<std::size_t> (i)] = scale * sum;
    }

    analysis.onsets = detectOnsets (analysis.signal.data(), length, q, sampleRate);
    return analysis;
}

std::vector<std::int64_t> detectOnsets (const float* signal, std::int64_t length, int decimation,
                                        double sampleRate)
{
    std::vector<std::int64_t> onsets;
    const int q = std::max (1, decimation);
    const std::int64_t blockCount = signal != nullptr && length > 0 ? length / kPointsPerBlock : 0;
    if (blockCount <= kBlocksAveraged)
        return onsets;

    std::vector<float> energy (static_cast<std::size_t> (blockCount));
    float loudest = 0.0f;
    for (std::int64_t k = 0; k < blockCount; ++k)
    {
        float sum = 0.0f;
        for (std::int64_t j = 0; j < kPointsPerBlock; ++j)
        {
            const float s = signal[k * kPointsPerBlock + j];
            sum += s * s;
        }
        const float e = sum / static_cast<float> (kPointsPerBlock);
        energy[static_cast<std::size_t> (k)] = e;
        if (e > loudest)
            loudest = e;
    }

    const std::int64_t gap = minimumGapBlocks (sampleRate, q, blockCount);
    std::int64_t lastOnsetBlock = -gap;
    if (energy[0] > kLoudStartShare * loudest)
    {
        onsets.push_back (0);
        lastOnsetBlock = 0;
    }

    for (std::int64_t k = 1; k < blockCount; ++k)
    {
        const std::int64_t from = std::max<std::int64_t> (0, k - kBlocksAveraged);
        float recent = 0.0f;
        for (std::int64_t b = from; b < k; ++b)
            recent += energy[static_cast<std::size_t> (b)];
        const float recentMean = recent / static_cast<float> (k - from);

        const float e = energy[static_cast<std::size_t> (k)];
        if (e > kAudibleShare * loudest && e > kJumpOverRecentMean * recentMean
            && e > kJumpOverPreviousBlock * energy[static_cast<std::size_t> (k - 1)]
            && k - lastOnsetBlock >= gap)
        {
            // The middle of the block before: the transient starts somewhere in block k, and
            // a segment started a little early catches its attack whole.
            onsets.push_back ((kPointsPerBlock * k - kPointsPerBlock / 2) * q);
            lastOnsetBlock = k;
        }
    }

    return onsets;
}

} // namespace quillmere
