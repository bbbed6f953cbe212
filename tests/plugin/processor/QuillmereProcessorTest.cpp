// The processor as the host sees it: bus rules, fixed answers, the audio callback's channel
// handling, programs and state calls.
#include "plugin/SessionFixture.h"
#include "plugin/ToolFixtures.h"

#include "model/FactoryPresets.h"
#include "plugin/processor/QuillmereProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere;
using quillmere::plugin::QuillmereProcessor;
using Layout = juce::AudioProcessor::BusesLayout;

// Being a namespace-scope initialiser, this runs during static initialisation, ahead of every test
// in this program.
const bool environmentReady = quillmere::plugin::testing::prepareSessionEnvironment ("QuillmereProcessorTest");

Layout layoutOf (juce::AudioChannelSet input, juce::AudioChannelSet output)
{
    Layout layout;
    // A default-constructed set, as passed by {}, is disabled with zero channels, so layoutOf({},
    // stereo) has no input bus at all. Any set with channels is added.
    if (! input.isDisabled() || input.size() > 0)
        layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// A play head that reports a fixed tempo, or none.
class FixedPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedPlayHead (std::optional<double> tempo) : bpm (tempo) {}

    // A PositionInfo is always returned, with a tempo only when one was given. Zero, negative,
    // infinite and NaN values are passed on unchanged.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

class QuillmereProcessorTest : public ::testing::Test
{
protected:
    // As a member, the initialiser is built before each test body runs and keeps JUCE set up until
    // the fixture is destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;

    // A processor prepared at 48 kHz with a one-second sine loaded as its source.
    static std::unique_ptr<QuillmereProcessor> loadedProcessor (const fs::path& wav)
    {
        auto processor = std::make_unique<QuillmereProcessor>();
        processor->prepareToPlay (48000.0, 1024);
        processor->session().loadAudio (wav);
        // These are EXPECTs rather than ASSERTs because the helper returns a value. A failed load
        // still hands back the processor.
        EXPECT_TRUE (processor->session().waitUntilIdle());
        EXPECT_NE (processor->engineHost().currentEngine(), nullptr);
        return processor;
    }

    static fs::path makeSine (const fs::path& folder)
    {
        const auto wav = folder / "Sine.wav";
        // sox with no input (-n) writes a one-second 330 Hz sine at 48 kHz, two channels, 16 bits,
        // without dither (-D).
        EXPECT_TRUE (toolfixtures::run ("sox -n -r 48000 -c 2 -b 16 -D " + toolfixtures::shellQuoted (wav)
                                        + " synth 1 sine 330"));
        return wav;
    }

    // A stereo source whose channels differ (330 Hz left, 550 Hz right), so that a render
    // of it differs between left and right.
    static fs::path makeWideSine (const fs::path& folder)
    {
        const auto wav = folder / "WideSine.wav";
        EXPECT_TRUE (toolfixtures::run ("sox -n -r 48000 -c 2 -b 16 -D " + toolfixtures::shellQuoted (wav)
                                        + " synth 1 sine 330 sine 550"));
        return wav;
    }

    static juce::MidiBuffer noteOnAtStart()
    {
        juce::MidiBuffer midi;
        // Note 60 at velocity 100 on MIDI channel 1, at sample 0 of the block.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        return midi;
    }
};

// Any input bus that has channels is refused. A disabled input bus is accepted like no input bus.
// Outputs other than mono or stereo, such as 5.1, are refused.
TEST_F (QuillmereProcessorTest, AcceptsStereoOrMonoOutputAndNoInput)
{
    QuillmereProcessor processor;

    struct Case
    {
        const char* name;
        Layout layout;
        bool supported;
    };

    // Built by hand because layoutOf would leave a disabled set out instead of adding it.
    Layout disabledInput;
    disabledInput.inputBuses.add (juce::AudioChannelSet::disabled());
    disabledInput.outputBuses.add (juce::AudioChannelSet::stereo());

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

TEST_F (QuillmereProcessorTest, AnswersTheHostsFixedQuestions)
{
    QuillmereProcessor processor;

    EXPECT_EQ (processor.getName(), "Quillmere");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    // Besides the fixed flags, this checks a 16-second tail, the default zero-in, two-out channel
    // counts, and at least 97 parameters.
    EXPECT_EQ (processor.getTailLengthSeconds(), 16.0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_GE (processor.getParameters().size(), 97);
}

TEST_F (QuillmereProcessorTest, LogsItsModuleAndHowItWasPrepared)
{
    using plugin::testing::logLinesContaining;

    // The code is linked into this test program, so that is the module holding it. The log
    // is shared with earlier runs and other tests, so only growth counts.
    const std::string created = "] Quillmere 1.1.13 created in plugin_QuillmereProcessorTest";
    // The odd rate and block size make this line unlikely to appear from any other test. "offline"
    // comes from setNonRealtime(true).
    const std::string prepared = "] Prepared as Undefined at 44099.5 Hz, blocks up to 333, offline";
    const int createdBefore = logLinesContaining (created);
    const int preparedBefore = logLinesContaining (prepared);

    QuillmereProcessor processor;
    // Creation is checked with GT because other instances may also log it. The prepared line must
    // grow by exactly one, since prepareToPlay is called once.
    EXPECT_GT (logLinesContaining (created), createdBefore);

    // Non-realtime is set before prepareToPlay, so that the logged line already says offline.
    processor.setNonRealtime (true);
    processor.prepareToPlay (44099.5, 333);
    EXPECT_EQ (logLinesContaining (prepared), preparedBefore + 1);
}

// A bounce must not start with the silence of a source that is still loading.
TEST_F (QuillmereProcessorTest, OfflineRenderingOffTheMessageThreadWaitsForTheLoad)
{
    const auto folder = toolfixtures::freshTestFolder ("processor");
    const auto wav = folder / "Long.wav";
    // Two minutes of 44.1 kHz audio for a 48 kHz processor keeps the load running long enough for
    // the session to still be busy right after loadAudio, which is asserted next.
    ASSERT_TRUE (toolfixtures::run ("sox -n -r 44100 -c 2 -b 16 -D " + toolfixtures::shellQuoted (wav) + " synth 120 sine 220"));

    QuillmereProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (48000.0, 512);
    processor.session().loadAudio (wav);
    ASSERT_TRUE (processor.session().isBusy());

    bool busyAfterRender = true;
    bool engineAfterRender = false;
    // The block is rendered on a thread other than the message thread. In non-realtime mode,
    // processBlock must return only after the load has finished.
    std::thread renderer ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        busyAfterRender = processor.session().isBusy();
        engineAfterRender = processor.engineHost().currentEngine() != nullptr;
    });
    // The lambda's results are read only after join, so the test thread sees them without any
    // further synchronisation.
    renderer.join();

    EXPECT_FALSE (busyAfterRender);
    EXPECT_TRUE (engineAfterRender);
}

TEST_F (QuillmereProcessorTest, EmptyBuffersRenderNothing)
{
    const auto folder = toolfixtures::freshTestFolder ("processor");
    auto processor = loadedProcessor (makeSine (folder));

    struct Case
    {
        int channels;
        int samples;
    };

    // No channels, no samples, or both. Each must leave the buffer's shape as it was, with a
    // note-on present.
    for (const auto c : { Case { 0, 0 }, Case { 0, 512 }, Case { 2, 0 } })
    {
        juce::AudioBuffer<float> buffer (c.channels, c.samples);
        auto midi = noteOnAtStart();
        processor->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getNumChannels(), c.channels);
        EXPECT_EQ (buffer.getNumSamples(), c.samples);
    }
}

