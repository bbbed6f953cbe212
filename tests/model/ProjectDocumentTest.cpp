// "project.json": the document fixtures of both versions, the version the writer works
// out, the source audio description, the refusal of newer documents before anything else
// is read, and stored numbers too large for their 32-bit fields.
#include "model/ProjectDocument.h"

#include "ProjectFixtureFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace quillmere
{
namespace
{

using nlohmann::json;

// The value that every stored version or count beyond the int32 range is expected to read as.
constexpr auto kLargestInt32 = std::numeric_limits<std::int32_t>::max();

TEST (ProjectDocument, FixturesOfBothVersionsReadAsExpected)
{
    const auto first = ProjectDocument::fromJson (fixtures::readFixture ("document-v1.json"));
    EXPECT_EQ (first.projectVersion, 1);
    EXPECT_EQ (first.application, "Quillmere");
    EXPECT_EQ (first.origin, "plugin");
    EXPECT_EQ (first.sourceAudio, "Audio/take 1.wav");
    // Members in order: name, byte count, digest, sample rate, channel count, frame count.
    EXPECT_EQ (first.sourceAudioFile, (SourceAudioDescription {
        "take 1.wav", 1234567, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", 48000.0, 2, 300000 }));
    // The state comes out at version 4, whatever layout the fixture stored.
    EXPECT_EQ (first.state.version, 4);
    ASSERT_EQ (first.state.regions.size(), 1u);
    EXPECT_EQ (first.state.regions[0].slot, 1);
    // interactionMode is held as the JSON it was read from, nested arrays included.
    EXPECT_EQ (first.state.interactionMode, json::parse (R"({"depth": [[[0.5]]], "mode": "perform"})"));
    EXPECT_EQ (first.state.midiMappings, (std::vector<MidiMapping> { { 21, SynthesisParameter::grainSize } }));

    // Version 2 describes the audio without holding it; its state is converted from version 3.
    const auto second = ProjectDocument::fromJson (fixtures::readFixture ("document-v2.json"));
    EXPECT_EQ (second.projectVersion, 2);
    EXPECT_EQ (second.application, "Quillmere");
    EXPECT_EQ (second.origin, std::nullopt);
    EXPECT_EQ (second.sourceAudio, std::nullopt);
    // The digest text is kept as stored, not checked; the sample rate, channel count and frame
    // count are absent.
    EXPECT_EQ (second.sourceAudioFile, (SourceAudioDescription { "Field recording — Kyōto.m4a", 98765, "NOT-A-DIGEST", {}, {}, {} }));
    EXPECT_EQ (second.state.version, 4);
    ASSERT_EQ (second.state.regions.size(), 2u);

    for (const auto& region : second.state.regions)
        EXPECT_EQ (region.parameters.playbackMode, PlaybackMode::grain);
}

// The version written depends only on which audio members are set: 2 when the audio is only
// described, 1 otherwise, whatever version was read.
TEST (ProjectDocument, TheWrittenVersionSaysWhetherTheAudioIsOnlyDescribed)
{
    const SourceAudioDescription description { "a.wav", 10, "00", {}, {}, {} };

    struct Case
    {
        std::optional<std::string> sourceAudio;
        std::optional<SourceAudioDescription> sourceAudioFile;
        std::int32_t readVersion;
        int written;
    };

    // Only the first case, with a description and no source audio, writes 2; a read version of 2
    // or 7 has no effect on what is written.
    const Case cases[] = {
        { std::nullopt, description, 1, 2 },
        { "Audio/a.wav", description, 2, 1 },
        { std::nullopt, std::nullopt, 2, 1 },
        { "Audio/a.wav", std::nullopt, 7, 1 },
    };

    for (const auto& c : cases)
    {
        ProjectDocument document;
        document.projectVersion = c.readVersion;
        document.sourceAudio = c.sourceAudio;
        document.sourceAudioFile = c.sourceAudioFile;

        const auto written = document.toJson();
        EXPECT_EQ (written["projectVersion"], c.written);
        EXPECT_EQ (written.contains ("sourceAudio"), c.sourceAudio.has_value());
        EXPECT_EQ (written.contains ("sourceAudioFile"), c.sourceAudioFile.has_value());
        // origin is never written, even though it is read.
        EXPECT_FALSE (written.contains ("origin"));
        EXPECT_EQ (written["application"], "Quillmere");
        EXPECT_EQ (written["state"], document.state.toJson());
        // Reading the written document gives back the version that was written.
        EXPECT_EQ (ProjectDocument::fromJson (written).projectVersion, c.written);
    }
}

// Integer members accept whole floats and optional members accept null; counts outside the int32
// range saturate to its ends, and a frame count at the int64 maximum is kept.
TEST (ProjectDocument, TheSourceAudioDescriptionReadsAndWritesItsMembers)
{
    struct Case
    {
        const char* input;
        SourceAudioDescription expected;
    };

    const Case cases[] = {
        { R"({"name": "a.wav", "byteCount": 10, "sha256": "x"})", { "a.wav", 10, "x", {}, {}, {} } },
        { R"({"name": "", "byteCount": 0, "sha256": "", "sampleRate": null, "channelCount": null, "frameCount": null})", { "", 0, "", {}, {}, {} } },
        { R"({"name": "a", "byteCount": 10.0, "sha256": "x", "sampleRate": 44100, "channelCount": 2.0, "frameCount": 7.0})", { "a", 10, "x", 44100.0, 2, 7 } },
        { R"({"name": "a", "byteCount": -1, "sha256": "x", "sampleRate": 0.5, "channelCount": -3, "frameCount": 9223372036854775807})", { "a", -1, "x", 0.5, -3, std::numeric_limits<std::int64_t>::max() } },
        { R"({"name": "a", "byteCount": 1, "sha256": "x", "channelCount": 4294967298})", { "a", 1, "x", {}, kLargestInt32, {} } },
        { R"({"name": "a", "byteCount": 1, "sha256": "x", "channelCount": -4294967298})", { "a", 1, "x", {}, std::numeric_limits<std::int32_t>::min(), {} } },
    };

    for (const auto& c : cases)
    {
        const auto description = SourceAudioDescription::fromJson (json::parse (c.input));
        EXPECT_EQ (description, c.expected) << c.input;
        // Writing a description and reading it back gives the same description.
        EXPECT_EQ (SourceAudioDescription::fromJson (description.toJson()), description) << c.input;
    }

    const auto written = SourceAudioDescription { "a", 1, "x", {}, {}, {} }.toJson();
    // Absent optional members are left out of the written object, so only three keys remain.
    EXPECT_EQ (written, json::parse (R"({"byteCount": 1, "name": "a", "sha256": "x"})"));
}

TEST (ProjectDocument, OriginIsReadTolerantlyAndApplicationStrictly)
{
    // An origin that is not text is dropped silently and is not written back.
    const auto sevenOrigin = ProjectDocument::fromJson (json::parse (R"({"state": {}, "origin": 7})"));
    EXPECT_EQ (sevenOrigin.origin, std::nullopt);
    EXPECT_FALSE (sevenOrigin.toJson().contains ("origin"));

    const auto named = ProjectDocument::fromJson (json::parse (R"({"state": {}, "origin": "phone", "application": "Other"})"));
    EXPECT_EQ (named.origin, "phone");
    EXPECT_EQ (named.application, "Other");
    EXPECT_EQ (named.toJson()["application"], "Other");

    // An application that is not text, on the other hand, refuses the whole document.
    EXPECT_THROW (ProjectDocument::fromJson (json::parse (R"({"state": {}, "application": 7})")), FormatError);
}

// What a read refused with: its kind (none when it did not throw) and its message.
struct Refusal
{
    // The error kind, or empty when the read did not throw.
    std::optional<FormatError::Kind> kind;
    std::string message;

    // Named like the exception's member, so the tests can compare its message with EXPECT_STREQ.
    const char* what() const noexcept { return message.c_str(); }
};

// Runs the read and catches only FormatError; any other exception escapes and fails the test.
Refusal readError (const std::function<void()>& read)
{
    try
    {
        read();
    }
    catch (const FormatError& error)
    {
        // The message is copied into a string, so it outlives the caught exception.
        return { error.kind, error.what() };
    }

    // The message expected of a read that did not throw.
    return { std::nullopt, "no error" };
}

TEST (ProjectDocument, TheRefusalFixturesGiveTheirErrors)
{
    struct Case
    {
        const char* fixture;
        std::optional<FormatError::Kind> kind;
        const char* message;
    };

    const Case cases[] = {
        { "refused-newer-project.json", FormatError::Kind::newerVersion, "This project was saved by a newer version of Quillmere." },
        { "refused-newer-state.json", FormatError::Kind::newerVersion, "This project was saved by a newer version of Quillmere." },
        { "refused-state-version-text.json", FormatError::Kind::malformed, "\"version\" is not a whole number" },
        { "refused-null-state.json", FormatError::Kind::malformed, "project.json holds no project" },
    };

    for (const auto& c : cases)
    {
        const auto value = fixtures::readFixture (c.fixture);
        // The result is discarded, since only whether and how the read refuses matters here.
        const auto error = readError ([&] { (void) ProjectDocument::fromJson (value); });
        EXPECT_EQ (error.kind, c.kind) << c.fixture;
        EXPECT_STREQ (error.what(), c.message) << c.fixture;
    }
}

// Stored versions and counts beyond the 32-bit range are clamped before they are
// narrowed, so that none of them comes back as a small, familiar number.
TEST (ProjectDocument, NumbersBeyondTheirThirtyTwoBitsSaturate)
{
    struct Case
    {
        const char* what;
        std::function<void()> check;
    };

    // Expects the newer-version refusal with the message from ProjectDocument.
    const auto expectNewer = [] (const char* text)
    {
        const auto error = readError ([&] { (void) ProjectDocument::fromJson (json::parse (text)); });
        EXPECT_EQ (error.kind, FormatError::Kind::newerVersion) << text;
        EXPECT_STREQ (error.what(), ProjectDocument::kNewerVersionMessage) << text;
    };

    // 4294967297 is 2^32 + 1 and 4294967298 is 2^32 + 2; both saturate to the largest int32 and
    // are refused as newer. A whole float of 3.0 reads as project version 3, which is also
    // refused.
    const Case cases[] = {
        { "a project version that wraps to 1", [&] { expectNewer (R"({"projectVersion": 4294967297, "state": {}})"); } },
        { "a state version that wraps to 2", [&] { expectNewer (R"({"state": {"version": 4294967298}})"); } },
        { "the largest unsigned state version", [&] { expectNewer (R"({"state": {"version": 18446744073709551615}})"); } },
        { "a project version as a whole float", [&] { expectNewer (R"({"projectVersion": 3.0, "state": {}})"); } },
        { "a state read without its document keeps its newer version", []
          {
              // Read without a document, nothing refuses the version: it is kept as the largest
              // int32 and read as the newest layout, so the slot is kept and no conversion runs.
              const auto state = ProjectState::fromJson (json::parse (R"({"version": 4294967298,
                  "global": {"spaceMacro": 1, "playbackMode": "grain"},
                  "regions": [{"slot": 2, "start": 0, "end": 1}]})"));
              EXPECT_EQ (state.version, kLargestInt32);
              ASSERT_EQ (state.regions.size(), 1u);
              EXPECT_EQ (state.regions[0].slot, 2);                                   // read as a layout with regions
              EXPECT_EQ (state.regions[0].parameters.playbackMode, PlaybackMode::loop); // no shared values moved in
              EXPECT_FALSE (state.global.delayOn);                                    // no macros
              EXPECT_EQ (state.toJson()["version"], kLargestInt32);
          } },
        { "the largest unsigned state version, read directly", []
          {
              EXPECT_EQ (ProjectState::fromJson (json::parse (R"({"version": 18446744073709551615})")).version, kLargestInt32);
          } },
        { "a negative state version far below the range reads as the first layout", []
          {
              // This version saturates to the lowest int32 and is read as the oldest layout; the
              // conversion then brings it to version 4 and turns the empty region list into one
              // region.
              const auto state = ProjectState::fromJson (json::parse (R"({"version": -4294967294, "regions": []})"));
              EXPECT_EQ (state.version, 4);
              EXPECT_EQ (state.regions.size(), 1u);
          } },
        { "a controller that wraps to 1", []
          {
              // The saturated controller matches nothing, so the mapping is dropped rather than
              // read as controller 1.
              const auto state = ProjectState::fromJson (json::parse (R"({"version": 4, "midiMappings": [{"controller": 4294967297, "parameter": "gain"}]})"));
              EXPECT_TRUE (state.midiMappings.empty());
          } },
        { "a channel count that wraps to 2", []
          {
              const auto description = SourceAudioDescription::fromJson (json::parse (R"({"name": "a", "byteCount": 1, "sha256": "x", "channelCount": 4294967298})"));
              EXPECT_EQ (description.channelCount, kLargestInt32);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.check();
    }
}

// The project version and then the state version are checked first, so a newer document is refused
// even when other members would not read.
TEST (ProjectDocument, ANewerVersionIsFoundBeforeAnythingElseIsRead)
{
    struct Case
    {
        const char* input;
        std::optional<FormatError::Kind> kind;
        const char* message;
    };

    // Project versions up to 2 and state versions up to 4 read, negative values included; 3 and 5
    // are refused before application, sourceAudio, regions or triggerMode are looked at.
    const Case cases[] = {
        { R"({"projectVersion": 3, "state": {}, "application": 7, "sourceAudioFile": 1, "sourceAudio": []})", FormatError::Kind::newerVersion, ProjectDocument::kNewerVersionMessage },
        { R"({"state": {"version": 5, "regions": 5, "triggerMode": "no"}, "application": 7})", FormatError::Kind::newerVersion, ProjectDocument::kNewerVersionMessage },
        // Without a state there is nothing to refuse as newer.
        { R"({"projectVersion": 3})", FormatError::Kind::malformed, "project.json holds no project" },
        // The version is read strictly before the state is looked for.
        { R"({"projectVersion": "3"})", FormatError::Kind::malformed, "\"projectVersion\" is not a whole number" },
        // A state version that does not read is no version, and the state reader refuses it later.
        { R"({"state": {"version": 5.5}, "application": 7})", FormatError::Kind::malformed, "\"application\" is not text" },
        { R"({"state": {"version": "9"}})", FormatError::Kind::malformed, "\"version\" is not a whole number" },
        { R"({"state": 4})", FormatError::Kind::malformed, "the project is not an object" },
        { R"({"projectVersion": 2, "state": {"version": 4}})", std::nullopt, "no error" },
        { R"({"projectVersion": -7, "state": {"version": -7}})", std::nullopt, "no error" },
    };

    for (const auto& c : cases)
    {
        // Any FormatError is caught, and the exact message is compared as well as its kind.
        const auto error = readError ([&] { (void) ProjectDocument::fromJson (json::parse (c.input)); });
        EXPECT_EQ (error.kind, c.kind) << c.input;
        EXPECT_STREQ (error.what(), c.message) << c.input;
    }
}

} // namespace
} // namespace quillmere
