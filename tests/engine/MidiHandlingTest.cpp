// MIDI into the note slots: notes, stealing, the two pedals, controllers, pitch bend, the
// keyboard queue, event times in blocks and slices, and the pitch the note voices play.
#include "EngineTestRig.h"

#include "engine/GrainEngine.h"
#include "engine/host/UiMidiQueue.h"
#include "engine/VoiceAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

// Every source in this file is made at this rate, and goertzelPower turns hertz into radians per
// sample with it, so a source at another rate would shift every measured frequency.
constexpr double kRate = 48000.0;

// Grain mode with every grain at its centre and in the middle of the field.
RegionParameters steadyGrainParameters()
{
    // With no position jitter and no spread, each grain reads from the same place and sits in the
    // centre, so the level and pitch checks below repeat from run to run.
    auto p = grainParameters();
    p.grainPositionJitter = 0.0;
    p.stereoSpread = 0.0;
    return p;
}

// One raw three-byte message as handed to handleMidiMessage. fromKeyboard marks it as coming from
// the on-screen keyboard; for CC 64 this moves the keyboard's pedal instead of the host's, as the
// pedal cases show.
struct Message
{
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    bool fromKeyboard = false;
};

// Gathers the note numbers of the slots that pass the test and sorts them, so the comparison with
// a case's expected list does not depend on which slot a note landed in.
std::vector<int> notesWhere (const VoiceAllocator& allocator, bool (*test) (const NoteSlot&))
{
    std::vector<int> notes;
    for (int i = 0; i < VoiceAllocator::kSlotCount; ++i)
        if (test (allocator.slot (i)))
            notes.push_back (allocator.slot (i).note);
    std::sort (notes.begin(), notes.end());
    return notes;
}

// Builds the two 64-bit masks the engine reports. For example, note 60 sets bit 60 of low, and
// note 65 sets bit 1 of high.
HeldNoteMasks masksOf (const std::vector<int>& notes)
{
    HeldNoteMasks masks;
    for (const int note : notes)
        (note < 64 ? masks.low : masks.high) |= std::uint64_t { 1 } << (note % 64);
    return masks;
}

// Both ends are included: notesFrom (61, 72) gives twelve notes.
std::vector<int> notesFrom (int first, int last)
{
    std::vector<int> notes;
    for (int n = first; n <= last; ++n)
        notes.push_back (n);
    return notes;
}

