// tan and exp2 in double without a library call, within a few ulp of the library's, for the
// voice filter's coefficients, which a gliding cutoff asks for every few samples.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillmere
{

// tan x as a ratio, numerator / denominator, so that a caller that goes on to divide by an
// expression in tan x can fold the two divisions into one.
struct TanRatio
{
    double numerator;
    double denominator;
};

// tan (x) for 0 <= x < pi/2, the range of pi cutoff / rate; any other x, NaN included, gets
// { std::tan (x), 1 }. Any thread.
inline TanRatio inlineTanRatio (double x) noexcept
{
    // pi/2 as the double nearest it plus what that double misses by, so that pi/2 - x stays
    // accurate to the last bit of a small result.
    constexpr double kHalfPi = std::numbers::pi / 2.0;
    constexpr double kHalfPiShortfall = 6.123233995736766e-17;

    if (! (x >= 0.0 && x < kHalfPi))
        return { std::tan (x), 1.0 };

    // Above pi/4, tan (x) = 1 / tan (pi/2 - x): the same ratio upside down. pi/2 - x is exact
    // there (the two are within a factor of two of each other).
    const bool reflected = x > std::numbers::pi / 4.0;
    const double u = reflected ? (kHalfPi - x) + kHalfPiShortfall : x;

    // The ninth convergent of Lambert's continued fraction, tan u = u / (1 - u²/(3 - u²/(5 - ...))),
    // as a ratio of polynomials in u² with whole coefficients, which doubles hold exactly. On
    // |u| <= pi/4 it is within 1e-18 of tan u, far below the rounding of the arithmetic. Both
    // polynomials are taken in halves (Estrin's scheme) to shorten the chain of dependent steps,
    // which is what this costs when the coefficients are waited for.
    const double y = u * u;
    const double y2 = y * y;
    const double numerator = u * ((34459425.0 - 4729725.0 * y) + y2 * ((135135.0 - 990.0 * y) + y2));
    const double denominator = (34459425.0 - 16216200.0 * y) + y2 * ((945945.0 - 13860.0 * y) + 45.0 * y2);
    return reflected ? TanRatio { denominator, numerator } : TanRatio { numerator, denominator };
}

// tan (x), with the same range and hand-over to the library as inlineTanRatio. Any thread.
inline double inlineTan (double x) noexcept
{
    const auto ratio = inlineTanRatio (x);
    return ratio.numerator / ratio.denominator;
}

// 2^x; x beyond +-1000, or NaN, gets std::exp2 (x). Any thread.
inline double inlineExp2 (double x) noexcept
{
    constexpr double kWidestExponent = 1000.0;
    if (! (x >= -kWidestExponent && x <= kWidestExponent))
        return std::exp2 (x);

    // x = whole + f with |f| <= 1/2. Adding 1.5 * 2^52 leaves no bits below the units, so the
    // sum rounds x to the nearest whole number, in fewer dependent steps than a conversion to
    // int and back. The final subtraction is exact: both are multiples of x's last bit.
    constexpr double kRoundingShift = 6755399441055744.0;
    const double wholeValue = (x + kRoundingShift) - kRoundingShift;
    const double f = x - wholeValue;
    const int whole = static_cast<int> (wholeValue);

    // 2^f = 1 + f q(f), q a degree-10 Chebyshev fit of (2^f - 1) / f on [-1/2, 1/2]: within
    // 2e-17 of 2^f with its coefficients rounded to doubles, exactly 1 at f = 0 so that whole
    // x give exact powers of two, and no division. Taken in pairs, then pairs of pairs
    // (Estrin's scheme), for a short chain of dependent steps.
    const double f2 = f * f;
    const double f4 = f2 * f2;
    const double f8 = f4 * f4;
    const double q01 = 0.6931471805599453 + 0.24022650695910097 * f;
    const double q23 = 0.0555041086648216 + 0.009618129107606888 * f;
    const double q45 = 0.0013333558146416936 + 0.0001540353044173605 * f;
    const double q67 = 1.525273382983612e-05 + 1.321544258792169e-06 * f;
    const double q89 = 1.0178062445845774e-07 + 7.072585949269223e-09 * f;
    const double q10 = 4.4549605981865186e-10;
    const double q = ((q01 + f2 * q23) + f4 * (q45 + f2 * q67)) + f8 * (q89 + f2 * q10);
    const double fraction = 1.0 + f * q;

    // 2^whole straight into the exponent field; whole is well inside the normal range.
    const double power = std::bit_cast<double> (static_cast<std::uint64_t> (whole + 1023) << 52);
    return fraction * power;
}

} // namespace quillmere
