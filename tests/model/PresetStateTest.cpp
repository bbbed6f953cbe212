// Reading presets of every version: the fixtures of versions 1 to 3 with the values they
// must give, the defaults of missing members, categories, and the block for each slot.
#include "model/PresetState.h"

#include "ProjectFixtureFiles.h"
#include "model/Uuid.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using nlohmann::json;
using P = SynthesisParameter;

// A block with the five values older versions kept for all regions, as the legacy
// conversion leaves them: the given mode and spread, the rest at their defaults.
RegionParameters withSharedValues (RegionParameters block, PlaybackMode mode, double stereoSpread, double loopCrossfade)
{
    // The mode comes from the caller; versions 1 and 2 both pass grain, whatever mode the block
    // held before.
    block.playbackMode = mode;

    // Three grain parameters are reset to their own defaults, overwriting whatever value the block
    // already held for them.
    for (auto p : { P::grainPitchJitter, P::grainReverse, P::grainSizeVariation })
        block.set (p, defaultValue (p));

    // Spread and crossfade differ by version: version 1 passes 0.9 and the default crossfade,
    // while version 2 passes the default spread and a crossfade of 0.05.
    block.set (P::stereoSpread, stereoSpread);
    block.set (P::loopCrossfade, loopCrossfade);
    return block;
}

// A default block with only its grain size and mode set. The mode defaults to loop, which is the
// mode the version 3 cases expect for a block that stores none.
RegionParameters withGrainSize (double grainSize, PlaybackMode mode = PlaybackMode::loop)
{
    RegionParameters block;
    block.playbackMode = mode;
    block.set (P::grainSize, grainSize);
    return block;
}

// Version 1: texture 1 and space 0.5 on top of the shared values.
PresetState expectedVersion1()
{
    PresetState preset;
    preset.id = "factory.old-days";
    preset.name = "Old Days";
    preset.category = PresetCategory::drone;
    preset.global.set (P::gain, 0.6);
    preset.global.delayOn = true;
    preset.global.reverbOn = true;
    // Both mix offsets start from 0.0, not from the parameter default, by amounts of 0.45 * 0.5 =
    // 0.225 for delay and 0.6 * 0.5 = 0.3 for reverb.
    preset.global.set (P::delayMix, offsetNormalised (P::delayMix, 0.0, 0.45 * 0.5));
    preset.global.set (P::reverbMix, offsetNormalised (P::reverbMix, 0.0, 0.6 * 0.5));

    // Removes the default blocks, so the preset holds only the two pushed below.
    preset.regions.clear();

    for (double grainSize : { 0.2, 0.4 })
    {
        // The grain size is set first and left alone by withSharedValues, so the first block keeps
        // 0.2 and the second 0.4 before the offsets are applied.
        auto block = withSharedValues (withGrainSize (grainSize), PlaybackMode::grain, 0.9, defaultValue (P::loopCrossfade));
        // Each offset is applied to the block's current value: grainSize 0.2 or 0.4 by 0.3,
        // stereoSpread 0.9 by 0.25, and grainPitchJitter from its default by 0.3.
        const struct { P parameter; double amount; } offsets[] = {
            { P::grainSize, 0.3 }, { P::grainDensity, 0.25 }, { P::grainPositionJitter, 0.5 },
            { P::grainPitchJitter, 0.3 }, { P::stereoSpread, 0.5 * 0.5 },
        };

        // Each offset reads the value that withSharedValues or withGrainSize left in the block,
        // and no parameter appears twice in the list.
        for (const auto& offset : offsets)
            block.set (offset.parameter, offsetNormalised (offset.parameter, block.get (offset.parameter), offset.amount));

        preset.regions.push_back (block);
    }

    return preset;
}

// Version 2: shared values, but its macros are no longer read.
PresetState expectedVersion2()
{
    // The version and id are left at their defaults: the version is compared directly, and the id
    // is only checked to parse as a Uuid.
    PresetState preset;
    preset.name = "Two";
    // A single block in grain mode. The global values stay at their defaults because the macros of
    // version 2 are not applied.
    preset.regions = { withSharedValues (RegionParameters(), PlaybackMode::grain, defaultValue (P::stereoSpread), 0.05) };
    // The grain mapping is read from the stored preset; the loop mapping stays at its default.
    preset.grainMapping = PerformanceMapping { defaultAxis (P::grainPosition), defaultAxis (P::grainSize) };
    return preset;
}

// Version 3: everything as stored.
PresetState expectedVersion3()
{
    PresetState preset;
    preset.id = "user.three";
    preset.name = "Three";
    preset.category = PresetCategory::keys;
    preset.global.set (P::gain, 0.4);
    preset.global.rootNote = 50;

    // Three blocks, each with its own grain size and mode, and spread 0.9 on the third only;
    // nothing is moved in from shared values.
    auto third = withGrainSize (0.5, PlaybackMode::grain);
    third.set (P::stereoSpread, 0.9);
    preset.regions = { withGrainSize (0.3), withGrainSize (0.4, PlaybackMode::grain), third };

    preset.grainMapping = PerformanceMapping { defaultAxis (P::grainPosition), MappingAxis (P::chaos, 0.2, 0.4, false) };
    preset.loopMapping = PerformanceMapping { defaultAxis (P::speed), defaultAxis (P::filterCutoff) };
    return preset;
}

