// Test fixtures for the own audio readers: a scratch folder per test, shell tools (sox,
// ffmpeg) that make files at test time, ffmpeg's float output as the oracle, and byte-level
// patching of the files they write.
#pragma once

#include "ToolFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::fixtures
{

using namespace toolfixtures;

inline fs::path scratchFolder()
{
    return freshTestFolder ("scratch");
}

// The offset of the first occurrence of a four-character id at or after `from`, or -1.
inline std::int64_t findId (const std::vector<unsigned char>& bytes, std::string_view id, std::size_t from = 0)
{
    for (std::size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp (bytes.data() + i, id.data(), 4) == 0)
            return static_cast<std::int64_t> (i);

    return -1;
}

inline void putLe32 (std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t> (i)] = static_cast<unsigned char> (value >> (8 * i));
}

inline void putLe64 (std::vector<unsigned char>& bytes, std::size_t offset, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + static_cast<std::size_t> (i)] = static_cast<unsigned char> (value >> (8 * i));
}

inline void putBe32 (std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t> (i)] = static_cast<unsigned char> (value >> (24 - 8 * i));
}

inline void putBe64 (std::vector<unsigned char>& bytes, std::size_t offset, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + static_cast<std::size_t> (i)] = static_cast<unsigned char> (value >> (56 - 8 * i));
}

// What ffmpeg decodes from the file as interleaved 32-bit floats, or an empty list when it
// fails. Conversions to float are exact for integers and float32, and round to nearest for
// float64, as a reader of this system should.
inline std::vector<float> ffmpegFloats (const fs::path& path)
{
    const auto output = fs::path (path.string() + ".f32");

    if (std::system (("ffmpeg -v error -nostdin -y -i " + shellQuoted (path) + " -f f32le "
                      + shellQuoted (output)).c_str()) != 0)
        return {};

    const auto bytes = readBytes (output);
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

// The first index where two sample lists differ bit for bit (NaN equal to NaN), or -1.
inline std::int64_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto count = std::min (a.size(), b.size());

    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<std::int64_t> (i);

    return a.size() == b.size() ? -1 : static_cast<std::int64_t> (count);
}

// Channel after channel into frame after frame, as ffmpeg writes its output.
template <typename Record>
std::vector<float> interleaved (const Record& data)
{
    std::vector<float> samples;
    samples.reserve (static_cast<std::size_t> (data.frameCount() * data.channelCount()));

    for (std::int64_t frame = 0; frame < data.frameCount(); ++frame)
        for (const auto& channel : data.channels)
            samples.push_back (channel[static_cast<std::size_t> (frame)]);

    return samples;
}

} // namespace quillmere::fixtures
