// The pitch-shifted layers: a two-tap crossfading delay-line shifter per layer.
#include "engine/fx/LayerShifter.h"

#include "engine/fx/FiniteOr.h"
#include "engine/fx/StereoRing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace quillmere
{

namespace
{
constexpr double kLineSeconds = 0.1;       // longest read-back of a shifted layer, with room
constexpr std::int64_t kLineSpare = 8;
constexpr double kWindowSeconds = 0.05;    // sweep of a read head before it wraps
constexpr double kGlideSeconds = 0.03;     // level, width and on/off fades
constexpr float kGlideSnap = 1.0e-4f;
constexpr float kAudibleLevel = 1.0e-5f;   // a quieter layer is skipped
constexpr double kUnityTolerance = 1.0e-6; // a ratio this close to 1 is read directly
constexpr float kSilenceThreshold = 1.0e-6f;

// The layers' read heads start spread over the window so that their crossfades do not
// coincide.
constexpr std::array<double, LayerShifter::kLayerCount> kStartPhases { 0.0, 0.21, 0.42, 0.63 };

double fractionalPart (double x) noexcept
{
    // The phases step by less than a window, so x almost always lies in [0, 1) already.
    if (x >= 0.0 && x < 1.0)
        return x;
    const double f = x - std::floor (x);
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}

// cos (2π x) for x in [0, 1): by the symmetries of the cosine it is sin (2π u) with
// |u| <= 1/4, an odd polynomial (Taylor to u^11, error below 1e-7) with no branches.
constexpr double c1 = 2.0 * std::numbers::pi;
constexpr double c3 = -41.3417022403997;
constexpr double c5 = 81.6052492760750;
constexpr double c7 = -76.7058597530614;
constexpr double c9 = 42.0586939448976;
constexpr double c11 = -15.0946425768230;

#if defined(__SSE2__)
// Two phases at once, each lane the same arithmetic as one phase alone.
__m128d cosineOfTurns (__m128d x) noexcept
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_sub_pd (x, _mm_set1_pd (0.5)));
    const __m128d u = _mm_sub_pd (_mm_set1_pd (0.25), magnitude);
    const __m128d u2 = _mm_mul_pd (u, u);
    const auto term = [u2] (double c, __m128d higher) { return _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (u2, higher)); };
    const __m128d series = term (c1, term (c3, term (c5, term (c7, term (c9, _mm_set1_pd (c11))))));
    return _mm_xor_pd (_mm_set1_pd (-0.0), _mm_mul_pd (u, series));
}

template <int lane>
std::uint32_t laneOf (__m128i indices) noexcept
{
    return static_cast<std::uint32_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (indices, _MM_SHUFFLE (lane, lane, lane, lane))));
}
#else
float cosineOfTurns (double x) noexcept
{
    const double u = 0.25 - std::abs (x - 0.5);
    const double u2 = u * u;
    return static_cast<float> (-(u * (c1 + u2 * (c3 + u2 * (c5 + u2 * (c7 + u2 * (c9 + u2 * c11)))))));
}
#endif
}

LayerShifter::LayerShifter (const LayerSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (kLineSeconds * sampleRateToUse) + kLineSpare),
      ringMask (ringFramesFor (lineLength) - 1),
      line (static_cast<std::size_t> (2 * (ringMask + 2)), 0.0f),
      window (kWindowSeconds * sampleRateToUse),
      chunkLength (static_cast<int> (std::clamp<std::int64_t> (
          ringMask + 1 - static_cast<std::int64_t> (window) - 2, 1, kChunkFrames)))
{
    const float coefficient = Smoother::coefficientFor (kGlideSeconds, sampleRate);
    for (int i = 0; i < kLayerCount; ++i)
    {
        auto& layer = layers[static_cast<std::size_t> (i)];
        layer.level = Smoother (coefficient, kGlideSnap);
        layer.width = Smoother (coefficient, kGlideSnap);
        layer.phase = kStartPhases[static_cast<std::size_t> (i)];
    }
    on = Smoother (coefficient, kGlideSnap);

    setTargets (settings);
    for (auto& layer : layers)
    {
        layer.level.jump();
        layer.width.jump();
    }
    on.jump();
}

