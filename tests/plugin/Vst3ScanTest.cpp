// Loads the built Quillmere.vst3 the way a host does and checks the identity, buses and
// MIDI capabilities it reports. Runs without a display.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

class Vst3ScanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        initialiser.reset();
    }

    static juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, QUILLMERE_VST3_BUNDLE);
        return descriptions;
    }

    static std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& description)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

TEST_F (Vst3ScanTest, DescribesTheInstrumentWithItsIdentity)
{
    ASSERT_TRUE (juce::File (QUILLMERE_VST3_BUNDLE).isDirectory()) << QUILLMERE_VST3_BUNDLE;

    const auto descriptions = scan();
    ASSERT_EQ (descriptions.size(), 1);

    const auto& d = *descriptions[0];
    EXPECT_EQ (d.name, "Quillmere");
    EXPECT_EQ (d.manufacturerName, "Tessalune Audio");
    EXPECT_EQ (d.category, "Instrument|Sampler|Synth");
    EXPECT_EQ (d.version, "1.1.13");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST_F (Vst3ScanTest, InstanceHasOneStereoOutputAndTakesMidi)
{
    const auto descriptions = scan();
    ASSERT_EQ (descriptions.size(), 1);
    auto instance = instantiate (*descriptions[0]);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST_F (Vst3ScanTest, AcceptsMonoOutputAndRefusesAnInput)
{
    const auto descriptions = scan();
    ASSERT_EQ (descriptions.size(), 1);
    auto instance = instantiate (*descriptions[0]);
    ASSERT_NE (instance, nullptr);

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (instance->checkBusesLayoutSupported (mono));
    EXPECT_TRUE (instance->setBusesLayout (mono));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout withInput;
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    withInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->setBusesLayout (withInput));

    juce::AudioProcessor::BusesLayout surround;
    surround.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (instance->setBusesLayout (surround));
}

} // namespace
