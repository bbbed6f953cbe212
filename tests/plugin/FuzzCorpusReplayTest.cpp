// Replays the committed fuzz corpus (tests/fuzz/corpus) through the same entry points the
// fuzz targets use, with the normal compiler: every input must be read or refused cleanly.
#include "fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The path of the input being replayed, set before each entry call so that a violation reported
// during that call names the file that caused it.
std::string currentInput;

// Installed as the entries' violation hook; ADD_FAILURE is nonfatal, so the replay goes on through
// the rest of the corpus and every input that breaks a rule is listed.
void recordViolation (const char* rule)
{
    ADD_FAILURE() << rule << ": " << currentInput;
}

TEST (FuzzCorpusReplay, EveryInputIsReadOrRefusedCleanly)
{
    struct Target
    {
        const char* folder;
        void (*entry) (const std::uint8_t*, std::size_t);
    };

    const Target targets[] = {
        { "SniffWav", quillmere::fuzz::sniffAndReadWav },
        { "Caf", quillmere::fuzz::readCaf },
        { "Mp3Gapless", quillmere::fuzz::readMp3Gapless },
        { "Mp4Gapless", quillmere::fuzz::readMp4GaplessAndTrim },
        { "Zip", quillmere::fuzz::readZipArchive },
        { "HostState", quillmere::fuzz::readAndRewriteHostState },
        { "DecodeFile", quillmere::fuzz::decodeWholeFile },
        { "ProjectJson", quillmere::fuzz::readProjectJsonAndWriteBack },
    };

    // Set before any entry runs, so no violation from the first input goes unreported.
    quillmere::fuzz::reportViolation = recordViolation;

    for (const auto& target : targets)
    {
        const auto folder = fs::path (QUILLMERE_TEST_SOURCE_DIR) / "fuzz" / "corpus" / target.folder;
        // A missing folder ends the whole test here, so the targets after it are not replayed
        // either.
        ASSERT_TRUE (fs::is_directory (folder)) << folder;

        int inputs = 0;

        for (const auto& entry : fs::directory_iterator (folder))
        {
            std::ifstream stream (entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
            currentInput = entry.path().string();
            target.entry (bytes.data(), bytes.size());
            ++inputs;
        }

        // Keeps an empty or nearly empty folder from letting a target pass without being
        // exercised: each target needs more than ten inputs.
        EXPECT_GT (inputs, 10) << folder;
    }
}

} // namespace