// Each case sends its messages to a fresh rig. It then checks the held and sustained notes, both
// pedals, the bend target, the count of note starts and any named slots, and finally the masks
// after one block.
TEST (MidiHandling, SequencesGiveTheirSlotsPedalsAndBend)
{
    constexpr std::uint8_t on = 0x90;
    constexpr std::uint8_t off = 0x80;
    constexpr std::uint8_t cc = 0xB0;
    constexpr std::uint8_t bend = 0xE0;

    // Thirteen notes into twelve slots: 72 takes slot 0 from 60, the oldest, which leaves 61 to 72
    // held.
    auto thirteenNotes = [] {
        std::vector<Message> messages;
        for (int note = 60; note <= 72; ++note)
            messages.push_back ({ on, static_cast<std::uint8_t> (note), 100 });
        return messages;
    };
    // Fills all twelve slots with 60 to 71 and lets go of 65 in slot 5. Note 80 then takes slot 5,
    // because a released slot goes before a held one, and slot 0 keeps 60.
    auto twelveThenRelease = [] {
        std::vector<Message> messages;
        for (int note = 60; note <= 71; ++note)
            messages.push_back ({ on, static_cast<std::uint8_t> (note), 100 });
        messages.push_back ({ off, 65, 0 });
        messages.push_back ({ on, 80, 100 });
        return messages;
    };

    // starts is the expected noteStartCount. slots is optional and lists only the slots a case
    // pins down.
    struct Case
    {
        std::string name;
        std::vector<Message> messages;
        std::vector<int> held;
        std::vector<int> sustained;
        bool hostPedal = false;
        bool keyboardPedal = false;
        double bend = 0.0;
        std::uint64_t starts = 0;
        // Slot index and the note it must hold (-1 free).
        std::vector<std::pair<int, int>> slots {};
    };

    // Bend values are 14-bit with 8192 at the centre and a range of two semitones. For example,
    // 0x7F 0x7F is 16383, giving 2 × 8191 / 8192; 0x00 0x00 gives -2; and 0x00 0x40 is 8192,
    // giving 0. The channel case uses channel 6 for the note-on and channel 4 for the note-off,
    // and the note still ends.
    const Case cases[] = {
        { "note on", { { on, 60, 100 } }, { 60 }, {}, false, false, 0.0, 1, { { 0, 60 }, { 1, -1 } } },
        { "velocity 0 releases", { { on, 60, 100 }, { on, 60, 0 } }, {}, {}, false, false, 0.0, 1, { { 0, 60 } } },
        { "channels are ignored", { { 0x95, 60, 100 }, { 0x83, 60, 64 } }, {}, {}, false, false, 0.0, 1 },
        { "same key restarts in place", { { on, 60, 100 }, { off, 60, 0 }, { on, 60, 90 } }, { 60 }, {}, false, false,
          0.0, 2, { { 0, 60 }, { 1, -1 } } },
        { "thirteenth steals the oldest", thirteenNotes(), notesFrom (61, 72), {}, false, false, 0.0, 13, { { 0, 72 } } },
        { "a released slot goes before a held one", twelveThenRelease(),
          [] { auto n = notesFrom (60, 71); n.erase (n.begin() + 5); n.push_back (80); std::sort (n.begin(), n.end()); return n; }(),
          {}, false, false, 0.0, 13, { { 5, 80 }, { 0, 60 } } },
        { "host pedal sustains", { { cc, 64, 127 }, { on, 60, 100 }, { off, 60, 0 } }, {}, { 60 }, true, false, 0.0, 1 },
        { "host pedal up ends it", { { cc, 64, 127 }, { on, 60, 100 }, { off, 60, 0 }, { cc, 64, 63 } }, {}, {}, false,
          false, 0.0, 1 },
        { "keyboard pedal sustains while the host pedal is down",
          { { cc, 64, 127, true }, { on, 60, 100 }, { off, 60, 0 }, { cc, 64, 127 }, { cc, 64, 0, true } }, {}, { 60 },
          true, false, 0.0, 1 },
        { "both pedals up end it",
          { { cc, 64, 127, true }, { on, 60, 100 }, { off, 60, 0 }, { cc, 64, 127 }, { cc, 64, 0, true }, { cc, 64, 0 } },
          {}, {}, false, false, 0.0, 1 },
        { "CC 121 lifts the host pedal and centres the bend, not the keyboard pedal",
          { { cc, 64, 127, true }, { cc, 64, 127 }, { bend, 0x7F, 0x7F }, { on, 60, 100 }, { off, 60, 0 }, { cc, 121, 0 } },
          {}, { 60 }, false, true, 0.0, 1 },
        { "CC 121 alone ends a host sustain", { { cc, 64, 127 }, { on, 60, 100 }, { off, 60, 0 }, { cc, 121, 0 } }, {}, {},
          false, false, 0.0, 1 },
        { "CC 120 lets go of everything but the keyboard pedal",
          { { on, 60, 100 }, { on, 62, 100 }, { cc, 64, 127 }, { cc, 64, 127, true }, { off, 62, 0 }, { cc, 120, 0 } }, {},
          {}, false, true, 0.0, 2 },
        { "CC 123 lets go of everything but the keyboard pedal",
          { { on, 60, 100 }, { on, 62, 100 }, { cc, 64, 127 }, { cc, 64, 127, true }, { off, 62, 0 }, { cc, 123, 0 } }, {},
          {}, false, true, 0.0, 2 },
        { "bend up", { { bend, 0x7F, 0x7F } }, {}, {}, false, false, 2.0 * 8191.0 / 8192.0, 0 },
        { "bend down", { { bend, 0x00, 0x00 } }, {}, {}, false, false, -2.0, 0 },
        { "bend centre", { { bend, 0x7F, 0x7F }, { bend, 0x00, 0x40 } }, {}, {}, false, false, 0.0, 0 },
        { "other messages change nothing",
          { { on, 60, 100 }, { 0xA0, 60, 10 }, { 0xD0, 5, 0 }, { 0xF8, 0, 0 }, { cc, 1, 127 }, { cc, 7, 0 } }, { 60 }, {},
          false, false, 0.0, 1 },
        { "a note number beyond 127 is refused", { { on, 200, 100 } }, {}, {}, false, false, 0.0, 0 },
    };

    // One second of 440 Hz shared by every case. Each case builds its own rig, so pedals, slots
    // and bend never carry from one case into the next.
    auto source = makeSource ({ sineSignal (48000, 440.0, kRate) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig (source, oneRegion (steadyGrainParameters()));
        for (const auto& m : c.messages)
            rig.engine->handleMidiMessage (m.status, m.data1, m.data2, m.fromKeyboard);

        // Read straight after the messages, before any render, so the slots show what
        // handleMidiMessage alone did.
        const auto& allocator = rig.engine->voiceAllocator();
        EXPECT_EQ (notesWhere (allocator, [] (const NoteSlot& s) { return s.held; }), c.held);
        EXPECT_EQ (notesWhere (allocator, [] (const NoteSlot& s) { return s.sustained; }), c.sustained);
        EXPECT_EQ (allocator.hostPedalDown(), c.hostPedal);
        EXPECT_EQ (allocator.keyboardPedalDown(), c.keyboardPedal);
        EXPECT_DOUBLE_EQ (rig.engine->pitchBendTarget(), c.bend);
        EXPECT_EQ (rig.engine->noteStartCount(), c.starts);
        for (const auto& [slot, note] : c.slots)
            EXPECT_EQ (allocator.slot (slot).note, note) << "slot " << slot;

        // The masks the editor reads come from the held slots after a block.
        rig.block (64);
        EXPECT_EQ (rig.engine->heldNoteMasks(), masksOf (c.held));
    }
}

TEST (MidiHandling, WithoutARegionInTheActiveSlotNotesDoNothing)
{
    auto source = makeSource ({ sineSignal (48000, 440.0, kRate) });

    // silent has no region at all. otherSlot puts its only region in slot 2, while its case forces
    // the active slot to 0.
    SoundSpec silent;
    SoundSpec otherSlot;
    otherSlot.regions.push_back ({ 2, steadyGrainParameters() });

    struct Case
    {
        const char* name;
        SoundSpec spec;
        int activeSlot; // forced into the settings; -1 keeps the built one
    };
    const Case cases[] = {
        { "no region at all", silent, -1 },
        { "the region sits in another slot", otherSlot, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = makeRenderSettings (c.spec, *source);
        if (c.activeSlot >= 0)
            settings.global.activeSlot = c.activeSlot;
        GrainEngine engine (source, settings, nullptr, 0);

        MidiScript midi;
        midi.noteOn (0, 60).noteOn (10, 64);
        std::vector<float> left (256), right (256);
        // render is expected to report false here. ANegativeTimeIsHandledAtTheBlockStart expects
        // true from a block in which a note sounds.
        EXPECT_FALSE (engine.render (256, left.data(), right.data(), midi.range (256)));
        EXPECT_EQ (engine.noteStartCount(), 0u);
        EXPECT_EQ (engine.heldNoteMasks(), HeldNoteMasks {});
        EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.0f; }));
    }
}

