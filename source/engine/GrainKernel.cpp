// The grain kernel: one grain's window, four-point cubic read and pan over a piece, into the
// cloud's interleaved mix. The fixed-point path does four frames at a time; reads that near
// the source's edges take a zero-padded frame-by-frame path with the same arithmetic, and
// grains far out or not finite keep the double-precision path.
#include "engine/GrainCloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace quillmere
{
namespace
{

// Reads of a fixed-point grain stay below this many frames either way, so 32.32 positions
// never overflow and a float holds every sample count exactly (grains shorter than 2^24).
constexpr double kFixedPointFrameLimit = 1073741824.0; // 2^30
constexpr std::int64_t kFixedPointLengthLimit = std::int64_t { 1 } << 24;
constexpr double kFixedOne = 4294967296.0;             // 2^32
constexpr float kFractionScale = 1.0f / 16777216.0f;   // 2^-24: the fraction's top 24 bits

// Catmull-Rom as four weights on y-1, y0, y1, y2: w = a t + b t^2 + c t^3 + d per lane.
// At t = 0 the weights are exactly (0, 1, 0, 0).
constexpr float kCubicA[4] = { -0.5f, 0.0f, 0.5f, 0.0f };
constexpr float kCubicB[4] = { 1.0f, -2.5f, 2.0f, -0.5f };
constexpr float kCubicC[4] = { -0.5f, 1.5f, -1.5f, 0.5f };

// The window at a grain's sample count k: a rise clamped at the peak, plus the fall from
// `releaseFrom` on. Clamped to the table once; not-a-number reads index 0. The scalar and
// vector forms must give the same bits: both are plain single-precision operations in this
// order.
inline float windowIndex (const Grain& g, float k) noexcept
{
    const float rise = std::min (k * g.attackSlope, g.attackCap);
    const float fall = std::max (0.0f, (k - g.releaseFrom) * g.releaseSlope);
    const float index = rise + fall;
    const float atLeastZero = index > 0.0f ? index : 0.0f; // NaN gives 0, like maxps
    return std::min (atLeastZero, static_cast<float> (kWindowTableLastIndex));
}

inline float windowAt (const float* pairs, float index) noexcept
{
    const auto below = static_cast<int> (index);
    const auto fraction = index - static_cast<float> (below);
    return pairs[2 * below] + pairs[2 * below + 1] * fraction;
}

inline float fractionOf (std::int64_t position) noexcept
{
    const auto top24 = static_cast<std::int32_t> ((static_cast<std::uint64_t> (position) & 0xFFFFFFFFu) >> 8);
    return static_cast<float> (top24) * kFractionScale;
}

// One frame's weighted taps: the sum is taken as (p0 + p2) + (p1 + p3), the order of the
// vector path's pairwise reduction.
inline float weightedTaps (const float* taps, float t) noexcept
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    float p[4];
    for (int lane = 0; lane < 4; ++lane)
    {
        const float w = ((kCubicA[lane] * t + kCubicB[lane] * t2) + kCubicC[lane] * t3) + (lane == 1 ? 1.0f : 0.0f);
        p[lane] = taps[lane] * w;
    }
    return (p[0] + p[2]) + (p[1] + p[3]);
}

// Frame by frame, any position: taps outside the source read 0.
void renderFixedFrames (Grain& g, std::int64_t first, std::int64_t count, const SourceView& source,
                        const float* pairs, float* mix) noexcept
{
    const int rightChannel = source.rightChannel();
    auto position = g.fixedPosition;
    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto base = position >> 32;
        const float t = fractionOf (position);
        float left[4], right[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            left[lane] = source.sampleAt (0, base - 1 + lane);
            right[lane] = source.sampleAt (rightChannel, base - 1 + lane);
        }
        const float w = windowAt (pairs, windowIndex (g, static_cast<float> (first + i)));
        mix[2 * i] += weightedTaps (left, t) * (w * g.leftGain);
        mix[2 * i + 1] += weightedTaps (right, t) * (w * g.rightGain);
        position += g.fixedStep;
    }
    g.fixedPosition = position;
}

