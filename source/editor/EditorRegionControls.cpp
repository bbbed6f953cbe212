// The region chips and the waveform's region edits, "+", mute and solo, the region menu, LOOP and
// GRAIN, PLAY, the on-screen keyboard, the root note, NEW, the filter type and SYNC.
#include "editor/QuillmereEditor.h"

#include "engine/host/HostParameterTable.h"
#include "engine/host/UiMidiQueue.h"
#include "model/ParameterChoices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace quillmere::plugin
{

namespace
{
using P = SynthesisParameter;

// The keyboard plays every note at one velocity, whatever the key's.
constexpr int kKeyboardVelocity = 100;
// The keyboard strip's height; the window grows and shrinks by it so nothing else moves.
constexpr int kKeyboardHeight = 72;
// Pitch seeds run 0..9999. NEW steps 1 + r ahead with r in 0..9997, wrapping, so the new seed
// is never the old one.
constexpr std::int64_t kSeedCount = 10000;
constexpr std::int64_t kLargestSeedDraw = kSeedCount - 3;
constexpr int kLowestRootNote = 12;
constexpr int kHighestNote = 127;

juce::String slotLetter (int slot)
{
    return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + slot));
}

// The object of the first row of a switch kind (filter type, tempo on, ...).
juce::RangedAudioParameter* hostSwitchParameter (HostParameterSet& parameters, std::int32_t kind) noexcept
{
    for (const auto& row : hostParameterTable())
        if (row.kind == kind)
            return parameters.parameter (row.hostIndex);
    return nullptr;
}

double plainValueOf (const juce::RangedAudioParameter& h)
{
    const auto& range = h.getNormalisableRange();
    return static_cast<double> (range.snapToLegalValue (range.convertFrom0to1 (std::clamp (h.getValue(), 0.0f, 1.0f))));
}

// A host write as a host's own control makes it: snapped, normalised, inside one gesture.
void writePlainValue (juce::RangedAudioParameter& h, double value)
{
    const auto& range = h.getNormalisableRange();
    h.beginChangeGesture();
    h.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (value))));
    h.endChangeGesture();
}

// Seeded once per thread from the platform's random device: NEW needs variety, not secrecy.
std::mt19937_64& seedGenerator()
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    return generator;
}
} // namespace

//==============================================================================
// Regions.

void QuillmereEditor::regionChipClicked (int slot)
{
    if (mirror.project.snapshot().findRegion (slot) != nullptr)
        session.selectRegion (slot);
}

void QuillmereEditor::regionSelected (int slot)
{
    session.selectRegion (slot);
}

void QuillmereEditor::regionBoundsChanged (int slot, double start, double end)
{
    session.modify ([slot, start, end] (ProjectState& project) {
        for (auto& region : project.regions)
            if (region.slot == slot)
                region.setBounds (start, end);
    });
}

void QuillmereEditor::grainPositionChanged (int slot, double position)
{
    session.modify ([slot, position] (ProjectState& project) {
        // A scanning region moves its own position; a drag on its handle must not fight it.
        for (auto& region : project.regions)
            if (region.slot == slot && scanModeOf (region.parameters.scanMode) == ScanMode::off)
                region.parameters.set (P::grainPosition, position);
    });
}

void QuillmereEditor::regionDrawn (int slot, double start, double end)
{
    if (slot < 0 || slot >= kRegionSlotCount)
        return;

    session.modify ([slot, start, end] (ProjectState& project) {
        const auto* selected = project.activeRegion();
        const auto parameters = selected != nullptr ? selected->parameters : RegionParameters {};
        const GrainRegion region (Uuid::random(), slot, start, end, true, false, parameters);
        project.regions.push_back (region);
        project.activeRegionID = region.id;
    });
}

std::optional<int> QuillmereEditor::freeRegionSlot() const
{
    const auto sound = mirror.project.snapshot();
    for (int slot = 0; slot < kRegionSlotCount; ++slot)
        if (sound.findRegion (slot) == nullptr)
            return slot;
    return std::nullopt;
}

void QuillmereEditor::addRegionClicked()
{
    if (const auto slot = freeRegionSlot())
        waveformView.setPendingRegion (*slot);
}

void QuillmereEditor::muteClicked()
{
    session.modify ([] (ProjectState& project) {
        if (auto* region = project.activeRegion())
            region->isEnabled = ! region->isEnabled;
    });
}

void QuillmereEditor::soloClicked()
{
    session.modify ([] (ProjectState& project) {
        if (auto* region = project.activeRegion())
            region->isSoloed = ! region->isSoloed;
    });
}

juce::PopupMenu QuillmereEditor::regionMenu (int slot) const
{
    const auto letter = slotLetter (slot);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Region " + letter);
    menu.addItem (1, "Select");
    menu.addItem (2, "Delete Region " + letter, mirror.project.regions.size() >= 2);
    return menu;
}

