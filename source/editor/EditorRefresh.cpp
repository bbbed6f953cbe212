// How the window follows the Session (refresh, on every change message) and the engine
// (the 16 ms timer), and what the destructor's order rests on.
#include "editor/QuillmereEditor.h"

#include "ui/Theme.h"

#include "model/ParameterChoices.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{

namespace
{
// The parameters whose knob may show a tempo-synced variant, in the order of pageEnablement.
constexpr std::array<SynthesisParameter, 7> kSyncableParameters {
    SynthesisParameter::grainSize, SynthesisParameter::grainDensity, SynthesisParameter::speed,
    SynthesisParameter::scanRate,  SynthesisParameter::lfo1Rate,     SynthesisParameter::lfo2Rate,
    SynthesisParameter::delayTime,
};

// Converts the engine's frame counts into fractions of the source length by dividing by frames;
// for example, a playhead at frame 24000 of 48000 becomes 0.5. The caller keeps frames at least 1.
WaveformView::SlotDisplay slotDisplayOf (const GrainEngine::RegionDisplayState& state, double frames)
{
    WaveformView::SlotDisplay display;
    if (state.playhead)
        display.playhead = static_cast<double> (*state.playhead) / frames;
    display.activeGrains = state.activeGrains;
    // The engine reports a latest grain once its region has spawned one.
    display.hasGrain = state.spawnCounter > 0;
    display.grainSerial = state.spawnCounter;
    display.grainCentre = static_cast<double> (state.latestGrainCentre) / frames;
    display.grainWidth = static_cast<double> (state.latestGrainSpan) / frames;
    display.grainPan = static_cast<double> (state.latestGrainPan);
    display.grainReversed = state.latestGrainReversed;
    display.grainLength = state.latestGrainSeconds;
    // The grain position pair is filled only when the engine reports both the position and its
    // jitter; otherwise the display keeps its default.
    if (state.grainPosition && state.positionJitter)
        display.grainPosition = std::pair<double, double> { *state.grainPosition, *state.positionJitter };
    display.scanPosition = state.scanPosition;
    return display;
}
} // namespace

// The double modulo maps negative notes into 0..11, and the octave is note / 12 − 2; for example,
// note 60 gives index 0 and octave 3, so "C3", and note 0 gives "C-2".
juce::String QuillmereEditor::noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int index = ((note % 12) + 12) % 12;
    return juce::String (names[index]) + juce::String (note / 12 - 2);
}

// Returns one flag per entry of kSyncableParameters, all false while tempo sync is off. With no
// active region, default parameters are tested.
std::array<bool, 7> QuillmereEditor::pageEnablement (const ProjectState& project)
{
    std::array<bool, 7> flags {};
    const auto& global = project.global;
    if (! global.tempoOn)
        return flags;

    const auto* region = project.activeRegion();
    const auto parameters = region != nullptr ? region->parameters : RegionParameters {};
    // The overlap mode links length and spawn rate only in grain mode.
    const auto link = parameters.playbackMode == PlaybackMode::grain ? sizeRateLinkOf (parameters.overlapMode)
                                                                     : SizeRateLink::free;

    // In grain mode, a parameter whose value follows the other through the overlap link keeps its
    // flag false and is never reported as synced.
    for (std::size_t k = 0; k < kSyncableParameters.size(); ++k)
    {
        const auto p = kSyncableParameters[k];
        if (p == SynthesisParameter::grainSize && link == SizeRateLink::sizeFollowsRate)
            continue;
        if (p == SynthesisParameter::grainDensity && link == SizeRateLink::rateFollowsSize)
            continue;
        flags[k] = isSynced (p, parameters, global);
    }
    return flags;
}

void QuillmereEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh (false);
}