#if defined(__SSE2__)
// Four frames at a time; every tap of the piece lies inside the source.
std::int64_t renderFixedInterior (Grain& g, std::int64_t first, std::int64_t count, const SourceView& source,
                                  const float* pairs, float* mix) noexcept
{
    const float* leftSource = source.channels[0];
    const float* rightSource = source.channels[static_cast<std::size_t> (source.rightChannel())];
    const __m128 a = _mm_loadu_ps (kCubicA);
    const __m128 b = _mm_loadu_ps (kCubicB);
    const __m128 c = _mm_loadu_ps (kCubicC);
    const __m128 d = _mm_setr_ps (0.0f, 1.0f, 0.0f, 0.0f);
    const __m128 gains = _mm_setr_ps (g.leftGain, g.rightGain, g.leftGain, g.rightGain);
    const __m128 attackSlope = _mm_set1_ps (g.attackSlope);
    const __m128 attackCap = _mm_set1_ps (g.attackCap);
    const __m128 releaseFrom = _mm_set1_ps (g.releaseFrom);
    const __m128 releaseSlope = _mm_set1_ps (g.releaseSlope);
    const __m128 lastIndex = _mm_set1_ps (static_cast<float> (kWindowTableLastIndex));
    const __m128 zero = _mm_setzero_ps();
    const __m128 fractionScale = _mm_set1_ps (kFractionScale);

    auto position = g.fixedPosition;
    const auto step = g.fixedStep;
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        std::int64_t bases[4];
        alignas (16) std::int32_t fractions[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            bases[lane] = position >> 32;
            fractions[lane] = static_cast<std::int32_t> ((static_cast<std::uint64_t> (position) & 0xFFFFFFFFu) >> 8);
            position += step;
        }

        // Window, four frames.
        const auto k0 = static_cast<float> (first + i);
        const __m128 k = _mm_add_ps (_mm_set1_ps (k0), _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f));
        const __m128 rise = _mm_min_ps (_mm_mul_ps (k, attackSlope), attackCap);
        const __m128 fall = _mm_max_ps (zero, _mm_mul_ps (_mm_sub_ps (k, releaseFrom), releaseSlope));
        const __m128 index = _mm_min_ps (_mm_max_ps (_mm_add_ps (rise, fall), zero), lastIndex);
        const __m128i below = _mm_cvttps_epi32 (index);
        const __m128 fraction = _mm_sub_ps (index, _mm_cvtepi32_ps (below));
        alignas (16) std::int32_t rows[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (rows), below);
        const __m128 values = _mm_setr_ps (pairs[2 * rows[0]], pairs[2 * rows[1]], pairs[2 * rows[2]], pairs[2 * rows[3]]);
        const __m128 slopes = _mm_setr_ps (pairs[2 * rows[0] + 1], pairs[2 * rows[1] + 1], pairs[2 * rows[2] + 1],
                                           pairs[2 * rows[3] + 1]);
        const __m128 window = _mm_add_ps (values, _mm_mul_ps (slopes, fraction));

        // Cubic weights, computed across the four frames and turned into one vector per frame.
        const __m128 t = _mm_mul_ps (_mm_cvtepi32_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (fractions))),
                                     fractionScale);
        const __m128 t2 = _mm_mul_ps (t, t);
        const __m128 t3 = _mm_mul_ps (t2, t);
        __m128 weights[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            __m128 tl, t2l, t3l;
            switch (lane)
            {
                case 0:  tl = _mm_shuffle_ps (t, t, 0x00); t2l = _mm_shuffle_ps (t2, t2, 0x00); t3l = _mm_shuffle_ps (t3, t3, 0x00); break;
                case 1:  tl = _mm_shuffle_ps (t, t, 0x55); t2l = _mm_shuffle_ps (t2, t2, 0x55); t3l = _mm_shuffle_ps (t3, t3, 0x55); break;
                case 2:  tl = _mm_shuffle_ps (t, t, 0xAA); t2l = _mm_shuffle_ps (t2, t2, 0xAA); t3l = _mm_shuffle_ps (t3, t3, 0xAA); break;
                default: tl = _mm_shuffle_ps (t, t, 0xFF); t2l = _mm_shuffle_ps (t2, t2, 0xFF); t3l = _mm_shuffle_ps (t3, t3, 0xFF); break;
            }
            weights[lane] = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (a, tl), _mm_mul_ps (b, t2l)), _mm_mul_ps (c, t3l)), d);
        }

        // Two frames per store: [left, right, left, right].
        for (int pair = 0; pair < 2; ++pair)
        {
            const int f0 = 2 * pair;
            const int f1 = f0 + 1;
            const __m128 l0 = _mm_mul_ps (_mm_loadu_ps (leftSource + bases[f0] - 1), weights[f0]);
            const __m128 r0 = _mm_mul_ps (_mm_loadu_ps (rightSource + bases[f0] - 1), weights[f0]);
            const __m128 l1 = _mm_mul_ps (_mm_loadu_ps (leftSource + bases[f1] - 1), weights[f1]);
            const __m128 r1 = _mm_mul_ps (_mm_loadu_ps (rightSource + bases[f1] - 1), weights[f1]);
            // (p0 + p2) + (p1 + p3) for each of the four.
            const __m128 lr0 = _mm_add_ps (_mm_unpacklo_ps (l0, r0), _mm_unpackhi_ps (l0, r0)); // l0:02 r0:02 l0:13 r0:13
            const __m128 lr1 = _mm_add_ps (_mm_unpacklo_ps (l1, r1), _mm_unpackhi_ps (l1, r1));
            const __m128 sums = _mm_add_ps (_mm_movelh_ps (lr0, lr1), _mm_movehl_ps (lr1, lr0));
            const __m128 frameWindows = pair == 0 ? _mm_unpacklo_ps (window, window) : _mm_unpackhi_ps (window, window);
            float* out = mix + 2 * (i + f0);
            _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), _mm_mul_ps (sums, _mm_mul_ps (frameWindows, gains))));
        }
    }
    g.fixedPosition = position;
    return i;
}
#endif

