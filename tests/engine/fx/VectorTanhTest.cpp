// The drive's four-lane tanh against the library's tanh in double, rounded to float: over
// floats spread across the whole range, densely where the drive works, and at the values
// that must come out exactly.
#include "engine/fx/VectorTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quillmere
{
namespace
{

// Distance in representable floats, across zero too.
std::int64_t ulpsBetween (float a, float b)
{
    const auto ordered = [] (float f)
    {
        const auto bits = std::bit_cast<std::int32_t> (f);
        return bits < 0 ? -static_cast<std::int64_t> (bits & 0x7fffffff) : static_cast<std::int64_t> (bits);
    };
    return std::llabs (ordered (a) - ordered (b));
}

float truth (float x)
{
    return static_cast<float> (std::tanh (static_cast<double> (x)));
}

struct Worst
{
    std::int64_t ulps = 0;
    float at = 0.0f;
};

// Four different floats per call, so that a lane that borrowed from another shows.
template <typename NextFloat>
Worst worstOver (std::uint64_t count, NextFloat next)
{
    Worst worst;
    for (std::uint64_t i = 0; i < count; i += 4)
    {
        alignas (16) float x[4];
        alignas (16) float y[4];
        for (auto& value : x)
            value = next();
        _mm_store_ps (y, tanhOfFour (_mm_load_ps (x)));
        for (int lane = 0; lane < 4; ++lane)
        {
            if (std::isnan (x[lane]))
            {
                EXPECT_TRUE (std::isnan (y[lane])) << x[lane];
                continue;
            }
            const auto ulps = ulpsBetween (y[lane], truth (x[lane]));
            if (ulps > worst.ulps)
                worst = { ulps, x[lane] };
        }
    }
    return worst;
}

TEST (VectorTanhTest, WithinAnUlpOfTheTrueTanhAcrossTheFloats)
{
    // Every 509th bit pattern: both signs, subnormals, the whole exponent range, the
    // infinities' neighbours and not-a-numbers.
    std::uint32_t bits = 0;
    const auto spread = [&bits]
    {
        const float x = std::bit_cast<float> (bits);
        bits += 509u;
        return x;
    };
    const auto acrossTheRange = worstOver ((1ull << 32) / 509u, spread);
    EXPECT_LE (acrossTheRange.ulps, 1) << "at " << acrossTheRange.at;

    // Densely where a drive of up to 40 dB takes its input.
    float x = -120.0f;
    const auto dense = [&x]
    {
        const float value = x;
        x += 1.0f / 4096.0f;
        return value;
    };
    const auto whereTheDriveWorks = worstOver (240 * 4096, dense);
    EXPECT_LE (whereTheDriveWorks.ulps, 1) << "at " << whereTheDriveWorks.at;
}

TEST (VectorTanhTest, ExactValuesSignsAndBounds)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kLargest = std::numeric_limits<float>::max();
    constexpr float kTiniest = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        float x;
        float expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },   { -0.0f, -0.0f },        { kTiniest, kTiniest }, { -kTiniest, -kTiniest },
        { 1.0e-20f, 1.0e-20f },                    { kInfinity, 1.0f },    { -kInfinity, -1.0f },
        { kLargest, 1.0f }, { -kLargest, -1.0f },  { 10.0f, 1.0f },        { -20.0f, -1.0f },
        { 1.0e6f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        alignas (16) float y[4];
        _mm_store_ps (y, tanhOfFour (_mm_setr_ps (c.x, -c.x, c.x, 0.5f)));
        EXPECT_EQ (std::bit_cast<std::uint32_t> (y[0]), std::bit_cast<std::uint32_t> (c.expected));
        EXPECT_EQ (std::bit_cast<std::uint32_t> (y[1]), std::bit_cast<std::uint32_t> (-c.expected));
        EXPECT_EQ (std::bit_cast<std::uint32_t> (y[2]), std::bit_cast<std::uint32_t> (c.expected));
    }

    // Odd, never beyond ±1 and never decreasing, through the bend into 1.
    float previous = -1.0f;
    for (float x = 0.0f; x < 12.0f; x += 1.0f / 1024.0f)
    {
        alignas (16) float y[4];
        _mm_store_ps (y, tanhOfFour (_mm_setr_ps (x, -x, x, -x)));
        ASSERT_GE (y[0], previous) << x;
        ASSERT_LE (y[0], 1.0f) << x;
        ASSERT_EQ (y[1], -y[0]) << x;
        previous = y[0];
    }
}

} // namespace
} // namespace quillmere