// The mono bus renders slices of 256 and folds them; the same engine rendered in stereo
// blocks of the same lengths is the reference. The source's channels differ, so a fold that
// took one side only would not match. A stereo bus without its second channel takes the same
// path; channels past the second are cleared.
TEST_F (QuillmereProcessorTest, MonoFoldsSlicesAndExtraChannelsAreCleared)
{
    // All four processors load the same file and receive the same note at the same sample, so
    // their engines start out alike.
    const auto folder = toolfixtures::freshTestFolder ("processor");
    const auto wav = makeWideSine (folder);
    auto stereo = loadedProcessor (wav);
    auto mono = loadedProcessor (wav);
    auto wide = loadedProcessor (wav);
    auto halfStereo = loadedProcessor (wav);

    // 24 blocks of 1000 samples is 24,000 samples, half a second at 48 kHz. Each block is split
    // into stereo slices of 256, 256, 256 and 232.
    constexpr int kBlock = 1000;
    constexpr int kBlocks = 24;
    double energy = 0.0;
    double sideEnergy = 0.0;

    for (int block = 0; block < kBlocks; ++block)
    {
        std::vector<float> reference;

        for (int start = 0; start < kBlock; start += 256)
        {
            const int count = std::min (256, kBlock - start);
            juce::AudioBuffer<float> slice (2, count);
            // Only the first slice of the first block carries the note, matching the mono, wide
            // and half-stereo processors, which get it at sample 0 of their first 1000-sample
            // block.
            auto midi = block == 0 && start == 0 ? noteOnAtStart() : juce::MidiBuffer {};
            stereo->processBlock (slice, midi);
            for (int i = 0; i < count; ++i)
            {
                reference.push_back ((slice.getSample (0, i) + slice.getSample (1, i)) * 0.5f);
                const double side = slice.getSample (0, i) - slice.getSample (1, i);
                sideEnergy += side * side;
            }
        }

        juce::AudioBuffer<float> monoBuffer (1, kBlock);
        auto midi = block == 0 ? noteOnAtStart() : juce::MidiBuffer {};
        mono->processBlock (monoBuffer, midi);

        juce::AudioBuffer<float> wideBuffer (4, kBlock);
        // Every channel starts at 7.0. Channels 2 and 3 must come back as 0, and channel 1 must
        // differ from 7.0, which shows it was written.
        for (int channel = 0; channel < 4; ++channel)
            juce::FloatVectorOperations::fill (wideBuffer.getWritePointer (channel), 7.0f, kBlock);
        auto wideMidi = block == 0 ? noteOnAtStart() : juce::MidiBuffer {};
        wide->processBlock (wideBuffer, wideMidi);

        // A host that hands over a stereo bus without its second channel.
        std::vector<float> firstChannel (kBlock, 7.0f);
        float* halfChannels[] = { firstChannel.data(), nullptr };
        // The buffer refers to the caller's pointers, so the processor can write only channel 0,
        // and its output lands in firstChannel.
        juce::AudioBuffer<float> halfBuffer (halfChannels, 2, kBlock);
        auto halfMidi = block == 0 ? noteOnAtStart() : juce::MidiBuffer {};
        halfStereo->processBlock (halfBuffer, halfMidi);

        for (int i = 0; i < kBlock; ++i)
        {
            // The mono fold must match the stereo average to within 1e-6.
            ASSERT_NEAR (monoBuffer.getSample (0, i), reference[static_cast<std::size_t> (i)], 1.0e-6f)
                << "block " << block << " sample " << i;
            // Exact equality shows that the half-stereo buffer takes the same path as the mono
            // bus.
            ASSERT_EQ (firstChannel[static_cast<std::size_t> (i)], monoBuffer.getSample (0, i));
            ASSERT_EQ (wideBuffer.getSample (2, i), 0.0f);
            ASSERT_EQ (wideBuffer.getSample (3, i), 0.0f);
            ASSERT_TRUE (std::isfinite (wideBuffer.getSample (0, i)));
            ASSERT_NE (wideBuffer.getSample (1, i), 7.0f);
            energy += static_cast<double> (reference[static_cast<std::size_t> (i)])
                      * static_cast<double> (reference[static_cast<std::size_t> (i)]);
        }
    }

    EXPECT_GT (energy, 0.0) << "the note never sounded, so the comparison proves nothing";
    // The side energy must be at least 1% of the mid energy, or the test could not tell a fold of
    // one side from a fold of both.
    EXPECT_GT (sideEnergy, 0.01 * energy) << "left and right agree, so a one-sided fold would pass";
}

