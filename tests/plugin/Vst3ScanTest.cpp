// Loads the built Quillmere.vst3 the way a host does and checks the identity, buses, MIDI
// capabilities, parameters, programs and state it reports; that it plays a note from a restored
// state of every source kind on a rendering thread of its own; that a saved state restores into a
// fresh instance unchanged, and renders offline straight after a restore as it does once idle;
// and that a missing source stays silent but survives a save. Runs without a display.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "../WaitFor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace
{

bool runCommand (const juce::String& command);
juce::MemoryBlock wrapState (const juce::MemoryBlock& blob);
juce::MemoryBlock unwrapState (const juce::MemoryBlock& wrapped);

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
        // The log's "Loaded" line is written when a restore's job has finished, the one sign
        // of it a host-side test can see; the plug-in reads the switch once, before its first line.
        ::setenv ("QUILLMERE_LOG", "1", 1);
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

    // A fresh, empty instance-source store for what follows; the store's folder is read at
    // every use, so the next restore finds nothing an earlier one stored.
    static juce::File freshFolder (const juce::String& name)
    {
        const auto folder = scratch.getChildFile (name);
        folder.deleteRecursively();
        folder.createDirectory();
        ::setenv ("QUILLMERE_INSTANCE_CACHE", folder.getChildFile ("instance-sources").getFullPathName().toRawUTF8(), 1);
        return folder;
    }

    // A state blob made by the python script for AUDIO, with or without its bytes.
    static juce::MemoryBlock pythonBlob (const juce::File& audio, bool embedAudio = true)
    {
        const auto target = audio.getSiblingFile (audio.getFileName() + ".qlds");
        const juce::String script (QUILLMERE_STATE_BLOB_SCRIPT);
        EXPECT_TRUE (runCommand ("python3 " + script.quoted() + (embedAudio ? " " : " --no-audio ")
                                 + audio.getFullPathName().quoted() + " " + target.getFullPathName().quoted()));
        juce::MemoryBlock blob;
        target.loadFileAsData (blob);
        return blob;
    }

    // How many loads and restores have finished so far, by the plug-in's log.
    static int finishedLoads()
    {
        const auto log = scratch.getChildFile ("data/Tessalune Audio/Quillmere/Logs/Quillmere.log");
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        int count = 0;
        for (const auto& line : lines)
            if (line.contains ("] Loaded \""))
                ++count;
        return count;
    }

    static std::unique_ptr<juce::AudioPluginInstance> restoredInstance (const juce::MemoryBlock& blob, int program = -1)
    {
        auto instance = firstInstance();
        if (instance == nullptr)
            return instance;
        instance->setNonRealtime (true);
        instance->prepareToPlay (48000.0, 512);
        const auto wrapped = wrapState (blob);
        instance->setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));
        if (program >= 0)
            instance->setCurrentProgram (program);
        return instance;
    }

    static juce::MemoryBlock savedBlob (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock wrapped;
        instance.getStateInformation (wrapped);
        return unwrapState (wrapped);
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

// JUCE's VST3 hosting keeps the component's state as base 64 inside its own XML.
juce::MemoryBlock wrapState (const juce::MemoryBlock& blob)
{
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    return wrapped;
}

juce::MemoryBlock unwrapState (const juce::MemoryBlock& wrapped)
{
    juce::MemoryBlock blob;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), static_cast<int> (wrapped.getSize())))
        if (const auto* component = xml->getChildByName ("IComponent"))
            blob.fromBase64Encoding (component->getAllSubText());

    // JUCE's VST3 client appends its own private data after ours: eight zero bytes, the data,
    // its 64-bit size and "JUCEPrivateData".
    constexpr std::size_t kMarkerSize = 15;
    const auto size = blob.getSize();
    const auto* bytes = static_cast<const char*> (blob.getData());
    if (size >= kMarkerSize + 16 && std::memcmp (bytes + size - kMarkerSize, "JUCEPrivateData", kMarkerSize) == 0)
    {
        const auto privateSize = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt64 (bytes + size - kMarkerSize - 8));
        if (privateSize + kMarkerSize + 16 <= size)
            blob.setSize (size - privateSize - kMarkerSize - 16);
    }
    return blob;
}

// The blob read independently of our reader: "QLDS", a little-endian version, then chunks of
// a four-letter tag, a 64-bit little-endian length and the payload.
struct ParsedBlob
{
    bool valid = false;
    juce::uint32 version = 0;
    std::map<std::string, juce::MemoryBlock> chunks;

