// Every project fixture read, written, read and written again gives the same text, and
// the written text passes python's json as an independent judge: keys in ascending order
// at every level, every number of its kind, and the carried values as they were read.
#include "model/ProjectDocument.h"
#include "model/ProjectState.h"

#include "ProjectFixtureFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using nlohmann::json;
using namespace quillmere::fixtures;

// Read with ProjectState::fromJson. Each name must exist in the fixture folder, because
// readFixture throws on a file it cannot open.
const char* const kStateFixtures[] = {
    "state-v1.json", "state-v1-selection.json", "state-v2.json", "state-v2-macro-text.json",
    "state-v3.json", "state-v4.json", "state-v4-performance-mapping.json",
};

// Told apart from the state fixtures only by the "document-" prefix that isDocument looks for.
const char* const kDocumentFixtures[] = { "document-v1.json", "document-v2.json" };

bool isDocument (const std::string& fixture)
{
    // rfind from position 0 can only match at the start, so this is a prefix test:
    // "document-v1.json" gives true, "state-v4.json" false.
    return fixture.rfind ("document-", 0) == 0;
}

// One read and one write through the reader that fits the fixture. writtenText uses the shared
// indent, so two results compare byte for byte.
std::string readAndWrite (const std::string& fixture, const json& value)
{
    return writtenText (isDocument (fixture) ? ProjectDocument::fromJson (value).toJson()
                                             : ProjectState::fromJson (value).toJson());
}

// States first, then documents. The size of this list is the file count the python checkers must
// report.
std::vector<std::string> allFixtures()
{
    std::vector<std::string> names (std::begin (kStateFixtures), std::end (kStateFixtures));
    names.insert (names.end(), std::begin (kDocumentFixtures), std::end (kDocumentFixtures));
    return names;
}

// Builds the shared front of the kind checker's command. Each --int key must be written as an
// integer, each --bool key as true or false, and each --carried key's value may hold any kinds.
// Callers append the paths of the files to check.
std::string kindCheckCommand()
{
    std::string command = "python3 " + scriptPath ("check_json_kinds.py");

    for (const char* key : { "projectVersion", "version", "slot", "controller", "byteCount", "channelCount",
                             "frameCount", "rootNote" })
        command += std::string (" --int ") + key;

    for (const char* key : { "delayOn", "reverbOn", "driveOn", "chorusOn", "tempoOn", "diffusionOn", "layersOn",
                             "layerSwitches", "metronomeOn", "isEnabled", "isSoloed", "isInverted" })
        command += std::string (" --bool ") + key;

    for (const char* key : { "audio", "interactionMode", "motion", "randomizeMode", "project" })
        command += std::string (" --carried ") + key;

    return command;
}

// Documents nest the state under "state", while state fixtures are the state itself, so both yield
// the same regions list.
json stateOf (const json& written)
{
    return written.contains ("state") ? written.at ("state") : written;
}

// This checker takes its files in pairs: the fixture as read, then the text written from it.
std::string carriedCheckCommand()
{
    return "python3 " + scriptPath ("check_carried_values.py");
}

TEST (ProjectRoundTrip, WritingWhatWasReadIsStable)
{
    for (const auto& fixture : allFixtures())
    {
        SCOPED_TRACE (fixture);
        const auto first = readAndWrite (fixture, readFixture (fixture));
        const auto firstValue = json::parse (first);
        // Reads the first written text back, not the fixture. Equal results prove that a second
        // pass changes nothing.
        const auto second = readAndWrite (fixture, firstValue);
        EXPECT_EQ (second, first);

        // Regions without ids got theirs at the first read and kept them at the second.
        const auto firstRegions = stateOf (firstValue)["regions"];
        const auto secondRegions = stateOf (json::parse (second))["regions"];
        ASSERT_EQ (firstRegions.size(), secondRegions.size());

        for (std::size_t i = 0; i < firstRegions.size(); ++i)
        {
            // Every region carries an id after the first write, including regions whose fixture
            // gave none.
            ASSERT_TRUE (firstRegions[i].contains ("id"));
            EXPECT_EQ (secondRegions[i]["id"], firstRegions[i]["id"]);
        }
    }
}

TEST (ProjectRoundTrip, PythonFindsTheWrittenTextInOrder)
{
    auto kindCommand = kindCheckCommand();
    auto carriedCommand = carriedCheckCommand();
    const auto fixtureNames = allFixtures();

    for (const auto& fixture : fixtureNames)
    {
        // Written into the build tree as "written-<fixture>". The kind command gets the written
        // path alone, the carried command the fixture and written paths as a pair.
        const auto writtenPath = writeFile ("written-" + fixture, readAndWrite (fixture, readFixture (fixture)));
        kindCommand += " " + quoted (writtenPath);
        carriedCommand += " " + quoted (fixturePath (fixture)) + " " + quoted (writtenPath);
    }

    const auto kinds = runCommand (kindCommand);
    EXPECT_EQ (kinds.status, 0) << kinds.output;
    // A prefix test: the line must begin "ok: files=N ", where N is the fixture count, and the
    // rest of the line may vary.
    EXPECT_EQ (kinds.output.rfind ("ok: files=" + std::to_string (fixtureNames.size()) + " ", 0), 0u) << kinds.output;

    // Five values in the fixture that carries them all, one in the first document.
    const auto carried = runCommand (carriedCommand);
    EXPECT_EQ (carried.status, 0) << carried.output;
    // Unlike the kind check, the whole output is compared, including the count of carried values
    // and the newline.
    EXPECT_EQ (carried.output, "ok: pairs=" + std::to_string (fixtureNames.size()) + " carried=6\n");
}

