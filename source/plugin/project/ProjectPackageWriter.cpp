// The package writer: the source read twice (to describe it, then to copy it), the JSON, a
// minimal ZIP writer of stored entries, and the private folder that keeps the target
// untouched until the final rename.
#include "plugin/project/ProjectPackageWriter.h"

#include "model/AsciiFolding.h"
#include "model/FileNames.h"
#include "model/FormatError.h"
#include "model/Uuid.h"
#include "plugin/project/ProjectPackage.h"
#include "plugin/platform/DurableFiles.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/platform/SystemFailure.h"
#include "plugin/project/Sha256.h"
#include "plugin/project/TemporaryFolder.h"

#include <zlib.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

constexpr int kTemporaryFolderAttempts = 8;

constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = 0x0314;  // Unix, 2.0
constexpr std::uint16_t kUtf8NamesFlag = 0x0800;
constexpr std::uint16_t kDate1980 = 0x0021;       // 1 January 1980, time 0
constexpr std::uint32_t kRegularFileMode = 0x81A4; // -rw-r--r--

// Little-endian fields appended to a header under construction.
class HeaderBytes
{
public:
    HeaderBytes& u16 (std::uint16_t value)
    {
        bytes.push_back (static_cast<char> (value & 0xff));
        bytes.push_back (static_cast<char> (value >> 8));
        return *this;
    }

    HeaderBytes& u32 (std::uint32_t value)
    {
        return u16 (static_cast<std::uint16_t> (value & 0xffff)).u16 (static_cast<std::uint16_t> (value >> 16));
    }

    HeaderBytes& text (std::string_view value)
    {
        bytes.append (value);
        return *this;
    }

    void writeTo (std::ostream& stream) const { stream.write (bytes.data(), static_cast<std::streamsize> (bytes.size())); }

private:
    std::string bytes;
};

std::uint32_t low32 (std::streamoff position) noexcept
{
    return static_cast<std::uint32_t> (static_cast<std::uint64_t> (position) & 0xffffffffu);
}

// The audio's name inside the package: the description's file name, made safe in its stem
// and its extension separately so that a long name keeps its kind.
std::string includedAudioFileName (std::string_view name)
{
    const auto separator = name.find_last_of ("/\\");
    const auto fileName = separator == std::string_view::npos ? name : name.substr (separator + 1);
    const auto dot = fileName.rfind ('.');

    if (dot == std::string_view::npos || dot == 0)
        return safeFileName (fileName, 120);

    return safeFileName (fileName.substr (0, dot), 100) + "." + safeFileName (fileName.substr (dot + 1), 20);
}

fs::path makeTemporaryFolder (const fs::path& workingFolder)
{
    for (int attempt = 0; attempt < kTemporaryFolderAttempts; ++attempt)
    {
        std::string name (".");
        name.append (Uuid::random().toString()).append (".quillmere-write");
        const auto candidate = workingFolder / name;
        std::error_code error;

        if (fs::create_directory (candidate, error))
            return candidate;

        if (error)
            throw fs::filesystem_error ("cannot create directory", candidate, error);
    }

    throw std::runtime_error ("A temporary project file could not be created.");
}

// The document as it is stored: no opaque session values, and a description of the source
// as it is now.
std::optional<SourceDigest> prepareDocument (ProjectDocument& document, const std::optional<fs::path>& source, bool linkOnly)
{
    document.state.audio = nullptr;
    document.state.project = nullptr;
    document.sourceAudio.reset();

    if (! source.has_value())
        return std::nullopt;

    const auto digest = readSourceForPackage (*source);
    auto description = document.sourceAudioFile.value_or (SourceAudioDescription {});

    const bool sameFile = description.byteCount == static_cast<std::int64_t> (digest.byteCount)
                       && foldedAscii (description.sha256) == digest.sha256;

    if (! sameFile)
    {
        description.sampleRate.reset();
        description.channelCount.reset();
        description.frameCount.reset();
    }

    if (description.name.empty())
        description.name = fileNameUtf8 (*source);

    description.byteCount = static_cast<std::int64_t> (digest.byteCount);
    description.sha256 = digest.sha256;

    if (! linkOnly)
        document.sourceAudio = "Audio/" + includedAudioFileName (description.name);

    document.sourceAudioFile = std::move (description);
    return digest;
}

void writeEndRecord (std::ostream& archive, std::uint16_t entryCount, std::uint32_t directorySize, std::uint32_t directoryOffset)
{
    HeaderBytes()
        .u32 (0x06054b50)
        .u16 (0)
        .u16 (0)
        .u16 (entryCount)
        .u16 (entryCount)
        .u32 (directorySize)
        .u32 (directoryOffset)
        .u16 (0)
        .writeTo (archive);
}

} // namespace

