// The grain voice's modulation: the X/Y axes, the two LFOs and the scan applied to the
// block's settings every kControlInterval samples, and an idle voice's modulation moved on.
#include "engine/voice/GrainVoice.h"

#include "model/ParameterCatalog.h"
#include "model/ParameterChoices.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

// An LFO moves the grain length and spawn interval by up to this factor either way, the
// cutoff by up to this many octaves.
constexpr double kLfoTimeRange = 4.0;
constexpr double kLfoCutoffOctaves = 5.0;
// The fastest spawn rate an LFO may drive the cloud to, in grains per second.
constexpr double kLfoMaxSpawnsPerSecond = 100.0;

// Halves away from zero like llround, saturating instead of overflowing; NaN gives 0.
std::int64_t roundedSamples (double x) noexcept
{
    return toInt64Saturating (std::round (x));
}

// If minimum exceeds maximum, the outer max wins, so the result is minimum.
std::int64_t clampLength (std::int64_t length, std::int64_t minimum, std::int64_t maximum) noexcept
{
    return std::max (minimum, std::min (maximum, length));
}

void recomputeOverlapGain (GrainSettings& grain) noexcept
{
    // The first argument is the average number of grains sounding at once; a 4800-sample grain
    // every 1200 samples gives 4. The interval is floored at 1 so that a zero or fractional
    // interval cannot inflate it.
    grain.overlapGain = overlapGain (static_cast<double> (grain.length) / std::max (1.0, grain.interval),
                                     windowPowerFactor (grain.grainAttack, grain.grainRelease, grain.windowShape));
}

// Returns the grain field a chaos parameter writes. Any other parameter gives nullptr, and the
// chaos axis skips it.
double* chaosField (GrainSettings& grain, SynthesisParameter parameter) noexcept
{
    switch (parameter)
    {
        case SynthesisParameter::grainPositionJitter: return &grain.positionJitter;
        case SynthesisParameter::grainPitchJitter:    return &grain.pitchJitter;
        case SynthesisParameter::stereoSpread:        return &grain.stereoSpread;
        case SynthesisParameter::grainReverse:        return &grain.reverse;
        case SynthesisParameter::grainSizeVariation:  return &grain.sizeVariation;
        default:                                      return nullptr;
    }
}

} // namespace

//==============================================================================
bool GrainVoice::isModulationActive() const noexcept
{
    // A voice counts as modulated only if something changes its settings over time. An LFO whose
    // target is off or whose depth is 0 does not count.
    const auto& p = storedPart.parameters;
    return scanModeOf (p.scanMode) != ScanMode::off
           || filterEnvelopeAmount != 0.0
           || (lfoTargetOf (p.lfo1Target) != LfoTarget::off && p.lfo1Depth != 0.0)
           || (lfoTargetOf (p.lfo2Target) != LfoTarget::off && p.lfo2Depth != 0.0);
}

//==============================================================================
void GrainVoice::applyAxisMapping (const AxisSettings& axis, double value, EffectiveSettings& settings) const noexcept
{
    // NaN is taken as 0, the low end of the axis.
    const double u = std::isnan (value) ? 0.0 : std::clamp (value, 0.0, 1.0);
    // Inverted axes come with their ends swapped, so this one line serves both directions.
    const double normalised = axis.low + (axis.high - axis.low) * u;
    // The blended normalised value is turned into the parameter's own units, which every case
    // below uses as p.
    const double p = fromNormalised (axis.parameter, normalised);
    auto& grain = settings.grain;

    switch (axis.target)
    {
        case AxisTarget::grainPosition:
            grain.position = p;
            break;

        case AxisTarget::grainSize:
            // Never shorter than one sample. The overlap gain follows the new length, because it
            // depends on length over interval.
            grain.length = std::max<std::int64_t> (1, roundedSamples (p * axis.scale));
            recomputeOverlapGain (grain);
            break;

        case AxisTarget::grainDensity:
            // The interval is scale divided by density, with density floored at 1e-6 so that 0
            // cannot divide by zero. A scale of 48000 and p of 20 gives 2400.
            grain.interval = axis.scale / std::max (1.0e-6, p);
            recomputeOverlapGain (grain);
            break;

        case AxisTarget::speed:
            settings.speed = p;
            break;

        case AxisTarget::transpose:
        {
            // Semitones become a ratio: 12 gives 2, -12 gives 0.5.
            const double ratio = std::exp2 (p / 12.0);
            settings.pitchRatio = ratio;
            grain.transpositionRatio = ratio;
            break;
        }

        case AxisTarget::grainPositionJitter:
            grain.positionJitter = p;
            break;

        case AxisTarget::filterCutoff:
            settings.filter.cutoff = p;
            switchOnFilter (settings.filter);
            break;

        case AxisTarget::stereoSpread:
            grain.stereoSpread = p;
            break;

        case AxisTarget::regionLevel:
            settings.level = static_cast<float> (p);
            break;

        case AxisTarget::chaos:
        {
            // The axis plays the chaos knob for this voice alone: the amount is the square of
            // the chaos value the axis gives (its range and direction included), applied to
            // the region as it was before the sound's own chaos.
            const double amount = p * p;
            for (const auto& chaos : storedPart.chaosBases)
                if (auto* field = chaosField (grain, chaos.parameter))
                    *field = fromNormalised (chaos.parameter, chaos.base + amount * chaos.weight);
            break;
        }

        case AxisTarget::loopFadeIn:
            settings.loopFadeIn = p * axis.scale;
            break;

        case AxisTarget::loopFadeOut:
            settings.loopFadeOut = p * axis.scale;
            break;

        case AxisTarget::none:
        default:
            break;
    }
}

