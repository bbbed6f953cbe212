// The keyboard's ring to the audio thread: capacity, order across the wrap, byte masking, the
// two note messages, and one producer and one consumer running at once.
#include "engine/host/UiMidiQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillmere
{
namespace
{

TEST (UiMidiQueue, HoldsFiveHundredElevenAndKeepsOrderAcrossTheWrap)
{
    UiMidiQueue queue;
    MidiMessageBytes message {};

    // Moves the indices part of the way round so that the full ring spans the wrap.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (queue.push ({ 0x90, 1, 2 }));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (queue.pop (message));
    EXPECT_FALSE (queue.pop (message));

    // Data bytes i % 128 and i / 128 stay within 7 bits, so masking on pop leaves them unchanged
    // and every message differs. For example, i = 510 gives { 0x90, 126, 3 }.
    for (int i = 0; i < 511; ++i)
        ASSERT_TRUE (queue.push ({ 0x90, static_cast<std::uint8_t> (i % 128), static_cast<std::uint8_t> (i / 128) }))
            << i;
    EXPECT_FALSE (queue.push ({ 0x80, 0, 0 })) << "the 512th message is refused";

    for (int i = 0; i < 511; ++i)
    {
        ASSERT_TRUE (queue.pop (message));
        EXPECT_EQ (message, (MidiMessageBytes { 0x90, static_cast<std::uint8_t> (i % 128),
                                                static_cast<std::uint8_t> (i / 128) }));
    }
    EXPECT_FALSE (queue.pop (message));
    // Once the ring is emptied, the same indices accept a push again.
    EXPECT_TRUE (queue.push ({ 0x80, 5, 0 })) << "room again once emptied";
}

TEST (UiMidiQueue, PopMasksTheDataBytes)
{
    UiMidiQueue queue;
    // 0xC0 & 0x7F = 0x40 and 0xFF & 0x7F = 0x7F, while the status byte 0xB3 passes whole.
    ASSERT_TRUE (queue.push ({ 0xB3, 0xC0, 0xFF }));
    MidiMessageBytes message {};
    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message, (MidiMessageBytes { 0xB3, 0x40, 0x7F }));
}

TEST (UiMidiQueue, NoteMessagesLimitThenMask)
{
    struct Case
    {
        int note;
        int velocity;
        int channel;
        MidiMessageBytes on;
        MidiMessageBytes off;
    };
    // Note-off always carries velocity 0. For the case with note 300, masking alone would give 300
    // & 0x7F = 44, but limiting to 255 first gives 0x7F. Negative values end at 0, and channel 16
    // keeps its low 4 bits, 0.
    const Case cases[] = {
        { 60, 100, 0, { 0x90, 60, 100 }, { 0x80, 60, 0 } },
        { 127, 127, 15, { 0x9F, 127, 127 }, { 0x8F, 127, 0 } },
        { 200, 130, 16, { 0x90, 200 & 0x7F, 130 & 0x7F }, { 0x80, 200 & 0x7F, 0 } }, // channel keeps 4 bits
        { 300, 1000, 3, { 0x93, 0x7F, 0x7F }, { 0x83, 0x7F, 0 } },                  // limited to 255 first
        { -5, -1, 1, { 0x91, 0, 0 }, { 0x81, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (makeNoteOnMessage (c.note, c.velocity, c.channel), c.on) << c.note;
        EXPECT_EQ (makeNoteOffMessage (c.note, c.channel), c.off) << c.note;
    }
}

TEST (UiMidiQueue, OneProducerAndOneConsumerLoseAndReorderNothing)
{
    UiMidiQueue queue;
    constexpr int kMessages = 200000;

    // i is spread over three 7-bit fields, which fit every value below 2^21, more than kMessages.
    // The status byte gets 0x80 set. A full ring makes the producer yield and retry the same i.
    std::thread producer ([&queue] {
        for (int i = 0; i < kMessages;)
            if (queue.push ({ static_cast<std::uint8_t> (0x80 | (i >> 14 & 0x7F)), static_cast<std::uint8_t> (i >> 7 & 0x7F),
                              static_cast<std::uint8_t> (i & 0x7F) }))
                ++i;
            else
                std::this_thread::yield();
    });

    std::vector<int> received;
    received.reserve (kMessages);
    MidiMessageBytes message {};
    while (static_cast<int> (received.size()) < kMessages)
    {
        if (queue.pop (message))
            received.push_back ((message[0] & 0x7F) << 14 | message[1] << 7 | message[2]);
        else
            std::this_thread::yield();
    }
    // The join comes after all messages have arrived, when the producer's loop has finished.
    producer.join();

    // An exact match at every position proves that no message was lost, duplicated or reordered.
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ (received[static_cast<std::size_t> (i)], i);
    EXPECT_FALSE (queue.pop (message));
}

} // namespace
} // namespace quillmere