SourceDigest readSourceForPackage (const std::filesystem::path& source, std::ostream* archive)
{
    const RegularFile file (source);

    if (! file.isOpen())
        throw std::runtime_error ("The source audio could not be read.");

    SourceDigest digest;
    uLong crc = crc32 (0, nullptr, 0);

    // Read to the end of the file as it is now: a file that grew is read whole, and one that
    // stopped short of its size at opening is a failed read.
    const auto hashed = sha256OfOpenFile (file, [&] (std::span<const std::uint8_t> block)
    {
        digest.byteCount += block.size();

        if (digest.byteCount > kMaxPackageSourceBytes)
            throw std::runtime_error ("The source audio is too large for a Quillmere project.");

        crc = crc32_z (crc, block.data(), block.size());

        if (archive != nullptr)
        {
            archive->write (reinterpret_cast<const char*> (block.data()), static_cast<std::streamsize> (block.size()));

            // The cause is kept so that a full disk can be told as one.
            if (archive->fail())
                throw SystemFailure ("The project could not be written.", lastSystemError());
        }

        return true;
    });

    if (! hashed.has_value())
        throw std::runtime_error ("The source audio could not be read completely.");

    digest.crc32 = static_cast<std::uint32_t> (crc);
    digest.sha256 = hashed->sha256;
    return digest;
}

void writeZipLocalHeader (std::ostream& archive, PackageEntry& entry)
{
    entry.localHeaderOffset = low32 (archive.tellp());

    HeaderBytes()
        .u32 (0x04034b50)
        .u16 (kVersionNeeded)
        .u16 (kUtf8NamesFlag)
        .u16 (0) // stored
        .u16 (0)
        .u16 (kDate1980)
        .u32 (entry.crc32)
        .u32 (entry.size)
        .u32 (entry.size)
        .u16 (static_cast<std::uint16_t> (entry.name.size()))
        .u16 (0)
        .text (entry.name)
        .writeTo (archive);
}

void writeZipCentralHeader (std::ostream& archive, const PackageEntry& entry)
{
    HeaderBytes()
        .u32 (0x02014b50)
        .u16 (kVersionMadeBy)
        .u16 (kVersionNeeded)
        .u16 (kUtf8NamesFlag)
        .u16 (0) // stored
        .u16 (0)
        .u16 (kDate1980)
        .u32 (entry.crc32)
        .u32 (entry.size)
        .u32 (entry.size)
        .u16 (static_cast<std::uint16_t> (entry.name.size()))
        .u16 (0)
        .u16 (0)
        .u16 (0)
        .u16 (0)
        .u32 (kRegularFileMode << 16)
        .u32 (entry.localHeaderOffset)
        .text (entry.name)
        .writeTo (archive);
}

void writeProjectPackage (const std::filesystem::path& target, ProjectDocument document,
                          const std::optional<std::filesystem::path>& source, bool linkOnly)
{
    if (document.projectVersion > ProjectDocument::kNewestProjectVersion || document.state.version > ProjectState::kCurrentVersion)
        throw FormatError (FormatError::Kind::newerVersion, "A project from a newer Quillmere cannot be overwritten.");

    const auto digest = prepareDocument (document, source, linkOnly);
    const bool includeAudio = digest.has_value() && ! linkOnly;

    // Text that is not valid UTF-8 makes the JSON library throw, and the save fails with it.
    const auto json = document.toJson().dump (2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";

    if (json.size() > kMaxProjectJsonBytes || (includeAudio && json.size() + digest->byteCount >= kMaxPackageBytes))
        throw std::runtime_error ("This project is too large for the Quillmere project format.");

    const auto workingFolder = target.has_parent_path() ? target.parent_path() : fs::current_path();
    fs::create_directories (workingFolder);

    const TemporaryFolder temporary (makeTemporaryFolder (workingFolder));
    const auto archivePath = temporary.path / "project.quillmere";
    NewDurableFile archiveFile (archivePath);
    std::ostream archive (&archiveFile);

    if (! archiveFile.isOpen())
        throw SystemFailure ("The project file could not be created.", lastSystemError());

    std::vector<PackageEntry> entries;
    entries.push_back ({ "project.json",
                         static_cast<std::uint32_t> (crc32_z (0, reinterpret_cast<const Bytef*> (json.data()), json.size())),
                         static_cast<std::uint32_t> (json.size()),
                         0 });
    writeZipLocalHeader (archive, entries.back());
    archive.write (json.data(), static_cast<std::streamsize> (json.size()));

    if (includeAudio)
    {
        entries.push_back ({ *document.sourceAudio, digest->crc32, static_cast<std::uint32_t> (digest->byteCount), 0 });
        writeZipLocalHeader (archive, entries.back());

        const auto copied = readSourceForPackage (*source, &archive);

        if (copied.byteCount != digest->byteCount || copied.sha256 != digest->sha256)
            throw std::runtime_error ("The source audio changed while the project was being saved. Please try again.");
    }

    const auto directoryStart = archive.tellp();

    for (const auto& entry : entries)
        writeZipCentralHeader (archive, entry);

    const auto directoryEnd = archive.tellp();
    writeEndRecord (archive, static_cast<std::uint16_t> (entries.size()),
                    low32 (directoryEnd - directoryStart), low32 (directoryStart));

    // Flushed before it is renamed onto the target, and the target's folder after: a crash
    // right after a save then leaves the new project or the old one, never a cut file.
    if (archive.fail() || ! archiveFile.finish())
        throw SystemFailure ("The project could not be written completely.", lastSystemError());

    if (! renameEntry (archivePath, target))
        throw fs::filesystem_error ("cannot rename", archivePath, target, std::error_code (errno, std::generic_category()));

    if (! flushPath (workingFolder))
        throw SystemFailure ("The project could not be written completely.", lastSystemError());
}

} // namespace quillmere::plugin
