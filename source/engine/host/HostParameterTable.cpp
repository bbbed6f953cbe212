// The host parameter table and the plain-value reads and writes the audio thread, the session
// and the editor all share.
#include "engine/host/HostParameterTable.h"

#include "model/AsciiFolding.h"
#include "model/ParameterText.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// Builds the 97 host parameter rows as a compile-time table and checks at compile time that each
// row's index matches its position and that ids and kind-0 parameters are unique. The public
// functions all key off a row's kind. Kind-0 rows go to the sound's global block or to one region
// chosen by hostRegionIndex. Kind 3 maps through the fixed kFilterTypes order, kind 9 indexes
// layerSwitches, and the remaining switch kinds resolve through switchFieldOf, which one switch
// statement serves for both the const and the mutable overload. Names and choice lists allocate;
// value reads and writes do not, so the audio thread can call them.
constexpr HostParameterInfo param (std::int32_t index, std::string_view id, SynthesisParameter p) noexcept
{
    return { index, id, kHostKindParameter, p, 0 };
}

// Non-parameter rows carry gain only as a filler; tableIsWellFormed compares parameters between
// kind-0 rows only, so this filler never collides with the masterLevel row.
constexpr HostParameterInfo other (std::int32_t index, std::string_view id, std::int32_t kind, std::int32_t layer = 0) noexcept
{
    return { index, id, kind, P::gain, layer };
}

