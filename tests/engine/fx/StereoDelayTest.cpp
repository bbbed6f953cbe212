// The stereo delay: echo times, the limits of its settings, glides, a loop at the highest
// feedback that stays bounded and healthy, silence after switching off and on, and how
// long it rings.
#include "engine/fx/StereoDelay.h"
#include "engine/DenormalGuard.h"
#include "engine/fx/EffectTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace quillmere
{
namespace
{

using namespace effecttest;

DelaySettings delay (bool on, double time, double feedback, double mix)
{
    return { on, time, feedback, mix };
}

// The index of the loudest sample after the first.
std::size_t loudestAfterStart (const std::vector<float>& channel)
{
    std::size_t loudest = 1;
    for (std::size_t i = 1; i < channel.size(); ++i)
        if (std::abs (channel[i]) > std::abs (channel[loudest]))
            loudest = i;
    return loudest;
}

TEST (StereoDelayTest, EchoesAtTimeTimesSampleRate)
{
    struct Case
    {
        double sampleRate;
        double seconds;
        std::size_t echo; // samples
    };
    const Case cases[] = {
        { 48000.0, 0.25, 12000 }, { 44100.0, 0.1, 4410 }, { 96000.0, 1.5, 144000 },
        { 8000.0, 0.01, 80 },     { 48000.0, 2.0, 96000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        SCOPED_TRACE (c.seconds);
        auto effect = settled<StereoDelay> (delay (true, c.seconds, 0.0, 1.0), c.sampleRate);
        // (Below the soft clip of the loop, which starts at 0.8.)
        const auto output = render (effect, impulse (c.echo + 1000, 0.5f));
        for (const auto* channel : { &output.left, &output.right })
        {
            EXPECT_EQ (loudestAfterStart (*channel), c.echo);
            EXPECT_FLOAT_EQ ((*channel)[c.echo], 0.5f);
            // Without feedback there is one echo and nothing else.
            EXPECT_NEAR (energy (*channel, 1), 0.25, 1e-6);
        }
    }
}

TEST (StereoDelayTest, SettingsOutsideTheirRangesActAsTheirLimits)
{
    struct Case
    {
        DelaySettings given;
        DelaySettings limit;
    };
    const Case cases[] = {
        { delay (true, 0.001, 0.5, 0.5), delay (true, 0.01, 0.5, 0.5) },
        { delay (true, 5.0, 0.5, 0.5), delay (true, 2.0, 0.5, 0.5) },
        { delay (true, kNaN, 0.5, 0.5), delay (true, 0.01, 0.5, 0.5) },
        { delay (true, 0.1, 2.0, 0.5), delay (true, 0.1, 0.95, 0.5) },
        { delay (true, 0.1, -1.0, 0.5), delay (true, 0.1, 0.0, 0.5) },
        { delay (true, 0.1, kNaN, 0.5), delay (true, 0.1, 0.0, 0.5) },
        { delay (true, 0.1, 0.5, 3.0), delay (true, 0.1, 0.5, 1.0) },
        { delay (true, 0.1, 0.5, -3.0), delay (true, 0.1, 0.5, 0.0) },
    };

    const auto input = noise (static_cast<std::size_t> (kSampleRate), 0.5f);
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        expectSameOutput<StereoDelay> (cases[i].given, cases[i].limit, input, kSampleRate);
    }
}

TEST (StereoDelayTest, TimeGlidesExceptWhenSwitchedOnFromOff)
{
    // Switched on from off, the delay starts at its new time; a change while on glides from
    // the old time, so an impulse sent at the change comes back early.
    struct Case
    {
        bool fromOff;
        std::size_t earliest;
        std::size_t latest;
    };
    const Case cases[] = { { true, 24000, 24000 }, { false, 4801, 23999 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fromOff);
        auto effect = settled<StereoDelay> (delay (! c.fromOff, 0.1, 0.0, 1.0), kSampleRate);
        effect.update (true, 0.5, 0.0, 1.0);
        const auto output = render (effect, impulse (30000));
        const auto echo = loudestAfterStart (output.left);
        EXPECT_GE (echo, c.earliest);
        EXPECT_LE (echo, c.latest);
    }
}

TEST (StereoDelayTest, NoiseAtHighestFeedbackStaysBounded)
{
    // The loop soft-clips what it writes, so full-scale and even hotter noise recirculating
    // at feedback 0.95 never builds past full scale.
    for (const float amplitude : { 1.0f, 4.0f })
    {
        SCOPED_TRACE (amplitude);
        auto effect = settled<StereoDelay> (delay (true, 0.05, 0.95, 1.0), kSampleRate);
        const auto output = render (effect, noise (static_cast<std::size_t> (20.0 * kSampleRate), amplitude));
        EXPECT_EQ (countUnhealthy (output), 0u);
        // The clip's ceiling 0.8 + 0.19999999 is 1 in single precision; the dry leak of a
        // fully wet mix (cos of π/2 in single precision) adds a few hundred-millionths.
        EXPECT_LE (peak (output.left), 1.000001f);
        EXPECT_LE (peak (output.right), 1.000001f);
        EXPECT_GT (peak (output.left, output.size() - 1000), 0.5f);
    }
}

TEST (StereoDelayTest, LongTailUnderTheDenormalGuardStaysHealthy)
{
    const DenormalGuard guard;
    StereoDelay effect (delay (true, 0.35, 0.95, 0.5), kSampleRate);
    const auto tail = tailAfterNoise (effect, 60.0, kSampleRate);
    EXPECT_EQ (countUnhealthy (tail), 0u);
    EXPECT_GT (peak (tail.left), 0.0f);
}

TEST (StereoDelayTest, SwitchedOffAtRestForgetsOldAudio)
{
    StereoDelay effect (delay (true, 0.5, 0.95, 0.5), kSampleRate);
    expectOffAtRestForgets (
        effect, [&effect] (bool on) { effect.update (on, 0.5, 0.95, 0.5); }, kSampleRate, 3.0);
}

TEST (StereoDelayTest, RingsUntilTheLongestTimeHasPassedInSilence)
{
    // After the last audible write the delay rings while the samples since then are at most
    // the time (truncated) + 1: long enough for the last echo to come out.
    struct Case
    {
        double sampleRate;
        double seconds;
        std::int64_t ringing; // truncate (seconds × sr) + 1
    };
    const Case cases[] = { { 48000.0, 0.25, 12001 }, { 44100.0, 0.0123, 543 }, { 8000.0, 0.01, 81 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        StereoDelay effect (delay (true, c.seconds, 0.0, 1.0), c.sampleRate);
        EXPECT_FALSE (effect.isRinging()); // nothing audible was ever written

        expectRingingEndsAfter (effect, 0.0f, 0.5f, c.ringing);

        // A longer time reaches back past the silence again.
        effect.update (true, c.seconds * 2.0, 0.0, 1.0);
        EXPECT_TRUE (effect.isRinging());
    }

    expectNeverRingsWhenOff<StereoDelay> (delay (false, 0.25, 0.5, 0.5), kSampleRate);
}

} // namespace
} // namespace quillmere
