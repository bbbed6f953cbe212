// The bodies of the file-reader fuzz targets, shared by the libFuzzer programs, their replay
// programs and the corpus replay test: each takes the bytes of one file, hands them to the
// readers through a real path and checks what must hold for any input.
#pragma once

#include "fuzz/FuzzViolation.h"
#include "model/JsonParsing.h"
#include "model/PresetState.h"
#include "model/ProjectDocument.h"
#include "model/Utf8Text.h"
#include "plugin/audiofile/AudioFileDecoding.h"
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/CafReader.h"
#include "plugin/host/HostStateBlob.h"
#include "plugin/audiofile/Mp3GaplessInfo.h"
#include "plugin/audiofile/Mp4GaplessInfo.h"
#include "plugin/audiofile/WavReader.h"
#include "plugin/platform/DurableFiles.h"
#include "plugin/project/ProjectPackage.h"
#include "plugin/project/ProjectPackageWriter.h"
#include "plugin/project/ZipReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace quillmere::fuzz
{

// Passed to every decoder, as the session's jobs do.
inline constexpr double kMaxSeconds = 600.0;

// An anonymous in-memory file reached through /proc/self/fd: the readers open a real,
// regular file, and nothing is written to disk for each input.
class MemoryFile
{
public:
    MemoryFile() : descriptor (::memfd_create ("fuzz-input", MFD_CLOEXEC))
    {
        if (descriptor < 0)
            std::abort();
    }

    ~MemoryFile() { ::close (descriptor); }

    const std::filesystem::path& hold (const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate (descriptor, 0) != 0)
            std::abort();

        for (std::size_t written = 0; written < size;)
        {
            const auto result = ::pwrite (descriptor, data + written, size - written, static_cast<off_t> (written));

            if (result <= 0)
                std::abort();

            written += static_cast<std::size_t> (result);
        }

        return path;
    }

private:
    int descriptor;
    std::filesystem::path path = "/proc/self/fd/" + std::to_string (descriptor);
};

inline MemoryFile& memoryFile()
{
    static MemoryFile file;
    return file;
}

// Whatever a reader returns must be a consistent record: every channel of one length, a
// rate above 0 and no more than the maximum duration.
inline void checkRecord (const std::shared_ptr<AudioSampleData>& data)
{
    if (data == nullptr)
        return;

    if (data->channels.empty() || ! (data->sampleRate > 0.0))
        reportViolation ("a record without channels or rate");

    for (const auto& channel : data->channels)
        if (channel.size() != data->channels.front().size() || channel.empty())
            reportViolation ("channels of different or no length");

    if (static_cast<double> (data->frameCount()) / data->sampleRate > kMaxSeconds)
        reportViolation ("longer than the maximum");
}

inline void sniffAndReadWav (const std::uint8_t* data, std::size_t size)
{
    const auto& path = memoryFile().hold (data, size);
    const auto kind = plugin::sniffAudioFormat (path);

    if (plugin::audioKindName (kind).empty())
        reportViolation ("a kind without a name");

    try
    {
        checkRecord (plugin::readWavFile (path, kMaxSeconds));
    }
    catch (const plugin::AudioFileError&)
    {
    }
}

inline void readCaf (const std::uint8_t* data, std::size_t size)
{
    const auto& path = memoryFile().hold (data, size);

    try
    {
        const auto record = plugin::readCafFile (path, kMaxSeconds);

        if (record == nullptr)
            reportViolation ("no record and no error");

        checkRecord (record);
    }
    catch (const plugin::AudioFileError&)
    {
    }
}

inline void readMp3Gapless (const std::uint8_t* data, std::size_t size)
{
    const auto& path = memoryFile().hold (data, size);
    const auto info = plugin::readMp3GaplessInfo (path);

    // 12-bit fields: the delay is 529 to 4624, the count at most 2^32 × 1152.
    if (info.has_value() && (info->delay < 529 || info->delay > 4095 + 529))
        reportViolation ("a delay outside the 12-bit field");
}

// The MP4 reader at a rate taken from the input, then the range rule on a record whose
// length also comes from the input: the result must lie inside what was decoded.
inline void readMp4GaplessAndTrim (const std::uint8_t* data, std::size_t size)
{
    const auto& path = memoryFile().hold (data, size);
    const double rates[] = { 44100.0, 48000.0, 8000.0, 1.0e300 };
    const double rate = rates[size % 4];
    const auto info = plugin::readMp4GaplessInfo (path, rate);

    if (! info.has_value())
        return;

    AudioSampleData record;
    const auto frames = static_cast<std::size_t> (size > 0 ? data[0] * 17 : 0);
    record.channels.assign (2, std::vector<float> (frames, 0.5f));
    plugin::applyGaplessRange (record, *info);

    if (record.channels[0].size() != record.channels[1].size() || record.channels[0].size() > frames)
        reportViolation ("a trim outside the decoded frames");
}

