// Reading presets of every version, and the region block a preset gives each slot.
#include "model/PresetState.h"

#include "model/JsonReading.h"
#include "model/LegacyParameters.h"
#include "model/StoredNumbers.h"
#include "model/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <span>

namespace quillmere
{

namespace
{
    // In value order, so that the index of a text is its category.
    constexpr std::array<std::string_view, 7> kCategoryKeys {
        "ambient", "texture", "rhythmic", "glitch", "drone", "experimental", "keys",
    };

    // Presets before version 3 kept some region values once for all regions; before
    // version 2 they also kept the two macros.
    constexpr std::int64_t kFirstVersionWithRegionValues = 3;
    constexpr std::int64_t kFirstVersionWithoutMacros = 2;

    // Any unknown or misspelt category text reads as experimental rather than failing the preset.
    PresetCategory categoryForKey (std::string_view text) noexcept
    {
        for (std::size_t i = 0; i < kCategoryKeys.size(); ++i)
            if (kCategoryKeys[i] == text)
                return static_cast<PresetCategory> (i);

        return PresetCategory::experimental;
    }

} // namespace

std::string_view categoryKey (PresetCategory category) noexcept
{
    const auto index = static_cast<std::int32_t> (category);

    // Catches values cast into the enum from outside its range.
    if (index < 0 || index >= static_cast<std::int32_t> (kCategoryKeys.size()))
        return "experimental";

    return kCategoryKeys[static_cast<std::size_t> (index)];
}

RegionParameters PresetState::regionParametersFor (int slot) const noexcept
{
    if (regions.empty())
        return RegionParameters().constrained();

    // Example: with one stored block, slots 0 to 3 and −1 all get block 0.
    const bool hasSlot = slot >= 0 && static_cast<std::size_t> (slot) < regions.size();
    return regions[hasSlot ? static_cast<std::size_t> (slot) : 0].constrained();
}

PresetState PresetState::fromJson (const nlohmann::json& value)
{
    requireObject (value, "a preset");

    PresetState preset;

    // A random id is drawn even when the preset stores one, and it differs on every read. A preset
    // without an id therefore gets a new identity each time it is loaded.
    const auto drawnId = Uuid::random();
    preset.id = readText (value, "id").value_or (drawnId.toString());
    preset.name = readText (value, "name").value_or ("Untitled");

    if (const auto category = readText (value, "category"))
        preset.category = categoryForKey (*category);

    // Older versions also kept the per-region values and the macros in this object.
    const auto* storedGlobal = findMember (value, "global");

    if (storedGlobal != nullptr)
        preset.global = GlobalParameters::fromJson (*storedGlobal);

    // Drops the default block from the member initialiser, so the stored list replaces it rather
    // than being appended after it.
    preset.regions.clear();

    if (const auto* storedRegions = findMember (value, "regions"))
    {
        if (! storedRegions->is_array())
            throwFormatError ("a preset's regions are not a list");

        for (const auto& block : *storedRegions)
            preset.regions.push_back (RegionParameters::fromJson (block));
    }

    // Keeps at least one block, so regions[0] in regionParametersFor is always there for a read
    // preset.
    if (preset.regions.empty())
        preset.regions.emplace_back();

    preset.grainMapping = PerformanceMapping::fromMemberTolerantly (value, "grainMapping");

    // Older presets stored a single mapping under "performanceMapping". It is taken as the grain
    // mapping only when "grainMapping" is missing or does not read.
    if (! preset.grainMapping)
        preset.grainMapping = PerformanceMapping::fromMemberTolerantly (value, "performanceMapping");

    preset.loopMapping = PerformanceMapping::fromMemberTolerantly (value, "loopMapping");

    // A preset without "version" counts as current, so no legacy conversion runs on it.
    const auto storedVersion = readWholeNumber (value, "version").value_or (kCurrentVersion);

    if (storedVersion < kFirstVersionWithRegionValues)
    {
        // With no "global" member, the legacy reader gets a null JSON value.
        const auto legacy = readLegacyRegionValues (storedGlobal != nullptr ? *storedGlobal : nlohmann::json());
        applyLegacyRegionValues (legacy, std::span<RegionParameters> (preset.regions));
    }

    // Macros are applied after the legacy region values, so they act on already converted blocks.
    if (storedVersion < kFirstVersionWithoutMacros && storedGlobal != nullptr && storedGlobal->is_object())
        if (const auto macros = readLegacyMacros (*storedGlobal))
            applyLegacyMacros (*macros, preset.global, std::span<RegionParameters> (preset.regions));

    // Once converted, an older preset is stored as the current version. Example: stored 1 becomes
    // 3, while stored 5 stays 5.
    preset.version = toInt32Clamped (std::max<std::int64_t> (storedVersion, kCurrentVersion));
    return preset;
}

} // namespace quillmere
