// Holds every #include under source/ to the directions the libraries call in:
// entry → editor → ui → transfer → plugin → engine → model, where the entry is the plug-in's
// entry points in a file directly under source/, and inside the plug-in
// processor → session → {host, project, audiofile} → platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path (QUILLMERE_TEST_SOURCE_DIR).parent_path() / "source";

// Where a file belongs: "entry", "model", "engine", "transfer", "ui", "editor", or
// "plugin/<concern>".
std::string areaOf (const fs::path& relativeToSource)
{
    auto part = relativeToSource.begin();
    if (part == relativeToSource.end())
        return {};
    if (std::next (part) == relativeToSource.end())
        return "entry"; // a file directly in source/: the plug-in's entry points, above every library
    const auto library = part->string();
    if (library != "plugin")
        return library;
    ++part;
    if (part == relativeToSource.end() || std::next (part) == relativeToSource.end())
        return "plugin"; // a file directly in source/plugin belongs to no concern
    return "plugin/" + part->string();
}

int libraryRank (const std::string& area)
{
    if (area == "model") return 0;
    if (area == "engine") return 1;
    if (area.rfind ("plugin", 0) == 0) return 2;
    if (area == "transfer") return 3;
    if (area == "ui") return 4;
    if (area == "editor") return 5;
    if (area == "entry") return 6;
    return -1;
}

// Inside the plug-in: a concern may include those of a lower rank; concerns of one rank
// never include each other.
int concernRank (const std::string& area)
{
    if (area == "plugin/platform") return 0;
    if (area == "plugin/host" || area == "plugin/project" || area == "plugin/audiofile") return 1;
    if (area == "plugin/session") return 2;
    if (area == "plugin/processor") return 3;
    return -1;
}

// Why `from` may not include `to`, or nothing when it may.
std::optional<std::string> brokenDirection (const std::string& from, const std::string& to)
{
    if (from == to)
        return std::nullopt;

    const auto fromRank = libraryRank (from);
    const auto toRank = libraryRank (to);
    if (fromRank < 0 || toRank < 0)
        return "a library outside the entry, editor, ui, transfer, plugin, engine and model";
    if (toRank > fromRank)
        return "a call up from " + from + " to " + to;

    if (from == "plugin/platform" && to != "model")
        return "the platform layer includes only the model";

    // The receiver files projects with the plug-in's file layers; what a session does with
    // them is not its business.
    if (from == "transfer" && (to == "plugin/session" || to == "plugin/processor"))
        return "transfer uses the plug-in's files, never its session or processor";

    if (fromRank == 2 && toRank == 2)
    {
        const auto fromConcern = concernRank (from);
        const auto toConcern = concernRank (to);
        if (fromConcern < 0 || toConcern < 0)
            return "a plug-in file outside processor, session, host, project, audiofile and platform";
        if (toConcern >= fromConcern)
            return "inside the plug-in, " + from + " may not include " + to;
    }
    return std::nullopt;
}

// The file an include names, searched the way the build searches: from source/, then beside
// the including file.
std::optional<fs::path> resolveInclude (const fs::path& includingFile, const std::string& include)
{
    for (const auto& base : { kSourceRoot, includingFile.parent_path() })
    {
        const auto candidate = base / include;
        if (fs::is_regular_file (candidate))
            return fs::relative (fs::weakly_canonical (candidate), kSourceRoot);
    }
    return std::nullopt;
}

struct Include
{
    fs::path file; // relative to source/
    std::string text;
    bool angled = false;
};

