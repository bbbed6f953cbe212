// Signals and measurements shared by the effect tests: test signals made on the spot, block
// processing, a few properties of the output (tone power, energy, subnormal samples) and the
// checks every switchable effect goes through.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace quillmere::effecttest
{

// The rate the effect tests run at unless a case names its own.
constexpr double kSampleRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoSignal (std::size_t frames = 0) : left (frames, 0.0f), right (frames, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// Independent white noise on the two channels, uniform in ±amplitude.
inline StereoSignal noise (std::size_t frames, float amplitude = 1.0f, std::uint32_t seed = 12345)
{
    StereoSignal signal (frames);
    std::uint32_t state = seed;
    const auto draw = [&state, amplitude]
    {
        state = state * 1664525u + 1013904223u;
        return (static_cast<float> (state >> 8) / static_cast<float> (1u << 23) - 1.0f) * amplitude;
    };
    for (std::size_t i = 0; i < frames; ++i)
    {
        signal.left[i] = draw();
        signal.right[i] = draw();
    }
    return signal;
}

inline StereoSignal impulse (std::size_t frames, float height = 1.0f)
{
    StereoSignal signal (frames);
    if (frames > 0)
        signal.left[0] = signal.right[0] = height;
    return signal;
}

inline StereoSignal sine (std::size_t frames, double frequency, double sampleRate, float amplitude = 0.5f)
{
    StereoSignal signal (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const auto x = static_cast<float> (
            amplitude * std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate));
        signal.left[i] = signal.right[i] = x;
    }
    return signal;
}

// Runs the effect over the signal in place, in blocks as the engine does.
template <typename Effect>
void processInBlocks (Effect& effect, StereoSignal& signal, int blockSize = 256)
{
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (blockSize))
    {
        const auto n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize),
                                                                signal.size() - start));
        effect.process (signal.left.data() + start, signal.right.data() + start, n);
    }
}

template <typename Effect>
StereoSignal render (Effect& effect, StereoSignal signal, int blockSize = 256)
{
    processInBlocks (effect, signal, blockSize);
    return signal;
}

template <typename Effect>
void renderSilence (Effect& effect, double seconds, double sampleRate)
{
    StereoSignal quiet (static_cast<std::size_t> (seconds * sampleRate));
    processInBlocks (effect, quiet);
}

// The effect built with the settings and left to finish its fade-in.
template <typename Effect, typename Settings>
Effect settled (const Settings& settings, double sampleRate)
{
    Effect effect (settings, sampleRate);
    renderSilence (effect, 0.5, sampleRate);
    return effect;
}

