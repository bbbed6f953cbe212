// The loop player: segment lengths, the blend with the reader, pitch apart from speed on a
// sine, onset segments with their attack and cuts, and the two faults it must survive (empty
// sources, and onsets crossed while all four segments still sound).
#include "engine/SignalTestHelpers.h"

#include "engine/voice/LoopPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

constexpr double kSampleRate = 48000.0;
constexpr int kPlaneSize = 512;

// Uniform noise from a generator of the test's own, with a loud burst every `burstEvery`
// frames so the analysis finds onsets.
std::vector<float> burstyNoise (std::int64_t frames, std::int64_t burstEvery)
{
    std::vector<float> values (static_cast<std::size_t> (frames));
    std::uint32_t seed = 12345u;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto n = static_cast<float> (static_cast<double> (seed) / 2147483648.0 - 1.0);
        const bool burst = static_cast<std::int64_t> (i) % burstEvery < 2000;
        values[i] = n * (burst ? 0.9f : 0.01f);
    }
    return values;
}

SourceAnalysis analysisWithOnsets (std::vector<std::int64_t> onsets)
{
    SourceAnalysis analysis;
    analysis.signal.assign (1, 0.0f);
    analysis.onsets = std::move (onsets);
    return analysis;
}

// What a voice does in loop mode: at each piece the segments are scheduled where the reader
// is, the piece is cut at the player's next event, the reader renders it and the player
// mixes the segments in.
struct LoopRig
{
    LoopReader reader;
    LoopPlayer player;
    std::vector<float> left;
    std::vector<float> right;
    std::array<std::vector<float>, 4> work;
    std::vector<std::int64_t> wraps;     // output samples at which the reader wrapped

    LoopRig (const SourceView& source, const SourceAnalysis* analysis, std::int64_t crossfade)
        : reader (source, crossfade), player (analysis, kSampleRate)
    {
        for (auto& plane : work)
            plane.assign (kPlaneSize, 0.0f);
    }

    std::int64_t rendered() const { return static_cast<std::int64_t> (left.size()); }

    // Schedules and returns the length of the next piece, at most `limit`.
    std::int64_t beginPiece (std::int64_t limit)
    {
        player.schedule (reader);
        return std::min (limit, player.nextEvent (reader));
    }

    void playPiece (std::int64_t piece)
    {
        const auto before = reader.getPosition();
        const auto at = left.size();
        left.resize (at + static_cast<std::size_t> (piece));
        right.resize (at + static_cast<std::size_t> (piece));
        const auto n = static_cast<int> (piece);
        reader.render (n, left.data() + at, right.data() + at);
        player.mix (n, left.data() + at, right.data() + at, work[0].data(), work[1].data(),
                    work[2].data(), work[3].data());
        if (reader.getPosition() < before)
            wraps.push_back (rendered());
    }

    void renderBlock (std::int64_t n)
    {
        for (std::int64_t done = 0; done < n;)
        {
            const auto piece = beginPiece (n - done);
            playPiece (piece);
            done += piece;
        }
    }

    void render (std::int64_t total)
    {
        while (rendered() < total)
            renderBlock (std::min<std::int64_t> (kPlaneSize, total - rendered()));
    }
};

// Power at one frequency (Goertzel) of a signal already windowed.
double powerAt (const std::vector<double>& x, double hz)
{
    const auto w = 2.0 * std::numbers::pi * hz / kSampleRate;
    const auto coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (const auto v : x)
    {
        const auto s0 = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency of a Hann-windowed stretch, on a grid of 0.5 Hz.
double peakFrequency (const float* x, std::size_t n, double low, double high)
{
    std::vector<double> windowed (n);
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n)));

    double best = low, bestPower = -1.0;
    for (double hz = low; hz <= high; hz += 0.5)
    {
        const auto p = powerAt (windowed, hz);
        if (p > bestPower)
        {
            bestPower = p;
            best = hz;
        }
    }
    return best;
}

