// Targets, resets and coefficients of the voice filter, and its block processing; the
// one-sample call is in the header.
#include "engine/voice/VoiceFilter.h"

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
constexpr double kControlGlideSeconds = 0.015;  // cutoff and resonance
constexpr float kControlSnap = 1.0e-4f;
constexpr double kModeCrossfadeSeconds = 0.008; // mode weights
constexpr float kModeSnap = 1.0e-5f;
constexpr double kButterworthQ = 0.707;
}

VoiceFilter::VoiceFilter (const FilterSettings& initialSettings, double sampleRateToUse) noexcept
    : sampleRate (sampleRateToUse),
      piOverSampleRate (std::numbers::pi / sampleRateToUse),
      maxCutoff (std::min (0.45 * sampleRateToUse, kMaxCutoffHz))
{
    const double controlRate = sampleRate / static_cast<double> (kControlInterval);
    const float controlCoefficient = Smoother::coefficientFor (kControlGlideSeconds, controlRate);
    cutoffLog2 = Smoother (controlCoefficient, kControlSnap);
    resonance = Smoother (controlCoefficient, kControlSnap);

    const float modeCoefficient = Smoother::coefficientFor (kModeCrossfadeSeconds, sampleRate);
    dryWeight = Smoother (modeCoefficient, kModeSnap);
    lowPassWeight = Smoother (modeCoefficient, kModeSnap);
    bandPassWeight = Smoother (modeCoefficient, kModeSnap);
    highPassWeight = Smoother (modeCoefficient, kModeSnap);

    setTargets (initialSettings);
    reset();
}

void VoiceFilter::update (const FilterSettings& newSettings) noexcept
{
    if (newSettings == settings)
        return;

    const bool wasDryAtRest = isDryAtRest();
    setTargets (newSettings);

    // Fading in from fully off: there is nothing to glide from, so start at the new
    // cutoff rather than sweeping from wherever the filter was last used.
    if (wasDryAtRest && newSettings.type != FilterType::off)
    {
        cutoffLog2.jump();
        resonance.jump();
        updateCoefficients();
        clear();
    }
}

void VoiceFilter::reset() noexcept
{
    for (auto* smoother : { &cutoffLog2, &resonance, &dryWeight, &lowPassWeight, &bandPassWeight,
                            &highPassWeight })
        smoother->jump();

    updateCoefficients();
    changed = false;
    clear();
}

void VoiceFilter::clear() noexcept
{
    leftState = {};
    rightState = {};
}

bool VoiceFilter::isDryAtRest() const noexcept
{
    return dryWeight.current == 1.0f && dryWeight.target == 1.0f && lowPassWeight.current == 0.0f
           && bandPassWeight.current == 0.0f && highPassWeight.current == 0.0f;
}

void VoiceFilter::setTargets (const FilterSettings& newSettings) noexcept
{
    settings = newSettings;

    // A cutoff that is not a number opens the filter rather than poisoning its state.
    const double cutoff = std::isnan (newSettings.cutoff) ? kMaxCutoffHz : newSettings.cutoff;
    const double highest = std::max (kMinCutoffHz, maxCutoff);
    cutoffLog2.setTarget (static_cast<float> (std::log2 (std::clamp (cutoff, kMinCutoffHz, highest))));

    const double amount = std::isnan (newSettings.resonance) ? 0.0 : newSettings.resonance;
    resonance.setTarget (static_cast<float> (std::clamp (amount, 0.0, 1.0)));

    const auto type = newSettings.type;
    dryWeight.setTarget (type == FilterType::off ? 1.0f : 0.0f);
    lowPassWeight.setTarget (type == FilterType::lowPass ? 1.0f : 0.0f);
    bandPassWeight.setTarget (type == FilterType::bandPass ? 1.0f : 0.0f);
    highPassWeight.setTarget (type == FilterType::highPass ? 1.0f : 0.0f);

    changed = true;
    weightsGliding = true;
}

void VoiceFilter::updateCoefficients() noexcept
{
    const bool cutoffMoved = ! cutoffTermValid || cutoffLog2.current != coefficientsCutoffLog2;
    const bool resonanceMoved = ! resonanceTermsValid || resonance.current != coefficientsResonance;
    if (! cutoffMoved && ! resonanceMoved)
        return;

    if (cutoffMoved)
    {
        cutoffTermValid = true;
        coefficientsCutoffLog2 = cutoffLog2.current;
        const double highest = std::max (kMinCutoffHz, maxCutoff);
        // A gliding cutoff lands here every kControlInterval samples, and the samples after
        // wait for the result: inline polynomials and a multiply rather than library calls
        // and a division keep that wait short.
        const double cutoff = std::clamp (inlineExp2 (static_cast<double> (cutoffLog2.current)),
                                          kMinCutoffHz, highest);
        warpedCutoff = inlineTanRatio (cutoff * piOverSampleRate);
    }

    if (resonanceMoved)
    {
        resonanceTermsValid = true;
        coefficientsResonance = resonance.current;
        const double r = std::pow (kResonanceRange,
                                   std::clamp (static_cast<double> (resonance.current), 0.0, 1.0));
        const double q = kButterworthQ * r;
        damping = 1.0 / q;
        k = static_cast<float> (damping);
        gainCompensation = static_cast<float> (1.0 / std::sqrt (std::max (1.0, r)));
    }

    // With g = n / d, 1 / (1 + g (g + damping)) = d² / (d² + n² + damping n d): one division
    // gives all three coefficients, where g itself would have cost another, and the three
    // products serve both the sum and the coefficients.
    const double n = warpedCutoff.numerator;
    const double d = warpedCutoff.denominator;
    const double dd = d * d;
    const double nd = n * d;
    const double nn = n * n;
    const double scale = 1.0 / ((dd + nn) + damping * nd);
    a1 = static_cast<float> (dd * scale);
    a2 = static_cast<float> (nd * scale);
    a3 = static_cast<float> (nn * scale);
}

