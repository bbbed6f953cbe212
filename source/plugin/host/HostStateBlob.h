// The host-state blob: the plug-in's whole state as the one block of bytes a host keeps in
// its song, and the record it converts to and from. Pure functions; any thread.
#pragma once

#include "model/ProjectDocument.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::plugin
{

// Plain value; moving leaves the source's JSON values null.
struct HostState
{
    // The newest state this version of the program reads.
    static constexpr std::int32_t kNewestVersion = 1;
    static constexpr const char* kNewerVersionMessage = "This song was saved by a newer version of Quillmere.";

    std::int32_t version = 1;
    nlohmann::json project;                            // ProjectState JSON; null when none
    std::optional<std::string> sourceName;
    std::optional<std::string> sourceFingerprint;      // kept as read, checked where it is used
    std::optional<std::string> sourceSha256;
    std::optional<std::int64_t> sourceByteCount;       // never negative when read
    std::optional<std::string> libraryName;            // the project's name
    std::optional<std::string> projectOrigin;
    std::optional<SourceAudioDescription> sourceAudioFile;
    nlohmann::json interfaceJson;                      // carried through unchanged; null when absent
    std::optional<std::vector<std::uint8_t>> audio;    // the source file's bytes

    bool operator== (const HostState& other) const = default;
};

// The blob: "QLDS", container version 1, then "META", "PROJ" (when there is a project) and
// "AUDI" (when there is audio, also empty). Text that is not valid UTF-8 is written with
// U+FFFD in its place; writing never fails on any record.
std::vector<std::uint8_t> writeHostState (const HostState& state);

// Throws FormatError for a blob that is not a state of this program or is damaged (malformed),
// or one written by a newer version (newerVersion, checked before any chunk is read). JSON type
// errors and the source description reader's errors pass through.
HostState readHostState (const std::uint8_t* data, std::size_t size);

// Appends one chunk: the four tag bytes, the length as eight little-endian bytes, the payload.
void appendStateChunk (std::vector<std::uint8_t>& blob, std::string_view tag, const std::uint8_t* payload, std::size_t length);

// A save copies the source file into the blob only up to this size; larger sources are
// found again through the instance-source store or the user's own file.
inline constexpr std::int64_t kMaxEmbeddedSourceBytes = 33'554'432;

// The source file's bytes for a save to embed, or none: only when the recorded byte count is
// known and within 0..kMaxEmbeddedSourceBytes, and the file at the path, read now, is a
// regular file of at most that many bytes that reads whole. A negative or stale count never
// lets a larger file in. Session worker or host thread; the file is never read beyond the limit.
std::optional<std::vector<std::uint8_t>> sourceBytesToEmbed (const std::filesystem::path& sourceFile,
                                                             std::optional<std::int64_t> recordedByteCount);

} // namespace quillmere::plugin