std::vector<Include> everyInclude()
{
    static const std::regex includeLine (R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator (kSourceRoot))
    {
        const auto extension = entry.path().extension();
        if (! entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        std::ifstream in (entry.path());
        std::string line;
        while (std::getline (in, line))
        {
            std::smatch match;
            if (std::regex_search (line, match, includeLine))
                includes.push_back ({ fs::relative (entry.path(), kSourceRoot), match[2].str(), match[1].str() == "<" });
        }
    }
    return includes;
}

std::vector<std::string> violationsIn (const std::vector<Include>& includes)
{
    std::vector<std::string> violations;
    for (const auto& include : includes)
    {
        const auto from = areaOf (include.file);
        if (include.angled)
        {
            const bool juce = include.text.rfind ("juce_", 0) == 0 || include.text == "JuceHeader.h";
            if (juce && (from == "model" || from == "engine"))
                violations.push_back (include.file.string() + ": <" + include.text + "> (the model and the engine are plain C++)");
            continue;
        }
        const auto target = resolveInclude (kSourceRoot / include.file, include.text);
        if (! target)
            continue; // generated or third-party headers
        if (const auto why = brokenDirection (from, areaOf (*target)))
            violations.push_back (include.file.string() + ": \"" + include.text + "\" (" + *why + ")");
    }
    return violations;
}

TEST (IncludeDirection, everyIncludeUnderSourceFollowsTheDirections)
{
    const auto includes = everyInclude();
    ASSERT_GT (includes.size(), 100u) << "no sources found under " << kSourceRoot;

    for (const auto& violation : violationsIn (includes))
        ADD_FAILURE() << violation;
}

// The checker itself, fed includes that break a direction (and some that do not), so that a
// checker that stopped seeing anything would fail here rather than pass everything.
TEST (IncludeDirection, wrongIncludesAreNamed)
{
    struct Case
    {
        const char* file;
        const char* include;
        bool angled;
        bool broken;
    };
    const Case cases[] = {
        { "engine/GrainEngine.cpp", "plugin/session/Session.h", false, true },          // engine → plugin
        { "model/ProjectState.cpp", "engine/GrainEngine.h", false, true },       // model → engine
        { "engine/fx/Diffuser.cpp", "juce_core/juce_core.h", true, true },       // JUCE in the engine
        { "model/Uuid.cpp", "JuceHeader.h", true, true },                        // JUCE in the model
        { "plugin/audiofile/WavReader.cpp", "plugin/project/ZipReader.h", false, true }, // sideways
        { "plugin/project/ZipReader.cpp", "plugin/audiofile/WavReader.h", false, true }, // sideways
        { "plugin/project/ProjectPackage.cpp", "plugin/session/Session.h", false, true }, // up
        { "plugin/platform/RegularFile.cpp", "engine/Xorshift64.h", false, true }, // platform beyond the model
        { "plugin/session/Session.cpp", "plugin/processor/QuillmereProcessor.h", false, true },
        { "plugin/host/HostStateBlob.cpp", "plugin/session/Session.h", false, true },
        { "plugin/session/Session.cpp", "plugin/audiofile/AudioFileDecoding.h", false, false },
        { "plugin/processor/QuillmereProcessor.cpp", "plugin/session/Session.h", false, false },
        { "plugin/processor/QuillmereProcessor.cpp", "editor/QuillmereEditor.h", false, true }, // up
        { "PluginEntry.cpp", "editor/QuillmereEditor.h", false, false },
        { "PluginEntry.cpp", "plugin/processor/QuillmereProcessor.h", false, false },
        { "editor/QuillmereEditor.cpp", "PluginEntry.cpp", false, true },           // up to the entry
        { "plugin/audiofile/WavReader.cpp", "plugin/platform/RegularFile.h", false, false },
        { "engine/GrainEngine.cpp", "engine/fx/Diffuser.h", false, false },
        { "engine/voice/GrainVoice.cpp", "engine/modulation/Lfo.h", false, false },
        { "engine/host/EngineHost.cpp", "plugin/session/Session.h", false, true },      // engine → plugin
        { "engine/GrainEngine.cpp", "vector", true, false },
        { "transfer/ProjectReceiver.cpp", "plugin/session/Session.h", false, true },
        { "transfer/ProjectReceiver.cpp", "plugin/project/ZipReader.h", false, false },
    };
    for (const auto& c : cases)
    {
        const auto violations = violationsIn ({ { c.file, c.include, c.angled } });
        EXPECT_EQ (! violations.empty(), c.broken) << c.file << " including " << c.include;
        if (! violations.empty())
        {
            EXPECT_NE (violations.front().find (c.file), std::string::npos) << violations.front();
        }
    }
}

TEST (IncludeDirection, concernsAndLibrariesAreReadFromThePath)
{
    EXPECT_EQ (areaOf ("plugin/session/Session.cpp"), "plugin/session");
    EXPECT_EQ (areaOf ("engine/fx/Diffuser.h"), "engine");
    EXPECT_EQ (areaOf ("engine/voice/GrainVoice.h"), "engine");
    EXPECT_EQ (areaOf ("model/Uuid.h"), "model");
    EXPECT_EQ (areaOf ("PluginEntry.cpp"), "entry");
    EXPECT_TRUE (brokenDirection ("plugin/processor", "editor").has_value());
    EXPECT_TRUE (brokenDirection ("transfer", "ui").has_value());
    EXPECT_TRUE (brokenDirection ("editor", "ui") == std::nullopt);
    EXPECT_TRUE (brokenDirection ("entry", "editor") == std::nullopt);
    EXPECT_TRUE (brokenDirection ("entry", "plugin/processor") == std::nullopt);
}

} // namespace
