// Checking a received project package and filing it into the received-project library.
#include "transfer/ProjectReceiver.h"

#include "transfer/LibraryLock.h"
#include "transfer/RandomHex.h"
#include "transfer/TransferChecks.h"

#include "model/AsciiFolding.h"
#include "model/ScopeExit.h"
#include "model/Utf8Text.h"
#include "plugin/platform/AppFolders.h"
#include "plugin/platform/BoundedFileRead.h"
#include "plugin/platform/DurableFiles.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/project/ProjectPackage.h"
#include "plugin/project/ZipReader.h"

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

// Another host filing a project holds the lock for the time of a copy; a lock held longer
// belongs to a host that is stuck, and the sender may try again.
constexpr int kLockWaitMs = 5'000;
constexpr std::int64_t kMaxDescriptionBytes = 8'192;
constexpr const char* kPackageName = "project.quillmere";
constexpr const char* kDescriptionName = "transfer.json";

// Every line feed becomes CR LF; a CR LF already there stays as it is.
std::string withCrLf (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Asks the control's stop question after telling its step hook; throws tsl::Stopped when the
// import must end.
class StopCheck
{
public:
    explicit StopCheck (const ProjectReceiver::Control& c) : control (c) {}

    // One step of the stage: the hook is told, then the stop is asked.
    bool operator() (ProjectReceiver::Stage stage) const
    {
        if (control.step)
            control.step (stage);
        return stopped();
    }

    bool stopped() const { return control.stopRequested && control.stopRequested(); }

    void throwIfStopped (ProjectReceiver::Stage stage) const
    {
        if ((*this) (stage))
            throw tsl::Stopped();
    }

    std::function<bool()> in (ProjectReceiver::Stage stage) const
    {
        return [this, stage] { return (*this) (stage); };
    }

private:
    const ProjectReceiver::Control& control;
};

// What is at an identity already: the same package (a resend) or a different one.
tsl::ImportResult resultForExisting (const fs::path& target, const std::string& id, const std::string& sha256,
                                     const StopCheck& stop)
{
    bool same = false;
    try
    {
        same = tsl::sha256File (target / kPackageName, stop.in (ProjectReceiver::Stage::hashing)) == sha256;
    }
    catch (const tsl::Stopped&)
    {
        throw;
    }
    catch (const tsl::Error&)
    {
        // Missing, a folder, unreadable: not the same package.
    }

    tsl::require (same, "A different project already uses this transfer identity. Export it again.");
    return { id, true };
}

// Copied in full and flushed: the package must be on the device before its folder is named.
bool copyFileDurably (const fs::path& from, const fs::path& to)
{
    std::error_code error;
    return fs::copy_file (from, to, fs::copy_options::none, error) && ! error && flushPath (to, LastLink::refuse);
}

// Every entry's length and CRC-32, the unused ones included, then the package itself: a
// damaged archive is refused whole rather than filed for a later load to trip over. The
// entries are checked through a fixed buffer and the audio is only located, so no entry's
// data is kept but the project.json.
void checkPackage (const fs::path& file, const StopCheck& stop)
{
    const auto directory = readZipDirectory (file, ProjectReceiver::kMaxProjectBytes);
    for (const auto& entry : directory.entries)
        if (! checkZipEntry (file, entry, stop.in (ProjectReceiver::Stage::checking)))
            throw tsl::Stopped();

    const auto package = openProjectPackage (file, EmbeddedAudio::located);
    const auto& sourceAudio = package.document.sourceAudio;
    tsl::require (! sourceAudio.has_value() || sourceAudio->empty() || ! package.embeddedAudioName.empty(),
                  "The project is missing its included audio. Export it again from Quillmere.");
}

} // namespace

tsl::Adapter ProjectReceiver::adapter() const
{
    return { kArtifactType, kMaxProjectBytes, [folder = library] (const juce::File& file, const tsl::Manifest& manifest)
             {
                 return importProject (folder, file, manifest, {}, { [] { return juce::Thread::currentThreadShouldExit(); }, {} });
             } };
}