    juce::String text (const char* tag) const
    {
        const auto found = chunks.find (tag);
        return found == chunks.end() ? juce::String() : found->second.toString();
    }
};

ParsedBlob parseBlob (const juce::MemoryBlock& blob)
{
    ParsedBlob parsed;
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    const auto size = blob.getSize();
    if (size < 8 || std::memcmp (bytes, "QLDS", 4) != 0)
        return parsed;

    parsed.version = juce::ByteOrder::littleEndianInt (bytes + 4);
    std::size_t offset = 8;
    while (offset + 12 <= size)
    {
        const std::string tag (reinterpret_cast<const char*> (bytes + offset), 4);
        const auto length = juce::ByteOrder::littleEndianInt64 (bytes + offset + 4);
        offset += 12;
        if (length > size - offset)
            return parsed;
        parsed.chunks[tag] = juce::MemoryBlock (bytes + offset, static_cast<std::size_t> (length));
        offset += static_cast<std::size_t> (length);
    }
    parsed.valid = offset == size;
    return parsed;
}

// Plays one note offline on a thread of its own, as a host's renderer does, and returns every
// sample of both channels in order.
std::vector<float> renderNote (juce::AudioPluginInstance& instance, int blocks = 20)
{
    std::vector<float> samples;
    std::thread renderer ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < blocks; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);

            buffer.clear();
            instance.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                samples.insert (samples.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples());
        }
    });
    renderer.join();
    return samples;
}

double energyOf (const std::vector<float>& samples)
{
    double energy = 0.0;
    for (const auto sample : samples)
        energy += static_cast<double> (sample) * static_cast<double> (sample);
    return energy;
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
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

    // After the presets, one entry stands for a project that refers to no preset.
    constexpr int kPresets = static_cast<int> (std::size (kProgramNames));
    ASSERT_EQ (instance->getNumPrograms(), kPresets + 1);
    for (int i = 0; i < kPresets; ++i)
        EXPECT_EQ (instance->getProgramName (i), juce::String::fromUTF8 (kProgramNames[static_cast<std::size_t> (i)])) << i;
    EXPECT_EQ (instance->getProgramName (kPresets), "No Preset");
}

