// Making snapshots from region lists (slot order, first of a slot wins, at most four,
// active slot), finding regions, and chaos, which must not allocate: the audio thread
// calls it.
#include "model/SoundSnapshot.h"

#include "engine/HeapCallCounting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace
{
std::atomic<long> allocationCount { 0 };
}

// Every allocation of the program is counted, through the complete set of replaced
// allocation functions (the nothrow and aligned forms that the standard library uses too),
// so that a test can tell whether code it calls allocates.
void quillmere::test::onHeapCall (HeapCall call, const void*) noexcept
{
    if (call != HeapCall::free && call != HeapCall::operatorDelete)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

Uuid idNumbered (std::uint8_t n)
{
    Uuid id;
    id.bytes[0] = n;
    return id;
}

GrainRegion regionAt (std::uint8_t idNumber, std::int32_t slot)
{
    return GrainRegion (idNumbered (idNumber), slot, 0.1 * slot, 0.1 * slot + 0.05, true, false, {});
}

std::vector<std::uint8_t> idsInUse (const SoundSnapshot& s)
{
    std::vector<std::uint8_t> ids;
    for (int i = 0; i < s.regionCount; ++i)
        ids.push_back (s.regions[static_cast<std::size_t> (i)].id.bytes[0]);
    return ids;
}

TEST (SoundSnapshot, DefaultHoldsNoRegions)
{
    const SoundSnapshot snapshot;
    EXPECT_EQ (snapshot.regionCount, 0);
    EXPECT_EQ (snapshot.activeSlot, -1);
    EXPECT_EQ (snapshot.global, GlobalParameters());

    for (const auto& region : snapshot.regions)
        EXPECT_EQ (region, GrainRegion());
}

TEST (SoundSnapshot, RegionsAreOrderedBySlotAndActiveSlotIsFound)
{
    struct Case
    {
        const char* name;
        std::vector<GrainRegion> regions;
        std::optional<Uuid> active;
        std::vector<std::uint8_t> expectedIds;
        std::int32_t expectedActiveSlot;
    };

    const Case cases[] = {
        { "empty list, active id given", {}, idNumbered (1), {}, -1 },
        // Ids a, b, c, d = 1, 2, 3, 4.
        { "first region of a slot wins", { regionAt (1, 2), regionAt (2, 0), regionAt (3, 2), regionAt (4, 1) },
          std::nullopt, { 2, 4, 1 }, 0 },
        { "active id names a region in use", { regionAt (1, 2), regionAt (2, 0), regionAt (3, 2), regionAt (4, 1) },
          idNumbered (1), { 2, 4, 1 }, 2 },
        { "active id names a dropped duplicate", { regionAt (1, 2), regionAt (2, 1), regionAt (3, 2) },
          idNumbered (3), { 2, 1 }, 1 },
        { "active id names nothing", { regionAt (1, 3), regionAt (2, 1) }, idNumbered (9), { 2, 1 }, 1 },
        { "never more than four", { regionAt (1, 3), regionAt (2, 2), regionAt (3, 1), regionAt (4, 0), regionAt (5, 3),
                                    regionAt (6, 0) },
          idNumbered (5), { 4, 3, 2, 1 }, 0 },
        // Should two regions in use share an id, the later in slot order counts.
        { "shared id", { regionAt (7, 0), regionAt (7, 3), regionAt (8, 1) }, idNumbered (7), { 7, 8, 7 }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto snapshot = makeSoundSnapshot (GlobalParameters(), c.regions, c.active);
        EXPECT_EQ (idsInUse (snapshot), c.expectedIds);
        EXPECT_EQ (snapshot.activeSlot, c.expectedActiveSlot);

        for (int i = 1; i < snapshot.regionCount; ++i)
            EXPECT_LT (snapshot.regions[static_cast<std::size_t> (i - 1)].slot, snapshot.regions[static_cast<std::size_t> (i)].slot);

        // Entries beyond the count stay default, so whole snapshots compare as they should.
        for (auto i = static_cast<std::size_t> (snapshot.regionCount); i < snapshot.regions.size(); ++i)
            EXPECT_EQ (snapshot.regions[i], GrainRegion());
    }
}

TEST (SoundSnapshot, GlobalsAreConstrainedAndRegionsCopiedWhole)
{
    GlobalParameters global;
    global.gain = std::numeric_limits<double>::quiet_NaN();
    global.tempo = 900.0;
    global.rootNote = 40;

    auto region = regionAt (1, 2);
    region.isSoloed = true;
    region.parameters.set (P::grainSize, 0.5);

    const auto snapshot = makeSoundSnapshot (global, std::vector<GrainRegion> { region }, std::nullopt);
    EXPECT_EQ (snapshot.global.gain, 0.7);
    EXPECT_EQ (snapshot.global.tempo, 300.0);
    EXPECT_EQ (snapshot.global.rootNote, 40);
    EXPECT_EQ (snapshot.regions[0], region);
}

TEST (SoundSnapshot, FindRegionLooksAtRegionsInUseOnly)
{
    const auto snapshot = makeSoundSnapshot (GlobalParameters(), std::vector { regionAt (1, 0), regionAt (2, 2) }, std::nullopt);

    EXPECT_EQ (snapshot.findRegion (3), nullptr);
    EXPECT_EQ (snapshot.findRegion (1), nullptr);
    EXPECT_EQ (snapshot.findRegion (-1), nullptr);
    EXPECT_EQ (snapshot.findRegion (4), nullptr);
    ASSERT_NE (snapshot.findRegion (2), nullptr);
    EXPECT_EQ (snapshot.findRegion (2), &snapshot.regions[1]);
    EXPECT_EQ (snapshot.findRegion (0), &snapshot.regions[0]);

    // The default regions beyond the count have slot 0 but are not in use.
    EXPECT_EQ (SoundSnapshot().findRegion (0), nullptr);
}

TEST (SoundSnapshot, ChaosMovesTheWeightedParametersUpTheirCurves)
{
    struct Case
    {
        double chaos;
        SynthesisParameter parameter;
        double before;
        double after;
    };

    const Case cases[] = {
        { 1.0, P::grainPositionJitter, 0.8, 1.0 },
        { 1.0, P::grainPitchJitter, 0.0, 12.0 * 0.45 * 0.45 },
        { 0.5, P::stereoSpread, 0.5, 0.6 },
        { 0.5, P::grainSizeVariation, 0.0, 0.25 * 0.6 },
        { 1.0, P::grainReverse, 0.1, 0.5 },
        { 0.0, P::grainPositionJitter, 0.8, 0.8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (parameterKey (c.parameter));
        auto a = regionAt (1, 0);
        auto b = regionAt (2, 3);
        a.parameters.set (c.parameter, c.before);
        b.parameters.set (c.parameter, c.before);

        GlobalParameters global;
        global.set (P::chaos, c.chaos);
        auto snapshot = makeSoundSnapshot (global, std::vector { a, b }, std::nullopt);
        // A region beyond the count is not in use and must stay as it is.
        snapshot.regions[2].parameters.grainPositionJitter = 0.8;
        const auto before = snapshot;

        const auto result = applyChaos (snapshot);
        EXPECT_EQ (snapshot, before);
        EXPECT_NEAR (result.regions[0].parameters.get (c.parameter), c.after, 1e-12);
        EXPECT_NEAR (result.regions[1].parameters.get (c.parameter), c.after, 1e-12);
        EXPECT_EQ (result.regions[2], before.regions[2]);
        EXPECT_EQ (result.global, before.global);
        EXPECT_EQ (result.regions[0].parameters.grainSize, before.regions[0].parameters.grainSize);
    }

    SoundSnapshot calm = makeSoundSnapshot (GlobalParameters(), std::vector { regionAt (1, 1) }, std::nullopt);
    EXPECT_EQ (applyChaos (calm), calm);
}

TEST (SoundSnapshot, ChaosAndFindRegionAllocateNothing)
{
    if (! QUILLMERE_COUNTS_CALLS)
        GTEST_SKIP() << "a sanitizer replaces the allocator here, so no allocation can be counted";

    GlobalParameters global;
    global.set (P::chaos, 0.7);
    const auto snapshot = makeSoundSnapshot (global, std::vector { regionAt (1, 0), regionAt (2, 1), regionAt (3, 2), regionAt (4, 3) },
                                             std::nullopt);

    const long before = allocationCount.load();
    const auto result = applyChaos (snapshot);
    const auto* found = result.findRegion (3);
    const auto* missing = SoundSnapshot().findRegion (1);
    const long after = allocationCount.load();

    EXPECT_EQ (after, before);
    EXPECT_NE (found, nullptr);
    EXPECT_EQ (missing, nullptr);

    // The counter does see allocations, so the check above means something.
    const auto* probe = new int (1);
    EXPECT_GT (allocationCount.load(), after);
    delete probe;
}

} // namespace
} // namespace quillmere
