// One marked stretch of the source recording: its place, its slot (A to D), whether it
// sounds, and its own sound settings. Fixed-size and trivially copyable, so snapshots for
// the audio thread hold regions by value.
#pragma once

#include "model/FormatError.h"
#include "model/ParameterBlocks.h"
#include "model/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <type_traits>

namespace quillmere
{

// Slots 0..3 are shown as A..D; the interface names regions by slot, never by list position.
inline constexpr int kRegionSlotCount = 4;

enum class RegionAudibility : std::int32_t
{
    audible = 0,
    disabled = 1,
    silencedBySolo = 2,
};

struct GrainRegion
{
    Uuid id;
    std::int32_t slot = 0;
    double start = 0.0;
    double end = 1.0;
    bool isEnabled = true;
    bool isSoloed = false;
    RegionParameters parameters;

    GrainRegion() = default;

    // Clamps the slot into 0..3, orders and clamps the bounds (a NaN bound reads as 0) and
    // stores the parameters constrained.
    GrainRegion (Uuid id, std::int32_t slot, double start, double end,
                 bool isEnabled, bool isSoloed, const RegionParameters& parameters) noexcept;

    // The constructor's bound rule applied to this region.
    void setBounds (double a, double b) noexcept;

    // Whether this region sounds among the first count regions of the array: a soloed
    // region in it (enabled or not) silences every region that is not soloed.
    RegionAudibility audibility (const GrainRegion* regions, int count) const noexcept;

    // An object with "id", "slot", "start", "end", "isEnabled", "isSoloed", "parameters".
    nlohmann::json toJson() const;
    // Throws FormatError. A region stored without "id" gets a fresh identifier each read.
    static GrainRegion fromJson (const nlohmann::json& value);

    // Ids byte for byte, bounds as doubles (so a NaN bound is never equal), then the rest.
    bool operator== (const GrainRegion& other) const noexcept = default;
};

static_assert (std::is_trivially_copyable_v<GrainRegion>);

// Constructs n default regions in place: the fixed region arrays of snapshots and of the
// engine host start so. Any thread; allocates nothing.
void makeDefaultRegions (GrainRegion* storage, int n) noexcept;

} // namespace quillmere