// Compares member by member so that a failure names the member that differs. With randomId, any id
// that parses as a Uuid is accepted.
void expectSamePreset (const PresetState& read, const PresetState& expected, bool randomId)
{
    EXPECT_EQ (read.version, expected.version);

    if (randomId)
        EXPECT_TRUE (Uuid::parse (read.id).has_value()) << read.id;
    else
        EXPECT_EQ (read.id, expected.id);

    EXPECT_EQ (read.name, expected.name);
    EXPECT_EQ (read.category, expected.category);
    EXPECT_TRUE (read.global == expected.global);
    // Stops the comparison here when the block counts differ, before the loop indexes past the
    // shorter list.
    ASSERT_EQ (read.regions.size(), expected.regions.size());

    for (std::size_t i = 0; i < read.regions.size(); ++i)
        EXPECT_TRUE (read.regions[i] == expected.regions[i]) << "block " << i;

    EXPECT_EQ (read.grainMapping, expected.grainMapping);
    EXPECT_EQ (read.loopMapping, expected.loopMapping);
}

TEST (PresetState, FixturesOfEveryVersionReadAsExpected)
{
    struct Case
    {
        const char* fixture;
        PresetState expected;
        bool randomId;
    };

    // The version 1 and 3 fixtures keep their stored ids; the version 2 preset is given a
    // generated one.
    const Case cases[] = {
        { "preset-v1.json", expectedVersion1(), false },
        { "preset-v2.json", expectedVersion2(), true },
        { "preset-v3.json", expectedVersion3(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        expectSamePreset (PresetState::fromJson (fixtures::readFixture (c.fixture)), c.expected, c.randomId);
    }
}

TEST (PresetState, MissingMembersTakeTheirDefaults)
{
    PresetState expected;
    // A missing name reads as "Untitled"; every other member of expected is left at its default.
    expected.name = "Untitled";

    const auto first = PresetState::fromJson (json::object());
    expectSamePreset (first, expected, true);

    // A fresh identifier at every read, written in the upper-case form.
    const auto second = PresetState::fromJson (json::object());
    // Each read generates a new identifier, so two reads of the same empty object give two
    // different ids.
    EXPECT_NE (first.id, second.id);
    // Parsing the id and printing it again gives the same text back.
    EXPECT_EQ (first.id, Uuid::parse (first.id)->toString());

    // Null members count as missing; an empty list of blocks still gives one block.
    const auto nulls = PresetState::fromJson (json::parse (
        R"({"id": null, "name": null, "category": null, "global": null, "regions": [], "version": null})"));
    expectSamePreset (nulls, expected, true);
}

// The version decides which conversions run: up to 1, including 0 and negative versions, the
// macros and the global mode are both applied; at 2 only the mode is; from 3 on, each block keeps
// its own mode.
TEST (PresetState, VersionsDecideTheConversions)
{
    struct Case
    {
        json version;
        PlaybackMode mode;          // of every block after reading
        bool macrosApplied;         // the delay switch, turned on by the space macro
        // The version held after reading: anything below 3 becomes 3, 9 is kept as it is, and
        // values beyond the 32-bit range come back as the largest int32.
        std::int32_t keptVersion;
    };

    const Case cases[] = {
        { 1, PlaybackMode::grain, true, 3 },
        { 0, PlaybackMode::grain, true, 3 },
        { -4, PlaybackMode::grain, true, 3 },
        { 2, PlaybackMode::grain, false, 3 },
        { 2.0, PlaybackMode::grain, false, 3 },
        { 3, PlaybackMode::loop, false, 3 },
        { nullptr, PlaybackMode::loop, false, 3 },
        { 9, PlaybackMode::loop, false, 9 },
        // Kept newer: the low 32 bits would have read as version 1.
        { 4294967297ULL, PlaybackMode::loop, false, std::numeric_limits<std::int32_t>::max() },
        { std::numeric_limits<std::uint64_t>::max(), PlaybackMode::loop, false, std::numeric_limits<std::int32_t>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version.dump());
        // The global mode is grain and the space macro is 1, while the second block stores loop. A
        // version that moves the shared mode in therefore overrides that block's own loop.
        const json stored = { { "version", c.version },
                              { "global", { { "playbackMode", "grain" }, { "spaceMacro", 1 } } },
                              { "regions", json::array ({ json::object(), { { "playbackMode", "loop" } } }) } };
        const auto preset = PresetState::fromJson (stored);

        EXPECT_EQ (preset.version, c.keptVersion);
        EXPECT_EQ (preset.global.delayOn, c.macrosApplied);

        for (const auto& block : preset.regions)
            EXPECT_EQ (block.playbackMode, c.mode);
    }
}

// A category is recognised only by its exact lower-case text; other capitalisation, a leading
// space, an empty text or null all read as experimental.
TEST (PresetState, CategoriesMatchTheirTextsExactly)
{
    struct Case
    {
        json text;
        PresetCategory category;
    };

    const Case cases[] = {
        { "ambient", PresetCategory::ambient },
        { "texture", PresetCategory::texture },
        { "rhythmic", PresetCategory::rhythmic },
        { "glitch", PresetCategory::glitch },
        { "drone", PresetCategory::drone },
        { "experimental", PresetCategory::experimental },
        { "keys", PresetCategory::keys },
        { "Ambient", PresetCategory::experimental },
        { " keys", PresetCategory::experimental },
        { "", PresetCategory::experimental },
        { nullptr, PresetCategory::experimental },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PresetState::fromJson ({ { "category", c.text } }).category, c.category) << c.text;

        // Each recognised category writes back the same text it was read from.
        if (c.text.is_string() && c.category != PresetCategory::experimental)
        {
            EXPECT_EQ (categoryKey (c.category), c.text.get<std::string>());
        }
    }

    EXPECT_EQ (categoryKey (PresetCategory::experimental), "experimental");
    // Values outside the enumeration, above or below it, also give the key of experimental.
    EXPECT_EQ (categoryKey (static_cast<PresetCategory> (7)), "experimental");
    EXPECT_EQ (categoryKey (static_cast<PresetCategory> (-1)), "experimental");
}

// A slot that has a block of its own gets that block; any other slot gets the first block, and
// with no blocks at all every slot gets the defaults.
TEST (PresetState, EachSlotTakesItsBlockOrTheFirst)
{
    PresetState preset;
    preset.regions = { withGrainSize (0.3), withGrainSize (0.4), withGrainSize (0.5) };

    struct Case
    {
        int slot;
        double grainSize;
    };

    // Slot 3, -1 and the largest int are all outside the three blocks, so each gets the first
    // block and its grain size of 0.3.
    const Case cases[] = { { 0, 0.3 }, { 1, 0.4 }, { 2, 0.5 }, { 3, 0.3 }, { -1, 0.3 }, { std::numeric_limits<int>::max(), 0.3 } };

    for (const auto& c : cases)
        EXPECT_EQ (preset.regionParametersFor (c.slot).grainSize, c.grainSize) << c.slot;

    // Returned constrained, whatever the list holds.
    preset.regions[1].grainSize = 100.0;
    preset.regions[1].grainPitchMask = 145.4;
    // A grain size of 100 lies above its range, so the block comes back with the largest value of
    // that range.
    EXPECT_EQ (preset.regionParametersFor (1).grainSize, parameterRange (P::grainSize).max);
    EXPECT_EQ (preset.regionParametersFor (1).grainPitchMask, 145.0);

    // With the list empty, any slot gets a default RegionParameters.
    preset.regions.clear();
    EXPECT_TRUE (preset.regionParametersFor (0) == RegionParameters());
    EXPECT_TRUE (preset.regionParametersFor (2) == RegionParameters());
}

// Mappings that do not read are dropped, not refused, and the older performanceMapping member is
// used only when no valid grainMapping is present.
TEST (PresetState, MappingsAreReadTolerantly)
{
    struct Case
    {
        const char* input;
        std::optional<PerformanceMapping> grain;
        std::optional<PerformanceMapping> loop;
    };

    const PerformanceMapping densityOnY { defaultAxis (P::grainPosition), defaultAxis (P::grainDensity) };
    const PerformanceMapping speedAndCutoff { defaultAxis (P::speed), defaultAxis (P::filterCutoff) };

    // In order: values that are not objects give nothing; an unknown x parameter discards
    // grainMapping, so the older member's y of grainDensity applies with the default x; a reversed
    // yRange discards the older member as well; a valid loopMapping is kept; a valid grainMapping
    // wins over the older member.
    const Case cases[] = {
        { R"({"grainMapping": 5, "loopMapping": "x"})", std::nullopt, std::nullopt },
        { R"({"grainMapping": {"x": {"parameter": "nothing"}, "y": {"parameter": "speed"}}, "performanceMapping": {"yParameter": "grainDensity"}})", densityOnY, std::nullopt },
        { R"({"performanceMapping": {"yParameter": "grainDensity", "yRange": [0.9, 0.1]}})", std::nullopt, std::nullopt },
        { R"({"loopMapping": {"x": {"parameter": "speed"}, "y": {"parameter": "filterCutoff"}}})", std::nullopt, speedAndCutoff },
        { R"({"grainMapping": {"x": {"parameter": "speed"}, "y": {"parameter": "filterCutoff"}}, "performanceMapping": {"yParameter": "grainDensity"}})", speedAndCutoff, std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto preset = PresetState::fromJson (json::parse (c.input));
        EXPECT_EQ (preset.grainMapping, c.grain) << c.input;
        EXPECT_EQ (preset.loopMapping, c.loop) << c.input;
    }
}

} // namespace
} // namespace quillmere
