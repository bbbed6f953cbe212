// A voice's stereo state-variable filter: low-, band- or high-pass with gliding cutoff and
// resonance, and crossfades between its modes (off included) so that no change clicks.
#pragma once

#include "engine/InlineMath.h"
#include "engine/Smoother.h"
#include "model/ParameterBlocks.h"

namespace quillmere
{

struct FilterSettings
{
    FilterType type = FilterType::off;
    double cutoff = 1000.0;  // Hz
    double resonance = 0.0;  // 0..1

    bool operator== (const FilterSettings&) const noexcept = default;
};

// Built off the audio thread; update, reset, clear and the process calls are allocation-free
// and noexcept and run on the audio thread.
class VoiceFilter
{
public:
    static constexpr double kMinCutoffHz = 20.0;
    static constexpr double kMaxCutoffHz = 20000.0;
    // Resonance 0..1 raises Q from 0.707 to 12.0: Q = 0.707 * kResonanceRange^resonance.
    static constexpr double kResonanceRange = 16.973125884016973;

    VoiceFilter (const FilterSettings& settings, double sampleRate) noexcept;

    // New targets. Switching on from fully off starts at the new cutoff and resonance
    // without a sweep and from cleared states; every other change glides.
    void update (const FilterSettings& settings) noexcept;

    // Every glide lands at once and the states clear.
    void reset() noexcept;

    // Only the states clear.
    void clear() noexcept;

    // False once the filter is off and its crossfade has ended: its output is then the input.
    bool isAudible() const noexcept { return ! isDryAtRest(); }

    // One stereo sample, filtered in place.
    void process (float& left, float& right) noexcept
    {
        if (--controlCountdown <= 0)
        {
            controlCountdown = kControlInterval;
            stepControls();
        }

        if (weightsGliding)
            stepWeights();
        const auto weights = currentWeights();
        left = processChannel (left, leftState, weights);
        right = processChannel (right, rightState, weights);
    }

    // n stereo samples filtered in place: the same glides, coefficients and output, bit for
    // bit, as n calls of process (left[i], right[i]), at a fraction of their cost.
    void process (float* left, float* right, int n) noexcept;

    // What a caller that asks isAudible() before each sample and calls process only while it
    // holds would hear: filters until the filter has faded to the dry signal at rest and
    // leaves the remaining samples as they are.
    void processWhileAudible (float* left, float* right, int n) noexcept;

private:
    // Cutoff and resonance glide in steps of this many samples: their coefficients cost a tan.
    static constexpr int kControlInterval = 8;

    struct ChannelState
    {
        float s1 = 0.0f;
        float s2 = 0.0f;
    };

    // The mode weights as one sample mixes them: the dry input, and the low-, band- and
    // high-pass outputs, with the gain compensation and the band's damping folded in.
    struct Weights
    {
        float dry;
        float low;
        float band;
        float high;
    };

    Weights currentWeights() const noexcept
    {
        return { dryWeight.current, lowPassWeight.current * gainCompensation, bandPassWeight.current * k,
                 highPassWeight.current * gainCompensation };
    }

    float processChannel (float x, ChannelState& state, const Weights& weights) const noexcept
    {
        const float v1 = a1 * state.s1 + a2 * (x - state.s2);
        const float v2 = state.s2 + a2 * state.s1 + a3 * (x - state.s2);
        state.s1 = 2.0f * v1 - state.s1;
        state.s2 = 2.0f * v2 - state.s2;
        return weights.dry * x + weights.low * v2 + weights.band * v1 + weights.high * (x - k * v1 - v2);
    }

    // One step of the cutoff and resonance glides, every kControlInterval samples.
    void stepControls() noexcept
    {
        if (changed)
        {
            cutoffLog2.step();
            resonance.step();
            updateCoefficients();
            changed = ! (cutoffLog2.isSettled() && resonance.isSettled());
        }
    }

    // Settled weights would step to themselves; their steps are left out until the next
    // change of type.
    void stepWeights() noexcept
    {
        dryWeight.step();
        lowPassWeight.step();
        bandPassWeight.step();
        highPassWeight.step();
        weightsGliding = ! (dryWeight.isSettled() && lowPassWeight.isSettled() && bandPassWeight.isSettled()
                            && highPassWeight.isSettled());
    }

    template <bool untilDry>
    void processBlock (float* left, float* right, int n) noexcept;
    // The block's samples once the mode weights are at rest.
    void processAtRest (float* left, float* right, int n) noexcept;
    // Moves the control countdown on by samples whose control steps have nothing to do.
    void countControlSamples (int samples) noexcept;

    bool isDryAtRest() const noexcept;
    void setTargets (const FilterSettings& newSettings) noexcept;
    void updateCoefficients() noexcept;

    double sampleRate;
    double piOverSampleRate;  // radians per hertz of cutoff before the warp
    double maxCutoff;
    Smoother cutoffLog2;
    Smoother resonance;
    Smoother dryWeight;
    Smoother lowPassWeight;
    Smoother bandPassWeight;
    Smoother highPassWeight;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 0.0f;
    float gainCompensation = 1.0f;
    ChannelState leftState;
    ChannelState rightState;
    int controlCountdown = 0;
    bool changed = false;
    bool weightsGliding = false;
    // The cutoff and resonance the coefficients were last computed for, with what each alone
    // decides: a cutoff that glides under a resonance at rest needs no pow, a resonance that
    // glides under a cutoff at rest no tan, and a step that moves neither needs nothing.
    float coefficientsCutoffLog2 = 0.0f;
    float coefficientsResonance = 0.0f;
    bool cutoffTermValid = false;
    bool resonanceTermsValid = false;
    TanRatio warpedCutoff { 0.0, 1.0 };  // tan (pi cutoff / rate)
    double damping = 0.0;       // 1 / Q
    FilterSettings settings;
};

} // namespace quillmere
