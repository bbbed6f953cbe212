// The session's loading jobs: audio files, project packages and a located source, their
// failure texts, the "Loaded " log line, missing sources, and overtaken loads that stop
// searching folders without changing what the newest load publishes.
#include "plugin/SessionFixture.h"

#include "plugin/PackageFixtures.h"

#include "model/FileNames.h"
#include "model/ProjectDocument.h"
#include "plugin/audiofile/AudioFileDecoding.h"
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/project/InstanceSourceStore.h"
#include "plugin/project/ProjectPackage.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

namespace quillmere::plugin::testing
{
namespace
{

const bool environmentReady = prepareSessionEnvironment ("SessionLoading");

namespace fs = std::filesystem;

// CTest runs the tests of one program side by side, so each test has its own folder.
fs::path testFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "plugin" / "loading-fixtures"
                      / (std::string (info->test_suite_name()) + "." + info->name());
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

std::string quoted (const fs::path& path)
{
    std::string text = "'";
    for (const char c : path.string())
        text += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return text + "'";
}

::testing::AssertionResult sh (const std::string& command)
{
    if (const int status = std::system (command.c_str()); status != 0)
        return ::testing::AssertionFailure() << "failed (" << status << "): " << command;
    return ::testing::AssertionSuccess();
}

std::string textFrom (const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen (command.c_str(), "r"))
    {
        char block[4096];
        for (std::size_t got; (got = std::fread (block, 1, sizeof block, pipe)) > 0;)
            text.append (block, got);
        ::pclose (pipe);
    }
    return text;
}

void writeText (const fs::path& path, const std::string& text)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary) << text;
}

// A 16-bit sine made by sox; the frequency tells files of one length apart.
fs::path makeWav (const fs::path& path, double seconds, int rate, int channels, int frequency = 440)
{
    fs::create_directories (path.parent_path());
    EXPECT_TRUE (sh ("sox -n -r " + std::to_string (rate) + " -c " + std::to_string (channels) + " -b 16 "
                     + quoted (path) + " synth " + std::to_string (seconds) + " sine " + std::to_string (frequency)));
    return path;
}

// A CAF file of compressed audio, written byte by byte: the file header, a "desc" chunk whose
// format code is the four bytes given, and a "data" chunk of 16 bytes.
std::string cafWithFormatCode (const std::string& code)
{
    const auto bigEndian = [] (std::uint64_t value, int bytes)
    {
        std::string field;
        for (int i = bytes - 1; i >= 0; --i)
            field += static_cast<char> ((value >> (8 * i)) & 0xFF);
        return field;
    };

    return std::string ("caff") + bigEndian (1, 2) + bigEndian (0, 2)
         + "desc" + bigEndian (32, 8) + bigEndian (std::bit_cast<std::uint64_t> (44100.0), 8) + code
         + bigEndian (0, 4) + bigEndian (0, 4) + bigEndian (1024, 4) + bigEndian (2, 4) + bigEndian (0, 4)
         + "data" + bigEndian (4 + 16, 8) + bigEndian (0, 4) + std::string (16, 'Z');
}

// sha256sum is the oracle for the digests the documents carry.
SourceAudioDescription describe (const fs::path& file, std::optional<std::int64_t> frameCount = std::nullopt)
{
    SourceAudioDescription description;
    description.name = fileNameUtf8 (file);
    description.byteCount = static_cast<std::int64_t> (fs::file_size (file));
    description.sha256 = textFrom ("sha256sum " + quoted (file)).substr (0, 64);
    description.frameCount = frameCount;
    return description;
}

// A project with one region in slot 1 over 0.25..0.75, so that a loaded project is told
// apart from the session's own.
ProjectDocument documentWithRegion()
{
    ProjectDocument document;
    document.origin = "phone";
    document.state.regions = { GrainRegion (Uuid::random(), 1, 0.25, 0.75, true, false, RegionParameters {}) };
    return document;
}

