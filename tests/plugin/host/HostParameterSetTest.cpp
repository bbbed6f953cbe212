// The host's view of the instrument: the 97 parameters in their fixed order with ids,
// names, classes, choices, defaults and steps; typed texts read back as values; and moving
// a sound into the parameters without telling the host about values that did not move.
#include "plugin/host/HostParameterSet.h"

#include "plugin/BareProcessor.h"

#include "model/ParameterText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace quillmere::plugin
{
namespace
{

using P = SynthesisParameter;

using quillmere::plugin::testing::BareProcessor;

// Counts what the host would be told.
struct NotificationCounter final : juce::AudioProcessorListener
{
    // Records the host index of every per-parameter notification, in arrival order and with
    // repeats kept. Whole-processor change notices are ignored, so only per-parameter notices
    // reach the vector.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Host indices in the order they were notified. Tests compare it both as a set and by size, so
    // one index notified twice still fails them.
    std::vector<int> changed;
};

// Members are built in declaration order: the JUCE initialiser, then the processor, then the set
// that wraps it, then the counter. The listener is attached only after all of them exist, and it
// is detached in the destructor body before any member is destroyed.
struct Fixture
{
    // Declared first so JUCE is initialised before the processor and its parameter objects are
    // built, and shut down only after they are gone.
    juce::ScopedJuceInitialiser_GUI juce;
    BareProcessor processor;
    // Built from the processor. The tests then expect processor.getParameters() to hold exactly
    // the set's 97 objects, in host order.
    HostParameterSet set { processor };
    NotificationCounter counter;

    // Attaching here means the counter hears only the calls each test makes, never the
    // construction of the parameters.
    Fixture() { processor.addListener (&counter); }
    ~Fixture() { processor.removeListener (&counter); }
};

// Which JUCE parameter class a row must become. The enumerators are also used as indices into a
// three-slot counts array, so their order matters.
enum class Class
{
    floating,
    choice,
    toggle,
};

// One expected host row. Kind 0 rows carry a real synthesis parameter. The other kinds are
// switches and the filter-type choice, which have none and hold gain as filler; kind 9 rows tell
// the four layer switches apart by layer.
struct Row
{
    int index;
    const char* id;
    // Kind 0 is an ordinary parameter, 3 is the filter-type choice, 9 is a layer switch, and 1 to
    // 8 are the single switches, as the table shows.
    int kind;
    P parameter; // kind 0
    int layer;   // kind 9
    Class juceClass;
    const char* name;
};

// One-letter aliases keep each of the 97 table rows on one line.
constexpr auto F = Class::floating;
constexpr auto C = Class::choice;
constexpr auto B = Class::toggle;

// Written out from the published table: hosts keep automation by these ids and positions.
const Row kExpected[] = {
    { 0, "masterLevel", 0, P::gain, 0, F, "Master Level" },
    { 1, "pitch", 0, P::transpose, 0, F, "Pitch" },
    { 2, "speed", 0, P::speed, 0, F, "Speed" },
    { 3, "grainSize", 0, P::grainSize, 0, F, "Grain Length" },
    { 4, "density", 0, P::grainDensity, 0, F, "Spawn Rate" },
    { 5, "grainPosition", 0, P::grainPosition, 0, F, "Grain Position" },
    { 6, "positionJitter", 0, P::grainPositionJitter, 0, F, "Position Jitter" },
    { 7, "sizeVariation", 0, P::grainSizeVariation, 0, F, "Length Variation" },
    { 8, "pitchJitter", 0, P::grainPitchJitter, 0, F, "Pitch Variation" },
    { 9, "reverse", 0, P::grainReverse, 0, F, "Reverse" },
    { 10, "stereoSpread", 0, P::stereoSpread, 0, F, "Stereo Spread" },
    { 11, "filterCutoff", 0, P::filterCutoff, 0, F, "Filter Cutoff" },
    { 12, "filterResonance", 0, P::filterResonance, 0, F, "Filter Resonance" },
    { 13, "delayMix", 0, P::delayMix, 0, F, "Delay Mix" },
    { 14, "reverbMix", 0, P::reverbMix, 0, F, "Reverb Mix" },
    { 15, "chaos", 0, P::chaos, 0, F, "Chaos" },
    { 16, "regionLevel", 0, P::regionLevel, 0, F, "Region Level" },
    { 17, "noteAttack", 0, P::noteAttack, 0, F, "Note Attack" },
    { 18, "noteRelease", 0, P::noteRelease, 0, F, "Note Release" },
    { 19, "delay", 1, P::gain, 0, B, "Delay" },
    { 20, "reverb", 2, P::gain, 0, B, "Reverb" },
    { 21, "filterType", 3, P::gain, 0, C, "Filter Type" },
    { 22, "tempo", 0, P::tempo, 0, F, "Tempo" },
    { 23, "tempoSource", 0, P::tempoSource, 0, C, "Follow Host Tempo" },
    { 24, "delaySync", 0, P::delaySync, 0, C, "Delay Sync" },
    { 25, "noteDecay", 0, P::noteDecay, 0, F, "Note Decay" },
    { 26, "noteSustain", 0, P::noteSustain, 0, F, "Note Sustain" },
    { 27, "filterAttack", 0, P::filterAttack, 0, F, "Filter Attack" },
    { 28, "filterDecay", 0, P::filterDecay, 0, F, "Filter Decay" },
    { 29, "filterSustain", 0, P::filterSustain, 0, F, "Filter Sustain" },
    { 30, "filterRelease", 0, P::filterRelease, 0, F, "Filter Release" },
    { 31, "filterEnvelope", 0, P::filterEnvelope, 0, F, "Filter Envelope" },
    { 32, "driveAmount", 0, P::driveAmount, 0, F, "Drive" },
    { 33, "driveMix", 0, P::driveMix, 0, F, "Drive Mix" },
    { 34, "chorusRate", 0, P::chorusRate, 0, F, "Chorus Rate" },
    { 35, "chorusDepth", 0, P::chorusDepth, 0, F, "Chorus Depth" },
    { 36, "chorusMix", 0, P::chorusMix, 0, F, "Chorus Mix" },
    { 37, "scanMode", 0, P::scanMode, 0, C, "Scan" },
    { 38, "scanRate", 0, P::scanRate, 0, F, "Scan Speed" },
    { 39, "scanSync", 0, P::scanSync, 0, C, "Scan Sync" },
    { 40, "scanRetrigger", 0, P::scanRetrigger, 0, C, "Scan Restart" },
    { 41, "grainTimingJitter", 0, P::grainTimingJitter, 0, F, "Time Scatter" },
    { 42, "grainSync", 0, P::grainSync, 0, C, "Spawn Rate" },
    { 43, "overlapMode", 0, P::overlapMode, 0, C, "Size And Density Link" },
    { 44, "grainOverlap", 0, P::grainOverlap, 0, F, "Overlap" },
    { 45, "grainShape", 0, P::grainShape, 0, C, "Grain Shape" },
    { 46, "grainPitchMode", 0, P::grainPitchMode, 0, C, "Pitch Scale" },
    { 47, "grainPitchSelection", 0, P::pitchBehavior, 0, C, "Pitch Behavior" },
    { 48, "grainPitchMask", 0, P::grainPitchMask, 0, F, "Custom Intervals" },
    { 49, "lfo1Shape", 0, P::lfo1Shape, 0, C, "LFO 1 Wave" },
    { 50, "lfo1Target", 0, P::lfo1Target, 0, C, "LFO 1 Destination" },
    { 51, "lfo1Rate", 0, P::lfo1Rate, 0, F, "LFO 1 Rate" },
    { 52, "lfo1Depth", 0, P::lfo1Depth, 0, F, "LFO 1 Depth" },
    { 53, "lfo1Sync", 0, P::lfo1Sync, 0, C, "LFO 1 Sync" },
    { 54, "lfo1Retrigger", 0, P::lfo1Retrigger, 0, C, "LFO 1 Restart" },
    { 55, "lfo2Shape", 0, P::lfo2Shape, 0, C, "LFO 2 Wave" },
    { 56, "lfo2Target", 0, P::lfo2Target, 0, C, "LFO 2 Destination" },
    { 57, "lfo2Rate", 0, P::lfo2Rate, 0, F, "LFO 2 Rate" },
    { 58, "lfo2Depth", 0, P::lfo2Depth, 0, F, "LFO 2 Depth" },
    { 59, "lfo2Sync", 0, P::lfo2Sync, 0, C, "LFO 2 Sync" },
    { 60, "lfo2Retrigger", 0, P::lfo2Retrigger, 0, C, "LFO 2 Restart" },
    { 61, "drive", 4, P::gain, 0, B, "Drive" },
    { 62, "chorus", 5, P::gain, 0, B, "Chorus" },
    { 63, "tempoSync", 6, P::gain, 0, B, "Tempo Sync" },
    { 64, "loopSync", 0, P::loopSync, 0, C, "Loop Sync" },
    { 65, "spawnSync", 0, P::spawnSync, 0, C, "Spawn Rate Sync" },
    { 66, "levelVariation", 0, P::grainLevelVariation, 0, F, "Level Variation" },
    { 67, "chorusVoices", 0, P::chorusVoices, 0, F, "Chorus Voices" },
    { 68, "diffusion", 7, P::gain, 0, B, "Diffuse" },
    { 69, "diffusionAmount", 0, P::diffusionAmount, 0, F, "Diffusion" },
    { 70, "diffusionSize", 0, P::diffusionSize, 0, F, "Diffusion Size" },
    { 71, "layers", 8, P::gain, 0, B, "Layers" },
    { 72, "layerMain", 9, P::gain, 0, B, "Main Layer" },
    { 73, "layerAir", 9, P::gain, 1, B, "Air Layer" },
    { 74, "layerBody", 9, P::gain, 2, B, "Body Layer" },
    { 75, "layerShimmer", 9, P::gain, 3, B, "Shimmer Layer" },
    { 76, "layerMainPitch", 0, P::layerMainPitch, 0, F, "Main Layer Pitch" },
    { 77, "layerMainLevel", 0, P::layerMainLevel, 0, F, "Main Layer Level" },
    { 78, "layerMainWidth", 0, P::layerMainWidth, 0, F, "Main Layer Width" },
    { 79, "layerAirPitch", 0, P::layerAirPitch, 0, F, "Air Layer Pitch" },
    { 80, "layerAirLevel", 0, P::layerAirLevel, 0, F, "Air Layer Level" },
    { 81, "layerAirWidth", 0, P::layerAirWidth, 0, F, "Air Layer Width" },
    { 82, "layerBodyPitch", 0, P::layerBodyPitch, 0, F, "Body Layer Pitch" },
    { 83, "layerBodyLevel", 0, P::layerBodyLevel, 0, F, "Body Layer Level" },
    { 84, "layerBodyWidth", 0, P::layerBodyWidth, 0, F, "Body Layer Width" },
    { 85, "layerShimmerPitch", 0, P::layerShimmerPitch, 0, F, "Shimmer Layer Pitch" },
    { 86, "layerShimmerLevel", 0, P::layerShimmerLevel, 0, F, "Shimmer Layer Level" },
    { 87, "layerShimmerWidth", 0, P::layerShimmerWidth, 0, F, "Shimmer Layer Width" },
    { 88, "pitchRoot", 0, P::pitchRoot, 0, C, "Scale Root" },
    { 89, "pitchRange", 0, P::pitchRange, 0, F, "Note Range" },
    { 90, "pitchVariation", 0, P::pitchVariation, 0, F, "Note Variation" },
    { 91, "pitchDirection", 0, P::pitchDirection, 0, F, "Flow Direction" },
    { 92, "pitchStability", 0, P::pitchStability, 0, F, "Melodic Stability" },
    { 93, "motifLength", 0, P::motifLength, 0, F, "Motif Steps" },
    { 94, "pitchSeed", 0, P::pitchSeed, 0, F, "Pitch Sequence" },
    { 95, "pitchRetrigger", 0, P::pitchRetrigger, 0, C, "Pitch Sequence Restart" },
    { 96, "grainSizeSync", 0, P::grainSizeSync, 0, C, "Grain Length Sync" },
};

// Ties the table length to the host count at compile time, so adding a host parameter without a
// row here fails to build.
static_assert (std::size (kExpected) == kHostParameterCount);

// Switches that start on: tempo sync and the main layer.
bool defaultsOn (const Row& row)
{
    // Kind 6 is the tempoSync row and layer 0 of kind 9 is layerMain. Every other switch must
    // default to off.
    return row.kind == 6 || (row.kind == 9 && row.layer == 0);
}

juce::String utf8 (const char* text)
{
    // The table's names hold non-ASCII text, such as the minus sign in semitone texts. Decoding
    // them as UTF-8 lets them compare correctly against juce::String values.
    return juce::String::fromUTF8 (text);
}

// Checks the table row by row against the fixed list: ids, kinds, layers, parameters and names. It
// also checks the JUCE class each row implies.
TEST (HostParameterSetTest, TheTableListsTheRowsInHostOrder)
{
    // Tally per Class, indexed by its enumerator value.
    int counts[3] = {};

    for (const auto& expected : kExpected)
    {
        // Looked up by the expected index, so a row stored in the wrong slot fails the hostIndex
        // check below.
        const auto& row = hostParameterTable()[static_cast<std::size_t> (expected.index)];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (row.hostIndex, expected.index);
        EXPECT_EQ (row.id, expected.id);
        EXPECT_EQ (row.kind, expected.kind);
        EXPECT_EQ (row.layer, expected.layer);
        EXPECT_EQ (row.parameter, expected.parameter); // the other rows hold gain there
        EXPECT_EQ (hostParameterName (row), expected.name);

        // A row's class follows from its kind. Kind 3 is always a choice, kind 0 is a choice only
        // when isChoice says so, and every other kind is a switch. For example, row 23
        // (tempoSource, kind 0, a choice parameter) gives C, and row 19 (kind 1) gives B.
        const bool choice = expected.kind == 3 || (expected.kind == 0 && isChoice (expected.parameter));
        const auto juceClass = expected.kind == 0 || expected.kind == 3 ? (choice ? C : F) : B;
        EXPECT_EQ (juceClass, expected.juceClass);
        ++counts[static_cast<int> (expected.juceClass)];
    }

    // 62 floats, 24 choices and 11 switches add up to 97, the full host count.
    EXPECT_EQ (counts[static_cast<int> (F)], 62);
    EXPECT_EQ (counts[static_cast<int> (C)], 24);
    EXPECT_EQ (counts[static_cast<int> (B)], 11);
}

// Builds the real parameter objects and checks each against its row. The checks cover id, version
// hint, name, empty label, the default reading and the class-specific range, steps and choices.
TEST (HostParameterSetTest, TheProcessorGetsTheParametersInHostOrder)
{
    Fixture f;
    const auto& parameters = f.processor.getParameters();
    // An ASSERT, because the loop below indexes the list by the expected host index.
    ASSERT_EQ (parameters.size(), kHostParameterCount);

    std::array<float, kHostParameterCount> values {};
    // Fills the array with each parameter's plain value, indexed by host position.
    f.set.readValues (values);

    for (const auto& expected : kExpected)
    {
        SCOPED_TRACE (expected.id);
        auto* object = parameters[expected.index];
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (object);
        ASSERT_NE (withId, nullptr);

        EXPECT_EQ (f.set.parameter (expected.index), object);
        EXPECT_EQ (withId->getParameterID(), expected.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        // A large length limit, so getName never shortens a name before the comparison.
        EXPECT_EQ (object->getName (1000), utf8 (expected.name));
        EXPECT_TRUE (object->getLabel().isEmpty());

        const auto& row = hostParameterTable()[static_cast<std::size_t> (expected.index)];
        // A default-constructed sound is what every default value must read as, and the comparison
        // is exact.
        const SoundSnapshot defaults;
        EXPECT_EQ (values[static_cast<std::size_t> (expected.index)], static_cast<float> (hostParameterValue (defaults, row)));
        EXPECT_EQ (f.set.plainValue (expected.index), values[static_cast<std::size_t> (expected.index)]);

        switch (expected.juceClass)
        {
            case Class::floating:
            {
                auto* floating = dynamic_cast<juce::AudioParameterFloat*> (object);
                ASSERT_NE (floating, nullptr);
                const auto p = expected.parameter;
                const auto range = parameterRange (p);
                const auto& normalisable = floating->getNormalisableRange();
                // The stored value must equal the default exactly. The normalised default turned
                // back into a plain value only needs to agree to float precision, since it passes
                // through 0..1.
                EXPECT_EQ (floating->get(), static_cast<float> (defaultValue (p)));
                EXPECT_FLOAT_EQ (normalisable.convertFrom0to1 (object->getDefaultValue()), static_cast<float> (defaultValue (p)));
                EXPECT_EQ (normalisable.start, static_cast<float> (range.min));
                EXPECT_EQ (normalisable.end, static_cast<float> (range.max));

                // Whole-number parameters move in whole steps wherever the host puts them.
                // (JUCE 7 reports every float parameter to the host as continuous; the interval
                // is what the range itself offers.)
                const bool whole = expected.parameter == P::transpose || expected.parameter == P::grainPitchMask
                                   || expected.parameter == P::chorusVoices || expected.parameter == P::pitchRange
                                   || expected.parameter == P::motifLength || expected.parameter == P::pitchSeed
                                   || (expected.index >= 76 && expected.index <= 87 && (expected.index - 76) % 3 == 0);
                EXPECT_EQ (normalisable.interval, whole ? 1.0f : 0.0f);
                // The call is qualified with RangedAudioParameter to get the count the range
                // implies rather than the float class's own report. A whole-number range from 0 to
                // 7, for example, would give 8 steps; a continuous one gets JUCE's default step
                // count.
                EXPECT_EQ (floating->juce::RangedAudioParameter::getNumSteps(),
                           whole ? static_cast<int> (range.max - range.min) + 1
                                 : juce::AudioProcessor::getDefaultNumParameterSteps());

                if (whole)
                {
                    // These positions fall between steps. With an interval of 1, each setValue
                    // must land on a whole number whose text matches valueText for that number.
                    for (const float position : { 0.013f, 0.37f, 0.5f, 0.61f, 0.999f })
                    {
                        object->setValue (position);
                        EXPECT_EQ (floating->get(), std::round (floating->get())) << position;
                        EXPECT_EQ (object->getText (position, 0), utf8 (valueText (p, floating->get()).c_str()));
                    }
                    // Puts the parameter back at its default so the processor leaves this row as
                    // it found it.
                    object->setValue (object->getDefaultValue());
                }
                break;
            }

            case Class::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (object);
                ASSERT_NE (choice, nullptr);

                // The filter-type choice takes its four texts from the host table rather than
                // choicesFor. Its default is index 0, "Off".
                if (expected.kind == 3)
                {
                    EXPECT_EQ (choice->choices, juce::StringArray ({ "Off", "Low-pass", "Band-pass", "High-pass" }));
                    EXPECT_EQ (choice->getIndex(), 0);
                    break;
                }

                const auto p = expected.parameter;
                const auto range = parameterRange (p);
                const auto all = choicesFor (p);
                // The host list can be a slice of choicesFor, so host index 0 maps to
                // all[range.min]. A parameter whose range starts at 1, like grainSync in the last
                // test, shows value 1 at index 0.
                const int count = static_cast<int> (range.max - range.min) + 1;
                ASSERT_EQ (choice->choices.size(), count);
                EXPECT_EQ (object->getNumSteps(), count);
                EXPECT_EQ (choice->choices[0], utf8 (all[static_cast<std::size_t> (range.min)].c_str()));
                EXPECT_EQ (choice->choices[count - 1], utf8 (all[static_cast<std::size_t> (range.max)].c_str()));
                // The host index is the default value minus range.min. The current choice name,
                // however, is looked up at the absolute default in the full list.
                EXPECT_EQ (choice->getIndex(), static_cast<int> (defaultValue (p) - range.min));
                EXPECT_EQ (choice->getCurrentChoiceName(), utf8 (all[static_cast<std::size_t> (defaultValue (p))].c_str()));
                break;
            }

            case Class::toggle:
            {
                auto* toggle = dynamic_cast<juce::AudioParameterBool*> (object);
                ASSERT_NE (toggle, nullptr);
                // Only tempoSync and the main layer start on. The normalised default must be
                // exactly 1 or 0 to match.
                EXPECT_EQ (toggle->get(), defaultsOn (expected));
                EXPECT_EQ (object->getDefaultValue(), defaultsOn (expected) ? 1.0f : 0.0f);
                break;
            }
        }
    }
}

// For every kind 0 row, find must return the same object that parameter() returns at that row's
// host index. Synthesis parameters without a host row must give null.
TEST (HostParameterSetTest, FindGivesTheObjectOfTheParametersRow)
{
    Fixture f;

    for (const auto& expected : kExpected)
    {
        // Non-parameter rows hold gain as filler and would wrongly expect find to return their
        // objects for gain.
        if (expected.kind != 0)
            continue;

        EXPECT_EQ (f.set.find (expected.parameter), f.set.parameter (expected.index)) << expected.id;
    }

    // Synthesis parameters that have no host row, so find must return null for each.
    for (const auto p : { P::loopFadeIn, P::loopFadeOut, P::loopCrossfade, P::motionSmoothing, P::delayTime,
                          P::delayFeedback, P::reverbSize, P::reverbDecay, P::grainAttack, P::grainRelease,
                          P::metronomeMeter, P::metronomeSound, P::metronomeLevel })
        EXPECT_EQ (f.set.find (p), nullptr) << parameterKey (p);

    // Indices outside 0 to 96 give a null object, and plainValue gives 0 for them.
    EXPECT_EQ (f.set.parameter (-1), nullptr);
    EXPECT_EQ (f.set.parameter (kHostParameterCount), nullptr);
    EXPECT_EQ (f.set.plainValue (kHostParameterCount), 0.0f);
}

TEST (HostParameterSetTest, TypedTextsReadAsValues)
{
    struct Case
    {
        P parameter;
        const char* text;
        float expected;
    };
    // Units, a k suffix, any case, spaces, typographic minus signs and signs written as words all
    // read. The result is then constrained to the range and, for whole-number parameters, rounded.
    const Case cases[] = {
        { P::filterCutoff, "2.5 kHz", 2500.0f },
        { P::filterCutoff, "2.5k", 2500.0f },
        { P::filterCutoff, "2500", 2500.0f },
        { P::filterCutoff, "  2.5 KHZ ", 2500.0f },
        { P::filterCutoff, "99999 Hz", 20000.0f },       // constrained to the range
        { P::filterCutoff, "off", 20.0f },               // no digits: 0, then constrained
        { P::noteAttack, "120 ms", 0.12f },
        { P::grainSize, "1.00 s", 1.0f },
        { P::chorusMix, "50%", 0.5f },
        { P::lfo1Depth, "-50%", -0.5f },
        { P::driveAmount, "1e3", 13.0f },                // the letter is dropped
        { P::driveAmount, "no number", 0.0f },
        { P::driveAmount, "", 0.0f },
        { P::transpose, "\u221212 st", -12.0f },         // the minus sign of semitone texts
        { P::transpose, "+7 st", 7.0f },
        { P::transpose, "-5 st", -5.0f },
        { P::transpose, "3.6", 4.0f },                   // whole numbers are rounded
        { P::layerBodyPitch, "\u221224 st", -24.0f },
        { P::speed, "1.50\u00d7", 1.5f },
        { P::scanRate, "\u22121.25\u00d7", -1.25f },
        { P::pitchRange, "\u00b112 st", 12.0f },
        { P::pitchDirection, "Down 50%", -0.5f },        // the sign is a word
        { P::pitchDirection, "Up 25%", 0.25f },
        { P::pitchDirection, "Both", 0.0f },
        { P::pitchSeed, "#130", 130.0f },
    };

    Fixture f;

    for (const auto& c : cases)
    {
        const auto text = utf8 (c.text);
        // The free parsing function must give each expected value exactly.
        EXPECT_EQ (parseHostValueText (c.parameter, text), c.expected) << c.text;

        // The host reaches the same reading through the parameter object.
        auto* object = f.set.find (c.parameter);
        ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (object), nullptr) << c.text;
        // getValueForText returns a normalised value, so it is turned back into a plain one. The
        // comparison allows float slack for that round trip.
        EXPECT_FLOAT_EQ (object->convertFrom0to1 (object->getValueForText (text)), c.expected) << c.text;
    }
}

// For every float parameter, takes values spread over its range plus its default. It checks that
// the host shows valueText, and that the shown text parses back to a value that shows the same
// text.
TEST (HostParameterSetTest, ShownTextsReadBackToTheShownPrecision)
{
    // Words that cannot carry the value they stand for: they read as 0, then constrained.
    struct Word
    {
        P parameter;
        const char* text;
    };
    const Word words[] = {
        { P::stereoSpread, "Wide" },      { P::layerMainWidth, "Wide" }, { P::layerAirWidth, "Wide" },
        { P::layerBodyWidth, "Wide" },    { P::layerShimmerWidth, "Wide" },
        { P::grainPitchMask, "Custom" },
    };

    Fixture f;
    int checked = 0;

    for (const auto& row : hostParameterTable())
    {
        // Only the 62 float rows are checked; choices and switches are skipped.
        if (row.kind != kHostKindParameter || isChoice (row.parameter))
            continue;

        const auto p = row.parameter;
        auto* object = f.set.find (p);
        ASSERT_NE (object, nullptr);

        for (const double position : { 0.0, 0.1, 0.37, 0.5, 0.83, 0.999, 1.0 })
        {
            // Two values per position: the position turned into a constrained plain value, and the
            // parameter's default.
            for (const double value : { constrainValue (p, fromNormalised (p, position)), defaultValue (p) })
            {
                const auto shown = valueText (p, value);
                SCOPED_TRACE (std::string (row.id) + " " + shown);

                // What the host shows is the parameter's own text.
                EXPECT_EQ (object->getText (object->convertTo0to1 (static_cast<float> (value)), 0),
                           utf8 (valueText (p, static_cast<float> (value)).c_str()));

                // The parsed value need not equal the original. It only has to show the same text,
                // because the text is rounded to its shown precision.
                const float parsed = parseHostValueText (p, utf8 (shown.c_str()));
                const bool isWord = std::any_of (std::begin (words), std::end (words), [&] (const Word& word)
                                                 { return word.parameter == p && shown == word.text; });

                // A word shown in place of a number parses as 0, then constrained to the range.
                if (isWord)
                    EXPECT_EQ (parsed, static_cast<float> (constrainValue (p, 0.0)));
                else
                    EXPECT_EQ (valueText (p, parsed), shown);

                ++checked;
            }
        }
    }

    // 62 float rows × 7 positions × 2 values = 868 checks. A loop that skipped rows would miss
    // this count.
    EXPECT_EQ (checked, 62 * 7 * 2);
}

// Writing a sound whose values already match the parameters must raise no host notifications. This
// holds both at the defaults and after automation has moved every parameter.
TEST (HostParameterSetTest, WritingTheHostsOwnValuesNotifiesNothing)
{
    Fixture f;

    // The parameters start at the defaults, which is what a sound with no region reads.
    f.set.writeValues (SoundSnapshot {});
    EXPECT_TRUE (f.counter.changed.empty());

    // Automation moves every parameter; a sound built from the host's values, as the session
    // builds it, then writes back without a single notification.
    // Switches get 0 or 1, as hosts send them for a two-step parameter.
    const auto& parameters = f.processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        // Spreads positions over 0..1: index 0 gets 0.13, index 1 gets 0.42 and index 2 gets 0.71.
        const float position = std::fmod (0.13f + 0.29f * static_cast<float> (i), 1.0f);
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (parameters[i]) != nullptr;
        // Switches get 0 or 1 here, so 0.42 becomes 0 and 0.71 becomes 1, and none is left between
        // the two.
        parameters[i]->setValueNotifyingHost (isSwitch ? std::round (position) : position);
    }

    // Drops the notifications the automation itself raised, so only those from writeValues below
    // are counted.
    f.counter.changed.clear();
    std::array<float, kHostParameterCount> values {};
    f.set.readValues (values);

    // A sound with one default region, into which each host row's value is then written.
    auto sound = makeSoundSnapshot (GlobalParameters {}, std::vector<GrainRegion> { GrainRegion {} }, std::nullopt);
    for (const auto& row : hostParameterTable())
        setHostParameterValue (sound, row, values[static_cast<std::size_t> (row.hostIndex)]);

    // Confirms the sound holds every host value before writing it back. A failure below then
    // points at writeValues, not at setHostParameterValue.
    for (const auto& row : hostParameterTable())
        EXPECT_TRUE (nearlyEqual (hostParameterValue (sound, row), values[static_cast<std::size_t> (row.hostIndex)])) << row.id;

    f.set.writeValues (sound);
    // On failure, reports how many notifications came and the first index notified.
    EXPECT_TRUE (f.counter.changed.empty()) << f.counter.changed.size() << " notified, the first "
                                            << (f.counter.changed.empty() ? -1 : f.counter.changed.front());
}

