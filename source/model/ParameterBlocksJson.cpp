// The JSON form of the two parameter blocks, and the conversions of older layouts that the
// state and preset readers apply to blocks they have read.
#include "model/LegacyParameters.h"
#include "model/JsonReading.h"
#include "model/ParameterBlocks.h"
#include "model/ParameterText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace quillmere
{
namespace
{

// Upper bound for rootNote on reading; fromJson clamps any whole number it reads into
// 0..kHighestNote.
constexpr int kHighestNote = 127;

// The old pitch selection knew only "off" and "on"; "on" with a pitch mode meant a fully
// varied melody without extra jitter.
constexpr double kOldPitchSelectionOn = 1.0;

// Copies the view into a std::string so it can serve as the object key in nlohmann::json's
// operator[].
std::string keyText (std::string_view key)
{
    return std::string (key);
}

// Leaves the field unchanged when readSwitch returns an empty optional, so the block's default
// survives a missing or unreadable switch.
void readSwitchInto (const nlohmann::json& value, std::string_view key, bool& field)
{
    if (const auto read = readSwitch (value, key))
        field = *read;
}

} // namespace

// Writes the filter type as its text key, then the switches, the four layer switches as an array
// and the root note, then each global-scope parameter under its parameterKey; region-scope
// parameters are left to RegionParameters::toJson.
nlohmann::json GlobalParameters::toJson() const
{
    auto object = nlohmann::json::object();

    object["filterType"] = filterTypeKey (static_cast<int> (filterType));
    object["delayOn"] = delayOn;
    object["reverbOn"] = reverbOn;
    object["driveOn"] = driveOn;
    object["chorusOn"] = chorusOn;
    object["tempoOn"] = tempoOn;
    object["diffusionOn"] = diffusionOn;
    object["layersOn"] = layersOn;
    // Written as exactly four entries; fromJson accepts the list only when its length matches
    // layerSwitches.
    object["layerSwitches"] = nlohmann::json::array ({ layerSwitches[0], layerSwitches[1], layerSwitches[2], layerSwitches[3] });
    object["metronomeOn"] = metronomeOn;
    object["rootNote"] = rootNote;

    // allParameters yields every parameter once, and this filter keeps only the global-scope ones.
    for (auto p : allParameters())
        if (! isRegionParameter (p))
            object[keyText (parameterKey (p))] = get (p);

    return object;
}

// Starts from a default-constructed block and overwrites only what reads, so every absent or
// unreadable entry keeps its default value.
GlobalParameters GlobalParameters::fromJson (const nlohmann::json& value)
{
    requireObject (value, "the global parameters");

    GlobalParameters block;

    // A filter type that does not read leaves the filter off rather than refusing the sound.
    const auto filterText = readTolerantly ([&] { return readText (value, "filterType"); });
    const auto filter = filterText ? filterTypeFromKey (*filterText) : std::nullopt;
    // A key that filterTypeFromKey does not recognise falls back to enumerator 0.
    block.filterType = static_cast<FilterType> (filter.value_or (0));

    readSwitchInto (value, "delayOn", block.delayOn);
    readSwitchInto (value, "reverbOn", block.reverbOn);

    // Clamping happens in int64 before narrowing, so a huge stored number cannot overflow the
    // int32 field: 300 reads as 127 and -5 as 0.
    if (const auto note = readWholeNumber (value, "rootNote"))
        block.rootNote = static_cast<std::int32_t> (std::clamp<std::int64_t> (*note, 0, kHighestNote));

    // The numbers must be read before driveOn and chorusOn below, because those switches fall back
    // to the driveMix and chorusMix read here.
    for (auto p : allParameters())
        if (! isRegionParameter (p))
            if (const auto number = readNumber (value, parameterKey (p)))
                block.set (p, *number);

    // Blocks written before the drive and chorus had switches sounded whenever their mix
    // was up, so a missing switch follows the mix.
    block.driveOn = readSwitch (value, "driveOn").value_or (block.driveMix > 0.0);
    // For example, an old block with chorusMix 0.4 and no chorusOn key reads with the chorus on,
    // and one with chorusMix 0 reads with it off.
    block.chorusOn = readSwitch (value, "chorusOn").value_or (block.chorusMix > 0.0);

    readSwitchInto (value, "tempoOn", block.tempoOn);
    readSwitchInto (value, "diffusionOn", block.diffusionOn);
    readSwitchInto (value, "layersOn", block.layersOn);

    // A list of any other length is ignored as a whole, leaving all four switches at their
    // defaults rather than partly filled.
    if (const auto switches = readSwitchList (value, "layerSwitches"); switches && switches->size() == block.layerSwitches.size())
        std::copy (switches->begin(), switches->end(), block.layerSwitches.begin());

    readSwitchInto (value, "metronomeOn", block.metronomeOn);

    return block;
}

// Region parameters are written under regionKey, which differs from parameterKey for transpose,
// regionLevel and pitchBehavior.
nlohmann::json RegionParameters::toJson() const
{
    auto object = nlohmann::json::object();

    object["playbackMode"] = playbackModeKey (static_cast<int> (playbackMode));

    for (auto p : allParameters())
        if (isRegionParameter (p))
            object[keyText (regionKey (p))] = get (p);

    return object;
}

// Mirrors toJson: defaults for anything absent, and regionKey names, so pitchBehavior is read from
// "grainPitchSelection".
RegionParameters RegionParameters::fromJson (const nlohmann::json& value)
{
    requireObject (value, "a region's parameters");

    RegionParameters block;

    const auto modeText = readTolerantly ([&] { return readText (value, "playbackMode"); });
    const auto mode = modeText ? playbackModeFromKey (*modeText) : std::nullopt;
    // An unrecognised playback mode key falls back to enumerator 0.
    block.playbackMode = static_cast<PlaybackMode> (mode.value_or (0));

    for (auto p : allParameters())
        if (isRegionParameter (p))
            if (const auto number = readNumber (value, regionKey (p)))
                block.set (p, *number);

    // Blocks written before the pitch range existed stored the pitch selection as a plain
    // switch. Every block written since carries "pitchRange" (even as null), which tells
    // the two apart.
    if (block.pitchBehavior == kOldPitchSelectionOn && ! value.contains ("pitchRange"))
    {
        // With a pitch mode set, pitchBehavior stays at 1.0, and pitchVariation and
        // grainPitchJitter are set so that the new fields reproduce the old selection.
        if (block.grainPitchMode > 0.0)
        {
            block.pitchVariation = 1.0;
            block.grainPitchJitter = 0.0;
        }
        else
        {
            // Without a pitch mode the old "on" maps to 0, the selection off.
            block.pitchBehavior = 0.0;
        }
    }

    return block;
}

//==============================================================================
namespace
{

// The lambda runs readNumber inside readTolerantly, so each legacy field is read on its own and
// the fields are independent of one another.
std::optional<double> readNumberTolerantly (const nlohmann::json& value, std::string_view key)
{
    return readTolerantly ([&] { return readNumber (value, key); });
}

// Overwrites the playback mode and five parameters on every call: an absent mode becomes loop, and
// an absent number becomes the catalog default, not the block's current value.
void applyRegionValues (const LegacyRegionValues& values, RegionParameters& block) noexcept
{
    block.playbackMode = values.playbackMode.value_or (PlaybackMode::loop);

    const std::pair<SynthesisParameter, const std::optional<double>&> parameters[] = {
        { SynthesisParameter::grainPitchJitter, values.grainPitchJitter },
        { SynthesisParameter::stereoSpread, values.stereoSpread },
        { SynthesisParameter::grainReverse, values.grainReverse },
        { SynthesisParameter::grainSizeVariation, values.grainSizeVariation },
        { SynthesisParameter::loopCrossfade, values.loopCrossfade },
    };

    for (const auto& [p, read] : parameters)
        block.set (p, read.value_or (defaultValue (p)));
}

// One macro contribution: a parameter and the normalised distance to move it.
struct MacroAmount
{
    SynthesisParameter parameter;
    double amount;
};

// The five region offsets are applied to every region block, and the two mix offsets to the global
// block.
struct MacroAmounts
{
    MacroAmount region[5];
    MacroAmount delayMix;
    MacroAmount reverbMix;

    // Lets applyMacros return without touching any block when every amount is zero, for example
    // when both macros are absent.
    bool any() const noexcept
    {
        return std::any_of (std::begin (region), std::end (region), [] (const MacroAmount& m) { return m.amount > 0.0; })
            || delayMix.amount > 0.0 || reverbMix.amount > 0.0;
    }
};

// An absent or NaN macro counts as 0, and others are clamped to 0..1, so 1.7 acts as 1.
double macroPosition (const std::optional<double>& macro) noexcept
{
    const double v = macro.value_or (0.0);
    return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0);
}

// Scales fixed weights by the texture position t and the space position s. With t 0.5 and s 1, the
// grain offsets are size 0.15, density 0.125, position jitter 0.25 and pitch jitter 0.15, and the
// space offsets are stereo spread 0.5, delay mix 0.45 and reverb mix 0.6.
MacroAmounts macroAmounts (const LegacyMacros& macros) noexcept
{
    const double t = macroPosition (macros.texture);
    const double s = macroPosition (macros.space);

    return { { { SynthesisParameter::grainSize, 0.3 * t },
               { SynthesisParameter::grainDensity, 0.25 * t },
               { SynthesisParameter::grainPositionJitter, 0.5 * t },
               { SynthesisParameter::grainPitchJitter, 0.3 * t },
               { SynthesisParameter::stereoSpread, 0.5 * s } },
             { SynthesisParameter::delayMix, 0.45 * s },
             { SynthesisParameter::reverbMix, 0.6 * s } };
}

// Moves the parameter by the amount in normalised position, clamped to the range by
// offsetNormalised; stereoSpread 0.8 plus 0.5 ends at 1.0.
template <typename Block>
void offset (Block& block, const MacroAmount& m) noexcept
{
    if (m.amount > 0.0)
        block.set (m.parameter, offsetNormalised (m.parameter, block.get (m.parameter), m.amount));
}

// An effect that was off had no audible mix, so the macro raises it from silence.
void switchOnFromSilence (GlobalParameters& global, bool& effectOn, const MacroAmount& m) noexcept
{
    // Applies only when the macro contributes and the effect was off, setting the mix to its range
    // minimum so that the later offset starts from there.
    if (m.amount > 0.0 && ! effectOn)
    {
        effectOn = true;
        global.set (m.parameter, parameterRange (m.parameter).min);
    }
}

// BlockOf takes a visitor and calls it on each region block, so both public overloads share this
// logic over spans of different element types.
template <typename BlockOf>
void applyMacros (const LegacyMacros& macros, GlobalParameters& global, BlockOf&& blocks) noexcept
{
    const auto amounts = macroAmounts (macros);

    if (! amounts.any())
        return;

    // These must run before the mix offsets below: with delay off, a stored delayMix of 0.3 and
    // space at 1, the mix is first set to 0 and then offset to 0.45, not to 0.75.
    switchOnFromSilence (global, global.delayOn, amounts.delayMix);
    switchOnFromSilence (global, global.reverbOn, amounts.reverbMix);

    blocks ([&amounts] (RegionParameters& block)
    {
        for (const auto& m : amounts.region)
            offset (block, m);
    });

    offset (global, amounts.delayMix);
    offset (global, amounts.reverbMix);
}

} // namespace

