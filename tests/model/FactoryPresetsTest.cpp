// The factory presets: the list against its fixed table, one read per process, the stored
// text checked key by key and value by value, the three presets whose values are fixed, and
// the compiled-in text against its file and the script that writes it.
#include "model/FactoryPresets.h"

#include "model/FactoryPresetText.h"
#include "model/ParameterText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;
using nlohmann::ordered_json;

struct Pad
{
    const char* key = nullptr; // "grainMapping", "loopMapping", or nullptr for none
    P x = P::grainPosition;
    double xMin = 0.0, xMax = 1.0;
    P y = P::grainSize;
    double yMin = 0.0, yMax = 1.0;
};

// Key is null, so ListIsTheTableInOrder expects both grainMapping and loopMapping to be absent.
constexpr Pad kNoPad {};
// Rows using this pad expect it under "loopMapping" with transpose 0.25..0.75 on x and
// filterCutoff 0.3..1.0 on y. RhythmicLockHoldsItsValues also compares that preset's loop mapping
// with defaultMapping (PlaybackMode::loop). Both tests can pass only while these numbers equal
// that default.
constexpr Pad kLoopPad { "loopMapping", P::transpose, 0.25, 0.75, P::filterCutoff, 0.3, 1.0 };

// Every grain pad in the table puts grainPosition over its full 0..1 range on x, so only the y
// axis and its range vary from row to row.
constexpr Pad grainPad (P y, double yMin, double yMax)
{
    return { "grainMapping", P::grainPosition, 0.0, 1.0, y, yMin, yMax };
}

// One factory preset as the list must hold it. Row i is compared with both factoryPresets()[i] and
// the stored text's element i, so the table order is the required list order.
struct Row
{
    const char* id;
    const char* name;
    const char* category;
    const char* modes; // one letter per region block: g grain, l loop
    Pad pad;
};