// Slot i gets note 40 + i with start order 100 - i, so slot 11, at order 89, is the oldest.
// findVictim (true) gives -1 while every slot is held, so with true it only considers released
// slots.
TEST (MidiHandling, VictimsAreTheOldestWithTheLowerIndexOnATie)
{
    VoiceAllocator allocator;
    EXPECT_EQ (allocator.findVictim (false), 0) << "all free, all order 0";

    for (int i = 0; i < VoiceAllocator::kSlotCount; ++i)
        allocator.startNote (i, 40 + i, 0, 100, static_cast<std::uint64_t> (100 - i));
    EXPECT_EQ (allocator.findVictim (true), -1) << "every slot is held";
    EXPECT_EQ (allocator.findVictim (false), 11);

    // This releases slot 3 (order 97) and slot 5 (order 95); slot 5 is older, so it is the victim.
    allocator.noteOff (43);
    allocator.noteOff (45);
    EXPECT_EQ (allocator.findVictim (true), 5);

    // A freed slot keeps its region for the display; a held one is not freed.
    allocator.startNote (2, 70, 3, 300, 1);
    // releaseIfSilent frees slot 2, which was let go: its note becomes -1 and its order 0, but
    // region 3 stays. Slot 4 is still held, so it keeps note 44.
    allocator.noteOff (70);
    allocator.releaseIfSilent (2);
    allocator.releaseIfSilent (4);
    EXPECT_EQ (allocator.slot (2).note, -1);
    EXPECT_EQ (allocator.slot (2).region, 3);
    EXPECT_EQ (allocator.slot (2).startOrder, 0u);
    EXPECT_EQ (allocator.slot (4).note, 44);
    EXPECT_EQ (allocator.slot (0).velocity, 100);

    // A velocity of 1000 reads back as 127, so startNote clamps velocity. The retrigger flag is
    // set by the start and cleared by the first takeRetrigger.
    allocator.startNote (1, 41, 0, 1000, 7);
    EXPECT_EQ (allocator.slot (1).velocity, 127);
    EXPECT_TRUE (allocator.takeRetrigger (1));
    EXPECT_FALSE (allocator.takeRetrigger (1));
}