// A package folder holding the document (and, when given, its audio under "Audio/").
fs::path writePackageFolder (const fs::path& folder, ProjectDocument document,
                             const std::optional<fs::path>& embedded = std::nullopt)
{
    if (embedded)
    {
        document.sourceAudio = "Audio/" + fileNameUtf8 (*embedded);
        fs::create_directories (folder / "Audio");
        fs::copy_file (*embedded, folder / "Audio" / embedded->filename());
    }

    writeText (folder / "project.json", document.toJson().dump());
    return folder;
}

// The last line of the log that contains the text, or empty.
std::string lastLogLineWith (const std::string& text)
{
    const auto file = diagnosticLogFile (UserEnvironment::ofProcess());
    std::ifstream in (file.value_or (fs::path()));
    std::string found;
    for (std::string line; std::getline (in, line);)
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find (text) != std::string::npos)
            found = line;
    }
    return found;
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

// The message an audio decoder gives for the file.
std::string decoderMessage (const fs::path& file)
{
    try
    {
        decodeAudioFile (file, kMaxSourceSeconds);
    }
    catch (const AudioFileError& e)
    {
        return e.what();
    }
    ADD_FAILURE() << "decoded " << file;
    return {};
}

// The session with its loading machinery opened up, counting the search's questions. A
// test may start something at a chosen question, as a newer load from the editor would.
class LoadingSession final : public Session
{
public:
    using Session::Session;
    using Session::postJob;

    bool isOvertaken (std::uint64_t token) const noexcept override
    {
        const auto asked = questions.fetch_add (1) + 1;
        if (asked == overtakeAt && overtake)
            overtake();
        return Session::isOvertaken (token);
    }

    // A finger on the pad, as the editor's gestures put it there.
    void touch()
    {
        const std::scoped_lock lock (stateMutex);
        performance.touchDown (0, 1, PerformanceTouch { 0.3, 0.4 });
    }

    bool touching() const
    {
        const std::scoped_lock lock (stateMutex);
        return performance.isActive();
    }

    mutable std::atomic<int> questions { 0 };
    int overtakeAt = 0;
    std::function<void()> overtake;
};

struct SessionLoadingTest : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    BareProcessor processor;
    HostParameterSet parameters { processor };
    EngineHost engineHost;
    const fs::path folder = testFolder();
    // A store of its own, so that no other test's (or run's) copy is found by fingerprint.
    LoadingSession session { engineHost, parameters, folder / "store" };

    // Waits for every job queued so far to end, its log line and change message included.
    void drainWorker (bool expectIdle = true)
    {
        Gate drained;
        session.postJob (0, [&drained] { drained.open(); });
        drained.wait();
        if (expectIdle)
        {
            EXPECT_FALSE (session.isBusy());
        }
    }
};