// 40 rows grouped by category. Glacier is row 4, counting from 0. A row whose modes has four
// letters, such as "gggg" or "gglg", expects four regions in that order of playback modes.
const Row kTable[] = {
    { "factory.soft-pad", "Soft Pad", "ambient", "g", kNoPad },
    { "factory.glass-cathedral", "Glass Cathedral", "ambient", "g", kNoPad },
    { "factory.shimmer-bloom", "Shimmer Bloom", "ambient", "g", kNoPad },
    { "factory.velvet-air", "Velvet Air", "ambient", "g", kNoPad },
    { "factory.glacier", "Glacier", "ambient", "g", kNoPad },
    { "factory.cloud-chamber", "Cloud Chamber", "ambient", "g", grainPad (P::filterCutoff, 0.3, 1.0) },
    { "factory.tape-nebula", "Tape Nebula", "texture", "l", kNoPad },
    { "factory.dust-cloud", "Dust Cloud", "texture", "g", kNoPad },
    { "factory.stereo-orbit", "Stereo Orbit", "texture", "g", grainPad (P::stereoSpread, 0.0, 1.0) },
    { "factory.reverse-texture", "Reverse Texture", "texture", "g", kNoPad },
    { "factory.ensemble", "Ensemble", "texture", "g", kNoPad },
    { "factory.grit", "Grit", "texture", "g", kNoPad },
    { "factory.rhythmic-lock", "Rhythmic Lock", "rhythmic", "l", kLoopPad },
    { "factory.pointillist", "Pointillist", "rhythmic", "g", kNoPad },
    { "factory.pulse-echo", "Pulse Echo", "rhythmic", "l", kNoPad },
    { "factory.clockwork", "Clockwork", "rhythmic", "g", kNoPad },
    { "factory.sub-pulse", "Sub Pulse", "rhythmic", "l", kLoopPad },
    { "factory.beat-slicer", "Beat Slicer", "rhythmic", "g", grainPad (P::grainPositionJitter, 0.0, 1.0) },
    { "factory.micro-stutter", "Micro Stutter", "glitch", "g", kNoPad },
    { "factory.broken-machine", "Broken Machine", "glitch", "g", grainPad (P::filterCutoff, 0.3, 1.0) },
    { "factory.bit-shards", "Bit Shards", "glitch", "g", kNoPad },
    { "factory.gate-buzz", "Gate Buzz", "glitch", "g", grainPad (P::grainDensity, 0.2, 1.0) },
    { "factory.deep-drift", "Deep Drift", "drone", "g", grainPad (P::filterCutoff, 0.3, 1.0) },
    { "factory.frozen-choir", "Frozen Choir", "drone", "gggg", grainPad (P::grainSize, 0.18, 0.8) },
    { "factory.sub-bed", "Sub Bed", "drone", "g", kNoPad },
    { "factory.choir-of-fifths", "Choir of Fifths", "drone", "gggg", kNoPad },
    { "factory.tidal", "Tidal", "drone", "g", kNoPad },
    { "factory.reverse-swarm", "Reverse Swarm", "experimental", "g", kNoPad },
    { "factory.alien-vox", "Alien Vox", "experimental", "g", grainPad (P::filterCutoff, 0.3, 1.0) },
    { "factory.slow-motion", "Slow Motion", "experimental", "g", kNoPad },
    { "factory.extreme-chaos", "Extreme Chaos", "experimental", "g", kNoPad },
    { "factory.kaleidoscope", "Kaleidoscope", "experimental", "gglg", kNoPad },
    { "factory.poly-glass", "Poly Glass", "keys", "g", kNoPad },
    { "factory.dream-keys", "Dream Keys", "keys", "l", kNoPad },
    { "factory.pluck-cloud", "Pluck Cloud", "keys", "g", kNoPad },
    { "factory.felt-piano", "Felt Piano", "keys", "l", kNoPad },
    { "factory.bowed-strings", "Bowed Strings", "keys", "g", kNoPad },
    { "factory.sub-bass", "Sub Bass", "keys", "g", kNoPad },
    { "factory.clean-sampler", "Clean Sampler", "keys", "l", kNoPad },
    { "factory.music-box", "Music Box", "keys", "g", kNoPad },
};

PlaybackMode modeOf (char letter)
{
    // Any letter other than 'l' maps to grain, so a mistyped letter in modes silently expects a
    // grain region.
    return letter == 'l' ? PlaybackMode::loop : PlaybackMode::grain;
}

const PresetState& presetNamed (const std::string& name)
{
    // Linear search of the shared list, which returns a reference into it. When names repeat, the
    // first match wins.
    for (const auto& preset : factoryPresets())
        if (preset.name == name)
            return preset;

    // Throwing makes gtest report an unknown or misspelt name as a failed test, instead of the
    // code going on with no preset.
    throw std::runtime_error ("no factory preset named " + name);
}

std::vector<std::string> keysOf (const ordered_json& object)
{
    // The object is ordered_json, which keeps keys in the order they were written. Comparing the
    // returned vector with an expected list therefore checks order as well as membership.
    std::vector<std::string> keys;

    for (const auto& item : object.items())
        keys.push_back (item.key());

    return keys;
}

std::vector<std::string> expectedGlobalKeys()
{
    // The eleven switch and choice keys come first and in this order, ahead of every parameter
    // key.
    std::vector<std::string> keys { "filterType", "delayOn", "reverbOn", "driveOn", "chorusOn", "tempoOn",
                                    "diffusionOn", "layersOn", "layerSwitches", "metronomeOn", "rootNote" };

    // Non-region parameters follow in allParameters() order.
    // StoredTextHasEveryKeyInOrderWithLegalValues asserts 57 keys in all, which leaves 46
    // parameter keys after the 11 fixed ones.
    for (auto p : allParameters())
        if (! isRegionParameter (p))
            keys.emplace_back (parameterKey (p));

    return keys;
}

