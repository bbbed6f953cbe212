// The processor's bus rules and fixed answers to the host.
#include "plugin/QuillmereProcessor.h"

#include <gtest/gtest.h>

namespace
{

using quillmere::plugin::QuillmereProcessor;
using Layout = juce::AudioProcessor::BusesLayout;

// The output bus is always added; the input bus only when the set is enabled or has channels, so
// passing {} (an empty, disabled set) gives a layout with no input bus at all.
Layout layoutOf (juce::AudioChannelSet input, juce::AudioChannelSet output)
{
    Layout layout;
    if (! input.isDisabled() || input.size() > 0)
        layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

TEST (QuillmereProcessor, AcceptsStereoOrMonoOutputAndNoInput)
{
    // Declared before the processor, so JUCE stays initialised for the processor's whole lifetime
    // and is torn down after it.
    const juce::ScopedJuceInitialiser_GUI juce;
    QuillmereProcessor processor;

    struct Case
    {
        const char* name;
        Layout layout;
        bool supported;
    };

    // An input bus that exists but is disabled, which layoutOf cannot build because it drops
    // disabled sets; it is expected to be accepted like having no input.
    Layout disabledInput;
    disabledInput.inputBuses.add (juce::AudioChannelSet::disabled());
    disabledInput.outputBuses.add (juce::AudioChannelSet::stereo());

    // Only stereo or mono output with no active input is expected to pass; any enabled input bus,
    // or a 5.1 output, is refused.
    const Case cases[] = {
        { "stereo out", layoutOf ({}, juce::AudioChannelSet::stereo()), true },
        { "mono out", layoutOf ({}, juce::AudioChannelSet::mono()), true },
        { "5.1 out", layoutOf ({}, juce::AudioChannelSet::create5point1()), false },
        { "stereo in", layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()), false },
        { "mono in", layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()), false },
        { "disabled input bus", disabledInput, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.supported) << c.name;
}

TEST (QuillmereProcessor, AnswersTheHostsFixedQuestions)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    QuillmereProcessor processor;

    EXPECT_EQ (processor.getName(), "Quillmere");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_EQ (processor.getTailLengthSeconds(), 16.0);
    // Read from the processor as constructed: it starts with no input channels and a stereo
    // output.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

} // namespace
