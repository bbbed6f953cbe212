// The choice parameters that engine, waveform view and editor all act on, as enums in the
// order of their choices, and the one reading of a stored value as a choice.
#pragma once

namespace quillmere
{

// Every reader here is pure, never locks or allocates and is safe on any thread (the engine
// calls them on the audio thread). A stored choice is a whole number within the catalog's
// range; a reader takes the integer part of any value and gives the first choice for
// anything outside the choices (NaN included), so no value reaches a switch unlisted.

// scanMode: how the scan sweeps the grain position through the region.
enum class ScanMode : int
{
    off = 0,
    loop = 1,
    pingPong = 2,
    oneShot = 3,
};

// lfo1Target, lfo2Target: what an LFO moves.
enum class LfoTarget : int
{
    off = 0,
    position = 1,
    length = 2,
    spawnRate = 3,
    pitch = 4,
    pan = 5,
    cutoff = 6,
    level = 7,
    positionJitter = 8,
    grainAttack = 9,
};

// lfo1Shape, lfo2Shape: four periodic shapes and two random ones.
enum class LfoShape : int
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
    sampleAndHold = 4,
    smoothRandom = 5,
};

// overlapMode: whether grain length and spawn rate are linked, and which one leads.
enum class SizeRateLink : int
{
    free = 0,
    rateFollowsSize = 1,
    sizeFollowsRate = 2,
};

// pitchBehavior: how grain pitches move.
enum class PitchBehaviour : int
{
    fixed = 0,
    random = 1,
    flow = 2,
    melodic = 3,
    motif = 4,
};

// grainPitchMode: the scale grain pitches keep to.
enum class PitchScale : int
{
    off = 0,
    chromatic = 1,
    major = 2,
    minor = 3,
    pentatonic = 4,
    fifths = 5,
    octaves = 6,
    custom = 7,
};

ScanMode scanModeOf (double stored) noexcept;
LfoTarget lfoTargetOf (double stored) noexcept;
LfoShape lfoShapeOf (double stored) noexcept;
SizeRateLink sizeRateLinkOf (double stored) noexcept;
PitchBehaviour pitchBehaviourOf (double stored) noexcept;
PitchScale pitchScaleOf (double stored) noexcept;

} // namespace quillmere
