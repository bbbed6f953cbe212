// The grain kernel: one grain's window, four-point cubic read and pan over a piece, into the
// cloud's interleaved mix. The fixed-point path does four frames at a time; reads that near
// the source's edges take a zero-padded frame-by-frame path with the same arithmetic, and
// grains far out or not finite keep the double-precision path.
#include "engine/voice/GrainCloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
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

#if defined(__SSE2__) && defined(__x86_64__)
 #define QUILLMERE_FIXED_INTERIOR_SSE2 1

// The four-frame step has two callers, the loop and a piece's last frames; GCC at -O3 then
// keeps it out of line unless told, and a call per four frames costs more than their work.
 #define QUILLMERE_KERNEL_INLINE [[gnu::always_inline]] inline

// Four frames' 32.32 positions, twice: the low halves in one vector for the fractions, and
// the whole positions as integers for the frames, because moving lanes from a vector register
// to an integer register costs more than the adds that keep the second copy. A low half steps
// on its own (mod 2^32, carries out of it belong to the whole frames). The integers are four
// plain values rather than an array: GCC's -O2 vectorises a four-element array's update and
// then keeps it on the stack.
struct FourPositions
{
    __m128i lows;
    std::uint64_t frame0, frame1, frame2, frame3;
};

// The four frames of one step of the vector kernel, interleaved for the mix:
// [left0, right0, left1, right1] and [left2, right2, left3, right3].
struct FourFrames
{
    __m128 first;
    __m128 second;
};

// Which terms of the window index a piece needs. Within most pieces a grain is only rising
// (the fall is 0 and the rise below its cap) or only falling (the rise held at its cap), and
// there the index is one or three operations instead of eight, with the same bits.
enum class WindowPart
{
    any,
    rising,  // index = k × attackSlope
    falling, // index = attackCap + (k − releaseFrom) × releaseSlope
};

// The part that covers every lane the vector kernel computes for a piece, its unstored last
// lanes included (their index must stay inside the table too). Each term is monotonic in k,
// so the rise and the fall lie between their values at the two ends; a term that is not a
// number at either end fails its test and the piece keeps the full index.
WindowPart windowPartOf (const Grain& g, std::int64_t first, std::int64_t count) noexcept
{
    const auto lanesEnd = first + ((count + 3) & ~std::int64_t { 3 });
    if (lanesEnd > kFixedPointLengthLimit) // every lane's k must be exact in a float
        return WindowPart::any;
    const auto lastIndex = static_cast<float> (kWindowTableLastIndex);
    const auto kFirst = static_cast<float> (first);
    const auto kLast = static_cast<float> (lanesEnd - 1);
    const float rise[2] = { kFirst * g.attackSlope, kLast * g.attackSlope };
    const float fall[2] = { (kFirst - g.releaseFrom) * g.releaseSlope, (kLast - g.releaseFrom) * g.releaseSlope };
    const auto bothAtMost = [] (const float* v, float limit) noexcept { return v[0] <= limit && v[1] <= limit; };
    const auto bothAtLeast = [] (const float* v, float limit) noexcept { return v[0] >= limit && v[1] >= limit; };

    // Rise above 0 (so no signed zero reaches the table) and at most its cap and the table's
    // last point; the fall at most 0, which the full index turns into +0 or -0 and adds away.
    if (rise[0] > 0.0f && rise[1] > 0.0f && bothAtMost (rise, g.attackCap) && bothAtMost (rise, lastIndex)
        && bothAtMost (fall, 0.0f))
        return WindowPart::rising;

    // Rise at or past its cap, where the minimum gives the cap; fall at least 0, where the
    // maximum gives the fall; their sum above 0 and at most the table's last point.
    const float sum[2] = { g.attackCap + fall[0], g.attackCap + fall[1] };
    if (bothAtLeast (rise, g.attackCap) && bothAtLeast (fall, 0.0f) && sum[0] > 0.0f && sum[1] > 0.0f
        && bothAtMost (sum, lastIndex))
        return WindowPart::falling;
    return WindowPart::any;
}

