// The loop reader: where it wraps and for how long it crossfades, its fades (scaled to the
// region, the fade-out measured from the region end), restarts and moved regions, and
// sources without channels or frames.
#include "engine/SignalTestHelpers.h"

#include "engine/voice/LoopReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

struct Sample
{
    double position;     // where the sample was read
    bool crossfading;    // whether a wrap crossfade was running for it
    float left;
    float right;
};

// One sample at a time, so each output sample comes with the position it was read at. The
// reader checks its wrap after every render, so the position seen here is the one read next.
std::vector<Sample> renderSamples (LoopReader& reader, int count)
{
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i)
    {
        Sample s {};
        s.position = reader.getPosition();
        s.crossfading = reader.isCrossfading();
        reader.render (1, &s.left, &s.right);
        samples.push_back (s);
    }
    return samples;
}

// The rising half of a Hann window over u = 0..1, written from its formula rather than read
// from the engine's table.
double hannRise (double u)
{
    return 0.5 - 0.5 * std::cos (std::numbers::pi * u);
}

//==============================================================================
TEST (LoopReaderTest, WrapsAtTheLoopEndWithACrossfadeOfAtMostHalfTheRegion)
{
    struct Case
    {
        std::int64_t crossfade;
        double rate;
        double loopEnd;          // E, worked out by hand for the region [100, 1100)
        std::int64_t effective;  // c
        std::int64_t period;     // (E - start) / rate, output samples
    };

    const Case cases[] = {
        { 50, 1.0, 1050.0, 50, 950 },
        { 5000, 1.0, 600.0, 500, 500 },    // limited to half the region
        { 5000, 2.0, 600.0, 250, 250 },    // half the region is 500 frames = 250 samples at rate 2
        { 0, 0.5, 1100.0, 0, 2000 },
        { 300, 0.5, 950.0, 300, 1700 },
    };

    const auto data = sourceData ({ rampSignal (3000) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "crossfade " << c.crossfade << " rate " << c.rate);

        LoopReader reader (SourceView::of (data), c.crossfade);
        reader.setRate (c.rate);
        reader.setBounds (100, 1100);
        reader.restart();

        EXPECT_EQ (reader.loopEnd(), c.loopEnd);
        EXPECT_EQ (reader.effectiveCrossfade(), c.effective);
        EXPECT_EQ (reader.samplesToLoopEnd(), c.period);

        const auto samples = renderSamples (reader, static_cast<int> (3 * c.period + 10));

        std::vector<std::size_t> wraps;
        std::int64_t crossfadeSamples = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const auto& s = samples[i];
            ASSERT_GE (s.position, 100.0);
            ASSERT_LT (s.position, c.loopEnd);
            if (i > 0 && s.position < samples[i - 1].position)
                wraps.push_back (i);

            if (s.crossfading)
                ++crossfadeSamples;
            else
                ASSERT_EQ (s.left, static_cast<float> (s.position)) << "sample " << i;
            EXPECT_EQ (s.right, s.left);
        }

        ASSERT_EQ (wraps.size(), 3u);
        for (std::size_t w = 0; w < wraps.size(); ++w)
            EXPECT_EQ (wraps[w], static_cast<std::size_t> ((w + 1) * c.period));

        // Every wrap but the last has finished its crossfade within the rendered span.
        if (c.effective > 0)
        {
            EXPECT_GE (crossfadeSamples, 2 * c.effective);
            EXPECT_LE (crossfadeSamples, 3 * c.effective);
            // The crossfade starts exactly at the wrap and lasts c samples.
            EXPECT_TRUE (samples[wraps[0]].crossfading);
            EXPECT_TRUE (samples[wraps[0] + static_cast<std::size_t> (c.effective) - 1].crossfading);
            EXPECT_FALSE (samples[wraps[0] - 1].crossfading);
            if (c.effective < c.period)
            {
                EXPECT_FALSE (samples[wraps[0] + static_cast<std::size_t> (c.effective)].crossfading);
            }
        }
        else
        {
            EXPECT_EQ (crossfadeSamples, 0);
        }
    }
}

TEST (LoopReaderTest, SamplesToLoopEndCountsWholeSamplesAndNeverStallsTheCaller)
{
    const auto data = sourceData ({ rampSignal (3000) });
    LoopReader reader (SourceView::of (data), 0);
    reader.setBounds (0, 1000);
    reader.setRate (0.75);
    reader.restart();
    EXPECT_EQ (reader.samplesToLoopEnd(), 1334);   // ceil (1000 / 0.75)

    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 1333; ++i)
        reader.render (1, &l, &r);
    EXPECT_EQ (reader.samplesToLoopEnd(), 1);

    for (const double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        reader.setRate (rate);
        EXPECT_EQ (reader.samplesToLoopEnd(), std::numeric_limits<std::int64_t>::max());
    }
}