void LayerShifter::update (const LayerSettings& settings) noexcept
{
    setTargets (settings);
}

void LayerShifter::setTargets (const LayerSettings& settings) noexcept
{
    on.setTarget (settings.layersOn ? 1.0f : 0.0f);
    for (std::size_t i = 0; i < layers.size(); ++i)
    {
        const auto& source = settings.layers[i];
        auto& layer = layers[i];
        layer.level.setTarget (source.on ? finiteOr (source.level, 0.0f) : 0.0f);
        layer.width.setTarget (finiteOr (source.width, 0.0f));
        // A ratio that is not a finite number would poison the read-head phase.
        layer.pitchRatio = std::isfinite (source.pitchRatio) ? source.pitchRatio : 1.0;
        layer.phaseStep = (1.0 - layer.pitchRatio) / window;
    }
}

bool LayerShifter::isRinging() const noexcept
{
    return silenceCounter > 0 && (on.current > 0.0f || on.target > 0.0f);
}

void LayerShifter::clearLine() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
}

bool LayerShifter::glidesAreAtRest() const noexcept
{
    if (! on.isSettled())
        return false;
    for (const auto& layer : layers)
        if (! layer.level.isSettled() || ! layer.width.isSettled())
            return false;
    return true;
}

void LayerShifter::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    // A settled smoother's step changes nothing, so at rest the steps are left out.
    const bool gliding = ! glidesAreAtRest();
    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        if (gliding)
            processChunk<true> (left + start, right + start, m);
        else
            processChunk<false> (left + start, right + start, m);
    }

    // Coming to rest switched off: the lines will not be processed again until the layers
    // are switched on, and must not replay this audio then.
    if (isOffAtRest())
    {
        clearLine();
        silenceCounter = 0;
    }
}

void LayerShifter::writeChunk (const float* left, const float* right, int n) noexcept
{
    writeStereoFrames (line, writePosition, left, right, n);

    // Every sound restarts the count of the line's length; each quiet sample after the
    // last one takes one off, down to 0.
    int lastSound = n - 1;
    while (lastSound >= 0 && ! (std::abs (left[lastSound]) + std::abs (right[lastSound]) > kSilenceThreshold))
        --lastSound;
    const std::int64_t quietAfter = n - 1 - lastSound;
    const std::int64_t from = lastSound >= 0 ? lineLength : silenceCounter;
    silenceCounter = std::max<std::int64_t> (0, from - quietAfter);
}

template <bool gliding>
void LayerShifter::processChunk (float* left, float* right, int n) noexcept
{
    // The whole chunk goes into the line before any read: a read reaches at most a window
    // and two frames back from its own sample, and the chunk is short enough that no
    // frame written ahead lands on one still to be read (see chunkLength).
    writeChunk (left, right, n);

    // The layers' sum, left and right side by side, added to layer by layer in order, so
    // that each sample sums its layers in the same order as one sample at a time.
    alignas (16) float sum[2 * kChunkFrames];
    std::fill (sum, sum + 2 * n, 0.0f);
    for (auto& layer : layers)
    {
        // At rest an inaudible layer stays silent the whole chunk, and its heads stay put.
        if (! gliding && ! (layer.level.current > kAudibleLevel))
            continue;
        if (std::abs (layer.pitchRatio - 1.0) <= kUnityTolerance)
            addDirectLayer<gliding> (layer, left, right, sum, n);
        else
            addShiftedLayer<gliding> (layer, sum, n);
    }

    for (int i = 0; i < n; ++i)
    {
        const float mix = gliding ? on.step() : on.current;
        left[i] = left[i] + (sum[2 * i] - left[i]) * mix;
        right[i] = right[i] + (sum[2 * i + 1] - right[i]) * mix;
    }
    writePosition = (writePosition + n) & ringMask;
}

template <bool gliding>
void LayerShifter::addDirectLayer (Layer& layer, const float* left, const float* right, float* sum, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float level = gliding ? layer.level.step() : layer.level.current;
        const float width = gliding ? layer.width.step() : layer.width.current;
        if (! (level > kAudibleLevel))
            continue;
        const float cross = (1.0f - width) * 0.5f; // share of the opposite channel
        const float own = (1.0f + width) * 0.5f;
        sum[2 * i] += (cross * right[i] + own * left[i]) * level;
        sum[2 * i + 1] += (own * right[i] + cross * left[i]) * level;
    }
}