TEST (MidiHandling, ASlotIsChosenByNoteThenIdleVoiceThenFreedomThenAge)
{
    // The engine frees a slot only once its voice is silent, so a free slot whose voice
    // still sounds cannot be reached through MIDI: the idle mask is driven directly here.
    constexpr std::uint32_t allIdle = 0xFFFu;
    struct Case
    {
        const char* name;
        std::vector<int> heldSlots;     // slots holding a note 40 + index on region 0
        std::vector<int> releasedSlots; // of those, the ones let go
        std::uint32_t idleVoices;
        int note;
        int expected;
    };
    // Held slots get start order slot + 1. In the released case, slot 4 (order 5) is older than
    // slot 7 (order 8). In the idle case, bits 1 and 2 are cleared, so free slots 1 and 2 still
    // sound and slot 3 is the first that is both free and idle.
    const Case cases[] = {
        { "all free and idle: the first", {}, {}, allIdle, 60, 0 },
        { "the same note on the same region restarts in place", { 0, 1, 2 }, {}, allIdle, 42, 2 },
        { "a free slot with an idle voice goes before an earlier free one still sounding",
          { 0 }, {}, allIdle & ~0b0010u & ~0b0100u, 60, 3 },
        { "without an idle voice the first free slot", { 0 }, {}, 0u, 60, 1 },
        { "all taken: the oldest released", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 7, 4 }, allIdle, 60, 4 },
        { "all held: the oldest", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, {}, allIdle, 60, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceAllocator allocator;
        for (const int slot : c.heldSlots)
            allocator.startNote (slot, 40 + slot, 0, 100, static_cast<std::uint64_t> (slot + 1));
        for (const int slot : c.releasedSlots)
            allocator.noteOff (40 + slot);
        EXPECT_EQ (allocator.chooseSlot (c.note, 0, c.idleVoices), c.expected);
    }
}