std::vector<std::string> expectedRegionKeys()
{
    // playbackMode leads, then each region parameter under its regionKey name. The expected total
    // of 53 means 52 region parameters.
    std::vector<std::string> keys { "playbackMode" };

    for (auto p : allParameters())
        if (isRegionParameter (p))
            keys.emplace_back (regionKey (p));

    return keys;
}

// The stored number must be written as a floating-point number and be a value that the
// constraint keeps exactly, so that reading the text changes nothing.
void expectLegalValue (const ordered_json& object, std::string_view key, P p, const std::string& where)
{
    // at() throws on a missing key, which gtest records as a failure of the whole test instead of
    // a crash.
    const auto& value = object.at (std::string (key));
    // ASSERT here returns only from this helper. The caller's loop goes on checking the remaining
    // keys, and the float check still counts as a failure.
    ASSERT_TRUE (value.is_number_float()) << where << " " << key;

    const double stored = value.get<double>();
    // A value outside the parameter's range, or one the constraint would move, comes back
    // different and fails here. Such a value would change silently the first time the preset is
    // read.
    EXPECT_EQ (constrainValue (p, stored), stored) << where << " " << key;
}

ordered_json storedPresets()
{
    // Parses the compiled-in text on every call, independently of factoryPresets(), with key order
    // kept so that the order checks can see it.
    return ordered_json::parse (factoryPresetText());
}