TEST_F (QuillmereProcessorTest, OnlyAFinitePositiveTempoReachesTheEngine)
{
    const auto folder = toolfixtures::freshTestFolder ("processor");
    auto processor = loadedProcessor (makeSine (folder));
    // The project asks for tempo 120 with tempoSource 1.0. By the table, a valid host BPM replaces
    // it and any other value leaves 120.
    processor->session().modify ([] (ProjectState& state)
    {
        state.global.tempoOn = true;
        state.global.tempo = 120.0;
        state.global.tempoSource = 1.0;
    });

    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        double expected;
    };

    // Because "no BPM" follows 93 and expects 120, the last valid host tempo is not kept. The
    // final 77 shows a valid tempo is still taken after the rejected ones.
    const Case cases[] = {
        { "93 BPM", 93.0, 93.0 },
        { "no BPM", std::nullopt, 120.0 },
        { "zero", 0.0, 120.0 },
        { "negative", -90.0, 120.0 },
        { "infinite", std::numeric_limits<double>::infinity(), 120.0 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { "77 BPM", 77.0, 77.0 },
    };

    for (const auto& c : cases)
    {
        FixedPlayHead playHead (c.bpm);
        processor->setPlayHead (&playHead);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        // The play head is detached before the local FixedPlayHead goes out of scope at the end of
        // the iteration.
        processor->setPlayHead (nullptr);

        ASSERT_NE (processor->engineHost().currentEngine(), nullptr);
        EXPECT_EQ (processor->engineHost().currentEngine()->currentTempo(), c.expected) << c.name;
    }
}

