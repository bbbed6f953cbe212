// The grain cloud: what single grains read and how they are shaped and panned, the pool's
// cap, the spread of centres and onsets, seeds, grain timing against the model's rule, and
// sources without channels or frames.
#include "engine/SignalTestHelpers.h"

#include "engine/voice/GrainCloud.h"

#include "model/ParameterBlocks.h"
#include "model/ParameterCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

using namespace quillmere::test;

// Sample rate shared by the helpers below: smoothNoise's filter coefficient and peakFrequency's
// bin phases both divide by it. Tests that give the cloud another rate, such as the timing
// comparison, use neither helper.
constexpr double kSampleRate = 48000.0;
// Seed the reference generator takes when a cloud is built with seed 0. The tests expect a cloud
// seeded with 0 to draw exactly as one seeded with this value, for both the grain and the timing
// generator.
constexpr std::uint64_t kGoldenSeed = 0x9E3779B97F4A7C15ull;

// xorshift64 with the multiplied output, written out here again so that the order in which
// the cloud takes its draws is checked against something other than its own generator.
struct ReferenceDraws
{
    // Generator state, changed in place by every draw. Seeding it with the seed a cloud was given
    // (13 for the timing generator of clouds built with 11, 13) replays that cloud's sequence draw
    // for draw.
    std::uint64_t state;

    // One draw in [-1, 1): three xorshift steps on the state, then the multiplied state is scaled
    // into [0, 1) and stretched to the signed range. Each call matches one draw the cloud takes,
    // in order.
    double signedDraw()
    {
        // The tests compare these draws bit for bit with the cloud's own, so the shift amounts and
        // their order here must stay exactly as they are.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // Shifting right by 11 leaves 53 bits, which a double holds exactly. The quotient
        // therefore lies in [0, 1) and never reaches 1.
        const auto u = static_cast<double> ((state * 0x2545F4914F6CDD1Dull) >> 11) / 9007199254740992.0;
        // For example u = 0.75 gives 0.5 and u = 0 gives -1. Because u < 1, the result never
        // reaches +1.
        return 2.0 * u - 1.0;
    }
};

// Noise low-passed twice at 1.5 kHz, so that the cubic read at fractional positions passes
// it practically unchanged (on white noise it would lose a fifth of the power near Nyquist).
std::vector<float> smoothNoise (std::int64_t frames, std::uint32_t seed)
{
    // The noise starts white, with a seed of its own, so each channel or call can get a different
    // stretch.
    auto values = noiseSignal (frames, seed);
    // One-pole coefficient 1 - exp(-2π·fc/fs). At 1500 Hz and 48 kHz this is about 1 -
    // exp(-0.196), roughly 0.178: each output moves that share of the way toward its input.
    const auto a = 1.0 - std::exp (-2.0 * std::numbers::pi * 1500.0 / kSampleRate);
    // Two passes in series roll off twice as steeply as one, which leaves less energy near Nyquist
    // for the cubic read to lose.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The state restarts at 0 on each pass, so the first samples of the output ramp in from
        // silence rather than starting at full level.
        double state = 0.0;
        for (auto& v : values)
        {
            state += a * (v - state);
            // Writing the filtered value back lets the second pass filter the output of the first.
            v = static_cast<float> (state);
        }
    }
    return values;
}

struct Planes
{
    std::vector<float> left;
    std::vector<float> right;
};

// Both planes are filled with -1 first, so any sample the cloud fails to write shows up as -1
// rather than passing for silence. The render is split into blocks of at most `block` samples so
// the block-size tests can compare different splits.
Planes renderCloud (GrainCloud& cloud, int total, int block = 512)
{
    Planes out { std::vector<float> (static_cast<std::size_t> (total), -1.0f),
                 std::vector<float> (static_cast<std::size_t> (total), -1.0f) };
    for (int done = 0; done < total;)
    {
        // The last block takes what is left. For example, 1000 samples in blocks of 512 render as
        // 512, then 488.
        const auto n = std::min (block, total - done);
        cloud.render (n, out.left.data() + done, out.right.data() + done);
        done += n;
    }
    return out;
}

// One onset at the start and no other for as long as any test renders.
GrainSettings singleGrain (std::int64_t length)
{
    GrainSettings s;
    s.length = length;
    // 1e12 samples is about 240 days at 48 kHz, so after the onset at 0 no second onset falls
    // within any render here.
    s.interval = 1e12;
    return s;
}

double sum (const std::vector<float>& values)
{
    double total = 0.0;
    for (const auto v : values)
        total += v;
    return total;
}

// The frequency (on a grid of `step` Hz) where the magnitude of the signal's transform peaks.
double peakFrequency (const std::vector<float>& x, double low, double high, double step)
{
    // A direct transform at each grid frequency, with no FFT. For 100 to 5000 Hz in 10 Hz steps
    // over 4800 samples, that is 491 frequencies times 4800 products.
    double best = low;
    double bestMagnitude = -1.0;
    for (auto f = low; f <= high; f += step)
    {
        double re = 0.0;
        double im = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // Phase of sample i at frequency f. The minus sign on the imaginary part gives the
            // usual forward transform, though only the magnitude is used.
            const auto a = 2.0 * std::numbers::pi * f * static_cast<double> (i) / kSampleRate;
            re += x[i] * std::cos (a);
            im -= x[i] * std::sin (a);
        }
        // The squared magnitude ranks frequencies the same way as the magnitude itself, so no
        // square root is taken.
        const auto magnitude = re * re + im * im;
        // bestMagnitude starts at -1, so the first frequency is always taken. The strict
        // comparison keeps the lower frequency when two tie.
        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = f;
        }
    }
    return best;
}