void QuillmereEditor::regionMenuResult (int slot, int result)
{
    if (result == 1)
    {
        session.selectRegion (slot);
    }
    else if (result == 2)
    {
        session.modify ([slot] (ProjectState& project) {
            // The menu offered deletion while another region existed; a project that lost
            // its other regions since keeps its last one.
            const bool another = std::any_of (project.regions.begin(), project.regions.end(),
                                              [slot] (const GrainRegion& r) { return r.slot != slot; });
            if (! another)
                return;
            std::erase_if (project.regions, [slot] (const GrainRegion& r) { return r.slot == slot; });
        });
    }
}

void QuillmereEditor::showRegionMenu (int slot)
{
    juce::Component::SafePointer<QuillmereEditor> editor (this);
    regionMenu (slot).showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [editor, slot] (int result) {
        if (auto* target = editor.getComponent())
            target->regionMenuResult (slot, result);
    });
}

void QuillmereEditor::playbackModeChanged (int index)
{
    session.modify ([index] (ProjectState& project) {
        if (auto* region = project.activeRegion())
            region->parameters.playbackMode = index == 1 ? PlaybackMode::grain : PlaybackMode::loop;
    });
}

//==============================================================================
// Transport and keyboard.

void QuillmereEditor::playClicked()
{
    auto& engines = processor.engineHost();
    const auto sounding = [&] { return engines.isPlaying() || session.isPerforming() || session.isMotionPlaying(); };

    // One chip stops whatever plays: the preview, latched regions and the recorded gesture.
    if (sounding())
    {
        engines.stopPlaying();
        session.releaseAllTouches (true);
        session.setMotionPlaying (false);
    }
    else
    {
        engines.startPlaying();
    }

    const bool on = sounding();
    if (playChip.on != on)
    {
        playChip.setOn (on);
        playChip.repaint();
    }
}

void QuillmereEditor::keysClicked()
{
    keysShown = ! keysShown;
    keysChip.setOn (keysShown);
    keyboard.setVisible (keysShown);
    const int change = keysShown ? kKeyboardHeight : -kKeyboardHeight;
    setBounds (getX(), getY(), getWidth(), getHeight() + change);
}

// The keyboard component presses and releases keys on the message thread; the ring has that
// thread as its single producer.
void QuillmereEditor::handleNoteOn (juce::MidiKeyboardState*, int, int note, float)
{
    processor.engineHost().uiMidiQueue().push (makeNoteOnMessage (note, kKeyboardVelocity, 0));
}

void QuillmereEditor::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    processor.engineHost().uiMidiQueue().push (makeNoteOffMessage (note, 0));
}

//==============================================================================
// Root note, seed, filter and sync.

juce::PopupMenu QuillmereEditor::rootNoteMenu() const
{
    const int root = mirror.project.global.rootNote;
    juce::PopupMenu menu;
    for (int octave = -1; octave <= 8; ++octave)
    {
        juce::PopupMenu notes;
        const int first = 12 * (octave + 2);
        for (int note = first; note <= std::min (first + 11, kHighestNote); ++note)
            notes.addItem (note + 1, noteName (note), true, note == root);
        menu.addSubMenu ("Octave " + juce::String (octave), notes);
    }
    return menu;
}

void QuillmereEditor::rootNoteMenuResult (int result)
{
    const int note = result - 1;
    if (note < kLowestRootNote || note > kHighestNote)
        return;
    session.modify ([note] (ProjectState& project) { project.global.rootNote = note; });
}

void QuillmereEditor::showRootNoteMenu()
{
    juce::Component::SafePointer<QuillmereEditor> editor (this);
    rootNoteMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rootChip), [editor] (int result) {
        if (auto* target = editor.getComponent())
            target->rootNoteMenuResult (result);
    });
}

void QuillmereEditor::newSeedClicked()
{
    auto* seed = hostParameterFor (P::pitchSeed);
    if (seed == nullptr)
        return;

    const auto old = static_cast<std::int64_t> (std::llround (plainValueOf (*seed)));
    std::uniform_int_distribution<std::int64_t> draw (0, kLargestSeedDraw);
    const auto next = ((old + 1 + draw (seedGenerator())) % kSeedCount + kSeedCount) % kSeedCount;
    writePlainValue (*seed, static_cast<double> (next));
}

void QuillmereEditor::filterTypeChanged (int index)
{
    if (auto* filter = hostSwitchParameter (processor.hostParameters(), kHostKindFilterType))
        writePlainValue (*filter, static_cast<double> (index));
}

void QuillmereEditor::syncClicked()
{
    auto* sync = hostSwitchParameter (processor.hostParameters(), kHostKindTempoOn);
    if (sync == nullptr)
        return;
    // The host's own value decides, not the mirror, which lags it by up to one pull.
    sync->beginChangeGesture();
    sync->setValueNotifyingHost (sync->getValue() >= 0.5f ? 0.0f : 1.0f);
    sync->endChangeGesture();
}

} // namespace quillmere::plugin