TEST (ProjectRoundTrip, TheWrittenTextHasItsNumbersInTheirForms)
{
    // Substring checks on the raw text. 48000.0 stays a float though it is whole, "2," shows an
    // integer followed by another member, and "0.5\n" can only match a last member.
    const auto text = readAndWrite ("document-v1.json", readFixture ("document-v1.json"));

    for (const char* form : { "\"sampleRate\": 48000.0", "\"channelCount\": 2,", "\"projectVersion\": 1,",
                              "\"frameCount\": 300000", "\"controller\": 21,", "\"start\": 0.5\n" })
        EXPECT_NE (text.find (form), std::string::npos) << form;

    const auto state = readAndWrite ("state-v4.json", readFixture ("state-v4.json"));

    // 18446744073709551615 is 2^64 − 1 and 9223372036854775808 is 2^63; both must keep every
    // digit. Negative zero keeps its sign. The non-ASCII texts must appear as raw UTF-8, not as
    // escapes.
    for (const char* form : { "18446744073709551615", "\"zero\": -0.0", "\"tenth\": 0.1", "\"whole\": 3,",
                              "9223372036854775808", "Nachtzug — Ω", "Grüße, 音楽 🎛", "\"version\": 4\n" })
        EXPECT_NE (state.find (form), std::string::npos) << form;
}

// The judges must catch the faults they exist for, or a pass above means nothing.
TEST (ProjectRoundTrip, TheCheckersRefuseWhatTheyShould)
{
    struct Case
    {
        const char* read;
        const char* written;
    };

    // Each pair must be refused: an integer turned float, a lost zero sign, a float nested in a
    // list, a large integer off by one, a dropped member, an object that gained a member, and a
    // written file that gained a carried member. The null pair has two identical texts and is
    // still expected to be named.
    const Case carriedFaults[] = {
        { R"({"audio": 3})", R"({"audio": 3.0})" },
        { R"({"audio": -0.0})", R"({"audio": 0.0})" },
        { R"({"motion": [1, [2]]})", R"({"motion": [1, [2.0]]})" },
        { R"({"project": 18446744073709551615})", R"({"project": 18446744073709551614})" },
        { R"({"randomizeMode": "ä"})", R"({})" },
        { R"({"interactionMode": null})", R"({"interactionMode": null})" },
        { R"({"state": {"audio": {"a": 1}}})", R"({"state": {"audio": {"a": 1, "b": 2}}})" },
        { R"({"audio": 0.1})", R"({"audio": 0.1, "project": 1})" },
    };

    // One run for all: every written file must be named in a fault line of its own.
    auto carriedCommand = carriedCheckCommand();
    // Paths of the written files in the current batch. Each must appear in the output followed by
    // ":".
    std::vector<std::filesystem::path> faulty;
    // Keeps counting into the kind batch, so those files carry numbers after the carried ones.
    int index = 0;

    for (const auto& c : carriedFaults)
    {
        const auto name = std::to_string (index++) + ".json";
        faulty.push_back (writeFile ("carried-fault-written-" + name, c.written));
        carriedCommand += " " + quoted (writeFile ("carried-fault-read-" + name, c.read)) + " " + quoted (faulty.back());
    }

    const auto carried = runCommand (carriedCommand);
    // One run checks all pairs. Any fault gives a non-zero status, so the per-path checks below
    // show that none was missed.
    EXPECT_NE (carried.status, 0);

    for (const auto& path : faulty)
        EXPECT_NE (carried.output.find (path.string() + ":"), std::string::npos) << path << "\n" << carried.output;

    // A whole float for an --int key, a float integer key, an integer-valued float version under
    // "state", and keys out of ascending order inside a carried value and inside list items. Key
    // order is checked even where kinds are not.
    const char* const kindFaults[] = {
        R"({"sampleRate": 48000})",
        R"({"channelCount": 2.0})",
        R"({"state": {"version": 4.0}})",
        R"({"audio": {"b": 1, "a": 2}})",
        R"({"motion": [{"y": 1, "x": 2}]})",
    };

    auto kindCommand = kindCheckCommand();
    faulty.clear();

    for (const char* text : kindFaults)
    {
        faulty.push_back (writeFile ("kind-fault-" + std::to_string (index++) + ".json", text));
        kindCommand += " " + quoted (faulty.back());
    }

    const auto kinds = runCommand (kindCommand);
    EXPECT_NE (kinds.status, 0);

    for (const auto& path : faulty)
        EXPECT_NE (kinds.output.find (path.string()), std::string::npos) << path << "\n" << kinds.output;

    // Carried values may hold any kinds at all.
    const auto anyKindsPath = writeFile ("kind-carried.json", R"({"audio": {"a": 1, "b": true, "c": [2, 0.5]}, "version": 4})");
    // A fresh command, so none of the fault files above is checked in this run.
    const auto anyKinds = runCommand (kindCheckCommand() + " " + quoted (anyKindsPath));
    EXPECT_EQ (anyKinds.status, 0) << anyKinds.output;
}

} // namespace
} // namespace quillmere
