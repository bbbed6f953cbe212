// Conversions of older layouts of the parameter blocks: values once kept for all regions
// together, and the two macros that older versions turned into parameter offsets. The
// state and preset readers decide by their version when to apply them.
#pragma once

#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>

namespace quillmere
{

// What an older global object held for every region at once; a value that was missing or
// did not read is absent.
struct LegacyRegionValues
{
    std::optional<PlaybackMode> playbackMode;
    std::optional<double> grainPitchJitter;
    std::optional<double> stereoSpread;
    std::optional<double> grainReverse;
    std::optional<double> grainSizeVariation;
    std::optional<double> loopCrossfade;
};

// Each value is read by itself and tolerantly; a value that is not an object gives all absent.
LegacyRegionValues readLegacyRegionValues (const nlohmann::json& value);

// Overwrites every block: the playback mode (loop when absent) and the five parameters
// (their catalog defaults when absent), stored through the setter.
void applyLegacyRegionValues (const LegacyRegionValues& values, std::span<RegionParameters> blocks) noexcept;
void applyLegacyRegionValues (const LegacyRegionValues& values, std::span<GrainRegion> regions) noexcept;

struct LegacyMacros
{
    std::optional<double> texture;
    std::optional<double> space;
};

// "textureMacro" and "spaceMacro" read as one tolerant pair: when either fails, none.
std::optional<LegacyMacros> readLegacyMacros (const nlohmann::json& value);

// Turns the macros into offsets in normalised space on the global block and every region
// block; switches the delay or reverb on (from the bottom of its mix range) when the space
// macro raises a mix whose effect was off.
void applyLegacyMacros (const LegacyMacros& macros, GlobalParameters& global, std::span<RegionParameters> blocks) noexcept;
void applyLegacyMacros (const LegacyMacros& macros, GlobalParameters& global, std::span<GrainRegion> regions) noexcept;

} // namespace quillmere
