// Making a sound snapshot from a project's regions, finding a region in it, and chaos.
#include "model/SoundSnapshot.h"

#include <algorithm>
#include <vector>

namespace quillmere
{
namespace
{

// The fields are public, so a count copied in from elsewhere is kept within the array.
int regionsInUse (const SoundSnapshot& snapshot) noexcept
{
    return std::clamp<int> (snapshot.regionCount, 0, kRegionSlotCount);
}

} // namespace

const GrainRegion* SoundSnapshot::findRegion (int s) const noexcept
{
    for (int i = 0, n = regionsInUse (*this); i < n; ++i)
        if (regions[static_cast<std::size_t> (i)].slot == s)
            return &regions[static_cast<std::size_t> (i)];

    return nullptr;
}

SoundSnapshot makeSoundSnapshot (const GlobalParameters& global, std::span<const GrainRegion> regions,
                                 std::optional<Uuid> activeRegion)
{
    std::vector<GrainRegion> sorted (regions.begin(), regions.end());
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const GrainRegion& a, const GrainRegion& b) { return a.slot < b.slot; });

    SoundSnapshot snapshot;
    snapshot.global = global.constrained();

    for (const auto& region : sorted)
    {
        // Sorted by slot, a slot already taken can only be the one taken last.
        const bool slotTaken = snapshot.regionCount > 0
                            && snapshot.regions[static_cast<std::size_t> (snapshot.regionCount - 1)].slot == region.slot;

        if (slotTaken)
            continue;

        if (snapshot.regionCount == kRegionSlotCount)
            break;

        snapshot.regions[static_cast<std::size_t> (snapshot.regionCount++)] = region;
    }

    if (snapshot.regionCount == 0)
        return snapshot;

    snapshot.activeSlot = snapshot.regions[0].slot;

    if (activeRegion)
    {
        // Should two regions in use share an id, the later one in slot order counts.
        for (int i = snapshot.regionCount; --i >= 0;)
        {
            const auto& region = snapshot.regions[static_cast<std::size_t> (i)];

            if (region.id == *activeRegion)
            {
                snapshot.activeSlot = region.slot;
                break;
            }
        }
    }

    return snapshot;
}

SoundSnapshot applyChaos (const SoundSnapshot& snapshot) noexcept
{
    const double chaos = snapshot.global.chaos;
    const double amount = chaos * chaos;

    if (! (amount > 0.0))
        return snapshot;

    auto result = snapshot;

    for (const auto& [p, weight] : chaosWeights())
    {
        const double offset = amount * weight;

        for (int i = 0, n = regionsInUse (result); i < n; ++i)
        {
            auto& parameters = result.regions[static_cast<std::size_t> (i)].parameters;
            parameters.set (p, fromNormalised (p, toNormalised (p, parameters.get (p)) + offset));
        }
    }

    return result;
}

} // namespace quillmere
