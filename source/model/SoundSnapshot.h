// The fixed-size copy of a project's sound that crosses threads: the constrained global
// block and at most four regions in slot order. Also the chaos transform the engine
// applies to it before rendering.
#pragma once

#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"
#include "model/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace quillmere
{

struct SoundSnapshot
{
    GlobalParameters global;
    // The first regionCount are in use, in increasing slot order, at most one per slot;
    // the rest hold default regions so that whole snapshots compare member by member.
    std::array<GrainRegion, kRegionSlotCount> regions;
    std::int32_t regionCount = 0;
    // The slot of the active region, or -1 when no region is in use.
    std::int32_t activeSlot = -1;

    // The region in use whose slot is s, or nullptr. Allocates nothing: the audio thread
    // calls it.
    const GrainRegion* findRegion (int s) const noexcept;

    bool operator== (const SoundSnapshot& other) const noexcept = default;
};

static_assert (std::is_trivially_copyable_v<SoundSnapshot>);

struct ChaosWeight
{
    SynthesisParameter parameter;
    double weight; // share of the parameter's normalised travel added at full chaos
};

inline constexpr std::array<ChaosWeight, 5> kChaosWeights { {
    { SynthesisParameter::grainPositionJitter, 0.5 },
    { SynthesisParameter::grainPitchJitter, 0.45 },
    { SynthesisParameter::grainReverse, 0.4 },
    { SynthesisParameter::grainSizeVariation, 0.6 },
    { SynthesisParameter::stereoSpread, 0.4 },
} };

// The five region parameters that chaos pushes towards randomness, with their weights.
// The engine reads the same table for its per-voice use of chaos.
constexpr const std::array<ChaosWeight, 5>& chaosWeights() noexcept
{
    return kChaosWeights;
}

// Orders the regions by slot (stably: the first region of a slot in list order wins),
// keeps at most four, and finds the active slot: the region with the given id, else the
// lowest slot in use. Allocates; never called on the audio thread.
SoundSnapshot makeSoundSnapshot (const GlobalParameters& global, std::span<const GrainRegion> regions,
                                 std::optional<Uuid> activeRegion);

// The snapshot with the chaos parameters of every region in use moved up their own
// curves by chaos² × weight. Called on the audio thread: allocates nothing.
SoundSnapshot applyChaos (const SoundSnapshot& snapshot) noexcept;

} // namespace quillmere