//==============================================================================
TEST (LoopPlayerTest, SegmentAndFadeLengthsFollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        std::int64_t segment;
        std::int64_t fastStart;
        std::int64_t cutFade;
    };

    const Case cases[] = {
        { 48000.0, 2016, 48, 96 },
        { 44100.0, 1852, 44, 88 },
        { 1000.0, 64, 1, 2 },
        { 100.0, 64, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        const LoopPlayer player (nullptr, c.sampleRate);
        EXPECT_EQ (player.segmentLength(), c.segment);
        EXPECT_EQ (player.fastStartLength(), c.fastStart);
        EXPECT_EQ (player.cutFadeLength(), c.cutFade);
    }
}

TEST (LoopPlayerTest, AtRatioOneWithNoBlendTheOutputIsTheReadersBitForBit)
{
    const auto data = sourceData ({ burstyNoise (96000, 12000), burstyNoise (96000, 9000) });
    const auto view = SourceView::of (data);
    const auto analysis = buildSourceAnalysis (view, kSampleRate);
    ASSERT_GT (analysis.onsets.size(), 4u);

    LoopRig rig (view, &analysis, 480);
    rig.reader.setBounds (3000, 60000);
    rig.reader.setFades (1000.0, 2000.0);
    rig.reader.setRate (1.25);
    rig.reader.restart();
    rig.player.setRatio (1.0);
    rig.player.clear (true);
    EXPECT_EQ (rig.player.blend(), 0.0f);

    LoopReader alone (view, 480);
    alone.setBounds (3000, 60000);
    alone.setFades (1000.0, 2000.0);
    alone.setRate (1.25);
    alone.restart();

    rig.render (100000);
    std::vector<float> left (rig.left.size()), right (rig.right.size());
    for (std::size_t done = 0; done < left.size(); done += kPlaneSize)
    {
        const auto n = static_cast<int> (std::min<std::size_t> (kPlaneSize, left.size() - done));
        alone.render (n, left.data() + done, right.data() + done);
    }

    EXPECT_GE (rig.wraps.size(), 2u);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (rig.left[i], left[i]) << "sample " << i;
        ASSERT_EQ (rig.right[i], right[i]) << "sample " << i;
    }
}

TEST (LoopPlayerTest, SegmentsBlendInAndOutOverTwelveMilliseconds)
{
    const auto data = sourceData ({ sineSignal (96000, 441.0, kSampleRate, 1.0f) });
    const auto view = SourceView::of (data);

    LoopRig rig (view, nullptr, 0);
    rig.reader.setBounds (0, 96000);
    rig.reader.restart();
    rig.player.clear (true);

    // Pitch away from speed: the segments take over within 576 samples.
    rig.player.setRatio (2.0);
    rig.render (288);
    EXPECT_NEAR (rig.player.blend(), 0.5f, 2e-3f);
    rig.render (570);
    EXPECT_LT (rig.player.blend(), 1.0f);
    rig.render (580);
    EXPECT_EQ (rig.player.blend(), 1.0f);
    rig.render (5000);
    EXPECT_GT (rig.player.activeSegmentCount(), 0);

    // Back to the speed: the reader takes over again, after which the player is cleared and
    // the reader sounds alone, bit for bit.
    rig.player.setRatio (1.0);
    rig.render (5000 + 570);
    EXPECT_GT (rig.player.blend(), 0.0f);
    rig.render (5000 + 580);
    EXPECT_EQ (rig.player.blend(), 0.0f);
    EXPECT_EQ (rig.player.activeSegmentCount(), 0);

    LoopReader alone (view, 0);
    alone.setBounds (0, 96000);
    alone.restart();
    alone.placeAt (rig.reader.getPosition());
    std::vector<float> left (kPlaneSize), right (kPlaneSize);
    alone.render (kPlaneSize, left.data(), right.data());
    const auto from = rig.left.size();
    rig.render (rig.rendered() + kPlaneSize);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ (rig.left[from + i], left[i]) << "sample " << i;
}

