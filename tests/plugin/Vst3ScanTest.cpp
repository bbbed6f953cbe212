// Loads the built Quillmere.vst3 the way a host does and checks the identity, buses, MIDI
// capabilities, parameters, programs and state it reports, and that it plays a note from a
// restored state on a rendering thread of its own. Runs without a display.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{

class Vst3ScanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Every run gets its own data and instance-source folders, so nothing a previous run
        // stored can stand in for what this one must restore.
        scratch = juce::File::createTempFile ("quillmere-vst3-scan");
        scratch.createDirectory();
        ::setenv ("XDG_DATA_HOME", scratch.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QUILLMERE_INSTANCE_CACHE", scratch.getChildFile ("instance-sources").getFullPathName().toRawUTF8(), 1);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        initialiser.reset();
        scratch.deleteRecursively();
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

    static std::unique_ptr<juce::AudioPluginInstance> firstInstance()
    {
        const auto descriptions = scan();
        EXPECT_EQ (descriptions.size(), 1);
        return descriptions.isEmpty() ? nullptr : instantiate (*descriptions[0]);
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    static inline juce::File scratch;
};

// The published ids and names, in host order: hosts keep automation by these.
struct ParameterRow
{
    const char* id;
    const char* name;
};

const ParameterRow kParameters[] = {
        { "masterLevel", "Master Level" },
        { "pitch", "Pitch" },
        { "speed", "Speed" },
        { "grainSize", "Grain Length" },
        { "density", "Spawn Rate" },
        { "grainPosition", "Grain Position" },
        { "positionJitter", "Position Jitter" },
        { "sizeVariation", "Length Variation" },
        { "pitchJitter", "Pitch Variation" },
        { "reverse", "Reverse" },
        { "stereoSpread", "Stereo Spread" },
        { "filterCutoff", "Filter Cutoff" },
        { "filterResonance", "Filter Resonance" },
        { "delayMix", "Delay Mix" },
        { "reverbMix", "Reverb Mix" },
        { "chaos", "Chaos" },
        { "regionLevel", "Region Level" },
        { "noteAttack", "Note Attack" },
        { "noteRelease", "Note Release" },
        { "delay", "Delay" },
        { "reverb", "Reverb" },
        { "filterType", "Filter Type" },
        { "tempo", "Tempo" },
        { "tempoSource", "Follow Host Tempo" },
        { "delaySync", "Delay Sync" },
        { "noteDecay", "Note Decay" },
        { "noteSustain", "Note Sustain" },
        { "filterAttack", "Filter Attack" },
        { "filterDecay", "Filter Decay" },
        { "filterSustain", "Filter Sustain" },
        { "filterRelease", "Filter Release" },
        { "filterEnvelope", "Filter Envelope" },
        { "driveAmount", "Drive" },
        { "driveMix", "Drive Mix" },
        { "chorusRate", "Chorus Rate" },
        { "chorusDepth", "Chorus Depth" },
        { "chorusMix", "Chorus Mix" },
        { "scanMode", "Scan" },
        { "scanRate", "Scan Speed" },
        { "scanSync", "Scan Sync" },
        { "scanRetrigger", "Scan Restart" },
        { "grainTimingJitter", "Time Scatter" },
        { "grainSync", "Spawn Rate" },
        { "overlapMode", "Size And Density Link" },
        { "grainOverlap", "Overlap" },
        { "grainShape", "Grain Shape" },
        { "grainPitchMode", "Pitch Scale" },
        { "grainPitchSelection", "Pitch Behavior" },
        { "grainPitchMask", "Custom Intervals" },
        { "lfo1Shape", "LFO 1 Wave" },
        { "lfo1Target", "LFO 1 Destination" },
        { "lfo1Rate", "LFO 1 Rate" },
        { "lfo1Depth", "LFO 1 Depth" },
        { "lfo1Sync", "LFO 1 Sync" },
        { "lfo1Retrigger", "LFO 1 Restart" },
        { "lfo2Shape", "LFO 2 Wave" },
        { "lfo2Target", "LFO 2 Destination" },
        { "lfo2Rate", "LFO 2 Rate" },
        { "lfo2Depth", "LFO 2 Depth" },
        { "lfo2Sync", "LFO 2 Sync" },
        { "lfo2Retrigger", "LFO 2 Restart" },
        { "drive", "Drive" },
        { "chorus", "Chorus" },
        { "tempoSync", "Tempo Sync" },
        { "loopSync", "Loop Sync" },
        { "spawnSync", "Spawn Rate Sync" },
        { "levelVariation", "Level Variation" },
        { "chorusVoices", "Chorus Voices" },
        { "diffusion", "Diffuse" },
        { "diffusionAmount", "Diffusion" },
        { "diffusionSize", "Diffusion Size" },
        { "layers", "Layers" },
        { "layerMain", "Main Layer" },
        { "layerAir", "Air Layer" },
        { "layerBody", "Body Layer" },
        { "layerShimmer", "Shimmer Layer" },
        { "layerMainPitch", "Main Layer Pitch" },
        { "layerMainLevel", "Main Layer Level" },
        { "layerMainWidth", "Main Layer Width" },
        { "layerAirPitch", "Air Layer Pitch" },
        { "layerAirLevel", "Air Layer Level" },
        { "layerAirWidth", "Air Layer Width" },
        { "layerBodyPitch", "Body Layer Pitch" },
        { "layerBodyLevel", "Body Layer Level" },
        { "layerBodyWidth", "Body Layer Width" },
        { "layerShimmerPitch", "Shimmer Layer Pitch" },
        { "layerShimmerLevel", "Shimmer Layer Level" },
        { "layerShimmerWidth", "Shimmer Layer Width" },
        { "pitchRoot", "Scale Root" },
        { "pitchRange", "Note Range" },
        { "pitchVariation", "Note Variation" },
        { "pitchDirection", "Flow Direction" },
        { "pitchStability", "Melodic Stability" },
        { "motifLength", "Motif Steps" },
        { "pitchSeed", "Pitch Sequence" },
        { "pitchRetrigger", "Pitch Sequence Restart" },
        { "grainSizeSync", "Grain Length Sync" },
};

const char* const kProgramNames[] = {
    "Soft Pad", "Glass Cathedral", "Shimmer Bloom", "Velvet Air", "Glacier", "Cloud Chamber",
    "Tape Nebula", "Dust Cloud", "Stereo Orbit", "Reverse Texture", "Ensemble", "Grit",
    "Rhythmic Lock", "Pointillist", "Pulse Echo", "Clockwork", "Sub Pulse", "Beat Slicer",
    "Micro Stutter", "Broken Machine", "Bit Shards", "Gate Buzz", "Deep Drift", "Frozen Choir",
    "Sub Bed", "Choir of Fifths", "Tidal", "Reverse Swarm", "Alien Vox", "Slow Motion",
    "Extreme Chaos", "Kaleidoscope", "Poly Glass", "Dream Keys", "Pluck Cloud", "Felt Piano",
    "Bowed Strings", "Sub Bass", "Clean Sampler", "Music Box",
};

// JUCE's VST3 client derives a parameter's VST3 id from its text id: the text's hash with
// the sign bit cleared.
juce::String vst3IdOf (const char* textId)
{
    return juce::String (static_cast<juce::uint32> (juce::String (textId).hashCode()) & 0x7fffffffu);
}

bool runCommand (const juce::String& command)
{
    return std::system (command.toRawUTF8()) == 0;
}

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

TEST_F (Vst3ScanTest, ThePublishedParametersComeFirstInHostOrder)
{
    auto instance = firstInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), static_cast<int> (std::size (kParameters)));

    for (int i = 0; i < static_cast<int> (std::size (kParameters)); ++i)
    {
        const auto& expected = kParameters[static_cast<std::size_t> (i)];
        EXPECT_EQ (parameters[i]->getName (1000), juce::String::fromUTF8 (expected.name)) << i;
        if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (parameters[i]))
            EXPECT_EQ (hosted->getParameterID(), vst3IdOf (expected.id)) << expected.id;
        else
            ADD_FAILURE() << "parameter " << i << " is not a hosted parameter";
    }

    // JUCE's VST3 client adds its own after ours: the bypass, the program list, and one
    // hidden parameter per MIDI channel for each of the 128 controllers, channel pressure and
    // pitch bend, through which VST3 hosts deliver them to an instrument.
    constexpr int kOurs = static_cast<int> (std::size (kParameters));
    ASSERT_EQ (parameters.size(), kOurs + 2 + 16 * 130);
    EXPECT_EQ (parameters[kOurs]->getName (1000), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), parameters[kOurs]);
    EXPECT_EQ (parameters[kOurs + 1]->getName (1000), "Program");
    EXPECT_TRUE (parameters[kOurs + 2]->getName (1000).startsWith ("MIDI CC"));
    EXPECT_FALSE (parameters[kOurs + 2]->isAutomatable());
}

