// Conversion of decoded audio to the host's rate: lengths, identity cases, refusals, and
// the signal itself (a sine stays clean, an impulse stays in place).
#include "plugin/audiofile/Resampler.h"

#include "plugin/audiofile/AudioFileError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

namespace quillmere::plugin
{
namespace
{

// Every channel is resized to the same `frames`, so a source built here always has equal channel
// lengths and all-zero samples until a test writes into them.
std::shared_ptr<AudioSampleData> silence (double rate, int channels, std::int64_t frames, std::string name = "Take")
{
    auto data = std::make_shared<AudioSampleData>();
    data->name = std::move (name);
    data->sampleRate = rate;
    data->channels.resize (static_cast<std::size_t> (channels));

    for (auto& channel : data->channels)
        channel.resize (static_cast<std::size_t> (frames));
    return data;
}

// Returns the message of the AudioFileError the conversion throws. Any other exception type
// propagates and fails the test.
std::string refusal (std::shared_ptr<AudioSampleData> data, double target)
{
    try
    {
        resampleToRate (std::move (data), target);
        // Reached only when nothing was thrown; the expected sentences are all non-empty, so a
        // conversion that wrongly succeeds fails the comparison.
        return "";
    }
    catch (const AudioFileError& error)
    {
        return error.what();
    }
}

// The expected length is frames × target / source, rounded half to even and raised to at least one
// frame. For example, 5 frames from 96 kHz to 48 kHz give 2.5, which rounds to 2, while 7 frames
// give 3.5, which rounds to 4. 1000 frames from 44.1 kHz to 48 kHz give 1088.435, which rounds to
// 1088, and 0 frames still give 1.
TEST (Resampler, LengthIsRoundedHalfToEvenAndAtLeastOne)
{
    struct Case
    {
        std::int64_t frames;
        double source, target;
        std::int64_t expected;
    };

    const Case cases[] = {
        { 1, 44100.0, 48000.0, 1 },
        { 44100, 44100.0, 48000.0, 48000 },
        { 48000, 48000.0, 44100.0, 44100 },
        { 5, 96000.0, 48000.0, 2 },  // 2.5
        { 7, 96000.0, 48000.0, 4 },  // 3.5
        { 3, 96000.0, 48000.0, 2 },  // 1.5
        { 1, 96000.0, 44100.0, 1 },  // 0.46, but never empty
        { 1000, 44100.0, 48000.0, 1088 },  // 1088.4
        { 0, 44100.0, 48000.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + " frames " + std::to_string (c.source) + " to " + std::to_string (c.target));

        // Each case runs for mono and stereo, so the length rule is checked not to depend on the
        // channel count.
        for (const int channels : { 1, 2 })
        {
            auto source = silence (c.source, channels, c.frames, "Kick");
            // The source is moved into the call, so this raw pointer is the only way left to check
            // that a conversion builds a new object instead of changing the old one.
            const auto* original = source.get();
            const auto converted = resampleToRate (std::move (source), c.target);
            ASSERT_NE (converted, nullptr);
            EXPECT_NE (converted.get(), original);
            EXPECT_EQ (converted->frameCount(), c.expected);
            EXPECT_EQ (converted->channelCount(), channels);
            EXPECT_EQ (converted->sampleRate, c.target);
            EXPECT_EQ (converted->name, "Kick");

            // Every channel must have the new length, not only the one frameCount may report.
            for (const auto& channel : converted->channels)
                EXPECT_EQ (static_cast<std::int64_t> (channel.size()), c.expected);
        }
    }
}

// Only the first target equals the source rate. The other three are zero, negative or NaN, and
// each of them is still expected to hand back the source object untouched, not to throw.
TEST (Resampler, NoConversionReturnsTheSameObject)
{
    for (const double target : { 44100.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (target);
        auto source = silence (44100.0, 2, 100);
        const auto* original = source.get();
        const auto result = resampleToRate (std::move (source), target);
        EXPECT_EQ (result.get(), original);
        EXPECT_EQ (result->sampleRate, 44100.0);
        EXPECT_EQ (result->frameCount(), 100);
    }

    // A null source is passed through as null, whatever the target.
    EXPECT_EQ (resampleToRate (nullptr, 48000.0), nullptr);
}

TEST (Resampler, RefusesWhatItCannotConvert)
{
    // A source the converter rejects (its ratio is negative) and one without a rate.
    EXPECT_EQ (refusal (silence (-44100.0, 1, 100), 48000.0), "This file couldn't be read as audio.");
    EXPECT_EQ (refusal (silence (0.0, 1, 100), 48000.0), "This file couldn't be read as audio.");
    // An infinite target is refused with an error, unlike the zero, negative and NaN targets
    // above, which return the source unchanged.
    EXPECT_EQ (refusal (silence (44100.0, 1, 100), std::numeric_limits<double>::infinity()),
               "This file couldn't be read as audio.");
}

// The source alone takes 2 GB here; the check comes before any buffer of the conversion.
TEST (Resampler, RefusesMoreThanTheLongestConvertibleSample)
{
    // This is one frame more than 0x1FFFFFFF in a single channel. The length refusal has its own
    // sentence, distinct from the generic one above.
    EXPECT_EQ (refusal (silence (44100.0, 1, 0x1FFFFFFF + 1), 48000.0),
               "This sample is too long to convert to the host's sample rate.");
}

// Least-squares fit of a sine and cosine of `frequency` over [begin, end): the fitted
// amplitude and the level of everything else relative to it, in dB.
struct SineFit
{
    // This is the hypot of the fitted sine and cosine coefficients, so it is independent of the
    // tone's phase.
    double amplitude = 0.0;
    // This is 10·log10 of the mean squared error over the tone's power, so it is more negative for
    // a cleaner signal, and -100 means a power ratio of 1e-10.
    double residualDb = 0.0;
};

// The fit solves the 2×2 normal equations [ss sc; sc cc]·[a b] = [ys yc] by Cramer's rule. The
// range must be non-empty and lie within `samples`, or the determinant is zero.
SineFit fitSine (const std::vector<float>& samples, double rate, double frequency, std::size_t begin, std::size_t end)
{
    double ss = 0.0, sc = 0.0, cc = 0.0, ys = 0.0, yc = 0.0;

    for (std::size_t i = begin; i < end; ++i)
    {
        // The phase uses the absolute index, so a delay changes only how the fit splits between a
        // and b, not the amplitude.
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double> (i) / rate;
        const double s = std::sin (phase), c = std::cos (phase), y = samples[i];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }

    const double determinant = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / determinant;
    const double b = (yc * ss - ys * sc) / determinant;

    double residual = 0.0;

    for (std::size_t i = begin; i < end; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double> (i) / rate;
        const double error = samples[i] - (a * std::sin (phase) + b * std::cos (phase));
        residual += error * error;
    }

    // The amplitude of a·sin + b·cos is √(a²+b²); for example, a = 0.3 and b = 0.4 give 0.5.
    const double amplitude = std::hypot (a, b);
    // A sinusoid of amplitude A has mean power A²/2, so the test tone of 0.5 has a power of 0.125.
    const double signalPower = amplitude * amplitude / 2.0;
    const double residualPower = residual / static_cast<double> (end - begin);
    return { amplitude, 10.0 * std::log10 (residualPower / signalPower) };
}

// Everything that is not the 1 kHz tone (images, aliases, noise, distortion) together stays
// below -100 dB, which bounds every other spectral line as well.
TEST (Resampler, SineKeepsItsFrequencyAndNothingElseRises)
{
    const std::pair<double, double> conversions[] = {
        { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 44100.0 }, { 22050.0, 48000.0 },
    };

    for (const auto& [source, target] : conversions)
    {
        SCOPED_TRACE (std::to_string (source) + " to " + std::to_string (target));
        constexpr double kFrequency = 1000.0;
        constexpr double kAmplitude = 0.5;
        // Two seconds of source leave a whole clean second in the middle of the output. For
        // example, 44.1 kHz to 48 kHz gives 88200 frames in and about 96000 out.
        auto data = silence (source, 1, static_cast<std::int64_t> (2.0 * source));

        for (std::size_t i = 0; i < data->channels[0].size(); ++i)
            data->channels[0][i] = static_cast<float> (kAmplitude * std::sin (2.0 * std::numbers::pi * kFrequency
                                                                              * static_cast<double> (i) / source));

        const auto converted = resampleToRate (std::move (data), target);
        const auto& output = converted->channels[0];

        // The middle second, away from the start and the end of the signal.
        const auto begin = static_cast<std::size_t> (target / 2.0);
        const auto fit = fitSine (output, target, kFrequency, begin, begin + static_cast<std::size_t> (target));

        // A tolerance of 0.1 % allows ±0.0005 around 0.5.
        EXPECT_NEAR (fit.amplitude, kAmplitude, kAmplitude * 0.001);
        EXPECT_LT (fit.residualDb, -100.0);
    }
}

TEST (Resampler, ImpulseLandsWhereTheRatioPutsIt)
{
    const std::pair<double, double> conversions[] = {
        { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 }, { 32000.0, 44100.0 },
    };

    for (const auto& [source, target] : conversions)
    {
        for (const std::int64_t position : { 1000, 4321, 12345 })
        {
            SCOPED_TRACE (std::to_string (source) + " to " + std::to_string (target) + " at " + std::to_string (position));
            auto data = silence (source, 2, 20000);
            data->channels[0][static_cast<std::size_t> (position)] = 1.0f;
            data->channels[1][static_cast<std::size_t> (position)] = -1.0f;

            const auto converted = resampleToRate (std::move (data), target);
            // A sample moves by the rate ratio; for example, index 1000 from 44.1 kHz to 48 kHz
            // should peak near 1088.435.
            const double expected = static_cast<double> (position) * target / source;

            for (const auto& channel : converted->channels)
            {
                // The comparison uses absolute values, so the negative impulse of the second
                // channel is found too.
                const auto peak = std::max_element (channel.begin(), channel.end(),
                                                    [] (float a, float b) { return std::abs (a) < std::abs (b); });
                EXPECT_NEAR (static_cast<double> (peak - channel.begin()), expected, 1.0);
            }

            // The sample at the rounded position (1088 in the example) must keep the input's sign.
            // This catches swapped channels or an inverted output.
            EXPECT_GT (converted->channels[0][static_cast<std::size_t> (std::lround (expected))], 0.0f);
            EXPECT_LT (converted->channels[1][static_cast<std::size_t> (std::lround (expected))], 0.0f);
        }
    }
}

} // namespace
} // namespace quillmere::plugin