TEST (LoopPlayerTest, PitchMovesApartFromSpeedWhileTheLoopKeepsItsPeriod)
{
    struct Case
    {
        double speed;
        double pitchRatio;
        double peakHz;
        std::int64_t period;   // (E - start) / speed for [4800, 52800) with a 480-sample crossfade
    };

    const Case cases[] = {
        { 1.0, 2.0, 882.0, 47520 },     // E = 52320
        { 0.5, 2.0, 882.0, 95520 },     // E = 52560
        { 2.0, 0.5, 220.5, 23520 },     // E = 51840
        { 1.0, 1.0, 441.0, 47520 },
    };

    const auto data = sourceData ({ sineSignal (96000, 441.0, kSampleRate, 1.0f) });
    const auto view = SourceView::of (data);
    const auto analysis = buildSourceAnalysis (view, kSampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << " pitch ratio " << c.pitchRatio);

        LoopRig rig (view, &analysis, 480);
        rig.reader.setBounds (4800, 52800);
        rig.reader.setRate (c.speed);
        rig.reader.restart();
        rig.player.setRatio (c.pitchRatio / c.speed);
        rig.player.clear (true);

        rig.render (2 * c.period + 1000);

        ASSERT_EQ (rig.wraps.size(), 2u);
        EXPECT_EQ (rig.wraps[0], c.period);
        EXPECT_EQ (rig.wraps[1], 2 * c.period);

        // A stretch well inside the first pass of the loop.
        constexpr std::size_t kStretch = 16384;
        const auto* stretch = rig.left.data() + 4000;
        EXPECT_NEAR (peakFrequency (stretch, kStretch, 100.0, 2000.0), c.peakHz, 2.0);

        for (const auto v : rig.left)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (LoopPlayerTest, AnOnsetStartsASegmentWithAOneMillisecondAttack)
{
    const auto data = sourceData ({ std::vector<float> (48000, 1.0f) });
    const auto view = SourceView::of (data);
    const auto analysis = analysisWithOnsets ({ 0 });

    LoopRig rig (view, &analysis, 0);
    rig.reader.setBounds (0, 48000);
    rig.reader.restart();
    rig.player.setRatio (2.0);
    rig.player.clear (true);

    // The first schedule sits on the onset: one segment with a fast start, no regular ones.
    rig.playPiece (rig.beginPiece (kPlaneSize));
    EXPECT_EQ (rig.player.lastOnsetUsed(), 0);
    EXPECT_EQ (rig.player.activeSegmentCount(), 1);
    EXPECT_TRUE (rig.player.segment (rig.player.lastStartedIndex()).fastStart);
    rig.render (1500);

    // Over DC the output is the segment's gain: a ramp to 1 over 48 samples, held to the
    // middle of its window, where the next (regular) segment takes over.
    for (std::size_t i = 0; i < 1008; ++i)
        ASSERT_NEAR (rig.left[i], std::min (1.0, static_cast<double> (i + 1) / 48.0), 1e-6) << "sample " << i;
    for (std::size_t i = 1008; i < 1500; ++i)
        ASSERT_NEAR (rig.left[i], 1.0f, 1e-5f) << "sample " << i;
}

TEST (LoopPlayerTest, ASegmentThatWouldReachTheNextOnsetFadesOutBeforeIt)
{
    // Read at twice the reader's rate, the regular segments reach the onset at frame 20000
    // well before the reader does and end there, most of them in the middle of their
    // window: each must fade out over up to 2 ms rather than stop. Over DC the overlapping
    // windows sum to a flat 1, so a segment that stopped dead would show as a step.
    const auto data = sourceData ({ std::vector<float> (48000, 1.0f) });
    const auto view = SourceView::of (data);
    const auto analysis = analysisWithOnsets ({ 20000 });

    LoopRig rig (view, &analysis, 0);
    rig.reader.setBounds (0, 48000);
    rig.reader.restart();
    rig.player.setRatio (2.0);
    rig.player.clear (true);

    int cutBeforeTheOnset = 0;
    while (rig.rendered() < 19900)
    {
        const auto piece = rig.beginPiece (kPlaneSize);
        const auto& started = rig.player.segment (rig.player.lastStartedIndex());
        if (started.counter == 0 && started.remaining < rig.player.segmentLength())
        {
            ++cutBeforeTheOnset;
            EXPECT_EQ (started.fadeOutLength, std::min<std::int64_t> (started.remaining, 96));
        }
        rig.playPiece (piece);
    }
    EXPECT_GE (cutBeforeTheOnset, 1);

    float largestStep = 0.0f;
    for (std::size_t i = 1; i < 19900; ++i)
        largestStep = std::max (largestStep, std::abs (rig.left[i] - rig.left[i - 1]));
    EXPECT_LT (largestStep, 0.02f);
}

TEST (LoopPlayerTest, CrossingAnOnsetCutsOlderSegmentsToTwoMilliseconds)
{
    // Segments normally end on the next onset by themselves; those still sounding when the
    // reader lands on an onset from elsewhere (a restart here) are the ones cut.
    const auto data = sourceData ({ std::vector<float> (48000, 1.0f) });
    const auto view = SourceView::of (data);
    const auto analysis = analysisWithOnsets ({ 1003 });

    LoopRig rig (view, &analysis, 0);
    rig.reader.setBounds (1000, 48000);
    rig.reader.restart();
    rig.player.setRatio (2.0);
    rig.player.clear (true);
    rig.render (5000);
    ASSERT_GE (rig.player.activeSegmentCount(), 2);

    rig.reader.restart();
    std::int64_t crossing = -1;
    while (crossing < 0)
    {
        std::array<LoopSegment, LoopPlayer::kMaxSegments> before;
        for (int i = 0; i < LoopPlayer::kMaxSegments; ++i)
            before[static_cast<std::size_t> (i)] = rig.player.segment (i);

        const auto piece = rig.beginPiece (kPlaneSize);
        if (rig.player.lastOnsetUsed() == 1003)
        {
            crossing = rig.rendered();
            ASSERT_EQ (crossing, 5003);   // pieces end on the onset, at rate 1 exactly on it

            int cut = 0;
            for (int i = 0; i < LoopPlayer::kMaxSegments; ++i)
            {
                const auto& was = before[static_cast<std::size_t> (i)];
                const auto& now = rig.player.segment (i);
                if (i == rig.player.lastStartedIndex())
                {
                    EXPECT_TRUE (now.fastStart);
                    EXPECT_EQ (now.counter, 0);
                    EXPECT_EQ (now.remaining, 2016);
                    continue;
                }
                if (! was.active)
                    continue;
                if (was.remaining > 96)
                {
                    ++cut;
                    EXPECT_EQ (now.remaining, 96);
                    EXPECT_EQ (now.fadeOutLength, 96);
                }
                else
                {
                    EXPECT_EQ (now.remaining, was.remaining);
                }
            }
            EXPECT_GE (cut, 1);
            EXPECT_EQ (rig.player.samplesUntilNextSegment(), 1008);
        }
        rig.playPiece (piece);
        ASSERT_LT (rig.rendered(), 6000);
    }

    rig.render (crossing + 1100);
    const auto at = static_cast<std::size_t> (crossing);

    // The older segments still sound at the crossing and are gone 2 ms later: from then on
    // the output is the new segment alone, DC through a gain of 1 after its attack.
    EXPECT_GT (rig.left[at], 0.5f);
    EXPECT_GT (rig.left[at + 94], rig.left[at + 95]);
    for (std::size_t i = at + 95; i < at + 1008; ++i)
        ASSERT_EQ (rig.left[i], 1.0f) << "sample " << i - at << " after the onset";
    EXPECT_EQ (rig.player.activeSegmentCount(), 2);   // the onset's and the next regular one
}

TEST (LoopPlayerTest, FourSegmentsAtMostWhenAnOnsetIsCrossedEveryEightSamples)
{
    // A loop with no crossfade and an onset just after its start, restarted every 8 samples
    // while its segments still fade: every restart crosses the onset again.
    const auto data = sourceData ({ burstyNoise (48000, 12000) });
    const auto view = SourceView::of (data);
    const auto analysis = analysisWithOnsets ({ 1003 });

    LoopRig rig (view, &analysis, 0);
    rig.reader.setBounds (1000, 40000);
    rig.player.setRatio (2.0);
    rig.player.clear (true);

    int mostActive = 0;
    int crossingsWhileFull = 0;
    for (int block = 0; block < 400; ++block)
    {
        rig.reader.restart();
        for (std::int64_t done = 0; done < 8;)
        {
            const int activeBefore = rig.player.activeSegmentCount();
            const auto onsetBefore = rig.player.lastOnsetUsed();
            const auto piece = rig.beginPiece (8 - done);

            const int active = rig.player.activeSegmentCount();
            ASSERT_LE (active, LoopPlayer::kMaxSegments);
            mostActive = std::max (mostActive, active);

            if (onsetBefore != 1003 && rig.player.lastOnsetUsed() == 1003 && activeBefore == LoopPlayer::kMaxSegments)
            {
                // Nothing could start, but the crossing still counts: older segments are cut,
                // the next regular segment waits half a segment, and the onset is remembered.
                ++crossingsWhileFull;
                EXPECT_EQ (active, LoopPlayer::kMaxSegments);
                EXPECT_EQ (rig.player.samplesUntilNextSegment(), 1008);
                for (int i = 0; i < LoopPlayer::kMaxSegments; ++i)
                    EXPECT_LE (rig.player.segment (i).remaining, 96);
            }

            rig.playPiece (piece);
            ASSERT_LE (rig.player.activeSegmentCount(), LoopPlayer::kMaxSegments);
            done += piece;
        }
    }

    EXPECT_EQ (mostActive, LoopPlayer::kMaxSegments);
    EXPECT_GT (crossingsWhileFull, 10);
    for (const auto v : rig.left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (LoopPlayerTest, EmptySourceRendersSilenceAndOneFrameStaysFinite)
{
    for (const auto& c : degenerateSources (1))
    {
        SCOPED_TRACE (c.name);
        const auto view = SourceView::of (c.data);
        const auto analysis = buildSourceAnalysis (view, kSampleRate);

        for (const double ratio : { 2.0, 0.5 })
        {
            LoopRig rig (view, &analysis, 100);
            rig.reader.setBounds (0, 1000);
            rig.reader.setFades (10.0, 10.0);
            rig.reader.setRate (0.5);
            rig.reader.restart();
            rig.player.setRatio (ratio);
            rig.player.clear (true);

            for (int block = 0; block < 8; ++block)
            {
                if (block == 3)
                {
                    rig.reader.setBounds (5, 10);
                    rig.player.setBounds (5, 10);
                }
                if (block == 5)
                    rig.reader.restart();
                rig.renderBlock (kPlaneSize);
                ASSERT_TRUE (std::isfinite (rig.reader.getPosition()));
            }

            EXPECT_GT (rig.player.lastStartedIndex(), -1);
            for (std::size_t i = 0; i < rig.left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (rig.left[i]) && std::isfinite (rig.right[i]));
                if (c.silent)
                {
                    ASSERT_EQ (rig.left[i], 0.0f);
                    ASSERT_EQ (rig.right[i], 0.0f);
                }
            }
        }
    }
}

} // namespace
} // namespace quillmere
