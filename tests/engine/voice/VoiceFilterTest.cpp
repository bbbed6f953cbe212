// The voice filter measured on sines: responses of each mode and resonance, the cutoff's
// limits, glides, and the crossfades into and out of "off".
#include "engine/voice/VoiceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace quillmere
{
namespace
{

constexpr double kSampleRate = 48000.0;

// Gain in dB of the left channel for a unit sine, measured over 0.1 s (a whole number of
// periods of any multiple of 10 Hz) after `settleSeconds` of the same sine.
double gainDb (VoiceFilter& filter, double frequency, double sampleRate = kSampleRate,
               double settleSeconds = 0.4)
{
    const auto settle = static_cast<std::int64_t> (settleSeconds * sampleRate);
    const auto measured = static_cast<std::int64_t> (0.1 * sampleRate);
    double inputPower = 0.0;
    double outputPower = 0.0;
    for (std::int64_t i = 0; i < settle + measured; ++i)
    {
        const auto x = static_cast<float> (
            std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate));
        float left = x;
        float right = x;
        filter.process (left, right);
        if (i >= settle)
        {
            inputPower += static_cast<double> (x) * x;
            outputPower += static_cast<double> (left) * left;
        }
    }
    return 10.0 * std::log10 (outputPower / inputPower);
}

// Deterministic white noise in -1..1.
std::vector<float> noise (std::size_t length)
{
    std::vector<float> samples (length);
    std::uint32_t state = 12345;
    for (auto& s : samples)
    {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float> (state >> 8) / static_cast<float> (1u << 23) - 1.0f;
    }
    return samples;
}

// Runs the input through both channels (the right inverted) and returns the outputs
// interleaved, left first.
std::vector<float> render (VoiceFilter& filter, const std::vector<float>& input)
{
    std::vector<float> output;
    output.reserve (2 * input.size());
    for (const float x : input)
    {
        float left = x;
        float right = -x;
        filter.process (left, right);
        output.push_back (left);
        output.push_back (right);
    }
    return output;
}

TEST (VoiceFilterTest, ResponsesAtOneKilohertz)
{
    // At resonance 0 the filter is a Butterworth pair: -3 dB at the cutoff, 40 dB per decade
    // beyond it, a band-pass of unit peak. At resonance 1 Q is 12 and the gain compensation
    // 1/sqrt(16.97), so the low-pass peaks at about 12/sqrt(16.97) at the cutoff.
    const double resonantPeakDb = 20.0 * std::log10 (12.0 / std::sqrt (16.97));
    struct Case
    {
        FilterType type;
        double resonance;
        double frequency;
        double lowestDb;
        double highestDb;
    };
    const Case cases[] = {
        { FilterType::lowPass, 0.0, 1000.0, -3.11, -2.91 },
        { FilterType::lowPass, 0.0, 100.0, -0.1, 0.01 },
        { FilterType::lowPass, 0.0, 10000.0, -200.0, -35.0 },
        { FilterType::bandPass, 0.0, 1000.0, -0.05, 0.05 },
        { FilterType::bandPass, 0.0, 10000.0, -200.0, -15.0 },
        { FilterType::highPass, 0.0, 1000.0, -3.11, -2.91 },
        { FilterType::highPass, 0.0, 100.0, -200.0, -35.0 },
        { FilterType::highPass, 0.0, 10000.0, -0.1, 0.01 },
        { FilterType::lowPass, 1.0, 1000.0, resonantPeakDb - 0.2, resonantPeakDb + 0.2 },
        { FilterType::bandPass, 1.0, 1000.0, -0.1, 0.1 },
        { FilterType::off, 1.0, 1000.0, -1e-6, 1e-6 },
    };

    for (const auto& c : cases)
    {
        VoiceFilter filter ({ c.type, 1000.0, c.resonance }, kSampleRate);
        const double db = gainDb (filter, c.frequency);
        EXPECT_GE (db, c.lowestDb) << "type " << static_cast<int> (c.type) << " resonance "
                                   << c.resonance << " at " << c.frequency << " Hz";
        EXPECT_LE (db, c.highestDb) << "type " << static_cast<int> (c.type) << " resonance "
                                    << c.resonance << " at " << c.frequency << " Hz";
    }
}

TEST (VoiceFilterTest, ResonantLowPassPeaksAtTheCutoff)
{
    const double expectedPeak = 12.0 / std::sqrt (16.97);
    double bestGain = 0.0;
    double bestFrequency = 0.0;
    for (double frequency = 800.0; frequency <= 1200.0; frequency += 10.0)
    {
        VoiceFilter filter ({ FilterType::lowPass, 1000.0, 1.0 }, kSampleRate);
        const double gain = std::pow (10.0, gainDb (filter, frequency) / 20.0);
        if (gain > bestGain)
        {
            bestGain = gain;
            bestFrequency = frequency;
        }
    }
    EXPECT_NEAR (bestGain, expectedPeak, 0.02 * expectedPeak);
    EXPECT_NEAR (bestFrequency, 1000.0, 20.0);
}

TEST (VoiceFilterTest, CutoffAndResonanceAreLimited)
{
    // Each request sounds exactly like its limited equivalent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double sampleRate;
        FilterSettings requested;
        FilterSettings equivalent;
    };
    const Case cases[] = {
        { 48000.0, { FilterType::lowPass, 30000.0, 0.5 }, { FilterType::lowPass, 20000.0, 0.5 } },
        { 48000.0, { FilterType::lowPass, nan, 0.5 }, { FilterType::lowPass, 20000.0, 0.5 } },
        { 48000.0, { FilterType::highPass, inf, 0.0 }, { FilterType::highPass, 20000.0, 0.0 } },
        { 48000.0, { FilterType::highPass, 5.0, 0.0 }, { FilterType::highPass, 20.0, 0.0 } },
        { 48000.0, { FilterType::bandPass, -1.0, 0.0 }, { FilterType::bandPass, 20.0, 0.0 } },
        { 22050.0, { FilterType::lowPass, 15000.0, 0.0 }, { FilterType::lowPass, 9922.5, 0.0 } },
        { 48000.0, { FilterType::bandPass, 500.0, 2.0 }, { FilterType::bandPass, 500.0, 1.0 } },
        { 48000.0, { FilterType::bandPass, 500.0, -1.0 }, { FilterType::bandPass, 500.0, 0.0 } },
        { 48000.0, { FilterType::bandPass, 500.0, nan }, { FilterType::bandPass, 500.0, 0.0 } },
    };

    const auto input = noise (4800);
    for (const auto& c : cases)
    {
        VoiceFilter requested (c.requested, c.sampleRate);
        VoiceFilter equivalent (c.equivalent, c.sampleRate);
        EXPECT_EQ (render (requested, input), render (equivalent, input))
            << "cutoff " << c.requested.cutoff << " resonance " << c.requested.resonance
            << " at " << c.sampleRate;
    }

    // And the limit is not the whole story: a lower cutoff does sound different.
    VoiceFilter lower ({ FilterType::lowPass, 19000.0, 0.5 }, 48000.0);
    VoiceFilter limited ({ FilterType::lowPass, 30000.0, 0.5 }, 48000.0);
    EXPECT_NE (render (lower, input), render (limited, input));
}