// Effects built with the two settings turn the same input into the same output.
template <typename Effect, typename Settings>
void expectSameOutput (const Settings& given, const Settings& limit, const StereoSignal& input, double sampleRate)
{
    Effect givenEffect (given, sampleRate);
    Effect limitEffect (limit, sampleRate);
    const auto a = render (givenEffect, input);
    const auto b = render (limitEffect, input);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// What the effect makes of a long silence after a second of full-scale noise.
template <typename Effect>
StereoSignal tailAfterNoise (Effect& effect, double seconds, double sampleRate)
{
    render (effect, noise (static_cast<std::size_t> (sampleRate)));
    StereoSignal tail (static_cast<std::size_t> (seconds * sampleRate));
    processInBlocks (effect, tail);
    return tail;
}

// After loud input, switched off and left to come to rest, the effect stops ringing, passes
// new input untouched and keeps none of it: switched on again it starts from silence that
// lasts quietSeconds. switchTo (on) updates the effect with its settings and that switch.
template <typename Effect, typename Switch>
void expectOffAtRestForgets (Effect& effect, Switch switchTo, double sampleRate, double quietSeconds)
{
    render (effect, noise (static_cast<std::size_t> (sampleRate)));
    switchTo (false);
    render (effect, noise (static_cast<std::size_t> (0.5 * sampleRate), 1.0f, 99));
    EXPECT_FALSE (effect.isRinging());

    const auto loud = noise (static_cast<std::size_t> (0.3 * sampleRate), 1.0f, 777);
    const auto passed = render (effect, loud);
    EXPECT_EQ (passed.left, loud.left);
    EXPECT_EQ (passed.right, loud.right);

    switchTo (true);
    EXPECT_TRUE (isExactlySilent (render (effect, StereoSignal (static_cast<std::size_t> (quietSeconds * sampleRate)))));
}

// After one sample of sound (left, right) the effect still rings through silentSamples
// samples of silence and stops at the next one.
template <typename Effect>
void expectRingingEndsAfter (Effect& effect, float left, float right, std::int64_t silentSamples)
{
    effect.process (&left, &right, 1);
    for (std::int64_t i = 0; i < silentSamples; ++i)
    {
        left = right = 0.0f;
        effect.process (&left, &right, 1);
    }
    EXPECT_TRUE (effect.isRinging());
    left = right = 0.0f;
    effect.process (&left, &right, 1);
    EXPECT_FALSE (effect.isRinging());
}

// An effect built switched off never rings, whatever it is given.
template <typename Effect, typename Settings>
void expectNeverRingsWhenOff (const Settings& off, double sampleRate)
{
    Effect effect (off, sampleRate);
    render (effect, noise (1000));
    EXPECT_FALSE (effect.isRinging());
}

// Effects take shortcuts for a whole block (values at rest, silence counted once, stages run
// one at a time); the output's bits and the ringing state must still not depend on where
// the blocks are cut. A script of loud input, a change of settings that glides, a silence
// long enough to stop ringing, input around the silence threshold and a change back plays
// once a sample at a time and then at each block size, and must give the same bits and
// the same ringing state at every block's end.
// `apply` (effect, settings) gives the effect new settings.
template <typename Effect, typename Settings, typename Apply>
void expectSameBitsAtAnyBlockSize (const Settings& first, const Settings& second, double sampleRate, Apply apply)
{
    struct Segment
    {
        const Settings* settings; // applied before the segment, or null
        StereoSignal input;
    };
    const Segment script[] = {
        { nullptr, noise (6000, 0.5f, 1) },
        { &second, noise (6000, 0.5f, 2) },
        { nullptr, StereoSignal (static_cast<std::size_t> (2.0 * sampleRate)) },
        { nullptr, noise (3000, 1.0e-6f, 3) },
        { &first, noise (5000, 0.5f, 4) },
    };

    struct Rendered
    {
        StereoSignal output;
        std::vector<int> ringing; // per frame: -1 not seen, else the state after the frame
    };
    const auto play = [&] (int blockSize)
    {
        Effect effect (first, sampleRate);
        Rendered rendered;
        for (const auto& segment : script)
        {
            if (segment.settings != nullptr)
                apply (effect, *segment.settings);
            auto signal = segment.input;
            for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t> (blockSize))
            {
                const auto n = std::min<std::size_t> (static_cast<std::size_t> (blockSize), signal.size() - start);
                effect.process (signal.left.data() + start, signal.right.data() + start, static_cast<int> (n));
                rendered.ringing.resize (rendered.ringing.size() + n, -1);
                rendered.ringing.back() = effect.isRinging() ? 1 : 0;
            }
            rendered.output.left.insert (rendered.output.left.end(), signal.left.begin(), signal.left.end());
            rendered.output.right.insert (rendered.output.right.end(), signal.right.begin(), signal.right.end());
        }
        return rendered;
    };

    const auto reference = play (1);
    EXPECT_NE (std::count (reference.ringing.begin(), reference.ringing.end(), 0), 0) << "the silence ends the ringing";
    for (const int blockSize : { 2, 3, 4, 5, 7, 64, 127, 256, 1031 })
    {
        SCOPED_TRACE (blockSize);
        const auto rendered = play (blockSize);
        const auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
        { return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (float x, float y)
                                                     { return std::bit_cast<std::uint32_t> (x) == std::bit_cast<std::uint32_t> (y); }); };
        EXPECT_TRUE (sameBits (rendered.output.left, reference.output.left));
        EXPECT_TRUE (sameBits (rendered.output.right, reference.output.right));
        for (std::size_t i = 0; i < rendered.ringing.size(); ++i)
            if (rendered.ringing[i] >= 0 && rendered.ringing[i] != reference.ringing[i])
            {
                ADD_FAILURE() << "ringing differs after frame " << i;
                break;
            }
    }
}

template <typename Effect, typename Settings>
void expectSameBitsAtAnyBlockSize (const Settings& first, const Settings& second, double sampleRate)
{
    expectSameBitsAtAnyBlockSize<Effect> (first, second, sampleRate,
                                          [] (Effect& effect, const Settings& settings) { effect.update (settings); });
}

// Power of one frequency over a stretch of samples (Goertzel), per sample.
inline double tonePower (const std::vector<float>& samples, std::size_t start, std::size_t count,
                         double frequency, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = start; i < start + count; ++i)
    {
        const double s0 = static_cast<double> (samples[i]) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power / (static_cast<double> (count) * static_cast<double> (count));
}

inline double energy (const std::vector<float>& samples, std::size_t start = 0)
{
    double sum = 0.0;
    for (std::size_t i = start; i < samples.size(); ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    return sum;
}

inline float peak (const std::vector<float>& samples, std::size_t start = 0)
{
    float highest = 0.0f;
    for (std::size_t i = start; i < samples.size(); ++i)
        highest = std::max (highest, std::abs (samples[i]));
    return highest;
}

inline bool isExactlySilent (const StereoSignal& signal)
{
    const auto zero = [] (float x) { return x == 0.0f; };
    return std::all_of (signal.left.begin(), signal.left.end(), zero)
           && std::all_of (signal.right.begin(), signal.right.end(), zero);
}

// Counts the samples that are subnormal or not finite.
inline std::size_t countUnhealthy (const StereoSignal& signal)
{
    const auto unhealthy = [] (float x)
    { return std::fpclassify (x) == FP_SUBNORMAL || ! std::isfinite (x); };
    return static_cast<std::size_t> (std::count_if (signal.left.begin(), signal.left.end(), unhealthy)
                                     + std::count_if (signal.right.begin(), signal.right.end(), unhealthy));
}

} // namespace quillmere::effecttest
