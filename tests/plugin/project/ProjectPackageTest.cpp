// Opening packages (archives made by python3's zipfile, and folders) and the search for
// linked source audio by size and SHA-256.
#include "plugin/project/ProjectPackage.h"

#include "plugin/PackageFixtures.h"
#include "plugin/project/Sha256.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace quillmere;
using namespace quillmere::plugin;
using namespace quillmere::packagefixtures;

fs::path packageFixtures()
{
    const auto folder = testFolder();
    EXPECT_TRUE (run (fixtureScript() + " package " + shellQuoted (folder)));
    return folder;
}

TEST (ProjectPackage, ArchivesFindTheirProjectAndAudio)
{
    const auto folder = packageFixtures();
    const auto take = readBytes (folder / "take.wav");

    struct Case
    {
        const char* file;
        std::string error;                 // empty: opens
        std::optional<std::string> origin; // tells which project.json was read
        const char* audioName;             // nullptr: no embedded audio
    };

    const Case cases[] = {
        { "root.quillmere", "", "root", "Take.wav" },
        { "prefix.quillmere", "", "prefix", "Take.wav" },
        // Folded lookup under the prefix; the name is the one the document gives.
        { "prefix-deflated.quillmere", "", std::nullopt, "take.WAV" },
        { "two-folders.quillmere", "the file holds no project.json", std::nullopt, nullptr },
        { "two-folders-root.quillmere", "", "root", nullptr },
        { "upper.quillmere", "", "upper", nullptr },
        { "hidden.quillmere", "the file holds no project.json", std::nullopt, nullptr },
        { "deep.quillmere", "the file holds no project.json", std::nullopt, nullptr },
        { "none.quillmere", "the file holds no project.json", std::nullopt, nullptr },
        { "unsafe-audio0.quillmere", "", "unsafe", nullptr }, // "/Audio/Take.wav"
        { "unsafe-audio1.quillmere", "", "unsafe", nullptr }, // "../Take.wav"
        { "unsafe-audio2.quillmere", "", "unsafe", nullptr }, // "Audio/../Take.wav"
        { "unsafe-audio3.quillmere", "", "unsafe", nullptr }, // not in the archive
        { "unsafe-audio4.quillmere", "", "unsafe", nullptr }, // empty
        { "unsafe-audio5.quillmere", "", "unsafe", nullptr }, // "Audio\Take.wav"
        { "not-json.quillmere", "project.json isn't JSON", std::nullopt, nullptr },
        { "json16MiB.quillmere", "", "big", nullptr },
        { "json16MiBplus1.quillmere", "it is too large", std::nullopt, nullptr },
        { "missing.quillmere", "the file can't be found", std::nullopt, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ProjectPackage package;
        EXPECT_TRUE (refusedWith (c.error, [&] { package = openProjectPackage (folder / c.file); }));

        if (! c.error.empty())
            continue;

        EXPECT_EQ (package.name, fs::path (c.file).stem().string());
        EXPECT_EQ (package.document.origin, c.origin);
        EXPECT_EQ (package.embeddedAudio.has_value(), c.audioName != nullptr);
        EXPECT_EQ (package.embeddedAudioName, c.audioName != nullptr ? c.audioName : "");

        if (package.embeddedAudio.has_value())
        {
            EXPECT_EQ (*package.embeddedAudio, take);
        }
    }

    try
    {
        openProjectPackage (folder / "newer.quillmere");
        ADD_FAILURE() << "a newer project opened";
    }
    catch (const FormatError& error)
    {
        EXPECT_EQ (error.kind, FormatError::Kind::newerVersion);
        EXPECT_STREQ (error.what(), ProjectDocument::kNewerVersionMessage);
    }
}

TEST (ProjectPackage, FoldersReadTheirProjectAndAudio)
{
    const auto folder = testFolder();
    const auto package = folder / "Song.quillmere";
    fs::create_directories (package / "Audio");
    const std::string take (5000, 'T');
    writeText (package / "Audio" / "Take.wav", take);
    writeText (package / "project.json", R"({"sourceAudio": "Audio/Take.wav", "origin": "folder", "state": {}})");

    const auto opened = openProjectPackage (package.string() + "//");
    EXPECT_EQ (opened.name, "Song");
    EXPECT_EQ (opened.document.origin, "folder");
    ASSERT_TRUE (opened.embeddedAudio.has_value());
    EXPECT_EQ (opened.embeddedAudio->size(), take.size());
    EXPECT_EQ (opened.embeddedAudioName, "Take.wav");

    // The audio is a FIFO, a folder, or missing: the project opens without audio, at once.
    fs::remove (package / "Audio" / "Take.wav");
    ASSERT_EQ (::mkfifo ((package / "Audio" / "Take.wav").c_str(), 0600), 0);
    EXPECT_FALSE (openProjectPackage (package).embeddedAudio.has_value());
    fs::remove (package / "Audio" / "Take.wav");
    fs::create_directory (package / "Audio" / "Take.wav");
    EXPECT_FALSE (openProjectPackage (package).embeddedAudio.has_value());

    // Audio over the package limit is refused before it is read.
    fs::remove (package / "Audio" / "Take.wav");
    std::ofstream (package / "Audio" / "Take.wav").close();
    fs::resize_file (package / "Audio" / "Take.wav", 4'000'000'001);
    EXPECT_TRUE (refusedWith ("it is too large", [&] { openProjectPackage (package); }));
    fs::remove (package / "Audio" / "Take.wav");

    // A link to a regular project.json opens; a folder or a FIFO in its place does not.
    fs::rename (package / "project.json", folder / "elsewhere.json");
    fs::create_symlink (folder / "elsewhere.json", package / "project.json");
    EXPECT_EQ (openProjectPackage (package).document.origin, "folder");
    fs::remove (package / "project.json");

    fs::create_directory (package / "project.json");
    EXPECT_TRUE (refusedWith ("the package holds no project.json", [&] { openProjectPackage (package); }));
    fs::remove (package / "project.json");
    ASSERT_EQ (::mkfifo ((package / "project.json").c_str(), 0600), 0);
    EXPECT_TRUE (refusedWith ("the package holds no project.json", [&] { openProjectPackage (package); }));
    fs::remove (package / "project.json");

    // 16 MiB of project.json is read; one byte more is refused before it is read.
    const std::string head = R"({"origin": "big", "state": {}})";
    writeText (package / "project.json", head + std::string (16'777'216 - head.size(), ' '));
    EXPECT_EQ (openProjectPackage (package).document.origin, "big");
    writeText (package / "project.json", head + std::string (16'777'217 - head.size(), ' '));
    EXPECT_TRUE (refusedWith ("it is too large", [&] { openProjectPackage (package); }));

    // A package path that is a FIFO is no package.
    ASSERT_EQ (::mkfifo ((folder / "fifo.quillmere").c_str(), 0600), 0);
    EXPECT_TRUE (refusedWith ("the file can't be found", [&] { openProjectPackage (folder / "fifo.quillmere"); }));
}

TEST (ProjectPackage, ParseProjectJsonIsStrict)
{
    struct Case
    {
        std::string text;
        std::string error;
    };

    const Case cases[] = {
        { R"({"state": {}})", "" },
        { "", "project.json isn't JSON" },
        { R"({"state": {}} x)", "project.json isn't JSON" },
        { "{\"state\": {}, \"origin\": \"\xff\"}", "project.json isn't JSON" },
        { "[1]", "project.json is not an object" },
        { R"({"state": null})", "project.json holds no project" },
    };

    for (const auto& c : cases)
    {
        const std::vector<std::uint8_t> bytes (c.text.begin(), c.text.end());
        EXPECT_TRUE (refusedWith (c.error, [&] { parseProjectJson (bytes); })) << c.text;
    }
}

SourceAudioDescription describe (const std::string& name, const std::string& bytes)
{
    SourceAudioDescription description;
    description.name = name;
    description.byteCount = static_cast<std::int64_t> (bytes.size());
    description.sha256 = toHex (sha256OfBytes (bytes.data(), bytes.size()));
    return description;
}

TEST (ProjectPackage, SourceSearchFindsByContentStoreFirst)
{
    const auto root = testFolder();
    const auto songs = root / "Songs";
    const auto store = root / "Store";
    const std::string take (40'000, 'a');
    const auto description = describe ("Take.wav", take);
    fs::create_directories (songs / "Audio");
    fs::create_directories (store);

    SourceSearch search { { songs, songs / "Audio" }, store, {} };
    EXPECT_FALSE (search.find (description).has_value());

    // Same name and size but other bytes, another size, hidden copies, and a link to a folder
    // holding the right bytes: none of them is the source.
    writeText (songs / "Take.wav", std::string (40'000, 'b'));
    writeText (songs / "Other.wav", take + "x");
    writeText (songs / ".Hidden.wav", take);
    fs::create_directories (songs / ".cache");
    writeText (songs / ".cache" / "Take.wav", take);
    fs::create_directories (root / "Outside");
    writeText (root / "Outside" / "Take.wav", take);
    fs::create_directory_symlink (root / "Outside", songs / "Linked");
    EXPECT_FALSE (search.find (description).has_value());

    // Moved into a subfolder: found by the walk.
    fs::create_directories (songs / "Old" / "Deeper");
    writeText (songs / "Old" / "Deeper" / "Renamed.wav", take);
    EXPECT_EQ (search.find (description), songs / "Old" / "Deeper" / "Renamed.wav");

    // Renamed beside the package: the top level comes before the walk.
    writeText (songs / "Renamed.wav", take);
    EXPECT_EQ (search.find (description), songs / "Renamed.wav");

    // The store comes first; its folder is found from a digest given in upper case, and
    // its hidden entries are never a copy.
    const auto fingerprintFolder = store / description.sha256.substr (0, 32);
    fs::create_directories (fingerprintFolder / ".123");
    writeText (fingerprintFolder / ".partial.wav", take);
    writeText (fingerprintFolder / "Kept.wav", take);
    auto upper = description;

    for (auto& c : upper.sha256)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));

    EXPECT_EQ (search.find (upper), fingerprintFolder / "Kept.wav");

    // Without a store folder, or with a digest that cannot name a store folder, the
    // candidates are searched.
    EXPECT_EQ ((SourceSearch { { songs }, {}, {} }.find (description)), songs / "Renamed.wav");

    for (const auto& digest : std::vector<std::string> { "", "..", "../" + std::string (61, '0'),
                                                       "/tmp/" + std::string (59, '0'), std::string (63, '0') })
    {
        auto odd = description;
        odd.sha256 = digest;
        EXPECT_FALSE (search.find (odd).has_value()) << digest;
    }
}

TEST (ProjectPackage, MatchesNeedsSizeAndDigestOfARegularFile)
{
    const auto folder = testFolder();
    const std::string take (3'000'000, 'z'); // more than one hashing block
    const auto description = describe ("Take.wav", take);
    writeText (folder / "Take.wav", take);
    fs::create_symlink (folder / "Take.wav", folder / "Link.wav");
    writeText (folder / "Short.wav", take.substr (1));
    ASSERT_EQ (::mkfifo ((folder / "Fifo.wav").c_str(), 0600), 0);

    EXPECT_TRUE (SourceSearch::matches (description, folder / "Take.wav"));
    EXPECT_TRUE (SourceSearch::matches (description, folder / "Link.wav"));
    EXPECT_FALSE (SourceSearch::matches (description, folder / "Short.wav"));
    EXPECT_FALSE (SourceSearch::matches (description, folder / "Fifo.wav"));
    EXPECT_FALSE (SourceSearch::matches (description, folder / "Missing.wav"));
    EXPECT_FALSE (SourceSearch::matches (description, folder));

    auto otherDigest = description;
    otherDigest.sha256[10] = otherDigest.sha256[10] == '0' ? '1' : '0';
    EXPECT_FALSE (SourceSearch::matches (otherDigest, folder / "Take.wav"));

    // A FIFO in a candidate folder is passed over without blocking the search.
    writeText (folder / "Sub.wav", "");
    EXPECT_EQ ((SourceSearch { { folder }, {}, {} }.find (describe ("Fifo.wav", ""))), folder / "Sub.wav");
}

} // namespace