//==============================================================================
TEST_F (SessionLoadingTest, FailuresShowTheirTextsAndLeaveTheSessionAsItWas)
{
    const auto noise = folder / "noise.wav";
    writeText (noise, std::string (4000, 'x'));
    const auto tooLong = makeWav (folder / "long.wav", 601, 1000, 1);

    const auto newer = documentWithRegion().toJson();
    auto newerJson = newer;
    newerJson["projectVersion"] = 3;
    writeText (folder / "Newer.quillmere" / "project.json", newerJson.dump());
    writeText (folder / "Broken.quillmere", "this is no archive");
    writeText (folder / "NotJson.quillmere" / "project.json", "{ regions: ");
    writePackageFolder (folder / "BadAudio.quillmere", documentWithRegion(), noise);
    // A right-to-left override (U+202E) from inside a file: in a CAF's format code, and in the
    // name of an archive's entry.
    writeText (folder / "Override.caf", cafWithFormatCode ("\u202E" "a"));
    const auto named = folder / "named";
    ASSERT_TRUE (sh (packagefixtures::fixtureScript() + " named " + quoted (named)));

    // The archive's reason is set apart: it may name one of its entries.
    const std::string couldNotRead = "This project couldn't be read: the archive is damaged or incomplete (\u2066";

    struct Case
    {
        const char* what;
        std::function<void()> start;
        std::string expected;
    };

    const std::vector<Case> cases {
        { "audio: no such file", [&] { session.loadAudio (folder / "absent.wav"); },
          "This file couldn't be loaded: the source audio can't be read" },
        { "audio: not audio", [&] { session.loadAudio (noise); }, decoderMessage (noise) },
        { "audio: longer than 600 s", [&] { session.loadAudio (tooLong); }, decoderMessage (tooLong) },
        { "audio: a CAF format code holding U+202E", [&] { session.loadAudio (folder / "Override.caf"); },
          "This CAF file holds compressed audio (\\xE2\\x80\\xAEa), which can't be decoded on this platform. "
          "Convert it to WAV or M4A and load it again." },
        { "locate: no such file", [&] { session.locateSource (folder / "absent.wav"); },
          "the source audio can't be read" },
        { "locate: not audio", [&] { session.locateSource (noise); }, decoderMessage (noise) },
        { "project: newer version", [&] { session.loadProject (folder / "Newer.quillmere", {}); },
          "Unsupported Quillmere project version: it was saved by a newer Quillmere. Update Quillmere to open it." },
        { "project: not an archive", [&] { session.loadProject (folder / "Broken.quillmere", {}); },
          couldNotRead + "not a ZIP archive\u2069)." },
        // The entry's name is isolated inside the isolated reason.
        { "project: a damaged entry whose name holds U+202E", [&] { session.loadProject (named / "named-bad-crc.zip", {}); },
          couldNotRead + "\u2066\u202Etake.wav\u2069 is damaged\u2069)." },
        { "project: two entries whose name holds U+202E", [&] { session.loadProject (named / "named-twice.zip", {}); },
          couldNotRead + "two entries are called \u2066\u202ETAKE.WAV\u2069\u2069)." },
        { "project: not JSON", [&] { session.loadProject (folder / "NotJson.quillmere", {}); },
          couldNotRead + "project.json isn't JSON\u2069)." },
        { "project: absent", [&] { session.loadProject (folder / "Absent.quillmere", {}); },
          couldNotRead + "the file can't be found\u2069)." },
        { "project: audio that doesn't decode", [&] { session.loadProject (folder / "BadAudio.quillmere", {}); },
          "The project's source audio couldn't be decoded. " + decoderMessage (noise) },
    };

    ASSERT_TRUE (decoderMessage (tooLong).find ("longer than") != std::string::npos);

    // A loaded project with its engine, which every failure must leave alone.
    session.prepare (48000.0);
    session.loadAudio (makeWav (folder / "Before.wav", 1, 48000, 1));
    drainWorker();
    const auto before = session.snapshot();
    ASSERT_EQ (before.sourceStatus, SourceStatus::ready);
    const auto* engineBefore = engineHost.currentEngine();
    ASSERT_NE (engineBefore, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.start();
        drainWorker();

        const auto after = session.snapshot();
        EXPECT_EQ (after.errorText, c.expected);
        EXPECT_EQ (after.project.toJson(), before.project.toJson());
        EXPECT_EQ (after.projectName, before.projectName);
        EXPECT_EQ (after.source, before.source);
        EXPECT_EQ (after.sourceStatus, SourceStatus::ready);
        EXPECT_EQ (after.audio, before.audio);
        EXPECT_EQ (engineHost.currentEngine(), engineBefore);
        // The log has the words without the marks set around names for the window. The line is
        // found by the words before the first mark, so that this run's line is the one read.
        const auto line = lastLogLineWith ("Load failed: " + c.expected.substr (0, c.expected.find ("\u2066")));
        EXPECT_TRUE (endsWith (line, "Load failed: " + withoutIsolateMarks (c.expected))) << line;
    }
}

