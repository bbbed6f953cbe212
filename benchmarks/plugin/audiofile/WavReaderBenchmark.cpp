// Speed of the own WAV reader on the longest source the session takes: ten minutes of
// 48 kHz stereo 24-bit audio, read from a warm page cache.
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/WavReader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;

constexpr std::int64_t kFrames = 600 * 48000;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 3;
constexpr std::int64_t kAudioBytes = kFrames * kChannels * kBytesPerSample;

void putLe (std::vector<char>& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back (char (value >> (8 * i)));
}

// The WAV file, written once and removed when the program ends.
class BenchmarkFile
{
public:
    BenchmarkFile()
        : path (fs::temp_directory_path() / ("quillmere-wav-" + std::to_string (getpid()) + ".wav"))
    {
        std::vector<char> header { 'R', 'I', 'F', 'F' };
        putLe (header, std::uint32_t (36 + kAudioBytes), 4);
        for (const char c : std::string ("WAVEfmt "))
            header.push_back (c);
        putLe (header, 16, 4);
        putLe (header, 1, 2);
        putLe (header, kChannels, 2);
        putLe (header, 48000, 4);
        putLe (header, 48000 * kChannels * kBytesPerSample, 4);
        putLe (header, kChannels * kBytesPerSample, 2);
        putLe (header, 8 * kBytesPerSample, 2);
        for (const char c : std::string ("data"))
            header.push_back (c);
        putLe (header, std::uint32_t (kAudioBytes), 4);

        std::ofstream out (path, std::ios::binary);
        out.write (header.data(), std::streamsize (header.size()));

        std::vector<char> block (std::size_t (1) << 20);
        std::uint64_t state = 0x9e3779b97f4a7c15u;

        for (std::int64_t written = 0; written < kAudioBytes;)
        {
            for (auto& byte : block)
            {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = char (state >> 56);
            }

            const auto count = std::min<std::int64_t> (std::int64_t (block.size()), kAudioBytes - written);
            out.write (block.data(), std::streamsize (count));
            written += count;
        }
    }

    ~BenchmarkFile()
    {
        std::error_code error;
        fs::remove (path, error);
    }

    const fs::path path;
};

void readWavFileTenMinutes48kStereo24Bit (benchmark::State& state)
{
    const BenchmarkFile file;
    readWavFile (file.path, 600.0); // warms the page cache

    for (auto _ : state)
    {
        auto data = readWavFile (file.path, 600.0);
        benchmark::DoNotOptimize (data);

        if (data == nullptr || data->frameCount() != kFrames)
            state.SkipWithError ("the file was not read");
    }

    // Bytes of the file's audio: the rate at which a source of this kind is decoded.
    state.SetBytesProcessed (state.iterations() * kAudioBytes);
}

// Only the zeroed channels the reader fills: what is left is reading and converting.
void makeSampleDataTenMinutes48kStereo (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto data = makeSampleData ("benchmark.wav", 48000.0, kChannels, kFrames);
        benchmark::DoNotOptimize (data);
    }

    state.SetBytesProcessed (state.iterations() * kAudioBytes);
}

BENCHMARK (readWavFileTenMinutes48kStereo24Bit)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (makeSampleDataTenMinutes48kStereo)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();

} // namespace
