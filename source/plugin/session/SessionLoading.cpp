// The session's loading jobs: an audio file as a new project, a project package with its
// source audio, and a new source for the current project. Each runs on the worker and ends
// in publishResult or failJob.
#include "plugin/session/Session.h"

#include "model/DirectionIsolate.h"
#include "model/FileNames.h"
#include "model/FormatError.h"
#include "model/Uuid.h"
#include "plugin/audiofile/AudioFileDecoding.h"
#include "plugin/audiofile/AudioFileError.h"
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/platform/DiagnosticLog.h"
#include "plugin/project/InstanceSourceStore.h"
#include "plugin/project/ProjectPackage.h"

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

// A stored copy becomes the session's source with the copy's path, so it can be decoded; the last
// field is left empty here, and loadProject fills it from the document afterwards.
SourceInfo sourceFromStored (const StoredSource& stored)
{
    return SourceInfo { stored.name, stored.fingerprint, stored.sha256, stored.byteCount, stored.path, std::nullopt };
}

// A linked source that was not found: known by its description only, with no copy to read.
SourceInfo sourceFromDescription (const SourceAudioDescription& description)
{
    // The fingerprint is the first 32 characters of the SHA-256 text (a shorter hash is taken
    // whole), and the empty path is what tells the rest of the session there is no copy to decode.
    return SourceInfo { description.name, description.sha256.substr (0, 32), description.sha256,
                        description.byteCount, {}, std::nullopt };
}

std::string missingSourceText (const std::string& name)
{
    // Used only by loadProject, after the package's folder, its Audio folder and the instance
    // store were searched; isolatedName sets the user's file name apart inside the sentence.
    return "Source audio missing: \"" + isolatedName (name) + "\" isn't in this project or beside it. Locate it to play this project.";
}

std::string projectFormatErrorText (const FormatError& error)
{
    // A newer version gets its own text: the archive is not damaged, and only updating the program
    // opens it.
    if (error.kind == FormatError::Kind::newerVersion)
        return "Unsupported Quillmere project version: it was saved by a newer Quillmere. Update Quillmere to open it.";

    // The reason is set apart as a whole, and an entry of the archive it names (a name the
    // program did not write) is set apart inside it.
    return std::string ("This project couldn't be read: the archive is damaged or incomplete (")
         + isolatedName (error.shownText()) + ").";
}

// The folder that holds the package, whether the path names a file or a folder, with or
// without a trailing separator.
fs::path folderHolding (const fs::path& package)
{
    std::error_code error;
    // absolute can fail, for instance when the current folder can't be read; the path is then used
    // as given, so a relative package still yields its relative folder.
    auto path = fs::absolute (package, error);
    if (error)
        path = package;

    // A folder named with a trailing separator has no filename: "Songs/Pack/" first becomes
    // "Songs/Pack", and then gives "Songs", as "Songs/Take.qmp" gives "Songs".
    if (! path.has_filename())
        path = path.parent_path();

    return path.parent_path();
}

juce::String utf8 (const std::string& text)
{
    // The byte count is passed explicitly, so the conversion covers the whole string; JUCE takes
    // an int, hence the cast.
    return juce::String::fromUTF8 (text.c_str(), static_cast<int> (text.size()));
}

} // namespace

//==============================================================================
std::shared_ptr<AudioSampleData> Session::decodeSource (const std::filesystem::path& path)
{
    // Every load and restore decodes through here, so each one holds to the same kMaxSourceSeconds
    // limit.
    return decodeAudioFile (path, kMaxSourceSeconds);
}

void Session::prepareEngine (LoadedProject& result)
{
    result.preparedRate = hostSampleRate.load();
    // With no host rate yet (0), no engine is built; publishResult then records a prepared rate of
    // 0, or builds for the host's rate if one has arrived meanwhile.
    result.engine = result.preparedRate > 0.0 ? makeGrainEngine (result.audio, result.project, result.preparedRate)
                                              : nullptr;
}

//==============================================================================
void Session::loadAudio (const std::filesystem::path& path)
{
    // The new token voids any earlier load and raises busy before the job is queued; if queuing
    // throws, postLoadJob ends the load again.
    const auto token = beginLoad();

    postLoadJob (token, [this, path, token] {
        try
        {
            // Gone again when the file does not load: nothing could ever use the copy.
            NewStoredCopy newCopy;
            // The file is copied into the instance folder first; that copy, not the user's file,
            // is what gets decoded and kept as the source.
            const auto stored = storeSourceFile (instanceFolder, path, {}, &newCopy);

            LoadedProject result;
            result.hasProject = true;
            result.audio = decodeSource (stored.path);

            // The new project holds a single region with a fresh id, which is also made the active
            // region.
            const GrainRegion region (Uuid::random(), 0, 0.0, 1.0, true, false, RegionParameters {});
            result.project.regions = { region };
            result.project.activeRegionID = region.id;

            {
                // The root note is carried over from the current project, read under the lock
                // because the editor may be changing it.
                const std::scoped_lock lock (stateMutex);
                result.project.global.rootNote = project.global.rootNote;
            }

            result.projectName = stemUtf8 (path);
            result.projectOrigin = "plugin";
            result.source = sourceFromStored (stored);

            prepareEngine (result);
            result.sourceStatus = SourceStatus::ready;
            // Kept only once decoding and the engine have succeeded; any throw before this point
            // lets NewStoredCopy remove the copy.
            newCopy.keep();
            publishResult (std::move (result), token);
        }
        catch (const AudioFileError& e)
        {
            // Caught ahead of std::exception, so a decoder's own text is shown without the generic
            // prefix.
            failJob (token, e.what());
        }
        catch (const std::exception& e)
        {
            failJob (token, std::string ("This file couldn't be loaded: ") + e.what());
        }
    });
}