// A switch the host left at a fraction is moved to exactly 0 or 1 by writeValues, with one
// notification.
TEST (HostParameterSetTest, ASwitchLeftBetweenOffAndOnIsMovedToItsReading)
{
    // JUCE keeps a switch's normalised value as the host sent it; it reads as off below 0.5,
    // and writing the sound puts the switch at exactly that reading.
    Fixture f;
    auto* delay = f.set.parameter (19);
    // 0.42 is below 0.5, so the delay switch (host index 19) reads as off even though its
    // normalised value is not 0.
    delay->setValueNotifyingHost (0.42f);
    EXPECT_EQ (f.set.plainValue (19), 0.0f);

    f.counter.changed.clear();
    // The default sound has delay off as well, yet the stored 0.42 differs from 0. Only row 19 is
    // moved and notified.
    f.set.writeValues (SoundSnapshot {});
    EXPECT_EQ (f.counter.changed, std::vector<int> { 19 });
    EXPECT_EQ (delay->getValue(), 0.0f);
}

// Writes nine host values into a sound and checks that only those rows are notified, each once.
// Writing the same sound again must notify nothing.
TEST (HostParameterSetTest, WritingASoundNotifiesExactlyTheRowsThatMoved)
{
    Fixture f;

    auto sound = makeSoundSnapshot (GlobalParameters {}, std::vector<GrainRegion> { GrainRegion {} }, std::nullopt);
    const std::set<int> moved { 1, 11, 19, 21, 42, 63, 73, 76, 96 };
    const std::pair<int, double> writes[] = {
        { 1, -12.0 },   // transpose
        { 11, 2500.0 }, // filterCutoff
        { 19, 1.0 },    // delay on
        { 21, 2.0 },    // band-pass
        { 42, 1.0 },    // grainSync at the bottom of its range: host index 0
        { 63, 0.0 },    // tempo sync off
        { 73, 1.0 },    // air layer on
        { 76, 5.0 },    // main layer pitch
        { 96, 10.0 },   // grainSizeSync "1 bar"
    };
    // setHostParameterValue reports whether it accepted the value. A refused write would make the
    // moved set below meaningless, so the test stops.
    for (const auto& [index, value] : writes)
        ASSERT_TRUE (setHostParameterValue (sound, hostParameterTable()[static_cast<std::size_t> (index)], value)) << index;

    f.set.writeValues (sound);
    // Equal sets check which rows were notified. Equal sizes check that none was notified twice.
    EXPECT_EQ (std::set<int> (f.counter.changed.begin(), f.counter.changed.end()), moved);
    EXPECT_EQ (f.counter.changed.size(), moved.size());

    std::array<float, kHostParameterCount> values {};
    f.set.readValues (values);
    for (const auto& row : hostParameterTable())
        EXPECT_TRUE (nearlyEqual (values[static_cast<std::size_t> (row.hostIndex)], hostParameterValue (sound, row)))
            << row.id << ": host " << values[static_cast<std::size_t> (row.hostIndex)];

    // grainSync's range starts at 1, so the written value 1 is choice index 0.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (f.set.parameter (42))->getIndex(), 0);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (f.set.parameter (96))->getCurrentChoiceName(), "1 bar");

    f.counter.changed.clear();
    // Nothing differs from the parameters now, so a second write must be silent.
    f.set.writeValues (sound);
    EXPECT_TRUE (f.counter.changed.empty());
}

} // namespace
} // namespace quillmere::plugin