// A host chooses a program through the program parameter, as a host's program list does. Every
// preset must be choosable from a fresh instance and from a restored song that refers to no
// preset, and the state saved afterwards names it; the entry without a preset changes nothing.
TEST_F (Vst3ScanTest, EveryProgramCanBeChosenFromAnInstanceWithoutAPreset)
{
    const auto folder = freshFolder ("choosing-programs");
    const auto wav = folder.getChildFile ("Short Tone.wav");
    ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 1 -b 16 -D " + wav.getFullPathName().quoted() + " synth 0.1 sine 440 vol 0.5"));
    const auto song = pythonBlob (wav);

    constexpr int kPresets = static_cast<int> (std::size (kProgramNames));
    const auto presetNameOf = [] (const juce::MemoryBlock& saved) {
        const auto project = juce::JSON::parse (parseBlob (saved).text ("PROJ"));
        return project["preset"].isObject() ? project["preset"]["name"].toString() : juce::String ("(none)");
    };

    for (const bool restored : { false, true })
    {
        for (int program = 0; program < kPresets; ++program)
        {
            SCOPED_TRACE ((restored ? "restored song, program " : "fresh instance, program ") + juce::String (program));
            auto instance = restored ? restoredInstance (song) : firstInstance();
            ASSERT_NE (instance, nullptr);
            ASSERT_EQ (presetNameOf (savedBlob (*instance)), "(none)");
            EXPECT_EQ (instance->getCurrentProgram(), kPresets);

            instance->setCurrentProgram (program);
            EXPECT_EQ (presetNameOf (savedBlob (*instance)), juce::String::fromUTF8 (kProgramNames[static_cast<std::size_t> (program)]));
            instance->releaseResources();
        }
    }

    auto instance = firstInstance();
    ASSERT_NE (instance, nullptr);
    const auto before = savedBlob (*instance);
    instance->setCurrentProgram (kPresets);
    EXPECT_TRUE (savedBlob (*instance) == before) << "choosing no preset changed a fresh instance";

    instance->setCurrentProgram (5);
    instance->setCurrentProgram (kPresets);
    EXPECT_EQ (presetNameOf (savedBlob (*instance)), juce::String::fromUTF8 (kProgramNames[5]));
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

// Save, then restore into a fresh instance whose store is empty: the state alone carries the
// project and the source, so the second instance saves the same state and plays the same.
TEST_F (Vst3ScanTest, SavedStateRestoresIntoAFreshInstanceAndRendersTheSame)
{
    const auto folder = freshFolder ("round-trip");
    const auto wav = folder.getChildFile ("Round Trip.wav");
    ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 2 -b 16 -D " + wav.getFullPathName().quoted() + " synth 1 sine 330 vol 0.5"));
    juce::MemoryBlock wavBytes;
    ASSERT_TRUE (wav.loadFileAsData (wavBytes));

    auto first = restoredInstance (pythonBlob (wav));
    ASSERT_NE (first, nullptr);
    const auto firstRender = renderNote (*first);
    const auto firstSaved = savedBlob (*first);
    first->releaseResources();

    freshFolder ("round-trip-second");
    auto second = restoredInstance (firstSaved);
    ASSERT_NE (second, nullptr);
    const auto secondRender = renderNote (*second);
    const auto secondSaved = savedBlob (*second);
    second->releaseResources();

    const auto a = parseBlob (firstSaved);
    const auto b = parseBlob (secondSaved);
    ASSERT_TRUE (a.valid);
    ASSERT_TRUE (b.valid);
    EXPECT_EQ (a.version, b.version);
    for (const char* tag : { "META", "PROJ" })
    {
        ASSERT_TRUE (a.chunks.count (tag) == 1 && b.chunks.count (tag) == 1) << tag;
        EXPECT_EQ (a.text (tag), b.text (tag)) << tag;
        EXPECT_TRUE (juce::JSON::parse (a.text (tag)).isObject()) << tag;
    }
    ASSERT_EQ (a.chunks.count ("AUDI"), 1u);
    ASSERT_EQ (b.chunks.count ("AUDI"), 1u);
    EXPECT_TRUE (a.chunks.at ("AUDI") == wavBytes);
    EXPECT_TRUE (b.chunks.at ("AUDI") == wavBytes);

    ASSERT_EQ (firstRender.size(), secondRender.size());
    EXPECT_GT (energyOf (firstRender), 0.0);
    EXPECT_TRUE (firstRender == secondRender) << "renders differ";
}

// An offline render must not depend on how soon after a restore it starts: rendering at once
// waits for the restored source and plays exactly what it plays once the instance is idle.
TEST_F (Vst3ScanTest, AnOfflineRenderRightAfterARestoreEqualsOneOnceIdle)
{
    const auto folder = freshFolder ("render-after-restore");
    const auto wav = folder.getChildFile ("Early Render.wav");
    ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 1 -b 16 -D " + wav.getFullPathName().quoted() + " synth 1 sine 523 vol 0.5"));
    const auto blob = pythonBlob (wav);
    const auto loadsBefore = finishedLoads();

    auto immediate = restoredInstance (blob);
    ASSERT_NE (immediate, nullptr);
    const auto immediateRender = renderNote (*immediate);
    immediate->releaseResources();

    freshFolder ("render-after-restore-idle");
    auto settled = restoredInstance (blob);
    ASSERT_NE (settled, nullptr);
    // Both restores' jobs have ended, so this render starts on an idle instance and never
    // takes the offline wait that the first one relied on.
    ASSERT_TRUE (quillmere::test::pumpUntil ([&] { return finishedLoads() >= loadsBefore + 2; }))
        << "the restores' jobs never finished";
    const auto settledRender = renderNote (*settled);
    settled->releaseResources();

    ASSERT_EQ (immediateRender.size(), settledRender.size());
    EXPECT_GT (energyOf (immediateRender), 0.0);
    EXPECT_GT (energyOf (settledRender), 0.0);
    EXPECT_TRUE (immediateRender == settledRender) << "a render straight after the restore differs";
}

// A song moved to a machine that has neither the file nor its bytes: the note is silent, and
// saving again keeps everything needed to find the source later.
TEST_F (Vst3ScanTest, AMissingSourceRendersSilenceAndIsKeptOnSave)
{
    const auto folder = freshFolder ("missing-source");
    const auto wav = folder.getChildFile ("Lost Tape.wav");
    ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 1 -b 16 -D " + wav.getFullPathName().quoted() + " synth 1 sine 440 vol 0.5"));
    const auto blob = pythonBlob (wav, false);
    ASSERT_TRUE (wav.deleteFile());

    const auto original = parseBlob (blob);
    ASSERT_TRUE (original.valid);
    ASSERT_EQ (original.chunks.count ("AUDI"), 0u);

    auto instance = restoredInstance (blob);
    ASSERT_NE (instance, nullptr);
    const auto rendered = renderNote (*instance);
    const auto saved = parseBlob (savedBlob (*instance));
    instance->releaseResources();

    EXPECT_TRUE (allFinite (rendered));
    EXPECT_EQ (energyOf (rendered), 0.0);

    ASSERT_TRUE (saved.valid);
    EXPECT_EQ (saved.chunks.count ("AUDI"), 0u);
    const auto meta = juce::JSON::parse (saved.text ("META"));
    const auto expectedMeta = juce::JSON::parse (original.text ("META"));
    for (const char* key : { "quillmereSourceName", "quillmereSourceFingerprint", "quillmereSourceSHA256", "quillmereSourceByteCount" })
        EXPECT_EQ (meta[key].toString(), expectedMeta[key].toString()) << key;

    const auto project = juce::JSON::parse (saved.text ("PROJ"));
    const auto expectedProject = juce::JSON::parse (original.text ("PROJ"));
    EXPECT_EQ (project["activeRegionID"].toString(), expectedProject["activeRegionID"].toString());
    ASSERT_TRUE (project["regions"].isArray());
    ASSERT_EQ (project["regions"].size(), 1);
    EXPECT_EQ (project["regions"][0]["id"].toString(), expectedProject["regions"][0]["id"].toString());
    EXPECT_EQ (static_cast<double> (project["regions"][0]["start"]), 0.0);
    EXPECT_EQ (static_cast<double> (project["regions"][0]["end"]), 1.0);
}

TEST_F (Vst3ScanTest, SwitchingProgramChangesTheSound)
{
    const auto folder = freshFolder ("programs");
    const auto wav = folder.getChildFile ("Program Source.wav");
    ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 1 -b 16 -D " + wav.getFullPathName().quoted() + " synth 1 sawtooth 220 vol 0.5"));
    const auto blob = pythonBlob (wav);

    // "Soft Pad" against "Rhythmic Lock", each from the same state and the same MIDI.
    std::vector<std::vector<float>> renders;
    for (const int program : { 0, 12 })
    {
        auto instance = restoredInstance (blob, program);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getCurrentProgram(), program);
        renders.push_back (renderNote (*instance, 40));
        instance->releaseResources();
        EXPECT_GT (energyOf (renders.back()), 0.0) << program;
    }
    EXPECT_FALSE (renders[0] == renders[1]);
}

