// Targets, resets and coefficients of the voice filter; the per-sample work is in the header.
#include "engine/VoiceFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

// The cutoff bound is 0.45 of the sample rate, or kMaxCutoffHz if that is lower. At 48 kHz, 0.45 ×
// 48000 gives 21.6 kHz.
VoiceFilter::VoiceFilter (const FilterSettings& initialSettings, double sampleRateToUse) noexcept
    : sampleRate (sampleRateToUse),
      maxCutoff (std::min (0.45 * sampleRateToUse, kMaxCutoffHz))
{
    // The cutoff and resonance glides are timed for one step every kControlInterval samples. The
    // mode weights below are timed for one step per sample.
    const double controlRate = sampleRate / static_cast<double> (kControlInterval);
    const float controlCoefficient = Smoother::coefficientFor (kControlGlideSeconds, controlRate);
    cutoffLog2 = Smoother (controlCoefficient, kControlSnap);
    resonance = Smoother (controlCoefficient, kControlSnap);

    const float modeCoefficient = Smoother::coefficientFor (kModeCrossfadeSeconds, sampleRate);
    dryWeight = Smoother (modeCoefficient, kModeSnap);
    lowPassWeight = Smoother (modeCoefficient, kModeSnap);
    bandPassWeight = Smoother (modeCoefficient, kModeSnap);
    highPassWeight = Smoother (modeCoefficient, kModeSnap);

    // The targets are set first so that reset can jump every smoother onto them, compute the
    // coefficients and zero the state. Without this order, the filter would glide in from 0.
    setTargets (initialSettings);
    reset();
}

void VoiceFilter::update (const FilterSettings& newSettings) noexcept
{
    // Identical settings return early, leaving glides in progress and the changed flag untouched.
    if (newSettings == settings)
        return;

    // This must be read before setTargets moves the dry weight's target away from 1.
    const bool wasDryAtRest = isDryAtRest();
    setTargets (newSettings);

    // Fading in from fully off: there is nothing to glide from, so start at the new
    // cutoff rather than sweeping from wherever the filter was last used.
    if (wasDryAtRest && newSettings.type != FilterType::off)
    {
        // The mode weights still crossfade from dry. Only cutoff and resonance land at once, and
        // the state is zeroed so no old audio rings in.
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
    // The dry target must also be 1, so a fade away from dry that has not yet moved does not count
    // as at rest.
    return dryWeight.current == 1.0f && dryWeight.target == 1.0f && lowPassWeight.current == 0.0f
           && bandPassWeight.current == 0.0f && highPassWeight.current == 0.0f;
}

void VoiceFilter::setTargets (const FilterSettings& newSettings) noexcept
{
    settings = newSettings;

    // A cutoff that is not a number opens the filter rather than poisoning its state.
    const double cutoff = std::isnan (newSettings.cutoff) ? kMaxCutoffHz : newSettings.cutoff;
    // std::clamp needs its low bound no higher than its high one. The max keeps this true even
    // where 0.45 of the sample rate falls below kMinCutoffHz.
    const double highest = std::max (kMinCutoffHz, maxCutoff);
    // The cutoff glides in log2 of hertz, that is in octaves. For example, 1000 Hz becomes about
    // 9.97.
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
    // The coefficients are recomputed only when a smoothed value moved. coefficientsValid forces
    // the first computation.
    if (coefficientsValid && cutoffLog2.current == coefficientsCutoffLog2 && resonance.current == coefficientsResonance)
        return;
    coefficientsValid = true;
    coefficientsCutoffLog2 = cutoffLog2.current;
    coefficientsResonance = resonance.current;

    const double highest = std::max (kMinCutoffHz, maxCutoff);
    const double cutoff = std::clamp (std::exp2 (static_cast<double> (cutoffLog2.current)),
                                      kMinCutoffHz, highest);
    // Resonance 0..1 maps geometrically onto r from 1 to kResonanceRange, so Q runs from 0.707
    // times r upward.
    const double r = std::pow (kResonanceRange,
                               std::clamp (static_cast<double> (resonance.current), 0.0, 1.0));
    const double q = kButterworthQ * r;
    // Prewarped gain. For example, 1000 Hz at 48 kHz gives tan(0.06545) ≈ 0.0655, and with damping
    // 1.414 the value first ≈ 1 / 1.097 ≈ 0.912.
    const double g = std::tan (std::numbers::pi * cutoff / sampleRate);
    const double damping = 1.0 / q;
    const double first = 1.0 / (1.0 + g * (g + damping));

    a1 = static_cast<float> (first);
    a2 = static_cast<float> (g * first);
    a3 = static_cast<float> (g * g * first);
    k = static_cast<float> (damping);
    // The output is scaled by 1/√r, so r = 4 halves it. The max holds the scale at 1 when r is
    // below 1.
    gainCompensation = static_cast<float> (1.0 / std::sqrt (std::max (1.0, r)));
}

} // namespace quillmere
