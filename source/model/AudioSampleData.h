// One decoded source recording in memory, shared unchanged by the session, every engine
// (the audio thread included) and the waveform view.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere
{

// Made with std::make_shared (the record and its count in one allocation) and never changed
// once handed out, so any thread may read it without a lock. Every channel holds the same
// number of samples.
struct AudioSampleData
{
    std::string name;           // the source file's stem, UTF-8
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    std::int64_t frameCount() const noexcept
    {
        return channels.empty() ? 0 : static_cast<std::int64_t> (channels.front().size());
    }

    int channelCount() const noexcept
    {
        return static_cast<int> (channels.size());
    }

    // Keeps the frames [start, start + count) of every channel, both ends clamped to the
    // channel and a negative start counting as 0; a negative count keeps nothing. Only the
    // loader that alone holds the record may call it.
    void trim (std::int64_t start, std::int64_t count)
    {
        for (auto& channel : channels)
        {
            const auto size = static_cast<std::int64_t> (channel.size());
            const auto first = std::clamp (start, std::int64_t { 0 }, size);
            const auto kept = std::clamp (count, std::int64_t { 0 }, size - first);

            channel.erase (channel.begin() + (first + kept), channel.end());
            channel.erase (channel.begin(), channel.begin() + first);
        }
    }
};

} // namespace quillmere
