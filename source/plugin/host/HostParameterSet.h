// The 97 JUCE parameter objects the host automates, made from the host parameter table, and
// the moves of plain values between them and a sound snapshot.
#pragma once

#include "engine/host/HostParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <span>

namespace quillmere::plugin
{

class HostParameterSet
{
public:
    // Creates the parameters in host order and adds them to the processor, which owns them
    // from then on. Called on the processor's constructing thread.
    explicit HostParameterSet (juce::AudioProcessor& processor);

    // Plain values in host order (see hostParameterValue). Plain atomic loads, no lock:
    // any thread, the audio thread included.
    void readValues (std::span<float, kHostParameterCount> out) const noexcept;
    // One row of readValues; 0 for an index outside 0..96. Any thread.
    float plainValue (int hostIndex) const noexcept;

    // The object of the first kind-0 row with this parameter, or nullptr when the host does
    // not see the parameter.
    juce::RangedAudioParameter* find (SynthesisParameter p) const noexcept;
    // The object at a host index, or nullptr outside 0..96; the editor reaches the switches
    // and the filter type through it.
    juce::RangedAudioParameter* parameter (int hostIndex) const noexcept;

    // Moves every host parameter to the snapshot's value, telling the host only about those
    // whose normalised value moved, so an unchanged sound sends the host nothing. Called
    // outside the session's state lock, since the host may call back synchronously.
    void writeValues (const SoundSnapshot& snapshot) noexcept;

private:
    // Exactly one of the typed pointers is set, by the row's JUCE class.
    struct Slot
    {
        juce::RangedAudioParameter* object = nullptr;
        juce::AudioParameterFloat* floatParameter = nullptr;
        juce::AudioParameterChoice* choiceParameter = nullptr;
        juce::AudioParameterBool* boolParameter = nullptr;
        double choiceOffset = 0.0; // the range minimum: host value = choice index + offset
    };

    std::array<Slot, kHostParameterCount> slots;

    JUCE_DECLARE_NON_COPYABLE (HostParameterSet)
};

// What a float parameter's text typed into the host reads as: the leading number after
// everything but digits, signs and the point is dropped (the minus sign U+2212 counts as a
// sign, a leading "Down" negates), scaled by a "kHz", "k", "ms" or "%" unit, then
// constrained. Pure; any thread that may allocate.
float parseHostValueText (SynthesisParameter p, const juce::String& text);

} // namespace quillmere::plugin
