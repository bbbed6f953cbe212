// Hands the newest of a series of fixed-size values from writers to the audio thread
// without either side waiting: three slots and one atomic state word.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace quillmere
{

// The writer fills its own slot and swaps it with the middle one; the reader swaps its slot
// with the middle one when the middle holds something new. Each side touches only the slot
// it owns, so neither ever reads a slot being filled.
//
// Writers: any thread but the reader's; callers serialise them (one writer at a time).
// Reader: one thread (the audio thread); allocation-free, lock-free, noexcept.
template <typename Value>
class TripleBuffer
{
public:
    static_assert (std::is_trivially_copyable_v<Value>, "slots are copied whole on the audio thread");

    explicit TripleBuffer (const Value& initial = Value {}) noexcept
        : slots { initial, initial, initial }
    {
    }

    TripleBuffer (const TripleBuffer&) = delete;
    TripleBuffer& operator= (const TripleBuffer&) = delete;

    // Writer. Publishes a copy of the value; one the reader has not taken yet is replaced.
    void write (const Value& value) noexcept
    {
        slots[writer] = value;
        publish();
    }

    // Writer, for values that are cheaper to fill in place: the slot that write() would fill.
    Value& writeSlot() noexcept { return slots[writer]; }

    // Writer: hands writeSlot() over. The exchange orders the filled slot before the new
    // state and gives the writer the old middle slot, which no reader holds.
    void publish() noexcept
    {
        writer = state.exchange (writer | kFreshBit) & kIndexMask;
    }

    // Reader. When a value came since the last call, takes the newest one and returns true;
    // readSlot() then holds it. One load in the common case of nothing new.
    bool take() noexcept
    {
        if ((state.load() & kFreshBit) == 0)
            return false;
        // The value stored carries no fresh bit: the slot handed back is the reader's old one.
        reader = state.exchange (reader) & kIndexMask;
        return true;
    }

    // Reader: the value last taken (the initial value before the first take).
    const Value& readSlot() const noexcept { return slots[reader]; }

private:
    // The state word: bits 0-1 name the middle slot, bit 2 says it holds a value the reader
    // has not taken.
    static constexpr std::uint32_t kIndexMask = 3;
    static constexpr std::uint32_t kFreshBit = 4;

    std::array<Value, 3> slots;
    std::atomic<std::uint32_t> state { 1 };
    std::uint32_t writer = 0;
    std::uint32_t reader = 2;

    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);
};

} // namespace quillmere