// Messages pushed to the queue are drained during the next block and handled as keyboard messages.
// Here the keyboard pedal is down, 62 is sustained after its note-off, and 65 is held.
TEST (MidiHandling, KeyboardMessagesUseTheKeyboardPedal)
{
    auto source = makeSource ({ sineSignal (48000, 440.0, kRate) });
    UiMidiQueue queue;
    EngineRig rig (source, oneRegion (steadyGrainParameters()), &queue);

    ASSERT_TRUE (queue.push ({ 0xB0, 64, 127 }));
    ASSERT_TRUE (queue.push (makeNoteOnMessage (62, 100, 0)));
    ASSERT_TRUE (queue.push (makeNoteOffMessage (62, 0)));
    ASSERT_TRUE (queue.push (makeNoteOnMessage (65, 100, 0)));
    rig.block (128);

    const auto& allocator = rig.engine->voiceAllocator();
    EXPECT_TRUE (allocator.keyboardPedalDown());
    EXPECT_FALSE (allocator.hostPedalDown());
    EXPECT_EQ (notesWhere (allocator, [] (const NoteSlot& s) { return s.sustained; }), std::vector<int> { 62 });
    EXPECT_EQ (rig.engine->heldNoteMasks(), masksOf ({ 65 }));

    // A host pedal-up does not lift the keyboard's pedal.
    MidiScript midi;
    // A pedal-up from the host's MIDI at time 0 only moves the host pedal, which was never down
    // here.
    midi.add (0, { 0xB0, 64, 0 });
    rig.block (128, midi.range (128));
    EXPECT_TRUE (allocator.keyboardPedalDown());
    EXPECT_EQ (notesWhere (allocator, [] (const NoteSlot& s) { return s.sustained; }), std::vector<int> { 62 });
}

//==============================================================================
TEST (MidiHandling, SliceMembershipHandlesEveryEventOnce)
{
    // position is counted from the block start, and time is counted from the slice start. The
    // first slice takes any negative position at time 0, and the last slice takes anything past
    // the block's end at position minus offset, for example 5000 - 512 = 4488.
    struct Case
    {
        std::int64_t offset;
        std::int64_t length;
        std::int64_t position;
        bool contained;
        std::int64_t time;
    };
    // A block of 600 samples in slices of 256, 256 and 88.
    const Case cases[] = {
        { 0, 256, -3, true, 0 },      // the first slice takes earlier positions at 0
        { 0, 256, 0, true, 0 },
        { 0, 256, 255, true, 255 },
        { 0, 256, 256, false, 0 },
        { 256, 256, -3, false, 0 },   // a later slice does not take them again
        { 256, 256, 100, false, 0 },
        { 256, 256, 256, true, 0 },
        { 256, 256, 511, true, 255 },
        { 256, 256, 512, false, 0 },
        { 256, 256, 900, false, 0 },
        { 512, 88, 599, true, 87 },
        { 512, 88, 600, true, 88 },   // the last slice takes what lies past the block's end
        { 512, 88, 5000, true, 4488 },
        { 512, 88, 511, false, 0 },
    };

    for (const auto& c : cases)
    {
        // Every slice views the same 600-sample range. Only the offset and length differ, so each
        // event is claimed by exactly one slice.
        const MidiSliceView slice { MidiEventRange (600), c.offset, c.length };
        EXPECT_EQ (slice.contains (c.position), c.contained) << c.offset << " " << c.position;
        if (c.contained)
        {
            EXPECT_EQ (slice.timeOf (c.position), c.time) << c.offset << " " << c.position;
        }
    }
}

TEST (MidiHandling, ANegativeTimeIsHandledAtTheBlockStart)
{
    auto source = makeSource ({ sineSignal (48000, 440.0, kRate) });
    EngineRig rig (source, oneRegion (steadyGrainParameters()));

    MidiScript midi;
    // The note-on at -3 is handled at sample 0 and its note-off at 100. The empty masks show the
    // note-off still arrived, and sound from sample 0 gives a non-zero level.
    midi.noteOn (-3, 60).noteOff (100, 60);
    EXPECT_TRUE (rig.block (256, midi.range (256)));

    EXPECT_EQ (rig.engine->noteStartCount(), 1u) << "the note started";
    EXPECT_EQ (rig.engine->heldNoteMasks(), HeldNoteMasks {}) << "and its note-off was not lost";
    EXPECT_GT (rms (rig.left, 0, 256), 0.0);
}

