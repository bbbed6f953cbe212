// Region rules (slot and bound clamps, solo and enable), and the region's JSON.
#include "model/GrainRegion.h"
#include "model/JsonReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace quillmere
{
namespace
{

// A stored slot far out of range is brought near the slots before it is narrowed to 32
// bits, so a huge number cannot wrap into a valid slot.
constexpr std::int64_t kLowestStoredSlot = -1;
// The constructor then clamps to the real slots, so 5000000000 becomes 1000 here and then
// kRegionSlotCount - 1.
constexpr std::int64_t kHighestStoredSlot = 1000;

// NaN becomes 0, and everything else, infinities included, is clamped into [0, 1].
double boundFrom (double x) noexcept
{
    return std::isnan (x) ? 0.0 : std::clamp (x, 0.0, 1.0);
}

} // namespace

GrainRegion::GrainRegion (Uuid id_, std::int32_t slot_, double start_, double end_,
                          bool isEnabled_, bool isSoloed_, const RegionParameters& parameters_) noexcept
    : id (id_),
      slot (std::clamp<std::int32_t> (slot_, 0, kRegionSlotCount - 1)),
      isEnabled (isEnabled_),
      isSoloed (isSoloed_),
      parameters (parameters_.constrained())
{
    setBounds (start_, end_);
}

// The bounds may arrive in either order: (0.8, 0.3) gives start 0.3 and end 0.8, and (NaN, 1.5)
// gives 0 and 1.
void GrainRegion::setBounds (double a, double b) noexcept
{
    const double first = boundFrom (a);
    const double second = boundFrom (b);
    start = std::min (first, second);
    end = std::max (first, second);
}

// A disabled region is disabled whatever its solo. Otherwise its own solo makes it audible, and
// any soloed region in the array silences it, a disabled one included, since only isSoloed is
// checked.
RegionAudibility GrainRegion::audibility (const GrainRegion* regions, int count) const noexcept
{
    if (! isEnabled)
        return RegionAudibility::disabled;

    if (isSoloed)
        return RegionAudibility::audible;

    for (int i = 0; i < count; ++i)
        if (regions[i].isSoloed)
            return RegionAudibility::silencedBySolo;

    return RegionAudibility::audible;
}

nlohmann::json GrainRegion::toJson() const
{
    auto object = nlohmann::json::object();
    object["id"] = id.toString();
    object["slot"] = slot;
    object["start"] = start;
    object["end"] = end;
    object["isEnabled"] = isEnabled;
    object["isSoloed"] = isSoloed;
    object["parameters"] = parameters.toJson();
    return object;
}

GrainRegion GrainRegion::fromJson (const nlohmann::json& value)
{
    requireObject (value, "a region");

    // A missing id gets a fresh random one; an id that is present but does not parse throws.
    auto regionId = Uuid::random();

    if (const auto idText = readText (value, "id"))
    {
        const auto parsed = Uuid::parse (*idText);

        if (! parsed)
            throwFormatError ("a region's id is not a UUID");

        regionId = *parsed;
    }

    const auto storedSlot = readWholeNumber (value, "slot");
    const auto storedStart = readNumber (value, "start");
    const auto storedEnd = readNumber (value, "end");

    // Slot, start and end are required; parameters fall back to the defaults, solo to off and
    // enable to on.
    if (! storedSlot || ! storedStart || ! storedEnd)
        throwFormatError ("a region needs its slot, start and end");

    const auto* storedParameters = findMember (value, "parameters");
    const auto block = storedParameters != nullptr ? RegionParameters::fromJson (*storedParameters) : RegionParameters();

    const bool soloed = readSwitch (value, "isSoloed").value_or (false);
    const bool enabled = readSwitch (value, "isEnabled").value_or (true);

    const auto slotNumber = static_cast<std::int32_t> (std::clamp (*storedSlot, kLowestStoredSlot, kHighestStoredSlot));

    return GrainRegion (regionId, slotNumber, *storedStart, *storedEnd, enabled, soloed, block);
}

// Constructs default regions in raw storage for n of them, without destroying whatever was there.
void makeDefaultRegions (GrainRegion* storage, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        ::new (static_cast<void*> (storage + i)) GrainRegion();
}

} // namespace quillmere