void Session::locateSource (const std::filesystem::path& path)
{
    const auto token = beginLoad();

    postLoadJob (token, [this, path, token] {
        try
        {
            // Gone again when the file does not load: nothing could ever use the copy.
            NewStoredCopy newCopy;
            const auto stored = storeSourceFile (instanceFolder, path, {}, &newCopy);

            LoadedProject result;
            // Without a project, publishResult keeps the session's project, applies pending host
            // automation to it, and only replaces the source, audio and engine.
            result.hasProject = false;
            result.audio = decodeSource (stored.path);
            result.source = sourceFromStored (stored);

            {
                const std::scoped_lock lock (stateMutex);
                // This copy is what prepareEngine builds the engine from; publishResult does not
                // install it.
                result.project = project;
                // For the log line only: what was loaded is named by the project, else by the file.
                result.projectName = projectName.empty() ? stored.name : projectName;

                // Compared only when the old hash is known: a source restored with an empty hash
                // never draws the warning, and the file is accepted either way.
                if (source.has_value() && ! source->sha256.empty() && source->sha256 != stored.sha256)
                    result.errorText = "This isn't the audio the project was made with; its regions are kept where they were.";
            }

            prepareEngine (result);
            result.sourceStatus = SourceStatus::ready;
            newCopy.keep();
            publishResult (std::move (result), token);
        }
        catch (const std::exception& e)
        {
            // Every failure, decoding included, is shown with its own text and no prefix.
            failJob (token, e.what());
        }
    });
}

void Session::loadProject (const std::filesystem::path& path, const std::string& displayName)
{
    const auto token = beginLoad();

    postLoadJob (token, [this, path, displayName, token] {
        try
        {
            auto package = openProjectPackage (path);
            const auto& document = package.document;

            LoadedProject result;
            result.hasProject = true;
            result.project = document.state;
            // Normalised before anything else reads the document's state.
            normaliseProjectState (result.project);
            result.projectName = displayName.empty() ? package.name : displayName;
            result.projectOrigin = document.origin;

            std::optional<StoredSource> stored;
            NewStoredCopy newCopy;

            // Audio embedded in the package takes precedence, so the linked source is searched for
            // only when the package carries none.
            if (package.embeddedAudio.has_value())
            {
                stored = storeSourceBytes (instanceFolder, *package.embeddedAudio, package.embeddedAudioName, &newCopy);
            }
            else if (document.sourceAudioFile.has_value())
            {
                const auto holder = folderHolding (path);

                SourceSearch search;
                search.candidateFolders = { holder, holder / "Audio" };
                search.instanceSourceFolder = instanceFolder;
                // A newer load voids this one's result: a long walk would only delay it.
                search.stopRequested = [this, token] { return isOvertaken (token); };

                // A found file is copied into the store under the name the project recorded,
                // rather than the found file's own name.
                if (const auto found = search.find (*document.sourceAudioFile))
                    stored = storeSourceFile (instanceFolder, *found, document.sourceAudioFile->name, &newCopy);
                else
                    result.source = sourceFromDescription (*document.sourceAudioFile);
            }

            if (stored.has_value())
            {
                result.source = sourceFromStored (*stored);
                result.audio = decodeSource (stored->path);

                const auto decodedFrames = result.audio->frameCount();
                // A frame count that differs from the one recorded in the project is only logged;
                // the load goes on with the decoded audio.
                if (document.sourceAudioFile.has_value() && document.sourceAudioFile->frameCount.has_value()
                    && *document.sourceAudioFile->frameCount != decodedFrames)
                {
                    logLine ("\"" + utf8 (stored->name) + "\" decoded to " + juce::String (decodedFrames)
                             + " frames; the project says " + juce::String (*document.sourceAudioFile->frameCount) + ".");
                }

                prepareEngine (result);
                result.sourceStatus = SourceStatus::ready;
            }
            else
            {
                result.sourceStatus = SourceStatus::missing;
                // A described source that was not found is named in the message; a project with
                // neither embedded nor described audio gets the general text.
                result.errorText = result.source.has_value() ? missingSourceText (result.source->name)
                                                             : "This project has no source audio. Load audio to play it.";
            }

            // The document's description is attached to a found, embedded or missing source alike,
            // so a later save writes it back.
            if (result.source.has_value())
                result.source->description = document.sourceAudioFile;

            newCopy.keep();
            publishResult (std::move (result), token);
        }
        catch (const FormatError& e)
        {
            // The catches go from most to least specific, so a damaged archive and a failed decode
            // each keep their own text.
            failJob (token, projectFormatErrorText (e));
        }
        catch (const AudioFileError& e)
        {
            failJob (token, std::string ("The project's source audio couldn't be decoded. ") + e.what());
        }
        catch (const std::exception& e)
        {
            failJob (token, std::string ("This project couldn't be loaded: ") + e.what());
        }
    });
}

} // namespace quillmere::plugin
