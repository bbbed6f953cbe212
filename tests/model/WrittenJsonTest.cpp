// The JSON written for parameter blocks, regions and mappings, judged by Python's json
// module: keys in ascending code-point order and every number of the right kind. Reading
// the written text back gives the same records.
#include "ProjectFixtureFiles.h"

#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"
#include "model/PerformanceMapping.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using nlohmann::json;

// A value part-way up the parameter's travel, or the other end of its range where that
// lands on the default (two-way choices).
double busyValue (SynthesisParameter p, double position)
{
    const double value = fromNormalisedConstrained (p, position);

    if (value != defaultValue (p))
        return value;

    const auto range = parameterRange (p);
    // When the default sits at the top of the range, the bottom is used; otherwise the top is
    // used.
    return defaultValue (p) == range.max ? range.min : range.max;
}

// Every parameter away from its default, every switch flipped.
GlobalParameters busyGlobal()
{
    GlobalParameters block;

    for (auto p : allParameters())
        block.set (p, busyValue (p, 0.37));

    block.filterType = FilterType::bandPass;
    block.delayOn = true;
    block.reverbOn = true;
    block.driveOn = true;
    block.chorusOn = true;
    block.tempoOn = false;
    block.diffusionOn = true;
    block.layersOn = true;
    block.layerSwitches = { false, true, true, false };
    block.metronomeOn = true;
    block.rootNote = 43;
    return block;
}

RegionParameters busyRegionBlock()
{
    RegionParameters block;

    for (auto p : allParameters())
        block.set (p, busyValue (p, 0.61));

    block.playbackMode = PlaybackMode::grain;
    return block;
}

GrainRegion busyRegion()
{
    // 0.7300000000000001 needs many significant digits, so the readback test also checks that
    // doubles keep their exact value through the text. Each call draws a new identifier, so two
    // busy regions are never equal.
    return GrainRegion (Uuid::random(), 2, 0.7300000000000001, 0.1, false, true, busyRegionBlock());
}

PerformanceMapping busyMapping()
{
    return { MappingAxis (SynthesisParameter::chaos, 0.1, 0.3, true),
             MappingAxis (SynthesisParameter::loopFadeOut, 0.0, 0.8, false) };
}

struct WrittenFile
{
    std::string name;
    json value;
};

std::filesystem::path outputFolder()
{
    // create_directories raises no error when the folder already exists, so this can run before
    // every write.
    const auto folder = std::filesystem::path (QUILLMERE_TEST_BINARY_DIR) / "model" / "written-json";
    std::filesystem::create_directories (folder);
    return folder;
}

std::filesystem::path write (const WrittenFile& file)
{
    const auto path = outputFolder() / (file.name + ".json");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream (path) << file.value.dump (2);
    return path;
}

json readFile (const std::filesystem::path& path)
{
    std::ifstream in (path);
    // json::parse throws on malformed text, which fails the calling test.
    return json::parse (in);
}

fixtures::CommandResult runKindCheck (const std::vector<std::filesystem::path>& files)
{
    // Keys passed with --int must hold integers and keys passed with --bool must hold booleans.
    // The faulty cases below show that a whole number under any other key, or a boolean under an
    // undeclared key, is refused. The directory macro is joined by literal concatenation, so it
    // must expand to a string literal.
    std::string command = "python3 \"" QUILLMERE_TEST_SOURCE_DIR "/model/check_json_kinds.py\" --int slot --int rootNote";

    for (const char* key : { "delayOn", "reverbOn", "driveOn", "chorusOn", "tempoOn", "diffusionOn", "layersOn",
                             "layerSwitches", "metronomeOn", "isEnabled", "isSoloed", "isInverted" })
        command += std::string (" --bool ") + key;

    // Paths are quoted so folders with spaces still reach the script as single arguments.
    for (const auto& file : files)
        command += " \"" + file.string() + "\"";

    return fixtures::runCommand (command);
}

TEST (WrittenJson, KeysAreSortedAndNumbersHaveTheirKinds)
{
    const WrittenFile files[] = {
        { "global-default", GlobalParameters().toJson() },
        { "global-busy", busyGlobal().toJson() },
        { "region-block-default", RegionParameters().toJson() },
        { "region-block-busy", busyRegionBlock().toJson() },
        { "region-default", GrainRegion().toJson() },
        { "region-busy", busyRegion().toJson() },
        { "mapping-grain", defaultMapping (PlaybackMode::grain).toJson() },
        { "mapping-loop", defaultMapping (PlaybackMode::loop).toJson() },
        { "mapping-busy", busyMapping().toJson() },
        { "regions-list", json::array ({ busyRegion().toJson(), GrainRegion().toJson() }) },
    };

    std::vector<std::filesystem::path> paths;

    for (const auto& file : files)
        paths.push_back (write (file));

    const auto result = runKindCheck (paths);
    EXPECT_EQ (result.status, 0) << result.output;
    // rfind from position 0 tests for a prefix. The 10 matches the ten entries in files, so a file
    // skipped by the script also fails.
    EXPECT_EQ (result.output.rfind ("ok: files=10 ", 0), 0u) << result.output;
}

