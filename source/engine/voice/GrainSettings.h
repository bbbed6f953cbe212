// What a grain cloud draws its grains from: one region's grain parameters converted to
// samples and ratios at the engine's sample rate.
#pragma once

#include "engine/modulation/PitchPattern.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace quillmere
{

// Filled when render settings are built and modified per block by the voice (modulation,
// X/Y input, tempo sync). The defaults are those before any region is applied, and those of
// an empty slot. Plain data, trivially copyable, so the audio thread copies it freely.
struct GrainSettings
{
    std::int64_t length = 1;            // samples
    double interval = 1.0;              // samples between onsets
    double position = 0.5;              // 0..1 across the region
    double transpositionRatio = 1.0;
    float overlapGain = 1.0f;

    double positionJitter = 0.0;        // 0..1 of the region
    double pitchJitter = 0.0;           // semitones
    double stereoSpread = 0.0;          // 0..1
    double reverse = 0.0;               // probability 0..1
    double sizeVariation = 0.0;         // 0..1: up to four times longer or shorter

    std::int64_t minimumLength = 1;     // samples
    std::int64_t maximumLength = std::numeric_limits<std::int64_t>::max();

    double grainAttack = 0.5;           // fraction of the grain, 0..1
    double grainRelease = 0.5;          // fraction of the grain, 0..1
    double declickLength = 0.0;         // samples: the shortest attack and release
    int windowShape = 0;                // 0..7
    double timingJitter = 0.0;          // 0..1

    PitchPatternSettings pattern;

    double pitchOffset = 0.0;           // semitones, from an LFO
    double panOffset = 0.0;             // -1..1, from an LFO
    double levelVariation = 0.0;        // 0..1
};

static_assert (std::is_trivially_copyable_v<GrainSettings>);

} // namespace quillmere
