// Reading and writing host values in sound snapshots: which region a value belongs to,
// constraining writes, change reports, the filter type index and the equality tolerance.
#include "engine/host/HostParameterTable.h"

#include "model/ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// Returns the first row of kind kHostKindParameter for the parameter. Rows of other kinds are
// never matched, so filter-type and switch rows are reached through rowAt instead.
const HostParameterInfo& rowOf (P p)
{
    for (const auto& row : hostParameterTable())
        if (row.kind == kHostKindParameter && row.parameter == p)
            return row;

    // Throwing rather than falling back keeps a parameter with no row from quietly testing some
    // other row.
    throw std::logic_error ("no host row");
}

// Looks a row up by its position in the table. Later tests reach rows at positions 19, 20, 21 and
// 72 this way, which rowOf cannot find.
const HostParameterInfo& rowAt (int hostIndex)
{
    return hostParameterTable()[static_cast<std::size_t> (hostIndex)];
}

GrainRegion regionInSlot (int slot, double grainPosition)
{
    // Only grainPosition is set, so it is the one value that tells the two regions apart. Each
    // region also gets its own random id.
    RegionParameters parameters;
    parameters.set (P::grainPosition, grainPosition);
    return GrainRegion (Uuid::random(), slot, 0.0, 1.0, true, false, parameters);
}

// A snapshot with regions in slots 0 and 2 whose grain positions tell them apart.
SoundSnapshot twoRegions (std::optional<int> activeSlot)
{
    // Slot 1 stays empty for the case where the active slot holds no region. Positions 0.1 and 0.9
    // make a read or write on the wrong entry visible.
    const std::vector<GrainRegion> regions { regionInSlot (0, 0.1), regionInSlot (2, 0.9) };
    std::optional<Uuid> active;
    // The active id comes from the region in activeSlot. With nullopt, or a slot that holds no
    // region, it stays empty.
    for (const auto& region : regions)
        if (activeSlot && region.slot == *activeSlot)
            active = region.id;

    return makeSoundSnapshot (GlobalParameters {}, regions, active);
}

// A legal value of the row other than its current one.
double otherValue (const SoundSnapshot& snapshot, const HostParameterInfo& row)
{
    const double current = hostParameterValue (snapshot, row);

    // Filter type steps to the next of four indices and wraps: current 3 gives fmod (4, 4) = 0, so
    // the result is always a different index in 0..3.
    if (row.kind == kHostKindFilterType)
        return std::fmod (current + 1.0, 4.0);

    // Any other kind that is not a parameter is flipped as a 0/1 switch.
    if (row.kind != kHostKindParameter)
        return 1.0 - current;

    const auto p = row.parameter;
    const auto range = parameterRange (p);
    // 0.37 of the way through the normalised range is passed through constrainValue, so stepped or
    // choice parameters get a value that a write keeps unchanged. If that value is the current
    // one, the code takes whichever end of the range the current value is not at.
    const double candidate = constrainValue (p, fromNormalised (p, 0.37));
    return candidate != current ? candidate : (current == range.max ? range.min : range.max);
}

TEST (HostParameterTableTest, FilterTypeFromValueRoundsHalvesAwayAndClamps)
{
    struct Case
    {
        double value;
        FilterType expected;
    };
    // The cases round to the nearest index with halves away from zero: 0.5 gives lowPass and 2.5
    // gives highPass, while 0.49 stays off. Values below 0, including -infinity, clamp to off, and
    // values above 3 clamp to highPass. NaN reads as off.
    const Case cases[] = {
        { 0.0, FilterType::off },
        { 0.49, FilterType::off },
        { 0.5, FilterType::lowPass },
        { 1.5, FilterType::bandPass },
        { 2.5, FilterType::highPass },
        { 3.0, FilterType::highPass },
        { -0.5, FilterType::off },
        { -1.0, FilterType::off },
        { 7.0, FilterType::highPass },
        { 1e300, FilterType::highPass },
        { std::numeric_limits<double>::infinity(), FilterType::highPass },
        { -std::numeric_limits<double>::infinity(), FilterType::off },
        { std::numeric_limits<double>::quiet_NaN(), FilterType::off },
    };

    for (const auto& c : cases)
        EXPECT_EQ (filterTypeFromValue (c.value), c.expected) << c.value;
}

