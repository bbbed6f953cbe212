// Normalised cross-correlation of the decimated envelope over a small range of lags.
#include "engine/voice/SpliceSearch.h"

#include "model/ParameterCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere
{
namespace
{

// Longest compared stretch and widest search, in envelope points: they bound the work per
// segment start (at most 129 lags × 192 products).
constexpr std::int64_t kMaxWindowPoints = 192;
constexpr std::int64_t kMaxSearchPoints = 64;
// A window this short says nothing about the envelope's shape.
constexpr std::int64_t kMinWindowPoints = 8;
// Keeps silence from dividing by zero.
constexpr double kEnergyFloor = 1e-9;

std::int64_t truncatedFrames (double x) noexcept
{
    return toInt64Saturating (std::trunc (x));
}

} // namespace

std::int64_t findSplicePoint (const SourceAnalysis& analysis, double previousPosition, double newStart,
                              double window, double search, std::int64_t regionStart,
                              std::int64_t regionEnd) noexcept
{
    if (! std::isfinite (previousPosition) || ! std::isfinite (newStart) || ! std::isfinite (window)
        || ! std::isfinite (search))
        return 0;

    const std::int64_t q = std::max (1, analysis.decimation);
    const auto* e = analysis.signal.data();
    const auto envelopeLength = static_cast<std::int64_t> (analysis.signal.size());

    const auto m = std::min (kMaxWindowPoints, truncatedFrames (window) / q);
    const auto k = std::min (kMaxSearchPoints, truncatedFrames (search) / q);
    const auto h = truncatedFrames (previousPosition) / q;
    const auto l = truncatedFrames (newStart) / q;
    const auto first = std::max<std::int64_t> (0, regionStart / q);
    const auto limit = std::min (envelopeLength, regionEnd / q);

    // Both stretches, at every lag, stay inside the region and the envelope. The positions
    // are at most int64 / q, so none of these sums overflows.
    if (m < kMinWindowPoints || k <= 0 || h < first || limit < m + h || l - k < first || limit < k + l + m)
        return 0;

    const float* previous = e + h;

    // Energy of the candidate stretch at the first lag, then kept running as the stretch slides.
    double energy = 0.0;
    for (std::int64_t j = 0; j < m; ++j)
    {
        const double v = e[l - k + j];
        energy += v * v;
    }

    double bestScore = -std::numeric_limits<double>::infinity();
    std::int64_t bestLag = 0;
    for (std::int64_t lag = -k; lag <= k; ++lag)
    {
        const float* candidate = e + l + lag;
        if (lag > -k)
        {
            const double leaving = candidate[-1];
            const double entering = candidate[m - 1];
            energy = std::max (0.0, energy + entering * entering - leaving * leaving);
        }

        double product = 0.0;
        for (std::int64_t j = 0; j < m; ++j)
            product += static_cast<double> (previous[j]) * static_cast<double> (candidate[j]);

        // Strictly greater: of equal scores the earliest lag stays.
        const double score = product / (std::sqrt (energy) + kEnergyFloor);
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    return q * bestLag;
}

} // namespace quillmere