TEST (MidiHandling, SlicesHandleTheSameEventsAsTheirBlock)
{
    auto source = makeSource ({ sineSignal (96000, 440.0, kRate) });
    constexpr std::int64_t kBlock = 768;

    auto script = [] {
        MidiScript midi;
        // With the block at 768, 60, 64, 67 and 72 start inside it, 64 ends at 520, 76 at 900 is
        // taken by the last slice, and so is the note-off of 60 at 1000. That leaves 67, 72 and 76
        // held after five starts.
        midi.noteOn (-2, 60).noteOn (10, 64).noteOn (300, 67).noteOff (520, 64).noteOn (700, 72);
        midi.noteOn (900, 76).noteOff (1000, 60); // past the block's end
        return midi;
    };
    const std::uint64_t noteOns = 5;
    const auto expectedHeld = masksOf ({ 67, 72, 76 });

    EngineRig whole (source, oneRegion (steadyGrainParameters()));
    auto wholeMidi = script();
    whole.block (kBlock, wholeMidi.range (kBlock));
    EXPECT_EQ (whole.engine->noteStartCount(), noteOns);
    EXPECT_EQ (whole.engine->heldNoteMasks(), expectedHeld);

    for (const std::int64_t sliceLength : { std::int64_t { 256 }, std::int64_t { 100 }, std::int64_t { 1 } })
    {
        SCOPED_TRACE (sliceLength);
        EngineRig sliced (source, oneRegion (steadyGrainParameters()));
        auto midi = script();
        const auto range = midi.range (kBlock);

        std::vector<float> left (static_cast<std::size_t> (sliceLength)), right (left.size());
        for (std::int64_t offset = 0; offset < kBlock; offset += sliceLength)
        {
            // The last slice is shortened: slices of 100 give seven full ones and a final 68, and
            // slices of 256 divide 768 exactly.
            const auto length = std::min (sliceLength, kBlock - offset);
            sliced.engine->render (length, left.data(), right.data(), MidiSliceView { range, offset, length });
        }
        EXPECT_EQ (sliced.engine->noteStartCount(), noteOns) << "one start per note-on";
        EXPECT_EQ (sliced.engine->heldNoteMasks(), expectedHeld);
    }
}

TEST (MidiHandling, AnEventAtTheLastSampleStartsAOneSampleSegment)
{
    auto source = makeSource ({ constantSignal (48000, 0.5f) });
    // Loop mode with a constant 0.5 source sounds from its first sample, so the only silence is
    // before the note.
    EngineRig rig (source, oneRegion (RegionParameters {})); // loop mode: sound from the first sample

    MidiScript midi;
    midi.noteOn (255, 60);
    rig.block (256, midi.range (256));
    // Samples 0 to 254 must be exactly zero and 255 not, so the note starts at its own sample and
    // the block is not rendered as one piece from time 0.
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ (rig.left[static_cast<std::size_t> (i)], 0.0f) << i;
    EXPECT_NE (rig.left[255], 0.0f);
}