// One grain's vector kernel over pieces whose taps all lie inside the source. The arithmetic
// is that of windowIndex, windowAt and weightedTaps, operation for operation, laid out across
// four frames: the cubic weights are one vector per tap (over the frames) and the taps are
// transposed to match, so each frame's sum is still (p0 + p2) + (p1 + p3).
class InteriorKernel
{
public:
    InteriorKernel (const Grain& g, const SourceView& source, const float* windowPairs) noexcept
        : leftSource (source.channels[0]),
          rightSource (source.channels[static_cast<std::size_t> (source.rightChannel())]),
          pairs (reinterpret_cast<const __m64*> (windowPairs)),
          leftGain (_mm_set1_ps (g.leftGain)),
          rightGain (_mm_set1_ps (g.rightGain)),
          attackSlope (_mm_set1_ps (g.attackSlope)),
          attackCap (_mm_set1_ps (g.attackCap)),
          releaseFrom (_mm_set1_ps (g.releaseFrom)),
          releaseSlope (_mm_set1_ps (g.releaseSlope))
    {
    }

    // The window at four of the grain's sample counts, in a part of the grain where `part`
    // holds.
    template <WindowPart part>
    QUILLMERE_KERNEL_INLINE __m128 window (__m128 k) const noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        __m128 index;
        if constexpr (part == WindowPart::rising)
        {
            index = _mm_mul_ps (k, attackSlope);
        }
        else if constexpr (part == WindowPart::falling)
        {
            index = _mm_add_ps (attackCap, _mm_mul_ps (_mm_sub_ps (k, releaseFrom), releaseSlope));
        }
        else
        {
            const __m128 rise = _mm_min_ps (_mm_mul_ps (k, attackSlope), attackCap);
            const __m128 fall = _mm_max_ps (zero, _mm_mul_ps (_mm_sub_ps (k, releaseFrom), releaseSlope));
            index = _mm_min_ps (_mm_max_ps (_mm_add_ps (rise, fall), zero),
                                _mm_set1_ps (static_cast<float> (kWindowTableLastIndex)));
        }
        const __m128i rows = _mm_cvttps_epi32 (index);
        const __m128 fraction = _mm_sub_ps (index, _mm_cvtepi32_ps (rows));

        // Each frame's (value, slope) pair in one 64-bit load.
        const auto rows01 = static_cast<std::uint64_t> (_mm_cvtsi128_si64 (rows));
        const auto rows23 = static_cast<std::uint64_t> (_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (rows, rows)));
        const __m128 pairs01 = _mm_loadh_pi (_mm_loadl_pi (zero, pairs + static_cast<std::uint32_t> (rows01)),
                                             pairs + (rows01 >> 32));
        const __m128 pairs23 = _mm_loadh_pi (_mm_loadl_pi (zero, pairs + static_cast<std::uint32_t> (rows23)),
                                             pairs + (rows23 >> 32));
        const __m128 values = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 slopes = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1));
        return _mm_add_ps (values, _mm_mul_ps (slopes, fraction));
    }

    // Four frames at their positions, under their window values.
    QUILLMERE_KERNEL_INLINE FourFrames frames (const FourPositions& positions, __m128 window) const noexcept
    {
        // The fraction is the top 24 bits of each position's low half.
        const __m128 t = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (positions.lows, 8)), _mm_set1_ps (kFractionScale));

        // Cubic weights per tap. Terms whose coefficient is 0 or 1 are left out: t >= 0, so
        // 0 t is +0 and adding +0 (or multiplying by 1) changes no bit of these sums.
        const __m128 t2 = _mm_mul_ps (t, t);
        const __m128 t3 = _mm_mul_ps (t2, t);
        const __m128 w0 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (kCubicA[0]), t), t2),
                                      _mm_mul_ps (_mm_set1_ps (kCubicC[0]), t3));
        const __m128 w1 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (kCubicB[1]), t2),
                                                  _mm_mul_ps (_mm_set1_ps (kCubicC[1]), t3)),
                                      _mm_set1_ps (1.0f));
        const __m128 w2 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (kCubicA[2]), t),
                                                  _mm_mul_ps (_mm_set1_ps (kCubicB[2]), t2)),
                                      _mm_mul_ps (_mm_set1_ps (kCubicC[2]), t3));
        const __m128 w3 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (kCubicB[3]), t2), _mm_mul_ps (_mm_set1_ps (kCubicC[3]), t3));

        const std::size_t bases[4] = { positions.frame0 >> 32, positions.frame1 >> 32, positions.frame2 >> 32,
                                       positions.frame3 >> 32 };
        const __m128 left = _mm_mul_ps (weightedTaps (leftSource, bases, w0, w1, w2, w3), _mm_mul_ps (window, leftGain));
        const __m128 right = _mm_mul_ps (weightedTaps (rightSource, bases, w0, w1, w2, w3), _mm_mul_ps (window, rightGain));
        return { _mm_unpacklo_ps (left, right), _mm_unpackhi_ps (left, right) };
    }