TEST (HostParameterTableTest, NearlyEqualIsRelativeAboveOneAndAbsoluteBelow)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double a;
        double b;
        bool expected;
    };
    // The cases bracket a tolerance of about one millionth. For large values it is relative: 5e-7
    // of 1000 passes, while 0.03 of 20000 (1.5e-6) fails. Near zero it is absolute: 5e-7 passes
    // and 1.5e-6 fails. NaN never equals anything, itself included.
    const Case cases[] = {
        { 1000.0, 1000.0005, true },
        { 0.0, 0.0000005, true },
        { 0.0, 0.000002, false },
        { -20000.0, -20000.019, true },
        { 20000.0, 20000.03, false },
        { 0.5, 0.5000015, false },
        { nan, nan, false },
        { nan, 0.0, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (nearlyEqual (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST (HostParameterTableTest, WithoutRegionsRegionValuesReadDefaultsAndAreWrittenNowhere)
{
    // Counting the rows stops the test from passing vacuously if the filter ever skips every row.
    int regionRows = 0;

    for (const auto& row : hostParameterTable())
    {
        if (row.kind != kHostKindParameter || ! isRegionParameter (row.parameter))
            continue;

        ++regionRows;
        // A default snapshot has no regions. A region value is read from the parameter's default,
        // and a write has no entry to land in.
        SoundSnapshot snapshot;
        EXPECT_EQ (hostParameterValue (snapshot, row), defaultValue (row.parameter)) << row.id;

        const auto range = parameterRange (row.parameter);
        // Both ends of the range are written, so at least one of them differs from the default.
        // Each write must report false and leave the snapshot equal to an empty one.
        for (const double value : { range.min, range.max })
        {
            EXPECT_FALSE (setHostParameterValue (snapshot, row, value)) << row.id;
            EXPECT_EQ (snapshot, SoundSnapshot {}) << row.id;
        }
    }

    EXPECT_GT (regionRows, 30);
}

TEST (HostParameterTableTest, RegionValuesBelongToTheActiveSlotElseTheFirstRegion)
{
    // grainPosition is the value that differs between the two regions.
    const auto& position = rowOf (P::grainPosition);

    struct Case
    {
        const char* name;
        SoundSnapshot snapshot;
        std::size_t expectedEntry; // the regions entry read and written
    };
    auto noActiveMatch = twoRegions (2);
    // Only activeSlot is changed afterwards. The expected entry 0 requires a slot holding no
    // region to fall back to the first region.
    noActiveMatch.activeSlot = 1; // no region sits in slot 1

    // expectedEntry is an index into the regions vector, not a slot: slot 2 is entry 1.
    const Case cases[] = {
        { "active slot 2", twoRegions (2), 1 },
        { "active slot 0", twoRegions (0), 0 },
        { "no active id", twoRegions (std::nullopt), 0 },
        { "active slot empty", noActiveMatch, 0 },
    };

    for (const auto& c : cases)
    {
        auto snapshot = c.snapshot;
        EXPECT_EQ (hostParameterValue (snapshot, position),
                   snapshot.regions[c.expectedEntry].parameters.grainPosition) << c.name;

        // 0.42 differs from both 0.1 and 0.9, so the write must report a change whichever entry it
        // reaches.
        EXPECT_TRUE (setHostParameterValue (snapshot, position, 0.42)) << c.name;
        for (std::size_t i = 0; i < 2; ++i)
        {
            // The other entry is checked against the untouched case snapshot, so a write must land
            // in exactly one entry.
            const double expected = i == c.expectedEntry ? 0.42 : c.snapshot.regions[i].parameters.grainPosition;
            EXPECT_EQ (snapshot.regions[i].parameters.grainPosition, expected) << c.name << " entry " << i;
        }
    }
}

TEST (HostParameterTableTest, EveryRowWritesOnlyItsOwnValue)
{
    // Each row, written with a different legal value, reads that value back and leaves every
    // other row as it was: no two rows share a field and none is wired to the wrong one.
    const auto start = twoRegions (2);

    for (const auto& row : hostParameterTable())
    {
        // A fresh copy for each row keeps earlier writes from leaking into later checks.
        auto snapshot = start;
        const double value = otherValue (snapshot, row);

        EXPECT_TRUE (setHostParameterValue (snapshot, row, value)) << row.id;
        EXPECT_EQ (hostParameterValue (snapshot, row), value) << row.id;
        // Writing the same value again must report false, so a write reports only a real change.
        EXPECT_FALSE (setHostParameterValue (snapshot, row, value)) << row.id << " written twice";

        // Every other row is compared with the start snapshot, to catch two rows that share a
        // field.
        for (const auto& other : hostParameterTable())
        {
            if (other.hostIndex == row.hostIndex)
                continue;

            EXPECT_EQ (hostParameterValue (snapshot, other), hostParameterValue (start, other))
                << row.id << " changed " << other.id;
        }
    }
}

TEST (HostParameterTableTest, AWriteThatConstrainsToTheCurrentValueReportsNoChange)
{
    // Each start value is where a case's write is constrained back to. Every write below must
    // therefore report false and change nothing.
    auto start = twoRegions (0);
    start.global.filterType = FilterType::highPass;
    start.global.delayOn = true;
    start.global.gain = 1.0;
    start.regions[0].parameters.grainSync = 12.0;

    struct Case
    {
        const HostParameterInfo& row;
        double value;
    };
    const Case cases[] = {
        { rowOf (P::transpose), 0.4 },        // rounds to the current 0
        { rowOf (P::transpose), -0.5 + 1e-9 },
        { rowOf (P::gain), 1.7 },              // clamps to the current 1
        { rowOf (P::grainSync), 40.0 },        // clamps to the current 12
        { rowOf (P::filterCutoff), std::numeric_limits<double>::quiet_NaN() }, // NaN is the default 1000
        { rowAt (21), 9.0 },                   // filter type: clamps to the current high-pass
        { rowAt (21), 2.5 },                   // rounds away from zero to high-pass
        { rowAt (19), 0.5 },                   // delay already on
        { rowAt (20), 0.49 },                  // reverb already off
        { rowAt (72), 1.0 },                   // main layer already on
    };

    for (const auto& c : cases)
    {
        auto snapshot = start;
        EXPECT_FALSE (setHostParameterValue (snapshot, c.row, c.value)) << c.row.id << " " << c.value;
        // The snapshot must also be unchanged, not only the return value.
        EXPECT_EQ (snapshot, start) << c.row.id;
    }
}

TEST (HostParameterTableTest, LayerRowsOutsideTheFourLayersReadZeroWriteNothingAndNameTheNearest)
{
    struct Case
    {
        std::int32_t layer;
        const char* name;
    };
    // Layers below the four read the first layer's name, and layers above them read the last
    // layer's name.
    const Case cases[] = { { -1, "Main Layer" }, { 4, "Shimmer Layer" }, { 1000, "Shimmer Layer" } };

    for (const auto& c : cases)
    {
        const HostParameterInfo row { 0, "outside", kHostKindLayerSwitch, P::gain, c.layer };
        SoundSnapshot snapshot;
        EXPECT_EQ (hostParameterValue (snapshot, row), 0.0) << c.layer;
        // Both 1 and 0 are refused, so no write happens for an out-of-range layer, not even one
        // that turns it off.
        EXPECT_FALSE (setHostParameterValue (snapshot, row, 1.0)) << c.layer;
        EXPECT_FALSE (setHostParameterValue (snapshot, row, 0.0)) << c.layer;
        EXPECT_EQ (hostParameterName (row), c.name);
    }

    // Kind 10 is treated as an unknown kind: every accessor gives an empty or zero result and no
    // write takes place.
    const HostParameterInfo unknownKind { 0, "unknown", 10, P::gain, 0 };
    SoundSnapshot snapshot;
    EXPECT_EQ (hostParameterValue (snapshot, unknownKind), 0.0);
    EXPECT_FALSE (setHostParameterValue (snapshot, unknownKind, 1.0));
    EXPECT_TRUE (hostParameterName (unknownKind).empty());
    EXPECT_TRUE (hostParameterChoices (unknownKind).empty());
}

TEST (HostParameterTableTest, ChoiceListsHoldOnlyTheIndicesTheRangeAllows)
{
    struct Case
    {
        const HostParameterInfo& row;
        std::size_t count;
        const char* first;
        const char* last;
    };
    // grainSync's range starts at index 1, so its 12 choices skip index 0. The other rows start at
    // index 0.
    const Case cases[] = {
        { rowOf (P::grainSync), 12, "1/64", "4 bars" },       // range 1..12: never "Free"
        { rowOf (P::grainSizeSync), 11, "Free", "1 bar" },
        { rowOf (P::delaySync), 13, "Free", "4 bars" },
        { rowOf (P::pitchRoot), 12, "C", "B" },
        { rowOf (P::overlapMode), 3, "Free", "Rate \u2192 Size" },
        { rowOf (P::grainPitchMode), 8, "Off", "Custom" },
        { rowAt (21), 4, "Off", "High-pass" },
    };

    for (const auto& c : cases)
    {
        const auto choices = hostParameterChoices (c.row);
        ASSERT_EQ (choices.size(), c.count) << c.row.id;
        EXPECT_EQ (choices.front(), c.first) << c.row.id;
        EXPECT_EQ (choices.back(), c.last) << c.row.id;
    }

    EXPECT_EQ (hostParameterChoices (rowOf (P::grainPitchMode))[4], "Pentatonic"); // the long form
    EXPECT_EQ (hostParameterChoices (rowOf (P::pitchRoot))[1], "C\u266f");
    // Continuous parameters and switch rows have no choice list.
    EXPECT_TRUE (hostParameterChoices (rowOf (P::gain)).empty());
    EXPECT_TRUE (hostParameterChoices (rowAt (19)).empty());
}

} // namespace
} // namespace quillmere
