// The diffuser: line delays set by the size, the allpass chains keep energy, off passes
// untouched, silence after switching off and on, and how long it rings.
#include "engine/fx/Diffuser.h"
#include "engine/fx/EffectTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace quillmere
{
namespace
{

using namespace effecttest;

DiffusionSettings diffusion (bool on, double amount, double size)
{
    DiffusionSettings settings;
    settings.on = on;
    settings.amount = amount;
    settings.size = size;
    return settings;
}

// The first sample after the impulse at which the channel is not 0.
std::size_t firstEcho (const std::vector<float>& channel)
{
    for (std::size_t i = 1; i < channel.size(); ++i)
        if (channel[i] != 0.0f)
            return i;
    return channel.size();
}

TEST (DiffuserTest, SizeScalesTheLineDelays)
{
    // An impulse leaves the chain at once (scaled by the feedback of each stage) and then
    // not again until the shortest line, the first stage's 4.3 ms, has passed: 0.25 times
    // that at size 0, twice it at size 1, 7 % longer on the right.
    struct Case
    {
        double size;
        std::size_t left;  // llround (0.0043 × (1.75 size + 0.25) × 48000)
        std::size_t right; // the same × 1.07
    };
    const Case cases[] = { { 0.0, 52, 55 }, { 0.5, 232, 248 }, { 1.0, 413, 442 }, { -3.0, 52, 55 }, { 7.0, 413, 442 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        Diffuser diffuser (diffusion (true, 1.0, c.size), kSampleRate);
        const auto output = render (diffuser, impulse (1000));
        EXPECT_NE (output.left[0], 0.0f);
        EXPECT_EQ (firstEcho (output.left), c.left);
        EXPECT_EQ (firstEcho (output.right), c.right);
    }
}

TEST (DiffuserTest, FullyDiffusedChainsKeepTheEnergy)
{
    // Allpasses at whole-sample delays neither add nor lose energy: an impulse comes out as
    // a smeared burst of the same energy.
    for (const double size : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (size);
        Diffuser diffuser (diffusion (true, 1.0, size), kSampleRate);
        const auto output = render (diffuser, impulse (static_cast<std::size_t> (4.0 * kSampleRate)));
        EXPECT_NEAR (energy (output.left), 1.0, 1e-3);
        EXPECT_NEAR (energy (output.right), 1.0, 1e-3);
        EXPECT_LT (peak (output.left, 1), 0.5f); // and it is smeared, not passed through
    }
}

TEST (DiffuserTest, OffOrAmountZeroPassesTheInputUntouched)
{
    const auto input = noise (static_cast<std::size_t> (0.1 * kSampleRate));
    for (const auto& settings : { diffusion (false, 0.5, 0.5), diffusion (true, 0.0, 0.5) })
    {
        Diffuser diffuser (settings, kSampleRate);
        const auto output = render (diffuser, input);
        EXPECT_EQ (output.left, input.left);
        EXPECT_EQ (output.right, input.right);
        EXPECT_FALSE (diffuser.isRinging());
    }
}

TEST (DiffuserTest, SwitchedOffAtRestForgetsOldAudio)
{
    // Loud right up to the moment the fade-out ends, so that the lines are full of it.
    Diffuser diffuser (diffusion (true, 1.0, 1.0), kSampleRate);
    render (diffuser, noise (static_cast<std::size_t> (0.5 * kSampleRate)));
    diffuser.update (diffusion (false, 1.0, 1.0));
    render (diffuser, noise (static_cast<std::size_t> (kSampleRate), 1.0f, 99));
    EXPECT_FALSE (diffuser.isRinging());

    diffuser.update (diffusion (true, 1.0, 1.0));
    EXPECT_TRUE (isExactlySilent (render (diffuser, StereoSignal (static_cast<std::size_t> (kSampleRate)))));
}

TEST (DiffuserTest, BlocksOfAnySizeGiveTheSameBits)
{
    // Changes of size and amount glide the delays, feedback and mix; at rest the stages run
    // a chunk at a time. At 8 kHz and size 0 the shortest line is 9 samples.
    struct Case
    {
        double sampleRate;
        DiffusionSettings first;
        DiffusionSettings second;
    };
    const Case cases[] = {
        { 48000.0, diffusion (true, 0.5, 0.5), diffusion (true, 0.9, 0.1) },
        { 48000.0, diffusion (true, 1.0, 1.0), diffusion (false, 1.0, 1.0) },
        { 8000.0, diffusion (true, 0.7, 0.0), diffusion (true, 0.2, 1.0) },
        { 96000.0, diffusion (true, 0.3, 0.8), diffusion (true, 0.3, 0.2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        expectSameBitsAtAnyBlockSize<Diffuser> (c.first, c.second, c.sampleRate);
    }
}

TEST (DiffuserTest, RingsForSixLineLengthsAfterTheInputFalls)
{
    struct Case
    {
        double sampleRate;
        std::int64_t ringing; // 6 × (truncate (0.05082 × sr) + 8)
    };
    const Case cases[] = { { 48000.0, 14682 }, { 44100.0, 13494 }, { 96000.0, 29316 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        Diffuser diffuser (diffusion (true, 0.5, 0.5), c.sampleRate);
        EXPECT_FALSE (diffuser.isRinging());

        expectRingingEndsAfter (diffuser, 0.25f, 0.0f, c.ringing - 1);
    }
}

} // namespace
} // namespace quillmere
