// Speed of saving and opening packages: the source read that describes the audio, a whole
// save with 500 MB of audio, extracting a 500 MB stored entry, and reading a directory of
// 4,096 entries, in MB/s.
#include "plugin/project/ProjectPackageWriter.h"
#include "plugin/project/ZipReader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere;
using namespace quillmere::plugin;

// Shared by the save and extract cases, so both work on the same 500,000,000 bytes of audio and
// report MB/s on that figure.
constexpr std::int64_t kAudioBytes = 500'000'000;
constexpr std::int64_t kGibibyte = std::int64_t (1) << 30;

// The benchmark's files, removed when the program ends.
class BenchmarkFolder
{
public:
    // The path member is initialised before this body runs, so the folder is created under the
    // per-process name.
    BenchmarkFolder() { fs::create_directories (path); }

    ~BenchmarkFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    // Including the process id keeps two benchmark runs on one machine from writing into, or
    // removing, each other's files.
    const fs::path path = fs::temp_directory_path() / ("quillmere-package-benchmark-" + std::to_string (getpid()));
};

const fs::path& benchmarkFolder()
{
    // A function-local static is built on the first call and destroyed at program exit, so the
    // folder and every file made in it go away when the program ends.
    static const BenchmarkFolder folder;
    return folder.path;
}

// A file of varied bytes (audio does not compress, and neither do these).
fs::path makeFile (const std::string& name, std::int64_t size)
{
    const auto path = benchmarkFolder() / name;

    // An existing file is reused rather than rewritten, so the save and extract cases share one
    // 500 MB source within a run.
    if (fs::exists (path))
        return path;

    std::vector<char> block (std::size_t (1) << 20);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    std::ofstream out (path, std::ios::binary);

    for (std::int64_t written = 0; written < size;)
    {
        for (auto& byte : block)
        {
            // A 64-bit xorshift step; the top byte of each new state becomes the next byte of the
            // block.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = char (state >> 56);
        }

        // Only the last block is cut short: 500,000,000 bytes are 476 whole 1 MiB blocks
        // (499,122,176 bytes) plus 877,824, while a gibibyte is exactly 1,024 blocks.
        const auto count = std::min<std::int64_t> (size - written, std::int64_t (block.size()));
        out.write (block.data(), count);
        written += count;
    }

    return path;
}

void readSourceForPackageOn1GiB (benchmark::State& state)
{
    const auto source = makeFile ("source-1GiB.wav", kGibibyte);
    readSourceForPackage (source); // warms the page cache

    for (auto _ : state)
    {
        auto digest = readSourceForPackage (source);
        benchmark::DoNotOptimize (digest);
    }

    state.SetBytesProcessed (state.iterations() * kGibibyte);
}

// Two reads of the source, the archive written, and the rename.
void writeProjectPackageWith500MB (benchmark::State& state)
{
    const auto source = makeFile ("source-500MB.wav", kAudioBytes);
    const auto target = benchmarkFolder() / "written.quillmere";
    // A default document leaves the audio as nearly all of the bytes that are written.
    ProjectDocument document;

    for (auto _ : state)
        writeProjectPackage (target, document, source, false);

    state.SetBytesProcessed (state.iterations() * kAudioBytes);
}

void extractStoredEntryOf500MB (benchmark::State& state)
{
    const auto package = benchmarkFolder() / "extract.quillmere";

    if (! fs::exists (package))
        writeProjectPackage (package, ProjectDocument(), makeFile ("source-500MB.wav", kAudioBytes), false);

    const auto directory = readZipDirectory (package, 4'000'000'000);
    // at throws std::out_of_range if the package's directory holds fewer than two entries.
    const auto& audio = directory.entries.at (1);

    for (auto _ : state)
    {
        auto bytes = extractZipEntry (package, audio);
        benchmark::DoNotOptimize (bytes.data());
    }

    state.SetBytesProcessed (state.iterations() * kAudioBytes);
}

// 4,096 empty stored entries with names like those of a real package; gives the archive
// and the size of its central directory.
std::pair<fs::path, std::int64_t> makeArchiveOf4096Entries()
{
    const auto path = benchmarkFolder() / "entries.zip";
    std::ofstream out (path, std::ios::binary);
    std::vector<PackageEntry> entries;

    for (int i = 0; i < 4096; ++i)
    {
        // Sixty-four takes share each song folder: entry 130 is "Song 2/Audio/Take 130.wav".
        entries.push_back ({ "Song " + std::to_string (i / 64) + "/Audio/Take " + std::to_string (i) + ".wav", 0, 0, 0 });
        writeZipLocalHeader (out, entries.back());
    }

    // The central directory starts right after the 4,096 local headers, and the end record points
    // back to this offset.
    const auto start = out.tellp();

    for (const auto& entry : entries)
        writeZipCentralHeader (out, entry);

    const auto size = static_cast<std::uint32_t> (out.tellp() - start);
    // The standard ZIP end-of-central-directory record: signature, two zero disk numbers, the
    // entry count on this disk and in total (4,096 is 0x1000, stored little-endian as 0, 16), the
    // directory's size and offset as 32-bit little-endian values, and a zero-length comment.
    const char end[22] = { 'P', 'K', 5, 6, 0, 0, 0, 0, 0, 16, 0, 16,
                           char (size), char (size >> 8), char (size >> 16), char (size >> 24),
                           char (start), char (start >> 8), char (start >> 16), char (start >> 24), 0, 0 };
    out.write (end, sizeof end);
    return { path, static_cast<std::int64_t> (size) };
}

void readDirectoryOf4096Entries (benchmark::State& state)
{
    const auto [archive, directoryBytes] = makeArchiveOf4096Entries();

    for (auto _ : state)
    {
        auto directory = readZipDirectory (archive, 4'000'000'000);

        if (directory.entries.size() != 4096)
            state.SkipWithError ("the directory did not read");

        benchmark::DoNotOptimize (directory.entries.data());
    }

    state.SetBytesProcessed (state.iterations() * directoryBytes);
    state.SetItemsProcessed (state.iterations() * 4096);
}

// The large-file cases run for at least three seconds and are timed by wall clock, because their
// time includes file reading and writing.
BENCHMARK (readSourceForPackageOn1GiB)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (writeProjectPackageWith500MB)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (extractStoredEntryOf500MB)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
// Reading a directory takes microseconds, so this case keeps the default minimum time.
BENCHMARK (readDirectoryOf4096Entries)->Unit (benchmark::kMicrosecond)->UseRealTime();

} // namespace
