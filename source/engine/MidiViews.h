// Plain views of the MIDI that reaches the engine with a block: the events of a whole block
// in ascending sample position, and the part of them that belongs to one slice of a block.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmere
{

// Status, data 1, data 2. Data bytes are masked to 7 bits wherever a message is read.
using MidiMessageBytes = std::array<std::uint8_t, 3>;

// One message of a block: its sample position from the block's start (negative positions
// happen with some hosts and are handled at the block's start) and its bytes, which belong
// to the host's buffer.
struct MidiEvent
{
    std::int64_t position = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    // The three bytes by the message's size: missing bytes read as 0, data bytes are masked
    // to 7 bits. Any thread.
    MidiMessageBytes messageBytes() const noexcept
    {
        MidiMessageBytes message {};
        if (bytes == nullptr)
            return message;
        if (size >= 1)
            message[0] = bytes[0];
        if (size >= 2)
            message[1] = static_cast<std::uint8_t> (bytes[1] & 0x7F);
        if (size >= 3)
            message[2] = static_cast<std::uint8_t> (bytes[2] & 0x7F);
        return message;
    }
};

// The MIDI of one block, walked forward in ascending position, together with the block's
// length. It holds either a plain array of events or any buffer the caller can read with a
// function (the processor reads the host's buffer in place, so nothing is copied and no
// event count is too large). Views only: whatever they point at must outlive the render.
// Walking is allocation-free and noexcept.
class MidiEventRange
{
public:
    // Reads the event at `cursor` (0 for the first) into `event` and moves the cursor on;
    // false when there is none left.
    using ReadNext = bool (*) (const void* buffer, std::size_t& cursor, MidiEvent& event) noexcept;

    // No events.
    explicit MidiEventRange (std::int64_t blockLength = 0) noexcept
        : length (blockLength)
    {
    }

    MidiEventRange (std::span<const MidiEvent> events, std::int64_t blockLength) noexcept
        : array (events.data()), arraySize (events.size()), length (blockLength)
    {
    }

    MidiEventRange (const void* buffer, ReadNext readNext, std::int64_t blockLength) noexcept
        : buffer (buffer), readNext (readNext), length (blockLength)
    {
    }

    // The block's sample count.
    std::int64_t blockLength() const noexcept { return length; }

    bool next (std::size_t& cursor, MidiEvent& event) const noexcept
    {
        if (readNext != nullptr)
            return readNext (buffer, cursor, event);
        if (array == nullptr || cursor >= arraySize)
            return false;
        event = array[cursor++];
        return true;
    }

private:
    const MidiEvent* array = nullptr;
    std::size_t arraySize = 0;
    const void* buffer = nullptr;
    ReadNext readNext = nullptr;
    std::int64_t length = 0;
};

// One slice of a block, for a bus rendered in consecutive slices. An event belongs to the
// slice when offset <= position < offset + length; besides, the first slice (offset 0 or
// less) takes every earlier position and the last (reaching the block's end) every later
// one, so each event of the block is handled exactly once over all slices. Inside the slice
// an event's time is position - offset, an earlier position counting as 0; a later one lies
// past the slice's end and is handled after its samples.
struct MidiSliceView
{
    MidiEventRange range;
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool isFirstSlice() const noexcept { return offset <= 0; }
    bool isLastSlice() const noexcept { return offset + length >= range.blockLength(); }

    bool contains (std::int64_t position) const noexcept
    {
        const bool afterStart = position >= offset || isFirstSlice();
        const bool beforeEnd = position - offset < length || isLastSlice();
        return afterStart && beforeEnd;
    }

    // The event's time inside the slice.
    std::int64_t timeOf (std::int64_t position) const noexcept
    {
        return std::max<std::int64_t> (0, position - offset);
    }
};

} // namespace quillmere