// A copy is kept only for a file that loads. The copy a failed load made goes again, whichever
// load made it; a copy that was in the store before stays as it was.
TEST_F (SessionLoadingTest, AFailedLoadRemovesOnlyTheCopyItMade)
{
    const auto store = folder / "store";
    const auto text = folder / "notes.wav";
    writeText (text, "Shopping: flour, eggs, a new cable for the keyboard.\n");
    const auto empty = folder / "empty.wav";
    writeText (empty, "");
    const auto tooLong = makeWav (folder / "long.wav", 601, 1000, 1);
    writePackageFolder (folder / "Embedded.quillmere", documentWithRegion(), text);
    auto linked = documentWithRegion();
    linked.sourceAudioFile = describe (text);
    writePackageFolder (folder / "Linked.quillmere", linked);

    struct Case
    {
        const char* what;
        fs::path file;
        std::function<void()> start;
    };

    const std::vector<Case> cases {
        { "audio: text renamed .wav", text, [&] { session.loadAudio (text); } },
        { "audio: empty file", empty, [&] { session.loadAudio (empty); } },
        { "audio: longer than 600 s", tooLong, [&] { session.loadAudio (tooLong); } },
        { "locate: text renamed .wav", text, [&] { session.locateSource (text); } },
        { "project: embedded text", text, [&] { session.loadProject (folder / "Embedded.quillmere", {}); } },
        { "project: linked text beside it", text, [&] { session.loadProject (folder / "Linked.quillmere", {}); } },
    };

    // Whatever lies in the store besides its lock file.
    const auto storeEntries = [&store] {
        std::vector<std::string> names;
        if (fs::is_directory (store))
            for (const auto& entry : fs::directory_iterator (store))
                if (entry.path().filename() != kStoreLockName)
                    names.push_back (entry.path().filename().string());
        return names;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.start();
        drainWorker();

        EXPECT_FALSE (session.snapshot().errorText.empty());
        EXPECT_EQ (storeEntries(), std::vector<std::string> {});
    }

    // A copy that was there before the failing load.
    const auto kept = storeSourceFile (store, text, {});
    session.loadAudio (text);
    drainWorker();
    EXPECT_FALSE (session.snapshot().errorText.empty());
    EXPECT_EQ (storeEntries(), std::vector<std::string> { kept.fingerprint });
    EXPECT_EQ (textFrom ("cat " + quoted (kept.path)), "Shopping: flour, eggs, a new cable for the keyboard.\n");

    // A file that loads keeps its copy, as an ordinary one.
    session.loadAudio (makeWav (folder / "good.wav", 1, 8000, 1));
    drainWorker();
    const auto loaded = session.snapshot();
    EXPECT_EQ (loaded.errorText, "");
    ASSERT_TRUE (loaded.source.has_value());
    EXPECT_EQ (loaded.source->path, store / loaded.source->fingerprint / "good.wav");
    EXPECT_EQ (fs::directory_iterator (store / loaded.source->fingerprint)->path(), loaded.source->path);
    EXPECT_FALSE (fs::exists (store / loaded.source->fingerprint / kUnconfirmedCopyMarker));
}

