// Package reading: "project.json" and the embedded audio from a ZIP archive or a folder, and
// the search for linked source audio by size and SHA-256.
#include "plugin/project/ProjectPackage.h"

#include "model/AsciiFolding.h"
#include "model/FileNames.h"
#include "model/FormatError.h"
#include "model/JsonParsing.h"
#include "plugin/project/InstanceSourceStore.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/project/Sha256.h"
#include "plugin/project/ZipReader.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

bool isRegularFileThroughLinks (const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file (path, error);
}

bool isFolderThroughLinks (const fs::path& path)
{
    std::error_code error;
    return fs::is_directory (path, error);
}

bool startsWithDot (const fs::path& path)
{
    const auto filename = path.filename();
    const auto& name = filename.native();
    return ! name.empty() && name.front() == '.';
}

// The components of a "sourceAudio" text that may be looked up, or none: not empty, not
// absolute, and safe in every component.
std::optional<std::vector<std::string>> sourceAudioComponents (const ProjectDocument& document)
{
    if (! document.sourceAudio.has_value() || document.sourceAudio->empty() || document.sourceAudio->front() == '/')
        return std::nullopt;

    return splitEntryPath (*document.sourceAudio);
}

// The store folder that may hold this digest's copy: its first 32 characters, and only when
// they are a fingerprint. Any other text ("..", an absolute path) would name a folder outside
// the store.
std::optional<std::string> storeFolderName (std::string_view sha256)
{
    if (sha256.size() != 64)
        return std::nullopt;

    return foldedFingerprint (sha256.substr (0, 32));
}

std::string packageName (const fs::path& path)
{
    auto text = path.native();

    while (! text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();

    return stemUtf8 (fs::path (text));
}

// The one candidate folder prefix, or "" for a root "project.json".
std::string projectFolderPrefix (const ZipDirectory& directory)
{
    std::vector<std::string> candidates;

    for (const auto& entry : directory.entries)
    {
        const auto components = splitEntryPath (entry.name);

        if (! components.has_value())
            continue;

        if (components->size() == 1 && foldedAscii (components->front()) == "project.json")
            return {};

        if (components->size() == 2 && foldedAscii ((*components)[1]) == "project.json"
            && components->front().front() != '.')
            candidates.push_back (components->front());
    }

    if (candidates.size() != 1)
        throwFormatError ("the file holds no project.json");

    return candidates.front();
}

ProjectPackage openPackageArchive (const fs::path& path, ProjectPackage package, EmbeddedAudio audio)
{
    const auto directory = readZipDirectory (path, kMaxPackageBytes);
    const auto prefix = projectFolderPrefix (directory);
    const auto projectEntry = findZipEntry (directory, prefix, { "project.json" });

    if (! projectEntry.has_value())
        throwFormatError ("the file holds no project.json");

    if (projectEntry->uncompressedSize > kMaxProjectJsonBytes)
        throwFormatError ("it is too large");

    package.document = parseProjectJson (extractZipEntry (path, *projectEntry));

    if (const auto components = sourceAudioComponents (package.document))
    {
        if (const auto audioEntry = findZipEntry (directory, prefix, *components))
        {
            if (audio == EmbeddedAudio::read)
                package.embeddedAudio = extractZipEntry (path, *audioEntry);
            package.embeddedAudioName = components->back();
        }
    }

    return package;
}

ProjectPackage openPackageFolder (const fs::path& folder, ProjectPackage package, EmbeddedAudio audio)
{
    const auto projectFile = folder / "project.json";

    if (! isRegularFileThroughLinks (projectFile))
        throwFormatError ("the package holds no project.json");

    package.document = parseProjectJson (readFileBytes (projectFile, kMaxProjectJsonBytes));

    if (const auto components = sourceAudioComponents (package.document))
    {
        auto audioFile = folder;

        for (const auto& component : *components)
            audioFile /= pathFromUtf8 (component);

        if (isRegularFileThroughLinks (audioFile))
        {
            if (audio == EmbeddedAudio::read)
                package.embeddedAudio = readFileBytes (audioFile, kMaxPackageBytes);
            package.embeddedAudioName = components->back();
        }
    }

    return package;
}

// Asks the search's stop question at most until the first "stop", which it then keeps.
class StopCheck
{
public:
    explicit StopCheck (const SourceSearch& s) : search (s) {}

    bool operator()()
    {
        if (! stopped && search.stopRequested != nullptr)
            stopped = search.stopRequested();
        return stopped;
    }

private:
    const SourceSearch& search;
    bool stopped = false;
};

// The first regular file directly in the folder, in directory order, that passes the test.
template <typename Test>
std::optional<fs::path> firstFileIn (StopCheck& stop, const fs::path& folder, Test&& test)
{
    std::error_code error;
    fs::directory_iterator entries (folder, fs::directory_options::skip_permission_denied, error);

    for (; ! error && entries != fs::directory_iterator(); entries.increment (error))
    {
        if (stop())
            return std::nullopt;

        const auto& path = entries->path();

        if (! startsWithDot (path) && isRegularFileThroughLinks (path) && test (path))
            return path;
    }

    return std::nullopt;
}

// The first regular file below the folder's top level that matches. Names starting with "."
// and links are neither tested nor entered, so the walk cannot loop.
std::optional<fs::path> firstMatchBelow (StopCheck& stop, const fs::path& folder,
                                         const SourceAudioDescription& description)
{
    std::error_code error;
    fs::recursive_directory_iterator walk (folder, fs::directory_options::skip_permission_denied, error);

    for (; ! error && walk != fs::recursive_directory_iterator(); walk.increment (error))
    {
        if (stop())
            return std::nullopt;

        const auto& entry = *walk;
        std::error_code statusError;

        if (startsWithDot (entry.path()) || entry.is_symlink (statusError))
        {
            walk.disable_recursion_pending();
            continue;
        }

        if (walk.depth() > 0 && entry.is_regular_file (statusError) && SourceSearch::matches (description, entry.path()))
            return entry.path();
    }

    return std::nullopt;
}

} // namespace