// Every kind of file a song may embed, made here by the usual tools from one short tone.
TEST_F (Vst3ScanTest, PlaysANoteFromEachKindOfEmbeddedSource)
{
    struct Case
    {
        const char* fileName;
        const char* command; // {in} is a 16-bit WAV tone, {out} the file to make
    };
    const Case cases[] = {
        { "tone-24.wav", "sox {in} -b 24 {out}" },
        { "tone-float.wav", "sox {in} -e floating-point -b 32 {out}" },
        { "tone.aiff", "sox {in} {out}" },
        { "tone.flac", "flac --silent --force -o {out} {in}" },
        { "tone.mp3", "lame --quiet {in} {out}" },
        { "tone.m4a", "ffmpeg -loglevel error -y -i {in} -c:a aac {out}" },
        { "tone.caf", "ffmpeg -loglevel error -y -i {in} {out}" },
    };

    for (const auto& c : cases)
    {
        const auto folder = freshFolder (juce::String ("kind-") + c.fileName);
        const auto in = folder.getChildFile ("in.wav");
        const auto out = folder.getChildFile (c.fileName);
        ASSERT_TRUE (runCommand ("sox -n -r 44100 -c 2 -b 16 -D " + in.getFullPathName().quoted() + " synth 1 sine 440 vol 0.5"));
        ASSERT_TRUE (runCommand (juce::String (c.command).replace ("{in}", in.getFullPathName().quoted())
                                                          .replace ("{out}", out.getFullPathName().quoted())))
            << c.fileName;

        auto instance = restoredInstance (pythonBlob (out));
        ASSERT_NE (instance, nullptr);
        const auto rendered = renderNote (*instance);
        instance->releaseResources();
        EXPECT_TRUE (allFinite (rendered)) << c.fileName;
        EXPECT_GT (energyOf (rendered), 1.0e-6) << c.fileName;
    }
}

} // namespace
