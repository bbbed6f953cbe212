// Every refusal of the block, region, axis and mapping readers: the exact message and kind
// for each kind of bad input, including the reading functions' endings as these readers
// meet them.
#include "model/FormatError.h"
#include "model/GrainRegion.h"
#include "model/ParameterBlocks.h"
#include "model/PerformanceMapping.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quillmere
{
namespace
{

using nlohmann::json;

// Selects which of the five fromJson readers a case feeds, so a single table can hold refusals for
// the global block, region block, region, axis and mapping alike.
enum class Reader
{
    global,
    regionBlock,
    region,
    axis,
    mapping,
};

// Runs the chosen reader and discards what it returns, because only whether it throws matters; a
// reader that returns normally lets the loop below report "no error".
void read (Reader reader, const json& value)
{
    switch (reader)
    {
        // The void cast drops the parsed block on purpose, since no case here is meant to produce
        // one.
        case Reader::global: (void) GlobalParameters::fromJson (value); break;
        case Reader::regionBlock: (void) RegionParameters::fromJson (value); break;
        case Reader::region: (void) GrainRegion::fromJson (value); break;
        case Reader::axis: (void) MappingAxis::fromJson (value); break;
        case Reader::mapping: (void) PerformanceMapping::fromJson (value); break;
    }
}

// For each row, the test parses the input text, hands it to one reader, and requires a FormatError
// whose text matches the expected message exactly and whose kind is malformed.
TEST (RecordJsonRefusals, EachBadInputGivesItsExactMessage)
{
    struct Case
    {
        Reader reader;
        // The input must be valid JSON, since json::parse runs before the reader; text that fails
        // to parse throws a non-FormatError exception and fails the row.
        const char* input;
        // The message is compared character for character, so any rewording of a reader's message,
        // even of its grammar, breaks the matching row.
        const char* message;
    };

    using R = Reader;

    // Rows run top to bottom per reader. Ordering rows show that reading order decides the
    // message, not key order in the text: {"gain":"x","delayOn":3} reports delayOn because
    // switches are read first. The region-block rows show "level" and "transposeSemitones" are
    // read as region keys, yet the axis and mapping rows expect both refused as unknown
    // parameters. For ranges, one, three or non-numeric entries, or an object, all give "doesn't
    // read", while [0.8, 0.2] gives "runs backwards".
    const Case cases[] = {
        // Global block.
        { R::global, "[]", "the global parameters is not an object" },
        { R::global, "null", "the global parameters is not an object" },
        { R::global, R"({"delayOn": "yes"})", "\"delayOn\" is not true or false" },
        { R::global, R"({"reverbOn": 1})", "\"reverbOn\" is not true or false" },
        { R::global, R"({"rootNote": 61.5})", "\"rootNote\" is not a whole number" },
        { R::global, R"({"rootNote": "60"})", "\"rootNote\" is not a whole number" },
        { R::global, R"({"rootNote": true})", "\"rootNote\" is not a whole number" },
        { R::global, R"({"gain": "loud"})", "\"gain\" is not a number" },
        { R::global, R"({"layerShimmerWidth": [0.5]})", "\"layerShimmerWidth\" is not a number" },
        { R::global, R"({"driveOn": 0})", "\"driveOn\" is not true or false" },
        { R::global, R"({"chorusOn": "false"})", "\"chorusOn\" is not true or false" },
        { R::global, R"({"tempoOn": null, "diffusionOn": 1})", "\"diffusionOn\" is not true or false" },
        { R::global, R"({"layersOn": {}})", "\"layersOn\" is not true or false" },
        { R::global, R"({"layerSwitches": [true, 1]})", "\"layerSwitches\" is not a list of switches" },
        { R::global, R"({"layerSwitches": true})", "\"layerSwitches\" is not a list of switches" },
        { R::global, R"({"metronomeOn": "on"})", "\"metronomeOn\" is not true or false" },
        // The first failure in reading order wins: switches before parameters before layers.
        { R::global, R"({"gain": "x", "delayOn": 3})", "\"delayOn\" is not true or false" },
        { R::global, R"({"layerSwitches": 1, "chaos": "x"})", "\"chaos\" is not a number" },

        // Region block.
        { R::regionBlock, "\"grain\"", "a region's parameters is not an object" },
        { R::regionBlock, R"({"transposeSemitones": "up"})", "\"transposeSemitones\" is not a number" },
        { R::regionBlock, R"({"level": []})", "\"level\" is not a number" },
        { R::regionBlock, R"({"grainPitchSelection": false})", "\"grainPitchSelection\" is not a number" },
        { R::regionBlock, R"({"grainSizeSync": "1/4"})", "\"grainSizeSync\" is not a number" },

        // Region.
        { R::region, "null", "a region is not an object" },
        { R::region, "[1]", "a region is not an object" },
        { R::region, R"({"id": 5, "slot": 0, "start": 0, "end": 1})", "\"id\" is not text" },
        { R::region, R"({"id": "not-a-uuid", "slot": 0, "start": 0, "end": 1})", "a region's id is not a UUID" },
        { R::region, R"({"id": "{00000000-0000-4000-8000-000000000000}"})", "a region's id is not a UUID" },
        { R::region, R"({"slot": 2.5, "start": 0, "end": 1})", "\"slot\" is not a whole number" },
        { R::region, R"({"slot": "1", "start": 0, "end": 1})", "\"slot\" is not a whole number" },
        { R::region, R"({"slot": 0, "start": "0", "end": 1})", "\"start\" is not a number" },
        { R::region, R"({"slot": 0, "start": 0, "end": true})", "\"end\" is not a number" },
        { R::region, R"({"start": 0, "end": 1})", "a region needs its slot, start and end" },
        { R::region, R"({"slot": 0, "end": 1})", "a region needs its slot, start and end" },
        { R::region, R"({"slot": 0, "start": 0, "end": null})", "a region needs its slot, start and end" },
        { R::region, R"({"slot": 0, "start": 0, "end": 1, "parameters": []})", "a region's parameters is not an object" },
        { R::region, R"({"slot": 0, "start": 0, "end": 1, "parameters": {"speed": "fast"}})", "\"speed\" is not a number" },
        { R::region, R"({"slot": 0, "start": 0, "end": 1, "isSoloed": 1})", "\"isSoloed\" is not true or false" },
        { R::region, R"({"slot": 0, "start": 0, "end": 1, "isEnabled": "yes"})", "\"isEnabled\" is not true or false" },

        // Axis.
        { R::axis, "[]", "an axis is not an object" },
        { R::axis, "{}", "an axis needs its parameter" },
        { R::axis, R"({"parameter": null})", "an axis needs its parameter" },
        { R::axis, R"({"parameter": 3})", "\"parameter\" is not text" },
        { R::axis, R"({"parameter": "transposeSemitones"})", "an axis names an unknown parameter" },
        { R::axis, R"({"parameter": "level"})", "an axis names an unknown parameter" },
        { R::axis, R"({"parameter": "Transpose"})", "an axis names an unknown parameter" },
        { R::axis, R"({"parameter": " speed"})", "an axis names an unknown parameter" },

        // Mapping.
        { R::mapping, "1", "a performance mapping is not an object" },
        { R::mapping, "{}", "a performance mapping needs its axes" },
        { R::mapping, R"({"x": {"parameter": "speed"}})", "a performance mapping needs its axes" },
        { R::mapping, R"({"x": {"parameter": "speed"}, "y": null})", "a performance mapping needs its axes" },
        { R::mapping, R"({"x": {"parameter": "speed"}, "y": 3})", "an axis is not an object" },
        { R::mapping, R"({"x": {}, "y": {"parameter": "speed"}})", "an axis needs its parameter" },
        { R::mapping, R"({"x": {"parameter": "warp"}, "y": {}})", "an axis names an unknown parameter" },
        { R::mapping, R"({"yParameter": 7})", "\"yParameter\" is not text" },
        { R::mapping, R"({"yParameter": "warp"})", "a performance mapping names an unknown parameter" },
        { R::mapping, R"({"yParameter": "level"})", "a performance mapping names an unknown parameter" },
        { R::mapping, R"({"yParameter": "grainSize", "yRange": [0.1]})", "a performance mapping's range doesn't read" },
        { R::mapping, R"({"yParameter": "grainSize", "yRange": [0.1, 0.2, 0.3]})", "a performance mapping's range doesn't read" },
        { R::mapping, R"({"yParameter": "grainSize", "yRange": [0.1, "0.2"]})", "a performance mapping's range doesn't read" },
        { R::mapping, R"({"yParameter": "grainSize", "yRange": {"min": 0, "max": 1}})", "a performance mapping's range doesn't read" },
        { R::mapping, R"({"yParameter": "grainSize", "yRange": [0.8, 0.2]})", "a performance mapping's range runs backwards" },
        { R::mapping, R"({"yParameter": "grainSize", "invertY": "yes"})", "\"invertY\" is not true or false" },
    };

    // Every row runs even after an earlier one fails, because the failures below are non-fatal.
    for (const auto& c : cases)
    {
        // Attaches the input text to any failure in this iteration, so a failing row can be found
        // in the table.
        SCOPED_TRACE (c.input);

        try
        {
            // Parsing happens inside the try, so a JSON library exception lands in the general
            // handler rather than escaping the test.
            read (c.reader, json::parse (c.input));
            // Reaching this line means the reader accepted input that should have been refused.
            ADD_FAILURE() << "no error";
        }
        catch (const FormatError& e)
        {
            // what() must return exactly the table's message.
            EXPECT_STREQ (e.what(), c.message);
            // Every refusal in the table is expected to be of the malformed kind, whatever the
            // reader.
            EXPECT_EQ (e.kind, FormatError::Kind::malformed);
        }
        catch (const std::exception& e)
        {
            // FormatError is caught first, so this handler sees only other exceptions, such as the
            // JSON library's own errors.
            ADD_FAILURE() << "not a FormatError: " << e.what();
        }
    }
}

} // namespace
} // namespace quillmere