// A non-object value gives all fields empty; each field is read on its own, so one bad entry does
// not lose the others.
LegacyRegionValues readLegacyRegionValues (const nlohmann::json& value)
{
    LegacyRegionValues values;

    if (! value.is_object())
        return values;

    const auto modeText = readTolerantly ([&] { return readText (value, "playbackMode"); });

    // An unrecognised mode leaves playbackMode empty, which applyRegionValues turns into loop.
    if (const auto mode = modeText ? playbackModeFromKey (*modeText) : std::nullopt)
        values.playbackMode = static_cast<PlaybackMode> (*mode);

    values.grainPitchJitter = readNumberTolerantly (value, "grainPitchJitter");
    values.stereoSpread = readNumberTolerantly (value, "stereoSpread");
    values.grainReverse = readNumberTolerantly (value, "grainReverse");
    values.grainSizeVariation = readNumberTolerantly (value, "grainSizeVariation");
    values.loopCrossfade = readNumberTolerantly (value, "loopCrossfade");
    return values;
}

void applyLegacyRegionValues (const LegacyRegionValues& values, std::span<RegionParameters> blocks) noexcept
{
    for (auto& block : blocks)
        applyRegionValues (values, block);
}

void applyLegacyRegionValues (const LegacyRegionValues& values, std::span<GrainRegion> regions) noexcept
{
    for (auto& region : regions)
        applyRegionValues (values, region.parameters);
}

// Both reads share a single readTolerantly call, so the result holds both optional numbers or
// nothing.
std::optional<LegacyMacros> readLegacyMacros (const nlohmann::json& value)
{
    return readTolerantly ([&]
    {
        return LegacyMacros { readNumber (value, "textureMacro"), readNumber (value, "spaceMacro") };
    });
}

void applyLegacyMacros (const LegacyMacros& macros, GlobalParameters& global, std::span<RegionParameters> blocks) noexcept
{
    // The span is captured by value; it still refers to the caller's blocks, which are changed in
    // place.
    applyMacros (macros, global, [blocks] (auto&& apply)
    {
        for (auto& block : blocks)
            apply (block);
    });
}

void applyLegacyMacros (const LegacyMacros& macros, GlobalParameters& global, std::span<GrainRegion> regions) noexcept
{
    applyMacros (macros, global, [regions] (auto&& apply)
    {
        for (auto& region : regions)
            apply (region.parameters);
    });
}

} // namespace quillmere