// The checker itself must catch the faults it exists for, or a pass above means nothing.
TEST (WrittenJson, TheKindCheckRefusesWrongKindsAndOrder)
{
    const WrittenFile faulty[] = {
        { "faulty-whole-parameter", json::parse (R"({"grainPitchMask": 145})") },
        { "faulty-float-slot", json::parse (R"({"slot": 2.0})") },
        { "faulty-number-switch", json::parse (R"({"delayOn": 1})") },
        { "faulty-undeclared-switch", json::parse (R"({"gain": true})") },
        { "faulty-switch-list", json::parse (R"({"layerSwitches": [true, 0]})") },
    };

    std::vector<std::filesystem::path> paths;

    for (const auto& file : faulty)
        paths.push_back (write (file));

    // Written as text, since the library would sort the keys.
    paths.push_back (outputFolder() / "faulty-order.json");
    std::ofstream (paths.back()) << R"({"start": 0.0, "end": 1.0})";

    // One run for all: every file must be named in a fault line of its own.
    const auto result = runKindCheck (paths);
    // Non-zero exit status means the checker found at least one fault.
    EXPECT_NE (result.status, 0);

    for (const auto& path : paths)
        EXPECT_NE (result.output.find (path.string()), std::string::npos) << path << "\n" << result.output;
}

TEST (WrittenJson, WholeParameterValuesAreWrittenAsFloats)
{
    const auto text = RegionParameters().toJson().dump();
    // dump() without indentation writes "key":value with no spaces, so exact substrings can be
    // searched for. Whole parameter values appear as floats, while rootNote is an integer followed
    // by a comma.
    EXPECT_NE (text.find ("\"grainPitchMask\":145.0"), std::string::npos) << text;
    EXPECT_NE (text.find ("\"grainSync\":6.0"), std::string::npos) << text;
    EXPECT_NE (GlobalParameters().toJson().dump().find ("\"rootNote\":60,"), std::string::npos);
}

TEST (WrittenJson, ReadingTheWrittenTextBackGivesEqualRecords)
{
    const auto global = busyGlobal();
    const auto block = busyRegionBlock();
    const auto region = busyRegion();
    const auto mapping = busyMapping();

    const auto globalPath = write ({ "readback-global", global.toJson() });
    const auto blockPath = write ({ "readback-block", block.toJson() });
    const auto regionPath = write ({ "readback-region", region.toJson() });
    const auto mappingPath = write ({ "readback-mapping", mapping.toJson() });

    EXPECT_EQ (GlobalParameters::fromJson (readFile (globalPath)), global);
    // Defaults must also survive a round trip directly, without a file in between.
    EXPECT_EQ (GlobalParameters::fromJson (GlobalParameters().toJson()), GlobalParameters());
    EXPECT_EQ (RegionParameters::fromJson (readFile (blockPath)), block);
    EXPECT_EQ (RegionParameters::fromJson (RegionParameters().toJson()), RegionParameters());
    EXPECT_EQ (GrainRegion::fromJson (readFile (regionPath)), region);
    EXPECT_EQ (PerformanceMapping::fromJson (readFile (mappingPath)), mapping);

    for (auto mode : { PlaybackMode::grain, PlaybackMode::loop })
        EXPECT_EQ (PerformanceMapping::fromJson (defaultMapping (mode).toJson()), defaultMapping (mode));
}

// The busy blocks would not test much if they matched the defaults anywhere.
TEST (WrittenJson, TheBusyBlocksDifferFromTheDefaultsEverywhere)
{
    const GlobalParameters global;
    const RegionParameters block;

    for (auto p : allParameters())
    {
        // Each parameter is checked against the block that holds it: region parameters against the
        // region block, the rest against the global block.
        if (isRegionParameter (p))
            EXPECT_NE (busyRegionBlock().get (p), block.get (p)) << parameterKey (p);
        else
            EXPECT_NE (busyGlobal().get (p), global.get (p)) << parameterKey (p);
    }
}

} // namespace
} // namespace quillmere
