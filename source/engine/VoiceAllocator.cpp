// Note slots and pedals: note off, sustain, slot choice and stealing, freeing silent slots.
#include "engine/VoiceAllocator.h"

#include <algorithm>
#include <utility>

namespace quillmere
{

void VoiceAllocator::noteOff (int note) noexcept
{
    // Both pedals are read once before the loop, so a note released while either pedal is down
    // becomes sustained rather than released.
    const bool pedalDown = hostPedal || keyboardPedal;
    for (auto& s : slots)
    {
        // Only held slots change, so a slot already sustained or released keeps its state. Every
        // matching slot is released, even when the same note plays on several regions.
        if (s.note == note && s.held)
        {
            s.held = false;
            s.sustained = pedalDown;
        }
    }
}

void VoiceAllocator::setSustain (bool down, bool fromKeyboard) noexcept
{
    (fromKeyboard ? keyboardPedal : hostPedal) = down;
    // A sustained slot only becomes released here, once both pedals are up. After that,
    // releaseIfSilent can free it.
    if (! hostPedal && ! keyboardPedal)
        for (auto& s : slots)
            s.sustained = false;
}

void VoiceAllocator::allNotesOff() noexcept
{
    hostPedal = false;
    // Clearing both flags leaves every slot released, so each one can be freed by releaseIfSilent.
    // Its note and start order stay until then.
    for (auto& s : slots)
    {
        s.held = false;
        s.sustained = false;
    }
}

int VoiceAllocator::chooseSlot (int note, int region, std::uint32_t idleVoices) const noexcept
{
    for (int i = 0; i < kSlotCount; ++i)
        if (slot (i).note == note && slot (i).region == region)
            return i;

    // Bit i of idleVoices stands for slot i; twelve slots fit easily in the 32-bit mask.
    for (int i = 0; i < kSlotCount; ++i)
        if (slot (i).isFree() && (idleVoices & (1u << i)) != 0)
            return i;

    for (int i = 0; i < kSlotCount; ++i)
        if (slot (i).isFree())
            return i;

    if (const int released = findVictim (true); released >= 0)
        return released;
    if (const int oldest = findVictim (false); oldest >= 0)
        return oldest;
    return 0;
}

void VoiceAllocator::startNote (int index, int note, int region, int velocity, std::uint64_t startOrder) noexcept
{
    if (index < 0 || index >= kSlotCount)
        return;
    // Velocity is clamped into 1..127, for example 0 becomes 1 and 200 becomes 127. The slot
    // starts held, not sustained, with retrigger set.
    at (index) = NoteSlot { note, region, std::clamp (velocity, 1, 127), true, false, startOrder, true };
}

int VoiceAllocator::findVictim (bool releasedOnly) const noexcept
{
    int victim = -1;
    for (int i = 0; i < kSlotCount; ++i)
    {
        const auto& s = slot (i);
        if (releasedOnly && ! s.isReleased())
            continue;
        // The strict less-than keeps the lower index on a tie. For example, start orders 5 at slot
        // 2 and 5 at slot 7 give slot 2.
        if (victim < 0 || s.startOrder < slot (victim).startOrder)
            victim = i;
    }
    return victim;
}

bool VoiceAllocator::takeRetrigger (int index) noexcept
{
    if (index < 0 || index >= kSlotCount)
        return false;
    // The old flag is returned and cleared in one step, so each restart is seen only once.
    return std::exchange (at (index).retrigger, false);
}

void VoiceAllocator::releaseIfSilent (int index) noexcept
{
    if (index < 0 || index >= kSlotCount)
        return;
    auto& s = at (index);
    // A held or sustained slot keeps its note.
    if (! s.isReleased())
        return;
    s.note = -1;
    s.velocity = 0;
    s.held = false;
    s.sustained = false;
    s.startOrder = 0;
    s.retrigger = false;
}

HeldNoteMasks VoiceAllocator::heldNotes() const noexcept
{
    HeldNoteMasks masks;
    for (const auto& s : slots)
    {
        // Notes outside 0..127 are skipped, so each shift stays below 64. For example, note 70
        // sets bit 6 of high.
        if (! s.held || s.note < 0 || s.note > 127)
            continue;
        if (s.note < 64)
            masks.low |= std::uint64_t { 1 } << s.note;
        else
            masks.high |= std::uint64_t { 1 } << (s.note - 64);
    }
    return masks;
}

} // namespace quillmere