void GrainVoice::applyLfo (double target, double value, EffectiveSettings& settings) const noexcept
{
    // A zero value changes nothing. In particular, the cutoff case below does not switch the
    // filter on.
    if (value == 0.0)
        return;

    auto& grain = settings.grain;
    switch (lfoTargetOf (target))
    {
        case LfoTarget::position:
            // A full swing of ±1 moves the position by half the range, then clamps it to 0..1.
            grain.position = std::clamp (grain.position + value / 2.0, 0.0, 1.0);
            break;

        case LfoTarget::length:
            // The length is multiplied by 4^value: 1 quadruples it, -1 quarters it, 0.5 doubles
            // it. The result is then held within the grain's minimum and maximum.
            grain.length = clampLength (roundedSamples (static_cast<double> (grain.length)
                                                        * std::pow (kLfoTimeRange, value)),
                                        grain.minimumLength, grain.maximumLength);
            break;

        case LfoTarget::spawnRate:
            // A positive value divides the interval and spawns grains faster. The floor is 480
            // samples at 48 kHz, which is 100 grains a second.
            grain.interval = std::max (grain.interval / std::pow (kLfoTimeRange, value),
                                       sampleRate / kLfoMaxSpawnsPerSecond);
            break;

        case LfoTarget::pitch:
            // The offset in semitones and the ratio move together: a value of 1 adds 12 semitones
            // and doubles the ratio.
            grain.pitchOffset += 12.0 * value;
            settings.pitchRatio *= std::exp2 (value);
            break;

        case LfoTarget::pan:
            grain.panOffset = std::clamp (grain.panOffset + value, -1.0, 1.0);
            break;

        case LfoTarget::cutoff:
            // A value of 1 multiplies the cutoff by 2^5 = 32, and -1 divides it by 32, before
            // clamping to the filter's range.
            settings.filter.cutoff = std::clamp (settings.filter.cutoff * std::exp2 (kLfoCutoffOctaves * value),
                                                 VoiceFilter::kMinCutoffHz, VoiceFilter::kMaxCutoffHz);
            switchOnFilter (settings.filter);
            break;

        case LfoTarget::level:
            // The level is scaled by value + 1: -1 silences it, 1 doubles it, and anything below
            // -1 is held at silence.
            settings.level = static_cast<float> (static_cast<double> (settings.level) * std::max (0.0, value + 1.0));
            break;

        case LfoTarget::positionJitter:
            grain.positionJitter = std::clamp (grain.positionJitter + value / 2.0, 0.0, 1.0);
            break;

        case LfoTarget::grainAttack:
            grain.grainAttack = std::clamp (grain.grainAttack + value / 2.0, 0.0, 1.0);
            break;

        case LfoTarget::off:
        default:
            break;
    }
}

//==============================================================================
void GrainVoice::advanceIdle (int n) noexcept
{
    // Skipped when there is nothing to advance or no modulation source is active.
    if (n <= 0 || ! isModulationActive())
        return;

    // Moves the LFO and scan phases on by n samples while the voice is idle, so they resume in
    // step.
    modulation.advance (n, sampleRate, regionEnd() - regionStart(), tempo, beatsPerBar, storedPart.parameters);
    // refreshControls resets this countdown to kControlInterval. Zeroing it here makes the
    // advanced modulation due at once rather than a full interval later.
    controlCountdown = 0;
}

void GrainVoice::refreshControls() noexcept
{
    const auto& parameters = storedPart.parameters;
    // Each refresh starts from the saved settings, so modulation from the previous tick never
    // piles up.
    auto settings = savedSettings;

    const auto mode = scanModeOf (parameters.scanMode);
    const auto values = modulation.step (kControlInterval, sampleRate, regionEnd() - regionStart(), tempo,
                                         beatsPerBar, parameters);
    // The scan sets the position first. The displayed scan position exists only while a scan mode
    // is on.
    settings.grain.position = modulation.scannedPosition (settings.grain.position, values.scanPhase, mode);
    if (mode != ScanMode::off)
        displayedScanPosition = settings.grain.position;
    else
        displayedScanPosition.reset();

    // The order matters: the LFOs act on the tempo-synced grain size, and cloudTiming sees the
    // LFO-modulated settings.
    grainSizeSync (settings.grain, parameters, sampleRate, tempo, beatsPerBar);
    applyLfo (parameters.lfo1Target, values.lfo1, settings);
    applyLfo (parameters.lfo2Target, values.lfo2, settings);
    cloudTiming (settings.grain, parameters, sampleRate, tempo, beatsPerBar);

    // A one-shot scan that has arrived lets the grains in flight finish and starts no more.
    cloud.setSpawningAllowed (! (mode == ScanMode::oneShot && modulation.isScanFinished()));
    takeSettings (settings);

    // A nonzero filter envelope switches the filter on even if the settings left it off, so the
    // envelope has something to open.
    filterInForce = settings.filter;
    if (filterEnvelopeAmount != 0.0)
        switchOnFilter (filterInForce);
    filter.update (filterInForce);

    // The next refresh falls due kControlInterval samples from now.
    controlCountdown = kControlInterval;
}

} // namespace quillmere
