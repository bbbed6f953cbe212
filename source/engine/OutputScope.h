// The live scope of the engine's output: on request, the next 1024 output samples reduced to
// 256 minimum/maximum pairs, handed to the editor through a triple buffer.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmere
{

// capture runs on the audio thread, takeLatest on the message thread (the editor's timer).
// Neither waits for the other: the audio side fills one block while the editor reads
// another, and the third sits in the middle.
class OutputScope
{
public:
    static constexpr int kBucketCount = 256;
    static constexpr int kSamplesPerBucket = 4;
    static constexpr int kSamplesPerCapture = kBucketCount * kSamplesPerBucket;

    struct Block
    {
        std::array<float, kBucketCount> minimum {};
        std::array<float, kBucketCount> maximum {};
    };

    // Audio thread; allocation-free. Starts a capture when the editor asked for one and
    // continues it over the block; a finished capture is published.
    void capture (const float* left, const float* right, std::int64_t n) noexcept
    {
        if (! capturing)
        {
            if (requested.exchange (0) == 0)
                return;
            count = 0;
            capturing = true;
        }

        const auto take = std::min<std::int64_t> (n, kSamplesPerCapture - count);
        for (std::int64_t i = 0; i < take; ++i, ++count)
        {
            const float low = std::min (left[i], right[i]);
            const float high = std::max (left[i], right[i]);
            const auto bucket = static_cast<std::size_t> (count / kSamplesPerBucket);
            if (count % kSamplesPerBucket == 0)
            {
                filling.minimum[bucket] = low;
                filling.maximum[bucket] = high;
            }
            else
            {
                filling.minimum[bucket] = std::min (filling.minimum[bucket], low);
                filling.maximum[bucket] = std::max (filling.maximum[bucket], high);
            }
        }

        if (count >= kSamplesPerCapture)
        {
            blocks[static_cast<std::size_t> (writer)] = filling;
            writer = static_cast<int> (state.exchange (static_cast<std::uint32_t> (writer) | kFreshBit) & kIndexMask);
            capturing = false;
        }
    }

    // Message thread. Asks for the next capture and takes the newest finished block, if one
    // came since the last call.
    std::optional<Block> takeLatest() noexcept
    {
        requested.store (1);
        if ((state.load() & kFreshBit) == 0)
            return std::nullopt;
        reader = static_cast<int> (state.exchange (static_cast<std::uint32_t> (reader)) & kIndexMask);
        return blocks[static_cast<std::size_t> (reader)];
    }

private:
    // The state word: bits 0-1 name the middle block, bit 2 says it is new to the reader.
    static constexpr std::uint32_t kIndexMask = 3;
    static constexpr std::uint32_t kFreshBit = 4;

    std::atomic<int> requested { 0 };
    bool capturing = false;
    std::int64_t count = 0;
    Block filling;

    std::array<Block, 3> blocks {};
    std::atomic<std::uint32_t> state { 1 };
    int writer = 0; // audio thread only
    int reader = 2; // message thread only
};

} // namespace quillmere
