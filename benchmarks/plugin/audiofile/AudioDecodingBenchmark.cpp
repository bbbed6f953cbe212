// Speed of decoding ten minutes of 48 kHz stereo, the longest source the session accepts,
// as FLAC, MP3 and M4A, all through the FFmpeg layer. The files are made once by
// sox, flac, lame and ffmpeg in a temporary folder; bytes processed are the float samples
// delivered.
#include "plugin/audiofile/AudioFileDecoding.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;

constexpr int kRate = 48000;
constexpr int kSeconds = 600;

// The MP3's decoded length includes priming and padding past the ten minutes, which the
// length check counts before the trim: a slightly larger limit lets every format through.
constexpr double kMaxSeconds = 660.0;

class BenchmarkFiles
{
public:
    BenchmarkFiles() : folder (fs::temp_directory_path() / ("quillmere-decode-" + std::to_string (getpid())))
    {
        fs::create_directories (folder);
        const auto q = [] (const fs::path& path)
        {
            std::string quoted (1, '\'');
            quoted += path.string();
            quoted += '\'';
            return quoted;
        };
        const auto source = folder / "source.wav";

        made = run ("sox -r " + std::to_string (kRate) + " -c 2 -n -b 16 " + q (source) + " synth "
                    + std::to_string (kSeconds) + " sine 100:8000 pinknoise gain -6")
            && run ("flac --silent -o " + q (folder / "ten.flac") + " " + q (source))
            && run ("lame --quiet -V 2 " + q (source) + " " + q (folder / "ten.mp3"))
            && run ("ffmpeg -nostdin -v error -y -i " + q (source) + " -c:a aac -b:a 192k -movie_timescale "
                    + std::to_string (kRate) + " " + q (folder / "ten.m4a"));
    }

    ~BenchmarkFiles()
    {
        std::error_code error;
        fs::remove_all (folder, error);
    }

    static bool run (const std::string& command) { return std::system (command.c_str()) == 0; }

    const fs::path folder;
    bool made = false;
};

const BenchmarkFiles& files()
{
    static const BenchmarkFiles instance;
    return instance;
}

void decodeTenMinutes (benchmark::State& state, const char* name)
{
    if (! files().made)
    {
        state.SkipWithError ("the files could not be made (sox, flac, lame, ffmpeg)");
        return;
    }

    const auto path = files().folder / name;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        auto data = decodeAudioFile (path, kMaxSeconds);
        samples = data->frameCount() * data->channelCount();
        benchmark::DoNotOptimize (data);
    }

    state.SetBytesProcessed (state.iterations() * samples * static_cast<std::int64_t> (sizeof (float)));
    state.counters["file MB"] = static_cast<double> (fs::file_size (path)) / 1.0e6;
}

BENCHMARK_CAPTURE (decodeTenMinutes, flac, "ten.flac")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK_CAPTURE (decodeTenMinutes, mp3, "ten.mp3")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK_CAPTURE (decodeTenMinutes, m4a, "ten.m4a")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

} // namespace
