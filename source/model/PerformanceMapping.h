// Which two parameters the X/Y performance surface drives, and over which part of their
// travel: one mapping for regions in grain mode, one for regions in loop mode.
#pragma once

#include "model/FormatError.h"
#include "model/ParameterBlocks.h"
#include "model/ParameterCatalog.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace quillmere
{

struct MappingAxis
{
    SynthesisParameter parameter = SynthesisParameter::grainPosition;
    double min = 0.0; // normalised position of the parameter at the axis's low end
    double max = 1.0; // normalised position at the high end, never below min
    bool isInverted = false;

    MappingAxis() = default;

    // min: NaN reads as 0, clamped to 0..1; max: NaN reads as 1, never below min, at most 1.
    MappingAxis (SynthesisParameter parameter, double min, double max, bool isInverted) noexcept;

    // The normalised parameter position for a surface coordinate 0..1 (NaN reads as 0).
    double valueAt (double x) const noexcept;

    // {"isInverted", "parameter" (general key), "range": [min, max]}.
    nlohmann::json toJson() const;
    // Throws FormatError; a range or inversion that does not read takes its default.
    static MappingAxis fromJson (const nlohmann::json& value);

    bool operator== (const MappingAxis& other) const noexcept = default;
};

struct PerformanceMapping
{
    MappingAxis x;
    MappingAxis y;

    // {"x": axis, "y": axis}.
    nlohmann::json toJson() const;
    // Throws FormatError. Also reads the older form that named only the y parameter.
    static PerformanceMapping fromJson (const nlohmann::json& value);
    // The mapping under `key` of a JSON object, read tolerantly: none when the member is
    // missing or does not read.
    static std::optional<PerformanceMapping> fromMemberTolerantly (const nlohmann::json& object, std::string_view key);

    bool operator== (const PerformanceMapping& other) const noexcept = default;
};

static_assert (std::is_trivially_copyable_v<MappingAxis>);
static_assert (std::is_trivially_copyable_v<PerformanceMapping>);

// The parameters an axis may drive in a playback mode, in the order menus list them.
// Any mode other than grain is treated as loop.
std::span<const SynthesisParameter> axisParametersFor (PlaybackMode mode) noexcept;

// The parameter over its default axis range, not inverted.
MappingAxis defaultAxis (SynthesisParameter parameter) noexcept;

// Grain: position across, grain size up. Loop (and any other mode): transpose across,
// filter cutoff up.
PerformanceMapping defaultMapping (PlaybackMode mode) noexcept;

// The mapping with each axis on a parameter offered for the mode and the two axes on
// different parameters; an axis that already qualifies keeps its range and inversion.
PerformanceMapping sanitiseMappings (const PerformanceMapping& mapping, PlaybackMode mode) noexcept;

} // namespace quillmere