//==============================================================================
TEST (GrainCloud, OneHannGrainOverDcSumsToHalfItsLengthTimesItsGain)
{
    struct Case
    {
        std::int64_t length;
        double ratio;
        float gain;
    };
    // With the Hann window's mean of one half, the expected sums are 1000 × 0.5 = 500, 4096 × 0.5
    // × 0.8 = 1638.4 and 777 × 0.5 × 0.35 ≈ 135.98.
    const Case cases[] = {
        { 1000, 1.0, 1.0f },
        { 4096, 0.5, 0.8f },
        { 777, 2.0, 0.35f },
    };

    // Every frame holds 1, so the transposition ratio cannot change what a grain reads. Only the
    // window and the gain shape the sum.
    const auto data = sourceData ({ constantSignal (20000, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        auto s = singleGrain (c.length);
        s.transpositionRatio = c.ratio;
        s.overlapGain = c.gain;

        // The last two arguments seed the grain generator and the timing generator. The
        // spawn-order test mirrors the first, and the onset tests mirror the second.
        GrainCloud cloud (SourceView::of (data), s, 7, 9);
        cloud.start();
        // Rendering 100 samples past the grain's length lets the tail be checked for exact zeros.
        const auto out = renderCloud (cloud, static_cast<int> (c.length) + 100);

        const auto expected = static_cast<double> (c.length) * 0.5 * c.gain;
        EXPECT_NEAR (sum (out.left), expected, expected * 1e-3);
        EXPECT_EQ (out.left, out.right);   // mono source, centred
        EXPECT_EQ (out.left[0], 0.0f);     // the window starts at 0
        EXPECT_EQ (cloud.latestGrain().spawnCounter, 1);
        EXPECT_EQ (cloud.activeGrainCount(), 0);   // it ran out and gave its slot back
        // Because renderCloud prefills -1, these zeros prove the cloud wrote silence after the
        // grain ended rather than leaving samples untouched.
        for (auto i = static_cast<std::size_t> (c.length); i < out.left.size(); ++i)
            ASSERT_EQ (out.left[i], 0.0f) << i;
    }
}

TEST (GrainCloud, PitchedGrainsMoveTheSpectralPeak)
{
    struct Case
    {
        const char* name;
        double transpositionRatio;
        double pitchOffset;
        double expectedHz;
    };
    // Doubling the read speed of a 1000 Hz sine gives 2000 Hz. A pitch offset of +12 semitones is
    // the ratio 2^(12/12) = 2, so it must land on the same peak.
    const Case cases[] = {
        { "ratio 2", 2.0, 0.0, 2000.0 },
        { "pitch offset +12", 1.0, 12.0, 2000.0 },
        { "ratio 0.5", 0.5, 0.0, 500.0 },
    };

    // 96000 frames leaves room around the centre even at ratio 2, where a 4800-sample grain reads
    // 9600 frames.
    const auto data = sourceData ({ sineSignal (96000, 1000.0, kSampleRate, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = singleGrain (4800);
        s.transpositionRatio = c.transpositionRatio;
        s.pitchOffset = c.pitchOffset;

        GrainCloud cloud (SourceView::of (data), s, 7, 9);
        cloud.start();
        const auto out = renderCloud (cloud, 4800);
        // 4800 samples is 0.1 s, so transform bins about 10 Hz apart can be told apart. The
        // tolerance of one 10 Hz grid step allows for that resolution.
        EXPECT_NEAR (peakFrequency (out.left, 100.0, 5000.0, 10.0), c.expectedHz, 10.0);
    }
}

TEST (GrainCloud, GrainsReadTheSourceForwardOrReversedWithExactCubicSteps)
{
    // The "Flat" window is exactly 1 over the middle of a grain, so there the output is the
    // source value itself: the read position on a ramp.
    struct Case
    {
        double ratio;
        double reverse;
    };
    const Case cases[] = {
        { 1.0, 0.0 },
        { 1.0, 1.0 },
        { 1.37, 0.0 },
        { 0.75, 1.0 },
    };

    // An odd length puts the middle sample, kLength / 2 = 1000, exactly at the grain's centre.
    constexpr std::int64_t kLength = 2001;
    const auto data = sourceData ({ rampSignal (20000) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << " reverse " << c.reverse);
        auto s = singleGrain (kLength);
        s.transpositionRatio = c.ratio;
        s.reverse = c.reverse;
        s.windowShape = kShapeFlat;

        GrainCloud cloud (SourceView::of (data), s, 7, 9);
        cloud.start();
        const auto out = renderCloud (cloud, static_cast<int> (kLength));

        const auto& latest = cloud.latestGrain();
        EXPECT_EQ (latest.reversed, c.reverse >= 1.0);
        // The span is the number of source frames a grain covers. For example, 1.37 × 2001 =
        // 2741.37.
        EXPECT_NEAR (latest.span, c.ratio * kLength, 1e-9);
        // On a 20000-frame ramp the default position 0.5 puts the centre near frame 10000. The
        // tolerance of one ratio step allows for where the read lands.
        EXPECT_NEAR (latest.centre, 10000.0, c.ratio);   // position 0.5 of the whole source

        // The middle sample reads the grain's centre.
        EXPECT_NEAR (out.left[kLength / 2], latest.centre, 0.01);

        const auto step = c.reverse >= 1.0 ? -c.ratio : c.ratio;
        // From 13% to 87% of the grain (samples 260 to 1740 for 2001), where the flat window is
        // taken to be exactly 1, each sample must differ from the next by the read step. That step
        // is +ratio forward or -ratio reversed.
        for (auto i = kLength * 13 / 100; i < kLength * 87 / 100; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            ASSERT_NEAR (out.left[index + 1] - out.left[index], step, 0.01) << i;
        }
    }
}

TEST (GrainCloud, CubicReadReproducesALinearRampInsideTheSource)
{
    const auto data = sourceData ({ rampSignal (100) });
    const auto view = SourceView::of (data);

    // x stays one frame clear of both ends, so all four taps around x lie inside the 100 frames.
    // The step 0.0625 + 1/3 makes the fractional parts vary instead of repeating.
    for (auto x = 1.0; x <= 97.0; x += 0.0625 + 1.0 / 3.0)
        ASSERT_NEAR (view.cubicAt (0, x), x, 1e-4) << x;
}

TEST (GrainCloud, GrainReadsAreClampedToTheSourceNotToTheRegion)
{
    struct Case
    {
        const char* name;
        std::int64_t sourceFrames;
        std::int64_t regionStart;
        std::int64_t regionEnd;
        double position;
        std::int64_t length;
        double expectedStartFrame;
    };
    // The first case centres the grain on the region start, 8000, so it begins at 8000 - 2000.5 =
    // 5999.5, before the region but inside the source. The second and third cases put the centre
    // at a source end and hold the start at 0 or at 20000 - 4001 = 15999. The last case is longer
    // than the source, and its start stays at 0.
    const Case cases[] = {
        { "reaches before the region", 20000, 8000, 9000, 0.0, 4001, 8000.0 - 4001.0 / 2.0 },
        { "held at the source start", 20000, 0, 20000, 0.0, 4001, 0.0 },
        { "held at the source end", 20000, 0, 20000, 1.0, 4001, 20000.0 - 4001.0 },
        { "longer than the source", 1000, 0, 1000, 0.5, 3001, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto data = sourceData ({ rampSignal (c.sourceFrames) });
        auto s = singleGrain (c.length);
        s.position = c.position;
        s.positionJitter = 0.0;
        s.windowShape = kShapeFlat;

        GrainCloud cloud (SourceView::of (data), s, 7, 9);
        cloud.setBounds (c.regionStart, c.regionEnd);
        cloud.start();
        const auto out = renderCloud (cloud, static_cast<int> (c.length));

        // Where the window is flat the output is the frame read, up to the source's end.
        const auto firstFlat = c.length * 13 / 100;
        // With a flat window and a ramp source, the output at sample 520 of a 4001-sample grain
        // (13%) equals the start frame plus 520.
        EXPECT_NEAR (out.left[static_cast<std::size_t> (firstFlat)], c.expectedStartFrame + static_cast<double> (firstFlat), 0.01);
        if (c.length > c.sourceFrames)
        {
            // At sample 1002 of a grain starting at frame 0, every tap lies past the source's last
            // frame (999), so the read must give exactly 0.
            EXPECT_EQ (out.left[static_cast<std::size_t> (c.sourceFrames + 2)], 0.0f);
        }
    }
}

TEST (GrainCloud, PanGivesEqualPowerGainsAndTheRightOutputReadsChannelOne)
{
    struct Case
    {
        double panOffset;
        double expectedLeft;
        double expectedRight;
    };
    // Gains are cos θ·√2 and sin θ·√2 with θ = (pan + 1)·π/4. Pan 0 gives 1 on each side, pan 0.5
    // gives θ = 0.375π, and -3 must act like -1.
    const Case cases[] = {
        { -1.0, std::numbers::sqrt2, 0.0 },
        { -3.0, std::numbers::sqrt2, 0.0 },
        { 0.0, 1.0, 1.0 },
        { 1.0, 0.0, std::numbers::sqrt2 },
        { 0.5, std::cos (0.375 * std::numbers::pi) * std::numbers::sqrt2, std::sin (0.375 * std::numbers::pi) * std::numbers::sqrt2 },
    };

    constexpr std::int64_t kLength = 1000;
    const auto mono = sourceData ({ constantSignal (20000, 1.0f) });
    const auto stereo = sourceData ({ constantSignal (20000, 1.0f), constantSignal (20000, 0.5f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.panOffset);
        auto s = singleGrain (kLength);
        s.panOffset = c.panOffset;

        GrainCloud monoCloud (SourceView::of (mono), s, 7, 9);
        monoCloud.start();
        const auto out = renderCloud (monoCloud, static_cast<int> (kLength));
        EXPECT_NEAR (monoCloud.grain (0).leftGain, c.expectedLeft, 1e-6);
        EXPECT_NEAR (monoCloud.grain (0).rightGain, c.expectedRight, 1e-6);
        // Each side's sum is length × the Hann mean of 0.5 × its pan gain. For pan 0 that is 1000
        // × 0.5 × 1 = 500.
        EXPECT_NEAR (sum (out.left), kLength * 0.5 * c.expectedLeft, 0.5);
        EXPECT_NEAR (sum (out.right), kLength * 0.5 * c.expectedRight, 0.5);
        if (c.expectedRight == 0.0)
        {
            EXPECT_EQ (out.right, std::vector<float> (out.right.size(), 0.0f));
        }

        GrainCloud stereoCloud (SourceView::of (stereo), s, 7, 9);
        stereoCloud.start();
        const auto stereoOut = renderCloud (stereoCloud, static_cast<int> (kLength));
        EXPECT_NEAR (sum (stereoOut.left), kLength * 0.5 * c.expectedLeft, 0.5);
        // The stereo source's second channel holds 0.5, so the right output reading channel one
        // halves its sum compared with the mono case.
        EXPECT_NEAR (sum (stereoOut.right), kLength * 0.5 * 0.5 * c.expectedRight, 0.5);
    }
}

TEST (GrainCloud, GrainsBeyondTheCapAreDroppedAndCounted)
{
    struct Case
    {
        int cap;
        double interval;
        int samples;
        std::int64_t expectedActive;
        std::int64_t expectedDropped;
    };
    // With an interval of 1, 300 samples bring 300 onsets. Only 256 fit in the pool however high
    // the cap is set, so 44 are dropped. A cap of 0 drops all five onsets.
    const Case cases[] = {
        { 4, 10.0, 45, 4, 1 },       // onsets at 0, 10, 20, 30, 40: the fifth is lost
        { 300, 1.0, 300, 256, 44 },  // never more than the pool
        { 0, 10.0, 45, 0, 5 },
    };

    const auto data = sourceData ({ constantSignal (20000, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cap);
        GrainSettings s;
        s.length = 1000;
        s.interval = c.interval;

        GrainCloud cloud (SourceView::of (data), s, 7, 9);
        cloud.setGrainCap (c.cap);
        cloud.start();
        renderCloud (cloud, c.samples);

        EXPECT_EQ (cloud.activeGrainCount(), c.expectedActive);
        EXPECT_EQ (cloud.droppedGrainCount(), c.expectedDropped);
        // The spawn counter counts only grains that started, so it equals the active count and
        // leaves out the dropped ones.
        EXPECT_EQ (cloud.latestGrain().spawnCounter, c.expectedActive);

        int occupied = 0;
        for (int slot = 0; slot < GrainCloud::kMaxGrainsPerCloud; ++slot)
            occupied += cloud.grain (slot).isActive() ? 1 : 0;
        EXPECT_EQ (occupied, c.expectedActive);

        cloud.stop();
        EXPECT_EQ (cloud.activeGrainCount(), 0);
        // stop() also keeps new grains from sounding. With an interval of 10, a running cloud
        // would start grains within these 64 samples.
        const auto out = renderCloud (cloud, 64);
        EXPECT_EQ (out.left, std::vector<float> (64, 0.0f));
    }
}

TEST (GrainCloud, PositionJitterSpreadsCentresOverItsShareOfTheRegion)
{
    struct Case
    {
        double position;
        double jitter;
        double low;    // expected range of centres, as fractions of the region
        double high;
    };
    // Centres spread over jitter × the region's width and stay inside the region. At position 0
    // with jitter 0.5 they fill the first half of the region rather than reaching outside it.
    const Case cases[] = {
        { 0.3, 0.0, 0.3, 0.3 },
        { 0.0, 1.0, 0.0, 1.0 },
        { 0.5, 1.0, 0.0, 1.0 },
        { 1.0, 1.0, 0.0, 1.0 },
        { 0.0, 0.5, 0.0, 0.5 },
    };

    constexpr std::int64_t kStart = 2000;
    constexpr std::int64_t kEnd = 6000;
    constexpr double kWidth = kEnd - kStart;
    constexpr int kGrains = 4000;
    const auto data = sourceData ({ constantSignal (10000, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "position " << c.position << " jitter " << c.jitter);
        GrainSettings s;
        s.position = c.position;
        s.positionJitter = c.jitter;

        GrainCloud cloud (SourceView::of (data), s, 11, 13);
        cloud.setBounds (kStart, kEnd);

        // A one-sample grain starts half a frame before its centre frame.
        const auto low = kStart + c.low * kWidth - 0.5;
        const auto high = kStart + c.high * kWidth - 0.5;
        auto lowest = std::numeric_limits<double>::infinity();
        auto highest = -lowest;
        std::array<int, 4> quarters {};
        for (int i = 0; i < kGrains; ++i)
        {
            cloud.spawnGrain();
            // Freeing the slot before the next spawn keeps all 4000 grains from hitting the
            // 256-slot pool and being dropped.
            cloud.stop();   // frees the slot again
            const auto centre = cloud.latestGrain().centre;
            ASSERT_GE (centre, low - 1e-9);
            ASSERT_LE (centre, high + 1e-9);
            lowest = std::min (lowest, centre);
            highest = std::max (highest, centre);
            // With no jitter, low equals high, so binning into quarters would divide by zero. That
            // case is only range-checked.
            if (high > low)
                ++quarters[static_cast<std::size_t> (std::clamp ((centre - low) / (high - low) * 4.0, 0.0, 3.0))];
        }
        EXPECT_EQ (cloud.latestGrain().spawnCounter, kGrains);

        // The extreme centres must come within 1% of each end. For the full 4000-frame region,
        // that is within 40 frames.
        const auto margin = (high - low) * 0.01 + 1e-9;
        EXPECT_LE (lowest, low + margin);
        EXPECT_GE (highest, high - margin);
        if (high > low)
        {
            for (const auto count : quarters)
                EXPECT_GT (count, kGrains / 5);
        }
    }
}

TEST (GrainCloud, OnsetsLieOnTheIntervalGridMovedOnlyByTimingJitter)
{
    struct Case
    {
        double interval;
        double jitter;
    };
    // An interval of 37.5 puts onsets at 38, 75, 113 and so on. An interval of 0.3 is raised to
    // one onset per sample.
    const Case cases[] = {
        { 100.0, 0.0 },
        { 37.5, 0.0 },
        { 0.3, 0.0 },    // at least one sample apart
        { 100.0, 1.0 },
    };

    const auto data = sourceData ({ constantSignal (20000, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "interval " << c.interval << " jitter " << c.jitter);
        GrainSettings s;
        s.interval = c.interval;
        s.timingJitter = c.jitter;

        GrainCloud cloud (SourceView::of (data), s, 11, 13);
        cloud.start();

        std::vector<int> onsets;
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < 3000; ++i)
        {
            // Rendering one sample at a time lets a change in the counter mark the exact sample of
            // each onset.
            const auto before = cloud.latestGrain().spawnCounter;
            cloud.render (1, &left, &right);
            if (cloud.latestGrain().spawnCounter != before)
                onsets.push_back (i);
        }
        ASSERT_GT (onsets.size(), 20u);
        // The first onset comes at sample 0 and takes no timing draw, so the reference draws start
        // with onset 1.
        EXPECT_EQ (onsets[0], 0);

        const auto grid = std::max (1.0, c.interval);
        // One signed draw from the timing generator per onset moves onset k from k × interval.
        ReferenceDraws timing { 13 };
        int offGrid = 0;
        for (std::size_t k = 1; k < onsets.size(); ++k)
        {
            const auto onGrid = std::ceil (static_cast<double> (k) * grid);
            if (c.jitter == 0.0)
            {
                ASSERT_EQ (onsets[k], static_cast<int> (onGrid)) << k;
            }
            else
            {
                ASSERT_LE (std::abs (onsets[k] - onGrid), 0.45 * c.interval + 1.0) << k;
                // The shift is at most 45% of the interval each way at full jitter. For an
                // interval of 100, onset k lands within ±45 samples of k × 100.
                const auto shift = timing.signedDraw() * c.interval * 0.45 * c.jitter;
                ASSERT_EQ (onsets[k], static_cast<int> (std::ceil (static_cast<double> (k) * c.interval + shift))) << k;
            }
            offGrid += std::abs (onsets[k] - onGrid) > 5.0 ? 1 : 0;
        }
        if (c.jitter > 0.0)
        {
            // With shifts spread evenly over ±45 samples, about 89% of onsets should lie more than
            // 5 samples off the grid. Requiring more than half shows that jitter is really
            // applied.
            EXPECT_GT (offGrid, static_cast<int> (onsets.size()) / 2);
        }
    }
}

TEST (GrainCloud, NewSettingsShortenThePendingOnsetButNeverDelayIt)
{
    struct Case
    {
        double interval;
        double newInterval;
        int expectedSecondOnset;
    };
    // The wait left becomes the smaller of what remains and the new interval, counted from now. At
    // sample 10 that is min(990, 50) = 50, giving 60. min(90, 1000) = 90 and min(90, 100) = 90
    // both give 100.
    const Case cases[] = {
        { 1000.0, 50.0, 60 },    // at sample 10 the 990 samples left become 50
        { 100.0, 1000.0, 100 },  // a longer interval waits for the onset already due
        { 100.0, 100.0, 100 },
    };

    const auto data = sourceData ({ constantSignal (20000, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newInterval);
        GrainSettings s;
        s.interval = c.interval;

        GrainCloud cloud (SourceView::of (data), s, 11, 13);
        cloud.start();
        renderCloud (cloud, 10);
        ASSERT_EQ (cloud.latestGrain().spawnCounter, 1);

        s.interval = c.newInterval;
        cloud.applySettings (s);
        float left = 0.0f;
        float right = 0.0f;
        int secondOnset = -1;
        // The loop counts from 10 because 10 samples were already rendered, so i is the absolute
        // sample index.
        for (int i = 10; i < 2000 && secondOnset < 0; ++i)
        {
            cloud.render (1, &left, &right);
            if (cloud.latestGrain().spawnCounter == 2)
                secondOnset = i;
        }
        EXPECT_EQ (secondOnset, c.expectedSecondOnset);
    }
}

TEST (GrainCloud, HeldSpawningKeepsTimeAndDrawsAndStartIsOnlyTakenOnce)
{
    const auto data = sourceData ({ constantSignal (20000, 1.0f) });
    GrainSettings s;
    s.interval = 100.0;
    s.timingJitter = 1.0;
    s.length = 50;

    GrainCloud cloud (SourceView::of (data), s, 11, 13);
    cloud.setSpawningAllowed (false);
    cloud.start();
    // With spawning held, the 250 samples must be silent even though onsets fall due at 0, 100 and
    // 200.
    const auto silent = renderCloud (cloud, 250);
    EXPECT_EQ (silent.left, std::vector<float> (250, 0.0f));
    EXPECT_EQ (cloud.latestGrain().spawnCounter, 0);

    // The held onsets near 0, 100 and 200 still took their timing draws, so the first grain
    // comes at the fourth onset of the jittered grid, not at once; a second start() changes
    // nothing while enabled.
    ReferenceDraws timing { 13 };
    double shift = 0.0;
    // Only the third draw is kept. Onset 0 takes no draw, and onsets 100 and 200 consume the first
    // two, so the onset near 300 uses the third.
    for (int k = 1; k <= 3; ++k)
        shift = timing.signedDraw() * 100.0 * 0.45;
    const auto expectedOnset = static_cast<int> (std::ceil (300.0 + shift));

    cloud.setSpawningAllowed (true);
    cloud.start();
    int onset = -1;
    float left = 0.0f;
    float right = 0.0f;
    // At full jitter the expected onset lies between 255 and 345, inside this window.
    for (int i = 250; i < 400 && onset < 0; ++i)
    {
        cloud.render (1, &left, &right);
        if (cloud.latestGrain().spawnCounter == 1)
            onset = i;
    }
    EXPECT_EQ (onset, expectedOnset);

    // A touch spawns at once.
    renderCloud (cloud, 5);
    // spawnNow() starts a grain on the next rendered sample, away from the jittered grid, so the
    // counter reaches 2 one sample later.
    cloud.spawnNow();
    renderCloud (cloud, 1);
    EXPECT_EQ (cloud.latestGrain().spawnCounter, 2);
}

// Every random feature on, so that each of the draws shapes the output.
GrainSettings everythingRandom()
{
    GrainSettings s;
    s.length = 900;
    s.interval = 150.0;
    s.positionJitter = 0.8;
    s.pitchJitter = 3.0;
    s.stereoSpread = 1.0;
    s.reverse = 0.5;
    s.sizeVariation = 0.7;
    s.minimumLength = 100;
    s.maximumLength = 4000;
    s.levelVariation = 0.6;
    s.timingJitter = 0.8;
    s.grainAttack = 0.3;
    s.grainRelease = 0.6;
    s.declickLength = 24.0;
    s.windowShape = kShapeBell;
    s.pattern.mode = kPatternRandom;
    s.pattern.variation = 1.0;
    return s;
}

TEST (GrainCloud, EachGrainTakesSixDrawsInTheOrderPositionPitchPanReverseSizeLevel)
{
    constexpr double kFrames = 100000.0;
    const auto data = sourceData ({ constantSignal (100000, 1.0f) });

    // Each setting below lets exactly one draw show in the grain.
    GrainSettings s;
    s.length = 1000;
    // The largest size draw gives 1000 × 4 = 4000, so this maximum never clamps a length and the
    // draw shows unchanged.
    s.maximumLength = 1000000;
    s.positionJitter = 1.0;
    s.pitchJitter = 2.0;
    s.stereoSpread = 1.0;
    s.reverse = 0.5;
    s.sizeVariation = 1.0;
    s.levelVariation = 1.0;

    // Seed 0 is mirrored with kGoldenSeed. The other seeds are mirrored as they stand.
    for (const std::uint64_t seed : { std::uint64_t { 0 }, std::uint64_t { 1 }, std::uint64_t { 0xDEADBEEF } })
    {
        SCOPED_TRACE (seed);
        GrainCloud cloud (SourceView::of (data), s, seed, 99);
        ReferenceDraws reference { seed == 0 ? kGoldenSeed : seed };

        for (int grain = 0; grain < 4; ++grain)
        {
            SCOPED_TRACE (grain);
            std::array<double, 6> r {};
            for (auto& draw : r)
                draw = reference.signedDraw();

            cloud.spawnGrain();
            const auto& latest = cloud.latestGrain();
            // stop() empties the pool after each grain, so the next grain lands in slot 0 again,
            // where its gains are read.
            const auto& stored = cloud.grain (0);

            // Full size variation scales the length by 4 to the power of the draw. For example,
            // r[4] = 0.5 gives 2000 and r[4] = -1 gives 250.
            const auto length = std::llround (1000.0 * std::pow (4.0, r[4]));
            // A pitch jitter of 2 semitones gives ratios between 2^(-2/12) and 2^(2/12). For
            // example, r[1] = -1 gives about 0.891.
            const auto ratio = std::pow (2.0, 2.0 * r[1] / 12.0);
            const auto span = static_cast<double> (length) * ratio;
            const auto centreFrame = (r[0] + 1.0) / 2.0 * kFrames;
            // Clamping keeps the whole span inside the source. kFrames - span stays positive
            // because span is at most 4000 × 2^(1/6) ≈ 4490.
            const auto startFrame = std::clamp (centreFrame - span / 2.0, 0.0, kFrames - span);
            // Full level variation puts the level between 0 and 1. For example, r[5] = 0 gives
            // 0.5.
            const auto level = 1.0 - (r[5] + 1.0) / 2.0;
            const auto angle = (r[2] + 1.0) * std::numbers::pi / 4.0;

            EXPECT_EQ (latest.length, length);
            EXPECT_NEAR (latest.span, span, 1e-6);
            EXPECT_NEAR (latest.pan, r[2], 1e-12);
            EXPECT_EQ (latest.reversed, r[3] < 0.0);
            // The centre is the read position of the grain's middle sample: start + (length - 1) ×
            // ratio / 2. For 1000 samples at ratio 1, that is start + 499.5.
            EXPECT_NEAR (latest.centre, startFrame + static_cast<double> (length - 1) * ratio / 2.0, 1e-6);
            EXPECT_NEAR (stored.leftGain, std::cos (angle) * std::numbers::sqrt2 * level, 1e-6);
            EXPECT_NEAR (stored.rightGain, std::sin (angle) * std::numbers::sqrt2 * level, 1e-6);
            cloud.stop();
        }
    }
}

TEST (GrainCloud, SeedZeroSoundsLikeTheGoldenSeedAndBlockSizesDoNotMatter)
{
    const auto data = sourceData ({ noiseSignal (40000, 1), noiseSignal (40000, 2) });
    const auto view = SourceView::of (data);
    const auto s = everythingRandom();
    constexpr int kSamples = 20000;

    const auto renderWith = [&] (std::uint64_t grainSeed, std::uint64_t timingSeed, int block)
    {
        GrainCloud cloud (view, s, grainSeed, timingSeed);
        cloud.setBounds (5000, 30000);
        cloud.start();
        return renderCloud (cloud, kSamples, block);
    };

    const auto reference = renderWith (0, 0, 512);
    // These guards make sure the equality checks below compare real stereo sound, not silence or
    // identical sides.
    ASSERT_NE (reference.left, std::vector<float> (kSamples, 0.0f));
    ASSERT_NE (reference.left, reference.right);

    const auto golden = renderWith (kGoldenSeed, kGoldenSeed, 512);
    EXPECT_EQ (reference.left, golden.left);
    EXPECT_EQ (reference.right, golden.right);

    for (const int block : { 1, 37, 333 })
    {
        SCOPED_TRACE (block);
        const auto split = renderWith (0, 0, block);
        EXPECT_EQ (reference.left, split.left);
        EXPECT_EQ (reference.right, split.right);
    }

    // Either generator alone changes the sound.
    EXPECT_NE (renderWith (1, 0, 512).left, reference.left);
    EXPECT_NE (renderWith (0, 1, 512).left, reference.left);
    // A timing seed of 0 must sound like the golden seed, just as a grain seed of 0 does.
    EXPECT_EQ (renderWith (0, kGoldenSeed, 512).left, reference.left);
}

TEST (GrainCloud, BlockSizesDoNotMatterWhereGrainsReachTheSourcesEdges)
{
    // A piece whose taps all lie inside the source takes the four-frame path (its last one to
    // three frames included); one that reaches past an end takes the zero-padded frame-by-frame
    // path. Smaller blocks cut grains into other pieces, so the same frame of a grain goes
    // through the other path, or through the last frames of a piece, or through the shorter
    // window index of a piece that lies wholly in a rising or a falling part: every path must
    // give the same bits.
    struct Case
    {
        const char* name;
        std::int64_t sourceFrames;
        int channels;
        std::int64_t grainLength;
    };
    const Case cases[] = {
        { "grains longer than the source cross both ends", 300, 2, 400 },
        { "short grains near the ends of a longer source", 3000, 2, 120 },
        { "a mono source feeds both sides", 3000, 1, 120 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> channels;
        for (int channel = 0; channel < c.channels; ++channel)
            channels.push_back (smoothNoise (c.sourceFrames, 11u + static_cast<std::uint32_t> (channel)));
        const auto data = sourceData (channels);
        const auto view = SourceView::of (data);

        GrainSettings s;
        s.length = c.grainLength;
        s.minimumLength = 1;
        s.maximumLength = 4 * c.grainLength;
        s.sizeVariation = 1.0;
        // A grain every 7 samples, with lengths up to four times the base, keeps many grains
        // overlapping. Jittered centres across the whole source make many of them cross its ends.
        s.interval = 7.0;
        s.position = 0.5;
        s.positionJitter = 1.0;
        s.pitchJitter = 12.0;
        s.reverse = 0.5;
        s.stereoSpread = 1.0;
        s.overlapGain = 0.1f;
        constexpr int kSamples = 3000;

        const auto renderWith = [&] (int block)
        {
            GrainCloud cloud (view, s, 5, 6);
            // Bounds covering the whole source let the position jitter place grain centres right
            // up to both ends.
            cloud.setBounds (0, view.frameCount);
            cloud.start();
            return renderCloud (cloud, kSamples, block);
        };

        const auto reference = renderWith (512);
        ASSERT_NE (reference.left, std::vector<float> (kSamples, 0.0f));
        // Blocks of 1, 2, 3 and 5 cut grains into pieces shorter than four frames, so every split
        // of the last frames of a piece gets exercised.
        for (const int block : { 1, 2, 3, 5, 37 })
        {
            SCOPED_TRACE (block);
            const auto split = renderWith (block);
            EXPECT_EQ (reference.left, split.left);
            EXPECT_EQ (reference.right, split.right);
        }
    }
}

TEST (GrainCloud, ReverseAndSizeVariationFollowTheirSettings)
{
    struct Case
    {
        const char* name;
        double reverse;
        double sizeVariation;
        std::int64_t minimumLength;
        std::int64_t maximumLength;
        double reversedLow;     // expected share of reversed grains
        double reversedHigh;
        std::int64_t shortest;  // expected range of lengths, both ends reached
        std::int64_t longest;
    };
    // Full size variation spans a factor of 4 each way, 250 to 4000. The last case clamps that
    // range to 500 to 2000.
    const Case cases[] = {
        { "reverse 0", 0.0, 0.0, 1, 1000000, 0.0, 0.0, 1000, 1000 },
        { "reverse 1", 1.0, 0.0, 1, 1000000, 1.0, 1.0, 1000, 1000 },
        { "reverse 0.5", 0.5, 0.0, 1, 1000000, 0.45, 0.55, 1000, 1000 },
        { "variation 1", 0.0, 1.0, 1, 1000000, 0.0, 0.0, 250, 4000 },
        { "variation 1 inside the size range", 0.0, 1.0, 500, 2000, 0.0, 0.0, 500, 2000 },
    };

    constexpr int kGrains = 4000;
    const auto data = sourceData ({ constantSignal (100000, 1.0f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GrainSettings s;
        s.length = 1000;
        s.reverse = c.reverse;
        s.sizeVariation = c.sizeVariation;
        s.minimumLength = c.minimumLength;
        s.maximumLength = c.maximumLength;

        GrainCloud cloud (SourceView::of (data), s, 17, 19);
        int reversed = 0;
        auto shortest = std::numeric_limits<std::int64_t>::max();
        std::int64_t longest = 0;
        for (int i = 0; i < kGrains; ++i)
        {
            cloud.spawnGrain();
            cloud.stop();
            const auto& latest = cloud.latestGrain();
            reversed += latest.reversed ? 1 : 0;
            shortest = std::min (shortest, latest.length);
            longest = std::max (longest, latest.length);
        }

        // Over 4000 grains at reverse 0.5, the share's standard deviation is about 0.008. The band
        // 0.45 to 0.55 is roughly ±6 of those.
        const auto share = static_cast<double> (reversed) / kGrains;
        EXPECT_GE (share, c.reversedLow);
        EXPECT_LE (share, c.reversedHigh);
        EXPECT_GE (shortest, c.shortest);
        // The shortest and longest lengths seen must come within 5% of the expected ends. For the
        // low end, integer arithmetic gives 1000 → 1050 and 250 → 262.
        EXPECT_LE (shortest, c.shortest * 21 / 20);
        EXPECT_LE (longest, c.longest);
        EXPECT_GE (longest, c.longest * 19 / 20);
    }
}

TEST (GrainCloud, RetriggerRestartsThePitchPatternOnlyWhenAskedTo)
{
    const auto data = sourceData ({ constantSignal (1000, 1.0f) });

    for (const bool retrigger : { true, false })
    {
        SCOPED_TRACE (retrigger);
        GrainSettings s;
        s.pattern.mode = kPatternRandom;
        s.pattern.variation = 1.0;
        s.pattern.retrigger = retrigger;

        GrainCloud cloud (SourceView::of (data), s, 17, 19);
        const auto offsets = [&]
        {
            std::vector<int> values;
            for (int i = 0; i < 16; ++i)
            {
                cloud.spawnGrain();
                cloud.stop();
                values.push_back (cloud.lastPatternOffset());
            }
            return values;
        };

        const auto first = offsets();
        cloud.retriggerPattern();
        if (retrigger)
        {
            EXPECT_EQ (cloud.lastPatternOffset(), 0);
        }
        const auto second = offsets();
        // With retrigger on, the pattern restarts and replays the same 16 offsets. With it off,
        // the pattern runs on, so the sequence must differ.
        EXPECT_EQ (first == second, retrigger);
    }
}

//==============================================================================
// Grain settings derived from a region at sr the way render settings are built: the cloud's
// timing rules then work in samples on top of them.
GrainSettings settingsFor (const RegionParameters& region, double sr)
{
    const auto range = parameterRange (SynthesisParameter::grainSize);
    GrainSettings s;
    // Grain size is in seconds, so 0.1 s at 48 kHz gives 4800 samples. A length is never less than
    // 1 sample.
    s.length = std::max<std::int64_t> (1, std::llround (region.grainSize * sr));
    // Density is grains per second. For example, 48000 / 20 = 2400 samples between onsets.
    s.interval = sr / region.grainDensity;
    s.minimumLength = std::max<std::int64_t> (1, std::llround (range.min * sr));
    s.maximumLength = std::max<std::int64_t> (1, std::llround (range.max * sr));
    s.grainAttack = region.grainAttack;
    s.grainRelease = region.grainRelease;
    return s;
}

TEST (GrainCloud, CloudTimingAgreesWithTheModelsGrainTiming)
{
    const double sampleRates[] = { 44100.0, 48000.0 };
    const double tempos[] = { 0.0, 60.0, 120.0, 173.5 };   // 0: no tempo
    const double beatsPerBars[] = { 4.0, 3.5 };
    const double overlapModes[] = { 0.0, 1.0, 2.0 };
    const double overlaps[] = { 2.0, 0.05, 16.0 };
    const double spawnSyncs[] = { 0.0, 1.0 };
    const double grainSyncs[] = { 0.0, 4.0, 10.0, 12.0 };
    const double sizeSyncs[] = { 0.0, 3.0, 8.0, 11.0 };
    const double densities[] = { 20.0, 7.3 };
    const double sizes[] = { 0.1, 0.0371 };

    int compared = 0;
    for (const auto sr : sampleRates)
    for (const auto tempo : tempos)
    for (const auto beats : beatsPerBars)
    for (const auto mode : overlapModes)
    for (const auto overlap : overlaps)
    for (const auto spawnSync : spawnSyncs)
    for (const auto grainSync : grainSyncs)
    for (const auto sizeSync : sizeSyncs)
    for (const auto density : densities)
    for (const auto size : sizes)
    {
        RegionParameters region;
        region.grainDensity = density;
        region.grainSize = size;
        region.overlapMode = mode;
        region.grainOverlap = overlap;
        region.spawnSync = spawnSync;
        region.grainSync = grainSync;
        region.grainSizeSync = sizeSync;

        auto settings = settingsFor (region, sr);
        // Size sync runs before the cloud timing, so in "Size → Rate" the interval is derived from
        // the length after syncing and rounding.
        grainSizeSync (settings, region, sr, tempo, beats);
        cloudTiming (settings, region, sr, tempo, beats);

        // A tempo of 0 means no tempo, so the model gets no value instead of 0.
        const auto model = region.grainTiming (tempo > 0.0 ? std::optional<double> (tempo) : std::nullopt, beats);
        const auto expectedInterval = model.intervalSeconds * sr;
        const auto expectedLength = model.lengthSeconds * sr;

        // Lengths are whole samples; in "Size → Rate" that rounding passes into the interval.
        const auto intervalTolerance = (mode == 1.0 ? 0.5 / std::max (0.1, overlap) : 0.0) + 1e-9 * expectedInterval;
        ASSERT_NEAR (settings.interval, expectedInterval, intervalTolerance)
            << "sr " << sr << " tempo " << tempo << " beats " << beats << " mode " << mode << " overlap " << overlap
            << " spawnSync " << spawnSync << " grainSync " << grainSync << " sizeSync " << sizeSync;
        ASSERT_NEAR (static_cast<double> (settings.length), expectedLength, 0.5 + 1e-9)
            << "sr " << sr << " tempo " << tempo << " beats " << beats << " mode " << mode << " overlap " << overlap
            << " spawnSync " << spawnSync << " grainSync " << grainSync << " sizeSync " << sizeSync;
        ++compared;
    }
    // 2 × 4 × 2 × 3 × 3 × 2 × 4 × 4 × 2 × 2 = 18432 combinations. The count shows every one was
    // compared.
    EXPECT_EQ (compared, 2 * 4 * 2 * 3 * 3 * 2 * 4 * 4 * 2 * 2);
}

TEST (GrainCloud, OverlapGainKeepsTheCloudAtTheSourcesPowerWithoutBoosting)
{
    // Grains read uncorrelated stretches of noise, so their powers add: the overlap gain
    // should bring o grains at once back to the source's power, or leave a sparse cloud quieter.
    struct Case
    {
        const char* name;
        int shape;
        double attack;
        double release;
        double overlap;
        double expectedPowerRatio;   // o × the window's mean power, when that is below 1
    };
    // Hann's mean power is 3/8, so overlap 2 gives 0.75, below 1, and is left quieter. The
    // triangle with 0.2 attack and 0.2 release has mean power 0.2/3 + 0.2/3 + 0.6 ≈ 0.733. At
    // overlap 4 that exceeds 1, so it is brought back to 1.
    const Case cases[] = {
        { "Hann, overlap 8", kShapeHann, 0.5, 0.5, 8.0, 1.0 },
        { "Triangle with a held peak, overlap 4", kShapeTriangle, 0.2, 0.2, 4.0, 1.0 },
        { "Hann, overlap 2 (no boost)", kShapeHann, 0.5, 0.5, 2.0, 0.75 },
    };

    constexpr std::int64_t kFrames = 480000;
    const auto data = sourceData ({ smoothNoise (kFrames, 3) });
    double sourcePower = 0.0;
    for (const auto v : data.channels[0])
        sourcePower += static_cast<double> (v) * v;
    sourcePower /= kFrames;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RegionParameters region;
        region.overlapMode = 1.0;
        region.grainOverlap = c.overlap;
        region.grainAttack = c.attack;
        region.grainRelease = c.release;

        GrainSettings s = settingsFor (region, kSampleRate);
        // The length is fixed at 4800 after settingsFor, so cloudTiming's "Size → Rate" interval
        // is exactly 4800 / overlap. For example, overlap 8 gives 600.
        s.length = 4800;
        s.positionJitter = 1.0;
        s.windowShape = c.shape;
        cloudTiming (s, region, kSampleRate, 0.0, 4.0);
        ASSERT_NEAR (s.interval, 4800.0 / c.overlap, 1e-9);

        GrainCloud cloud (SourceView::of (data), s, 23, 29);
        cloud.start();
        const auto out = renderCloud (cloud, static_cast<int> (kFrames));

        double power = 0.0;
        // The first grain length is skipped while the cloud builds up to its full overlap, which
        // would otherwise lower the measured power.
        for (std::size_t i = 4800; i < out.left.size(); ++i)
            power += static_cast<double> (out.left[i]) * out.left[i];
        power /= static_cast<double> (out.left.size() - 4800);
        EXPECT_NEAR (power / sourcePower, c.expectedPowerRatio, 0.05 * c.expectedPowerRatio);
    }
}

//==============================================================================
TEST (GrainCloud, BoundsStayInsideTheSourceEvenWithoutFrames)
{
    struct Case
    {
        std::int64_t frames;
        std::int64_t start;
        std::int64_t end;
        std::int64_t expectedStart;
        std::int64_t expectedEnd;
    };
    // The start is held to 0 through frames - 1, and the end to at least start + 1 and at most the
    // frame count. For example, 990..10 becomes 990..991 and 2000..3000 becomes 999..1000. With no
    // frames, both become 0.
    const Case cases[] = {
        { 0, -5, 100, 0, 0 },
        { 0, 10, 3, 0, 0 },
        { 1, 3, 0, 0, 1 },
        { 1000, 990, 10, 990, 991 },
        { 1000, -5, 5000, 0, 1000 },
        { 1000, 2000, 3000, 999, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frames << " frames, " << c.start << ".." << c.end);
        const auto data = sourceData ({ constantSignal (c.frames, 1.0f) });
        GrainCloud cloud (SourceView::of (data), GrainSettings {}, 1, 1);
        cloud.setBounds (c.start, c.end);
        EXPECT_EQ (cloud.regionStart(), c.expectedStart);
        EXPECT_EQ (cloud.regionEnd(), c.expectedEnd);
    }
}

TEST (GrainCloud, SourcesWithoutChannelsOrFramesRenderSilenceAndOneFrameStaysFinite)
{
    // This view claims 1000 frames but carries no channel data, so every read must give silence
    // rather than reach for data.
    SourceView channelsWithoutPointers;   // frames claimed, but no channel to read
    channelsWithoutPointers.frameCount = 1000;

    const auto noChannel = sourceData ({});
    const auto noFrame = sourceData ({ {}, {} });
    const auto oneFrame = sourceData ({ { 0.5f } });

    struct Case
    {
        const char* name;
        SourceView view;
        bool silent;
    };
    const Case cases[] = {
        { "no channel", SourceView::of (noChannel), true },
        { "no channel, frames claimed", channelsWithoutPointers, true },
        { "no frame", SourceView::of (noFrame), true },
        { "one frame", SourceView::of (oneFrame), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = everythingRandom();
        s.transpositionRatio = 0.3;   // slow reads stay near frame 0 for a while

        GrainCloud cloud (c.view, s, 0, 0);
        // The bounds reach past the source on both sides, so they are clamped to whatever the
        // source has. That is nothing, or frame 0 alone.
        cloud.setBounds (-3, 50);
        cloud.start();
        const auto out = renderCloud (cloud, 8192);

        // Grains keep spawning on an empty source, so the silence checked below comes from the
        // reads and not from a cloud that stopped.
        EXPECT_GT (cloud.latestGrain().spawnCounter, 10);
        bool anySound = false;
        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            // Reads of a one-frame source lean on padding at both ends of their taps. The output
            // must still be finite on every sample.
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
            if (c.silent)
            {
                ASSERT_EQ (out.left[i], 0.0f) << i;
                ASSERT_EQ (out.right[i], 0.0f) << i;
            }
            anySound = anySound || out.left[i] != 0.0f;
        }
        EXPECT_EQ (anySound, ! c.silent);
    }
}

} // namespace
} // namespace quillmere