std::string fileText (const std::filesystem::path& path)
{
    // Opened in binary mode so the bytes are compared exactly, with no newline translation. A file
    // that cannot be opened reads as empty, and this then shows up as a size difference.
    std::ifstream stream (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

std::string standardOutputOf (const std::string& command)
{
    std::string output;
    // POSIX popen runs the command through the shell and gives its standard output only. A failed
    // popen returns an empty string without failing here, and the caller's comparison then fails.
    FILE* pipe = popen (command.c_str(), "r");

    if (pipe == nullptr)
        return output;

    std::array<char, 4096> buffer {};

    // Each pass assigns read and stops at the first zero-byte read, so the whole output is
    // gathered in 4096-byte pieces whatever its length.
    for (std::size_t read; (read = std::fread (buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append (buffer.data(), read);

    // pclose gives the command's exit status, so a script that fails or a missing python3 is
    // reported with the command line even when some output arrived.
    EXPECT_EQ (pclose (pipe), 0) << command;
    return output;
}

//==============================================================================
TEST (FactoryPresets, ListIsTheTableInOrder)
{
    const auto& presets = factoryPresets();
    // Asserted first, so that indexing kTable with i below cannot run past either list.
    ASSERT_EQ (presets.size(), std::size (kTable));

    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        const auto& row = kTable[i];
        // Every failure inside the loop carries the preset's name.
        SCOPED_TRACE (row.name);

        EXPECT_EQ (preset.id, row.id);
        EXPECT_EQ (preset.name, row.name);
        EXPECT_EQ (categoryKey (preset.category), row.category);
        // Every factory preset is expected at version 3.
        EXPECT_EQ (preset.version, 3);

        const std::string modes = row.modes;
        // Stops this test when the region count is wrong, before regions[slot] could be read out
        // of range.
        ASSERT_EQ (preset.regions.size(), modes.size());

        for (std::size_t slot = 0; slot < modes.size(); ++slot)
            EXPECT_EQ (preset.regions[slot].playbackMode, modeOf (modes[slot])) << "slot " << slot;

        // Empty when the row has no pad. Otherwise both axes are expected not inverted, matching
        // the "isInverted": false that the stored-text test requires.
        const auto expectedPad = row.pad.key == nullptr
            ? std::optional<PerformanceMapping>()
            : PerformanceMapping { MappingAxis (row.pad.x, row.pad.xMin, row.pad.xMax, false),
                                   MappingAxis (row.pad.y, row.pad.yMin, row.pad.yMax, false) };
        // A row with a pad has it in exactly one of the two fields, chosen by its key.
        const bool isGrainPad = row.pad.key != nullptr && std::string (row.pad.key) == "grainMapping";

        // For kLoopPad, isGrainPad is false, so grainMapping must be empty and loopMapping must
        // equal the pad. For kNoPad both expectations come out empty.
        EXPECT_EQ (preset.grainMapping, isGrainPad ? expectedPad : std::nullopt);
        EXPECT_EQ (preset.loopMapping, isGrainPad ? std::nullopt : expectedPad);
    }
}

TEST (FactoryPresets, ReadOncePerProcessAndShared)
{
    // Taking the address lets the test check that later calls return the very same object, not
    // just an equal one.
    const auto* first = &factoryPresets();
    const auto countAfterFirst = factoryPresetParseCount();
    // At least 1 and not exactly 1, because the counter covers the whole process and an earlier
    // test may already have caused the read.
    EXPECT_GE (countAfterFirst, 1u);

    const auto* second = &factoryPresets();
    EXPECT_EQ (first, second);
    // An unchanged count shows that the second call reused the first read instead of parsing
    // again.
    EXPECT_EQ (factoryPresetParseCount(), countAfterFirst);

    // A read of its own parses again and gives equal presets (ids are stored, not drawn).
    const auto reread = loadFactoryPresets();
    // loadFactoryPresets parses on its own each time, adding exactly one to the counter.
    EXPECT_EQ (factoryPresetParseCount(), countAfterFirst + 1);
    ASSERT_EQ (reread.size(), first->size());

    for (std::size_t i = 0; i < reread.size(); ++i)
    {
        // Ids must match between the two reads. A loader that made up ids during parsing would
        // fail here.
        EXPECT_EQ (reread[i].id, (*first)[i].id);
        EXPECT_TRUE (reread[i].global == (*first)[i].global) << reread[i].name;
        EXPECT_EQ (reread[i].regions, (*first)[i].regions) << reread[i].name;
    }

    // The separate read does not replace the shared list.
    EXPECT_EQ (&factoryPresets(), first);
}

TEST (FactoryPresets, CallersArrivingTogetherShareOneRead)
{
    const auto countBefore = factoryPresetParseCount();

    // Eight threads ask for the list at nearly the same moment, to catch a first read that is not
    // guarded.
    constexpr int kCallers = 8;
    std::array<const std::vector<PresetState>*, kCallers> lists {};
    std::vector<std::thread> callers;

    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back ([&lists, i] { lists[static_cast<std::size_t> (i)] = &factoryPresets(); });

    // Joining before reading lists makes every thread's write visible to this thread.
    for (auto& caller : callers)
        caller.join();

    for (const auto* list : lists)
        EXPECT_EQ (list, lists[0]);

    // The result is 0 if an earlier test already loaded the list and 1 if these callers caused the
    // read. 2 or more would mean that callers arriving together each parsed the text.
    EXPECT_LE (factoryPresetParseCount() - countBefore, 1u);
    EXPECT_EQ (lists[0]->size(), std::size (kTable));
}

TEST (FactoryPresets, StoredTextHasEveryKeyInOrderWithLegalValues)
{
    const auto stored = storedPresets();
    ASSERT_TRUE (stored.is_array());
    // Keeps kTable[i] in range for every stored element.
    ASSERT_EQ (stored.size(), std::size (kTable));

    const auto globalKeys = expectedGlobalKeys();
    const auto regionKeys = expectedRegionKeys();
    // Pinning both counts makes adding or removing a parameter fail here, before the per-preset
    // key lists are compared.
    ASSERT_EQ (globalKeys.size(), 57u);
    ASSERT_EQ (regionKeys.size(), 53u);

    for (std::size_t i = 0; i < stored.size(); ++i)
    {
        const auto& preset = stored[i];
        const auto& row = kTable[i];
        SCOPED_TRACE (row.name);

        // Top-level keys in written order. The pad key is appended last, and only for rows that
        // have a pad, so a stray mapping, a missing mapping or one in the wrong place all fail the
        // order check.
        std::vector<std::string> presetKeys { "version", "id", "name", "category", "global", "regions" };

        if (row.pad.key != nullptr)
            presetKeys.emplace_back (row.pad.key);

        ASSERT_EQ (keysOf (preset), presetKeys);
        // Checked apart from the value, because json compares 3.0 and 3 as equal and a float
        // version would otherwise pass.
        EXPECT_TRUE (preset["version"].is_number_integer());
        EXPECT_EQ (preset["version"], 3);

        const auto& global = preset["global"];
        ASSERT_EQ (keysOf (global), globalKeys);
        // The stored filter type must be a key that filterTypeFromKey recognises.
        EXPECT_TRUE (filterTypeFromKey (global["filterType"].get<std::string>()).has_value());

        for (const char* key : { "delayOn", "reverbOn", "driveOn", "chorusOn", "tempoOn", "diffusionOn", "layersOn", "metronomeOn" })
            EXPECT_TRUE (global[key].is_boolean()) << key;

        // Exactly four layer switches, each a boolean.
        ASSERT_EQ (global["layerSwitches"].size(), 4u);

        for (const auto& layerSwitch : global["layerSwitches"])
            EXPECT_TRUE (layerSwitch.is_boolean());

        // As with version, this guards against 60.0 passing the equality check.
        EXPECT_TRUE (global["rootNote"].is_number_integer());
        EXPECT_EQ (global["rootNote"], 60);

        for (auto p : allParameters())
            if (! isRegionParameter (p))
                expectLegalValue (global, parameterKey (p), p, "global");

        const auto& regions = preset["regions"];
        // One stored region per letter in the row's modes string.
        ASSERT_EQ (regions.size(), std::string (row.modes).size());

        for (std::size_t slot = 0; slot < regions.size(); ++slot)
        {
            const auto& region = regions[slot];
            const auto where = "region " + std::to_string (slot);
            ASSERT_EQ (keysOf (region), regionKeys) << where;
            // playbackMode is stored as the text "loop" or "grain", derived from the table letter.
            EXPECT_EQ (region["playbackMode"], modeOf (row.modes[slot]) == PlaybackMode::loop ? "loop" : "grain") << where;

            for (auto p : allParameters())
                if (isRegionParameter (p))
                    expectLegalValue (region, regionKey (p), p, where);
        }

        if (row.pad.key != nullptr)
        {
            const auto& pad = preset[row.pad.key];
            // A pad object holds x then y, and nothing more.
            ASSERT_EQ (keysOf (pad), (std::vector<std::string> { "x", "y" }));

            for (const auto& axis : { pad["x"], pad["y"] })
            {
                // Each axis holds parameter, range and isInverted in that order. Its range has two
                // floats, and it is never inverted in the factory set.
                ASSERT_EQ (keysOf (axis), (std::vector<std::string> { "parameter", "range", "isInverted" }));
                ASSERT_EQ (axis["range"].size(), 2u);
                EXPECT_TRUE (axis["range"][0].is_number_float() && axis["range"][1].is_number_float());
                EXPECT_EQ (axis["isInverted"], false);
            }
        }
    }
}

TEST (FactoryPresets, ReadingTheTextChangesNothing)
{
    // The blocks and pads written back out equal the stored objects: no value was moved by
    // the constraint, no key was missing, none was left unread.
    const auto stored = storedPresets();
    const auto& presets = factoryPresets();
    ASSERT_EQ (stored.size(), presets.size());

    // Converts to plain json, which keeps object keys sorted. Comparison then checks keys and
    // values but not their order, which the previous test covers.
    const auto plain = [] (const ordered_json& value) { return nlohmann::json::parse (value.dump()); };

    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        SCOPED_TRACE (preset.name);

        // Writing the parsed block back out must give the stored object. A key that was missing,
        // moved by the constraint or left unread would make the two differ.
        EXPECT_EQ (preset.global.toJson(), plain (stored[i]["global"]));

        for (std::size_t slot = 0; slot < preset.regions.size(); ++slot)
            EXPECT_EQ (preset.regions[slot].toJson(), plain (stored[i]["regions"][slot])) << "slot " << slot;

        // Only mappings that are present are compared. Whether each one should be present is
        // checked in ListIsTheTableInOrder.
        if (preset.grainMapping)
        {
            EXPECT_EQ (preset.grainMapping->toJson(), plain (stored[i]["grainMapping"]));
        }

        if (preset.loopMapping)
        {
            EXPECT_EQ (preset.loopMapping->toJson(), plain (stored[i]["loopMapping"]));
        }
    }
}

//==============================================================================
struct Value
{
    // Parameter and raw value to set, a pair for the brace lists in the preset tests below.
    P parameter;
    double value;
};

GlobalParameters globalWith (std::initializer_list<Value> values)
{
    // Starts from a default block and sets only the listed parameters. Every parameter not listed
    // must therefore still hold its default in the preset for the equality to pass.
    GlobalParameters block;

    for (const auto& v : values)
        block.set (v.parameter, v.value);

    return block;
}

RegionParameters regionWith (PlaybackMode mode, std::initializer_list<Value> values)
{
    RegionParameters block;
    // The playback mode is set before the parameters, as each region's mode is part of what is
    // compared.
    block.playbackMode = mode;

    for (const auto& v : values)
        block.set (v.parameter, v.value);

    return block;
}

void expectBlocks (const PresetState& preset, const GlobalParameters& global, const std::vector<RegionParameters>& regions)
{
    SCOPED_TRACE (preset.name);
    // Both blocks are dumped as JSON on failure, so the differing value can be found by eye.
    EXPECT_TRUE (preset.global == global) << preset.global.toJson().dump() << "\n" << global.toJson().dump();
    // Asserted first, so that indexing regions[slot] stays in range for both lists.
    ASSERT_EQ (preset.regions.size(), regions.size());

    for (std::size_t slot = 0; slot < regions.size(); ++slot)
        EXPECT_TRUE (preset.regions[slot] == regions[slot])
            << "slot " << slot << "\n" << preset.regions[slot].toJson().dump() << "\n" << regions[slot].toJson().dump();
}

TEST (FactoryPresets, SoftPadHoldsItsValues)
{
    auto global = globalWith ({ { P::gain, 0.75 }, { P::filterCutoff, 3200 }, { P::filterResonance, 0.05 },
                                { P::delayFeedback, 0.35 }, { P::delayMix, 0.16 }, { P::reverbSize, 0.75 },
                                { P::reverbDecay, 4 }, { P::reverbMix, 0.12 }, { P::noteAttack, 0.25 },
                                { P::noteRelease, 1.8 }, { P::chorusMix, 0.18 }, { P::diffusionAmount, 0.35 },
                                { P::diffusionSize, 0.6 }, { P::layerAirLevel, 0.22 } });
    // The filter type and on/off switches are fields of their own, not parameters, so they are set
    // directly after globalWith.
    global.filterType = FilterType::lowPass;
    global.reverbOn = global.chorusOn = global.diffusionOn = global.layersOn = true;
    global.layerSwitches = { true, true, false, false };

    const auto region = regionWith (PlaybackMode::grain,
                                    { { P::grainSize, 0.45 }, { P::grainDensity, 22 }, { P::grainPositionJitter, 0.12 },
                                      { P::grainPitchJitter, 0.05 }, { P::stereoSpread, 0.65 }, { P::grainSizeVariation, 0.15 },
                                      { P::scanMode, 2 }, { P::scanRate, 0.06 }, { P::lfo1Target, 6 }, { P::lfo1Rate, 0.07 },
                                      { P::lfo1Depth, 0.18 }, { P::grainLevelVariation, 0.15 } });

    const auto& preset = presetNamed ("Soft Pad");
    expectBlocks (preset, global, { region });
    // Soft Pad has no pad mapping of either kind.
    EXPECT_FALSE (preset.grainMapping.has_value());
    EXPECT_FALSE (preset.loopMapping.has_value());
}

TEST (FactoryPresets, RhythmicLockHoldsItsValues)
{
    // Only these seven global values differ from the defaults. Every switch stays at its default.
    const auto global = globalWith ({ { P::gain, 0.95 }, { P::delayTime, 0.375 }, { P::delayFeedback, 0.35 },
                                      { P::delayMix, 0.16 }, { P::reverbSize, 0.3 }, { P::reverbDecay, 1 },
                                      { P::reverbMix, 0.15 } });

    const auto region = regionWith (PlaybackMode::loop,
                                    { { P::loopCrossfade, 0.005 }, { P::scanMode, 1 }, { P::scanSync, 10 }, { P::grainSync, 4 },
                                      { P::overlapMode, 2 }, { P::grainOverlap, 0.7 }, { P::grainShape, 2 }, { P::lfo1Shape, 3 },
                                      { P::lfo1Target, 7 }, { P::lfo1Depth, 0.35 }, { P::lfo1Sync, 4 }, { P::loopSync, 3 },
                                      { P::spawnSync, 1 } });

    const auto& preset = presetNamed ("Rhythmic Lock");
    expectBlocks (preset, global, { region });
    // The loop pad must be exactly the default loop mapping.
    EXPECT_EQ (preset.loopMapping, defaultMapping (PlaybackMode::loop));
    EXPECT_FALSE (preset.grainMapping.has_value());
}

TEST (FactoryPresets, FrozenChoirHoldsItsValues)
{
    // Apart from the switches below, the global block is all defaults.
    GlobalParameters global;
    global.reverbOn = global.chorusOn = global.diffusionOn = global.layersOn = true;
    global.layerSwitches = { true, true, false, false };

    std::vector<RegionParameters> regions;

    // Four grain regions, identical except for transpose: unison, +7, +12 and -12.
    for (double transpose : { 0.0, 7.0, 12.0, -12.0 })
        regions.push_back (regionWith (PlaybackMode::grain,
                                       { { P::transpose, transpose }, { P::grainSize, 0.22 }, { P::grainDensity, 45 },
                                         { P::grainPositionJitter, 0.02 }, { P::grainPitchJitter, 0.15 },
                                         { P::stereoSpread, 0.8 }, { P::regionLevel, 0.8 }, { P::grainPitchMode, 6 },
                                         { P::lfo1Target, 2 }, { P::lfo1Rate, 0.08 }, { P::lfo1Depth, 0.15 } }));

    expectBlocks (presetNamed ("Frozen Choir"), global, regions);
}

// Checks traits rather than exact values, so that a preset can be retuned while still matching its
// name.
TEST (FactoryPresets, SoundsFollowTheirNames)
{
    struct Case
    {
        const char* name;
        const char* expectation;
        std::function<bool (const PresetState&)> holds;
    };

    // Returns a copy of the first region only. Each preset named in the cases has a single region
    // in the table.
    const auto region = [] (const PresetState& preset) { return preset.regions[0]; };

    const Case cases[] = {
        { "Sub Bass", "low-pass below 300 Hz, pitched down",
          [&] (const PresetState& p) { return p.global.filterType == FilterType::lowPass && p.global.filterCutoff < 300.0 && region (p).transpose < 0.0; } },
        { "Sub Bed", "low-pass below 300 Hz, pitched down",
          [&] (const PresetState& p) { return p.global.filterType == FilterType::lowPass && p.global.filterCutoff < 300.0 && region (p).transpose < 0.0; } },
        { "Micro Stutter", "tiny synced grains at a high rate",
          [&] (const PresetState& p) { return region (p).grainSize <= 0.02 && region (p).grainDensity >= 50.0 && region (p).spawnSync == 1.0; } },
        { "Music Box", "bright, an octave or more up, notes that die away",
          [&] (const PresetState& p) { return p.global.filterType == FilterType::highPass && region (p).transpose >= 12.0 && p.global.noteSustain == 0.0; } },
        { "Extreme Chaos", "chaos high",
          [&] (const PresetState& p) { return p.global.chaos >= 0.8; } },
        { "Reverse Texture", "grains played backwards",
          [&] (const PresetState& p) { return region (p).grainReverse >= 0.8; } },
        { "Reverse Swarm", "dense grains, mostly backwards",
          [&] (const PresetState& p) { return region (p).grainReverse >= 0.5 && region (p).grainDensity >= 50.0; } },
        { "Grit", "driven hard",
          [&] (const PresetState& p) { return p.global.driveOn && p.global.driveAmount >= 12.0; } },
        { "Glacier", "slow to start and to fade, long reverb",
          [&] (const PresetState& p) { return p.global.noteAttack >= 1.0 && p.global.reverbOn && p.global.reverbDecay >= 8.0; } },
        { "Pluck Cloud", "no sustain, a filter that closes",
          [&] (const PresetState& p) { return p.global.noteSustain == 0.0 && p.global.filterEnvelope > 0.0; } },
        { "Clean Sampler", "the sample as it is: no filter, no effect, no layer",
          [&] (const PresetState& p) { const auto& g = p.global; return g.filterType == FilterType::off && ! (g.delayOn || g.reverbOn || g.driveOn || g.chorusOn || g.diffusionOn || g.layersOn); } },
    };

    // presetNamed throws for a name missing from the list, so a renamed preset fails this test,
    // not just its case.
    for (const auto& c : cases)
        EXPECT_TRUE (c.holds (presetNamed (c.name))) << c.name << ": " << c.expectation;
}

//==============================================================================
// Where two texts first differ, for a message that stays short on a 150 KB text.
std::string firstDifference (const std::string& a, const std::string& b)
{
    // Returning an empty string when the texts are equal lets the caller compare the result with
    // "", so gtest prints only the short description on failure.
    if (a == b)
        return {};

    const auto mismatch = std::mismatch (a.begin(), a.end(), b.begin(), b.end());
    // When one text is a prefix of the other, the offset is the shorter text's length. substr at
    // that offset is then empty, e.g. "ab" against "abc" gives offset 2 and shows "" against "c".
    const auto offset = static_cast<std::size_t> (mismatch.first - a.begin());
    return "sizes " + std::to_string (a.size()) + " and " + std::to_string (b.size()) + ", first difference at byte "
         + std::to_string (offset) + ": \"" + a.substr (offset, 40) + "\" against \"" + b.substr (offset, 40) + "\"";
}

TEST (FactoryPresets, CompiledTextIsTheResourceFileAsItsScriptWritesIt)
{
    // The repository root is taken as the parent of the test source directory. resources and
    // scripts are found from there.
    const auto root = std::filesystem::path (QUILLMERE_TEST_SOURCE_DIR).parent_path();
    const auto compiled = std::string (factoryPresetText());

    // The compiled-in text must equal the resource file byte for byte.
    EXPECT_EQ (firstDifference (compiled, fileText (root / "resources" / "factory-presets.json")), "");

    const auto script = root / "scripts" / "make_factory_presets.py";
    // The script runs with "-" as its argument, and its standard output must match the compiled
    // text. Any change to the file or to the script shows up here until the two agree again.
    EXPECT_EQ (firstDifference (compiled, standardOutputOf ("python3 \"" + script.string() + "\" -")), "")
        << "resources/factory-presets.json differs from what scripts/make_factory_presets.py writes";
}

} // namespace
} // namespace quillmere