// Hosts store automation and state by id and position, so rows are only ever appended.
constexpr std::array<HostParameterInfo, kHostParameterCount> kTable { {
    param (0, "masterLevel", P::gain),
    param (1, "pitch", P::transpose),
    param (2, "speed", P::speed),
    param (3, "grainSize", P::grainSize),
    param (4, "density", P::grainDensity),
    param (5, "grainPosition", P::grainPosition),
    param (6, "positionJitter", P::grainPositionJitter),
    param (7, "sizeVariation", P::grainSizeVariation),
    param (8, "pitchJitter", P::grainPitchJitter),
    param (9, "reverse", P::grainReverse),
    param (10, "stereoSpread", P::stereoSpread),
    param (11, "filterCutoff", P::filterCutoff),
    param (12, "filterResonance", P::filterResonance),
    param (13, "delayMix", P::delayMix),
    param (14, "reverbMix", P::reverbMix),
    param (15, "chaos", P::chaos),
    param (16, "regionLevel", P::regionLevel),
    param (17, "noteAttack", P::noteAttack),
    param (18, "noteRelease", P::noteRelease),
    other (19, "delay", kHostKindDelayOn),
    other (20, "reverb", kHostKindReverbOn),
    other (21, "filterType", kHostKindFilterType),
    param (22, "tempo", P::tempo),
    param (23, "tempoSource", P::tempoSource),
    param (24, "delaySync", P::delaySync),
    param (25, "noteDecay", P::noteDecay),
    param (26, "noteSustain", P::noteSustain),
    param (27, "filterAttack", P::filterAttack),
    param (28, "filterDecay", P::filterDecay),
    param (29, "filterSustain", P::filterSustain),
    param (30, "filterRelease", P::filterRelease),
    param (31, "filterEnvelope", P::filterEnvelope),
    param (32, "driveAmount", P::driveAmount),
    param (33, "driveMix", P::driveMix),
    param (34, "chorusRate", P::chorusRate),
    param (35, "chorusDepth", P::chorusDepth),
    param (36, "chorusMix", P::chorusMix),
    param (37, "scanMode", P::scanMode),
    param (38, "scanRate", P::scanRate),
    param (39, "scanSync", P::scanSync),
    param (40, "scanRetrigger", P::scanRetrigger),
    param (41, "grainTimingJitter", P::grainTimingJitter),
    param (42, "grainSync", P::grainSync),
    param (43, "overlapMode", P::overlapMode),
    param (44, "grainOverlap", P::grainOverlap),
    param (45, "grainShape", P::grainShape),
    param (46, "grainPitchMode", P::grainPitchMode),
    param (47, "grainPitchSelection", P::pitchBehavior),
    param (48, "grainPitchMask", P::grainPitchMask),
    param (49, "lfo1Shape", P::lfo1Shape),
    param (50, "lfo1Target", P::lfo1Target),
    param (51, "lfo1Rate", P::lfo1Rate),
    param (52, "lfo1Depth", P::lfo1Depth),
    param (53, "lfo1Sync", P::lfo1Sync),
    param (54, "lfo1Retrigger", P::lfo1Retrigger),
    param (55, "lfo2Shape", P::lfo2Shape),
    param (56, "lfo2Target", P::lfo2Target),
    param (57, "lfo2Rate", P::lfo2Rate),
    param (58, "lfo2Depth", P::lfo2Depth),
    param (59, "lfo2Sync", P::lfo2Sync),
    param (60, "lfo2Retrigger", P::lfo2Retrigger),
    other (61, "drive", kHostKindDriveOn),
    other (62, "chorus", kHostKindChorusOn),
    other (63, "tempoSync", kHostKindTempoOn),
    param (64, "loopSync", P::loopSync),
    param (65, "spawnSync", P::spawnSync),
    param (66, "levelVariation", P::grainLevelVariation),
    param (67, "chorusVoices", P::chorusVoices),
    other (68, "diffusion", kHostKindDiffusionOn),
    param (69, "diffusionAmount", P::diffusionAmount),
    param (70, "diffusionSize", P::diffusionSize),
    other (71, "layers", kHostKindLayersOn),
    other (72, "layerMain", kHostKindLayerSwitch, 0),
    other (73, "layerAir", kHostKindLayerSwitch, 1),
    other (74, "layerBody", kHostKindLayerSwitch, 2),
    other (75, "layerShimmer", kHostKindLayerSwitch, 3),
    param (76, "layerMainPitch", P::layerMainPitch),
    param (77, "layerMainLevel", P::layerMainLevel),
    param (78, "layerMainWidth", P::layerMainWidth),
    param (79, "layerAirPitch", P::layerAirPitch),
    param (80, "layerAirLevel", P::layerAirLevel),
    param (81, "layerAirWidth", P::layerAirWidth),
    param (82, "layerBodyPitch", P::layerBodyPitch),
    param (83, "layerBodyLevel", P::layerBodyLevel),
    param (84, "layerBodyWidth", P::layerBodyWidth),
    param (85, "layerShimmerPitch", P::layerShimmerPitch),
    param (86, "layerShimmerLevel", P::layerShimmerLevel),
    param (87, "layerShimmerWidth", P::layerShimmerWidth),
    param (88, "pitchRoot", P::pitchRoot),
    param (89, "pitchRange", P::pitchRange),
    param (90, "pitchVariation", P::pitchVariation),
    param (91, "pitchDirection", P::pitchDirection),
    param (92, "pitchStability", P::pitchStability),
    param (93, "motifLength", P::motifLength),
    param (94, "pitchSeed", P::pitchSeed),
    param (95, "pitchRetrigger", P::pitchRetrigger),
    param (96, "grainSizeSync", P::grainSizeSync),
} };

// Runs at compile time as a quadratic scan of all rows, comparing each row with every earlier one;
// any appended row that breaks a rule fails the build at the static_assert below.
constexpr bool tableIsWellFormed()
{
    for (std::size_t i = 0; i < kTable.size(); ++i)
    {
        const auto& row = kTable[i];

        // A row is rejected when its hostIndex differs from its position or its kind lies outside
        // 0..9.
        if (row.hostIndex != static_cast<std::int32_t> (i) || row.kind < 0 || row.kind > kHostKindLayerSwitch)
            return false;

        for (std::size_t j = 0; j < i; ++j)
        {
            if (kTable[j].id == row.id)
                return false;

            // Only two kind-0 rows may not share a parameter, because the other kinds all hold
            // gain.
            if (row.kind == kHostKindParameter && kTable[j].kind == kHostKindParameter
                && kTable[j].parameter == row.parameter)
                return false;
        }
    }

    return true;
}

static_assert (tableIsWellFormed(), "host indices must match positions; ids and parameters must be unique");

// The fixed order in which the filter type is shown and stored as a host index.
constexpr std::array<FilterType, 4> kFilterTypes { FilterType::off, FilterType::lowPass,
                                                   FilterType::bandPass, FilterType::highPass };

