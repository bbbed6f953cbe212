// Reading the parameter blocks from JSON: fallbacks for missing switches, clamps, tolerant
// enumerations, region keys, the pitch-selection migration, and the two conversions of
// older layouts.
#include "model/LegacyParameters.h"
#include "model/ParameterBlocks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace quillmere
{
namespace
{

using nlohmann::json;
using P = SynthesisParameter;

// Parses the text and reads it as the global block. json::parse throws on invalid text, so every
// input here must be valid JSON.
GlobalParameters readGlobal (const char* text)
{
    return GlobalParameters::fromJson (json::parse (text));
}

// The same for a region block.
RegionParameters readBlock (const char* text)
{
    return RegionParameters::fromJson (json::parse (text));
}

// Defaults are drive and chorus off, tempo on, root note 60 and filter off. Without an explicit
// switch, drive and chorus are on when their clamped mix is above zero; an explicit switch
// overrides the mix. The root note is clamped to 0..127 and accepts a double with no fraction.
TEST (ParameterBlocksJson, GlobalSwitchesRootNoteAndFilterType)
{
    struct Case
    {
        const char* input;
        bool driveOn;
        bool chorusOn;
        bool tempoOn;
        std::int32_t rootNote;
        FilterType filterType;
    };

    // The filter type matches only the exact spelling. A different case, a trailing space, a
    // number or a list falls back to off without an error.
    const Case cases[] = {
        { "{}", false, false, true, 60, FilterType::off },
        { R"({"driveMix": 0.4})", true, false, true, 60, FilterType::off },
        { R"({"driveMix": 0.4, "driveOn": false})", false, false, true, 60, FilterType::off },
        { R"({"driveMix": 0, "driveOn": true, "chorusMix": 0.01})", true, true, true, 60, FilterType::off },
        // A mix out of range is clamped before the switch is derived from it.
        { R"({"chorusMix": -2})", false, false, true, 60, FilterType::off },
        { R"({"tempoOn": false, "rootNote": 200})", false, false, false, 127, FilterType::off },
        { R"({"rootNote": -3})", false, false, true, 0, FilterType::off },
        { R"({"rootNote": 61.0})", false, false, true, 61, FilterType::off },
        { R"({"rootNote": null})", false, false, true, 60, FilterType::off },
        // Beyond 64 bits the number saturates instead of wrapping to a small one.
        { R"({"rootNote": 18446744073709551615})", false, false, true, 127, FilterType::off },
        { R"({"rootNote": 9223372036854775808})", false, false, true, 127, FilterType::off },
        { R"({"rootNote": -9223372036854775808})", false, false, true, 0, FilterType::off },
        { R"({"filterType": "lowPass"})", false, false, true, 60, FilterType::lowPass },
        { R"({"filterType": "bandPass"})", false, false, true, 60, FilterType::bandPass },
        { R"({"filterType": "highPass"})", false, false, true, 60, FilterType::highPass },
        { R"({"filterType": "LowPass"})", false, false, true, 60, FilterType::off },
        { R"({"filterType": "lowPass "})", false, false, true, 60, FilterType::off },
        { R"({"filterType": 2})", false, false, true, 60, FilterType::off },
        { R"({"filterType": ["lowPass"]})", false, false, true, 60, FilterType::off },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto block = readGlobal (c.input);
        EXPECT_EQ (block.driveOn, c.driveOn);
        EXPECT_EQ (block.chorusOn, c.chorusOn);
        EXPECT_EQ (block.tempoOn, c.tempoOn);
        EXPECT_EQ (block.rootNote, c.rootNote);
        EXPECT_EQ (block.filterType, c.filterType);
    }
}

// Only a list of exactly four switches replaces the default of first layer on and the rest off.
// Shorter, longer, empty and null lists keep the default.
TEST (ParameterBlocksJson, LayerSwitchesNeedExactlyFour)
{
    struct Case
    {
        const char* input;
        std::array<bool, 4> switches;
    };

    const Case cases[] = {
        { R"({"layerSwitches": [false, true]})", { true, false, false, false } },
        { R"({"layerSwitches": []})", { true, false, false, false } },
        { R"({"layerSwitches": [false, true, true, false, true]})", { true, false, false, false } },
        { R"({"layerSwitches": [false, true, true, false]})", { false, true, true, false } },
        { R"({"layerSwitches": null})", { true, false, false, false } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readGlobal (c.input).layerSwitches, c.switches) << c.input;
}

// Out-of-range values are clamped: cutoff 50000 becomes 20000 and tempo -1 becomes 30. The voice
// count 3.5 rounds to 4, and switches not given keep their defaults, so reverb stays off.
TEST (ParameterBlocksJson, ParametersAreReadByKeyAndConstrained)
{
    const auto global = readGlobal (R"({"filterCutoff": 50000, "chorusVoices": 3.5, "gain": 0.25,
                                        "grainSize": 1.5, "tempo": -1, "delayOn": true})");
    EXPECT_EQ (global.filterCutoff, 20000.0);
    EXPECT_EQ (global.chorusVoices, 4.0);
    EXPECT_EQ (global.gain, 0.25);
    EXPECT_EQ (global.tempo, 30.0);
    EXPECT_TRUE (global.delayOn);
    EXPECT_FALSE (global.reverbOn);

    // Region blocks use three older key names; the general keys are ignored there.
    struct Case
    {
        const char* input;
        SynthesisParameter parameter;
        double expected;
    };

    // "transposeSemitones", "level" and "grainPitchSelection" feed transpose, regionLevel and
    // pitchBehavior. Values are rounded or clamped as in the global block: 4.6 becomes 5,
    // grainSync 6.4 becomes 6 and speed 100 becomes 4.
    const Case cases[] = {
        { R"({"transpose": 5})", P::transpose, 0.0 },
        { R"({"transposeSemitones": 5})", P::transpose, 5.0 },
        { R"({"transposeSemitones": 4.6})", P::transpose, 5.0 },
        { R"({"regionLevel": 0.3})", P::regionLevel, 1.0 },
        { R"({"level": 0.3})", P::regionLevel, 0.3 },
        { R"({"pitchBehavior": 2})", P::pitchBehavior, 0.0 },
        { R"({"grainPitchSelection": 2, "pitchRange": 12})", P::pitchBehavior, 2.0 },
        { R"({"grainSync": 6.4})", P::grainSync, 6.0 },
        { R"({"speed": 100})", P::speed, 4.0 },
        { R"({"gain": 0.1})", P::gain, 0.7 },
        { R"({"grainSizeSync": 3})", P::grainSizeSync, 3.0 },
    };

    // get returns the named parameter's value as a double.
    for (const auto& c : cases)
        EXPECT_EQ (readBlock (c.input).get (c.parameter), c.expected) << c.input;
}

// Only the exact string "grain" selects grain mode. Any other string, type, null or absence reads
// as loop, without an error.
TEST (ParameterBlocksJson, PlaybackModeIsReadTolerantly)
{
    struct Case
    {
        const char* input;
        PlaybackMode mode;
    };

    const Case cases[] = {
        { R"({"playbackMode": "grain"})", PlaybackMode::grain },
        { R"({"playbackMode": "loop"})", PlaybackMode::loop },
        { R"({"playbackMode": "Grain"})", PlaybackMode::loop },
        { R"({"playbackMode": 1})", PlaybackMode::loop },
        { R"({"playbackMode": null})", PlaybackMode::loop },
        { "{}", PlaybackMode::loop },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readBlock (c.input).playbackMode, c.mode) << c.input;
}

// The cases rely on defaults of 0.5 for pitch variation and 0 for pitch jitter. Migration requires
// a selection that rounds to 1 and no "pitchRange" member.
TEST (ParameterBlocksJson, OldPitchSelectionIsMigratedOnlyWithoutPitchRange)
{
    struct Case
    {
        const char* input;
        double pitchBehavior;
        double pitchVariation;
        double grainPitchJitter;
    };

    const Case cases[] = {
        // "On" with a pitch mode meant a fully varied melody without extra jitter.
        { R"({"grainPitchSelection": 1, "grainPitchMode": 1, "grainPitchJitter": 5})", 1.0, 1.0, 0.0 },
        // "On" without a pitch mode did nothing, so the selection is switched off.
        { R"({"grainPitchSelection": 1, "grainPitchJitter": 5})", 0.0, 0.5, 5.0 },
        { R"({"grainPitchSelection": 1})", 0.0, 0.5, 0.0 },
        // A value that the catalog rounds to 1 counts as 1.
        { R"({"grainPitchSelection": 0.6, "grainPitchMode": 2})", 1.0, 1.0, 0.0 },
        // Any "pitchRange" member, even null, marks a block written since: values stay as read.
        { R"({"grainPitchSelection": 1, "grainPitchMode": 1, "grainPitchJitter": 5, "pitchRange": 2})", 1.0, 0.5, 5.0 },
        { R"({"grainPitchSelection": 1, "grainPitchMode": 1, "pitchRange": null})", 1.0, 0.5, 0.0 },
        // Other selections are never touched.
        { R"({"grainPitchSelection": 2, "grainPitchMode": 1, "grainPitchJitter": 5})", 2.0, 0.5, 5.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        // Each case reads a fresh block, so no earlier migration carries over.
        const auto block = readBlock (c.input);
        EXPECT_EQ (block.pitchBehavior, c.pitchBehavior);
        EXPECT_EQ (block.pitchVariation, c.pitchVariation);
        EXPECT_EQ (block.grainPitchJitter, c.grainPitchJitter);
    }
}

// Writing always adds "pitchRange", so a block with behaviour 1 and pitch mode 1 is not migrated
// when read back. Without it, variation would become 1 and jitter 0, and the equality below would
// fail.
TEST (ParameterBlocksJson, WrittenRegionBlocksAlwaysCarryPitchRange)
{
    RegionParameters block;
    block.set (P::pitchBehavior, 1.0);
    block.set (P::grainPitchMode, 1.0);
    block.set (P::grainPitchJitter, 3.0);

    const auto written = block.toJson();
    EXPECT_TRUE (written.contains ("pitchRange"));
    // The round trip must return an equal block.
    EXPECT_EQ (RegionParameters::fromJson (written), block);
}

//==============================================================================
TEST (LegacyParameters, RegionValuesAreReadOneByOneAndOverwriteEveryBlock)
{
    // Each case's expected values after the legacy region values are applied to every block.
    struct Case
    {
        const char* input;
        PlaybackMode mode;
        double grainPitchJitter;
        double stereoSpread;
        double grainReverse;
        double grainSizeVariation;
        double loopCrossfade;
    };

    // Catalog defaults: jitter 0, spread 0.5, reverse 0, size variation 0, crossfade 0.01.
    const Case cases[] = {
        { R"({"playbackMode": "grain", "stereoSpread": "wide"})", PlaybackMode::grain, 0.0, 0.5, 0.0, 0.0, 0.01 },
        { R"({"playbackMode": "Grain", "grainPitchJitter": 3, "loopCrossfade": 0.02})", PlaybackMode::loop, 3.0, 0.5, 0.0, 0.0, 0.02 },
        { R"({"grainReverse": 0.25, "grainSizeVariation": 0.75, "stereoSpread": 0.1})", PlaybackMode::loop, 0.0, 0.1, 0.25, 0.75, 0.01 },
        { R"({"grainPitchJitter": 40, "loopCrossfade": null})", PlaybackMode::loop, 12.0, 0.5, 0.0, 0.0, 0.01 },
        { "[1, 2]", PlaybackMode::loop, 0.0, 0.5, 0.0, 0.0, 0.01 },
    };

    // Blocks that held other values before: all of them are overwritten.
    RegionParameters held;
    // held gives every legacy value a non-default setting, so any value left unwritten shows up as
    // a failure.
    held.playbackMode = PlaybackMode::grain;
    held.set (P::grainPitchJitter, 7.0);
    held.set (P::stereoSpread, 0.9);
    held.set (P::grainReverse, 0.9);
    held.set (P::grainSizeVariation, 0.9);
    held.set (P::loopCrossfade, 0.04);
    // Speed is not a legacy region value, so it must survive the application.
    held.set (P::speed, 2.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        // Each value is read on its own: a mistyped one is absent while the others are still read,
        // and a non-object yields every value absent.
        const auto values = readLegacyRegionValues (json::parse (c.input));

        std::vector<RegionParameters> blocks (2, held);
        // An absent value is written as its catalog default rather than left alone, so held's
        // jitter of 7 becomes 0 in the first case. Jitter 40 is clamped to 12, and an unmatched
        // mode writes loop.
        applyLegacyRegionValues (values, blocks);

        // Three regions, only the middle one starting from held, so default-constructed regions
        // are covered as well.
        std::vector<GrainRegion> regions (3);
        regions[1].parameters = held;
        applyLegacyRegionValues (values, regions);

        // The two plain blocks and the three region blocks are checked together against the case.
        std::vector<RegionParameters> all (blocks);
        for (const auto& region : regions)
            all.push_back (region.parameters);

        for (const auto& block : all)
        {
            EXPECT_EQ (block.playbackMode, c.mode);
            EXPECT_EQ (block.grainPitchJitter, c.grainPitchJitter);
            EXPECT_EQ (block.stereoSpread, c.stereoSpread);
            EXPECT_EQ (block.grainReverse, c.grainReverse);
            EXPECT_EQ (block.grainSizeVariation, c.grainSizeVariation);
            EXPECT_EQ (block.loopCrossfade, c.loopCrossfade);
        }

        EXPECT_EQ (blocks[0].speed, 2.0); // other values stay
    }

    // The mistyped spread does not stop the mode from being read.
    const auto mixed = readLegacyRegionValues (json::parse (R"({"playbackMode": "grain", "stereoSpread": "wide"})"));
    EXPECT_EQ (mixed.playbackMode, PlaybackMode::grain);
    EXPECT_FALSE (mixed.stereoSpread.has_value());
}

// Both macros are read or neither: a mistyped member empties the whole result, while a missing
// member only leaves its own half empty.
TEST (LegacyParameters, MacrosAreReadAsOnePair)
{
    struct Case
    {
        const char* input;
        bool read;
        std::optional<double> texture;
        std::optional<double> space;
    };

    // "{}" still yields a pair, with both halves empty.
    const Case cases[] = {
        { R"({"textureMacro": 0.5, "spaceMacro": 1})", true, 0.5, 1.0 },
        { R"({"spaceMacro": 1})", true, std::nullopt, 1.0 },
        { "{}", true, std::nullopt, std::nullopt },
        { R"({"textureMacro": "high", "spaceMacro": 1})", false, std::nullopt, std::nullopt },
        { R"({"textureMacro": 0.5, "spaceMacro": [1]})", false, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto macros = readLegacyMacros (json::parse (c.input));
        ASSERT_EQ (macros.has_value(), c.read);

        if (macros)
        {
            EXPECT_EQ (macros->texture, c.texture);
            EXPECT_EQ (macros->space, c.space);
        }
    }
}

// Space adds 0.45 × space to the delay mix and 0.6 × space to the reverb mix, switches both on,
// and counts an effect that was off as mix 0. It also adds 0.5 × space to stereo spread, and space
// above 1 counts as 1. Texture adds 0.3 to normalised grain size and pitch jitter and raises
// position jitter from 0.1 to 0.6. Values of 0 or below change nothing.
TEST (LegacyParameters, MacrosBecomeOffsetsInNormalisedSpace)
{
    struct Case
    {
        const char* name;
        LegacyMacros macros;
        bool delayOnBefore;
        bool delayOn;
        double delayMix;
        bool reverbOn;
        double reverbMix;
        double stereoSpread;
        double grainSize;
        double grainPositionJitter;
        double grainPitchJitter;
    };

    // Defaults: delay and reverb mixes 0.3 and off, spread 0.5, grain size 0.1 (halfway up
    // its logarithmic range 0.005..2), position jitter 0.1, pitch jitter 0 (power-2 curve up to 12).
    const double grainSizeUpByTexture = 0.005 * std::pow (400.0, 0.5 + 0.3);

    // Half space from silence gives delay 0.45 × 0.5 = 0.225 and reverb 0.6 × 0.5 = 0.3. Delay
    // already on gives 0.3 + 0.45 = 0.75, and texture 1 gives pitch jitter 12 × 0.3² = 1.08.
    const Case cases[] = {
        { "space raises mixes from silence", { std::nullopt, 1.0 }, false, true, 0.45, true, 0.6, 1.0, 0.1, 0.1, 0.0 },
        { "space above 1 counts as 1", { 0.0, 3.0 }, false, true, 0.45, true, 0.6, 1.0, 0.1, 0.1, 0.0 },
        { "an effect already on keeps its mix", { std::nullopt, 1.0 }, true, true, 0.75, true, 0.6, 1.0, 0.1, 0.1, 0.0 },
        { "half space", { std::nullopt, 0.5 }, false, true, 0.225, true, 0.3, 0.75, 0.1, 0.1, 0.0 },
        { "texture", { 1.0, std::nullopt }, false, false, 0.3, false, 0.3, 0.5, grainSizeUpByTexture, 0.6, 12.0 * 0.3 * 0.3 },
        { "nothing above 0 changes nothing", { 0.0, -1.0 }, false, false, 0.3, false, 0.3, 0.5, 0.1, 0.1, 0.0 },
        { "absent macros change nothing", { std::nullopt, std::nullopt }, false, false, 0.3, false, 0.3, 0.5, 0.1, 0.1, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GlobalParameters global;
        global.delayOn = c.delayOnBefore;

        std::vector<RegionParameters> blocks (2);
        std::vector<GrainRegion> regions (1);
        // A copy of the starting global block, so the region overload starts from the same state.
        auto globalForRegions = global;
        applyLegacyMacros (c.macros, global, blocks);
        applyLegacyMacros (c.macros, globalForRegions, regions);

        // Both overloads must change the global block in the same way.
        EXPECT_EQ (global, globalForRegions);
        EXPECT_EQ (global.delayOn, c.delayOn);
        EXPECT_NEAR (global.delayMix, c.delayMix, 1e-12);
        EXPECT_EQ (global.reverbOn, c.reverbOn);
        EXPECT_NEAR (global.reverbMix, c.reverbMix, 1e-12);

        // Both plain blocks and the region's block receive the same offsets.
        for (const auto& block : { blocks[0], blocks[1], regions[0].parameters })
        {
            EXPECT_NEAR (block.stereoSpread, c.stereoSpread, 1e-12);
            EXPECT_NEAR (block.grainSize, c.grainSize, 1e-12);
            EXPECT_NEAR (block.grainPositionJitter, c.grainPositionJitter, 1e-12);
            EXPECT_NEAR (block.grainPitchJitter, c.grainPitchJitter, 1e-12);
        }
    }
}

} // namespace
} // namespace quillmere
