// The source analysis: the signed mono decimation, onsets of transients in real-sized sources,
// the 40 ms gap, the loud start and the length below which nothing is found.
#include "engine/voice/SourceAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace quillmere
{
namespace
{

SourceAnalysis analyse (const AudioSampleData& data, double sampleRate)
{
    // Builds the analysis over a view of the data, with the sample rate passed in explicitly
    // because the decimation cases leave data.sampleRate unset.
    return buildSourceAnalysis (SourceView::of (data), sampleRate);
}

// Mono example: frames 1..8 at four frames a point give (1+2+3+4)/4 = 2.5 and (5+6+7+8)/4 = 6.5.
TEST (SourceAnalysisTest, DecimatesToTheSignedAverageOfAllChannels)
{
    struct Case
    {
        const char* name;
        // One inner vector per channel, each holding that channel's frames.
        std::vector<std::vector<float>> channels;
        // The decimated signal, one value per point of four frames.
        std::vector<float> expected;
    };
    // Stereo example: the first point sums 1+0+0+0 and 0+0+0+1 over eight samples, giving 0.25;
    // the second sums 8 over eight samples, giving 1.0. The short source {4,4,4} gives 12/4 = 3.0,
    // and an empty source still yields one zero point.
    const Case cases[] = {
        { "mono, four frames a point", { { 1, 2, 3, 4, 5, 6, 7, 8 } }, { 2.5f, 6.5f } },
        { "frames past the last whole point are dropped",
          { { 1, 2, 3, 4, 5, 6, 7, 8, 100, 100 } }, { 2.5f, 6.5f } },
        { "stereo averages over both channels",
          { { 1, 0, 0, 0, 2, 2, 2, 2 }, { 0, 0, 0, 1, 0, 0, 0, 0 } }, { 0.25f, 1.0f } },
        { "opposite channels cancel", { { 1, 1, 1, 1 }, { -1, -1, -1, -1 } }, { 0.0f } },
        { "no rectification", { { 1, -1, 1, -1, 0.5f, 0.5f, -0.5f, -0.5f } }, { 0.0f, 0.0f } },
        { "a source shorter than a point reads the rest as 0", { { 4, 4, 4 } }, { 3.0f } },
        { "no channel", {}, { 0.0f } },
        { "no frame", { {}, {} }, { 0.0f } },
    };

    // At 48 kHz the decimation is expected to be 4; every source here is far below the length that
    // onsets need, so none are expected.
    for (const auto& c : cases)
    {
        AudioSampleData data;
        data.channels = c.channels;
        const auto analysis = analyse (data, 48000.0);
        EXPECT_EQ (analysis.decimation, 4) << c.name;
        EXPECT_EQ (analysis.signal, c.expected) << c.name;
        EXPECT_TRUE (analysis.onsets.empty()) << c.name;
    }
}

// A 500 Hz tone switched on at `start` for `length` frames, per channel level (0 for none).
struct Burst
{
    std::int64_t start;
    std::int64_t length;
    float left;
    float right;
};

AudioSampleData makeSource (int channelCount, std::int64_t frames, double sampleRate,
                            float floorLevel, const std::vector<Burst>& bursts)
{
    AudioSampleData data;
    data.sampleRate = sampleRate;
    // Every channel starts zero-filled at the full length, so bursts can be added in place.
    data.channels.assign (static_cast<std::size_t> (channelCount),
                          std::vector<float> (static_cast<std::size_t> (frames)));
    // Radians per frame of a 500 Hz cosine at the given sample rate.
    const double step = 2.0 * std::numbers::pi * 500.0 / sampleRate;
    for (int c = 0; c < channelCount; ++c)
    {
        auto& channel = data.channels[static_cast<std::size_t> (c)];
        for (std::int64_t i = 0; i < frames; ++i)
            channel[static_cast<std::size_t> (i)] = floorLevel * static_cast<float> (std::cos (step * i));
        for (const auto& burst : bursts)
        {
            // Channel 0 takes the left level and every other channel the right level.
            const float level = c == 0 ? burst.left : burst.right;
            // Each burst restarts the cosine at its own start, so its first frame is at full
            // level; std::min clips a burst that would run past the end.
            for (std::int64_t i = burst.start; i < std::min (frames, burst.start + burst.length); ++i)
                channel[static_cast<std::size_t> (i)] += level * static_cast<float> (std::cos (step * (i - burst.start)));
        }
    }
    return data;
}

TEST (SourceAnalysisTest, FindsOneOnsetShortlyBeforeEachTransient)
{
    // An onset marks the middle of the block before the one a transient starts in, so it lies
    // half a block to one and a half blocks of 32 points (64 to 192 frames) before the
    // transient; a loud start is an onset at frame 0 itself.
    constexpr std::int64_t kMostEarly = 192;
    constexpr std::int64_t kLeastEarly = 64;

    struct Case
    {
        const char* name;
        int channels;
        double sampleRate;
        std::int64_t frames;
        float floorLevel;
        std::vector<Burst> bursts;
        // Frames where bursts are expected to yield onsets; it is empty where the mix cancels or
        // the source is too short.
        std::vector<std::int64_t> transients;
    };
    // The gap cases use 20 ms and 60 ms in frames at each rate: 960 and 2880 at 48 kHz, 1920 and
    // 5760 at 96 kHz, 882 and 2646 at 44.1 kHz. 1152 frames is 288 points of four frames, nine
    // blocks of 32; 1151 frames leaves 287 whole points.
    const Case cases[] = {
        { "bursts in silence, at and off block starts", 1, 48000.0, 144000, 0.0f,
          { { 10000, 2400, 0.5f, 0 }, { 30207, 2400, 0.5f, 0 }, { 70016, 2400, 0.5f, 0 },
            { 100500, 2400, 0.5f, 0 } },
          { 10000, 30207, 70016, 100500 } },
        { "a burst in the right channel only", 2, 48000.0, 48000, 0.0f,
          { { 10000, 2400, 0.0f, 0.5f } }, { 10000 } },
        { "bursts in opposite phase cancel in the mix", 2, 48000.0, 48000, 0.0f,
          { { 10000, 2400, 0.5f, -0.5f } }, {} },
        // The second, louder burst alone would be an onset (the 60 ms cases show it).
        { "bursts 20 ms apart at 48 kHz", 1, 48000.0, 48000, 0.0f,
          { { 20000, 128, 0.1f, 0 }, { 20960, 2400, 0.4f, 0 } }, { 20000 } },
        { "bursts 60 ms apart at 48 kHz", 1, 48000.0, 48000, 0.0f,
          { { 20000, 128, 0.1f, 0 }, { 22880, 2400, 0.4f, 0 } }, { 20000, 22880 } },
        { "bursts 20 ms apart at 96 kHz", 1, 96000.0, 96000, 0.0f,
          { { 20000, 128, 0.1f, 0 }, { 21920, 4800, 0.4f, 0 } }, { 20000 } },
        { "bursts 60 ms apart at 96 kHz", 1, 96000.0, 96000, 0.0f,
          { { 20000, 128, 0.1f, 0 }, { 25760, 4800, 0.4f, 0 } }, { 20000, 25760 } },
        { "bursts 20 ms apart at 44.1 kHz", 1, 44100.0, 44100, 0.0f,
          { { 20000, 128, 0.1f, 0 }, { 20882, 2205, 0.4f, 0 } }, { 20000 } },
        { "bursts 60 ms apart at 44.1 kHz", 1, 44100.0, 44100, 0.0f,
          { { 20000, 128, 0.1f, 0 }, { 22646, 2205, 0.4f, 0 } }, { 20000, 22646 } },
        { "a loud start", 1, 48000.0, 48000, 0.0f, { { 0, 48000, 0.5f, 0 } }, { 0 } },
        { "a quiet start", 1, 48000.0, 48000, 0.01f, { { 4800, 43200, 0.5f, 0 } }, { 4800 } },
        { "silence", 1, 48000.0, 48000, 0.0f, {}, {} },
        { "1151 frames are too short", 1, 48000.0, 1151, 0.0f, { { 0, 1151, 0.5f, 0 } }, {} },
        { "1152 frames are long enough", 1, 48000.0, 1152, 0.0f, { { 0, 1152, 0.5f, 0 } }, { 0 } },
    };

    for (const auto& c : cases)
    {
        const auto data = makeSource (c.channels, c.frames, c.sampleRate, c.floorLevel, c.bursts);
        const auto analysis = analyse (data, c.sampleRate);
        // A count mismatch ends the test here, before onsets are indexed.
        ASSERT_EQ (analysis.onsets.size(), c.transients.size()) << c.name;
        for (std::size_t i = 0; i < c.transients.size(); ++i)
        {
            // For a transient at 10000 the onset must fall in 9808..9936; for a transient at frame
            // 0 both bounds are 0, so the onset must be exactly 0.
            const auto latest = c.transients[i] == 0 ? 0 : c.transients[i] - kLeastEarly;
            EXPECT_LE (analysis.onsets[i], latest) << c.name << " onset " << i;
            EXPECT_GE (analysis.onsets[i], std::max<std::int64_t> (0, c.transients[i] - kMostEarly))
                << c.name << " onset " << i;
        }
    }
}

TEST (SourceAnalysisTest, NextOnsetAfterAPosition)
{
    SourceAnalysis analysis;
    // Onsets are set directly, without any signal behind them.
    analysis.onsets = { 0, 5000, 9000 };
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double position;
        std::optional<std::int64_t> expected;
    };
    // The search is strictly after the position: 0.0 gives 5000 and 5000.0 gives 9000. Any
    // negative position gives 0, while positions at or past the last onset, infinity and NaN give
    // none.
    const Case cases[] = {
        { -inf, 0 },     { -1.0, 0 },      { -0.5, 0 },         { 0.0, 5000 },
        { 4999.5, 5000 }, { 5000.0, 9000 }, { 8999.0, 9000 },    { 9000.0, std::nullopt },
        { 1e300, std::nullopt }, { inf, std::nullopt },
        { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (analysis.nextOnsetAfter (c.position), c.expected) << "after " << c.position;

    // With no onsets at all, even a position before everything finds nothing.
    EXPECT_EQ (SourceAnalysis {}.nextOnsetAfter (-1.0), std::nullopt);
}

TEST (SourceAnalysisTest, DetectOnsetsWithoutASignalFindsNone)
{
    // A null signal finds nothing, even with a large length.
    EXPECT_TRUE (detectOnsets (nullptr, 100000, 4, 48000.0).empty());

    // A sample rate with no sensible gap: not-a-number leaves the smallest gap of one block,
    // a huge one a gap longer than the signal, so only the loud start counts.
    std::vector<float> signal (2000, 0.0f);
    // Each pulse is 64 points, two blocks of 32. The first starts at point 0, the loud start.
    for (std::size_t i = 0; i < 64; ++i)
        signal[i] = 1.0f;
    // The second pulse starts at point 1000, which is not on a block boundary.
    for (std::size_t i = 1000; i < 1064; ++i)
        signal[i] = 1.0f;
    EXPECT_EQ (detectOnsets (signal.data(), 2000, 4, std::numeric_limits<double>::quiet_NaN()).size(), 2u);
    EXPECT_EQ (detectOnsets (signal.data(), 2000, 4, 1e300), (std::vector<std::int64_t> { 0 }));
}

} // namespace
} // namespace quillmere
