// A 16-bit mono WAV at 48 kHz built in memory, for tests and benchmarks that need source
// audio of a chosen size without a tool.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmere::plugin::testing
{

// About the given size in bytes, with a signal that is not silence.
inline std::vector<std::uint8_t> wavBytes (std::int64_t approximateBytes)
{
    const auto frames = static_cast<std::uint32_t> (std::max<std::int64_t> (approximateBytes - 44, 2) / 2);
    const std::uint32_t dataBytes = frames * 2;

    std::vector<std::uint8_t> bytes;
    bytes.reserve (44 + dataBytes);
    const auto text = [&bytes] (const char* four) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<std::uint8_t> (four[i]));
    };
    const auto le = [&bytes] (std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    };

    text ("RIFF"); le (36 + dataBytes, 4); text ("WAVE");
    text ("fmt "); le (16, 4); le (1, 2); le (1, 2); le (48000, 4); le (96000, 4); le (2, 2); le (16, 2);
    text ("data"); le (dataBytes, 4);

    for (std::uint32_t i = 0; i < frames; ++i)
        le (static_cast<std::uint16_t> (static_cast<std::int16_t> ((i * 37) % 4000) - 2000), 2);

    return bytes;
}

} // namespace quillmere::plugin::testing