TEST (LoopReaderTest, FadesShapeTheRegionAndAreScaledWhenLongerThanIt)
{
    struct Case
    {
        std::int64_t crossfade;
        double fadeIn;
        double fadeOut;
        double effectiveIn;
        double effectiveOut;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { 0, 200.0, 300.0, 200.0, 300.0 },
        { 0, 800.0, 700.0, 8000.0 / 15.0, 7000.0 / 15.0 },     // 1500 frames into a region of 1000
        { 0, -5.0, nan, 0.0, 0.0 },
        // The fade-out runs from the region end, past E = 1000, so the loop is not silent
        // before it wraps.
        { 100, 0.0, 200.0, 0.0, 200.0 },
    };

    // Stereo DC, so the gain shows directly and the right channel is checked to be channel 1.
    const auto data = sourceData ({ std::vector<float> (1200, 1.0f), std::vector<float> (1200, -0.5f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fades " << c.fadeIn << ", " << c.fadeOut << " crossfade " << c.crossfade);

        LoopReader reader (SourceView::of (data), c.crossfade);
        reader.setBounds (100, 1100);
        reader.setFades (c.fadeIn, c.fadeOut);
        reader.restart();
        EXPECT_NEAR (reader.fadeInLength(), c.effectiveIn, 1e-9);
        EXPECT_NEAR (reader.fadeOutLength(), c.effectiveOut, 1e-9);

        const auto period = reader.samplesToLoopEnd();
        const auto samples = renderSamples (reader, static_cast<int> (period));
        for (const auto& s : samples)
        {
            ASSERT_FALSE (s.crossfading);
            const auto fromStart = s.position - 100.0;
            const auto toEnd = 1100.0 - s.position;
            double expected = 1.0;
            if (fromStart < c.effectiveIn)
                expected *= hannRise (fromStart / c.effectiveIn);
            if (toEnd < c.effectiveOut)
                expected *= hannRise (toEnd / c.effectiveOut);

            ASSERT_NEAR (s.left, expected, 1e-4) << "at " << s.position;
            ASSERT_NEAR (s.right, -0.5 * expected, 1e-4) << "at " << s.position;
        }

        // Just before the wrap at 1000 the fade-out (from 1100) is about halfway.
        if (c.crossfade > 0)
        {
            EXPECT_GT (samples.back().left, 0.45f);
        }
    }
}

TEST (LoopReaderTest, TheWrapTailFadesOutWithTheRegion)
{
    // Silent up to frame 1000 and 1 from there: inside the loop [100, 1000) nothing sounds,
    // so the crossfade after the wrap lets the tail (1000..1099) be heard alone.
    std::vector<float> step (1200, 0.0f);
    std::fill (step.begin() + 1000, step.end(), 1.0f);
    const auto data = sourceData ({ step });

    LoopReader reader (SourceView::of (data), 100);
    reader.setBounds (100, 1100);
    reader.setFades (0.0, 200.0);
    reader.restart();
    ASSERT_EQ (reader.samplesToLoopEnd(), 900);

    renderSamples (reader, 900);
    const auto tail = renderSamples (reader, 100);
    for (std::size_t k = 0; k < tail.size(); ++k)
    {
        ASSERT_TRUE (tail[k].crossfading);
        const auto x = 1000.0 + static_cast<double> (k);
        const auto fadeOut = hannRise ((1100.0 - x) / 200.0);
        const auto tailGain = std::cos (static_cast<double> (k + 1) / 101.0 * std::numbers::pi / 2.0);
        ASSERT_NEAR (tail[k].left, fadeOut * tailGain, 1e-4) << "tail sample " << k;
    }
    // Had the fade-out been measured from E, the tail would have started at full level.
    EXPECT_NEAR (tail.front().left, 0.5f, 1e-3f);
    EXPECT_LT (tail.back().left, 1e-5f);
}

TEST (LoopReaderTest, RestartCrossfadesWhenPlayingAndWaitsForARunningCrossfade)
{
    const auto data = sourceData ({ rampSignal (3000) });
    LoopReader reader (SourceView::of (data), 40);
    reader.setBounds (100, 1100);

    // Not playing: straight to the start, no crossfade.
    reader.restart();
    EXPECT_TRUE (reader.isPlaying());
    EXPECT_FALSE (reader.isCrossfading());
    EXPECT_EQ (reader.getPosition(), 100.0);

    renderSamples (reader, 500);
    reader.restart();
    EXPECT_EQ (reader.getPosition(), 100.0);
    EXPECT_TRUE (reader.isCrossfading());

    // The tail reads on from 600 while the start fades in.
    auto samples = renderSamples (reader, 40);
    EXPECT_NEAR (samples.front().left, 600.0f, 30.0f);
    EXPECT_NEAR (samples.back().left, 139.0f, 30.0f);
    samples = renderSamples (reader, 1);
    EXPECT_EQ (samples[0].left, 140.0f);

    // A restart during a crossfade waits for it, then crossfades again from where it got to.
    reader.restart();
    renderSamples (reader, 10);
    reader.restart();
    EXPECT_GT (reader.getPosition(), 100.0);
    samples = renderSamples (reader, 30);
    EXPECT_TRUE (samples.back().crossfading);
    EXPECT_EQ (reader.getPosition(), 100.0);
    EXPECT_TRUE (reader.isCrossfading());

    reader.stop();
    EXPECT_FALSE (reader.isPlaying());
    EXPECT_FALSE (reader.isCrossfading());
    float l = 1.0f, r = 1.0f;
    reader.render (1, &l, &r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

TEST (LoopReaderTest, AMovedRegionKeepsTheOffsetIntoTheLoop)
{
    struct Case
    {
        std::int64_t crossfade;
        int samplesPlayed;            // from the start of [100, 1100) at rate 1
        std::int64_t newStart;
        std::int64_t newEnd;
        double expected;              // the position once any crossfade is over
    };

    const Case cases[] = {
        { 0, 250, 2000, 2500, 2250.0 },
        { 0, 700, 2000, 2500, 2200.0 },       // 700 wraps to 200 in a loop of 500
        { 0, 250, 300, 1200, 350.0 },         // still inside: nothing moves
        { 0, 250, -50, 80, 10.0 },            // start clamped to 0; 250 wraps into 80 frames at 10
        { 20, 250, 2000, 2500, 2250.0 },      // E = 2480; a crossfade from the old place
    };

    const auto data = sourceData ({ rampSignal (3000) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "played " << c.samplesPlayed << " to " << c.newStart << ".." << c.newEnd);

        LoopReader reader (SourceView::of (data), c.crossfade);
        reader.setBounds (100, 1100);
        reader.restart();
        renderSamples (reader, c.samplesPlayed);

        reader.setBounds (c.newStart, c.newEnd);
        EXPECT_EQ (reader.getPosition(), c.expected);
        EXPECT_EQ (reader.isCrossfading(), c.crossfade > 0);
    }

    // Moved while a wrap crossfade runs: the jump waits for it.
    LoopReader reader (SourceView::of (data), 20);
    reader.setBounds (100, 1100);
    reader.restart();
    renderSamples (reader, 985);                  // E = 1080: wrapped at 980, crossfading
    ASSERT_TRUE (reader.isCrossfading());
    reader.setBounds (2000, 2500);
    EXPECT_EQ (reader.getPosition(), 105.0);
    // The offset (5) is taken when the jump is asked for; it is made once the crossfade ends.
    renderSamples (reader, 15);
    EXPECT_EQ (reader.getPosition(), 2005.0);
    EXPECT_TRUE (reader.isCrossfading());
}

TEST (LoopReaderTest, EmptySourceReadsSilenceAndOneFrameStaysFinite)
{
    for (const auto& c : degenerateSources (2))
    {
        SCOPED_TRACE (c.name);
        LoopReader reader (SourceView::of (c.data), 100);
        reader.setBounds (0, 1000);
        EXPECT_GE (reader.regionStart(), 0);
        EXPECT_LE (reader.regionStart(), reader.regionEnd());
        reader.setFades (10.0, 10.0);
        reader.setRate (0.5);
        reader.restart();

        std::vector<float> left (512, -1.0f), right (512, -1.0f);
        for (int block = 0; block < 8; ++block)
        {
            if (block == 3)
                reader.setBounds (5, 10);       // a wrap into a loop of no length lands on the start
            if (block == 5)
                reader.restart();
            if (block == 6)
                reader.setRate (3.0);

            reader.render (512, left.data(), right.data());
            ASSERT_TRUE (std::isfinite (reader.getPosition()));
            ASSERT_GE (reader.samplesToLoopEnd(), 1);
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]));
                if (c.silent)
                {
                    ASSERT_EQ (left[i], 0.0f);
                    ASSERT_EQ (right[i], 0.0f);
                }
            }
        }
    }
}

} // namespace
} // namespace quillmere
