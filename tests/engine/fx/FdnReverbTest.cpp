// The reverb: its measured decay time, line lengths by size and sample rate, the limits of
// its settings, a long tail that stays healthy, silence after switching off and on, and
// how long it rings.
#include "engine/fx/FdnReverb.h"
#include "engine/DenormalGuard.h"
#include "engine/fx/EffectTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillmere
{
namespace
{

using namespace effecttest;

ReverbSettings reverb (bool on, double size, double decay, double mix)
{
    return { on, size, decay, mix };
}

// The octave band around 500 Hz: two band-pass biquads of Q √2 in series.
std::vector<double> octaveBand500 (const std::vector<float>& samples, double sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * 500.0 / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * std::numbers::sqrt2);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0;
    const double b2 = -alpha / a0;
    const double a1 = -2.0 * std::cos (w0) / a0;
    const double a2 = (1.0 - alpha) / a0;

    std::vector<double> signal (samples.begin(), samples.end());
    for (int stage = 0; stage < 2; ++stage)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& value : signal)
        {
            const double x = value;
            const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            value = y;
        }
    }
    return signal;
}

// T60 from the backward-integrated energy decay curve: three times the time it takes to
// fall from -5 dB to -25 dB.
double decayTime (const std::vector<double>& response, double sampleRate)
{
    std::vector<double> remaining (response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + response[i] * response[i];

    const auto firstBelow = [&] (double decibels)
    {
        const double level = remaining[0] * std::pow (10.0, decibels / 10.0);
        for (std::size_t i = 0; i < remaining.size(); ++i)
            if (remaining[i] <= level)
                return static_cast<double> (i);
        return static_cast<double> (remaining.size());
    };
    return 3.0 * (firstBelow (-25.0) - firstBelow (-5.0)) / sampleRate;
}

TEST (FdnReverbTest, BlocksOfAnySizeGiveTheSameBits)
{
    // Size and decay glide in control steps, on and mix sample by sample, the input
    // allpasses run ahead of the network over a chunk, and the silence is counted per block.
    // The network runs over stretches no longer than its shortest line, which at 8 kHz and
    // size 0 is shorter than a chunk.
    struct Case
    {
        double sampleRate;
        ReverbSettings first;
        ReverbSettings second;
    };
    const Case cases[] = {
        { 48000.0, reverb (true, 0.5, 0.3, 0.5), reverb (true, 0.9, 0.6, 0.8) },
        { 44100.0, reverb (true, 0.2, 0.3, 1.0), reverb (false, 0.2, 0.3, 1.0) },
        { 96000.0, reverb (true, 1.0, 0.3, 0.3), reverb (true, 0.0, 0.3, 0.3) },
        { 8000.0, reverb (true, 0.0, 0.3, 0.5), reverb (true, 0.4, 0.6, 0.5) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        expectSameBitsAtAnyBlockSize<FdnReverb> (c.first, c.second, c.sampleRate,
                                                 [] (FdnReverb& effect, const ReverbSettings& settings)
                                                 { effect.update (settings.on, settings.size, settings.decay, settings.mix); });
    }
}

TEST (FdnReverbTest, DecaysByItsDecayTimeInTheFiveHundredHertzOctave)
{
    struct Case
    {
        double sampleRate;
        double decay;
        double size;
    };
    const Case cases[] = {
        { 48000.0, 1.0, 0.5 }, { 48000.0, 4.0, 0.5 }, { 96000.0, 1.0, 0.5 }, { 44100.0, 4.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        SCOPED_TRACE (c.decay);
        auto effect = settled<FdnReverb> (reverb (true, c.size, c.decay, 1.0), c.sampleRate);
        const auto output = render (effect, impulse (static_cast<std::size_t> (3.0 * c.decay * c.sampleRate)));
        for (const auto* channel : { &output.left, &output.right })
        {
            const double measured = decayTime (octaveBand500 (*channel, c.sampleRate), c.sampleRate);
            EXPECT_NEAR (measured, c.decay, 0.2 * c.decay);
        }
    }
}

TEST (FdnReverbTest, LinesScaleWithSizeAndSampleRate)
{
    // An impulse reaches the left tap first through line 0 (1427 samples at 48 kHz and
    // size 1) and the right through line 1 (1783); size scales them from 0.2 to 1 times,
    // the sample rate in proportion. A delay between two samples first shows at the
    // earlier one.
    struct Case
    {
        double sampleRate;
        double size;
        std::size_t left;
        std::size_t right;
    };
    const Case cases[] = {
        { 48000.0, 1.0, 1427, 1783 }, { 96000.0, 1.0, 2854, 3566 },
        { 48000.0, 0.5, 856, 1069 },  { 96000.0, 0.5, 1712, 2139 },
        { 48000.0, 0.0, 285, 356 },   { 24000.0, 1.0, 713, 891 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        SCOPED_TRACE (c.size);
        auto effect = settled<FdnReverb> (reverb (true, c.size, 2.0, 1.0), c.sampleRate);
        const auto output = render (effect, impulse (4000));
        const auto firstSound = [] (const std::vector<float>& channel)
        {
            for (std::size_t i = 1; i < channel.size(); ++i)
                if (channel[i] != 0.0f)
                    return i;
            return channel.size();
        };
        EXPECT_EQ (firstSound (output.left), c.left);
        EXPECT_EQ (firstSound (output.right), c.right);
    }
}

TEST (FdnReverbTest, SettingsOutsideTheirRangesActAsTheirLimits)
{
    struct Case
    {
        ReverbSettings given;
        ReverbSettings limit;
    };
    const Case cases[] = {
        { reverb (true, 0.5, 0.1, 0.5), reverb (true, 0.5, 0.3, 0.5) },
        { reverb (true, 0.5, 100.0, 0.5), reverb (true, 0.5, 15.0, 0.5) },
        { reverb (true, 0.5, kNaN, 0.5), reverb (true, 0.5, 2.5, 0.5) },
        { reverb (true, -1.0, 2.0, 0.5), reverb (true, 0.0, 2.0, 0.5) },
        { reverb (true, 2.0, 2.0, 0.5), reverb (true, 1.0, 2.0, 0.5) },
        { reverb (true, kNaN, 2.0, 0.5), reverb (true, 0.5, 2.0, 0.5) },
        { reverb (true, 0.5, 2.0, 3.0), reverb (true, 0.5, 2.0, 1.0) },
        { reverb (true, 0.5, 2.0, -3.0), reverb (true, 0.5, 2.0, 0.0) },
    };

    const auto input = noise (static_cast<std::size_t> (0.5 * kSampleRate), 0.5f);
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        expectSameOutput<FdnReverb> (cases[i].given, cases[i].limit, input, kSampleRate);
    }
}

TEST (FdnReverbTest, LongestTailUnderTheDenormalGuardStaysHealthy)
{
    const DenormalGuard guard;
    FdnReverb effect (reverb (true, 1.0, 15.0, 0.5), kSampleRate);
    const auto tail = tailAfterNoise (effect, 60.0, kSampleRate);
    EXPECT_EQ (countUnhealthy (tail), 0u);
    EXPECT_GT (peak (tail.left, tail.size() - 1000), 0.0f); // still decaying, 240 dB down
    EXPECT_FALSE (effect.isRinging()); // its audible part ended long ago
}

TEST (FdnReverbTest, SwitchedOffAtRestForgetsTheTail)
{
    FdnReverb effect (reverb (true, 1.0, 15.0, 0.5), kSampleRate);
    expectOffAtRestForgets (
        effect, [&effect] (bool on) { effect.update (on, 1.0, 15.0, 0.5); }, kSampleRate, 1.0);
}

TEST (FdnReverbTest, RingsWhileTheNetworkHoldsAudibleEnergy)
{
    // The network rings until it has written nothing audible for the allpasses' and a
    // line's length together (225 + 341 + 441 + 556 + 3539 + 4 samples at 48 kHz).
    constexpr std::int64_t kRinging = 5106;

    FdnReverb effect (reverb (true, 0.0, 0.3, 1.0), kSampleRate);
    EXPECT_FALSE (effect.isRinging()); // nothing audible was ever written

    float left = 0.5f;
    float right = 0.5f;
    effect.process (&left, &right, 1);
    std::int64_t ringing = 0;
    float loudestAfter = 0.0f;
    for (std::int64_t i = 0; i < static_cast<std::int64_t> (5.0 * kSampleRate); ++i)
    {
        left = right = 0.0f;
        effect.process (&left, &right, 1);
        if (effect.isRinging())
            ringing = i + 1;
        else
            loudestAfter = std::max ({ loudestAfter, std::abs (left), std::abs (right) });
    }
    EXPECT_GT (ringing, kRinging);                  // at least the counts after the impulse
    EXPECT_LT (ringing, static_cast<std::int64_t> (2.0 * kSampleRate)); // a 0.3 s tail ends
    EXPECT_LT (loudestAfter, 1e-5f);                // and what follows is inaudible

    expectNeverRingsWhenOff<FdnReverb> (reverb (false, 0.5, 2.0, 0.5), kSampleRate);
}

} // namespace
} // namespace quillmere
