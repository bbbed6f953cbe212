// tanh of four floats at once in SSE2, for the drive: worked in double, so that each lane is
// the true tanh rounded to float, where the library's tanhf is off by an ulp here and there.
#pragma once

#include <emmintrin.h>

namespace quillmere
{

namespace vectortanh
{
// tanh of two magnitudes (0 or more, or not-a-number) as expm1 (y) / (expm1 (y) + 2) with
// y = 2x, which keeps its relative accuracy down to the smallest x. expm1 (y) is
// 2^k × (expm1 (r) + 1) − 1 with y = k ln 2 + r, |r| ≤ ln 2 / 2, and expm1 (r) a Taylor
// series to r^9 (the next term is below 1e-11 of it), far finer than float needs.
inline __m128d tanhOfMagnitude (__m128d magnitude) noexcept
{
    // The constants are pairs in memory that the compiler is not allowed to see into (their
    // address passes through an empty asm): when it knows that both lanes of a constant are
    // equal, GCC rebuilds it from a scalar load and a shuffle in every pass.
    struct alignas (16) Pair
    {
        double lanes[2];
    };
    struct Constants
    {
        Pair largest, oneOverLn2, half, ln2High, ln2Low, one, two;
        Pair series[8]; // 1/9!, 1/8!, … 1/2!
    };
    const auto pair = [] (double c) { return Pair { { c, c } }; };
    // Beyond 9.01 the tanh rounds to 1 in float; 20 keeps 2^k below 2^58. ln 2 in two parts,
    // the first with 32 significant bits, so that k × it is exact.
    static constexpr Constants kConstants {
        pair (20.0), pair (1.4426950408889634), pair (0.5), pair (0.6931471803691238), pair (1.9082149292705877e-10),
        pair (1.0), pair (2.0),
        { pair (1.0 / 362880.0), pair (1.0 / 40320.0), pair (1.0 / 5040.0), pair (1.0 / 720.0), pair (1.0 / 120.0),
          pair (1.0 / 24.0), pair (1.0 / 6.0), pair (1.0 / 2.0) },
    };
    const Constants* k = &kConstants;
    __asm__ ("" : "+r"(k));
    const auto constant = [] (const Pair& pair) { return _mm_load_pd (pair.lanes); };

    // min (largest, x) in this operand order lets not-a-number through.
    const __m128d clamped = _mm_min_pd (constant (k->largest), magnitude);
    const __m128d y = _mm_add_pd (clamped, clamped);
    const __m128i count = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (y, constant (k->oneOverLn2)), constant (k->half)));
    const __m128d q = _mm_cvtepi32_pd (count);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (q, constant (k->ln2High))), _mm_mul_pd (q, constant (k->ln2Low)));

    __m128d series = constant (k->series[0]);
    for (int i = 1; i < 8; ++i)
        series = _mm_add_pd (_mm_mul_pd (series, r), constant (k->series[i]));
    const __m128d expm1OfR = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, r), series));

    // 2^k from its exponent bits; k is between 0 and 58 (for not-a-number the lanes hold
    // something else, and the not-a-number of the series carries through).
    const __m128i exponent = _mm_add_epi64 (_mm_unpacklo_epi32 (count, _mm_setzero_si128()), _mm_set1_epi64x (1023));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (exponent, 52));
    const __m128d expm1OfY = _mm_add_pd (_mm_mul_pd (scale, expm1OfR), _mm_sub_pd (scale, constant (k->one)));
    return _mm_div_pd (expm1OfY, _mm_add_pd (expm1OfY, constant (k->two)));
}
}

// Each lane within an ulp of the true tanh, odd (tanh (−0) is −0), ±1 for ±infinity, and
// not-a-number for not-a-number. Any thread; pure arithmetic, so builds that keep
// floating-point contraction off agree.
inline __m128 tanhOfFour (__m128 x) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 magnitude = _mm_andnot_ps (signBit, x);
    const __m128 low = _mm_cvtpd_ps (vectortanh::tanhOfMagnitude (_mm_cvtps_pd (magnitude)));
    const __m128 high = _mm_cvtpd_ps (vectortanh::tanhOfMagnitude (_mm_cvtps_pd (_mm_movehl_ps (magnitude, magnitude))));
    return _mm_or_ps (_mm_movelh_ps (low, high), _mm_and_ps (signBit, x));
}

} // namespace quillmere
