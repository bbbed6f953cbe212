// The sound parameters of Quillmere and the catalog of their properties: key, scope,
// default, range, kind, curve, and the one rule that makes every stored value legal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere
{

// Numbers are fixed: the engine and the host parameter table refer to parameters by
// number, JSON by key.
enum class SynthesisParameter : std::int32_t
{
    speed = 0,
    transpose = 1,
    gain = 2,
    loopFadeIn = 3,
    loopFadeOut = 4,
    loopCrossfade = 5,
    grainSize = 6,
    grainDensity = 7,
    grainPosition = 8,
    grainPositionJitter = 9,
    grainPitchJitter = 10,
    stereoSpread = 11,
    motionSmoothing = 12,
    regionLevel = 13,
    filterCutoff = 14,
    filterResonance = 15,
    delayTime = 16,
    delayFeedback = 17,
    delayMix = 18,
    reverbSize = 19,
    reverbDecay = 20,
    reverbMix = 21,
    grainReverse = 22,
    grainSizeVariation = 23,
    grainAttack = 24,
    grainRelease = 25,
    chaos = 26,
    noteAttack = 27,
    noteRelease = 28,
    tempo = 29,
    tempoSource = 30,
    delaySync = 31,
    noteDecay = 32,
    noteSustain = 33,
    filterAttack = 34,
    filterDecay = 35,
    filterSustain = 36,
    filterRelease = 37,
    filterEnvelope = 38,
    driveAmount = 39,
    driveMix = 40,
    chorusRate = 41,
    chorusDepth = 42,
    chorusMix = 43,
    scanMode = 44,
    scanRate = 45,
    scanSync = 46,
    scanRetrigger = 47,
    grainTimingJitter = 48,
    grainSync = 49,
    overlapMode = 50,
    grainOverlap = 51,
    grainShape = 52,
    grainPitchMode = 53,
    pitchBehavior = 54,
    grainPitchMask = 55,
    lfo1Shape = 56,
    lfo1Target = 57,
    lfo1Rate = 58,
    lfo1Depth = 59,
    lfo1Sync = 60,
    lfo1Retrigger = 61,
    lfo2Shape = 62,
    lfo2Target = 63,
    lfo2Rate = 64,
    lfo2Depth = 65,
    lfo2Sync = 66,
    lfo2Retrigger = 67,
    loopSync = 68,
    spawnSync = 69,
    grainLevelVariation = 70,
    chorusVoices = 71,
    diffusionAmount = 72,
    diffusionSize = 73,
    layerMainPitch = 74,
    layerMainLevel = 75,
    layerMainWidth = 76,
    layerAirPitch = 77,
    layerAirLevel = 78,
    layerAirWidth = 79,
    layerBodyPitch = 80,
    layerBodyLevel = 81,
    layerBodyWidth = 82,
    layerShimmerPitch = 83,
    layerShimmerLevel = 84,
    layerShimmerWidth = 85,
    metronomeMeter = 86,
    metronomeSound = 87,
    metronomeLevel = 88,
    pitchRoot = 89,
    pitchRange = 90,
    pitchVariation = 91,
    pitchDirection = 92,
    pitchStability = 93,
    motifLength = 94,
    pitchSeed = 95,
    pitchRetrigger = 96,
    grainSizeSync = 97,
};

inline constexpr int kParameterCount = 98;

struct ParameterRange
{
    double min = 0.0;
    double max = 1.0;
};

struct ParameterCurve
{
    enum class Kind : std::int32_t
    {
        linear = 0,
        logarithmic = 1,
        power = 2,
    };

    Kind kind = Kind::linear;
    double exponent = 1.0;
};

// All of these are pure, never lock or allocate, and are safe on any thread, the audio
// thread included. An enumerator outside 0..97 reads as a global continuous linear
// parameter with default 0, range 0..1 and no key.
double defaultValue (SynthesisParameter p) noexcept;
ParameterRange parameterRange (SynthesisParameter p) noexcept;
std::string_view parameterKey (SynthesisParameter p) noexcept;
std::string_view regionKey (SynthesisParameter p) noexcept;
std::optional<SynthesisParameter> parameterForKey (std::string_view key) noexcept;
bool isRegionParameter (SynthesisParameter p) noexcept;
bool isChoice (SynthesisParameter p) noexcept;
bool isBipolar (SynthesisParameter p) noexcept;
std::optional<double> stepFor (SynthesisParameter p) noexcept;
ParameterCurve curveFor (SynthesisParameter p) noexcept;

double constrainValue (SynthesisParameter p, double value) noexcept;
double toNormalised (SynthesisParameter p, double value) noexcept;
double fromNormalised (SynthesisParameter p, double normalised) noexcept;
double fromNormalisedConstrained (SynthesisParameter p, double normalised) noexcept;
double offsetNormalised (SynthesisParameter p, double value, double delta) noexcept;

// Every walk over all parameters uses this order: 0..69, then grainSizeSync (97), then 70..96.
const std::array<SynthesisParameter, kParameterCount>& allParameters() noexcept;

ParameterRange defaultAxisRange (SynthesisParameter p) noexcept;

// The model's conversion of an already rounded double to an integer: NaN gives 0,
// values beyond the int64 range saturate, anything else truncates toward zero.
std::int64_t toInt64Saturating (double x) noexcept;

} // namespace quillmere
