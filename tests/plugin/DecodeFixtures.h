// Fixtures for the decoding tests: files made at test time by sox, ffmpeg, lame and flac in
// a folder of the test binary tree, ffmpeg's float output as the oracle, and the signal
// measures the rows compare (cross-correlation lag, exact sample equality).
#pragma once

#include "ToolFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::decodefixtures
{

using namespace toolfixtures;

inline fs::path testFolder()
{
    return freshTestFolder ("decode-fixtures");
}

// The first `size` bytes of a file, as a new file.
inline fs::path cutCopy (const fs::path& source, std::size_t size, const fs::path& target)
{
    auto bytes = readBytes (source);
    bytes.resize (std::min (size, bytes.size()));
    writeBytes (target, bytes);
    return target;
}

// Interleaved 32-bit floats that a shell command writes to its standard output.
inline std::vector<float> floatsFrom (const std::string& command)
{
    std::vector<float> values;
    FILE* pipe = ::popen (command.c_str(), "r");

    if (pipe == nullptr)
        return values;

    float block[4096];
    std::size_t got = 0;

    while ((got = std::fread (block, sizeof (float), 4096, pipe)) > 0)
        values.insert (values.end(), block, block + got);

    ::pclose (pipe);
    return values;
}

// ffmpeg's own decode, one list per channel. `inputOptions` go before "-i".
inline std::vector<std::vector<float>> ffmpegChannels (const fs::path& path, int channels,
                                                       const std::string& inputOptions = {})
{
    const auto interleaved = floatsFrom ("ffmpeg -nostdin -v error " + inputOptions + " -i " + shellQuoted (path)
                                         + " -f f32le -");
    std::vector<std::vector<float>> samples (static_cast<std::size_t> (channels));

    for (std::size_t i = 0; i < interleaved.size(); ++i)
        samples[i % samples.size()].push_back (interleaved[i]);

    return samples;
}

// A PCM file's samples as sox reads them (integers scaled by 2^-(bits-1), as every reader
// here does); much quicker to start than ffmpeg, for the sources of the rows.
inline std::vector<std::vector<float>> soxChannels (const fs::path& path, int channels)
{
    const auto interleaved = floatsFrom ("sox " + shellQuoted (path) + " -t raw -e floating-point -b 32 -");
    std::vector<std::vector<float>> samples (static_cast<std::size_t> (channels));

    for (std::size_t i = 0; i < interleaved.size(); ++i)
        samples[i % samples.size()].push_back (interleaved[i]);

    return samples;
}

// ffmpeg's decode without any trimming of its own: what the FFmpeg layer must give.
inline const std::string kRawMp4Decode = "-ignore_editlist 1 -flags2 +skip_manual";
inline const std::string kRawMp3Decode = "-flags2 +skip_manual";

// A sox sweep of exactly `frames` frames at `rate`: one tone per channel, distinct per
// channel, below the encoders' low-pass at 8 kHz.
inline ::testing::AssertionResult makeSweep (const fs::path& path, int rate, int channels, std::int64_t frames,
                                             const std::string& encoding = "-b 16")
{
    const std::string tones = channels == 1 ? "sine 150:2500" : "sine 150:2500 sine 2400:200";
    // -R: sox dithers with a fixed seed, so the same fixture comes out byte for byte.
    return run ("sox -R -r " + std::to_string (rate) + " -c " + std::to_string (channels) + " -n " + encoding + " "
               + shellQuoted (path) + " synth " + std::to_string (frames) + "s " + tones + " gain -4");
}

inline std::int64_t packetCount (const fs::path& path)
{
    const auto text = textFrom ("ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                                "stream=nb_read_packets -of csv=p=0 " + shellQuoted (path));
    return std::atoll (text.c_str());
}

// The lag (in frames, within ±maxLag) at which `decoded` best matches `source`, measured
// over a window in the middle of the source.
inline int peakLag (const std::vector<float>& source, const std::vector<float>& decoded, int maxLag)
{
    const std::int64_t window = 8192;
    const std::int64_t first = std::max<std::int64_t> (maxLag, static_cast<std::int64_t> (source.size()) / 2 - window / 2);
    double best = -1.0e300;
    int bestLag = 0;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (std::int64_t i = first; i < first + window && i < static_cast<std::int64_t> (source.size()); ++i)
        {
            const auto j = i + lag;

            if (j >= 0 && j < static_cast<std::int64_t> (decoded.size()))
                sum += static_cast<double> (source[static_cast<std::size_t> (i)]) * decoded[static_cast<std::size_t> (j)];
        }

        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    return bestLag;
}

// The first index where two sample lists differ, or -1 when they are equal.
inline std::int64_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return static_cast<std::int64_t> (std::min (a.size(), b.size()));

    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<std::int64_t> (i);

    return -1;
}

inline std::vector<float> slice (const std::vector<float>& samples, std::int64_t start, std::int64_t count)
{
    const auto first = std::clamp<std::int64_t> (start, 0, static_cast<std::int64_t> (samples.size()));
    const auto last = std::clamp<std::int64_t> (first + count, first, static_cast<std::int64_t> (samples.size()));
    return { samples.begin() + first, samples.begin() + last };
}

} // namespace quillmere::decodefixtures
