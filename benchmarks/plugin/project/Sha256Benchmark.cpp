// Speed of hashing source audio, which the worker does before a project can be saved or a
// source copy kept, beside the system's sha256sum on the same file.
#include "plugin/project/Sha256.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;

constexpr std::int64_t kFileBytes = std::int64_t (256) << 20;

// A 256 MiB file of varied bytes, written once and removed when the program ends.
class BenchmarkFile
{
public:
    BenchmarkFile()
        : path (fs::temp_directory_path() / ("quillmere-sha256-" + std::to_string (getpid()) + ".bin"))
    {
        std::vector<char> block (std::size_t (1) << 20);
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        std::ofstream out (path, std::ios::binary);

        for (std::int64_t written = 0; written < kFileBytes; written += std::int64_t (block.size()))
        {
            for (auto& byte : block)
            {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = char (state >> 56);
            }
            out.write (block.data(), std::streamsize (block.size()));
        }
    }

    ~BenchmarkFile()
    {
        std::error_code error;
        fs::remove (path, error);
    }

    const fs::path path;
};

const fs::path& benchmarkFile()
{
    static const BenchmarkFile file;
    return file.path;
}

void sha256OfFileOn256MiB (benchmark::State& state)
{
    const auto& file = benchmarkFile();
    sha256OfFile (file); // warms the page cache, as sha256sum's run below is warmed

    for (auto _ : state)
    {
        auto text = sha256OfFile (file);
        benchmark::DoNotOptimize (text);
        if (! text.has_value())
            state.SkipWithError ("the file could not be hashed");
    }
    state.SetBytesProcessed (state.iterations() * kFileBytes);
}

// The coreutils tool on the same file, started once per iteration.
void sha256sumOn256MiB (benchmark::State& state)
{
    const auto command = "sha256sum -b '" + benchmarkFile().string() + "' > /dev/null";
    if (std::system (command.c_str()) != 0)
        state.SkipWithError ("sha256sum is not available");

    for (auto _ : state)
        if (std::system (command.c_str()) != 0)
            state.SkipWithError ("sha256sum failed");

    state.SetBytesProcessed (state.iterations() * kFileBytes);
}

// The hash alone on 1 MiB in memory: what the file reading adds is the difference.
void sha256OfBytesOn1MiB (benchmark::State& state)
{
    std::vector<std::uint8_t> bytes (std::size_t (1) << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t (i * 2654435761u >> 24);

    for (auto _ : state)
    {
        auto digest = sha256OfBytes (bytes.data(), bytes.size());
        benchmark::DoNotOptimize (digest);
    }
    state.SetBytesProcessed (state.iterations() * std::int64_t (bytes.size()));
}

BENCHMARK (sha256OfFileOn256MiB)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (sha256sumOn256MiB)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (sha256OfBytesOn1MiB)->Unit (benchmark::kMillisecond);

} // namespace
