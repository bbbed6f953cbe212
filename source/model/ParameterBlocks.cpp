// get, set, constrained copies and comparison of the two parameter blocks. Every access is
// a switch on the enumerator, so it costs the same for every parameter and never allocates.
#include "model/ParameterBlocks.h"

namespace quillmere
{
namespace
{

// The field that stores p, or nullptr when p belongs to the other block. One switch serves
// both the reading and the writing side.
template <typename Block>
auto globalField (Block& block, SynthesisParameter p) noexcept -> decltype (&block.gain)
{
    // One template serves const and non-const blocks: the return type follows the constness of
    // block, so get receives a pointer to const and set a writable one. Only double fields have
    // cases; filterType and the on/off flags are not reachable here, and neither are rootNote and
    // layerSwitches, so get, set and constrained never touch them.
    switch (p)
    {
        case SynthesisParameter::gain: return &block.gain;
        case SynthesisParameter::motionSmoothing: return &block.motionSmoothing;
        case SynthesisParameter::filterCutoff: return &block.filterCutoff;
        case SynthesisParameter::filterResonance: return &block.filterResonance;
        case SynthesisParameter::delayTime: return &block.delayTime;
        case SynthesisParameter::delayFeedback: return &block.delayFeedback;
        case SynthesisParameter::delayMix: return &block.delayMix;
        case SynthesisParameter::reverbSize: return &block.reverbSize;
        case SynthesisParameter::reverbDecay: return &block.reverbDecay;
        case SynthesisParameter::reverbMix: return &block.reverbMix;
        case SynthesisParameter::chaos: return &block.chaos;
        case SynthesisParameter::noteAttack: return &block.noteAttack;
        case SynthesisParameter::noteRelease: return &block.noteRelease;
        case SynthesisParameter::tempo: return &block.tempo;
        case SynthesisParameter::tempoSource: return &block.tempoSource;
        case SynthesisParameter::delaySync: return &block.delaySync;
        case SynthesisParameter::noteDecay: return &block.noteDecay;
        case SynthesisParameter::noteSustain: return &block.noteSustain;
        case SynthesisParameter::filterAttack: return &block.filterAttack;
        case SynthesisParameter::filterDecay: return &block.filterDecay;
        case SynthesisParameter::filterSustain: return &block.filterSustain;
        case SynthesisParameter::filterRelease: return &block.filterRelease;
        case SynthesisParameter::filterEnvelope: return &block.filterEnvelope;
        case SynthesisParameter::driveAmount: return &block.driveAmount;
        case SynthesisParameter::driveMix: return &block.driveMix;
        case SynthesisParameter::chorusRate: return &block.chorusRate;
        case SynthesisParameter::chorusDepth: return &block.chorusDepth;
        case SynthesisParameter::chorusMix: return &block.chorusMix;
        case SynthesisParameter::chorusVoices: return &block.chorusVoices;
        case SynthesisParameter::diffusionAmount: return &block.diffusionAmount;
        case SynthesisParameter::diffusionSize: return &block.diffusionSize;
        case SynthesisParameter::layerMainPitch: return &block.layerMainPitch;
        case SynthesisParameter::layerMainLevel: return &block.layerMainLevel;
        case SynthesisParameter::layerMainWidth: return &block.layerMainWidth;
        case SynthesisParameter::layerAirPitch: return &block.layerAirPitch;
        case SynthesisParameter::layerAirLevel: return &block.layerAirLevel;
        case SynthesisParameter::layerAirWidth: return &block.layerAirWidth;
        case SynthesisParameter::layerBodyPitch: return &block.layerBodyPitch;
        case SynthesisParameter::layerBodyLevel: return &block.layerBodyLevel;
        case SynthesisParameter::layerBodyWidth: return &block.layerBodyWidth;
        case SynthesisParameter::layerShimmerPitch: return &block.layerShimmerPitch;
        case SynthesisParameter::layerShimmerLevel: return &block.layerShimmerLevel;
        case SynthesisParameter::layerShimmerWidth: return &block.layerShimmerWidth;
        case SynthesisParameter::metronomeMeter: return &block.metronomeMeter;
        case SynthesisParameter::metronomeSound: return &block.metronomeSound;
        case SynthesisParameter::metronomeLevel: return &block.metronomeLevel;
        // Every region parameter lands here, as does any enumerator without a case, and get and
        // set then leave the block untouched.
        default: return nullptr;
    }
}

// Mirrors globalField for the region block; playbackMode has no case, so the parameter interface
// never reads or writes it.
template <typename Block>
auto regionField (Block& block, SynthesisParameter p) noexcept -> decltype (&block.speed)
{
    switch (p)
    {
        case SynthesisParameter::speed: return &block.speed;
        case SynthesisParameter::transpose: return &block.transpose;
        case SynthesisParameter::loopFadeIn: return &block.loopFadeIn;
        case SynthesisParameter::loopFadeOut: return &block.loopFadeOut;
        case SynthesisParameter::loopCrossfade: return &block.loopCrossfade;
        case SynthesisParameter::grainSize: return &block.grainSize;
        case SynthesisParameter::grainDensity: return &block.grainDensity;
        case SynthesisParameter::grainPosition: return &block.grainPosition;
        case SynthesisParameter::grainPositionJitter: return &block.grainPositionJitter;
        case SynthesisParameter::grainPitchJitter: return &block.grainPitchJitter;
        case SynthesisParameter::stereoSpread: return &block.stereoSpread;
        case SynthesisParameter::regionLevel: return &block.regionLevel;
        case SynthesisParameter::grainReverse: return &block.grainReverse;
        case SynthesisParameter::grainSizeVariation: return &block.grainSizeVariation;
        case SynthesisParameter::grainAttack: return &block.grainAttack;
        case SynthesisParameter::grainRelease: return &block.grainRelease;
        case SynthesisParameter::scanMode: return &block.scanMode;
        case SynthesisParameter::scanRate: return &block.scanRate;
        case SynthesisParameter::scanSync: return &block.scanSync;
        case SynthesisParameter::scanRetrigger: return &block.scanRetrigger;
        case SynthesisParameter::grainTimingJitter: return &block.grainTimingJitter;
        case SynthesisParameter::grainSync: return &block.grainSync;
        case SynthesisParameter::overlapMode: return &block.overlapMode;
        case SynthesisParameter::grainOverlap: return &block.grainOverlap;
        case SynthesisParameter::grainShape: return &block.grainShape;
        case SynthesisParameter::grainPitchMode: return &block.grainPitchMode;
        case SynthesisParameter::pitchBehavior: return &block.pitchBehavior;
        case SynthesisParameter::grainPitchMask: return &block.grainPitchMask;
        case SynthesisParameter::lfo1Shape: return &block.lfo1Shape;
        case SynthesisParameter::lfo1Target: return &block.lfo1Target;
        case SynthesisParameter::lfo1Rate: return &block.lfo1Rate;
        case SynthesisParameter::lfo1Depth: return &block.lfo1Depth;
        case SynthesisParameter::lfo1Sync: return &block.lfo1Sync;
        case SynthesisParameter::lfo1Retrigger: return &block.lfo1Retrigger;
        case SynthesisParameter::lfo2Shape: return &block.lfo2Shape;
        case SynthesisParameter::lfo2Target: return &block.lfo2Target;
        case SynthesisParameter::lfo2Rate: return &block.lfo2Rate;
        case SynthesisParameter::lfo2Depth: return &block.lfo2Depth;
        case SynthesisParameter::lfo2Sync: return &block.lfo2Sync;
        case SynthesisParameter::lfo2Retrigger: return &block.lfo2Retrigger;
        case SynthesisParameter::loopSync: return &block.loopSync;
        case SynthesisParameter::spawnSync: return &block.spawnSync;
        case SynthesisParameter::grainLevelVariation: return &block.grainLevelVariation;
        case SynthesisParameter::pitchRoot: return &block.pitchRoot;
        case SynthesisParameter::pitchRange: return &block.pitchRange;
        case SynthesisParameter::pitchVariation: return &block.pitchVariation;
        case SynthesisParameter::pitchDirection: return &block.pitchDirection;
        case SynthesisParameter::pitchStability: return &block.pitchStability;
        case SynthesisParameter::motifLength: return &block.motifLength;
        case SynthesisParameter::pitchSeed: return &block.pitchSeed;
        case SynthesisParameter::pitchRetrigger: return &block.pitchRetrigger;
        case SynthesisParameter::grainSizeSync: return &block.grainSizeSync;
        // Every global parameter lands here, so a region block ignores writes to them.
        default: return nullptr;
    }
}

} // namespace

double GlobalParameters::get (SynthesisParameter p) const noexcept
{
    // When the field is missing the result is not stored anywhere: a global block asked for speed
    // returns the catalog default of speed, whatever any region holds.
    if (const double* field = globalField (*this, p))
        return *field;

    return defaultValue (p);
}

double GlobalParameters::set (SynthesisParameter p, double value) noexcept
{
    // Constraining comes before the field lookup, so the caller always gets the constrained value
    // back, even for a parameter this block does not store.
    const double v = constrainValue (p, value);

    if (double* field = globalField (*this, p))
        *field = v;

    return v;
}

GlobalParameters GlobalParameters::constrained() const noexcept
{
    // Works on a copy so that the block itself stays as it is; direct field writes that bypassed
    // set are clamped only in the returned copy.
    GlobalParameters copy = *this;

    // The filter skips region parameters, for which set would only constrain and then store
    // nothing. Each global field is passed through constrainValue by writing back its own current
    // value. Fields without a case (filter type, switches, root note, layer switches) are copied
    // over unchanged.
    for (auto p : allParameters())
        if (! isRegionParameter (p))
            copy.set (p, copy.get (p));

    return copy;
}

// Member-wise in declaration order: doubles by value, so a NaN field never compares equal
// and 0 equals -0.
bool GlobalParameters::operator== (const GlobalParameters& other) const noexcept = default;

// Same rule as the global block, inverted: region fields are read directly, and global parameters
// fall back to their catalog defaults.
double RegionParameters::get (SynthesisParameter p) const noexcept
{
    if (const double* field = regionField (*this, p))
        return *field;

    return defaultValue (p);
}

double RegionParameters::set (SynthesisParameter p, double value) noexcept
{
    // As in the global block, the returned value is the constrained one whether or not a field
    // took it.
    const double v = constrainValue (p, value);

    if (double* field = regionField (*this, p))
        *field = v;

    return v;
}

RegionParameters RegionParameters::constrained() const noexcept
{
    // The copy keeps playbackMode as it was, since no parameter reaches that field.
    RegionParameters copy = *this;

    // Only region parameters are rewritten, each through set with its current value, so an
    // out-of-range field comes back clamped by constrainValue.
    for (auto p : allParameters())
        if (isRegionParameter (p))
            copy.set (p, copy.get (p));

    return copy;
}

// Defaulted like the global comparison: member-wise in declaration order, starting with
// playbackMode, with doubles compared by value.
bool RegionParameters::operator== (const RegionParameters& other) const noexcept = default;

} // namespace quillmere
