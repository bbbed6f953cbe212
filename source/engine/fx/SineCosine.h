// Sine and cosine of one angle at once, inline and branch-light, for the effects' modulation:
// the library calls cost more than the rest of a chorus voice.
#pragma once

#include <cmath>
#include <cstdint>

namespace quillmere
{

struct SineCosine
{
    double sine;
    double cosine;
};

// Within 1e-11 of the true values for |radians| below 2^22, far finer than the float
// audio the effects make of them; farther
// out, or not finite, the library does the work. Any thread; pure arithmetic, so the same
// angle gives the same bits in every build that keeps floating-point contraction off.
inline SineCosine sineCosine (double radians) noexcept
{
    constexpr double kLargest = 4194304.0; // 2^22 radians, 2.7 million quadrants
    if (! (std::abs (radians) < kLargest))
        return { std::sin (radians), std::cos (radians) };

    // Cody-Waite reduction to |r| <= π/4 with π/2 in two parts; the first has 31 significant
    // bits, so q × it is exact for every quadrant count q below 2^22.
    constexpr double kTwoOverPi = 0.63661977236758134308;
    constexpr double kHalfPiHigh = 1.5707963267341256141662597656250;
    constexpr double kHalfPiLow = 6.0771005065061922e-11;
    const double scaled = radians * kTwoOverPi;
    const auto quadrant = static_cast<std::int64_t> (scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
    const double q = static_cast<double> (quadrant);
    const double r = (radians - q * kHalfPiHigh) - q * kHalfPiLow;

    // Taylor series to r^11 and r^12 (the next terms are below 1e-11 at π/4), evaluated
    // as three independent pairs in powers of r² (Estrin's scheme): the chain of dependent
    // multiply-adds is four long instead of eight.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double sinePart = ((-1.0 / 6.0 + r2 * (1.0 / 120.0)) + r4 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0)))
                            + r8 * (-1.0 / 39916800.0);
    const double sine = r + (r * r2) * sinePart;
    const double cosine = ((1.0 - r2 * 0.5) + r4 * (1.0 / 24.0 + r2 * (-1.0 / 720.0)))
                          + r8 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0) + r4 * (1.0 / 479001600.0));

    switch (quadrant & 3)
    {
        case 0:  return { sine, cosine };
        case 1:  return { cosine, -sine };
        case 2:  return { -sine, -cosine };
        default: return { -cosine, sine };
    }
}

} // namespace quillmere