TEST_F (Vst3ScanTest, ProgramsAreTheFactoryPresetsInOrder)
{
    auto instance = firstInstance();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getNumPrograms(), static_cast<int> (std::size (kProgramNames)));
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_EQ (instance->getProgramName (i), juce::String::fromUTF8 (kProgramNames[static_cast<std::size_t> (i)])) << i;
}

// A song saved elsewhere: the state carries the source's bytes, so a fresh machine plays it.
// The host renders offline on a thread of its own, which waits for the restored source.
TEST_F (Vst3ScanTest, PlaysANoteFromARestoredStateOnARenderingThread)
{
    const juce::String scriptPath (QUILLMERE_STATE_BLOB_SCRIPT);
    ASSERT_TRUE (juce::File (scriptPath).existsAsFile()) << scriptPath;

    const auto folder = scratch.getChildFile ("restored-note");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("Glass Bell.wav");
    const auto blobFile = folder.getChildFile ("state.qlds");
    ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 1 -b 16 -D " + wav.getFullPathName().quoted()
                             + " synth 2 sine 440 vol 0.5"));
    ASSERT_TRUE (runCommand ("python3 " + scriptPath.quoted() + " " + wav.getFullPathName().quoted() + " "
                             + blobFile.getFullPathName().quoted()));

    juce::MemoryBlock blob;
    ASSERT_TRUE (blobFile.loadFileAsData (blob));
    ASSERT_GT (blob.getSize(), 0u);

    auto instance = firstInstance();
    ASSERT_NE (instance, nullptr);
    instance->setNonRealtime (true);
    instance->prepareToPlay (48000.0, 512);

    // JUCE's VST3 hosting keeps the component's state as base 64 inside its own XML.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    instance->setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));

    double energy = 0.0;
    bool finite = true;

    std::thread renderer ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);

            buffer.clear();
            instance->processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto sample = buffer.getSample (channel, i);
                    finite = finite && std::isfinite (sample);
                    energy += static_cast<double> (sample) * static_cast<double> (sample);
                }
        }
    });
    renderer.join();

    instance->releaseResources();
    EXPECT_TRUE (finite);
    EXPECT_GT (energy, 0.0);
}

} // namespace
