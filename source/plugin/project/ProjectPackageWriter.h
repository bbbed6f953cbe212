// Saving a project as a package: a ZIP archive of stored entries ("project.json", then the
// source audio under "Audio/" when it travels with the project), written in a private folder
// beside the target and moved onto it in one rename. Any thread; nothing is kept between calls.
#pragma once

#include "model/ProjectDocument.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace quillmere::plugin
{

// Offsets and sizes of the archive are 32-bit fields; this keeps every one of them below
// 4,000,000,000.
inline constexpr std::uint64_t kMaxPackageSourceBytes = 3'999'999'999;

// What a read of the source audio found.
struct SourceDigest
{
    std::uint64_t byteCount = 0;
    std::uint32_t crc32 = 0;
    std::string sha256; // 64 lower-case hexadecimal digits
};

// One member of a written archive; size is both its compressed and uncompressed size.
struct PackageEntry
{
    std::string name;
    std::uint32_t crc32 = 0;
    std::uint32_t size = 0;
    std::uint32_t localHeaderOffset = 0;
};

// Reads the source in 1 MiB blocks (never whole), hashing it and, when an archive stream is
// given, copying it there. Throws std::runtime_error with a finished sentence. Only a regular
// file is opened, so a FIFO cannot block the save.
SourceDigest readSourceForPackage (const std::filesystem::path& source, std::ostream* archive = nullptr);

// Writes the package at target. With a source file the document describes it afresh, and
// unless linkOnly the audio is included under "Audio/". Throws FormatError (newerVersion) for a
// document newer than this program writes, std::runtime_error with a finished sentence, or
// std::filesystem::filesystem_error; on any failure the target is untouched and the private
// folder is gone.
void writeProjectPackage (const std::filesystem::path& target, ProjectDocument document,
                          const std::optional<std::filesystem::path>& source, bool linkOnly);

// Records the stream position as the entry's local-header offset, then writes the header.
void writeZipLocalHeader (std::ostream& archive, PackageEntry& entry);
void writeZipCentralHeader (std::ostream& archive, const PackageEntry& entry);

} // namespace quillmere::plugin
