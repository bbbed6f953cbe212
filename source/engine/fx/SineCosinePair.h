// Sine and cosine of two angles at once in one SSE2 register: sineCosine's arithmetic lane by
// lane, for the chorus, whose modulation needs one angle per sample.
#pragma once

#include <emmintrin.h>

namespace quillmere
{

struct SineCosinePair
{
    __m128d sine;
    __m128d cosine;
};

// True when sineCosinePair's lanes may stand in for sineCosine on both angles: below 2^22
// radians in magnitude, where sineCosine does not hand over to the library. Not-a-number
// and infinity are out of range. Any thread.
inline bool sineCosinePairCovers (__m128d radians) noexcept
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), radians);
    return _mm_movemask_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (4194304.0))) == 3;
}

// Each lane is bit for bit what sineCosine gives for that angle, as long as
// sineCosinePairCovers holds: the same reduction, the same polynomial in the same order, and
// the quadrant's swap and signs applied by masks instead of a switch. Any thread; pure
// arithmetic, so builds that keep floating-point contraction off agree.
inline SineCosinePair sineCosinePair (__m128d radians) noexcept
{
    // The constants are pairs in memory that the compiler is not allowed to see into (their
    // address passes through an empty asm): when it knows that both lanes of a constant are
    // equal, GCC rebuilds it from a scalar load and a shuffle in every pass, about a third of
    // the work, instead of reading it as an operand.
    struct alignas (16) Pair
    {
        double lanes[2];
    };
    struct Constants
    {
        Pair twoOverPi, halfPiHigh, halfPiLow, half, negativeHalf, one, signBit;
        Pair sine3, sine5, sine7, sine9, sine11;
        Pair cosine4, cosine6, cosine8, cosine10, cosine12;
    };
    const auto pair = [] (double c) { return Pair { { c, c } }; };
    static constexpr Constants kConstants {
        pair (0.63661977236758134308), pair (1.5707963267341256141662597656250), pair (6.0771005065061922e-11),
        pair (0.5), pair (-0.5), pair (1.0), pair (-0.0),
        pair (-1.0 / 6.0), pair (1.0 / 120.0), pair (-1.0 / 5040.0), pair (1.0 / 362880.0), pair (-1.0 / 39916800.0),
        pair (1.0 / 24.0), pair (-1.0 / 720.0), pair (1.0 / 40320.0), pair (-1.0 / 3628800.0), pair (1.0 / 479001600.0),
    };
    const Constants* k = &kConstants;
    __asm__ ("" : "+r"(k));
    const auto constant = [] (const Pair& pair) { return _mm_load_pd (pair.lanes); };
    const auto add = [] (__m128d a, __m128d b) { return _mm_add_pd (a, b); };
    const auto mul = [] (__m128d a, __m128d b) { return _mm_mul_pd (a, b); };

    const __m128d scaled = mul (radians, constant (k->twoOverPi));
    // Rounds to the nearest quadrant, halves away from zero: scaled ± 0.5, truncated. The
    // angles are below 2^22 radians, so the count fits 32 bits.
    const __m128d negative = _mm_cmplt_pd (scaled, _mm_setzero_pd());
    const __m128d half = _mm_or_pd (_mm_and_pd (negative, constant (k->negativeHalf)),
                                    _mm_andnot_pd (negative, constant (k->half)));
    const __m128i quadrant = _mm_cvttpd_epi32 (add (scaled, half));
    const __m128d q = _mm_cvtepi32_pd (quadrant);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (radians, mul (q, constant (k->halfPiHigh))), mul (q, constant (k->halfPiLow)));

    const __m128d r2 = mul (r, r);
    const __m128d r4 = mul (r2, r2);
    const __m128d r8 = mul (r4, r4);
    const __m128d sinePart = add (add (add (constant (k->sine3), mul (r2, constant (k->sine5))),
                                       mul (r4, add (constant (k->sine7), mul (r2, constant (k->sine9))))),
                                  mul (r8, constant (k->sine11)));
    const __m128d sine = add (r, mul (mul (r, r2), sinePart));
    const __m128d cosine = add (add (_mm_sub_pd (constant (k->one), mul (r2, constant (k->half))),
                                     mul (r4, add (constant (k->cosine4), mul (r2, constant (k->cosine6))))),
                                mul (r8, add (add (constant (k->cosine8), mul (r2, constant (k->cosine10))),
                                              mul (r4, constant (k->cosine12)))));

    // Quadrant 0: (s, c); 1: (c, −s); 2: (−s, −c); 3: (−c, s). An odd quadrant swaps the
    // two; bit 1 negates the sine, bit 0 xor bit 1 the cosine. Each 64-bit lane holds its
    // count twice, so the masks and the shifted bits cover the whole lane.
    const __m128i counts = _mm_shuffle_epi32 (quadrant, _MM_SHUFFLE (1, 1, 0, 0));
    const __m128d swap = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (counts, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const __m128d bitOne = _mm_castsi128_pd (_mm_slli_epi64 (counts, 62));
    const __m128d bitZero = _mm_castsi128_pd (_mm_slli_epi64 (counts, 63));
    const __m128d sineFlip = _mm_and_pd (bitOne, constant (k->signBit));
    const __m128d cosineFlip = _mm_and_pd (_mm_xor_pd (bitOne, bitZero), constant (k->signBit));

    const __m128d swappedSine = _mm_or_pd (_mm_and_pd (swap, cosine), _mm_andnot_pd (swap, sine));
    const __m128d swappedCosine = _mm_or_pd (_mm_and_pd (swap, sine), _mm_andnot_pd (swap, cosine));
    return { _mm_xor_pd (swappedSine, sineFlip), _mm_xor_pd (swappedCosine, cosineFlip) };
}

} // namespace quillmere
