// Opening project packages (a ".quillmere" ZIP archive or a folder with the same content),
// and finding the source audio of a project whose audio was linked rather than included.
// Any thread; nothing is kept between calls.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmere::plugin
{

// The writer never writes a longer "project.json"; a longer one is refused before it is
// read, so a few megabytes of deflate cannot expand into gigabytes of JSON.
inline constexpr std::uint64_t kMaxProjectJsonBytes = 16'777'216;

// Bounds everything a package unpacks: the ZIP total, and a package folder's audio.
inline constexpr std::uint64_t kMaxPackageBytes = 4'000'000'000;

struct ProjectPackage
{
    std::string name;                                   // the package's stem
    ProjectDocument document;
    std::optional<std::vector<std::uint8_t>> embeddedAudio;
    std::string embeddedAudioName;                      // the audio's file name when embedded
};

// How much of the included audio openProjectPackage reads: its bytes, or only its name, for a
// caller that has already checked every entry and needs no copy of the audio.
enum class EmbeddedAudio
{
    read,
    located,
};

// With EmbeddedAudio::located, embeddedAudio stays empty and embeddedAudioName tells whether
// the audio is there. Throws FormatError: "the file can't be found", "the file holds no project.json",
// "the package holds no project.json", "project.json isn't JSON", "it is too large", every
// phrase of the ZIP reader, and whatever the document reader refuses (newerVersion for a newer
// version). A missing or unsafe "sourceAudio" only leaves the package without audio.
ProjectPackage openProjectPackage (const std::filesystem::path& path, EmbeddedAudio audio = EmbeddedAudio::read);

// Strict JSON, then the document reader.
ProjectDocument parseProjectJson (std::span<const std::uint8_t> bytes);

// Where the source audio of a linked project may be: the instance-source store first, then
// each candidate folder with everything below it.
struct SourceSearch
{
    std::vector<std::filesystem::path> candidateFolders;
    std::filesystem::path instanceSourceFolder; // may be empty
    // Asked before each folder entry is looked at; once it answers true the search gives up
    // and finds nothing. A walk over a large tree can take minutes, and a caller whose result
    // would be thrown away must not have to wait for it. Empty: the search always finishes.
    std::function<bool()> stopRequested {};

    // The first file that matches the description, or none.
    std::optional<std::filesystem::path> find (const SourceAudioDescription& description) const;

    // Size (through links) equal to byteCount, and SHA-256 equal to the description's in
    // either case. Anything but a readable regular file does not match; the file is hashed
    // only when its size matches.
    static bool matches (const SourceAudioDescription& description, const std::filesystem::path& file);
};

} // namespace quillmere::plugin