void renderFixedPiece (Grain& g, std::int64_t count, const SourceView& source, const float* pairs,
                       float* mix) noexcept
{
    const auto first = g.length - g.remaining;

    // Every tap of the piece lies between those of its first and last frames.
    const auto last = g.fixedPosition + g.fixedStep * (count - 1);
    const auto lowest = std::min (g.fixedPosition, last) >> 32;
    const auto highest = std::max (g.fixedPosition, last) >> 32;
    const bool interior = ! source.isSilent() && lowest >= 1 && highest + 2 < source.frameCount;

    std::int64_t done = 0;
#if defined(__SSE2__)
    if (interior)
        done = renderFixedInterior (g, first, count, source, pairs, mix);
#endif
    renderFixedFrames (g, first + done, count - done, source, pairs, mix + 2 * done);
}

// The double-precision path, for grains the fixed-point kernel cannot hold.
template <bool stereo, bool interior>
void renderGrainLoop (Grain& g, std::int64_t count, const SourceView& source,
                      const GrainWindowTable& table, double rise, double fall, float* mix) noexcept
{
    [[maybe_unused]] const int rightChannel = source.rightChannel();
    const float* leftSource = source.channels[0];
    const float* rightSource = source.channels[static_cast<std::size_t> (rightChannel)];
    auto position = g.readPosition;
    auto phase = g.phase;
    const auto step = g.step;
    const auto increment = g.phaseIncrement;
    const auto attackScale = g.attackScale;
    const auto releaseStart = g.releaseStart;
    const auto releaseScale = g.releaseScale;
    const auto leftGain = g.leftGain;
    const auto rightGain = g.rightGain;

    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto t = std::min (0.5, phase * attackScale) * rise
                       + std::max (0.0, (phase - releaseStart) * releaseScale) * fall;
        const auto w = table.read (static_cast<double> (kWindowTableLastIndex) * t);

        float l, r;
        if constexpr (interior)
        {
            l = SourceView::cubicInside (leftSource, position);
            r = stereo ? SourceView::cubicInside (rightSource, position) : l;
        }
        else
        {
            l = source.cubicAt (0, position);
            r = stereo ? source.cubicAt (rightChannel, position) : l;
        }
        mix[2 * i] += l * w * leftGain;
        mix[2 * i + 1] += r * w * rightGain;

        position += step;
        phase += increment;
    }
    g.readPosition = position;
    g.phase = phase;
}