private:
    // The four frames' taps (from one frame before each base), transposed so that tap j of
    // every frame shares a vector.
    QUILLMERE_KERNEL_INLINE static __m128 weightedTaps (const float* channel, const std::size_t* bases, __m128 w0,
                                                        __m128 w1, __m128 w2, __m128 w3) noexcept
    {
        const __m128 frame0 = _mm_loadu_ps (channel + bases[0] - 1);
        const __m128 frame1 = _mm_loadu_ps (channel + bases[1] - 1);
        const __m128 frame2 = _mm_loadu_ps (channel + bases[2] - 1);
        const __m128 frame3 = _mm_loadu_ps (channel + bases[3] - 1);
        const __m128 low01 = _mm_unpacklo_ps (frame0, frame1);
        const __m128 low23 = _mm_unpacklo_ps (frame2, frame3);
        const __m128 high01 = _mm_unpackhi_ps (frame0, frame1);
        const __m128 high23 = _mm_unpackhi_ps (frame2, frame3);
        const __m128 p0 = _mm_mul_ps (_mm_movelh_ps (low01, low23), w0);
        const __m128 p1 = _mm_mul_ps (_mm_movehl_ps (low23, low01), w1);
        const __m128 p2 = _mm_mul_ps (_mm_movelh_ps (high01, high23), w2);
        const __m128 p3 = _mm_mul_ps (_mm_movehl_ps (high23, high01), w3);
        return _mm_add_ps (_mm_add_ps (p0, p2), _mm_add_ps (p1, p3));
    }

    const float* leftSource;
    const float* rightSource;
    const __m64* pairs;             // (value, slope) of each table point
    __m128 leftGain, rightGain;
    __m128 attackSlope, attackCap, releaseFrom, releaseSlope;
};

// Adds the first `frames` (1 to 4) of four interleaved frames to the mix.
QUILLMERE_KERNEL_INLINE void addToMix (float* out, const FourFrames& four, std::int64_t frames) noexcept
{
    const auto addTwo = [] (float* at, __m128 pair) noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (at),
                       _mm_add_ps (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (at)), pair));
    };
    if (frames >= 2)
        _mm_storeu_ps (out, _mm_add_ps (_mm_loadu_ps (out), four.first));
    else
        addTwo (out, four.first);
    if (frames >= 4)
        _mm_storeu_ps (out + 4, _mm_add_ps (_mm_loadu_ps (out + 4), four.second));
    else if (frames == 3)
        addTwo (out + 4, four.second);
}

