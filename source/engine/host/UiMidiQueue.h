// The lock-free ring that carries the on-screen keyboard's notes from the editor to the
// audio thread, and the two note messages the keyboard sends.
#pragma once

#include "engine/MidiViews.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace quillmere
{

// Single producer (the editor's keyboard, message thread), single consumer (the audio
// thread). Neither side ever waits: a full ring refuses the message and an empty one gives
// nothing. One slot always stays free, so the ring holds at most 511 messages.
class UiMidiQueue
{
public:
    static constexpr std::uint32_t kSlotCount = 512;
    static constexpr std::uint32_t kCapacity = kSlotCount - 1;

    // Message thread. Stores the message unless the ring is full; false when it was dropped.
    bool push (const MidiMessageBytes& message) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = (write + 1) % kSlotCount;
        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        slots[write] = static_cast<std::uint32_t> (message[0]) << 16
                       | static_cast<std::uint32_t> (message[1]) << 8
                       | static_cast<std::uint32_t> (message[2]);
        // The slot is written before the consumer can see the new index.
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Audio thread. Takes the oldest message, data bytes masked to 7 bits; false when empty.
    bool pop (MidiMessageBytes& message) noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        if (read == writeIndex.load (std::memory_order_acquire))
            return false;

        const auto packed = slots[read];
        message[0] = static_cast<std::uint8_t> ((packed >> 16) & 0xFF);
        message[1] = static_cast<std::uint8_t> ((packed >> 8) & 0x7F);
        message[2] = static_cast<std::uint8_t> (packed & 0x7F);
        // The slot is read before the producer may reuse it.
        readIndex.store ((read + 1) % kSlotCount, std::memory_order_release);
        return true;
    }

private:
    std::array<std::uint32_t, kSlotCount> slots {};
    std::atomic<std::uint32_t> writeIndex { 0 };
    std::atomic<std::uint32_t> readIndex { 0 };
};

namespace detail
{
inline std::uint8_t keyboardDataByte (int value) noexcept
{
    return static_cast<std::uint8_t> (std::clamp (value, 0, 255) & 0x7F);
}
} // namespace detail

// Note on for the keyboard: note and velocity are limited to 0..255 and then keep their low
// seven bits; the channel keeps its low four. Any thread.
inline MidiMessageBytes makeNoteOnMessage (int note, int velocity, int channel) noexcept
{
    return { static_cast<std::uint8_t> (0x90 | (channel & 0x0F)), detail::keyboardDataByte (note),
             detail::keyboardDataByte (velocity) };
}

// Note off for the keyboard, with velocity 0. Any thread.
inline MidiMessageBytes makeNoteOffMessage (int note, int channel) noexcept
{
    return { static_cast<std::uint8_t> (0x80 | (channel & 0x0F)), detail::keyboardDataByte (note), 0 };
}

} // namespace quillmere