// A state the reader accepts must survive the trip through the writer unchanged: written
// again, it reads back as an equal record and writes the same bytes.
inline void readAndRewriteHostState (const std::uint8_t* data, std::size_t size)
{
    plugin::HostState state;

    try
    {
        state = plugin::readHostState (data, size);
    }
    catch (const std::exception&)
    {
        return;
    }

    const auto blob = plugin::writeHostState (state);

    try
    {
        const auto readBack = plugin::readHostState (blob.data(), blob.size());

        if (! (readBack == state))
            reportViolation ("a state read back unequal");

        if (plugin::writeHostState (readBack) != blob)
            reportViolation ("a state written twice gives other bytes");
    }
    catch (const std::exception&)
    {
        reportViolation ("a written state is refused");
    }
}

// Every entry a checked directory keeps is one the reader may hand on: a safe, valid UTF-8
// name, a method it reads, and no link, encryption or ZIP64 size. Extracting each entry
// gives its declared length or a FormatError, and a lookup by its own path finds it.
inline void readZipArchive (const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t kPackageLimit = 4'000'000'000;
    const auto& path = memoryFile().hold (data, size);
    plugin::ZipDirectory directory;

    try
    {
        directory = plugin::readZipDirectory (path, kPackageLimit);
    }
    catch (const FormatError&)
    {
        return;
    }

    if (directory.entries.size() > plugin::kMaxZipEntries)
        reportViolation ("more entries than the limit");

    std::uint64_t total = 0;

    for (const auto& entry : directory.entries)
    {
        total += entry.uncompressedSize;
        const auto components = plugin::splitEntryPath (entry.name);

        if (! isValidUtf8 (entry.name) || entry.name.find ('\\') != std::string::npos || ! components.has_value())
            reportViolation ("an unsafe name kept");

        if ((entry.method != 0 && entry.method != 8) || (entry.flags & 1) != 0 || (entry.externalAttributes >> 28) == 0xA
            || entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF)
            reportViolation ("a refused feature kept");

        try
        {
            if (plugin::extractZipEntry (path, entry).size() != entry.uncompressedSize)
                reportViolation ("an entry of another length than declared");
        }
        catch (const FormatError&)
        {
        }

        if (components.has_value())
        {
            const auto found = plugin::findZipEntry (directory, "", *components);

            if (! found.has_value() || ! (*found == entry))
                reportViolation ("an entry not found by its own path");
        }
    }

    if (total > kPackageLimit)
        reportViolation ("a total over the limit");
}

// The whole decoding road over one file of any kind, FFmpeg's demuxers and decoders
// included: every file is decoded or refused with a sentence, and what is decoded is a
// consistent record.
inline void decodeWholeFile (const std::uint8_t* data, std::size_t size)
{
    const auto& path = memoryFile().hold (data, size);

    try
    {
        checkRecord (plugin::decodeAudioFile (path, kMaxSeconds));
    }
    catch (const plugin::AudioFileError&)
    {
    }
}

// A folder of this process's own for the packages the project target writes, removed when the
// process ends normally: the replay tests run on every build and must leave nothing behind.
inline const std::filesystem::path& packageFolder()
{
    struct OwnFolder
    {
        OwnFolder() { std::filesystem::create_directories (path); }
        ~OwnFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("quillmere-fuzz-" + std::to_string (::getpid()));
    };

    static const OwnFolder folder;
    return folder.path;
}

// Writes the document as a package (linked audio only) and opens it again: what the program
// writes, it must read back.
inline void writeAndReopenPackage (const ProjectDocument& document)
{
    const auto target = packageFolder() / "fuzz.quillmere";

    try
    {
        plugin::writeProjectPackage (target, document, std::nullopt, true);
    }
    catch (const std::exception&)
    {
        reportViolation ("a project that was read is not written");
        return;
    }

    try
    {
        (void) plugin::openProjectPackage (target);
    }
    catch (const std::exception&)
    {
        reportViolation ("a written package is refused");
    }
}

// Text through the JSON parser and the document, state and preset readers. A document or
// state that reads must be written back, as a package and as a host's state, and read again.
inline void readProjectJsonAndWriteBack (const std::uint8_t* data, std::size_t size)
{
    const auto parsed = parseJsonText (std::string_view (reinterpret_cast<const char*> (data), size));

    if (! parsed.has_value())
        return;

    try
    {
        (void) PresetState::fromJson (*parsed);
    }
    catch (const std::exception&)
    {
    }

    try
    {
        writeAndReopenPackage (ProjectDocument::fromJson (*parsed));
    }
    catch (const std::exception&)
    {
    }

    ProjectState state;

    try
    {
        state = ProjectState::fromJson (*parsed);
    }
    catch (const std::exception&)
    {
        return;
    }

    // A state of a newer version is read, but the session refuses it before keeping it.
    if (state.version > ProjectState::kCurrentVersion)
        return;

    plugin::HostState hostState;
    hostState.project = state.toJson();
    const auto blob = plugin::writeHostState (hostState);

    try
    {
        (void) ProjectState::fromJson (plugin::readHostState (blob.data(), blob.size()).project);
    }
    catch (const std::exception&)
    {
        reportViolation ("a state written into a host's state is refused");
    }

    ProjectDocument document;
    document.state = std::move (state);
    writeAndReopenPackage (document);
}

} // namespace quillmere::fuzz