// Every tap of the piece lies inside the source. A last one to three frames take the same
// arithmetic with the unused lanes repeating the last frame's position, so every read stays
// among the piece's taps, and only the piece's frames are stored.
template <WindowPart part>
void renderFixedInterior (Grain& g, std::int64_t first, std::int64_t count, const SourceView& source,
                          const float* pairs, float* mix) noexcept
{
    const InteriorKernel kernel (g, source, pairs);
    // Unsigned, so positions past the piece wrap instead of overflowing; they are never read.
    const auto start = static_cast<std::uint64_t> (g.fixedPosition);
    const auto step = static_cast<std::uint64_t> (g.fixedStep);
    const auto positionOf = [start, step] (std::int64_t frame) noexcept
    {
        return start + static_cast<std::uint64_t> (frame) * step;
    };
    const auto lowHalves = [] (std::uint64_t p0, std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) noexcept
    {
        return _mm_setr_epi32 (static_cast<int> (static_cast<std::uint32_t> (p0)), static_cast<int> (static_cast<std::uint32_t> (p1)),
                               static_cast<int> (static_cast<std::uint32_t> (p2)), static_cast<int> (static_cast<std::uint32_t> (p3)));
    };
    const auto fourPositions = [lowHalves] (std::uint64_t p0, std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) noexcept
    {
        return FourPositions { lowHalves (p0, p1, p2, p3), p0, p1, p2, p3 };
    };

    // The loop keeps one running position and the low halves; the other three frames are
    // offsets from it, which costs an add each and nothing to carry.
    __m128i lows = lowHalves (start, start + step, start + 2 * step, start + 3 * step);
    const __m128i lowsStep = _mm_set1_epi32 (static_cast<int> (static_cast<std::uint32_t> (4 * step)));
    auto position = start;
    // Sample counts stay below 2^24, where adding 4 to a float is exact.
    __m128 k = _mm_add_ps (_mm_set1_ps (static_cast<float> (first)), _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f));
    const __m128 fourFrames = _mm_set1_ps (4.0f);

    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const FourPositions positions { lows, position, position + step, position + 2 * step,
                                        position + 3 * step };
        const auto four = kernel.frames (positions, kernel.window<part> (k));
        _mm_storeu_ps (mix + 2 * i, _mm_add_ps (_mm_loadu_ps (mix + 2 * i), four.first));
        _mm_storeu_ps (mix + 2 * i + 4, _mm_add_ps (_mm_loadu_ps (mix + 2 * i + 4), four.second));
        lows = _mm_add_epi32 (lows, lowsStep);
        position += 4 * step;
        k = _mm_add_ps (k, fourFrames);
    }

    if (i < count)
    {
        const auto last = count - 1;
        const auto tail = fourPositions (positionOf (i), positionOf (std::min (i + 1, last)),
                                         positionOf (std::min (i + 2, last)), positionOf (last));
        addToMix (mix + 2 * i, kernel.frames (tail, kernel.window<part> (k)), count - i);
    }
    g.fixedPosition = static_cast<std::int64_t> (positionOf (count));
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
    [[maybe_unused]] const bool interior = ! source.isSilent() && lowest >= 1 && highest + 2 < source.frameCount;

#if defined(QUILLMERE_FIXED_INTERIOR_SSE2)
    if (interior)
    {
        switch (windowPartOf (g, first, count))
        {
            case WindowPart::rising: renderFixedInterior<WindowPart::rising> (g, first, count, source, pairs, mix); break;
            case WindowPart::falling: renderFixedInterior<WindowPart::falling> (g, first, count, source, pairs, mix); break;
            case WindowPart::any: renderFixedInterior<WindowPart::any> (g, first, count, source, pairs, mix); break;
        }
        return;
    }
#endif
    renderFixedFrames (g, first, count, source, pairs, mix);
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
    const auto lookup = windowLookup (shape);
    const auto peak = windowPeakPoint (lookup.shape);
    const auto tableSteps = static_cast<double> (kWindowTableLastIndex);
    attackSlope = static_cast<float> (tableSteps * phaseIncrement * attackScale * 2.0 * peak);
    attackCap = static_cast<float> (tableSteps * 0.5 * 2.0 * peak);
    releaseFrom = static_cast<float> (releaseStart * static_cast<double> (length));
    releaseSlope = static_cast<float> (tableSteps * phaseIncrement * releaseScale * 2.0 * (1.0 - peak));
    windowPairs = lookup.table->pairs.data();
    fixedPoint = true;
}

bool Grain::render (std::int64_t count, const SourceView& source, float* mix) noexcept
{
    const auto samples = std::min (count, remaining);
    if (samples > 0)
    {
        if (fixedPoint)
        {
            renderFixedPiece (*this, samples, source, windowPairs, mix);
        }
        else
        {
            const auto lookup = windowLookup (shape);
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
