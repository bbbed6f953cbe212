// Turning a sound snapshot and the X/Y performance into the engine's render settings.
#include "engine/RenderSettings.h"

#include "engine/voice/GrainCloud.h"
#include "engine/voice/GrainWindow.h"
#include "engine/modulation/PitchPattern.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere
{
namespace
{

// Builds the engine's render settings from a sound: buildRenderSettings constrains a copy of the
// snapshot, applies chaos to it, builds the global part, then fills one region part per slot
// through fillRegionPart. Durations in seconds become sample counts at the source's rate, pitches
// in semitones become ratios, and the X/Y mappings become AxisSettings. Region parts take their
// values from the chaotic snapshot but their chaos bases from the constrained one before chaos.
// The global part has to be complete before any region part is filled, because fillRegionPart
// reads its root note, active slot and motion flag.
constexpr double kRegionAttackSeconds = 0.005;
// These are the gate fades of region voices; at 48000 Hz they round to 240 and 12000 samples.
constexpr double kRegionReleaseSeconds = 0.25;
// Regions narrower than this are widened around their centre, so a loop always has
// something to play.
constexpr double kMinimumRegionSeconds = 0.01;
// The shortest grain attack and release, so that no grain starts or stops with a click.
constexpr double kDeclickSeconds = 0.0005;

// Rounded (halves away from zero) and saturating, so an absurd sample rate cannot make an
// undefined conversion.
std::int64_t roundedSamples (double seconds, double sampleRate) noexcept
{
    // For example, 0.5 ms at 44100 Hz is 22.05 samples and rounds to 22.
    return toInt64Saturating (std::round (seconds * sampleRate));
}

// No std::round here: the product goes straight to toInt64Saturating. Only the filter envelope's
// lengths use this.
std::int64_t truncatedSamples (double seconds, double sampleRate) noexcept
{
    return toInt64Saturating (sampleRate * seconds);
}

// Lengths of zero or less become one sample, so an attack set to 0 s still lasts 1 sample.
std::int64_t atLeastOneSample (std::int64_t samples) noexcept
{
    return std::max<std::int64_t> (1, samples);
}

// The clamp keeps a huge value inside int's range instead of making an out-of-range cast; a chorus
// voice count of 2.5 becomes 3.
int roundedInt (double value) noexcept
{
    const auto rounded = toInt64Saturating (std::round (value));
    return static_cast<int> (std::clamp<std::int64_t> (rounded, std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max()));
}

// 12 semitones give 2.0, -12 give 0.5, and 7 give about 1.498.
double semitoneRatio (double semitones) noexcept
{
    return std::exp2 (semitones / 12.0);
}

LayerVoiceSettings layerVoice (bool on, double pitch, double level, double width) noexcept
{
    return { on, semitoneRatio (pitch), static_cast<float> (level), static_cast<float> (width) };
}

// Any parameter without a case here, including every parameter not listed, gets no axis effect.
AxisTarget axisTargetFor (SynthesisParameter parameter) noexcept
{
    using P = SynthesisParameter;
    switch (parameter)
    {
        case P::grainPosition:       return AxisTarget::grainPosition;
        case P::grainSize:           return AxisTarget::grainSize;
        case P::grainDensity:        return AxisTarget::grainDensity;
        case P::speed:               return AxisTarget::speed;
        case P::transpose:           return AxisTarget::transpose;
        case P::grainPositionJitter: return AxisTarget::grainPositionJitter;
        case P::filterCutoff:        return AxisTarget::filterCutoff;
        case P::stereoSpread:        return AxisTarget::stereoSpread;
        case P::regionLevel:         return AxisTarget::regionLevel;
        case P::chaos:               return AxisTarget::chaos;
        case P::loopFadeIn:          return AxisTarget::loopFadeIn;
        case P::loopFadeOut:         return AxisTarget::loopFadeOut;
        default:                     return AxisTarget::none;
    }
}

// The low and high ends are copied as they are; the voice applies scale to the parameter value it
// reaches on the axis.
AxisSettings axisSettings (const MappingAxis& axis, double sampleRate) noexcept
{
    AxisSettings settings;
    settings.target = axisTargetFor (axis.parameter);
    settings.parameter = axis.parameter;
    // An inverted axis runs from its top down to its bottom; swapping the ends keeps the
    // voice's single formula right for both directions.
    settings.low = axis.isInverted ? axis.max : axis.min;
    settings.high = axis.isInverted ? axis.min : axis.max;

    switch (settings.target)
    {
        case AxisTarget::grainSize:
        case AxisTarget::grainDensity:
        case AxisTarget::loopFadeIn:
        case AxisTarget::loopFadeOut:
            // A grain size of 0.05 s at 48000 Hz thus becomes 2400 samples, and a density of 20
            // per second becomes 960000 for the voice to divide by.
            settings.scale = sampleRate;
            break;
        default:
            settings.scale = 1.0;
            break;
    }
    return settings;
}

// The first matching row wins. A parameter with no row gets weight 0, so full chaos leaves its
// base in place.
double chaosWeightOf (SynthesisParameter parameter) noexcept
{
    for (const auto& row : chaosWeights())
        if (row.parameter == parameter)
            return row.weight;

    return 0.0;
}

// The region as it was before chaos. Chaos keeps every region in its place, so the region at
// the same index is the one; the id search is there for a caller whose lists differ, and a
// region whose id is not found serves as its own base.
const GrainRegion& regionBeforeChaos (const SoundSnapshot& original, int index, const GrainRegion& region) noexcept
{
    // The count is clamped so that a bad regionCount can never index past the region array.
    const auto count = std::clamp (original.regionCount, 0, kRegionSlotCount);

    if (index < count && original.regions[static_cast<std::size_t> (index)].id == region.id)
        return original.regions[static_cast<std::size_t> (index)];

    for (int i = 0; i < count; ++i)
        if (original.regions[static_cast<std::size_t> (i)].id == region.id)
            return original.regions[static_cast<std::size_t> (i)];

    // The returned reference is to the chaotic region itself, so it is only valid as long as the
    // caller's region is.
    return region;
}

// The part is reset first, so nothing from a previous sound survives. settings must already hold
// the finished global part.
void fillRegionPart (RegionRenderSettings& part, const SoundSnapshot& chaotic, const SoundSnapshot& original,
                     int index, const RenderSettings& settings, const PerformanceState& performance,
                     SourceLength source) noexcept
{
    const auto& region = chaotic.regions[static_cast<std::size_t> (index)];
    const auto& parameters = region.parameters;
    const auto sampleRate = source.sampleRate;
    const auto count = std::clamp (chaotic.regionCount, 0, kRegionSlotCount);

    part = RegionRenderSettings {};
    part.parameters = parameters;
    part.present = true;
    // Audibility depends on the other regions too, because one region's solo silences the rest;
    // that is why it gets the whole clamped list.
    part.audible = region.audibility (chaotic.regions.data(), count) == RegionAudibility::audible;

    // RegionSpan widens a region shorter than 0.01 s around its centre, as far as the source
    // allows.
    const auto frames = RegionSpan (region.start, region.end, source, kMinimumRegionSeconds).frameRange();
    part.startFrame = frames.first;
    part.endFrame = frames.end;

    part.playbackMode = parameters.playbackMode;
    part.speed = parameters.speed;
    part.pitchRatio = semitoneRatio (parameters.transpose);

    part.loopCrossfadeSamples = roundedSamples (parameters.loopCrossfade, sampleRate);
    part.loopFadeInSamples = roundedSamples (parameters.loopFadeIn, sampleRate);
    part.loopFadeOutSamples = roundedSamples (parameters.loopFadeOut, sampleRate);

    part.grain = buildRegionRenderSettings (parameters, sampleRate, settings.global.rootNote);
    part.level = static_cast<float> (parameters.regionLevel);

    // Touches are looked up by slot, not by the region's index in the list.
    part.touch = performance.touchFor (region.slot);
    part.keyDown = part.touch.has_value();
    part.motionTarget = region.slot == settings.global.activeSlot && settings.global.motionPlaying;

    // The mapping follows the region's own playback mode, so grain-mode and loop-mode regions in
    // one sound can react differently to the same X/Y.
    const auto& mapping = parameters.playbackMode == PlaybackMode::grain ? performance.grainMapping
                                                                          : performance.loopMapping;
    part.xAxis = axisSettings (mapping.x, sampleRate);
    part.yAxis = axisSettings (mapping.y, sampleRate);

    const auto& before = regionBeforeChaos (original, index, region).parameters;
    for (auto& chaos : part.chaosBases)
    {
        // The base comes from the value before chaos, normalised, so the voice can reapply chaos
        // around it instead of compounding it.
        chaos.base = toNormalised (chaos.parameter, before.get (chaos.parameter));
        chaos.weight = chaosWeightOf (chaos.parameter);
    }
}

} // namespace

GlobalRenderSettings buildGlobalRenderSettings (const GlobalParameters& global, double sampleRate) noexcept
{
    GlobalRenderSettings settings;

    settings.gain = static_cast<float> (global.gain);
    settings.regionAttackSamples = roundedSamples (kRegionAttackSeconds, sampleRate);
    settings.regionReleaseSamples = roundedSamples (kRegionReleaseSeconds, sampleRate);

    settings.filter = { global.filterType, global.filterCutoff, global.filterResonance };
    settings.delay = { global.delayOn, global.delayTime, global.delayFeedback, global.delayMix };
    settings.reverb = { global.reverbOn, global.reverbSize, global.reverbDecay, global.reverbMix };

    settings.motionPlaying = false;
    // The smoothing control is squared: 1.0 gives 0.5 s, and 0.3 gives 0.045 s, the field's
    // default.
    settings.motionSmoothingSeconds = 0.5 * global.motionSmoothing * global.motionSmoothing;
    settings.activeSlot = 0;

    settings.noteAttackSamples = atLeastOneSample (roundedSamples (global.noteAttack, sampleRate));
    settings.noteReleaseSamples = atLeastOneSample (roundedSamples (global.noteRelease, sampleRate));
    settings.noteDecaySamples = atLeastOneSample (roundedSamples (global.noteDecay, sampleRate));
    settings.noteSustain = static_cast<float> (global.noteSustain);

    // A tempo of 0 marks the tempo as off, and synced times fall back to their free values.
    settings.tempo = global.tempoOn ? global.tempo : 0.0;
    settings.beatsPerBar = beatsPerBar (meterIndex (global.metronomeMeter));
    // tempoSource is read as a switch, so values of 0.5 and above follow the host.
    settings.followHostTempo = global.tempoOn && global.tempoSource >= 0.5;
    settings.delaySync = global.delaySync;

    settings.filterAttackSamples = atLeastOneSample (truncatedSamples (global.filterAttack, sampleRate));
    settings.filterDecaySamples = atLeastOneSample (truncatedSamples (global.filterDecay, sampleRate));
    settings.filterSustain = static_cast<float> (global.filterSustain);
    settings.filterReleaseSamples = atLeastOneSample (truncatedSamples (global.filterRelease, sampleRate));
    settings.filterEnvelopeAmount = global.filterEnvelope;

    settings.driveChorus.driveAmount = global.driveAmount;
    // A switched-off drive or chorus is expressed as a mix of 0, not as a separate flag.
    settings.driveChorus.driveMix = global.driveOn ? global.driveMix : 0.0;
    settings.driveChorus.chorusRate = global.chorusRate;
    settings.driveChorus.chorusDepth = global.chorusDepth;
    settings.driveChorus.chorusMix = global.chorusOn ? global.chorusMix : 0.0;
    settings.driveChorus.chorusVoices = roundedInt (global.chorusVoices);

    const auto& on = global.layerSwitches;
    settings.layers.layersOn = global.layersOn;
    // The order main, air, body, shimmer matches indices 0 to 3 of layerSwitches.
    settings.layers.layers = {
        layerVoice (on[0], global.layerMainPitch, global.layerMainLevel, global.layerMainWidth),
        layerVoice (on[1], global.layerAirPitch, global.layerAirLevel, global.layerAirWidth),
        layerVoice (on[2], global.layerBodyPitch, global.layerBodyLevel, global.layerBodyWidth),
        layerVoice (on[3], global.layerShimmerPitch, global.layerShimmerLevel, global.layerShimmerWidth),
    };

    settings.diffusion = { global.diffusionOn, global.diffusionAmount, global.diffusionSize };
    settings.rootNote = global.rootNote;
    return settings;
}

GrainSettings buildRegionRenderSettings (const RegionParameters& region, double sampleRate, int rootNote) noexcept
{
    GrainSettings grain;

    grain.length = atLeastOneSample (roundedSamples (region.grainSize, sampleRate));
    // The interval is fractional: 48000 Hz at 20 grains per second gives 2400 samples between
    // grain starts.
    grain.interval = sampleRate / region.grainDensity;
    grain.position = region.grainPosition;
    grain.transpositionRatio = semitoneRatio (region.transpose);

    const auto shape = grainShapeIndex (region.grainShape);
    // density times size is the average number of grains sounding at once; for example, 20 per
    // second times 0.1 s gives 2.
    grain.overlapGain = overlapGain (region.grainDensity * region.grainSize,
                                     windowPowerFactor (region.grainAttack, region.grainRelease, shape));

    grain.positionJitter = region.grainPositionJitter;
    grain.pitchJitter = region.grainPitchJitter;
    grain.stereoSpread = region.stereoSpread;
    grain.reverse = region.grainReverse;
    grain.sizeVariation = region.grainSizeVariation;

    const auto sizeRange = parameterRange (SynthesisParameter::grainSize);
    // The catalog's range for grain size bounds the size variation, each end at least one sample.
    grain.minimumLength = atLeastOneSample (roundedSamples (sizeRange.min, sampleRate));
    grain.maximumLength = atLeastOneSample (roundedSamples (sizeRange.max, sampleRate));

    grain.grainAttack = region.grainAttack;
    grain.grainRelease = region.grainRelease;
    // This is kept fractional: 0.5 ms at 44100 Hz is 22.05 samples.
    grain.declickLength = sampleRate * kDeclickSeconds;
    grain.windowShape = shape;
    grain.timingJitter = region.grainTimingJitter;

    // The pitch class the region sounds at when the root note is played; the scale is
    // rooted against it.
    const auto transposeClass = toInt64Saturating (std::round (region.transpose)) % 12;
    // The double modulo brings negative values into 0..11. A transpose of -5 at root 60 gives -5,
    // then +12, which is class 7; a transpose of 3 at root 62 gives 5.
    const auto pitchClass = static_cast<int> (((transposeClass + rootNote % 12) % 12 + 12) % 12);
    grain.pattern = buildPitchPatternSettings (region, pitchClass);

    grain.levelVariation = region.grainLevelVariation;
    return grain;
}

RenderSettings buildRenderSettings (const SoundSnapshot& copiedIn, const PerformanceState& performance,
                                    SourceLength source) noexcept
{
    // Blocks copied in without the catalog's constraint are made legal first.
    SoundSnapshot snapshot = copiedIn;
    // The constrained copy is also the original that regionBeforeChaos searches.
    snapshot.global = copiedIn.global.constrained();
    for (auto& region : snapshot.regions)
        region.parameters = region.parameters.constrained();
    const auto chaotic = applyChaos (snapshot);

    RenderSettings settings;
    // The global part is overwritten with the snapshot's active slot and the performance's motion
    // flag before any region part reads them.
    settings.global = buildGlobalRenderSettings (chaotic.global, source.sampleRate);
    settings.global.motionPlaying = performance.motionPlaying;
    // A negative active slot becomes 0.
    settings.global.activeSlot = std::max (0, chaotic.activeSlot);

    const auto count = std::clamp (chaotic.regionCount, 0, kRegionSlotCount);
    for (int i = 0; i < count; ++i)
    {
        const auto slot = chaotic.regions[static_cast<std::size_t> (i)].slot;
        // Regions with a slot outside 0..3 are skipped. If two regions share a slot, the later
        // index overwrites the earlier one. Slots that no region fills keep present false and
        // every default.
        if (slot < 0 || slot >= kRegionSlotCount)
            continue;

        // The region's index is passed so that the chaos bases can find the same region in the
        // snapshot before chaos.
        fillRegionPart (settings.regions[static_cast<std::size_t> (slot)], chaotic, snapshot, i, settings,
                        performance, source);
    }
    return settings;
}

} // namespace quillmere
