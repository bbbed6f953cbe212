// The bodies of the receiver's fuzz targets, apart from FuzzEntries.h because they reach the
// transfer library, which sits above the plug-in's: the manifest reader with its writer, and
// the check a received package passes before it is filed.
#pragma once

#include "fuzz/FuzzEntries.h"
#include "plugin/platform/AppFolders.h"
#include "transfer/ProjectReceiver.h"
#include "transfer/TransferChecks.h"
#include "transfer/TransferError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillmere::fuzz
{

// The receiver's bound on a declared size, the one the request handler reads manifests with.
inline constexpr std::int64_t kManifestSizeLimit = std::int64_t { 1 } << 40;

// Text as the request handler takes a manifest (UTF-8 first, then the manifest's checks). A
// manifest that is accepted must survive being written: the written text reads back as the
// same manifest and writes the same text again.
inline void readManifestAndWriteBack (const std::uint8_t* data, std::size_t size)
{
    tsl::Manifest manifest;

    try
    {
        manifest = tsl::parseManifest (tsl::textFromUtf8 (data, size), kManifestSizeLimit);
    }
    catch (const tsl::Error&)
    {
        return;
    }

    const auto written = manifest.toJson().dump();

    try
    {
        const auto readBack = tsl::parseManifest (written, kManifestSizeLimit);

        if (readBack.artifactId != manifest.artifactId || readBack.artifactType != manifest.artifactType
            || readBack.sha256 != manifest.sha256 || readBack.artifactVersion != manifest.artifactVersion
            || readBack.size != manifest.size || readBack.displayName != manifest.displayName)
            reportViolation ("a manifest read back unequal");

        if (readBack.toJson().dump() != written)
            reportViolation ("a manifest written twice gives other text");
    }
    catch (const tsl::Error&)
    {
        reportViolation ("a written manifest is refused");
    }
}

// How an import of a received package ended.
struct ImportVerdict
{
    enum class Kind
    {
        filed,
        stopped,
        refusedByReceiver, // tsl::Error: a sentence of the receiver's own
        refusedAsDamaged,  // anything else: the package readers' refusals
    };

    Kind kind = Kind::filed;
    std::string message;

    bool operator== (const ImportVerdict&) const = default;
};

// The received-project library the package target files into, emptied after every import so
// that each starts from the same state.
inline const std::filesystem::path& receivedLibrary()
{
    static const auto folder = packageFolder() / "Received Projects";
    return folder;
}

inline bool libraryIsEmpty()
{
    std::error_code error;
    return ! std::filesystem::exists (receivedLibrary(), error) || std::filesystem::is_empty (receivedLibrary(), error);
}

inline ImportVerdict importReceived (const std::filesystem::path& package, const tsl::Manifest& manifest,
                                     const plugin::ProjectReceiver::Control& control)
{
    ImportVerdict verdict;

    try
    {
        (void) plugin::ProjectReceiver::importProject (plugin::fileFromPath (receivedLibrary()), plugin::fileFromPath (package),
                                                       manifest, {}, control);
    }
    catch (const tsl::Stopped&)
    {
        verdict.kind = ImportVerdict::Kind::stopped;
    }
    catch (const tsl::Error& error)
    {
        verdict = { ImportVerdict::Kind::refusedByReceiver, error.what() };
    }
    catch (const std::exception& error)
    {
        verdict = { ImportVerdict::Kind::refusedAsDamaged, error.what() };
    }

    return verdict;
}

inline void emptyLibrary()
{
    std::error_code ignored;
    std::filesystem::remove_all (receivedLibrary(), ignored);
}

// What a later load of the filed package does, and more: every entry extracted, then the
// package opened with its included audio read.
enum class Extraction
{
    whole,
    withoutNamedAudio, // opens, but "sourceAudio" names audio the package does not hold
    refused,
};

inline Extraction extractReceived (const std::filesystem::path& package)
{
    try
    {
        const auto directory = plugin::readZipDirectory (package, plugin::ProjectReceiver::kMaxProjectBytes);

        for (const auto& entry : directory.entries)
            (void) plugin::extractZipEntry (package, entry);

        const auto opened = plugin::openProjectPackage (package, plugin::EmbeddedAudio::read);
        const auto& sourceAudio = opened.document.sourceAudio;
        const bool namesAudio = sourceAudio.has_value() && ! sourceAudio->empty();
        return namesAudio && ! opened.embeddedAudio.has_value() ? Extraction::withoutNamedAudio : Extraction::whole;
    }
    catch (const std::exception&)
    {
        return Extraction::refused;
    }
}

// The first byte is how many stop questions a stopped import is answered "go on" before it is
// told to stop; the rest is the package, sent with a true manifest. The receiver's check must
// agree with extraction: it files what extracts whole, refuses as a receiver what opens without
// its audio, and refuses as damaged what does not extract. An import stopped part-way either
// reports the stop, leaving the library as it was, or ends as the unstopped one does.
inline void checkReceivedPackage (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return;

    const int questionsBeforeStop = data[0] % 32;
    const auto& package = memoryFile().hold (data + 1, size - 1);

    tsl::Manifest manifest;
    manifest.artifactId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    manifest.artifactType = plugin::ProjectReceiver::kArtifactType;
    manifest.size = static_cast<std::int64_t> (size - 1);
    manifest.sha256 = tsl::sha256File (package);
    manifest.displayName = "Fuzz";

    int questions = 0;
    const plugin::ProjectReceiver::Control stopPartWay { [&] { return questions++ >= questionsBeforeStop; }, {} };
    const auto stopped = importReceived (package, manifest, stopPartWay);

    if (stopped.kind == ImportVerdict::Kind::stopped && ! libraryIsEmpty())
        reportViolation ("a stopped import left something in the library");

    emptyLibrary();
    const auto whole = importReceived (package, manifest, {});
    emptyLibrary();

    if (whole.kind == ImportVerdict::Kind::stopped)
        reportViolation ("an import without a stop reports one");

    if (stopped.kind != ImportVerdict::Kind::stopped && ! (stopped == whole))
        reportViolation ("a stop that came too late changed the verdict");

    const auto extraction = extractReceived (package);
    const bool agrees = (whole.kind == ImportVerdict::Kind::filed && extraction == Extraction::whole)
                     || (whole.kind == ImportVerdict::Kind::refusedByReceiver && extraction == Extraction::withoutNamedAudio)
                     || (whole.kind == ImportVerdict::Kind::refusedAsDamaged && extraction == Extraction::refused);

    if (! agrees)
        reportViolation ("the receiver's check and extraction disagree");
}

} // namespace quillmere::fuzz