// Keeps a stray layer inside 0..kLayerCount-1 before it indexes layerNames().
int clampedLayer (std::int32_t layer) noexcept
{
    return std::clamp (layer, 0, kLayerCount - 1);
}

// The region a host value reads and writes: the active slot's, else the first in use.
int hostRegionIndex (const SoundSnapshot& snapshot) noexcept
{
    // The bound takes the smaller of regionCount and kRegionSlotCount, so a regionCount larger
    // than the array never reads past it.
    for (int i = 0; i < std::min<int> (snapshot.regionCount, kRegionSlotCount); ++i)
        if (snapshot.regions[static_cast<std::size_t> (i)].slot == snapshot.activeSlot)
            return i;

    // Example: three regions, none in the active slot, gives 0; no regions gives -1, which readers
    // turn into the default value and writers into no write.
    return snapshot.regionCount > 0 ? 0 : -1;
}

} // namespace

// The table has static storage, so the reference stays valid for the whole program on any thread.
const std::array<HostParameterInfo, kHostParameterCount>& hostParameterTable() noexcept
{
    return kTable;
}

// Unknown kinds give an empty name.
std::string hostParameterName (const HostParameterInfo& row)
{
    switch (row.kind)
    {
        case kHostKindParameter:   return displayName (row.parameter);
        case kHostKindDelayOn:     return "Delay";
        case kHostKindReverbOn:    return "Reverb";
        case kHostKindFilterType:  return "Filter Type";
        case kHostKindDriveOn:     return "Drive";
        case kHostKindChorusOn:    return "Chorus";
        case kHostKindTempoOn:     return "Tempo Sync";
        case kHostKindDiffusionOn: return "Diffuse";
        case kHostKindLayersOn:    return "Layers";
        case kHostKindLayerSwitch:
        {
            std::string name (layerNames()[static_cast<std::size_t> (clampedLayer (row.layer))]);

            // The first character is kept as it is; every later one is passed through foldedAscii
            // before " Layer" is appended.
            for (std::size_t i = 1; i < name.size(); ++i)
                name[i] = foldedAscii (name[i]);

            return name + " Layer";
        }
        default:                   return {};
    }
}

std::vector<std::string> hostParameterChoices (const HostParameterInfo& row)
{
    if (row.kind == kHostKindFilterType)
    {
        // The names follow kFilterTypes order, so the list position equals the 0..3 value
        // hostParameterValue reports for the filter type.
        std::vector<std::string> names;

        for (const auto type : kFilterTypes)
            names.push_back (filterTypeName (static_cast<int> (type)));

        return names;
    }

    if (row.kind != kHostKindParameter)
        return {};

    // A range that starts above 0 (grainSync never reads "Free") leaves the first entries out,
    // so host index 0 is the range's minimum.
    const auto all = choicesFor (row.parameter);
    const auto range = parameterRange (row.parameter);
    std::vector<std::string> choices;

    // Example: with four choices and a range of 1..3, entries 1, 2 and 3 are kept and entry 0 is
    // dropped, so host index 0 shows entry 1.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<double> (i) >= range.min && static_cast<double> (i) <= range.max)
            choices.push_back (all[i]);

    return choices;
}

// Reads the current plain value; it never changes the snapshot, and any kind or layer it cannot
// resolve reads as 0.
double hostParameterValue (const SoundSnapshot& snapshot, const HostParameterInfo& row) noexcept
{
    const auto& global = snapshot.global;

    switch (row.kind)
    {
        case kHostKindParameter:
        {
            const auto p = row.parameter;

            if (! isRegionParameter (p))
                return global.get (p);

            const int index = hostRegionIndex (snapshot);
            // With no region in use a region parameter reports its default, so the host still sees
            // a value in range.
            return index < 0 ? defaultValue (p)
                             : snapshot.regions[static_cast<std::size_t> (index)].parameters.get (p);
        }

        case kHostKindFilterType:
        {
            const auto found = std::find (kFilterTypes.begin(), kFilterTypes.end(), global.filterType);
            // A filterType that is not in kFilterTypes reads as index 0.
            return found == kFilterTypes.end() ? 0.0 : static_cast<double> (found - kFilterTypes.begin());
        }

        case kHostKindLayerSwitch:
            // An out-of-range layer reads as off rather than indexing past layerSwitches.
            if (row.layer < 0 || row.layer >= kLayerCount)
                return 0.0;

            return global.layerSwitches[static_cast<std::size_t> (row.layer)] ? 1.0 : 0.0;

        default:
            // Any kind without a switch field, such as an unknown kind, falls through to 0.
            if (const auto* on = hostSwitchField (global, row.kind))
                return *on ? 1.0 : 0.0;

            return 0.0;
    }
}

