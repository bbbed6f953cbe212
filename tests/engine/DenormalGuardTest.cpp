// The scoped flush-to-zero guard: it restores the caller's control word exactly, and under it
// a decaying filter never produces a subnormal sample.
#include "engine/DenormalGuard.h"
#include "engine/voice/VoiceFilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define QUILLMERE_TEST_HAS_SSE 1
#else
 #define QUILLMERE_TEST_HAS_SSE 0
#endif

namespace quillmere
{
namespace
{

constexpr std::uint32_t kFlushToZero = 0x8000u;
constexpr std::uint32_t kDenormalsAreZero = 0x0040u;
constexpr std::uint32_t kRoundTowardZero = 0x6000u;
constexpr std::uint32_t kDefaultControlWord = 0x1F80u; // all exceptions masked, round to nearest

// Tested on the bits: with denormals-are-zero on, comparisons (and so std::fpclassify) see
// a subnormal as zero.
bool isSubnormal (float x)
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

// An impulse, then ten seconds of silence, through each filter mode at 1 kHz; every output
// sample of both channels.
std::vector<float> impulseTails()
{
    constexpr double sampleRate = 48000.0;
    std::vector<float> output;
    for (const auto type : { FilterType::lowPass, FilterType::bandPass, FilterType::highPass })
    {
        for (const double resonance : { 0.0, 1.0 })
        {
            VoiceFilter filter ({ type, 1000.0, resonance }, sampleRate);
            for (int i = 0; i < static_cast<int> (10.0 * sampleRate) + 1; ++i)
            {
                float left = i == 0 ? 1.0f : 0.0f;
                float right = i == 0 ? -0.5f : 0.0f;
                filter.process (left, right);
                output.push_back (left);
                output.push_back (right);
            }
        }
    }
    return output;
}

std::size_t countSubnormals (const std::vector<float>& samples)
{
    std::size_t count = 0;
    for (const float x : samples)
        count += isSubnormal (x) ? 1 : 0;
    return count;
}

class ControlWordRestorer
{
public:
    ControlWordRestorer() : saved (DenormalGuard::controlWord()) {}
    ~ControlWordRestorer()
    {
#if QUILLMERE_TEST_HAS_SSE
        _mm_setcsr (saved);
#endif
    }

private:
    std::uint32_t saved;
};

TEST (DenormalGuardTest, RestoresTheCallersControlWord)
{
#if ! QUILLMERE_TEST_HAS_SSE
    GTEST_SKIP() << "no SSE control register on this processor";
#else
    const ControlWordRestorer restorer;
    const std::uint32_t callerWords[] = {
        kDefaultControlWord,
        kDefaultControlWord | kFlushToZero,             // already half set: must stay half set
        kDefaultControlWord | kDenormalsAreZero,
        kDefaultControlWord | kRoundTowardZero,         // other bits are the caller's too
        kDefaultControlWord | kFlushToZero | kDenormalsAreZero,
    };

    for (const auto callerWord : callerWords)
    {
        _mm_setcsr (callerWord);
        {
            const DenormalGuard outer;
            const auto inside = DenormalGuard::controlWord();
            EXPECT_EQ (inside & (kFlushToZero | kDenormalsAreZero), kFlushToZero | kDenormalsAreZero);
            EXPECT_EQ (inside & kRoundTowardZero, callerWord & kRoundTowardZero);
            {
                const DenormalGuard nested;
            }
            EXPECT_EQ (DenormalGuard::controlWord(), inside) << "after a nested guard";
        }
        EXPECT_EQ (DenormalGuard::controlWord(), callerWord) << std::hex << "caller word 0x" << callerWord;
    }
#endif
}

TEST (DenormalGuardTest, FilterTailsHaveNoSubnormalSamples)
{
#if ! QUILLMERE_TEST_HAS_SSE
    GTEST_SKIP() << "no SSE control register on this processor";
#else
    const ControlWordRestorer restorer;
    _mm_setcsr (kDefaultControlWord);

    // Without the guard the tails decay through subnormal values, or this test shows nothing.
    ASSERT_GT (countSubnormals (impulseTails()), 0u);

    // The unguarded run raised sticky status flags: they belong to the caller's word too.
    const auto callerWord = DenormalGuard::controlWord();
    std::vector<float> guarded;
    {
        const DenormalGuard guard;
        guarded = impulseTails();
    }
    EXPECT_EQ (countSubnormals (guarded), 0u);
    EXPECT_EQ (DenormalGuard::controlWord(), callerWord);
#endif
}

} // namespace
} // namespace quillmere