template <bool stereo>
void renderDoublePiece (Grain& g, std::int64_t count, const SourceView& source,
                        const GrainWindowTable& table, double rise, double fall, float* mix) noexcept
{
    // Every read of the piece lies between its first and last positions (give or take the
    // rounding of the running sum, which one frame of margin covers).
    const double first = g.readPosition;
    const double last = first + g.step * static_cast<double> (count);
    const double lowest = std::min (first, last) - 1.0;
    const double highest = std::max (first, last) + 1.0;
    const bool interior = ! source.isSilent() && std::isfinite (lowest) && std::isfinite (highest)
                          && lowest >= 1.0 && highest <= static_cast<double> (source.frameCount) - 3.0;
    if (interior)
        renderGrainLoop<stereo, true> (g, count, source, table, rise, fall, mix);
    else
        renderGrainLoop<stereo, false> (g, count, source, table, rise, fall, mix);
}

} // namespace

void Grain::prepareFixedPoint() noexcept
{
    fixedPoint = false;
    length = remaining;
    const auto reach = std::abs (readPosition) + std::abs (step) * static_cast<double> (remaining) + 4.0;
    if (! std::isfinite (reach) || reach >= kFixedPointFrameLimit || remaining >= kFixedPointLengthLimit)
        return;

    fixedPosition = std::llround (readPosition * kFixedOne);
    fixedStep = std::llround (step * kFixedOne);

    // The window index at sample count k, in table steps: the rise reaches the peak point
    // (512 × rise / 2) and holds; the fall adds from the release start on.
    const auto peak = windowPeakPoint (windowLookup (shape).shape);
    const auto tableSteps = static_cast<double> (kWindowTableLastIndex);
    attackSlope = static_cast<float> (tableSteps * phaseIncrement * attackScale * 2.0 * peak);
    attackCap = static_cast<float> (tableSteps * 0.5 * 2.0 * peak);
    releaseFrom = static_cast<float> (releaseStart * static_cast<double> (length));
    releaseSlope = static_cast<float> (tableSteps * phaseIncrement * releaseScale * 2.0 * (1.0 - peak));
    fixedPoint = true;
}

bool Grain::render (std::int64_t count, const SourceView& source, float* mix) noexcept
{
    const auto samples = std::min (count, remaining);
    if (samples > 0)
    {
        const auto lookup = windowLookup (shape);
        if (fixedPoint)
        {
            renderFixedPiece (*this, samples, source, lookup.table->pairs.data(), mix);
        }
        else
        {
            const auto peak = windowPeakPoint (lookup.shape);
            const auto rise = 2.0 * peak;
            const auto fall = 2.0 * (1.0 - peak);
            if (source.rightChannel() != 0)
                renderDoublePiece<true> (*this, samples, source, *lookup.table, rise, fall, mix);
            else
                renderDoublePiece<false> (*this, samples, source, *lookup.table, rise, fall, mix);
        }
        remaining -= samples;
    }
    return remaining < 1;
}

} // namespace quillmere