TEST (VoiceFilterTest, CutoffChangesGlide)
{
    // A 4 kHz sine through a low-pass whose cutoff jumps from 500 Hz to 8 kHz: in the first
    // millisecond the cutoff is still low and the sine still quiet; after 0.4 s the gain is
    // that of a filter built at 8 kHz.
    VoiceFilter reference ({ FilterType::lowPass, 8000.0, 0.0 }, kSampleRate);
    const double settledDb = gainDb (reference, 4000.0);

    VoiceFilter filter ({ FilterType::lowPass, 500.0, 0.0 }, kSampleRate);
    gainDb (filter, 4000.0, kSampleRate, 0.1);
    filter.update ({ FilterType::lowPass, 8000.0, 0.0 });

    double peak = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        const auto x = static_cast<float> (std::sin (2.0 * std::numbers::pi * 4000.0 * i / kSampleRate));
        float left = x;
        float right = x;
        filter.process (left, right);
        peak = std::max (peak, static_cast<double> (std::abs (left)));
    }
    EXPECT_LT (20.0 * std::log10 (peak), settledDb - 10.0);
    EXPECT_NEAR (gainDb (filter, 4000.0), settledDb, 0.01);
}

TEST (VoiceFilterTest, SwitchingOnFromOffStartsAtTheNewCutoff)
{
    // From fully off, the filter core starts cleared at its new cutoff, so once the mode
    // crossfade has ended (well within 0.1 s) it is indistinguishable from a filter built
    // that way, while a cutoff glide of four octaves would still be under way.
    const auto input = noise (7200);
    const std::vector<float> head (input.begin(), input.begin() + 4800);
    const std::vector<float> tail (input.begin() + 4800, input.end());

    VoiceFilter reference ({ FilterType::lowPass, 3000.0, 0.3 }, kSampleRate);
    render (reference, head);

    VoiceFilter fromOff ({ FilterType::off, 200.0, 0.0 }, kSampleRate);
    EXPECT_FALSE (fromOff.isAudible());
    fromOff.update ({ FilterType::lowPass, 3000.0, 0.3 });
    EXPECT_TRUE (fromOff.isAudible());
    render (fromOff, head);
    EXPECT_EQ (render (fromOff, tail), render (reference, tail));

    // A filter that was already low-passing at 200 Hz glides instead: it still differs.
    VoiceFilter fromLowPass ({ FilterType::lowPass, 200.0, 0.0 }, kSampleRate);
    VoiceFilter reference2 ({ FilterType::lowPass, 3000.0, 0.3 }, kSampleRate);
    fromLowPass.update ({ FilterType::lowPass, 3000.0, 0.3 });
    render (fromLowPass, head);
    render (reference2, head);
    EXPECT_NE (render (fromLowPass, tail), render (reference2, tail));
}