// Per sample, two reads of the line, each by two heads half a window apart: the left
// output's at the layer's phase, the right output's a quarter of the width further on,
// which decorrelates the two sides of a wide layer. Each head is faded by sin² of its
// phase: the fades sum to 1 and a head is silent at the instant it wraps.
// sin²(π x) = (1 − cos 2π x) / 2 and sin²(π (x + ½)) = (1 + cos 2π x) / 2, one cosine for
// both heads of a read.
template <bool gliding>
void LayerShifter::addShiftedLayer (Layer& layer, float* sum, int n) noexcept
{
    const float* frames = line.data();
#if defined(__SSE2__)
    // Both reads' phases in one register of doubles, the four heads' taps in one of
    // floats: lane for lane the same arithmetic as one read at a time.
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d windowLength = _mm_set1_pd (window);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128 halfFloat = _mm_set1_ps (0.5f);
    const __m128i mask = _mm_set1_epi32 (static_cast<std::int32_t> (ringMask));
    // Kept in a register for the chunk: the stores into the sum may alias any memory.
    double phase = layer.phase;
    const double phaseStep = layer.phaseStep;
    const auto addSample = [&] (int i, float level, float width)
    {
        phase = fractionalPart (phase + phaseStep);
        const double rightPhase = fractionalPart (phase + static_cast<double> (width) / 4.0);
        const __m128d phases = _mm_set_pd (rightPhase, phase);
        const __m128d below = _mm_cmplt_pd (phases, half);
        const __m128d partners = _mm_or_pd (_mm_and_pd (below, _mm_add_pd (phases, half)),
                                            _mm_andnot_pd (below, _mm_sub_pd (phases, half)));

        // The newest sample sits one behind the write position once it has been written,
        // so a read-back runs from 1 to W + 1 samples: between the frame `whole` back and
        // the one before it. W + 1 is far below 2^31, so whole fits 32 bits.
        const __m128d back = _mm_add_pd (_mm_mul_pd (windowLength, phases), one);
        const __m128d partnerBack = _mm_add_pd (_mm_mul_pd (windowLength, partners), one);
        const __m128i whole = _mm_cvttpd_epi32 (back);
        const __m128i partnerWhole = _mm_cvttpd_epi32 (partnerBack);
        const __m128 fraction = _mm_cvtpd_ps (_mm_sub_pd (back, _mm_cvtepi32_pd (whole)));
        const __m128 partnerFraction = _mm_cvtpd_ps (_mm_sub_pd (partnerBack, _mm_cvtepi32_pd (partnerWhole)));

        // Heads in the order: left read, right read, their partners.
        const auto newest = static_cast<std::int32_t> (writePosition + i - 1);
        const __m128i frameIndices = _mm_and_si128 (
            _mm_sub_epi32 (_mm_set1_epi32 (newest), _mm_unpacklo_epi64 (whole, partnerWhole)), mask);
        const __m128i cellIndices = _mm_add_epi32 (frameIndices, frameIndices);
        // Each head's frame and the next, left and right.
        const __m128 leftRead = _mm_loadu_ps (frames + laneOf<0> (cellIndices));
        const __m128 rightRead = _mm_loadu_ps (frames + laneOf<1> (cellIndices));
        const __m128 leftPartner = _mm_loadu_ps (frames + laneOf<2> (cellIndices));
        const __m128 rightPartner = _mm_loadu_ps (frames + laneOf<3> (cellIndices));

        // Each tap blends the older frame into the newer by its fraction.
        const __m128 fractions = _mm_movelh_ps (fraction, partnerFraction);
        const auto blend = [] (__m128 head, __m128 partner, __m128 weights)
        {
            const __m128 older = _mm_movelh_ps (head, partner);
            const __m128 newer = _mm_movehl_ps (partner, head);
            return _mm_add_ps (newer, _mm_mul_ps (_mm_sub_ps (older, newer), weights));
        };
        const __m128 leftTaps = blend (leftRead, leftPartner, _mm_shuffle_ps (fractions, fractions, _MM_SHUFFLE (2, 2, 0, 0)));
        const __m128 rightTaps = blend (rightRead, rightPartner, _mm_shuffle_ps (fractions, fractions, _MM_SHUFFLE (3, 3, 1, 1)));

        const __m128 halfFade = _mm_mul_ps (halfFloat, _mm_cvtpd_ps (cosineOfTurns (phases)));
        const __m128 fades = _mm_unpacklo_ps (_mm_sub_ps (halfFloat, halfFade), _mm_add_ps (halfFloat, halfFade));
        const __m128 leftFaded = _mm_mul_ps (leftTaps, _mm_shuffle_ps (fades, fades, _MM_SHUFFLE (1, 1, 0, 0)));
        const __m128 rightFaded = _mm_mul_ps (rightTaps, _mm_shuffle_ps (fades, fades, _MM_SHUFFLE (3, 3, 2, 2)));
        // (left read's left, its right, right read's left, its right)
        const __m128 reads = _mm_add_ps (_mm_movelh_ps (leftFaded, rightFaded), _mm_movehl_ps (rightFaded, leftFaded));

        const float cross = (1.0f - width) * 0.5f; // share of the opposite channel
        const float own = (1.0f + width) * 0.5f;
        const __m128 shares = _mm_mul_ps (reads, _mm_setr_ps (own, cross, cross, own));
        const __m128 sides = _mm_add_ps (shares, _mm_shuffle_ps (shares, shares, _MM_SHUFFLE (2, 3, 0, 1)));
        const __m128 added = _mm_mul_ps (_mm_shuffle_ps (sides, sides, _MM_SHUFFLE (2, 0, 2, 0)), _mm_set1_ps (level));
        auto* out = reinterpret_cast<__m64*> (sum + 2 * i);
        _mm_storel_pi (out, _mm_add_ps (_mm_loadl_pi (_mm_setzero_ps(), out), added));
    };
    if (gliding)
    {
        for (int i = 0; i < n; ++i)
        {
            const float level = layer.level.step();
            const float width = layer.width.step();
            if (level > kAudibleLevel)
                addSample (i, level, width);
        }
    }
    else
    {
        // At rest the caller has skipped an inaudible layer.
        const float level = layer.level.current;
        const float width = layer.width.current;
        for (int i = 0; i < n; ++i)
            addSample (i, level, width);
    }
    layer.phase = phase;
#else
    const auto tap = [this, frames] (double phase, std::int64_t newest)
    {
        const double back = window * phase + 1.0;
        const auto whole = static_cast<std::int64_t> (back);
        const auto fraction = static_cast<float> (back - static_cast<double> (whole));
        const float* older = frames + 2 * ((newest - whole) & ringMask);
        return std::array<float, 2> { older[2] + (older[0] - older[2]) * fraction,
                                      older[3] + (older[1] - older[3]) * fraction };
    };
    const auto read = [&tap] (double phase, std::int64_t newest)
    {
        const float half = 0.5f * cosineOfTurns (phase);
        const float first = 0.5f - half;
        const float second = 0.5f + half;
        const auto a = tap (phase, newest);
        const auto b = tap (phase < 0.5 ? phase + 0.5 : phase - 0.5, newest);
        return std::array<float, 2> { a[0] * first + b[0] * second, a[1] * first + b[1] * second };
    };
    for (int i = 0; i < n; ++i)
    {
        const float level = gliding ? layer.level.step() : layer.level.current;
        const float width = gliding ? layer.width.step() : layer.width.current;
        if (! (level > kAudibleLevel))
            continue;
        layer.phase = fractionalPart (layer.phase + layer.phaseStep);
        const auto atPhase = read (layer.phase, writePosition + i - 1);
        const auto atRightPhase = read (fractionalPart (layer.phase + static_cast<double> (width) / 4.0), writePosition + i - 1);
        const float cross = (1.0f - width) * 0.5f;
        const float own = (1.0f + width) * 0.5f;
        sum[2 * i] += (atPhase[1] * cross + atPhase[0] * own) * level;
        sum[2 * i + 1] += (atRightPhase[1] * own + atRightPhase[0] * cross) * level;
    }
#endif
}

} // namespace quillmere
