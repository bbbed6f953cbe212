// Region rules (slot and bound clamps, solo and enable, equality, in-place defaults) and
// what the region reader accepts.
#include "model/GrainRegion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace quillmere
{
namespace
{

using nlohmann::json;

// NaN stands in for bounds or parameters that arrive unset or broken.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST (GrainRegion, ConstructorClampsSlotAndOrdersBounds)
{
    struct Case
    {
        std::int32_t slot;
        double start;
        double end;
        std::int32_t expectedSlot;
        double expectedStart;
        double expectedEnd;
    };

    // The slot is clamped to 0..3 and each bound to 0..1, with NaN read as 0, and then the bounds
    // are ordered. For example start 3.0 and end 2.0 both clamp to 1.0, and start 0.6 with end NaN
    // becomes 0.0..0.6.
    const Case cases[] = {
        { 7, 0.1, 0.9, 3, 0.1, 0.9 },
        { -2, 0.1, 0.9, 0, 0.1, 0.9 },
        { 2, 0.8, 0.2, 2, 0.2, 0.8 },
        { 1, kNaN, 0.6, 1, 0.0, 0.6 },
        { 1, 0.6, kNaN, 1, 0.0, 0.6 },
        { 0, -1.0, 2.0, 0, 0.0, 1.0 },
        { 0, 3.0, 2.0, 0, 1.0, 1.0 },
        { 3, 0.5, 0.5, 3, 0.5, 0.5 },
    };

    for (const auto& c : cases)
    {
        const GrainRegion region ({}, c.slot, c.start, c.end, true, false, {});
        EXPECT_EQ (region.slot, c.expectedSlot);
        EXPECT_EQ (region.start, c.expectedStart);
        EXPECT_EQ (region.end, c.expectedEnd);

        GrainRegion moved;
        // setBounds must give the same bounds as the constructor for every case.
        moved.setBounds (c.start, c.end);
        EXPECT_EQ (moved.start, c.expectedStart);
        EXPECT_EQ (moved.end, c.expectedEnd);
    }
}

TEST (GrainRegion, ParametersAreStoredConstrained)
{
    RegionParameters raw;
    raw.speed = 100.0;
    raw.grainSync = kNaN;
    raw.pitchSeed = 12.7;

    const GrainRegion region ({}, 0, 0.0, 1.0, true, false, raw);
    // Parameters pass through the constraint when stored: speed 100 is held at 4.0, a NaN
    // grainSync becomes 6.0 and pitchSeed 12.7 rounds to 13.
    EXPECT_EQ (region.parameters.speed, 4.0);
    EXPECT_EQ (region.parameters.grainSync, 6.0);
    EXPECT_EQ (region.parameters.pitchSeed, 13.0);
}

TEST (GrainRegion, AudibilityFollowsEnableAndSolo)
{
    struct Case
    {
        bool enabled[3];
        bool soloed[3];
        RegionAudibility expected[3];
    };

    using A = RegionAudibility;

    // Disabled outranks everything. Any soloed region among those looked at silences every enabled
    // region that is not soloed. In the last case, region 1 is both disabled and soloed, so it
    // reports disabled, yet it still silences region 2.
    const Case cases[] = {
        { { true, true, true }, { false, false, false }, { A::audible, A::audible, A::audible } },
        { { false, true, true }, { false, false, false }, { A::disabled, A::audible, A::audible } },
        // A soloed region silences the others even while it is disabled itself.
        { { false, true, true }, { true, false, false }, { A::disabled, A::silencedBySolo, A::silencedBySolo } },
        { { true, true, true }, { false, true, true }, { A::silencedBySolo, A::audible, A::audible } },
        { { false, false, true }, { false, true, false }, { A::disabled, A::disabled, A::silencedBySolo } },
    };

    for (const auto& c : cases)
    {
        GrainRegion regions[3];

        for (int i = 0; i < 3; ++i)
        {
            regions[i].isEnabled = c.enabled[i];
            regions[i].isSoloed = c.soloed[i];
        }

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (regions[i].audibility (regions, 3), c.expected[i]) << i;
    }

    // Only the first count regions are looked at.
    GrainRegion pair[2];
    pair[1].isSoloed = true;
    EXPECT_EQ (pair[0].audibility (pair, 1), RegionAudibility::audible);
    // With a count of 2, pair[1]'s solo is seen and silences pair[0]. With a count of 1 it is not.
    EXPECT_EQ (pair[0].audibility (pair, 2), RegionAudibility::silencedBySolo);
}

TEST (GrainRegion, EqualityComparesEveryField)
{
    const GrainRegion base (*Uuid::parse ("6B9760B9-BADC-47BB-843C-978E2B73DBF5"), 1, 0.2, 0.4, true, false, {});

    auto otherId = base;
    // Flips one bit of the id's last byte, the smallest change an id can have.
    otherId.id.bytes[15] ^= 1;
    auto otherSlot = base;
    otherSlot.slot = 2;
    auto otherEnd = base;
    otherEnd.end = 0.41;
    auto disabled = base;
    disabled.isEnabled = false;
    auto soloed = base;
    soloed.isSoloed = true;
    auto otherParameters = base;
    otherParameters.parameters.set (SynthesisParameter::grainPosition, 0.3);
    auto nanStart = base;
    nanStart.start = kNaN;

    EXPECT_EQ (base, GrainRegion (base));

    for (const auto& different : { otherId, otherSlot, otherEnd, disabled, soloed, otherParameters })
        EXPECT_NE (base, different);

    // A NaN start makes a region unequal to itself, so bounds are compared with plain double
    // equality.
    EXPECT_NE (nanStart, nanStart);
}

TEST (GrainRegion, DefaultRegionsAreMadeInPlace)
{
    alignas (GrainRegion) unsigned char storage[3 * sizeof (GrainRegion)];
    // Filling the storage with 0xFF first means any field that makeDefaultRegions leaves unwritten
    // would show as a difference from a default region.
    std::memset (storage, 0xFF, sizeof (storage));

    auto* regions = reinterpret_cast<GrainRegion*> (storage);
    makeDefaultRegions (regions, 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (regions[i], GrainRegion());
        EXPECT_EQ (regions[i].id, Uuid());
        EXPECT_EQ (regions[i].end, 1.0);
        EXPECT_TRUE (regions[i].isEnabled);
    }
}

TEST (GrainRegion, ReaderNarrowsTheSlotSafely)
{
    struct Case
    {
        const char* slot;
        std::int32_t expected;
    };

    // The slot text is clamped while still a wide integer and narrowed afterwards. "2.0" is read
    // as slot 2.
    const Case cases[] = {
        { "2", 2 },
        { "2.0", 2 },
        { "-1", 0 },
        { "1001", 3 },
        // 2^32 + 1 would wrap to 1 if narrowed before it is limited.
        { "4294967297", 3 },
        { "-4294967295", 0 },
        // Beyond the signed 64-bit range the number saturates; wrapped, it would give 0.
        { "18446744073709551615", 3 },
        { "-9223372036854775808", 0 },
    };

    for (const auto& c : cases)
    {
        const auto text = std::string (R"({"start": 0.25, "end": 0.5, "slot": )") + c.slot + "}";
        EXPECT_EQ (GrainRegion::fromJson (json::parse (text)).slot, c.expected) << c.slot;
    }
}

TEST (GrainRegion, ReaderFillsDefaultsAndBuildsThroughTheConstructor)
{
    // end -0.5 clamps to 0 and is then ordered below start 0.9, giving 0.0..0.9. speed 9 is held
    // at 4.0, and the unknown "future" key is ignored.
    const auto region = GrainRegion::fromJson (json::parse (R"({
        "id": "6b9760b9-badc-47bb-843c-978e2b73dbf5", "slot": 1, "start": 0.9, "end": -0.5,
        "parameters": {"speed": 9, "playbackMode": "grain"}, "future": [1, 2]})"));

    // The id is read from lower case and written back in upper case.
    EXPECT_EQ (region.id.toString(), "6B9760B9-BADC-47BB-843C-978E2B73DBF5");
    EXPECT_EQ (region.start, 0.0);
    EXPECT_EQ (region.end, 0.9);
    EXPECT_TRUE (region.isEnabled);
    EXPECT_FALSE (region.isSoloed);
    EXPECT_EQ (region.parameters.speed, 4.0);
    EXPECT_EQ (region.parameters.playbackMode, PlaybackMode::grain);

    const auto plain = json::parse (R"({"slot": 0, "start": 0, "end": 1, "isEnabled": false, "isSoloed": true})");
    const auto first = GrainRegion::fromJson (plain);
    const auto second = GrainRegion::fromJson (plain);
    EXPECT_FALSE (first.isEnabled);
    EXPECT_TRUE (first.isSoloed);
    // A region without "parameters" gets default region parameters.
    EXPECT_EQ (first.parameters, RegionParameters());

    // A region stored without an id gets a fresh one at every read.
    EXPECT_NE (first.id, Uuid());
    EXPECT_NE (first.id, second.id);
    // Character 14 of the text form is the UUID version digit, and '4' marks a random id.
    EXPECT_EQ (first.id.toString()[14], '4');
}

TEST (GrainRegion, WriterUsesUpperCaseIdsAndIntegerSlots)
{
    const GrainRegion region (*Uuid::parse ("6b9760b9-badc-47bb-843c-978e2b73dbf5"), 2, 0.25, 0.5, false, true, {});
    const auto written = region.toJson();

    EXPECT_EQ (written["id"], "6B9760B9-BADC-47BB-843C-978E2B73DBF5");
    // The slot is written as an integer even though the reader also accepts "2.0". Bounds are
    // written as floats.
    EXPECT_TRUE (written["slot"].is_number_integer());
    EXPECT_TRUE (written["start"].is_number_float());
    EXPECT_EQ (written["isEnabled"], false);
    EXPECT_EQ (written["isSoloed"], true);
    EXPECT_EQ (written["parameters"], RegionParameters().toJson());
}

} // namespace
} // namespace quillmere