TEST_F (QuillmereProcessorTest, ProgramsAreTheFactoryPresets)
{
    QuillmereProcessor processor;
    const auto& presets = factoryPresets();

    ASSERT_EQ (presets.size(), 40u);
    // The presets, then the entry that stands for a project without a preset.
    ASSERT_EQ (processor.getNumPrograms(), 41);
    // Programs 0 to 39 carry the preset names in factory order. Program 40 is "No Preset", and any
    // index outside 0 to 40 has an empty name.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (processor.getProgramName (i).toStdString(), presets[static_cast<std::size_t> (i)].name) << i;
    EXPECT_EQ (processor.getProgramName (40), "No Preset");

    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (41), "");

    // No reference yet, then the third preset, then an id no preset has.
    EXPECT_EQ (processor.getCurrentProgram(), 40);
    // A project without a preset reference reports program 40. Choosing program 2 stores the third
    // preset's id in the project.
    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    ASSERT_TRUE (processor.session().snapshot().project.preset.has_value());
    EXPECT_EQ (processor.session().snapshot().project.preset->id, presets[2].id);

    const auto revision = processor.session().snapshot().revision;
    processor.setCurrentProgram (40);
    processor.setCurrentProgram (41);
    processor.setCurrentProgram (-1);
    // The unchanged revision shows that selecting 40, 41 or -1 does not modify the session, so the
    // current program stays 2.
    EXPECT_EQ (processor.session().snapshot().revision, revision);
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    // A reference whose id matches no factory preset reports the "No Preset" entry.
    processor.session().modify ([] (ProjectState& state) { state.preset = PresetReference { "no-such-preset", "Gone" }; });
    EXPECT_EQ (processor.getCurrentProgram(), 40);
}

TEST_F (QuillmereProcessorTest, EmptyStateCallsChangeNothingAndStateRoundTrips)
{
    // Program 5 gives the saved state a preset that target lacks, so the round trip can be seen
    // through getCurrentProgram.
    QuillmereProcessor source;
    source.setCurrentProgram (5);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    QuillmereProcessor target;
    juce::MemoryBlock before;
    target.getStateInformation (before);
    const auto revision = target.session().snapshot().revision;

    // A null pointer, zero size and negative size are each ignored: the revision stays the same
    // and the saved state is byte-for-byte unchanged.
    target.setStateInformation (nullptr, static_cast<int> (saved.getSize()));
    target.setStateInformation (saved.getData(), 0);
    target.setStateInformation (saved.getData(), -4);
    EXPECT_EQ (target.session().snapshot().revision, revision);
    juce::MemoryBlock after;
    target.getStateInformation (after);
    EXPECT_EQ (after, before);

    target.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    // The session is waited on before the program is read back from the restored state.
    target.session().waitUntilIdle();
    EXPECT_EQ (target.getCurrentProgram(), 5);
}

} // namespace
