// A named sound that can be applied to a project: a global block, one region block per
// slot and optionally the two X/Y mappings. Presets are only ever read.
#pragma once

#include "model/FormatError.h"
#include "model/ParameterBlocks.h"
#include "model/PerformanceMapping.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{

enum class PresetCategory : std::int32_t
{
    ambient = 0,
    texture = 1,
    rhythmic = 2,
    glitch = 3,
    drone = 4,
    experimental = 5,
    keys = 6,
};

// The category's JSON text; "experimental" for a value outside the enumeration.
std::string_view categoryKey (PresetCategory category) noexcept;

// A plain value; pure functions, any thread.
struct PresetState
{
    static constexpr std::int32_t kCurrentVersion = 3;

    std::int32_t version = kCurrentVersion; // a newer version than this one is kept as read
    std::string id;
    std::string name;
    PresetCategory category = PresetCategory::experimental;
    GlobalParameters global;
    std::vector<RegionParameters> regions { RegionParameters() }; // index = slot
    std::optional<PerformanceMapping> grainMapping;
    std::optional<PerformanceMapping> loopMapping;

    // The block for a region in this slot, constrained: the slot's own block when there is
    // one, else block 0 (the default block when the list is empty).
    RegionParameters regionParametersFor (int slot) const noexcept;

    // Reads a preset of this or an older version; throws FormatError. A preset stored
    // without "id" takes the text of a fresh random identifier, new at every read.
    static PresetState fromJson (const nlohmann::json& value);
};

} // namespace quillmere
