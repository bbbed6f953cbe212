// What the engine reads while rendering: every parameter of a sound converted into samples,
// ratios and switches at the engine's sample rate, one global part and one part per slot.
#pragma once

#include "engine/fx/EffectSettings.h"
#include "engine/voice/GrainSettings.h"
#include "engine/voice/VoiceFilter.h"
#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"
#include "model/ParameterCatalog.h"
#include "model/PerformanceState.h"
#include "model/RegionSpan.h"
#include "model/SoundSnapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace quillmere
{

// What an X/Y axis does to a voice's effective settings.
enum class AxisTarget : std::int32_t
{
    none = 0,
    grainPosition = 1,
    grainSize = 2,
    grainDensity = 3,
    speed = 4,
    transpose = 5,
    grainPositionJitter = 6,
    filterCutoff = 7,
    stereoSpread = 8,
    regionLevel = 9,
    chaos = 10,
    loopFadeIn = 11,
    loopFadeOut = 12,
};

// One axis of the X/Y surface, ready for the voice: an input u in 0..1 drives the parameter
// to its value at the normalised position low + (high - low) * u. An inverted axis has its
// ends swapped (low above high), so the voice needs no inversion of its own.
struct AxisSettings
{
    AxisTarget target = AxisTarget::none;
    SynthesisParameter parameter = SynthesisParameter::grainPosition;
    double low = 0.0;
    double high = 1.0;
    // Turns the parameter's seconds or rate into samples: the sample rate for grain size,
    // grain density and the loop fades, else 1.
    double scale = 1.0;
};

// A chaos parameter's normalised value before chaos, and how far full chaos moves it.
struct ChaosBase
{
    SynthesisParameter parameter;
    double base = 0.0;
    double weight = 0.0;
};

inline constexpr int kChaosBaseCount = 5;

struct GlobalRenderSettings
{
    float gain = 0.7f;
    // The gate fades of region voices.
    std::int64_t regionAttackSamples = 1;
    std::int64_t regionReleaseSamples = 1;

    FilterSettings filter;
    DelaySettings delay;
    ReverbSettings reverb;

    bool motionPlaying = false;
    double motionSmoothingSeconds = 0.045;

    // The slot that MIDI notes play and the display follows; 0 when the sound has no region.
    int activeSlot = 0;

    // The amplitude envelope of note voices.
    std::int64_t noteAttackSamples = 1;
    std::int64_t noteReleaseSamples = 1;
    std::int64_t noteDecaySamples = 1;
    float noteSustain = 1.0f;

    // 0 when the tempo is switched off: then no sync division has a length and every synced
    // rate or time falls back to its free value.
    double tempo = 120.0;
    double beatsPerBar = 4.0;
    bool followHostTempo = false;
    double delaySync = 0.0;

    // The filter envelope's lengths are truncated to whole samples, unlike the other lengths,
    // which are rounded.
    std::int64_t filterAttackSamples = 1;
    std::int64_t filterDecaySamples = 1;
    float filterSustain = 0.0f;
    std::int64_t filterReleaseSamples = 1;
    double filterEnvelopeAmount = 0.0;

    DriveChorusSettings driveChorus;
    LayerSettings layers;
    DiffusionSettings diffusion;

    int rootNote = 60;
};

struct RegionRenderSettings
{
    // As they stand after chaos.
    RegionParameters parameters;
    // False for a slot without a region; such a part keeps every default.
    bool present = false;
    // Enabled and not silenced by another region's solo.
    bool audible = false;

    // The frames the region covers on the source, end exclusive, at least 0.01 s where the
    // source is that long.
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;

    PlaybackMode playbackMode = PlaybackMode::loop;
    double speed = 1.0;
    double pitchRatio = 1.0;

    std::int64_t loopCrossfadeSamples = 0;
    std::int64_t loopFadeInSamples = 0;
    std::int64_t loopFadeOutSamples = 0;

    GrainSettings grain;

    float level = 1.0f;

    // A touch or latch holds the slot down (for note voices: the key is held or sustained).
    bool keyDown = false;
    std::optional<PerformanceTouch> touch;
    // The recorded gesture drives this slot.
    bool motionTarget = false;

    // From the grain mapping in grain mode, else from the loop mapping.
    AxisSettings xAxis;
    AxisSettings yAxis;

    std::array<ChaosBase, kChaosBaseCount> chaosBases { {
        { SynthesisParameter::grainPositionJitter },
        { SynthesisParameter::grainPitchJitter },
        { SynthesisParameter::stereoSpread },
        { SynthesisParameter::grainReverse },
        { SynthesisParameter::grainSizeVariation },
    } };

    // Set only in the per-note copies that note voices play; region voices use the global
    // region-voice fades.
    std::optional<std::int64_t> attackOverrideSamples;
    std::optional<std::int64_t> releaseOverrideSamples;
};

struct RenderSettings
{
    GlobalRenderSettings global;
    // One per slot 0..3.
    std::array<RegionRenderSettings, kRegionSlotCount> regions {};
};

static_assert (std::is_trivially_copyable_v<GlobalRenderSettings>);
static_assert (std::is_trivially_copyable_v<RegionRenderSettings>);
static_assert (std::is_trivially_copyable_v<RenderSettings>);

// Derives the settings of a sound at the source's sample rate (the engine renders at the
// rate of its source): chaos applied, the global part, and a part for each region by slot.
// Called on the audio thread whenever the sound changes: allocation-free and noexcept.
RenderSettings buildRenderSettings (const SoundSnapshot& snapshot, const PerformanceState& performance,
                                    SourceLength source) noexcept;

// The global part from global parameters. The active slot and the motion flag are left at
// their defaults; they come from the snapshot and the performance. Any thread.
GlobalRenderSettings buildGlobalRenderSettings (const GlobalParameters& global, double sampleRate) noexcept;

// The grain settings of a region part. The root note sets the played pitch class that the
// pitch pattern's scale is rooted against. Any thread.
GrainSettings buildRegionRenderSettings (const RegionParameters& region, double sampleRate,
                                         int rootNote) noexcept;

} // namespace quillmere