template <bool untilDry>
void VoiceFilter::processBlock (float* left, float* right, int n) noexcept
{
    // While the mode weights glide, sample by sample with their steps (a change of type).
    int done = 0;
    for (; done < n && weightsGliding; ++done)
    {
        if (untilDry && isDryAtRest())
            return;
        process (left[done], right[done]);
    }

    // Weights at rest cannot bring the filter to rest within the block any more.
    if (done < n && ! (untilDry && isDryAtRest()))
        processAtRest (left + done, right + done, n - done);
}

void VoiceFilter::countControlSamples (int samples) noexcept
{
    // The samples before the one that takes the next control step.
    const int before = std::max (controlCountdown - 1, 0);
    if (samples <= before)
        controlCountdown -= samples;
    else
        controlCountdown = kControlInterval - (samples - before - 1) % kControlInterval;
}

void VoiceFilter::processAtRest (float* left, float* right, int n) noexcept
{
#if defined(__SSE2__)
    // Left in lane 0, right in lane 1: both channels take one instruction per operation, each
    // lane the same single-precision arithmetic in the same order as processChannel.
    __m128 s1 = _mm_setr_ps (leftState.s1, rightState.s1, 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps (leftState.s2, rightState.s2, 0.0f, 0.0f);
    const __m128 two = _mm_set1_ps (2.0f);
#else
    auto l = leftState;
    auto r = rightState;
#endif

    int done = 0;
    while (done < n)
    {
        // A glide of the cutoff or resonance takes its control steps between runs; without
        // one they would change nothing, and one run takes the rest of the block.
        int run = n - done;
        if (changed)
        {
            if (controlCountdown <= 1)
            {
                // The sample that takes the step is the first of the next interval.
                stepControls();
                controlCountdown = kControlInterval + 1;
            }
            run = std::min (run, controlCountdown - 1);
            controlCountdown -= run;
        }
        else
        {
            countControlSamples (run);
        }

        // The gain compensation and the band's damping follow the resonance: taken afresh
        // after every control step.
        const auto w = currentWeights();
        float* const runLeft = left + done;
        float* const runRight = right + done;
#if defined(__SSE2__)
        const __m128 a1v = _mm_set1_ps (a1);
        const __m128 a2v = _mm_set1_ps (a2);
        const __m128 a3v = _mm_set1_ps (a3);
        const __m128 kv = _mm_set1_ps (k);
        const __m128 dry = _mm_set1_ps (w.dry);
        const __m128 low = _mm_set1_ps (w.low);
        const __m128 band = _mm_set1_ps (w.band);
        const __m128 high = _mm_set1_ps (w.high);

        // This run ends where the next control step falls and more of the block follows: take
        // that step now, with this run's coefficients already in registers, so that its chain
        // of dependent arithmetic runs alongside the run's samples rather than holding up the
        // next run. A step at the block's end waits: an update between blocks may move its
        // targets.
        if (changed && controlCountdown == 1 && done + run < n)
        {
            stepControls();
            controlCountdown = kControlInterval + 1;
        }

        for (int i = 0; i < run; ++i)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (runLeft + i), _mm_load_ss (runRight + i));
            const __m128 fromS2 = _mm_sub_ps (x, s2);
            const __m128 v1 = _mm_add_ps (_mm_mul_ps (a1v, s1), _mm_mul_ps (a2v, fromS2));
            const __m128 v2 = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2v, s1)), _mm_mul_ps (a3v, fromS2));
            s1 = _mm_sub_ps (_mm_mul_ps (two, v1), s1);
            s2 = _mm_sub_ps (_mm_mul_ps (two, v2), s2);
            const __m128 highPassed = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (kv, v1)), v2);
            const __m128 y = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (dry, x), _mm_mul_ps (low, v2)),
                                                     _mm_mul_ps (band, v1)),
                                         _mm_mul_ps (high, highPassed));
            _mm_store_ss (runLeft + i, y);
            _mm_store_ss (runRight + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }
#else
        for (int i = 0; i < run; ++i)
        {
            runLeft[i] = processChannel (runLeft[i], l, w);
            runRight[i] = processChannel (runRight[i], r, w);
        }
#endif
        done += run;
    }

#if defined(__SSE2__)
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, s1);
    leftState.s1 = lanes[0];
    rightState.s1 = lanes[1];
    _mm_store_ps (lanes, s2);
    leftState.s2 = lanes[0];
    rightState.s2 = lanes[1];
#else
    leftState = l;
    rightState = r;
#endif
}

void VoiceFilter::process (float* left, float* right, int n) noexcept
{
    processBlock<false> (left, right, n);
}

void VoiceFilter::processWhileAudible (float* left, float* right, int n) noexcept
{
    processBlock<true> (left, right, n);
}

} // namespace quillmere
