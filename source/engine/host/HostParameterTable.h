// The 97 parameters the host automates, as a fixed table in host order, and the functions
// that read and write their plain values in a sound snapshot.
#pragma once

#include "model/ParameterBlocks.h"
#include "model/ParameterCatalog.h"
#include "model/SoundSnapshot.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{

inline constexpr int kHostParameterCount = 97;

// What a host parameter controls. Everything but kind 0 is a field of GlobalParameters.
inline constexpr std::int32_t kHostKindParameter = 0;     // the row's SynthesisParameter
inline constexpr std::int32_t kHostKindDelayOn = 1;
inline constexpr std::int32_t kHostKindReverbOn = 2;
inline constexpr std::int32_t kHostKindFilterType = 3;    // index 0..3 of FilterType
inline constexpr std::int32_t kHostKindDriveOn = 4;
inline constexpr std::int32_t kHostKindChorusOn = 5;
inline constexpr std::int32_t kHostKindTempoOn = 6;
inline constexpr std::int32_t kHostKindDiffusionOn = 7;
inline constexpr std::int32_t kHostKindLayersOn = 8;
inline constexpr std::int32_t kHostKindLayerSwitch = 9;   // layerSwitches[layer]

struct HostParameterInfo
{
    std::int32_t hostIndex;        // equals the row's position in the table
    std::string_view id;           // the id the host stores automation under; never changes
    std::int32_t kind;
    SynthesisParameter parameter;  // meaningful for kind 0 only; other rows hold gain
    std::int32_t layer;            // 0..3 for kind 9, 0 otherwise
};

// The rows in host order. Any thread.
const std::array<HostParameterInfo, kHostParameterCount>& hostParameterTable() noexcept;

// The name the host shows (UTF-8). Message and host threads: allocates.
std::string hostParameterName (const HostParameterInfo& row);

// The host's choice list: for a choice parameter only the entries its range can select
// (index min..max), for the filter type the four type names, empty for everything else.
// Message and host threads: allocates.
std::vector<std::string> hostParameterChoices (const HostParameterInfo& row);

// Host values travel in plain units: the parameter's own value, a choice's stored value
// (its host index plus the range's minimum), the filter type 0..3, or 0/1 for a switch.
// Region parameters live in the region of the active slot, else the first region.
// Both functions are pure and allocate nothing: the audio thread calls them.
double hostParameterValue (const SoundSnapshot& snapshot, const HostParameterInfo& row) noexcept;
// Writes through the blocks' constraining setters; true only when the snapshot changed.
// With no region, a region parameter is written nowhere.
bool setHostParameterValue (SoundSnapshot& snapshot, const HostParameterInfo& row, double value) noexcept;

// The switch field that a host row of kinds 1, 2 and 4-8 drives, or nullptr for any other
// kind. Any thread.
bool* hostSwitchField (GlobalParameters& global, std::int32_t kind) noexcept;
const bool* hostSwitchField (const GlobalParameters& global, std::int32_t kind) noexcept;

// Rounded with halves away from zero (NaN reads as 0), then clamped to 0..3.
FilterType filterTypeFromValue (double value) noexcept;

// |a - b| <= 1e-6 * max(1, |a|, |b|): the tolerance below which a host value and the sound's
// value count as the same, so float round trips through the host never rewrite the sound.
bool nearlyEqual (double a, double b) noexcept;

} // namespace quillmere
