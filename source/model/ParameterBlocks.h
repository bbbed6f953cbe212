// The two plain blocks that hold the sound of a project: one GlobalParameters per project
// and one RegionParameters per region. Fixed-size and trivially copyable, so snapshots
// for the audio thread copy them whole.
#pragma once

#include "model/ParameterCatalog.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace quillmere
{

enum class FilterType : std::int32_t
{
    off = 0,
    lowPass = 1,
    bandPass = 2,
    highPass = 3,
};

enum class PlaybackMode : std::int32_t
{
    loop = 0,
    grain = 1,
};

// Every parameter field holds a value that constrainValue leaves unchanged, as long as it
// was written through set(), by the default constructor or by constrained(). Fields are
// compared in declaration order.
struct GlobalParameters
{
    double gain = 0.7;
    double motionSmoothing = 0.3;
    FilterType filterType = FilterType::off;
    double filterCutoff = 1000.0;
    double filterResonance = 0.0;
    bool delayOn = false;
    double delayTime = 0.35;
    double delayFeedback = 0.4;
    double delayMix = 0.3;
    bool reverbOn = false;
    double reverbSize = 0.5;
    double reverbDecay = 2.5;
    double reverbMix = 0.3;
    double chaos = 0.0;
    double noteAttack = 0.005;
    double noteRelease = 0.25;
    std::int32_t rootNote = 60;
    bool tempoOn = true;
    double tempo = 120.0;
    double tempoSource = 0.0;
    double delaySync = 0.0;
    double noteDecay = 0.2;
    double noteSustain = 1.0;
    double filterAttack = 0.01;
    double filterDecay = 0.3;
    double filterSustain = 0.0;
    double filterRelease = 0.25;
    double filterEnvelope = 0.0;
    bool driveOn = false;
    bool chorusOn = false;
    double driveAmount = 0.0;
    double driveMix = 0.0;
    double chorusRate = 0.3;
    double chorusDepth = 0.5;
    double chorusMix = 0.0;
    double chorusVoices = 2.0;
    bool diffusionOn = false;
    double diffusionAmount = 0.5;
    double diffusionSize = 0.5;
    bool layersOn = false;
    std::array<bool, 4> layerSwitches { true, false, false, false };
    double layerMainPitch = 0.0;
    double layerMainLevel = 1.0;
    double layerMainWidth = 1.0;
    double layerAirPitch = 12.0;
    double layerAirLevel = 0.35;
    double layerAirWidth = 1.0;
    double layerBodyPitch = -12.0;
    double layerBodyLevel = 0.4;
    double layerBodyWidth = 0.0;
    double layerShimmerPitch = 7.0;
    double layerShimmerLevel = 0.15;
    double layerShimmerWidth = 0.7;
    bool metronomeOn = false;
    double metronomeMeter = 2.0;
    double metronomeSound = 0.0;
    double metronomeLevel = 0.7;

    // The field of p for a global parameter; the catalog default for a region parameter.
    double get (SynthesisParameter p) const noexcept;
    // Constrains the value, stores it when p is global, and returns it either way.
    double set (SynthesisParameter p, double value) noexcept;
    GlobalParameters constrained() const noexcept;

    // The JSON object with every key present, parameters as floating-point numbers.
    nlohmann::json toJson() const;
    // Reads a block written by toJson or by an older version; throws FormatError.
    static GlobalParameters fromJson (const nlohmann::json& value);

    bool operator== (const GlobalParameters& other) const noexcept;
    bool operator!= (const GlobalParameters& other) const noexcept { return ! (*this == other); }
};

struct GrainTiming
{
    double intervalSeconds = 0.0;
    double lengthSeconds = 0.0;
};

struct RegionParameters
{
    PlaybackMode playbackMode = PlaybackMode::loop;
    double speed = 1.0;
    double loopSync = 0.0;
    double transpose = 0.0;
    double grainSize = 0.1;
    double grainDensity = 20.0;
    double grainPosition = 0.5;
    double grainPositionJitter = 0.1;
    double regionLevel = 1.0;
    double grainPitchJitter = 0.0;
    double stereoSpread = 0.5;
    double grainReverse = 0.0;
    double grainSizeVariation = 0.0;
    double loopCrossfade = 0.01;
    double loopFadeIn = 0.0;
    double loopFadeOut = 0.0;
    double grainAttack = 0.5;
    double grainRelease = 0.5;
    double scanMode = 0.0;
    double scanRate = 0.25;
    double scanSync = 0.0;
    double scanRetrigger = 1.0;
    double grainTimingJitter = 0.0;
    double grainSync = 6.0;
    double overlapMode = 0.0;
    double grainOverlap = 2.0;
    double grainShape = 0.0;
    double grainPitchMode = 0.0;
    double pitchBehavior = 0.0;
    double pitchRoot = 0.0;
    double pitchRange = 12.0;
    double pitchVariation = 0.5;
    double pitchDirection = 0.0;
    double pitchStability = 0.6;
    double motifLength = 4.0;
    double pitchSeed = 1.0;
    double pitchRetrigger = 1.0;
    double grainPitchMask = 145.0;
    double lfo1Shape = 0.0;
    double lfo1Target = 0.0;
    double lfo1Rate = 0.2;
    double lfo1Depth = 0.0;
    double lfo1Sync = 0.0;
    double lfo1Retrigger = 1.0;
    double lfo2Shape = 0.0;
    double lfo2Target = 0.0;
    double lfo2Rate = 0.13;
    double lfo2Depth = 0.0;
    double lfo2Sync = 0.0;
    double lfo2Retrigger = 1.0;
    double spawnSync = 0.0;
    double grainSizeSync = 0.0;
    double grainLevelVariation = 0.0;

    // The field of p for a region parameter; the catalog default for a global parameter.
    double get (SynthesisParameter p) const noexcept;
    // Constrains the value, stores it when p is a region parameter, and returns it either way.
    double set (SynthesisParameter p, double value) noexcept;
    RegionParameters constrained() const noexcept;

    // The JSON object with every key present, parameters under their region keys.
    nlohmann::json toJson() const;
    // Reads a block written by toJson or by an older version; throws FormatError.
    static RegionParameters fromJson (const nlohmann::json& value);

    // The interval between grain onsets and the grain length, in seconds. Pure and
    // allocation-free: the engine calls it on the audio thread.
    GrainTiming grainTiming (std::optional<double> tempo, double beatsPerBar) const noexcept;
    // Playback speed of a loop, stretched to the loop division when one applies.
    double loopSpeed (double regionSeconds, std::optional<double> tempo, double beatsPerBar) const noexcept;

    bool operator== (const RegionParameters& other) const noexcept;
    bool operator!= (const RegionParameters& other) const noexcept { return ! (*this == other); }
};

static_assert (std::is_trivially_copyable_v<GlobalParameters>);
static_assert (std::is_trivially_copyable_v<RegionParameters>);

} // namespace quillmere