TEST (VoiceFilterTest, SwitchingOffCrossfadesToTheDrySignal)
{
    const auto input = noise (9600);
    VoiceFilter filter ({ FilterType::highPass, 2000.0, 0.8 }, kSampleRate);
    render (filter, input);
    filter.update ({ FilterType::off, 2000.0, 0.8 });

    // About 8 ms of crossfade, settled within 0.2 s; then the output is the input itself.
    const auto fade = render (filter, noise (480));
    EXPECT_TRUE (filter.isAudible());
    EXPECT_NE (fade[0], input[0]);
    render (filter, input);
    EXPECT_FALSE (filter.isAudible());
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        float left = input[i];
        float right = input[i] * 0.5f;
        filter.process (left, right);
        ASSERT_EQ (left, input[i]);
        ASSERT_EQ (right, input[i] * 0.5f);
    }
}

TEST (VoiceFilterTest, ResetLandsEveryGlide)
{
    // Mid-glide and mid-crossfade, a reset leaves the filter as if built with its settings.
    const auto input = noise (4800);
    VoiceFilter filter ({ FilterType::bandPass, 300.0, 0.0 }, kSampleRate);
    render (filter, input);
    filter.update ({ FilterType::lowPass, 5000.0, 0.9 });
    render (filter, std::vector<float> (input.begin(), input.begin() + 100));
    filter.reset();

    VoiceFilter fresh ({ FilterType::lowPass, 5000.0, 0.9 }, kSampleRate);
    EXPECT_EQ (render (filter, input), render (fresh, input));
}

TEST (VoiceFilterTest, ResonanceChangesGlideToTheResponseOfTheNewSettings)
{
    // After a change of resonance, alone or with the cutoff, and 0.4 s of glide, the filter
    // responds as one built with the new settings: the coefficients follow the resonance
    // as they follow the cutoff.
    struct Case
    {
        FilterSettings from;
        FilterSettings to;
    };
    const Case cases[] = {
        { { FilterType::lowPass, 1000.0, 0.0 }, { FilterType::lowPass, 1000.0, 1.0 } },
        { { FilterType::bandPass, 1000.0, 0.9 }, { FilterType::bandPass, 1000.0, 0.2 } },
        { { FilterType::lowPass, 3000.0, 0.1 }, { FilterType::lowPass, 1000.0, 0.8 } },
    };
    for (const auto& c : cases)
    {
        VoiceFilter reference (c.to, kSampleRate);
        VoiceFilter filter (c.from, kSampleRate);
        gainDb (filter, 1000.0, kSampleRate, 0.1);
        filter.update (c.to);
        EXPECT_NEAR (gainDb (filter, 1000.0), gainDb (reference, 1000.0), 0.01)
            << "resonance " << c.from.resonance << " to " << c.to.resonance;
    }
}