bool setHostParameterValue (SoundSnapshot& snapshot, const HostParameterInfo& row, double value) noexcept
{
    // The whole snapshot is copied first so that the result compares the full state: a value the
    // setters constrain back to the old one, or a write with nowhere to go, reports no change.
    const SoundSnapshot before = snapshot;
    // Switches turn on at 0.5 and above, so 0.49 writes off and 0.5 writes on.
    const bool on = value >= 0.5;
    auto& global = snapshot.global;

    switch (row.kind)
    {
        case kHostKindParameter:
        {
            const auto p = row.parameter;

            if (! isRegionParameter (p))
            {
                global.set (p, value);
            }
            else
            {
                const int index = hostRegionIndex (snapshot);

                if (index >= 0)
                    snapshot.regions[static_cast<std::size_t> (index)].parameters.set (p, value);
            }

            break;
        }

        case kHostKindFilterType:
            // filterTypeFromValue rounds and clamps, so any double lands on one of the four types.
            global.filterType = filterTypeFromValue (value);
            break;

        case kHostKindLayerSwitch:
            // An out-of-range layer leaves the snapshot untouched, and the result is then false.
            if (row.layer >= 0 && row.layer < kLayerCount)
                global.layerSwitches[static_cast<std::size_t> (row.layer)] = on;
            break;

        default:
            if (auto* field = hostSwitchField (global, row.kind))
                *field = on;
            break;
    }

    // Uses the snapshot's equality operator, so a change counts only when the stored state differs
    // from the copy taken on entry.
    return ! (snapshot == before);
}

namespace
{

// The return type follows the constness of Global: bool* for a mutable block and const bool* for a
// const one, so both hostSwitchField overloads share this one switch.
template <typename Global>
auto switchFieldOf (Global& global, std::int32_t kind) noexcept -> decltype (&global.delayOn)
{
    switch (kind)
    {
        case kHostKindDelayOn:     return &global.delayOn;
        case kHostKindReverbOn:    return &global.reverbOn;
        case kHostKindDriveOn:     return &global.driveOn;
        case kHostKindChorusOn:    return &global.chorusOn;
        case kHostKindTempoOn:     return &global.tempoOn;
        case kHostKindDiffusionOn: return &global.diffusionOn;
        case kHostKindLayersOn:    return &global.layersOn;
        // Kinds 0, 3 and 9 and any unknown kind have no single switch field and return nullptr.
        default:                   return nullptr;
    }
}

} // namespace

bool* hostSwitchField (GlobalParameters& global, std::int32_t kind) noexcept
{
    return switchFieldOf (global, kind);
}

const bool* hostSwitchField (const GlobalParameters& global, std::int32_t kind) noexcept
{
    return switchFieldOf (global, kind);
}

FilterType filterTypeFromValue (double value) noexcept
{
    // Example: 2.5 rounds to 3 and gives highPass; -1 clamps to 0 and gives off; 7 clamps to 3.
    const auto index = std::clamp<std::int64_t> (toInt64Saturating (std::round (value)), 0, 3);
    return kFilterTypes[static_cast<std::size_t> (index)];
}

bool nearlyEqual (double a, double b) noexcept
{
    // The tolerance is relative above 1 and absolute below it: with a = 1000 it is 0.001, so
    // 1000.0005 counts as equal, while with a = 0.2 it is 1e-6.
    return std::abs (a - b) <= 1e-6 * std::max ({ 1.0, std::abs (a), std::abs (b) });
}

} // namespace quillmere
