// The JSON of "project.json" and of the source audio description, with the refusal of
// documents written by a newer version.
#include "model/ProjectDocument.h"

#include "model/JsonReading.h"
#include "model/StoredNumbers.h"

namespace quillmere
{

namespace
{
    // A document that only describes its audio is the newer layout: older readers would
    // look for the audio inside the package.
    constexpr std::int32_t kVersionWithDescribedAudio = 2;
    constexpr std::int32_t kVersionWithIncludedAudio = 1;
} // namespace

nlohmann::json SourceAudioDescription::toJson() const
{
    auto object = nlohmann::json::object();
    object["name"] = name;
    object["byteCount"] = byteCount;
    object["sha256"] = sha256;

    if (sampleRate)
        object["sampleRate"] = *sampleRate;

    if (channelCount)
        object["channelCount"] = *channelCount;

    if (frameCount)
        object["frameCount"] = *frameCount;

    return object;
}

SourceAudioDescription SourceAudioDescription::fromJson (const nlohmann::json& value)
{
    requireObject (value, "the source audio's description");

    auto storedName = readText (value, "name");
    const auto storedByteCount = readWholeNumber (value, "byteCount");
    auto storedDigest = readText (value, "sha256");

    if (! storedName || ! storedByteCount || ! storedDigest)
        throwFormatError ("the source audio's description needs its name, size and SHA-256");

    SourceAudioDescription description;
    description.name = std::move (*storedName);
    description.byteCount = *storedByteCount;
    description.sha256 = std::move (*storedDigest);
    description.sampleRate = readNumber (value, "sampleRate");

    if (const auto channels = readWholeNumber (value, "channelCount"))
        description.channelCount = toInt32Clamped (*channels);

    description.frameCount = readWholeNumber (value, "frameCount");
    return description;
}

nlohmann::json ProjectDocument::toJson() const
{
    auto object = nlohmann::json::object();

    const bool audioOnlyDescribed = ! sourceAudio && sourceAudioFile;
    object["projectVersion"] = audioOnlyDescribed ? kVersionWithDescribedAudio : kVersionWithIncludedAudio;
    object["application"] = application;

    if (sourceAudio)
        object["sourceAudio"] = *sourceAudio;

    if (sourceAudioFile)
        object["sourceAudioFile"] = sourceAudioFile->toJson();

    if (origin)
        object["origin"] = *origin;

    object["state"] = state.toJson();
    return object;
}

ProjectDocument ProjectDocument::fromJson (const nlohmann::json& value)
{
    requireObject (value, "project.json");

    ProjectDocument document;
    document.projectVersion = toInt32Clamped (readWholeNumber (value, "projectVersion").value_or (1));

    const auto* storedState = findMember (value, "state");

    if (storedState == nullptr)
        throwFormatError ("project.json holds no project");

    // Refused before anything else is read: a newer layout may have moved or changed
    // whatever would be read next, and its message must not be a malformed-data one.
    const auto stateVersion = storedState->is_object()
                                ? readTolerantly ([&] { return readWholeNumber (*storedState, "version"); })
                                : std::nullopt;

    if (document.projectVersion > kNewestProjectVersion
        || (stateVersion && toInt32Clamped (*stateVersion) > ProjectState::kCurrentVersion))
        throw FormatError (FormatError::Kind::newerVersion, kNewerVersionMessage);

    document.application = readText (value, "application").value_or ("Quillmere");
    document.sourceAudio = readText (value, "sourceAudio");

    if (const auto* description = findMember (value, "sourceAudioFile"))
        document.sourceAudioFile = SourceAudioDescription::fromJson (*description);

    document.origin = readTolerantly ([&] { return readText (value, "origin"); });
    document.state = ProjectState::fromJson (*storedState);
    return document;
}

} // namespace quillmere
