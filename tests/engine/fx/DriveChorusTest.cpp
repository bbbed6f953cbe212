// Drive and chorus: unity drive passes, hard drive bends and stays bounded, the chorus
// voices' delays and equal-power gains, and how long the chorus rings.
#include "engine/fx/DriveChorus.h"
#include "engine/fx/EffectTestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace quillmere
{
namespace
{

using namespace effecttest;

TEST (DriveChorusTest, DriveAtZeroDecibelsPassesWhateverTheMix)
{
    const auto input = noise (static_cast<std::size_t> (0.1 * kSampleRate), 2.0f);
    for (const double mix : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (mix);
        DriveChorusSettings settings;
        settings.driveAmount = 0.0;
        settings.driveMix = mix;
        DriveChorus effect (settings, kSampleRate);
        const auto output = render (effect, input);
        EXPECT_EQ (output.left, input.left);
        EXPECT_EQ (output.right, input.right);
    }
}

TEST (DriveChorusTest, HardDriveBendsTheWaveAndStaysBounded)
{
    // At 24 dB a full-scale sine is squared off: odd harmonics appear, and the tanh
    // bounds the driven signal by 1/√gain.
    DriveChorusSettings settings;
    settings.driveAmount = 24.0;
    settings.driveMix = 1.0;
    DriveChorus effect (settings, kSampleRate);

    const double frequency = 200.0;
    const auto frames = static_cast<std::size_t> (kSampleRate);
    const auto output = render (effect, sine (frames, frequency, kSampleRate, 1.0f));
    const float bound = static_cast<float> (1.0 / std::sqrt (std::pow (10.0, 24.0 / 20.0)));
    EXPECT_LE (peak (output.left), bound * 1.0001f);
    EXPECT_GT (peak (output.left), bound * 0.99f);

    const double fundamental = tonePower (output.left, 0, frames, frequency, kSampleRate);
    const double third = tonePower (output.left, 0, frames, 3.0 * frequency, kSampleRate);
    const double second = tonePower (output.left, 0, frames, 2.0 * frequency, kSampleRate);
    EXPECT_GT (third, 0.01 * fundamental);  // a square wave's third is 1/9 of its fundamental in power
    EXPECT_LT (second, 1e-8 * fundamental); // symmetric shaping makes no even harmonics
}

TEST (DriveChorusTest, ChorusVoicesSitAtTheirDelaysWithEqualPowerGains)
{
    // With depth 0 the voices stand still: voice j at 12 + 4 j ms on the left and 1.13 times
    // that on the right. An impulse comes back from each sounding voice at half its gain
    // (chorus mix 1 halves the voice sum and the dry signal).
    struct Case
    {
        int voices;
        std::array<float, 6> gains;
    };
    const float third = 1.0f / std::sqrt (3.0f);
    const float sixth = 1.0f / std::sqrt (6.0f);
    const Case cases[] = {
        { 1, { 1.0f, 0, 0, 0, 0, 0 } },
        { 3, { third, third, third, 0, 0, 0 } },
        { 6, { sixth, sixth, sixth, sixth, sixth, sixth } },
        { 0, { 1.0f, 0, 0, 0, 0, 0 } },                         // at least one voice
        { 9, { sixth, sixth, sixth, sixth, sixth, sixth } },     // at most six
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.voices);
        DriveChorusSettings settings;
        settings.chorusMix = 1.0;
        settings.chorusDepth = 0.0;
        settings.chorusVoices = c.voices;
        DriveChorus effect (settings, kSampleRate);
        const auto output = render (effect, impulse (static_cast<std::size_t> (0.05 * kSampleRate)));

        EXPECT_EQ (output.left[0], 0.5f);
        EXPECT_EQ (output.right[0], 0.5f);
        double heardLeft = 0.0;
        double heardRight = 0.0;
        for (std::size_t j = 0; j < c.gains.size(); ++j)
        {
            SCOPED_TRACE (j);
            const double seconds = 0.012 + 0.004 * static_cast<double> (j);
            // An impulse read between two samples splits over them.
            const auto at = [] (const std::vector<float>& channel, double delay)
            {
                const auto first = static_cast<std::size_t> (std::floor (delay));
                return static_cast<double> (channel[first]) + channel[first + 1];
            };
            const double left = at (output.left, seconds * kSampleRate);
            const double right = at (output.right, seconds * 1.13 * kSampleRate);
            EXPECT_NEAR (left, 0.5 * c.gains[j], 1e-6);
            EXPECT_NEAR (right, 0.5 * c.gains[j], 1e-6);
            heardLeft += std::abs (left);
            heardRight += std::abs (right);
        }
        // Nothing else comes back.
        double totalLeft = 0.0;
        double totalRight = 0.0;
        for (std::size_t i = 1; i < output.size(); ++i)
        {
            totalLeft += std::abs (output.left[i]);
            totalRight += std::abs (output.right[i]);
        }
        EXPECT_NEAR (totalLeft, heardLeft, 1e-6);
        EXPECT_NEAR (totalRight, heardRight, 1e-6);
    }
}

// Switched off, the chorus comes to rest and forgets what its lines held, as the layers and
// the diffuser do: switched on again over silence it plays exactly nothing, never the
// audio from before.
TEST (DriveChorusTest, AChorusSwitchedOnAgainNeverReplaysOldAudio)
{
    DriveChorusSettings on;
    on.chorusMix = 1.0;
    on.chorusDepth = 0.5;
    on.chorusRate = 1.0;
    on.chorusVoices = 3;
    DriveChorusSettings off = on;
    off.chorusMix = 0.0;

    DriveChorus effect (on, kSampleRate);
    render (effect, noise (static_cast<std::size_t> (0.1 * kSampleRate), 1.0f));

    // Off, and at rest well before this ends, with loud input still arriving.
    effect.update (off);
    render (effect, noise (static_cast<std::size_t> (0.2 * kSampleRate), 1.0f, 7));

    effect.update (on);
    EXPECT_TRUE (isExactlySilent (render (effect, StereoSignal (static_cast<std::size_t> (0.1 * kSampleRate)))));
}

TEST (DriveChorusTest, BlocksOfAnySizeGiveTheSameBits)
{
    // Every value glides after a change; at rest the steps are left out.
    const auto settings = [] (double drive, double driveMix, double rate, double depth, double mix, int voices)
    {
        DriveChorusSettings s;
        s.driveAmount = drive;
        s.driveMix = driveMix;
        s.chorusRate = rate;
        s.chorusDepth = depth;
        s.chorusMix = mix;
        s.chorusVoices = voices;
        return s;
    };
    struct Case
    {
        double sampleRate;
        DriveChorusSettings first;
        DriveChorusSettings second;
    };
    const Case cases[] = {
        { 48000.0, settings (24.0, 0.5, 0.3, 0.5, 0.5, 6), settings (6.0, 1.0, 2.0, 1.0, 0.8, 2) },
        { 44100.0, settings (0.0, 0.0, 1.0, 0.2, 0.18, 3), settings (0.0, 0.0, 1.0, 0.2, 0.0, 3) },
        { 96000.0, settings (12.0, 0.3, 5.0, 1.0, 1.0, 1), settings (12.0, 0.3, 0.1, 0.0, 1.0, 6) },
        // A line of exactly 4096 frames, read back to its far end by a depth beyond the
        // catalog's: a block's writes must not reach the frames its reads still need.
        { 81840.0, settings (18.0, 0.7, 5.0, 3.0, 1.0, 6), settings (6.0, 1.0, 9.0, 3.0, 0.4, 3) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        expectSameBitsAtAnyBlockSize<DriveChorus> (c.first, c.second, c.sampleRate);
    }
}

TEST (DriveChorusTest, ChorusRingsForOneLineLengthAfterTheInputFalls)
{
    struct Case
    {
        double sampleRate;
        std::int64_t lineLength; // truncate (0.05 × sr) + 4
    };
    const Case cases[] = { { 48000.0, 2404 }, { 44100.0, 2209 }, { 96000.0, 4804 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        DriveChorusSettings settings;
        settings.chorusMix = 0.5;
        DriveChorus effect (settings, c.sampleRate);
        EXPECT_FALSE (effect.isRinging());

        expectRingingEndsAfter (effect, 0.0f, -0.5f, c.lineLength - 1);
    }

    // Without the chorus nothing rings, drive or not; a chorus switched on rings at once
    // with what its lines hold, and one fading out rings until its mix reaches 0.
    DriveChorusSettings dry;
    dry.driveAmount = 12.0;
    dry.driveMix = 1.0;
    DriveChorus effect (dry, kSampleRate);
    render (effect, noise (1000));
    EXPECT_FALSE (effect.isRinging());

    auto wet = dry;
    wet.chorusMix = 1.0;
    effect.update (wet);
    EXPECT_TRUE (effect.isRinging());
    render (effect, noise (1000));
    effect.update (dry);
    EXPECT_TRUE (effect.isRinging());
    renderSilence (effect, 1.0, kSampleRate);
    EXPECT_FALSE (effect.isRinging());
}

} // namespace
} // namespace quillmere