// refresh(true) forces a full repaint and a rebuild of the knob pages.
void QuillmereEditor::refresh (bool initial)
{
    // The old project and texts are copied before the mirror is overwritten, because the rebuild
    // and repaint decisions below compare against them.
    const auto previousProject = mirror.project;
    const auto previousError = mirror.errorText;
    const auto previousNotice = mirror.noticeText;

    mirror = session.snapshot();
    // The revision is kept as a signed 64-bit value so it can be compared with lastRevision.
    const bool changed = initial || static_cast<std::int64_t> (mirror.revision) != lastRevision;
    lastRevision = static_cast<std::int64_t> (mirror.revision);

    waveformView.setProjectState (mirror.audio, mirror.project);

    const auto& project = mirror.project;
    const auto sound = project.snapshot();
    const auto* selected = project.activeRegion();
    const bool busy = session.isBusy();
    const auto status = mirror.sourceStatus;

    for (int slot = 0; slot < 4; ++slot)
    {
        auto& chip = regionChips[static_cast<std::size_t> (slot)];
        chip.setEnabled (sound.findRegion (slot) != nullptr);
        chip.setOn (sound.activeSlot == slot);
    }

    // "+" needs a free slot among the four and a loaded or missing source.
    addRegionChip.setEnabled (sound.regionCount < 4 && status != SourceStatus::none);
    muteChip.setEnabled (selected != nullptr);
    soloChip.setEnabled (selected != nullptr);
    muteChip.setOn (selected != nullptr && ! selected->isEnabled);
    soloChip.setOn (selected != nullptr && selected->isSoloed);

    modeControl.setEnabled (selected != nullptr);
    modeControl.setColour (theme().accent);
    // Index 1 is grain mode; loop mode and no selection both show index 0.
    modeControl.setSelected (selected != nullptr && selected->parameters.playbackMode == PlaybackMode::grain ? 1 : 0);

    playChip.setOn (processor.engineHost().isPlaying() || session.isPerforming() || session.isMotionPlaying());

    filterControl.setSelected (static_cast<int> (project.global.filterType));
    updateEffectIndicators();
    syncChip.setOn (project.global.tempoOn);
    tempoControl.refresh();
    rootChip.setText ("ROOT  " + noteName (project.global.rootNote));
    latchChip.setOn (project.triggerMode.has_value() && *project.triggerMode == TriggerMode::latch);

    motionChip.setVisible (project.motionRecording().has_value());
    motionChip.setOn (session.isMotionPlaying());

    // The empty-state and locate chips stay hidden while the session is busy, whatever the source
    // status.
    saveProjectChip.setEnabled (! busy && ! session.isSaving() && status != SourceStatus::none);
    emptyLoadProjectChip.setVisible (! busy && status == SourceStatus::none);
    emptyLoadAudioChip.setVisible (! busy && status == SourceStatus::none);
    locateAudioChip.setVisible (! busy && status == SourceStatus::missing);

    const auto* previousSelected = previousProject.activeRegion();
    // The knob pages are rebuilt only when their layout can differ: a selection appears or
    // vanishes, the synced pages change, or the selected slot, playback mode or pitch behaviour
    // changes. Value edits alone leave the pages as they are.
    bool rebuild = initial || (selected != nullptr) != (previousSelected != nullptr)
                || pageEnablement (project) != pageEnablement (previousProject);
    if (! rebuild && selected != nullptr && previousSelected != nullptr)
        rebuild = selected->slot != previousSelected->slot
               || selected->parameters.playbackMode != previousSelected->parameters.playbackMode
               || selected->parameters.pitchBehavior != previousSelected->parameters.pitchBehavior;
    if (rebuild)
        rebuildKnobPages();

    // Only a new revision or new status texts change what lies outside the waveform.
    if (! changed && mirror.errorText == previousError && mirror.noticeText == previousNotice)
        repaint (waveformArea);
    else
        repaint();
}

// Runs on the editor's timer to poll state that sends no change message: knob values, the toast's
// lifetime and the engine's live display.
void QuillmereEditor::timerCallback()
{
    for (auto& knob : sourceKnobs)
        knob->refresh();
    for (auto& knob : soundKnobs)
        knob->refresh();

    if (tempoControl.isVisible())
        tempoControl.refresh();

    if (toastText.isNotEmpty())
    {
        // The toast's area is repainted every tick while it shows. The text is cleared after 3
        // seconds, and the queued repaint then erases it.
        repaint (toastBounds().expanded (2.0f).getSmallestIntegerContainer());
        if (nowSeconds() - toastStart > 3.0)
            toastText.clear();
    }

    auto& engines = processor.engineHost();
    auto* engine = engines.currentEngine();
    std::optional<double> transportTime;
    if (engine != nullptr && engine->isSounding())
    {
        const auto& source = engine->source();
        // A missing or empty source counts as 1 frame, so slotDisplayOf never divides by zero.
        const double frames = static_cast<double> (std::max<std::int64_t> (1, source != nullptr ? source->frameCount() : 0));
        std::array<std::optional<WaveformView::SlotDisplay>, kRegionSlotCount> displays;
        for (int slot = 0; slot < kRegionSlotCount; ++slot)
            displays[static_cast<std::size_t> (slot)] = slotDisplayOf (engine->regionDisplayState (slot), frames);

        // The live output changes only when the scope has a new block; otherwise the last one
        // stays on screen.
        if (const auto block = engine->outputScope().takeLatest())
            waveformView.setLiveOutput ({ *block, true });
        waveformView.setPlayheads (displays);
        transportTime = engine->playbackPosition();
    }
    else
    {
        // The live output is cleared only if it is shown, so an idle engine does not reset the
        // view every tick.
        if (waveformView.isLiveOutputShown())
            waveformView.setLiveOutput ({});
        waveformView.setPlayheads ({});
        // A stopped engine still reports its playback position, so the transport time stays
        // visible.
        if (engine != nullptr)
            transportTime = engine->playbackPosition();
    }

    waveformView.setTransportTime (transportTime);
    waveformView.setEngineTempo (engine != nullptr ? engine->displayedTempo() : std::nullopt);

    const bool performing = session.isPerforming() || session.isMotionPlaying();
    waveformView.setGrainHandleDimmed (performing);

    // The play chip is updated here as well as in refresh, because engine playback can stop
    // without a Session change message.
    const bool playing = engines.isPlaying() || performing;
    playChip.setOn (playing);
    playChip.setText (playing ? "STOP" : "PLAY");

    // The repaint is clipped to the local bounds, so only the visible part of the footer is
    // redrawn.
    repaint (footerArea.getIntersection (getLocalBounds()));
}

} // namespace quillmere::plugin
