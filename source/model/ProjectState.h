// Everything a project sounds and plays like: the global sound, the regions, the active
// region, the X/Y mappings, triggering, MIDI controller assignments, the preset last
// applied, and a few JSON values that travel with the project unread.
#pragma once

#include "model/FormatError.h"
#include "model/GrainRegion.h"
#include "model/MotionRecording.h"
#include "model/ParameterBlocks.h"
#include "model/PerformanceMapping.h"
#include "model/PerformanceState.h"
#include "model/PresetState.h"
#include "model/SoundSnapshot.h"
#include "model/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{

// One MIDI controller driving one parameter.
struct MidiMapping
{
    std::int32_t controller = 0; // 0..119, never 64 (the sustain pedal)
    SynthesisParameter parameter = SynthesisParameter::gain;

    bool operator== (const MidiMapping& other) const noexcept = default;
};

// The preset last applied, as the interface names it.
struct PresetReference
{
    std::string id;
    std::string name;

    bool operator== (const PresetReference& other) const noexcept = default;
};

// A plain value. The session owns the current one and changes it only under its mutex;
// every function here is pure and may run on any thread.
struct ProjectState
{
    static constexpr std::int32_t kCurrentVersion = 4;

    std::int32_t version = kCurrentVersion; // a newer version than this one is kept as read
    GlobalParameters global;
    std::vector<GrainRegion> regions; // any number, any order; the session normalises them
    std::optional<Uuid> activeRegionID;
    std::optional<PerformanceMapping> grainMapping;
    std::optional<PerformanceMapping> loopMapping;
    std::optional<TriggerMode> triggerMode; // absent means momentary
    std::vector<MidiMapping> midiMappings;
    std::optional<PresetReference> preset;

    // Carried, not interpreted: copied on reading and written back when not null.
    nlohmann::json audio;
    nlohmann::json interactionMode;
    nlohmann::json motion; // the recorded X/Y gesture; motionRecording() reads it
    nlohmann::json randomizeMode;
    nlohmann::json project;

    // The region named by activeRegionID, else the first region; nullptr without regions.
    const GrainRegion* activeRegion() const noexcept;
    GrainRegion* activeRegion() noexcept;

    // A global parameter from the global block, a region parameter from the active
    // region's block (the catalog default when there are no regions).
    double parameter (SynthesisParameter p) const noexcept;
    // Constrained through the block's setter; a region parameter with no regions is dropped.
    void setParameter (SynthesisParameter p, double value) noexcept;

    SoundSnapshot snapshot() const;
    // The mappings (their defaults when absent) made legal for their modes, and the
    // trigger mode (momentary when absent).
    PerformanceState performanceState() const noexcept;
    // The gesture held in motion, or none when it is missing or does not read.
    std::optional<MotionRecording> motionRecording() const;

    // This state with the preset's sound: its global block except the eight tempo, root
    // and metronome fields, each region's block by slot, and whichever mappings the
    // preset has. Regions keep their ids, bounds and flags.
    ProjectState withPreset (const PresetState& preset) const;

    nlohmann::json toJson() const;
    // Reads a state of this or an older version, converting the older layouts; throws
    // FormatError. Regions that repeat an earlier region's id get fresh identifiers. A value
    // carried unread ("interactionMode", "motion", "randomizeMode") that nests deeper than
    // kMaxCarriedJsonNesting is refused, so that no project is kept that could not be saved
    // and opened again.
    static ProjectState fromJson (const nlohmann::json& value);

    // True when a state object carries a value ("interactionMode", "motion",
    // "randomizeMode") that nests deeper than kMaxCarriedJsonNesting. Any thread.
    static bool carriesTooDeepAValue (const nlohmann::json& value);
};

// The MIDI mappings stored in a state: entries that fail to read, name a controller
// outside 0..119 or 64, or repeat an earlier controller or parameter are skipped. Never
// throws for the data.
std::vector<MidiMapping> readMidiMappings (const nlohmann::json& state);

} // namespace quillmere
