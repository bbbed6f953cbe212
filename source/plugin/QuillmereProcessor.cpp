// The host-facing processor. For now it offers its identity, buses and MIDI input and
// renders silence; the engine, session and editor are attached as they arrive.
#include "plugin/QuillmereProcessor.h"

namespace quillmere::plugin
{

// Declares one stereo output bus, enabled by default, and no input bus; isBusesLayoutSupported
// also accepts mono.
QuillmereProcessor::QuillmereProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

QuillmereProcessor::~QuillmereProcessor() = default;

const juce::String QuillmereProcessor::getName() const { return "Quillmere"; }

// The processor keeps no state across blocks, so there is nothing to size or free.
void QuillmereProcessor::prepareToPlay (double, int) {}

void QuillmereProcessor::releaseResources() {}

void QuillmereProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flush-to-zero holds only for this block. clear() then writes silence to every channel of the
    // buffer the host passed.
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

// JUCE hosts may keep calling processBlock for this many seconds after input stops.
double QuillmereProcessor::getTailLengthSeconds() const { return 16.0; }
bool QuillmereProcessor::acceptsMidi() const { return true; }
bool QuillmereProcessor::producesMidi() const { return false; }
bool QuillmereProcessor::supportsMPE() const { return false; }
bool QuillmereProcessor::isMidiEffect() const { return false; }

// createEditor and hasEditor must agree: no editor, so a null pointer and false.
juce::AudioProcessorEditor* QuillmereProcessor::createEditor() { return nullptr; }
bool QuillmereProcessor::hasEditor() const { return false; }

// A single unnamed program; the setters ignore their arguments.
int QuillmereProcessor::getNumPrograms() { return 1; }
int QuillmereProcessor::getCurrentProgram() { return 0; }
void QuillmereProcessor::setCurrentProgram (int) {}
const juce::String QuillmereProcessor::getProgramName (int) { return {}; }
void QuillmereProcessor::changeProgramName (int, const juce::String&) {}

// Saves nothing, and restoring ignores the data it is given.
void QuillmereProcessor::getStateInformation (juce::MemoryBlock&) {}
void QuillmereProcessor::setStateInformation (const void*, int) {}

bool QuillmereProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Any enabled input bus rejects the layout, so the instrument takes only MIDI.
    for (const auto& input : layouts.inputBuses)
        if (! input.isDisabled())
            return false;

    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

} // namespace quillmere::plugin

// JUCE's plug-in clients create every instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the new instance.
    return new quillmere::plugin::QuillmereProcessor();
}