tsl::ImportResult ProjectReceiver::importProject (const juce::File& library, const juce::File& file, const tsl::Manifest& manifest,
                                                  const BeforeCommit& beforeCommit, const Control& control)
{
    using tsl::require;
    const StopCheck stop (control);

    require (manifest.artifactType == kArtifactType && manifest.artifactVersion == 1, "Unsupported Quillmere project transfer.");
    require (tsl::isUuid (manifest.artifactId) && tsl::isHex (manifest.sha256, 64), "Invalid project identity.");

    const auto received = pathFromFile (file);
    {
        const RegularFile opened (received);
        require (manifest.size >= 1 && manifest.size <= kMaxProjectBytes && opened.isOpen() && opened.size() == manifest.size,
                 "This project exceeds the receiver limit or is incomplete.");
    }

    // The folder name and the description carry the identity in one form, whatever the case
    // the caller gave.
    auto filed = manifest;
    filed.artifactId = foldedAscii (manifest.artifactId);
    filed.sha256 = foldedAscii (manifest.sha256);

    require (tsl::sha256File (received, stop.in (Stage::hashing)) == filed.sha256, "Project checksum mismatch. Please send again.");
    checkPackage (received, stop);

    const auto libraryPath = pathFromFile (library);
    {
        std::error_code error;
        fs::create_directories (libraryPath, error);
        require (! library.getFullPathName().isEmpty() && fs::is_directory (libraryPath, error),
                 "The received-project library could not be created.");
    }

    const auto lock = lockLibrary (library, kLockWaitMs, stop.in (Stage::waitingForLock));
    if (stop.stopped())
        throw tsl::Stopped();
    require (lock != nullptr, "Another host is saving a received project. Please try again.");

    const auto target = libraryPath / filed.artifactId;
    {
        std::error_code error;
        if (fs::exists (fs::symlink_status (target, error)))
            return resultForExisting (target, filed.artifactId, filed.sha256, stop);
    }

    std::string temporaryName (1, '.');
    temporaryName += tsl::randomHex (16);
    const auto temporary = libraryPath / temporaryName;
    {
        std::error_code error;
        require (fs::create_directory (temporary, error) && ! error, "A temporary project folder could not be created.");
    }
    const ScopeExit removeTemporary ([&temporary]
    {
        std::error_code ignored;
        fs::remove_all (temporary, ignored);
    });

    stop.throwIfStopped (Stage::copying);
    require (copyFileDurably (received, temporary / kPackageName), "The received project could not be saved.");
    stop.throwIfStopped (Stage::copying);

    {
        const auto text = withCrLf (filed.toJson().dump (2, ' ', false, tsl::Json::error_handler_t::replace)) + "\r\n";
        const auto partial = temporary / (std::string (kDescriptionName) + ".partial");
        const bool saved = writeNewFileDurably (partial, text, 0644) && renameEntry (partial, temporary / kDescriptionName);
        require (saved, "The received project's description could not be saved.");
    }

    if (beforeCommit)
        beforeCommit (fileFromPath (target));

    // The last moment at which a stop leaves the library as it was.
    stop.throwIfStopped (Stage::copying);

    // The folder's entries must be on the device before the folder appears in the library:
    // otherwise a power cut could leave an identity whose package is empty, and every resend
    // would be refused as a different project.
    require (flushPath (temporary, LastLink::refuse), "The received project could not be committed to the library.");

    switch (renameWithoutReplacing (temporary, target))
    {
        case NoReplaceRename::moved:
            // The entry is in place; a failed flush of the library folder only risks losing
            // it to a power cut, after which the sender can send it again.
            (void) flushPath (libraryPath);
            return { filed.artifactId, false };

        case NoReplaceRename::targetExists:
            // Someone filed this identity without taking the lock: what they filed stays.
            return resultForExisting (target, filed.artifactId, filed.sha256, stop);

        case NoReplaceRename::failed:
            break;
    }

    throw tsl::Error ("The received project could not be committed to the library.");
}

std::optional<ReceivedProject> ProjectReceiver::findReceived (const juce::File& library, const juce::String& artifactId)
{
    const auto id = artifactId.toStdString();
    if (! tsl::isUuid (id) || library.getFullPathName().isEmpty())
        return std::nullopt;

    const auto folder = pathFromFile (library) / foldedAscii (id);
    const auto package = folder / kPackageName;
    std::error_code error;
    const auto packageStatus = fs::status (package, error);
    if (! fs::exists (packageStatus) || fs::is_directory (packageStatus))
        return std::nullopt;

    ReceivedProject project { fileFromPath (package), "Received project" };

    // Bounded: a description is a few hundred bytes, and a huge or special file must not
    // stall the message thread.
    const auto description = readFileBytesAtMost (folder / kDescriptionName, kMaxDescriptionBytes);
    if (! description.has_value())
        return project;

    const auto json = nlohmann::json::parse (description->begin(), description->end(), nullptr, false);
    if (json.is_discarded() || ! json.is_object())
        return project;

    const auto found = json.find ("display_name");
    if (found == json.end() || ! found->is_string())
        return project;

    auto name = juce::String::fromUTF8 (found->get_ref<const std::string&>().c_str()).trim();
    if (name.endsWithIgnoreCase (".quillmere"))
        name = name.dropLastCharacters (10);

    // A name that was nothing but the extension leaves the default rather than a blank title.
    if (name.isNotEmpty())
        project.name = name;

    return project;
}

juce::File ProjectReceiver::defaultLibraryFolder()
{
    if (const auto folder = appDataFolder())
        return folder->getChildFile ("Received Projects");
    return {};
}

} // namespace quillmere::plugin
