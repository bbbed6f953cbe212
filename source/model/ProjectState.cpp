// The project state's accessors, the application of a preset, and its JSON with the
// conversion of every older layout.
#include "model/ProjectState.h"

#include "model/JsonParsing.h"
#include "model/JsonReading.h"
#include "model/LegacyParameters.h"
#include "model/StoredNumbers.h"

#include <algorithm>
#include <span>
#include <utility>

namespace quillmere
{

namespace
{
    // Version 1 kept one "parameters" object for the global and the one region's sound;
    // before version 4 some region values were kept once for all regions; before
    // version 3 the two macros were kept too.
    constexpr std::int32_t kFirstVersionWithRegions = 2;
    constexpr std::int32_t kFirstVersionWithoutMacros = 3;
    constexpr std::int32_t kFirstVersionWithRegionValues = 4;

    // MIDI controllers above 119 are channel mode messages in the MIDI standard, so they cannot be
    // mapped. Controller 64 is excluded because it is the sustain pedal.
    constexpr std::int64_t kHighestController = 119;
    constexpr std::int64_t kSustainPedalController = 64;


    // Returns no reference when the "preset" member is missing or lacks either an id or a name.
    // Reading runs inside readTolerantly, so damaged data here gives no reference instead of
    // stopping the state from being read.
    std::optional<PresetReference> readPresetReference (const nlohmann::json& value)
    {
        return readTolerantly ([&]() -> std::optional<PresetReference>
        {
            const auto* member = findMember (value, "preset");

            if (member == nullptr)
                return std::nullopt;

            auto id = readText (*member, "id");
            auto name = readText (*member, "name");

            if (! id || ! name)
                return std::nullopt;

            return PresetReference { std::move (*id), std::move (*name) };
        });
    }

    // An entry needs a whole-number controller and a parameter key that parameterForKey knows. The
    // controller goes through toInt32Clamped before the range check in readMidiMappings.
    std::optional<MidiMapping> readMidiMapping (const nlohmann::json& element)
    {
        return readTolerantly ([&]() -> std::optional<MidiMapping>
        {
            const auto controller = readWholeNumber (element, "controller");
            const auto key = readText (element, "parameter");

            if (! controller || ! key)
                return std::nullopt;

            const auto parameter = parameterForKey (*key);

            if (! parameter)
                return std::nullopt;

            return MidiMapping { toInt32Clamped (*controller), *parameter };
        });
    }

    bool isMappableController (std::int32_t controller) noexcept
    {
        return controller >= 0 && controller <= kHighestController && controller != kSustainPedalController;
    }

    // A region that repeats an earlier region's id would be edited as the active region
    // while the snapshot made the other one active: the first keeps the id, later ones
    // get fresh identifiers.
    void makeRegionIdsUnique (std::vector<GrainRegion>& regions)
    {
        // The first region always keeps its id, so the scan starts at index 1. With ids A, B, A,
        // only the third region is given a new id. The while loop also covers the case where a new
        // random id matches an earlier one.
        for (std::size_t i = 1; i < regions.size(); ++i)
        {
            const auto isTakenBefore = [&] (const Uuid& id)
            {
                return std::any_of (regions.begin(), regions.begin() + static_cast<std::ptrdiff_t> (i),
                                    [&] (const GrainRegion& earlier) { return earlier.id == id; });
            };

            while (isTakenBefore (regions[i].id))
                regions[i].id = Uuid::random();
        }
    }

