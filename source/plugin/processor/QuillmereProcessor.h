// The object the host talks to: buses, MIDI, programs, state and the audio callback.
#pragma once

#include "engine/host/EngineHost.h"
#include "plugin/host/HostParameterSet.h"
#include "plugin/session/Session.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillmere::plugin
{

class QuillmereProcessor final : public juce::AudioProcessor
{
public:
    QuillmereProcessor();
    // The session goes first (its worker and timer stop), then the engine host, then the
    // base with the host parameters.
    ~QuillmereProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    // Called on the host's audio thread; allocates nothing and throws nothing. In real time it
    // takes no lock. Rendering offline while a load is outstanding (and not on the message
    // thread), it first waits for the Session's worker in Session::waitUntilIdle, at most 30 s,
    // so that a bounce starts with the restored sound.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;

    // Makes a QuillmereEditor. Defined with createPluginFilter in source/PluginEntry.cpp, which
    // only the plug-in's shared code compiles: this library stays below the editor, and a
    // program that makes a processor links the entry and the editor with it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // For the editor and tests: the parts the processor owns.
    Session& session() noexcept { return *projectSession; }
    EngineHost& engineHost() noexcept { return engines; }
    HostParameterSet& hostParameters() noexcept { return parameters; }

private:
    HostParameterSet parameters;
    EngineHost engines;
    std::unique_ptr<Session> projectSession;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereProcessor)
};

} // namespace quillmere::plugin
