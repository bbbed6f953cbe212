// Every refusal of the state, preset, source audio description and document readers: the
// exact message and kind for each kind of bad input, including the messages of the block,
// region and mapping readers as these readers meet them.
#include "model/FormatError.h"
#include "model/PresetState.h"
#include "model/ProjectDocument.h"
#include "model/ProjectState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quillmere
{
namespace
{

using nlohmann::json;

enum class Reader
{
    state,
    preset,
    description,
    document,
};

void read (Reader reader, const json& value)
{
    switch (reader)
    {
        case Reader::state: (void) ProjectState::fromJson (value); break;
        case Reader::preset: (void) PresetState::fromJson (value); break;
        case Reader::description: (void) SourceAudioDescription::fromJson (value); break;
        case Reader::document: (void) ProjectDocument::fromJson (value); break;
    }
}

TEST (ProjectRecordRefusals, EachBadInputGivesItsExactMessageAndKind)
{
    struct Case
    {
        Reader reader;
        // Parsed with nlohmann::json::parse before reading, so every input must be valid JSON. A
        // parse error is not a FormatError, so it would escape the catch below and fail the test.
        const char* input;
        const char* message;
        // Only rows refused for a too-new version name a kind. Every other row is expected to be
        // malformed.
        FormatError::Kind kind = FormatError::Kind::malformed;
    };

    using R = Reader;
    // Shared by every newerVersion row, whether the document's "projectVersion" or its state's
    // "version" is too high. 4294967297 is 2^32 + 1: narrowed to 32 bits it would read as 1 and
    // pass, so its row shows the value is compared at full width. "version": 5.0 is refused as
    // newer, not as "not a whole number", so a float with no fraction counts as whole there.
    const char* newer = "This project was saved by a newer version of Quillmere.";

    // State rows with no "version" go to the first layout's reader, the only one that reads
    // "selection" and "parameters". Each row under "Reading order" holds several faults, and its
    // message names the one checked first. Reordering a reader's checks therefore changes these
    // expectations. An id in braces, or empty, is refused as "not a UUID" just like text that is
    // no UUID at all.
    const Case cases[] = {
        // State.
        { R::state, "[]", "the project is not an object" },
        { R::state, "null", "the project is not an object" },
        { R::state, R"("state")", "the project is not an object" },
        { R::state, R"({"version": "5"})", "\"version\" is not a whole number" },
        { R::state, R"({"version": 4.5})", "\"version\" is not a whole number" },
        { R::state, R"({"version": true})", "\"version\" is not a whole number" },
        { R::state, R"({"version": 9e15})", "\"version\" is not a whole number" },
        { R::state, R"({"version": 4, "triggerMode": "Latch"})", "unknown trigger mode" },
        { R::state, R"({"version": 4, "triggerMode": "Momentary"})", "unknown trigger mode" },
        { R::state, R"({"version": 4, "triggerMode": ""})", "unknown trigger mode" },
        { R::state, R"({"version": 4, "triggerMode": 1})", "\"triggerMode\" is not text" },
        { R::state, R"({"version": 2, "regions": {}})", "the regions are not a list" },
        { R::state, R"({"version": 2, "regions": "A"})", "the regions are not a list" },
        { R::state, R"({"version": 2, "regions": [5]})", "a region is not an object" },
        { R::state, R"({"version": 4, "regions": [{"id": "A", "slot": 0, "start": 0, "end": 1}]})", "a region's id is not a UUID" },
        { R::state, R"({"version": 4, "regions": [{"slot": 0, "start": 0}]})", "a region needs its slot, start and end" },
        { R::state, R"({"version": 4, "regions": [{"slot": 0, "start": 0, "end": 1, "parameters": 5}]})", "a region's parameters is not an object" },
        { R::state, R"({"version": 4, "regions": [{"slot": 0, "start": 0, "end": 1, "parameters": {"level": "loud"}}]})", "\"level\" is not a number" },
        { R::state, R"({"version": 4, "global": []})", "the global parameters is not an object" },
        { R::state, R"({"version": 3, "global": {"delayOn": "yes"}})", "\"delayOn\" is not true or false" },
        { R::state, R"({"version": 4, "activeRegionID": 5})", "\"activeRegionID\" is not text" },
        { R::state, R"({"version": 4, "activeRegionID": "{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"})", "the active region is not a UUID" },
        { R::state, R"({"version": 4, "activeRegionID": ""})", "the active region is not a UUID" },
        { R::state, R"({"selection": {"start": 0.2}})", "the selection needs its start and end" },
        { R::state, R"({"selection": {"end": 0.2, "start": null}})", "the selection needs its start and end" },
        { R::state, R"({"selection": 5})", "the selection needs its start and end" },
        { R::state, R"({"selection": {"start": "0", "end": 1}})", "\"start\" is not a number" },
        { R::state, R"({"selection": {"start": 0, "end": [1]}})", "\"end\" is not a number" },
        { R::state, R"({"parameters": 5})", "the global parameters is not an object" },
        { R::state, R"({"parameters": {"gain": "x"}})", "\"gain\" is not a number" },
        { R::state, R"({"parameters": {"transposeSemitones": "x"}})", "\"transposeSemitones\" is not a number" },
        // Reading order: the trigger mode before the regions, the regions before the active region.
        { R::state, R"({"version": 2, "regions": 5, "triggerMode": "x"})", "unknown trigger mode" },
        { R::state, R"({"version": 2, "regions": 5, "activeRegionID": "x", "global": 5})", "the global parameters is not an object" },
        { R::state, R"({"version": 2, "regions": 5, "activeRegionID": "x"})", "the regions are not a list" },
        { R::state, R"({"parameters": 5, "selection": 5, "triggerMode": 5})", "\"triggerMode\" is not text" },

        // Preset.
        { R::preset, "[]", "a preset is not an object" },
        { R::preset, "3", "a preset is not an object" },
        { R::preset, R"({"id": 5})", "\"id\" is not text" },
        { R::preset, R"({"name": ["Glass"]})", "\"name\" is not text" },
        { R::preset, R"({"category": 3})", "\"category\" is not text" },
        { R::preset, R"({"global": "x"})", "the global parameters is not an object" },
        { R::preset, R"({"global": {"tempo": "fast"}})", "\"tempo\" is not a number" },
        { R::preset, R"({"regions": {}})", "a preset's regions are not a list" },
        { R::preset, R"({"regions": 0})", "a preset's regions are not a list" },
        { R::preset, R"({"regions": [{}, 1]})", "a region's parameters is not an object" },
        { R::preset, R"({"regions": [{"grainSize": "big"}]})", "\"grainSize\" is not a number" },
        { R::preset, R"({"version": "3"})", "\"version\" is not a whole number" },
        { R::preset, R"({"version": 2.5})", "\"version\" is not a whole number" },
        // Reading order: the regions before the version.
        { R::preset, R"({"version": "3", "regions": {}})", "a preset's regions are not a list" },
        { R::preset, R"({"name": 1, "id": 2})", "\"id\" is not text" },

        // Source audio description.
        { R::description, "[]", "the source audio's description is not an object" },
        { R::description, R"("a.wav")", "the source audio's description is not an object" },
        { R::description, R"({"name": "a", "byteCount": 1})", "the source audio's description needs its name, size and SHA-256" },
        { R::description, R"({"name": "a", "sha256": "x"})", "the source audio's description needs its name, size and SHA-256" },
        { R::description, R"({"byteCount": 1, "sha256": "x", "name": null})", "the source audio's description needs its name, size and SHA-256" },
        { R::description, R"({"name": 1, "byteCount": 1, "sha256": "x"})", "\"name\" is not text" },
        { R::description, R"({"name": "a", "byteCount": 1.5, "sha256": "x"})", "\"byteCount\" is not a whole number" },
        { R::description, R"({"name": "a", "byteCount": "1", "sha256": "x"})", "\"byteCount\" is not a whole number" },
        { R::description, R"({"name": "a", "byteCount": 1, "sha256": 7})", "\"sha256\" is not text" },
        { R::description, R"({"name": "a", "byteCount": 1, "sha256": "x", "sampleRate": "48k"})", "\"sampleRate\" is not a number" },
        { R::description, R"({"name": "a", "byteCount": 1, "sha256": "x", "channelCount": 2.5})", "\"channelCount\" is not a whole number" },
        { R::description, R"({"name": "a", "byteCount": 1, "sha256": "x", "frameCount": false})", "\"frameCount\" is not a whole number" },
        // A mistyped member is found before a missing one is noticed.
        { R::description, R"({"byteCount": "1"})", "\"byteCount\" is not a whole number" },

        // Document.
        { R::document, "[]", "project.json is not an object" },
        { R::document, "null", "project.json is not an object" },
        { R::document, "{}", "project.json holds no project" },
        { R::document, R"({"state": null})", "project.json holds no project" },
        { R::document, R"({"projectVersion": 3, "state": {}})", newer, FormatError::Kind::newerVersion },
        { R::document, R"({"projectVersion": 4294967297, "state": {}})", newer, FormatError::Kind::newerVersion },
        { R::document, R"({"state": {"version": 5}})", newer, FormatError::Kind::newerVersion },
        { R::document, R"({"state": {"version": 5.0}})", newer, FormatError::Kind::newerVersion },
        { R::document, R"({"state": {"version": "5"}})", "\"version\" is not a whole number" },
        { R::document, R"({"state": 4})", "the project is not an object" },
        { R::document, R"({"state": []})", "the project is not an object" },
        { R::document, R"({"projectVersion": "1", "state": {}})", "\"projectVersion\" is not a whole number" },
        { R::document, R"({"projectVersion": 1.5, "state": {}})", "\"projectVersion\" is not a whole number" },
        { R::document, R"({"state": {}, "application": 7})", "\"application\" is not text" },
        { R::document, R"({"state": {}, "sourceAudio": 7})", "\"sourceAudio\" is not text" },
        { R::document, R"({"state": {}, "sourceAudioFile": "a.wav"})", "the source audio's description is not an object" },
        { R::document, R"({"state": {}, "sourceAudioFile": {"name": "a"}})", "the source audio's description needs its name, size and SHA-256" },
        { R::document, R"({"state": {"version": 4, "regions": 1}})", "the regions are not a list" },
        // Reading order: application, then the audio, then the state.
        { R::document, R"({"state": 4, "sourceAudioFile": 1, "application": 7})", "\"application\" is not text" },
        { R::document, R"({"state": 4, "sourceAudioFile": 1})", "the source audio's description is not an object" },
    };

    // Every row runs even after one fails. SCOPED_TRACE adds the input text to any failure so the
    // row can be found.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);

        try
        {
            // The reader must throw. Reaching the next line means it accepted the input.
            read (c.reader, json::parse (c.input));
            ADD_FAILURE() << "no error";
        }
        catch (const FormatError& error)
        {
            // An exact text comparison, so any change to a reader's wording must be copied into
            // these rows.
            EXPECT_STREQ (error.what(), c.message);
            // A FormatError with the right message but the wrong kind still fails. Exceptions of
            // other types are not caught here and end the test.
            EXPECT_EQ (error.kind, c.kind);
        }
    }
}

} // namespace
} // namespace quillmere
