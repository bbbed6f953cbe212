// The twelve note slots that MIDI notes play through, the two sustain pedals, and the rules
// for choosing a slot for a new note and freeing it once its voice falls silent.
#pragma once

#include <array>
#include <cstdint>

namespace quillmere
{

// Slot i drives note voice i + 1 of the engine.
struct NoteSlot
{
    int note = -1;                  // -1: free
    int region = 0;                 // slot of the region the note plays, 0..3
    int velocity = 0;               // 1..127 while in use
    bool held = false;              // the key is down
    bool sustained = false;         // the key went up while a pedal was down
    std::uint64_t startOrder = 0;   // the engine's start count when the note began
    bool retrigger = false;         // the voice restarts at its next update

    bool isFree() const noexcept { return note < 0; }
    bool isReleased() const noexcept { return ! held && ! sustained; }
};

// Notes 0..63 in the first word (bit n for note n), 64..127 in the second.
struct HeldNoteMasks
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    bool operator== (const HeldNoteMasks&) const noexcept = default;
};

// Plain state owned by the engine and changed only on the audio thread; allocation-free.
// The host's MIDI and the on-screen keyboard have a pedal each: a note released under
// either stays sustained until both are up.
class VoiceAllocator
{
public:
    static constexpr int kSlotCount = 12;

    // Every held slot with this note is released, and sustained when a pedal is down.
    void noteOff (int note) noexcept;

    // Sets the keyboard's pedal or the host's; once both are up no slot stays sustained.
    void setSustain (bool down, bool fromKeyboard) noexcept;

    // Lifts the host pedal and lets go of every note; the keyboard's pedal stays as it is.
    void allNotesOff() noexcept;

    // The slot for a new note on `region`, first match winning: the slot already playing
    // this note on this region (restarted in place); the first free slot whose voice is idle
    // (bit i of idleVoices for slot i); the first free slot; the oldest released slot; the
    // oldest slot. A new note never waits.
    int chooseSlot (int note, int region, std::uint32_t idleVoices) const noexcept;

    // Fills slot `index` with a new held note that restarts its voice.
    void startNote (int index, int note, int region, int velocity, std::uint64_t startOrder) noexcept;

    // The slot with the smallest start order (the lower index on a tie) among the released
    // slots, or among all when releasedOnly is false; -1 when none qualifies.
    int findVictim (bool releasedOnly) const noexcept;

    // The slot's retrigger flag, cleared.
    bool takeRetrigger (int index) noexcept;

    // Frees a slot that is neither held nor sustained; its region stays for the display.
    void releaseIfSilent (int index) noexcept;

    HeldNoteMasks heldNotes() const noexcept;

    const NoteSlot& slot (int index) const noexcept { return slots[static_cast<std::size_t> (index)]; }
    bool hostPedalDown() const noexcept { return hostPedal; }
    bool keyboardPedalDown() const noexcept { return keyboardPedal; }

private:
    NoteSlot& at (int index) noexcept { return slots[static_cast<std::size_t> (index)]; }

    std::array<NoteSlot, kSlotCount> slots {};
    bool hostPedal = false;
    bool keyboardPedal = false;
};

} // namespace quillmere