//==============================================================================
double goertzelPower (const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    // Goertzel recursion: after the loop, s1² + s2² - c·s1·s2 is the squared magnitude of the
    // stretch's spectrum at hz. It is valid for any hz, not only whole bins.
    const double coefficient = 2.0 * std::cos (2.0 * std::numbers::pi * hz / kRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (auto i = from; i < to; ++i)
    {
        const double s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency with the most energy in low..high: a coarse search over a short stretch,
// then a fine one over a long stretch near the coarse peak.
double peakFrequency (const std::vector<float>& x, std::size_t from, std::size_t to, double low, double high)
{
    // Steps from first to last inclusive and keeps the strongest frequency; on equal power, the
    // earlier one wins.
    auto search = [&x] (std::size_t a, std::size_t b, double first, double last, double step) {
        double best = first;
        double bestPower = -1.0;
        for (double hz = first; hz <= last; hz += step)
            if (const double power = goertzelPower (x, a, b, hz); power > bestPower)
            {
                bestPower = power;
                best = hz;
            }
        return best;
    };
    // The coarse pass reads at most 4800 samples (0.1 s) in 2 Hz steps. The fine pass reads the
    // whole stretch within 15 Hz of it in 0.25 Hz steps; for example, a coarse 880 searches 865 to
    // 895.
    const double coarse = search (from, std::min (to, from + 4800), low, high, 2.0);
    return search (from, to, coarse - 15.0, coarse + 15.0, 0.25);
}

TEST (MidiHandling, VelocityScalesTheNoteLevelByItsSquare)
{
    // Everything after the voices is linear at these levels, so the whole output scales.
    auto source = makeSource ({ sineSignal (48000, 440.0, kRate, 0.1f) });
    // Each velocity gets a fresh rig: a note at time 0, then 8192 more samples, returning the
    // rig's left buffer.
    auto render = [&] (int velocity) {
        EngineRig rig (source, oneRegion (steadyGrainParameters()));
        MidiScript midi;
        midi.noteOn (0, 60, velocity);
        rig.block (256, midi.range (256));
        rig.run (8192);
        return rig.left;
    };

    struct Case
    {
        int velocity;
        double level; // against velocity 127
    };
    // 64 gives (64/127)² ≈ 0.254, and 1 gives 1/16129 ≈ 6.2e-5. The tolerance is relative, one
    // part in ten thousand of the expected level.
    const Case cases[] = { { 127, 1.0 }, { 64, (64.0 / 127.0) * (64.0 / 127.0) }, { 1, 1.0 / (127.0 * 127.0) } };
    const auto loudest = render (127);
    const auto reference = rms (loudest, 0, loudest.size());
    // The reference must be clearly audible, or the ratios below would measure noise.
    ASSERT_GT (reference, 1.0e-3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        const auto output = render (c.velocity);
        EXPECT_NEAR (rms (output, 0, output.size()) / reference, c.level, c.level * 1.0e-4);
    }
}

TEST (MidiHandling, NotesPlayAtTheirPitchFromTheRoot)
{
    constexpr double kSourceHz = 440.0;
    // Twenty seconds of source, so the 120000 samples rendered never run past its end.
    auto source = makeSource ({ sineSignal (20 * 48000, kSourceHz, kRate) });

    // Two long grains a second from one place: the output repeats every half second, so its
    // spectrum has lines 2 Hz apart, the strongest at the played pitch. A grain keeps the
    // pitch it started with.
    auto p = steadyGrainParameters();
    p.grainSize = 1.0;
    p.grainDensity = 2.0;

    struct Case
    {
        int note;
        std::vector<std::uint8_t> bend; // sent before the note, or none
        double expectedRatio;
    };
    // Note 127 is 67 semitones above the root of 60, but it plays at 48 semitones, 2⁴ = 16, so
    // 7040 Hz. Full bend up is 2^(2 × 8191 / 8192 / 12) ≈ 1.1224.
    const Case cases[] = {
        { 60, {}, 1.0 },
        { 72, {}, 2.0 },    // an octave up: twice the frequency
        { 48, {}, 0.5 },
        { 67, {}, std::exp2 (7.0 / 12.0) },
        { 127, {}, 16.0 },  // 67 semitones up plays at the 48-semitone limit
        { 60, { 0xE0, 0x7F, 0x7F }, std::exp2 (2.0 * 8191.0 / 8192.0 / 12.0) },
        { 60, { 0xE0, 0x00, 0x00 }, std::exp2 (-2.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        EngineRig rig (source, oneRegion (p));
        MidiScript midi;
        if (! c.bend.empty())
            midi.add (0, c.bend);
        midi.noteOn (0, c.note);
        rig.block (256, midi.range (256));
        // After this, rig.left is read up to sample 120000 by the measurement below.
        rig.run (120000);

        const double expected = kSourceHz * c.expectedRatio;
        // Wide enough to catch a note an octave off.
        // Measured once every grain started after the bend's glide.
        const double measured = peakFrequency (rig.left, 72000, 120000, expected / 3.0, std::min (expected * 3.0, 23000.0));
        EXPECT_NEAR (measured, expected, 1.5);
    }
}

} // namespace
} // namespace quillmere