ProjectDocument parseProjectJson (std::span<const std::uint8_t> bytes)
{
    const auto value = parseJsonText (std::string_view (reinterpret_cast<const char*> (bytes.data()), bytes.size()));

    if (! value.has_value())
        throwFormatError ("project.json isn't JSON");

    return ProjectDocument::fromJson (*value);
}

ProjectPackage openProjectPackage (const std::filesystem::path& path, EmbeddedAudio audio)
{
    ProjectPackage package;
    package.name = packageName (path);

    if (isFolderThroughLinks (path))
        return openPackageFolder (path, std::move (package), audio);

    if (! isRegularFileThroughLinks (path))
        throwFormatError ("the file can't be found");

    return openPackageArchive (path, std::move (package), audio);
}

bool SourceSearch::matches (const SourceAudioDescription& description, const std::filesystem::path& path)
{
    // Opened without blocking, and only as a regular file: a FIFO put in place of a source
    // must not hang the worker.
    const RegularFile file (path);

    if (! file.isOpen() || file.size() != description.byteCount)
        return false;

    // A file still growing has more bytes than it had when it was opened: no match yet.
    const auto digest = sha256OfOpenFile (file);
    return digest.has_value() && digest->byteCount == description.byteCount && digest->sha256 == foldedAscii (description.sha256);
}

std::optional<std::filesystem::path> SourceSearch::find (const SourceAudioDescription& description) const
{
    const auto isMatch = [&description] (const fs::path& file) { return matches (description, file); };
    StopCheck stop (*this);

    if (! instanceSourceFolder.empty())
    {
        if (const auto fingerprint = storeFolderName (description.sha256))
        {
            const auto storeFolder = instanceSourceFolder / *fingerprint;

            if (isFolderThroughLinks (storeFolder))
                if (auto found = firstFileIn (stop, storeFolder, isMatch))
                    return found;
        }
    }

    for (const auto& folder : candidateFolders)
    {
        if (stop())
            return std::nullopt;

        std::optional<fs::path> namedFile;

        if (isSafeFileName (description.name))
        {
            namedFile = folder / pathFromUtf8 (description.name);

            if (isRegularFileThroughLinks (*namedFile) && matches (description, *namedFile))
                return namedFile;
        }

        if (! isFolderThroughLinks (folder))
            continue;

        const auto notTheNamedFile = [&] (const fs::path& file)
        { return ! (namedFile.has_value() && file.filename() == namedFile->filename()) && isMatch (file); };

        if (auto found = firstFileIn (stop, folder, notTheNamedFile))
            return found;

        if (auto found = firstMatchBelow (stop, folder, description))
            return found;
    }

    return std::nullopt;
}

} // namespace quillmere::plugin
