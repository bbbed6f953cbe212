// The content of "project.json": the document's format version, the application that
// wrote it, how to find the source audio, where the project came from, and the project
// state. Also the description that identifies a source audio file.
#pragma once

#include "model/FormatError.h"
#include "model/ProjectState.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere
{

// Identifies a source audio file by name, size and SHA-256, so that it can be found and
// compared again. Plain value; any thread.
struct SourceAudioDescription
{
    std::string name;                       // the file's name
    std::int64_t byteCount = 0;             // the file's size
    std::string sha256;                     // 64 lower-case hexadecimal digits; not checked on reading
    std::optional<double> sampleRate;       // of the decoded audio
    std::optional<std::int32_t> channelCount;
    std::optional<std::int64_t> frameCount;

    nlohmann::json toJson() const;
    // Throws FormatError; name, size and digest are required.
    static SourceAudioDescription fromJson (const nlohmann::json& value);

    bool operator== (const SourceAudioDescription& other) const noexcept = default;
};

// Plain value; any thread.
struct ProjectDocument
{
    // The newest layouts this version of the program reads.
    static constexpr std::int32_t kNewestProjectVersion = 2;
    static constexpr const char* kNewerVersionMessage = "This project was saved by a newer version of Quillmere.";

    std::int32_t projectVersion = 1;           // as read; the writer works out what it writes
    std::string application = "Quillmere";
    std::optional<std::string> sourceAudio;    // "Audio/<file name>" when the package holds the audio
    std::optional<SourceAudioDescription> sourceAudioFile;
    std::optional<std::string> origin;         // "plugin" for a project started from an audio file
    ProjectState state;

    // "projectVersion" is 2 when the audio is described but not included, else 1.
    nlohmann::json toJson() const;
    // Throws FormatError: newerVersion for a document or state newer than this program reads,
    // found before anything else of the document is read; malformed for malformed data.
    static ProjectDocument fromJson (const nlohmann::json& value);
};

} // namespace quillmere