TEST (VoiceFilterTest, BlocksFilterBitForBitAsSampleBySample)
{
    // The block calls must give what one process (left, right) per sample gives, whatever the
    // split: the control steps of a cutoff or resonance glide fall every 8 samples across
    // block ends, the mode weights glide sample by sample, and processWhileAudible stops
    // where a caller asking isAudible() before each sample would (6000 samples is long
    // enough for a fade to the dry signal to come to rest). Each script updates the
    // settings, then filters the given number of samples, in turn.
    struct Step
    {
        FilterSettings settings;
        int samples;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "at rest", { { { FilterType::lowPass, 1200.0, 0.3 }, 3000 } } },
        { "cutoff glides",
          { { { FilterType::lowPass, 300.0, 0.3 }, 1001 }, { { FilterType::lowPass, 6000.0, 0.3 }, 2003 },
            { { FilterType::lowPass, 900.0, 0.3 }, 7 }, { { FilterType::lowPass, 150.0, 0.3 }, 3000 } } },
        { "resonance glides", { { { FilterType::bandPass, 700.0, 0.0 }, 999 }, { { FilterType::bandPass, 700.0, 1.0 }, 3000 } } },
        { "type and cutoff change together",
          { { { FilterType::lowPass, 500.0, 0.5 }, 777 }, { { FilterType::highPass, 3000.0, 0.2 }, 3000 } } },
        { "glides that settle, then start again",
          { { { FilterType::lowPass, 1000.0, 0.3 }, 100 }, { { FilterType::lowPass, 1100.0, 0.3 }, 7001 },
            { { FilterType::lowPass, 1050.0, 0.35 }, 3000 } } },
        { "off and on again",
          { { { FilterType::highPass, 2000.0, 0.8 }, 500 }, { { FilterType::off, 2000.0, 0.8 }, 6000 },
            { { FilterType::bandPass, 400.0, 0.1 }, 2500 }, { { FilterType::bandPass, 800.0, 0.1 }, 2500 } } },
        { "off while it fades",
          { { { FilterType::lowPass, 2000.0, 0.0 }, 10 }, { { FilterType::off, 1000.0, 0.0 }, 50 },
            { { FilterType::lowPass, 4000.0, 0.0 }, 30 }, { { FilterType::off, 4000.0, 0.0 }, 6000 } } },
    };

    using Output = std::vector<float>;
    const auto input = noise (12000);
    const auto run = [&] (const Case& c, int split, bool whileAudible, bool blocks) {
        VoiceFilter filter ({ FilterType::off, 1000.0, 0.0 }, kSampleRate);
        Output left (input), right (input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
            right[i] = -0.5f * input[i];

        std::size_t at = 0;
        for (const auto& step : c.steps)
        {
            filter.update (step.settings);
            for (int done = 0; done < step.samples; done += split)
            {
                const int n = std::min (split, step.samples - done);
                float* l = left.data() + at;
                float* r = right.data() + at;
                if (! blocks)
                {
                    for (int i = 0; i < n; ++i)
                        if (! whileAudible || filter.isAudible())
                            filter.process (l[i], r[i]);
                }
                else if (whileAudible)
                {
                    filter.processWhileAudible (l, r, n);
                }
                else
                {
                    filter.process (l, r, n);
                }
                at += static_cast<std::size_t> (n);
            }
        }
        left.resize (at);
        right.resize (at);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    for (const auto& c : cases)
    {
        for (const bool whileAudible : { false, true })
        {
            const auto reference = run (c, 1, whileAudible, false);
            for (const int split : { 1, 3, 8, 13, 64, 4096 })
            {
                const auto output = run (c, split, whileAudible, true);
                ASSERT_EQ (output.size(), reference.size());
                EXPECT_EQ (std::memcmp (output.data(), reference.data(), output.size() * sizeof (float)), 0)
                    << c.name << (whileAudible ? ", while audible" : "") << ", blocks of " << split;
            }
        }
    }
}

TEST (VoiceFilterTest, AnUpdateBetweenBlocksReachesTheNextControlStepAtEveryPhase)
{
    // A new cutoff or resonance after every block, with blocks of every length around the
    // 8-sample control interval, so that block ends fall at every phase of the control steps,
    // the step that falls on a block's last sample included. Whatever the block path does
    // ahead of time, each control step must see the settings of the update before it, as
    // sample by sample it does.
    struct Case
    {
        const char* name;
        FilterType type;
        bool movesResonance;
    };
    const Case cases[] = {
        { "low-pass, cutoff moves", FilterType::lowPass, false },
        { "band-pass, cutoff moves", FilterType::bandPass, false },
        { "high-pass, cutoff and resonance move", FilterType::highPass, true },
    };

    const auto input = noise (6000);
    const auto run = [&] (const Case& c, int blockLength, bool blocks) {
        VoiceFilter filter ({ c.type, 800.0, 0.2 }, kSampleRate);
        std::vector<float> left (input), right (input);
        int at = 0;
        for (int block = 0; at < static_cast<int> (input.size()); ++block)
        {
            // Up and down by a third of an octave, so that the cutoff never settles.
            const double cutoff = block % 2 == 0 ? 1000.0 : 800.0;
            const double resonance = c.movesResonance && block % 3 == 0 ? 0.6 : 0.2;
            filter.update ({ c.type, cutoff, resonance });
            const int n = std::min (blockLength, static_cast<int> (input.size()) - at);
            if (blocks)
                filter.process (left.data() + at, right.data() + at, n);
            else
                for (int i = at; i < at + n; ++i)
                    filter.process (left[static_cast<std::size_t> (i)], right[static_cast<std::size_t> (i)]);
            at += n;
        }
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    for (const auto& c : cases)
        for (int blockLength = 1; blockLength <= 25; ++blockLength)
        {
            const auto reference = run (c, blockLength, false);
            const auto output = run (c, blockLength, true);
            EXPECT_EQ (std::memcmp (output.data(), reference.data(), output.size() * sizeof (float)), 0)
                << c.name << ", blocks of " << blockLength;
        }
}

} // namespace
} // namespace quillmere