    // Builds the single region of a first-layout state. With no "selection" member, the region
    // covers the whole source, 0 to 1. A selection that lacks its start or its end is an error.
    // The region goes in slot 0 and becomes the active region.
    void setFromSelection (ProjectState& state, const nlohmann::json& value, const RegionParameters& block)
    {
        double start = 0.0;
        double end = 1.0;

        if (const auto* selection = findMember (value, "selection"))
        {
            const auto storedStart = readNumber (*selection, "start");
            const auto storedEnd = readNumber (*selection, "end");

            if (! storedStart || ! storedEnd)
                throwFormatError ("the selection needs its start and end");

            start = *storedStart;
            end = *storedEnd;
        }

        const GrainRegion region (Uuid::random(), 0, start, end, true, false, block);
        state.regions.push_back (region);
        state.activeRegionID = region.id;
    }
} // namespace

// An id that names no region falls back to the first region, the same as having no id.
const GrainRegion* ProjectState::activeRegion() const noexcept
{
    if (regions.empty())
        return nullptr;

    if (activeRegionID)
        for (const auto& region : regions)
            if (region.id == *activeRegionID)
                return &region;

    return &regions.front();
}

GrainRegion* ProjectState::activeRegion() noexcept
{
    // Both overloads share the const lookup, so they always choose the same region.
    return const_cast<GrainRegion*> (std::as_const (*this).activeRegion());
}

double ProjectState::parameter (SynthesisParameter p) const noexcept
{
    // Global parameters never depend on the regions. Only region parameters need an active region.
    if (! isRegionParameter (p))
        return global.get (p);

    const auto* region = activeRegion();
    return region != nullptr ? region->parameters.get (p) : defaultValue (p);
}

void ProjectState::setParameter (SynthesisParameter p, double value) noexcept
{
    if (! isRegionParameter (p))
    {
        global.set (p, value);
        return;
    }

    // With no regions there is no block to hold a region value, so the value is discarded.
    if (auto* region = activeRegion())
        region->parameters.set (p, value);
}

SoundSnapshot ProjectState::snapshot() const
{
    return makeSoundSnapshot (global, regions, activeRegionID);
}

PerformanceState ProjectState::performanceState() const noexcept
{
    // Absent mappings and an absent trigger mode are replaced here, on reading. The stored
    // optionals stay empty, so toJson still leaves those fields out.
    return PerformanceState (grainMapping.value_or (defaultMapping (PlaybackMode::grain)),
                             loopMapping.value_or (defaultMapping (PlaybackMode::loop)),
                             triggerMode.value_or (TriggerMode::momentary));
}

std::optional<MotionRecording> ProjectState::motionRecording() const
{
    // A motion value that is null or does not parse gives no recording instead of an exception.
    return readTolerantly ([this] { return MotionRecording::fromJson (motion); });
}

ProjectState ProjectState::withPreset (const PresetState& applied) const
{
    // The copy keeps the regions, the MIDI mappings and the carried JSON values unchanged.
    auto result = *this;

    // The tempo, the key and the metronome belong to the project and the player, not to
    // the sound a preset brings.
    auto sound = applied.global.constrained();
    sound.rootNote = global.rootNote;
    sound.tempoOn = global.tempoOn;
    sound.tempo = global.tempo;
    sound.tempoSource = global.tempoSource;
    sound.metronomeOn = global.metronomeOn;
    sound.metronomeMeter = global.metronomeMeter;
    sound.metronomeSound = global.metronomeSound;
    sound.metronomeLevel = global.metronomeLevel;
    result.global = sound;

    // Each region takes the preset's block for its own slot, so regions in different slots can
    // receive different sounds.
    for (auto& region : result.regions)
        region.parameters = applied.regionParametersFor (region.slot);

    // A preset without a mapping leaves the project's current mapping in place.
    if (applied.grainMapping)
        result.grainMapping = applied.grainMapping;

    if (applied.loopMapping)
        result.loopMapping = applied.loopMapping;

    result.preset = PresetReference { applied.id, applied.name };
    return result;
}

nlohmann::json ProjectState::toJson() const
{
    auto object = nlohmann::json::object();

    // The version written is the one held. After fromJson it may be newer than kCurrentVersion.
    object["version"] = version;
    object["global"] = global.toJson();

    auto storedRegions = nlohmann::json::array();

    for (const auto& region : regions)
        storedRegions.push_back (region.toJson());

    object["regions"] = std::move (storedRegions);

    auto storedMappings = nlohmann::json::array();

    for (const auto& mapping : midiMappings)
        storedMappings.push_back ({ { "controller", mapping.controller },
                                    { "parameter", std::string (parameterKey (mapping.parameter)) } });

    object["midiMappings"] = std::move (storedMappings);

    // Optional fields are left out when absent, so reading the state back gives absent again, not
    // a default.
    if (activeRegionID)
        object["activeRegionID"] = activeRegionID->toString();

    if (grainMapping)
        object["grainMapping"] = grainMapping->toJson();

    if (loopMapping)
        object["loopMapping"] = loopMapping->toJson();

    if (triggerMode)
        object["triggerMode"] = *triggerMode == TriggerMode::latch ? "latch" : "momentary";

    if (preset)
        object["preset"] = { { "id", preset->id }, { "name", preset->name } };

    // A carried value that is null is left out, so its key is simply missing on the next read.
    const std::pair<const char*, const nlohmann::json*> carried[] = {
        { "audio", &audio },
        { "interactionMode", &interactionMode },
        { "motion", &motion },
        { "randomizeMode", &randomizeMode },
        { "project", &project },
    };

    for (const auto& [key, carriedValue] : carried)
        if (! carriedValue->is_null())
            object[key] = *carriedValue;

    return object;
}

// Only the three values that are carried unread are checked. "audio" and "project" are not checked
// here, and a value that is not an object passes.
bool ProjectState::carriesTooDeepAValue (const nlohmann::json& value)
{
    if (! value.is_object())
        return false;

    for (const char* key : { "interactionMode", "motion", "randomizeMode" })
        if (const auto member = value.find (key); member != value.end() && nestsDeeperThan (*member, kMaxCarriedJsonNesting))
            return true;

    return false;
}

ProjectState ProjectState::fromJson (const nlohmann::json& value)
{
    requireObject (value, "the project");

    ProjectState state;

    // A state without a version is the first layout, so {} reads as one.
    const auto storedVersion = toInt32Clamped (readWholeNumber (value, "version").value_or (1));

    state.audio = copyMember (value, "audio");
    state.interactionMode = copyMember (value, "interactionMode");

    state.grainMapping = PerformanceMapping::fromMemberTolerantly (value, "grainMapping");

    // The older key "performanceMapping" is used only when "grainMapping" is missing or does not
    // read.
    if (! state.grainMapping)
        state.grainMapping = PerformanceMapping::fromMemberTolerantly (value, "performanceMapping");

    state.loopMapping = PerformanceMapping::fromMemberTolerantly (value, "loopMapping");

    // A missing trigger mode leaves the optional empty, which means momentary. Any text other than
    // the two known names is an error.
    if (const auto mode = readText (value, "triggerMode"))
    {
        if (*mode == "momentary")
            state.triggerMode = TriggerMode::momentary;
        else if (*mode == "latch")
            state.triggerMode = TriggerMode::latch;
        else
            throwFormatError ("unknown trigger mode");
    }

    state.motion = copyMember (value, "motion");
    state.midiMappings = readMidiMappings (value);
    state.preset = readPresetReference (value);
    state.randomizeMode = copyMember (value, "randomizeMode");
    state.project = copyMember (value, "project");

    // This runs after the values are copied but before the regions are read, so a state that is
    // too deep is refused before its sound is parsed.
    if (carriesTooDeepAValue (value))
        throwFormatError ("a carried value is nested too deeply");

    // Older layouts are converted below, so they are marked as current. A stored version of 2
    // becomes 4, while a stored 5 stays 5.
    state.version = std::max (storedVersion, kCurrentVersion);

    // Where older versions kept the values they shared among all regions.
    const char* sharedValuesKey = "global";

    // Versions 2 and later store a global block and a list of regions. Version 1 stores one
    // parameters object and a selection.
    if (storedVersion >= kFirstVersionWithRegions)
    {
        if (const auto* storedGlobal = findMember (value, "global"))
            state.global = GlobalParameters::fromJson (*storedGlobal);

        if (const auto* storedRegions = findMember (value, "regions"))
        {
            // A missing "regions" member leaves the list empty, but a member that is not a list is
            // an error.
            if (! storedRegions->is_array())
                throwFormatError ("the regions are not a list");

            state.regions.reserve (storedRegions->size());

            for (const auto& region : *storedRegions)
                state.regions.push_back (GrainRegion::fromJson (region));

            makeRegionIdsUnique (state.regions);
        }

        // The id is not checked against the regions that were read. activeRegion() falls back to
        // the first region when no region has this id.
        if (const auto idText = readText (value, "activeRegionID"))
        {
            const auto id = Uuid::parse (*idText);

            if (! id)
                throwFormatError ("the active region is not a UUID");

            state.activeRegionID = id;
        }
    }
    else
    {
        sharedValuesKey = "parameters";
        RegionParameters block;

        // In the first layout, the same object supplies both the global block and the block for
        // the one region.
        if (const auto* parameters = findMember (value, "parameters"))
        {
            state.global = GlobalParameters::fromJson (*parameters);
            block = RegionParameters::fromJson (*parameters);
        }

        setFromSelection (state, value, block);
    }

    // This may be null when the key is missing. Both legacy steps below handle that case.
    const auto* sharedValues = findMember (value, sharedValuesKey);

    // Versions 1 to 3 kept some region values once for all regions. When the key is missing, a
    // null value is passed so that the regions still receive the legacy defaults.
    if (storedVersion < kFirstVersionWithRegionValues)
    {
        const auto legacy = readLegacyRegionValues (sharedValues != nullptr ? *sharedValues : nlohmann::json());
        applyLegacyRegionValues (legacy, std::span<GrainRegion> (state.regions));
    }

    // Only versions 1 and 2 kept the macros, and they are read only from an object.
    if (storedVersion < kFirstVersionWithoutMacros && sharedValues != nullptr && sharedValues->is_object())
        if (const auto macros = readLegacyMacros (*sharedValues))
            applyLegacyMacros (*macros, state.global, std::span<GrainRegion> (state.regions));

    return state;
}

// The first acceptable entry wins. From [cc1 gain, cc1 pitch, cc2 gain], only cc1 gain is kept:
// the second entry repeats the controller and the third repeats the parameter.
std::vector<MidiMapping> readMidiMappings (const nlohmann::json& state)
{
    std::vector<MidiMapping> mappings;
    const auto* stored = findMember (state, "midiMappings");

    // A missing member, or one that is not a list, gives no mappings instead of an error.
    if (stored == nullptr || ! stored->is_array())
        return mappings;

    for (const auto& element : *stored)
    {
        const auto mapping = readMidiMapping (element);

        if (! mapping || ! isMappableController (mapping->controller))
            continue;

        const bool taken = std::any_of (mappings.begin(), mappings.end(), [&] (const MidiMapping& accepted)
        {
            return accepted.controller == mapping->controller || accepted.parameter == mapping->parameter;
        });

        if (! taken)
            mappings.push_back (*mapping);
    }

    return mappings;
}

} // namespace quillmere
