// The pitch-shifted layers: the MAIN layer's width, the pitch of shifted layers, silence
// after switching off and on, and how long the layers ring.
#include "engine/fx/LayerShifter.h"
#include "engine/fx/EffectTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace quillmere
{
namespace
{

using namespace effecttest;

// Layers on with only the given layer sounding.
LayerSettings onlyLayer (int index, double pitchRatio, float width, float level = 1.0f)
{
    LayerSettings settings;
    settings.layersOn = true;
    for (auto& layer : settings.layers)
        layer.on = false;
    auto& layer = settings.layers[static_cast<std::size_t> (index)];
    layer = { true, pitchRatio, level, width };
    return settings;
}

TEST (LayerShifterTest, MainLayerAloneFollowsItsWidth)
{
    struct Case
    {
        float width;
        std::function<float (float, float)> expectedLeft;
        std::function<float (float, float)> expectedRight;
        float tolerance; // 0: bit for bit
    };
    const Case cases[] = {
        { 1.0f, [] (float l, float) { return l; }, [] (float, float r) { return r; }, 0.0f },
        { 0.0f, [] (float l, float r) { return (l + r) / 2; }, [] (float l, float r) { return (l + r) / 2; }, 1e-6f },
        { -1.0f, [] (float, float r) { return r; }, [] (float l, float) { return l; }, 1e-6f },
    };

    const auto input = noise (static_cast<std::size_t> (0.2 * kSampleRate));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        LayerShifter layers (onlyLayer (0, 1.0, c.width), kSampleRate);
        const auto output = render (layers, input);
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const float l = input.left[i];
            const float r = input.right[i];
            if (c.tolerance == 0.0f)
            {
                ASSERT_EQ (output.left[i], c.expectedLeft (l, r)) << i;
                ASSERT_EQ (output.right[i], c.expectedRight (l, r)) << i;
            }
            else
            {
                ASSERT_NEAR (output.left[i], c.expectedLeft (l, r), c.tolerance) << i;
                ASSERT_NEAR (output.right[i], c.expectedRight (l, r), c.tolerance) << i;
            }
        }
    }
}

TEST (LayerShifterTest, ShiftedLayerMovesThePitchByItsRatio)
{
    // A 400 Hz tone through one shifted layer. Half a window (25 ms) is ten whole periods
    // of it, so the two read heads stay in phase and the output is a clean tone at the
    // shifted frequency, with nothing left at the original one.
    const double ratios[] = { 2.0, 0.5, std::exp2 (7.0 / 12.0), std::exp2 (-5.0 / 12.0) };
    const double frequency = 400.0;
    const double tone = 0.0625; // the power of a sine of amplitude 0.5, as measured here
    const auto skip = static_cast<std::size_t> (0.2 * kSampleRate);
    const auto measured = static_cast<std::size_t> (kSampleRate);

    for (const double ratio : ratios)
    {
        SCOPED_TRACE (ratio);
        LayerShifter layers (onlyLayer (1, ratio, 1.0f), kSampleRate);
        const auto output = render (layers, sine (skip + measured, frequency, kSampleRate));
        for (const auto* channel : { &output.left, &output.right })
        {
            const double shifted = tonePower (*channel, skip, measured, frequency * ratio, kSampleRate);
            const double original = tonePower (*channel, skip, measured, frequency, kSampleRate);
            EXPECT_GT (shifted, 0.95 * tone);
            EXPECT_LT (original, 1e-3 * tone);
        }
    }
}

TEST (LayerShifterTest, SwitchedOffAtRestPassesAndForgetsOldAudio)
{
    LayerSettings on;
    on.layersOn = true;
    for (auto& layer : on.layers)
        layer.on = true;
    LayerSettings off = on;
    off.layersOn = false;

    // Loud right up to the moment the fade-out ends, so that the lines are full of it.
    LayerShifter layers (on, kSampleRate);
    render (layers, noise (static_cast<std::size_t> (0.5 * kSampleRate)));
    layers.update (off);
    render (layers, noise (static_cast<std::size_t> (kSampleRate), 1.0f, 99));
    EXPECT_FALSE (layers.isRinging());

    // At rest off the input passes untouched and is not kept.
    const auto loud = noise (static_cast<std::size_t> (0.3 * kSampleRate), 1.0f, 777);
    const auto passed = render (layers, loud);
    EXPECT_EQ (passed.left, loud.left);
    EXPECT_EQ (passed.right, loud.right);

    layers.update (on);
    EXPECT_TRUE (isExactlySilent (render (layers, StereoSignal (static_cast<std::size_t> (kSampleRate)))));
}

TEST (LayerShifterTest, BlocksOfAnySizeGiveTheSameBits)
{
    // Levels, widths and the on fade glide; at rest their steps are left out. (Switched
    // fully off the layers stop at the end of the block in which they come to rest, and
    // their read heads with them; that depends on the block, so no case switches off.)
    const auto pair = [] (double ratio, float width, float level)
    {
        auto settings = onlyLayer (0, 1.0, 1.0f);
        settings.layers[2] = { true, ratio, level, width };
        return settings;
    };
    struct Case
    {
        double sampleRate;
        LayerSettings first;
        LayerSettings second;
    };
    const Case cases[] = {
        { 48000.0, pair (2.0, 1.0f, 0.4f), pair (0.5, -0.3f, 0.4f) },
        { 44100.0, pair (1.5, 0.5f, 0.4f), pair (1.5, 0.5f, 0.0f) },
        { 96000.0, onlyLayer (1, 0.75, 0.2f), onlyLayer (1, 0.75, 0.9f, 0.3f) },
        // So low a rate that the line is barely longer than a window: the stretch of input
        // written ahead of its reads is cut short.
        { 1000.0, pair (2.0, 0.6f, 0.5f), pair (0.5, -0.8f, 0.5f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        expectSameBitsAtAnyBlockSize<LayerShifter> (c.first, c.second, c.sampleRate);
    }
}

TEST (LayerShifterTest, RingsForOneLineLengthAfterTheInputFalls)
{
    struct Case
    {
        double sampleRate;
        std::int64_t lineLength; // truncate (0.1 × sr) + 8
    };
    const Case cases[] = { { 48000.0, 4808 }, { 44100.0, 4418 }, { 96000.0, 9608 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        LayerShifter layers (onlyLayer (2, 0.5, 0.0f), c.sampleRate);
        EXPECT_FALSE (layers.isRinging());

        expectRingingEndsAfter (layers, 0.5f, 0.0f, c.lineLength - 1);

        // Input below the threshold does not keep the layers ringing.
        StereoSignal whisper (1000);
        std::fill (whisper.left.begin(), whisper.left.end(), 4e-7f);
        std::fill (whisper.right.begin(), whisper.right.end(), -5e-7f);
        render (layers, whisper);
        EXPECT_FALSE (layers.isRinging());
    }

    // Layers that are off never ring, whatever they were given.
    auto offSettings = onlyLayer (0, 1.0, 1.0f);
    offSettings.layersOn = false;
    LayerShifter off (offSettings, kSampleRate);
    render (off, noise (1000));
    EXPECT_FALSE (off.isRinging());
}

} // namespace
} // namespace quillmere