TEST_F (SessionLoadingTest, ThreeMinutesAt44100LoadedAt48000)
{
    session.modify ([] (ProjectState& state) { state.global.rootNote = 48; });
    const auto wav = makeWav (folder / "Three Minutes.wav", 180, 44100, 2);

    session.prepare (48000.0);
    session.loadAudio (wav);
    drainWorker();

    const auto loaded = session.snapshot();
    EXPECT_EQ (loaded.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (loaded.errorText, "");
    EXPECT_EQ (loaded.projectName, "Three Minutes");
    EXPECT_EQ (loaded.projectOrigin, std::optional<std::string> ("plugin"));

    // One region A over the whole source, everything default but the kept root note.
    ProjectState expected;
    expected.global.rootNote = 48;
    ASSERT_EQ (loaded.project.regions.size(), 1u);
    const auto& region = loaded.project.regions[0];
    expected.regions = { GrainRegion (region.id, 0, 0.0, 1.0, true, false, RegionParameters {}) };
    expected.activeRegionID = region.id;
    EXPECT_EQ (loaded.project.toJson(), expected.toJson());

    ASSERT_TRUE (loaded.source.has_value());
    const auto description = describe (wav);
    EXPECT_EQ (loaded.source->name, "Three Minutes.wav");
    EXPECT_EQ (loaded.source->sha256, description.sha256);
    EXPECT_EQ (loaded.source->fingerprint, description.sha256.substr (0, 32));
    EXPECT_EQ (loaded.source->byteCount, description.byteCount);
    EXPECT_EQ (loaded.source->path.parent_path().filename(), loaded.source->fingerprint);
    EXPECT_FALSE (loaded.source->description.has_value());

    ASSERT_NE (loaded.audio, nullptr);
    EXPECT_EQ (loaded.audio->sampleRate, 44100.0);
    ASSERT_NE (engineHost.currentEngine(), nullptr);
    EXPECT_EQ (engineHost.currentEngine()->sampleRate(), 48000.0);

    EXPECT_TRUE (endsWith (lastLogLineWith ("Loaded \"Three Minutes\": "), "7938000 frames at 44100 Hz, 2 channels"));
}

TEST_F (SessionLoadingTest, ProjectsFindTheirSourceOrLoadWithoutIt)
{
    const auto linked = makeWav (folder / "Linked" / "Audio" / "take.wav", 0.5, 48000, 1, 300);
    const auto embedded = makeWav (folder / "embedded.wav", 0.5, 44100, 2, 500);
    const auto nowhere = makeWav (folder / "elsewhere" / "gone.wav", 0.5, 48000, 1, 700);

    const auto withDescription = [] (const fs::path& file, std::optional<std::int64_t> frames = std::nullopt) {
        auto document = documentWithRegion();
        document.sourceAudioFile = describe (file, frames);
        return document;
    };

    const auto linkedPackage = writePackageFolder (folder / "Linked" / "Dusk.quillmere", withDescription (linked, 12345));
    const auto embeddedPackage = writePackageFolder (folder / "Embedded.quillmere", withDescription (embedded), embedded);
    const auto missingPackage = writePackageFolder (folder / "Missing" / "Lost.quillmere", withDescription (nowhere));
    const auto silentPackage = writePackageFolder (folder / "Silent.quillmere", documentWithRegion());

    struct Case
    {
        const char* what;
        fs::path package;
        std::string displayName;
        std::string name;
        SourceStatus status;
        std::string errorText;
        std::optional<fs::path> sourceFile; // the file whose digest the source carries
    };

    const std::vector<Case> cases {
        { "linked, in the Audio folder beside it", linkedPackage, "", "Dusk", SourceStatus::ready, "", linked },
        { "embedded", embeddedPackage, "My take", "My take", SourceStatus::ready, "", embedded },
        { "linked, nowhere", missingPackage, "", "Lost", SourceStatus::missing,
          "Source audio missing: \"\u2066gone.wav\u2069\" isn't in this project or beside it. Locate it to play this project.",
          nowhere },
        { "no source", silentPackage, "", "Silent", SourceStatus::missing,
          "This project has no source audio. Load audio to play it.", std::nullopt },
    };

    session.prepare (48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Each load starts from a source with an engine, which a project without audio empties.
        session.loadAudio (makeWav (folder / "start.wav", 0.2, 48000, 1));
        drainWorker();
        ASSERT_NE (engineHost.currentEngine(), nullptr);

        session.loadProject (c.package, c.displayName);
        drainWorker();

        const auto loaded = session.snapshot();
        EXPECT_EQ (loaded.projectName, c.name);
        EXPECT_EQ (loaded.projectOrigin, std::optional<std::string> ("phone"));
        EXPECT_EQ (loaded.sourceStatus, c.status);
        EXPECT_EQ (loaded.errorText, c.errorText);
        ASSERT_EQ (loaded.project.regions.size(), 1u);
        EXPECT_EQ (loaded.project.regions[0].slot, 1);
        EXPECT_EQ (loaded.project.regions[0].start, 0.25);

        const auto document = ProjectDocument::fromJson (nlohmann::json::parse (
            std::ifstream (c.package / "project.json")));
        EXPECT_EQ (loaded.source.has_value(), c.sourceFile.has_value());

        if (c.sourceFile)
        {
            const auto description = describe (*c.sourceFile);
            EXPECT_EQ (loaded.source->sha256, description.sha256);
            EXPECT_EQ (loaded.source->fingerprint, description.sha256.substr (0, 32));
            EXPECT_EQ (loaded.source->byteCount, description.byteCount);
            EXPECT_EQ (loaded.source->name, description.name);
            EXPECT_EQ (loaded.source->description, document.sourceAudioFile);
        }

        const bool ready = c.status == SourceStatus::ready;
        EXPECT_EQ (loaded.audio != nullptr, ready);
        EXPECT_EQ (engineHost.currentEngine() != nullptr, ready);
        if (ready)
        {
            EXPECT_EQ (loaded.source->path.parent_path().filename(), loaded.source->fingerprint);
        }
        else if (loaded.source)
        {
            EXPECT_TRUE (loaded.source->path.empty());
        }

        const auto loadedLine = lastLogLineWith ("Loaded \"" + c.name + "\": ");
        EXPECT_TRUE (ready || endsWith (loadedLine, ": no source. " + withoutIsolateMarks (c.errorText))) << loadedLine;
    }

    EXPECT_TRUE (endsWith (lastLogLineWith ("\"take.wav\" decoded to "),
                           "\"take.wav\" decoded to 24000 frames; the project says 12345."));
}

TEST_F (SessionLoadingTest, LocatingASourceKeepsTheProject)
{
    const auto original = makeWav (folder / "original.wav", 0.5, 48000, 1, 300);
    const auto other = makeWav (folder / "other.wav", 0.5, 48000, 1, 900);
    auto document = documentWithRegion();
    document.sourceAudioFile = describe (original);
    const auto package = writePackageFolder (folder / "Away" / "Kept.quillmere", document);

    struct Case
    {
        fs::path file;
        std::string remark;
    };

    const std::vector<Case> cases {
        { other, "This isn't the audio the project was made with; its regions are kept where they were." },
        { original, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.filename().string());

        // Loaded before the host gave a rate: no engine until prepare builds one.
        session.loadProject (package, {});
        drainWorker();
        const auto missing = session.snapshot();
        ASSERT_EQ (missing.sourceStatus, SourceStatus::missing);

        session.locateSource (c.file);
        drainWorker();

        const auto located = session.snapshot();
        EXPECT_EQ (located.errorText, c.remark);
        EXPECT_EQ (located.sourceStatus, SourceStatus::ready);
        EXPECT_EQ (located.project.toJson(), missing.project.toJson());
        EXPECT_EQ (located.projectName, "Kept");
        ASSERT_TRUE (located.source.has_value());
        EXPECT_EQ (located.source->sha256, describe (c.file).sha256);
        EXPECT_EQ (engineHost.currentEngine(), nullptr);

        session.prepare (44100.0);
        ASSERT_NE (engineHost.currentEngine(), nullptr);
        EXPECT_EQ (engineHost.currentEngine()->sampleRate(), 44100.0);
        session.prepare (0.0);
    }
}

// A located source is logged under the project's name, or under the file's when the project
// has none: never as "Loaded \"\"".
TEST_F (SessionLoadingTest, TheLogNamesWhatALocateLoaded)
{
    const auto located = makeWav (folder / "Located take.wav", 0.5, 48000, 1, 420);
    const auto found = makeWav (folder / "Found take.wav", 0.5, 48000, 1, 460);
    auto document = documentWithRegion();
    document.sourceAudioFile = describe (found);
    const auto package = writePackageFolder (folder / "Away" / "Found Again.quillmere", document);

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        fs::path file;
        std::string line;
    };

    const std::vector<Case> cases {
        { "a project without a name", [] {}, located, "Loaded \"Located take.wav\": 24000 frames at 48000 Hz, 1 channels" },
        { "a named project whose source is missing",
          [&] {
              session.loadProject (package, {});
              drainWorker();
              ASSERT_EQ (session.snapshot().sourceStatus, SourceStatus::missing);
          },
          found, "Loaded \"Found Again\": 24000 frames at 48000 Hz, 1 channels" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        const auto before = logLinesContaining (c.line);

        session.locateSource (c.file);
        drainWorker();

        ASSERT_EQ (session.snapshot().sourceStatus, SourceStatus::ready);
        EXPECT_EQ (logLinesContaining (c.line), before + 1);
    }
}

TEST_F (SessionLoadingTest, OnlyLocatingKeepsThePerformance)
{
    const auto wav = makeWav (folder / "Pad.wav", 0.3, 48000, 1, 350);
    const auto package = writePackageFolder (folder / "Pad.quillmere", documentWithRegion());

    struct Case
    {
        const char* what;
        std::function<void()> load;
        bool keeps;
    };

    const std::vector<Case> cases {
        { "locate", [&] { session.locateSource (wav); }, true },
        { "audio", [&] { session.loadAudio (wav); }, false },
        { "project", [&] { session.loadProject (package, {}); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        session.loadProject (package, {});
        drainWorker();
        const auto before = session.snapshot().project.toJson();
        session.touch();
        ASSERT_TRUE (session.touching());

        c.load();
        drainWorker();

        EXPECT_EQ (session.touching(), c.keeps);
        if (c.keeps)
        {
            EXPECT_EQ (session.snapshot().sourceStatus, SourceStatus::ready);
            EXPECT_EQ (session.snapshot().project.toJson(), before);
        }
    }
}

TEST_F (SessionLoadingTest, AnOvertakenLoadIsDroppedAndOnlyLogsItsFailure)
{
    const auto first = makeWav (folder / "First.wav", 0.3, 48000, 1, 300);
    const auto second = makeWav (folder / "Second.wav", 0.3, 48000, 1, 600);

    // Both loads are queued behind a held job, so the first runs already overtaken.
    struct Case
    {
        fs::path firstFile;
        std::string firstLog;
    };

    const std::vector<Case> cases {
        { first, "Loaded \"First\"" },
        { folder / "absent.wav", "Load failed: This file couldn't be loaded: the source audio can't be read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstLog);
        Gate hold;
        session.postJob (0, [&hold] { hold.wait(); });
        session.loadAudio (c.firstFile);
        session.loadAudio (second);
        hold.open();
        drainWorker();

        const auto loaded = session.snapshot();
        EXPECT_EQ (loaded.projectName, "Second");
        EXPECT_EQ (loaded.errorText, "");
    }

    EXPECT_EQ (lastLogLineWith ("Loaded \"First\""), "");
    EXPECT_NE (lastLogLineWith ("Load failed: This file couldn't be loaded: the source audio can't be read"), "");
}

//==============================================================================
// A package whose linked audio is missing, beside folders of many small files that the
// search has to walk before it can give up.
struct BusyFolder
{
    fs::path package;
    fs::path source;
    int entries = 0;
};

BusyFolder makeBusyFolder (const fs::path& folder)
{
    BusyFolder busy;
    busy.source = makeWav (folder / "elsewhere" / "lost.wav", 0.2, 48000, 1);

    for (int sub = 0; sub < 4; ++sub)
        for (int file = 0; file < 100; ++file, ++busy.entries)
            writeText (folder / "Songs" / ("set" + std::to_string (sub)) / ("note" + std::to_string (file) + ".txt"), "x");

    auto document = documentWithRegion();
    document.sourceAudioFile = describe (busy.source);
    busy.package = writePackageFolder (folder / "Songs" / "Lost.quillmere", document);
    return busy;
}

TEST_F (SessionLoadingTest, AnOvertakenLoadStopsWalkingFolders)
{
    const auto busy = makeBusyFolder (folder);
    const auto newer = makeWav (folder / "Newer.wav", 0.2, 48000, 1, 800);

    // Not overtaken: the whole tree is walked and the source reported missing.
    session.loadProject (busy.package, {});
    drainWorker();
    const int wholeWalk = session.questions.exchange (0);
    EXPECT_GT (wholeWalk, busy.entries);
    EXPECT_EQ (session.snapshot().sourceStatus, SourceStatus::missing);

    // Overtaken at the tenth entry: the walk ends there and the newer load alone is published.
    session.overtakeAt = 10;
    session.overtake = [&] { session.loadAudio (newer); };
    session.loadProject (busy.package, "Overtaken");
    drainWorker (false); // the newer load is queued behind this drain
    drainWorker();

    EXPECT_EQ (session.questions.load(), 10);
    const auto loaded = session.snapshot();
    EXPECT_EQ (loaded.projectName, "Newer");
    EXPECT_EQ (loaded.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (loaded.errorText, "");
    EXPECT_EQ (lastLogLineWith ("Loaded \"Overtaken\""), "");
}

TEST_F (SessionLoadingTest, TheNewestLoadStillFindsASourceDeepInTheTree)
{
    const auto busy = makeBusyFolder (folder);
    fs::create_directories (folder / "Songs" / "set3" / "deeper");
    fs::copy_file (busy.source, folder / "Songs" / "set3" / "deeper" / "renamed.wav");

    session.loadProject (busy.package, {});
    drainWorker();

    const auto loaded = session.snapshot();
    EXPECT_EQ (loaded.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (loaded.errorText, "");
    ASSERT_TRUE (loaded.source.has_value());
    EXPECT_EQ (loaded.source->name, "lost.wav");
}

TEST (SourceSearchStop, GivesUpWhenAskedAndFindsOtherwise)
{
    const auto folder = testFolder();
    const auto busy = makeBusyFolder (folder);
    fs::copy_file (busy.source, folder / "Songs" / "set2" / "copy.wav");
    const auto description = describe (busy.source);

    // Asked once per entry looked at: a search that never stops tells at which question it
    // found the file; stopping one question earlier finds nothing.
    const auto searchAskingAtMost = [&] (int stopAfter, int& asked) {
        SourceSearch search;
        search.candidateFolders = { folder / "Songs" };
        search.stopRequested = [&asked, stopAfter] { return ++asked > stopAfter && stopAfter >= 0; };
        return search.find (description);
    };

    int wholeWalk = 0;
    const auto found = searchAskingAtMost (-1, wholeWalk);
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->filename(), "copy.wav");

    for (const int stopAfter : { 0, 3, wholeWalk / 2, wholeWalk - 1 })
    {
        SCOPED_TRACE (stopAfter);
        int asked = 0;
        EXPECT_FALSE (searchAskingAtMost (stopAfter, asked).has_value());
        EXPECT_EQ (asked, stopAfter + 1);
    }

    SourceSearch unstoppable;
    unstoppable.candidateFolders = { folder / "Songs" };
    EXPECT_TRUE (unstoppable.find (description).has_value());
}

} // namespace
} // namespace quillmere::plugin::testing
