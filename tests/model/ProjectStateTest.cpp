// The project state: the fixtures of every older layout with the values they must give,
// the reader's defaults and tolerant members, MIDI mappings, the accessors, applying a
// preset, and regions that arrive sharing an identifier.
#include "model/ProjectState.h"

#include "ProjectFixtureFiles.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using nlohmann::json;
using P = SynthesisParameter;

Uuid idOf (const char* text)
{
    // Dereferenced without a check, so it is only given literal texts that parse.
    return *Uuid::parse (text);
}

// The fixtures and the tables below compare ids against these two, which differ only in their
// first group.
const Uuid kIdA = idOf ("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const Uuid kIdB = idOf ("BBBBBBBB-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Moves a block's parameter up its own curve, as the older macros did.
void raise (RegionParameters& block, P p, double amount)
{
    // Each call starts from the block's current value, so repeated raises of one parameter build
    // on each other.
    block.set (p, offsetNormalised (p, block.get (p), amount));
}

// Worked number: a texture of 0.5 raises grainSize by 0.15, grainDensity by 0.125,
// grainPositionJitter by 0.25 and grainPitchJitter by 0.15.
void raiseByTexture (RegionParameters& block, double texture)
{
    raise (block, P::grainSize, 0.3 * texture);
    raise (block, P::grainDensity, 0.25 * texture);
    raise (block, P::grainPositionJitter, 0.5 * texture);
    raise (block, P::grainPitchJitter, 0.3 * texture);
}

// The values older layouts kept for all regions, as the conversion leaves them.
RegionParameters withSharedValues (RegionParameters block, PlaybackMode mode, double stereoSpread)
{
    block.playbackMode = mode;

    // These four go back to their defaults and the old shared stereo spread is copied in. Any
    // texture raise must come after this, or it would be undone.
    for (auto p : { P::grainPitchJitter, P::grainReverse, P::grainSizeVariation, P::loopCrossfade })
        block.set (p, defaultValue (p));

    block.set (P::stereoSpread, stereoSpread);
    return block;
}

// Starts from a default block, so only the listed parameters differ. The mode is loop unless
// given.
RegionParameters blockWith (std::initializer_list<std::pair<P, double>> values, PlaybackMode mode = PlaybackMode::loop)
{
    RegionParameters block;
    block.playbackMode = mode;

    for (const auto& [p, value] : values)
        block.set (p, value);

    return block;
}

// The argument order differs from the GrainRegion constructor's, where enabled and soloed come
// before the block. For regions marked in randomIds the id given here is never compared.
GrainRegion region (Uuid id, int slot, double start, double end, RegionParameters block = {}, bool enabled = true, bool soloed = false)
{
    return GrainRegion (id, slot, start, end, enabled, soloed, block);
}

// What a fixture must read as. Regions listed in randomIds have identifiers drawn at
// reading; activeIsFirst says the active region is the first region's fresh identifier.
struct Expected
{
    ProjectState state;
    // One flag per region, in region order. expectSameState indexes it for every region read, so
    // its length must equal the region count.
    std::vector<bool> randomIds;
    bool activeIsFirst = false;
};

Expected expectedV1()
{
    // First layout: one region over the whole range at slot 0 with density 40. Its id is drawn at
    // reading and it is the active region.
    Expected e;
    e.state.global.set (P::gain, 0.5);
    e.state.global.delayOn = true;
    e.state.regions = { region ({}, 0, 0.0, 1.0, blockWith ({ { P::grainDensity, 40.0 } })) };
    e.randomIds = { true };
    e.activeIsFirst = true;
    return e;
}

Expected expectedV1WithSelection()
{
    auto block = withSharedValues (blockWith ({ { P::grainSize, 0.2 } }), PlaybackMode::grain, 0.8);
    // The pitch jitter raise starts from the default set by withSharedValues, the others from the
    // block's own values. The region spans 0.25 to 0.75.
    raiseByTexture (block, 0.5);

    Expected e;
    e.state.global.set (P::gain, 0.6);
    e.state.regions = { region ({}, 0, 0.25, 0.75, block) };
    e.state.triggerMode = TriggerMode::latch;
    e.randomIds = { true };
    e.activeIsFirst = true;
    return e;
}

Expected expectedV2()
{
    Expected e;
    auto& global = e.state.global;
    global.delayOn = true;
    global.reverbOn = true;
    // Delay mix is raised 0.45 along its curve from the bottom of its range, and reverb mix 0.6
    // from 0.5.
    global.set (P::delayMix, offsetNormalised (P::delayMix, parameterRange (P::delayMix).min, 0.45));
    global.set (P::reverbMix, offsetNormalised (P::reverbMix, 0.5, 0.6));

    auto first = withSharedValues (blockWith ({ { P::grainSize, 0.3 } }), PlaybackMode::loop, 0.7);
    auto second = withSharedValues (RegionParameters(), PlaybackMode::loop, 0.7);

    // Both regions get the same texture raise of 0.4, and their stereo spread is raised 0.5 from
    // the shared 0.7.
    for (auto* block : { &first, &second })
    {
        raiseByTexture (*block, 0.4);
        raise (*block, P::stereoSpread, 0.5);
    }

    const auto idA = idOf ("5A1C2E3F-0B4D-4E6F-8A9B-0C1D2E3F4A5B");
    // The first region keeps its stored id and is active. The second is drawn at reading.
    e.state.regions = { region (idA, 1, 0.1, 0.4, first), region ({}, 0, 0.0, 1.0, second) };
    e.state.activeRegionID = idA;
    e.randomIds = { false, true };
    return e;
}

Expected expectedV2WithTextMacro()
{
    Expected e;
    e.state.global.set (P::delayMix, 0.2);
    // Unlike expectedV2, no texture raise is applied to this block.
    e.state.regions = { region ({}, 2, 0.5, 0.6, withSharedValues (blockWith ({ { P::grainSize, 0.3 } }), PlaybackMode::loop, 0.5)) };
    e.randomIds = { true };
    return e;
}

Expected expectedV3()
{
    Expected e;
    e.state.global.set (P::gain, 0.9);
    // Both ids are kept; the first region is enabled and soloed, the second neither. No active
    // region is expected.
    e.state.regions = {
        region (idOf ("0F1E2D3C-4B5A-4968-8776-655443322110"), 0, 0.2, 0.3,
                withSharedValues (blockWith ({ { P::grainSize, 0.25 } }), PlaybackMode::grain, 0.7), true, true),
        region (idOf ("1F1E2D3C-4B5A-4968-8776-655443322110"), 1, 0.4, 0.9,
                withSharedValues (RegionParameters(), PlaybackMode::grain, 0.7), false, false),
    };
    e.randomIds = { false, false };
    return e;
}

Expected expectedV4()
{
    // The five carried values are taken from the fixture itself, so the read must keep them equal
    // to what the file holds.
    const auto fixture = fixtures::readFixture ("state-v4.json");

    Expected e;
    auto& s = e.state;
    s.global.set (P::gain, 0.8);
    s.global.set (P::tempo, 90.0);
    s.global.rootNote = 48;
    s.global.filterType = FilterType::lowPass;
    s.global.layerSwitches = { false, true, true, false };
    s.regions = {
        region (kIdA, 2, 0.25, 0.5, blockWith ({ { P::grainSize, 0.3 }, { P::stereoSpread, 0.2 } }, PlaybackMode::grain), true, true),
        region (kIdB, 0, 0.0, 1.0, {}, false, false),
    };
    s.activeRegionID = kIdA;
    // Each mapping has one axis set explicitly and one left at that parameter's default axis.
    s.grainMapping = PerformanceMapping { MappingAxis (P::grainDensity, 0.1, 0.9, true), defaultAxis (P::grainSize) };
    s.loopMapping = PerformanceMapping { defaultAxis (P::grainPosition), MappingAxis (P::speed, 0.2, 0.6, true) };
    s.triggerMode = TriggerMode::latch;
    s.midiMappings = { { 1, P::speed }, { 7, P::gain }, { 11, P::chaos } };
    s.preset = PresetReference { "factory.glass-rain", "Glass Rain" };
    s.audio = fixture["audio"];
    s.interactionMode = fixture["interactionMode"];
    s.motion = fixture["motion"];
    s.randomizeMode = fixture["randomizeMode"];
    s.project = fixture["project"];
    e.randomIds = { false, false };
    return e;
}

Expected expectedV4WithOldMappingKey()
{
    Expected e;
    // The old "performanceMapping" key is read as the grain mapping. There are no regions, so
    // randomIds stays empty.
    e.state.grainMapping = PerformanceMapping { defaultAxis (P::grainPosition), MappingAxis (P::grainDensity, 0.2, 1.0, false) };
    e.state.triggerMode = TriggerMode::momentary;
    return e;
}

void expectSameState (const ProjectState& read, const Expected& expected)
{
    // Compared member by member rather than as a whole state, so drawn ids can be skipped.
    const auto& e = expected.state;
    EXPECT_EQ (read.version, e.version);
    EXPECT_TRUE (read.global == e.global);
    ASSERT_EQ (read.regions.size(), e.regions.size());

    for (std::size_t i = 0; i < read.regions.size(); ++i)
    {
        SCOPED_TRACE ("region " + std::to_string (i));
        const auto& r = read.regions[i];
        const auto& x = e.regions[i];

        // A drawn id cannot be predicted, so it is only checked to differ from a
        // default-constructed Uuid.
        if (expected.randomIds[i])
            EXPECT_NE (r.id, Uuid());
        else
            EXPECT_EQ (r.id, x.id);

        EXPECT_EQ (r.slot, x.slot);
        EXPECT_EQ (r.start, x.start);
        EXPECT_EQ (r.end, x.end);
        EXPECT_EQ (r.isEnabled, x.isEnabled);
        EXPECT_EQ (r.isSoloed, x.isSoloed);
        EXPECT_TRUE (r.parameters == x.parameters);
    }

    // The active region is then the drawn id of the first region as read, not any value known
    // ahead.
    if (expected.activeIsFirst)
        EXPECT_EQ (read.activeRegionID, read.regions.front().id);
    else
        EXPECT_EQ (read.activeRegionID, e.activeRegionID);

    EXPECT_EQ (read.grainMapping, e.grainMapping);
    EXPECT_EQ (read.loopMapping, e.loopMapping);
    EXPECT_EQ (read.triggerMode, e.triggerMode);
    EXPECT_EQ (read.midiMappings, e.midiMappings);
    EXPECT_EQ (read.preset, e.preset);
    EXPECT_EQ (read.audio, e.audio);
    EXPECT_EQ (read.interactionMode, e.interactionMode);
    EXPECT_EQ (read.motion, e.motion);
    EXPECT_EQ (read.randomizeMode, e.randomizeMode);
    EXPECT_EQ (read.project, e.project);
}

TEST (ProjectState, FixturesOfEveryOlderLayoutReadAsExpected)
{
    struct Case
    {
        const char* fixture;
        Expected expected;
    };

    const Case cases[] = {
        { "state-v1.json", expectedV1() },
        { "state-v1-selection.json", expectedV1WithSelection() },
        { "state-v2.json", expectedV2() },
        { "state-v2-macro-text.json", expectedV2WithTextMacro() },
        { "state-v3.json", expectedV3() },
        { "state-v4.json", expectedV4() },
        { "state-v4-performance-mapping.json", expectedV4WithOldMappingKey() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        // The reader's output is checked directly against the expectation; nothing is written
        // back.
        expectSameState (ProjectState::fromJson (fixtures::readFixture (c.fixture)), c.expected);
    }
}

TEST (ProjectState, TheCarriedGestureReadsThroughTheAccessor)
{
    const auto state = ProjectState::fromJson (fixtures::readFixture ("state-v4.json"));
    // Built from the carried "motion" value the reader kept untouched.
    const auto recording = state.motionRecording();

    ASSERT_TRUE (recording.has_value());
    EXPECT_EQ (recording->duration, 2.0);
    EXPECT_EQ (recording->points, (std::vector<MotionPoint> { { 0.0, 0.0, 0.0 }, { 1.0, 1.0, 0.0 } }));

    // Whatever the value holds, the accessor never throws.
    for (const char* motion : { "null", R"({"duration": "2", "points": []})", R"({"duration": 2, "points": [{"time": 0, "x": "a", "y": 0}, {"time": 1, "x": 0, "y": 0}]})", "[1, 2]", "7" })
    {
        ProjectState other;
        other.motion = json::parse (motion);
        EXPECT_FALSE (other.motionRecording().has_value()) << motion;
    }
}

// A value carried unread may nest as deep as "project.json" can hold it, and no deeper:
// the state refuses it rather than keep what it could not write back readably.
TEST (ProjectState, CarriedValuesNestAtMostAsDeepAsADocumentCanHoldThem)
{
    // The depth counts objects: nested(1) is {}, and nested(3) is {"x":{"x":{}}}.
    const auto nested = [] (int depth)
    {
        auto value = json::object();
        for (int level = 1; level < depth; ++level)
            value = json { { "x", std::move (value) } };
        return value;
    };

    for (const char* key : { "interactionMode", "motion", "randomizeMode" })
    {
        SCOPED_TRACE (key);
        // Depth 254 is kept and written back equal; depth 255 must throw.
        EXPECT_EQ (ProjectState::fromJson (json { { key, nested (254) } }).toJson()[key], nested (254));

        try
        {
            (void) ProjectState::fromJson (json { { key, nested (255) } });
            ADD_FAILURE() << "accepted";
        }
        catch (const FormatError& error)
        {
            EXPECT_STREQ (error.what(), "a carried value is nested too deeply");
            EXPECT_EQ (error.kind, FormatError::Kind::malformed);
        }
    }

    // Values carried in the host's state only are not written to a document: not limited.
    EXPECT_NO_THROW ((void) ProjectState::fromJson (json { { "audio", nested (255) }, { "project", nested (255) } }));
}

TEST (ProjectState, SmallInputsReadWithTheirDefaults)
{
    // No version is the first layout: one region over everything, also active.
    const auto empty = ProjectState::fromJson (json::object());
    // The first layout is converted on reading, so the state always reports version 4.
    EXPECT_EQ (empty.version, 4);
    ASSERT_EQ (empty.regions.size(), 1u);
    EXPECT_EQ (empty.regions[0].slot, 0);
    EXPECT_EQ (empty.regions[0].start, 0.0);
    EXPECT_EQ (empty.regions[0].end, 1.0);
    EXPECT_TRUE (empty.regions[0].parameters == RegionParameters());
    EXPECT_TRUE (empty.global == GlobalParameters());
    EXPECT_EQ (empty.activeRegionID, empty.regions[0].id);
    // Each read draws a fresh id, so two reads of the same input differ.
    EXPECT_NE (ProjectState::fromJson (json::object()).regions[0].id, empty.regions[0].id);

    struct Case
    {
        const char* input;
        std::int32_t version;
        std::size_t regionCount;
        bool hasActiveRegion;
        bool hasGrainMapping;
    };

    // Version 7 is kept as it is; refusing newer versions is left to the document reader. Versions
    // 0, −3 and null read as the first layout with one region, ignoring any "regions". An
    // unreadable grainMapping is dropped without an error, and a null one falls back to
    // "performanceMapping".
    const Case cases[] = {
        { R"({"version": 2, "regions": []})", 4, 0, false, false },
        { R"({"version": 4})", 4, 0, false, false },
        { R"({"version": 4, "grainMapping": 5})", 4, 0, false, false },
        { R"({"version": 4, "grainMapping": null, "performanceMapping": {"yParameter": "grainDensity"}})", 4, 0, false, true },
        { R"({"version": 7})", 7, 0, false, false },
        { R"({"version": 0})", 4, 1, true, false },
        { R"({"version": -3, "regions": "not read"})", 4, 1, true, false },
        { R"({"version": null, "regions": [{"slot": 1, "start": 0, "end": 1}]})", 4, 1, true, false },
        { R"({"version": 3, "regions": [{"slot": 1, "start": 0, "end": 1}], "activeRegionID": null})", 4, 1, false, false },
        // The active region is not compared with the regions.
        { R"({"version": 4, "activeRegionID": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"})", 4, 0, true, false },
    };

    for (const auto& c : cases)
    {
        const auto state = ProjectState::fromJson (json::parse (c.input));
        EXPECT_EQ (state.version, c.version) << c.input;
        EXPECT_EQ (state.regions.size(), c.regionCount) << c.input;
        EXPECT_EQ (state.activeRegionID.has_value(), c.hasActiveRegion) << c.input;
        EXPECT_EQ (state.grainMapping.has_value(), c.hasGrainMapping) << c.input;
    }
}

TEST (ProjectState, ThePresetReferenceIsReadTolerantly)
{
    struct Case
    {
        const char* preset;
        std::optional<PresetReference> expected;
    };

    // Both id and name must be text. An extra member is ignored, and anything else gives no
    // reference rather than an error.
    const Case cases[] = {
        { R"({"id": "a", "name": "b"})", PresetReference { "a", "b" } },
        { R"({"id": "a", "name": "b", "category": "keys"})", PresetReference { "a", "b" } },
        { R"({"id": "a"})", std::nullopt },
        { R"({"name": "b", "id": null})", std::nullopt },
        { R"({"id": 1, "name": "b"})", std::nullopt },
        { R"("a")", std::nullopt },
        { "[]", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const json stored = { { "version", 4 }, { "preset", json::parse (c.preset) } };
        EXPECT_EQ (ProjectState::fromJson (stored).preset, c.expected) << c.preset;
    }
}

TEST (ProjectState, MidiMappingsKeepTheFirstOfEachControllerAndParameter)
{
    struct Case
    {
        const char* mappings;
        std::vector<MidiMapping> expected;
    };

    // Row one keeps only controller 1: its transpose entry is dropped because controller 1 is
    // already taken. Row two keeps 0 and 119 and drops 120 and −1. Row three drops the second
    // speed entry because speed is taken. Parameter names must match exactly, so "Speed" fails,
    // and 4.0 counts as controller 4.
    const Case cases[] = {
        { R"([{"controller": 64, "parameter": "speed"}, {"controller": 1, "parameter": "speed"}, {"controller": 1, "parameter": "transpose"}])",
          { { 1, P::speed } } },
        { R"([{"controller": 0, "parameter": "gain"}, {"controller": 119, "parameter": "chaos"}, {"controller": 120, "parameter": "speed"}, {"controller": -1, "parameter": "tempo"}])",
          { { 0, P::gain }, { 119, P::chaos } } },
        { R"([{"controller": 2, "parameter": "speed"}, {"controller": 3, "parameter": "speed"}])", { { 2, P::speed } } },
        // Entries that fail count as missing, and do not take their controller or parameter.
        { R"([{"controller": 2.5, "parameter": "speed"}, {"controller": 2, "parameter": "Speed"}, {"controller": 2, "parameter": "level"}, {"controller": 2, "parameter": "speed"}])",
          { { 2, P::speed } } },
        { R"([{"controller": "2", "parameter": "gain"}, {"controller": 3}, {"parameter": "gain"}, null, 5, [], {"controller": 3, "parameter": "gain"}])",
          { { 3, P::gain } } },
        { R"([{"controller": 4.0, "parameter": "grainSizeSync"}])", { { 4, P::grainSizeSync } } },
        // Narrowed after clamping: 2^32 + 1 is no controller 1.
        { R"([{"controller": 4294967297, "parameter": "gain"}, {"controller": 18446744073709551615, "parameter": "chaos"}])", {} },
        { "{}", {} },
        { "null", {} },
        { R"("cc")", {} },
    };

    for (const auto& c : cases)
    {
        const json stored = { { "midiMappings", json::parse (c.mappings) } };
        // The free function and the full reader must agree on every row.
        EXPECT_EQ (readMidiMappings (stored), c.expected) << c.mappings;
        EXPECT_EQ (ProjectState::fromJson (stored).midiMappings, c.expected) << c.mappings;
    }
}

TEST (ProjectState, TheActiveRegionIsTheNamedOneOrTheFirst)
{
    // Drawn fresh, so it names none of the regions.
    const auto idC = Uuid::random();

    struct Case
    {
        std::vector<GrainRegion> regions;
        std::optional<Uuid> active;
        int expectedIndex; // -1: none
    };

    // With no regions nothing is active, even when a region is named. An unnamed or unknown id
    // gives the first region, and an id held twice gives its first holder, index 1 rather than 2.
    const Case cases[] = {
        { {}, std::nullopt, -1 },
        { {}, kIdA, -1 },
        { { region (kIdA, 3, 0, 1), region (kIdB, 0, 0, 1) }, std::nullopt, 0 },
        { { region (kIdA, 3, 0, 1), region (kIdB, 0, 0, 1) }, kIdB, 1 },
        { { region (kIdA, 3, 0, 1), region (kIdB, 0, 0, 1) }, idC, 0 },
        { { region (kIdA, 3, 0, 1), region (kIdB, 0, 0, 1), region (kIdB, 1, 0, 1) }, kIdB, 1 },
    };

    for (const auto& c : cases)
    {
        ProjectState state;
        state.regions = c.regions;
        state.activeRegionID = c.active;

        const auto* active = state.activeRegion();

        if (c.expectedIndex < 0)
            EXPECT_EQ (active, nullptr);
        else
            EXPECT_EQ (active, &state.regions[static_cast<std::size_t> (c.expectedIndex)]);
    }
}

TEST (ProjectState, ParametersGoToTheGlobalBlockOrTheActiveRegion)
{
    ProjectState state;
    state.regions = { region (kIdA, 0, 0, 1), region (kIdB, 1, 0, 1) };
    state.activeRegionID = kIdB;

    // grainSize belongs to regions, so it goes to the active region at index 1. gain is global and
    // goes to the global block.
    state.setParameter (P::grainSize, 0.4);
    state.setParameter (P::gain, 0.25);
    state.setParameter (P::grainDensity, 1000.0); // constrained to the top of its range

    EXPECT_EQ (state.regions[1].parameters.grainSize, 0.4);
    EXPECT_EQ (state.regions[0].parameters.grainSize, defaultValue (P::grainSize));
    EXPECT_EQ (state.global.gain, 0.25);
    EXPECT_EQ (state.parameter (P::grainSize), 0.4);
    EXPECT_EQ (state.parameter (P::gain), 0.25);
    EXPECT_EQ (state.parameter (P::grainDensity), parameterRange (P::grainDensity).max);

    // Without regions a region parameter is nowhere: it reads as its default and a write
    // changes nothing at all.
    ProjectState empty;
    // Both JSON texts are taken whole, so any change anywhere would show.
    const auto before = empty.toJson();
    empty.setParameter (P::grainSize, 0.4);
    EXPECT_EQ (empty.toJson(), before);
    EXPECT_EQ (empty.parameter (P::grainSize), defaultValue (P::grainSize));
}

TEST (ProjectState, ThePerformanceStateFillsInAndSanitisesTheMappings)
{
    ProjectState state;
    auto performance = state.performanceState();
    EXPECT_EQ (performance.grainMapping, defaultMapping (PlaybackMode::grain));
    EXPECT_EQ (performance.loopMapping, defaultMapping (PlaybackMode::loop));
    EXPECT_EQ (performance.triggerMode, TriggerMode::momentary);

    // Speed is no grain-mode axis and both loop axes name the same parameter.
    state.grainMapping = PerformanceMapping { defaultAxis (P::speed), defaultAxis (P::grainPosition) };
    state.loopMapping = PerformanceMapping { defaultAxis (P::transpose), defaultAxis (P::transpose) };
    state.triggerMode = TriggerMode::latch;
    performance = state.performanceState();
    EXPECT_EQ (performance.grainMapping, sanitiseMappings (*state.grainMapping, PlaybackMode::grain));
    EXPECT_EQ (performance.grainMapping.x.parameter, P::grainSize);
    EXPECT_EQ (performance.loopMapping.y.parameter, P::regionLevel);
    EXPECT_EQ (performance.triggerMode, TriggerMode::latch);
}

// A state whose eight kept global fields, regions and mappings all differ from the preset's.
ProjectState stateForPreset()
{
    // The eight project-owned fields are rootNote, tempoOn, tempo, tempoSource, metronomeOn,
    // metronomeMeter, metronomeSound and metronomeLevel. gain is not among them, so the preset's
    // 0.9 must replace 0.1. Version 9 checks that withPreset keeps the version.
    ProjectState state;
    state.global.rootNote = 48;
    state.global.tempoOn = false;
    state.global.set (P::tempo, 90.0);
    state.global.set (P::tempoSource, 1.0);
    state.global.metronomeOn = true;
    state.global.set (P::metronomeMeter, 3.0);
    state.global.set (P::metronomeSound, 1.0);
    state.global.set (P::metronomeLevel, 0.2);
    state.global.set (P::gain, 0.1);
    state.regions = {
        region (kIdA, 2, 0.2, 0.4, blockWith ({ { P::grainSize, 0.9 } }), false, true),
        region (kIdB, 0, 0.5, 0.6, blockWith ({ { P::grainSize, 0.8 } })),
        region (Uuid::random(), 3, 0.7, 0.9, blockWith ({ { P::grainSize, 0.7 } })),
    };
    state.activeRegionID = kIdB;
    state.grainMapping = defaultMapping (PlaybackMode::grain);
    state.loopMapping = defaultMapping (PlaybackMode::loop);
    state.triggerMode = TriggerMode::latch;
    state.midiMappings = { { 1, P::speed } };
    state.interactionMode = "perform";
    state.version = 9;
    return state;
}

// count must be at most four, since grainSizes holds four values.
PresetState presetWithBlocks (int count)
{
    PresetState preset;
    preset.id = "factory.x";
    preset.name = "X";
    preset.global.rootNote = 50;
    preset.global.tempoOn = true;
    preset.global.metronomeOn = false;
    preset.global.set (P::gain, 0.9);
    preset.global.set (P::tempo, 140.0);
    preset.global.set (P::chaos, 0.5);
    preset.global.delayOn = true;
    // Emptied first so the preset holds exactly count blocks.
    preset.regions.clear();

    const double grainSizes[] = { 0.1, 0.2, 0.3, 0.4 };

    for (int i = 0; i < count; ++i)
        preset.regions.push_back (blockWith ({ { P::grainSize, grainSizes[i] } }, PlaybackMode::grain));

    return preset;
}

TEST (ProjectState, APresetBringsItsSoundAndLeavesTheRest)
{
    struct Case
    {
        int blockCount;
        std::vector<double> grainSizes; // of the three regions after applying, in list order
        bool presetHasGrainMapping;
    };

    // Slots 2, 0, 3 take block 2, 0, 3 when the preset has them, else block 0.
    const Case cases[] = {
        { 4, { 0.3, 0.1, 0.4 }, true },
        { 3, { 0.3, 0.1, 0.1 }, false },
        { 2, { 0.1, 0.1, 0.1 }, true },
        { 0, { defaultValue (P::grainSize), defaultValue (P::grainSize), defaultValue (P::grainSize) }, false },
    };

    const auto state = stateForPreset();
    const PerformanceMapping presetMapping { defaultAxis (P::grainDensity), defaultAxis (P::chaos) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockCount);
        auto preset = presetWithBlocks (c.blockCount);

        if (c.presetHasGrainMapping)
            preset.grainMapping = presetMapping;

        const auto applied = state.withPreset (preset);

        // Everything global from the preset but the eight fields that belong to the project.
        auto expectedGlobal = preset.global.constrained();

        // The five numeric fields among the eight come from the state; the three plain members
        // follow below.
        for (auto p : { P::tempo, P::tempoSource, P::metronomeMeter, P::metronomeSound, P::metronomeLevel })
            expectedGlobal.set (p, state.global.get (p));

        expectedGlobal.rootNote = state.global.rootNote;
        expectedGlobal.tempoOn = state.global.tempoOn;
        expectedGlobal.metronomeOn = state.global.metronomeOn;
        EXPECT_TRUE (applied.global == expectedGlobal);
        EXPECT_EQ (applied.global.rootNote, 48);
        EXPECT_EQ (applied.global.tempo, 90.0);
        EXPECT_EQ (applied.global.gain, 0.9);

        ASSERT_EQ (applied.regions.size(), state.regions.size());

        for (std::size_t i = 0; i < applied.regions.size(); ++i)
        {
            const auto& before = state.regions[i];
            const auto& after = applied.regions[i];
            EXPECT_EQ (after.parameters.grainSize, c.grainSizes[i]) << i;
            // The whole block must equal what the preset gives for that region's slot, not only
            // its grain size.
            EXPECT_TRUE (after.parameters == preset.regionParametersFor (before.slot)) << i;
            EXPECT_EQ (after.id, before.id);
            EXPECT_EQ (after.slot, before.slot);
            EXPECT_EQ (after.start, before.start);
            EXPECT_EQ (after.end, before.end);
            EXPECT_EQ (after.isEnabled, before.isEnabled);
            EXPECT_EQ (after.isSoloed, before.isSoloed);
        }

        // The grain mapping is replaced only when the preset has one; otherwise the state's stays.
        EXPECT_EQ (applied.grainMapping, c.presetHasGrainMapping ? presetMapping : state.grainMapping);
        EXPECT_EQ (applied.loopMapping, state.loopMapping);
        // The reference is built from the preset's id and name.
        EXPECT_EQ (applied.preset, (PresetReference { "factory.x", "X" }));
        EXPECT_EQ (applied.activeRegionID, state.activeRegionID);
        EXPECT_EQ (applied.triggerMode, state.triggerMode);
        EXPECT_EQ (applied.midiMappings, state.midiMappings);
        EXPECT_EQ (applied.interactionMode, state.interactionMode);
        EXPECT_EQ (applied.version, state.version);
    }

    // A loop mapping alone replaces only the loop mapping.
    auto preset = presetWithBlocks (1);
    preset.loopMapping = presetMapping;
    const auto applied = state.withPreset (preset);
    EXPECT_EQ (applied.grainMapping, state.grainMapping);
    EXPECT_EQ (applied.loopMapping, presetMapping);
}

TEST (ProjectState, RegionsSharingAnIdentifierAreToldApartOnReading)
{
    // The second id is the first in lower case and counts as the same id. The first holder of each
    // id keeps it, and every later holder gets a new one.
    const json stored = json::parse (R"({
        "version": 4,
        "regions": [
            {"id": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "slot": 0, "start": 0, "end": 0.5},
            {"id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "slot": 1, "start": 0.5, "end": 1},
            {"id": "BBBBBBBB-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "slot": 2, "start": 0, "end": 1},
            {"id": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "slot": 3, "start": 0, "end": 1}
        ],
        "activeRegionID": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"
    })");

    auto state = ProjectState::fromJson (stored);
    ASSERT_EQ (state.regions.size(), 4u);
    EXPECT_EQ (state.regions[0].id, kIdA);
    EXPECT_EQ (state.regions[2].id, kIdB);

    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j)
            EXPECT_NE (state.regions[i].id, state.regions[j].id) << i << " " << j;

    // The region edited through the state is the one the snapshot makes active.
    ASSERT_NE (state.activeRegion(), nullptr);
    // "activeRegionID" still names slot 0's region, because that region kept the id.
    EXPECT_EQ (state.activeRegion()->slot, 0);
    EXPECT_EQ (state.snapshot().activeSlot, 0);

    state.setParameter (P::grainSize, 0.6);
    // The write lands on slot 0, the same region the snapshot shows.
    EXPECT_EQ (state.snapshot().findRegion (0)->parameters.grainSize, 0.6);

    // Written and read again, every identifier stays as it now is.
    const auto again = ProjectState::fromJson (state.toJson());

    // The replacement ids are now ordinary stored ids, so a second read keeps them.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ (again.regions[i].id, state.regions[i].id);
}

TEST (ProjectState, TheWriterPutsOptionalMembersOnlyWhenSet)
{
    ProjectState state;
    const auto bare = state.toJson();
    // An unset state writes only version, regions, midiMappings and global.
    EXPECT_EQ (bare.size(), 4u);
    EXPECT_EQ (bare["version"], 4);
    EXPECT_EQ (bare["regions"], json::array());
    EXPECT_EQ (bare["midiMappings"], json::array());
    EXPECT_TRUE (bare["global"].is_object());

    state.triggerMode = TriggerMode::momentary;
    state.midiMappings = { { 3, P::transpose } };
    state.audio = json::object();
    state.project = json::array();
    // Any carried value counts as set, even false or an empty list.
    state.motion = false;
    const auto written = state.toJson();
    EXPECT_EQ (written["triggerMode"], "momentary");
    EXPECT_EQ (written["midiMappings"], json::parse (R"([{"controller": 3, "parameter": "transpose"}])"));
    EXPECT_EQ (written["audio"], json::object());
    EXPECT_EQ (written["project"], json::array());
    EXPECT_EQ (written["motion"], false);
    // Members left unset are absent from the output rather than written as null.
    EXPECT_FALSE (written.contains ("interactionMode"));
    EXPECT_FALSE (written.contains ("activeRegionID"));

    // A trigger mode outside the enum's values is written as "momentary".
    state.triggerMode = static_cast<TriggerMode> (5);
    EXPECT_EQ (state.toJson()["triggerMode"], "momentary");
    state.triggerMode = TriggerMode::latch;
    EXPECT_EQ (state.toJson()["triggerMode"], "latch");
}

} // namespace
} // namespace quillmere
