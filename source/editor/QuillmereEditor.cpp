// The editor's construction: every control with its text, tooltip, style and handler, the
// keyboard, the window's size rules, and the destructor.
#include "editor/QuillmereEditor.h"

#include "ui/InterfaceFont.h"
#include "ui/Theme.h"

#include "engine/host/HostParameterTable.h"
#include "model/ParameterCatalog.h"

#include <algorithm>

namespace quillmere::plugin
{

namespace
{
// Width in pixels of each on-screen key, passed to setKeyWidth as a float; 36 is the MIDI note at
// the keyboard's left edge, which noteName writes as "C1".
constexpr int kKeyWidth = 18;
constexpr int kLowestVisibleKey = 36;
// How long, in milliseconds, the pointer rests on a control before the TooltipWindow shows its
// tooltip.
constexpr int kTooltipDelayMs = 600;
// Period of the editor's timer: 16 ms gives about 62 calls of timerCallback per second.
constexpr int kTimerIntervalMs = 16;

// An empty tooltip leaves the chip's tooltip untouched. That is why the empty state's chips and
// LATCH, set up without one, show none.
void setUpChip (Chip& chip, const juce::String& text, int style, const juce::String& tooltip = {})
{
    chip.setText (text);
    chip.setStyle (style);
    if (tooltip.isNotEmpty())
        chip.setTooltip (tooltip);
}

// Each label is decoded as UTF-8 and keeps its place, so a segment's index is its position in the
// list; the onChange handlers receive that index.
juce::StringArray segmentsOf (std::initializer_list<const char*> labels)
{
    juce::StringArray segments;
    for (const auto* label : labels)
        segments.add (juce::String::fromUTF8 (label));
    return segments;
}
} // namespace

// The initialisers run in the header's member order, not in the order written here. keyboardState
// is declared before keyboard, so the keyboard gets a reference to a constructed state.
QuillmereEditor::QuillmereEditor (QuillmereProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      session (owner.session()),
      keyboard (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      tooltipWindow (this, kTooltipDelayMs)
{
    // A reference to the theme, used below for the region, amber and keyboard colours.
    const auto& style = theme();

    // Header.
    setUpChip (presetsChip, "PRESETS", 1,
               juce::String::fromUTF8 ("Load one of Quillmere's forty factory sounds. The project's regions, source and root note stay."));
    setUpChip (loadAudioChip, "LOAD AUDIO", 1,
               "Start from an audio file: region A over all of it, every setting at its default.");
    setUpChip (loadProjectChip, "LOAD PROJECT", 2,
               "Load a project shared from Quillmere on iPhone or iPad: a .quillmere file.");
    setUpChip (saveProjectChip, "SAVE PROJECT", 1,
               "Save this sound as a .quillmere project to open in Quillmere on iPhone, iPad or another computer.");
    setUpChip (importChip, "IMPORT FROM PHONE", 1,
               "Import a project from Quillmere on your iPhone or iPad: scan the code it shows.");
    // The QR icon marks the phone import chip; the other header chips carry text only.
    importChip.setIcon (qrIcon());
    presetsChip.onClick = [this] { showPresetMenu(); };
    loadAudioChip.onClick = [this] { chooseAudio (false); };
    loadProjectChip.onClick = [this] { chooseProject(); };
    saveProjectChip.onClick = [this] { showSaveMenu(); };
    importChip.onClick = [this] { openTransferPanel(); };
    // addAndMakeVisible puts each child in front of those added before it. The order of these
    // calls is therefore the editor's stacking order, from back to front.
    for (auto* chip : { &presetsChip, &loadAudioChip, &loadProjectChip, &saveProjectChip, &importChip })
        addAndMakeVisible (*chip);
    addAndMakeVisible (waveformView);

    // The overlay draws through the editor's paintStatusLayers. It is added after the waveform and
    // before the empty-state chips, so it lies over the waveform but under the chips that act on
    // its cards.
    statusOverlay.paintLayers = [this] (juce::Graphics& g) { paintStatusLayers (g); };
    addAndMakeVisible (statusOverlay);

    // The waveform's callbacks.
    waveformView.onRegionSelected = [this] (int slot) { regionSelected (slot); };
    waveformView.onRegionBounds = [this] (int slot, double start, double end) { regionBoundsChanged (slot, start, end); };
    waveformView.onGrainPosition = [this] (int slot, double position) { grainPositionChanged (slot, position); };
    waveformView.onRegionDrawn = [this] (int slot, double start, double end) { regionDrawn (slot, start, end); };
    waveformView.onRegionMenu = [this] (int slot) { showRegionMenu (slot); };
    // A touch reports the region slot it began on; later moves and its end carry no slot.
    waveformView.onTouchBegan = [this] (int slot, PerformanceTouch touch) { touchBegan (slot, touch); };
    waveformView.onTouchMoved = [this] (PerformanceTouch touch) { touchMoved (touch); };
    // touchEnded receives whether the pointer only tapped rather than dragged.
    waveformView.onTouchEnded = [this] (bool tapped) { touchEnded (tapped); };

    // The empty state's calls to action.
    setUpChip (emptyLoadProjectChip, "LOAD PROJECT", 2);
    // These three chips are added hidden with addChildComponent. LOCATE AUDIO calls chooseAudio
    // with true, the two LOAD AUDIO chips with false.
    setUpChip (emptyLoadAudioChip, "LOAD AUDIO", 1);
    setUpChip (locateAudioChip, juce::String::fromUTF8 ("LOCATE AUDIO…"), 2);
    emptyLoadProjectChip.onClick = [this] { chooseProject(); };
    emptyLoadAudioChip.onClick = [this] { chooseAudio (false); };
    locateAudioChip.onClick = [this] { chooseAudio (true); };
    for (auto* chip : { &emptyLoadProjectChip, &emptyLoadAudioChip, &locateAudioChip })
        addChildComponent (*chip);

    // Region chips A to D.
    for (int slot = 0; slot < 4; ++slot)
    {
        // slot runs from 0 to 3 and indexes both regionChips and the theme's regionColours.
        auto& chip = regionChips[static_cast<std::size_t> (slot)];
        // The letter is 'A' plus the slot: slot 2 gives 'C'.
        const auto letter = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + slot));
        setUpChip (chip, letter, 0, "Region " + letter + ". Notes play the selected region; its knobs carry its letter.");
        chip.setColour (style.regionColours[static_cast<std::size_t> (slot)]);
        chip.setFont (uiFont (13.0f, 4));
        // slot is captured by value, so each chip reports its own slot rather than the loop's last
        // value.
        chip.onClick = [this, slot] { regionChipClicked (slot); };
        addAndMakeVisible (chip);
    }

    // Toolbar.
    setUpChip (addRegionChip, "+", 1, "Add a region: drag across the waveform where it should be.");
    addRegionChip.setFont (uiFont (16.0f, 2));
    setUpChip (muteChip, "M", 0, "Mute the selected region: it never sounds, whatever would play it.");
    setUpChip (soloChip, "S", 0,
               "Solo the selected region: while any region is soloed, only soloed ones are heard.");
    soloChip.setColour (style.amber);
    // Index 0 is LOOP and 1 is GRAIN; playbackModeChanged receives that index.
    modeControl.setSegments (segmentsOf ({ "LOOP", "GRAIN" }));
    setUpChip (playChip, "PLAY", 0,
               "Play every region from its start. While playing, stop the preview, latched regions and recorded motion.");
    setUpChip (keysChip, "KEYS", 0, "An on-screen keyboard. The host's MIDI plays Quillmere too.");
    setUpChip (performChip, "PERFORM", 0,
               "Play regions by dragging on the waveform, using the project's saved X/Y mappings.");
    setUpChip (latchChip, "LATCH", 0);
    setUpChip (motionChip, "MOTION", 0,
               "Play the gesture recorded in this project, looping its saved X/Y movement.");
    setUpChip (recordChip, "REC XY", 0,
               "Arm gesture recording, then drag a region. Release to keep up to 60 seconds of motion in the project.");
    setUpChip (mappingChip, "X / Y", 1, "Choose the X and Y parameters for the active region's playback mode.");

    addRegionChip.onClick = [this] { addRegionClicked(); };
    muteChip.onClick = [this] { muteClicked(); };
    soloChip.onClick = [this] { soloClicked(); };
    modeControl.onChange = [this] (int index) { playbackModeChanged (index); };
    playChip.onClick = [this] { playClicked(); };
    keysChip.onClick = [this] { keysClicked(); };
    performChip.onClick = [this] { performClicked(); };
    latchChip.onClick = [this] { latchClicked(); };
    motionChip.onClick = [this] { motionClicked(); };
    recordChip.onClick = [this] { recordClicked(); };
    mappingChip.onClick = [this] { showMappingMenu(); };

    // The list names its element type because Chip and SegmentedControl pointers together cannot
    // deduce one initializer_list type.
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &addRegionChip, &muteChip, &soloChip, &modeControl, &playChip, &keysChip, &performChip })
        addAndMakeVisible (*control);
    // The perform-mode chips start hidden with addChildComponent.
    for (auto* chip : { &latchChip, &motionChip, &recordChip, &mappingChip })
        addChildComponent (*chip);

    // Page controls.
    sourcePageControl.setSegments (segmentsOf ({ "MAIN", "CLOUD", "PITCH", "MORE" }));
    sourcePageControl.setCompact();
    sourcePageControl.setName ("Source pages");
    soundPageControl.setSegments (segmentsOf ({ "TONE", "LFO 1", "LFO 2", "FX", "NOTES", "TEMPO" }));
    soundPageControl.setCompact();
    soundPageControl.setName ("Sound pages");
    sourcePageControl.onChange = [this] (int index) { sourcePageChanged (index); };
    soundPageControl.onChange = [this] (int index) { soundPageChanged (index); };
    addAndMakeVisible (sourcePageControl);
    addAndMakeVisible (soundPageControl);

    // The widgets of single pages.
    filterControl.setSegments (segmentsOf ({ "OFF", "LP", "BP", "HP" }));
    filterControl.setCompact();
    filterControl.onChange = [this] (int index) { filterTypeChanged (index); };

    rootChip.setTooltip ("The root note: the MIDI note that plays a region at its own pitch. Other notes transpose by PITCH, keeping the timing.");
    rootChip.onClick = [this] { showRootNoteMenu(); };

    setUpChip (syncChip, "SYNC", 0,
               "Sync to tempo: the synced controls play in divisions of the BPM. Off, they run free at their own rates.");
    syncChip.onClick = [this] { syncClicked(); };

    // The tempo control's callbacks are set only when the host has a tempo parameter; otherwise
    // they stay unset.
    if (auto* tempoParameter = hostParameterFor (SynthesisParameter::tempo))
    {
        // The host value is clamped to 0..1 before conversion, then snapped to a legal value of
        // the parameter's range, so the control only sees values the range allows.
        tempoControl.getTempo = [tempoParameter] {
            const auto& range = tempoParameter->getNormalisableRange();
            return static_cast<double> (
                range.snapToLegalValue (range.convertFrom0to1 (std::clamp (tempoParameter->getValue(), 0.0f, 1.0f))));
        };
        // The bpm is snapped in the plain range first and then normalised. setValueNotifyingHost
        // then tells the host of the change.
        tempoControl.applyTempo = [tempoParameter] (double bpm) {
            const auto& range = tempoParameter->getNormalisableRange();
            tempoParameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (bpm))));
        };
        // beginGesture and endGesture bracket a drag, so the host records the tempo changes in
        // between as one gesture.
        tempoControl.beginGesture = [tempoParameter] { tempoParameter->beginChangeGesture(); };
        tempoControl.endGesture = [tempoParameter] { tempoParameter->endChangeGesture(); };
    }

    setUpChip (newSeedChip, "NEW", 1,
               "New pitch sequence: other notes chosen by the same behavior. The seed is saved with the project.");
    newSeedChip.onClick = [this] { newSeedClicked(); };

    // Effect pages are indexed in this order: LAYERS 0 through REVERB 5; effectPageChanged
    // receives that index.
    effectControl.setSegments (segmentsOf ({ "LAYERS", "DRIVE", "CHORUS", "DIFFUSE", "DELAY", "REVERB" }));
    effectControl.setName ("Effects");
    effectControl.setCompact();
    effectControl.onChange = [this] (int index) { effectPageChanged (index); };
    setUpChip (effectOnChip, "ON", 0, juce::String::fromUTF8 ("Switch the chosen effect on or off. Off, it's bypassed, without a click."));
    effectOnChip.onClick = [this] { effectOnClicked(); };
    layerControl.setSegments (segmentsOf ({ "MAIN", "AIR", "BODY", "SHIMMER" }));
    layerControl.setName ("Layers");
    layerControl.setCompact();
    layerControl.onChange = [this] (int index) { layerPageChanged (index); };
    setUpChip (layerOnChip, "ON", 0,
               "Switch this layer on or off. MAIN is the sound itself; AIR, BODY and SHIMMER are copies at other pitches.");
    layerOnChip.onClick = [this] { layerOnClicked(); };

    // The widgets of single pages are added hidden with addChildComponent.
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &filterControl, &rootChip, &syncChip, &tempoControl, &newSeedChip, &effectControl, &effectOnChip,
             &layerControl, &layerOnChip })
        addChildComponent (*control);

    // The on-screen keyboard.
    keyboardState.addListener (this);
    keyboard.setKeyWidth (static_cast<float> (kKeyWidth));
    keyboard.setLowestVisibleKey (kLowestVisibleKey);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, style.keyWhite);
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, style.keyBlack);
    keyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, style.keySeparator);
    // Keys held down show region A's colour at alpha 0xCC (about 80 %), and hovered keys show it
    // at 0x40 (about 25 %).
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, style.regionColours[0].withAlpha ((juce::uint8) 0xCC));
    keyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
                        style.regionColours[0].withAlpha ((juce::uint8) 0x40));
    // A transparent shadow colour stops the keyboard from drawing its top shadow.
    keyboard.setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentBlack);
    // The keyboard starts hidden, in step with keysShown being false.
    addChildComponent (keyboard);

    // The window. setSize lays everything out.
    setResizable (true, true);
    // The window may be resized between 880×600 and 2000×1400; the initial size of 1060×690 lies
    // inside those limits.
    setResizeLimits (880, 600, 2000, 1400);
    setSize (1060, 690);

    // The listener is registered before the first refresh and before the timer starts, so the
    // mirror is filled before any timer tick reads it.
    session.addChangeListener (this);
    refresh (true);
    startTimer (kTimerIntervalMs);
}

QuillmereEditor::~QuillmereEditor()
{
    // The timer stops first, so timerCallback cannot run while the editor is being torn down.
    stopTimer();
    session.releaseAllTouches (false);
    // Both listeners are removed here, before the members go, so neither keyboardState nor the
    // session calls back into an editor being destroyed.
    keyboardState.removeListener (this);
    session.removeChangeListener (this);
}

//==============================================================================
bool QuillmereEditor::inGrainMode() const noexcept
{
    // With no region selected, the answer is false.
    const auto* region = selectedRegion();
    return region != nullptr && region->parameters.playbackMode == PlaybackMode::grain;
}

RegionParameters QuillmereEditor::selectedParameters() const noexcept
{
    const auto* region = selectedRegion();
    // The result is returned by value: the region's parameters, or default-constructed ones when
    // nothing is selected.
    return region != nullptr ? region->parameters : RegionParameters {};
}

double QuillmereEditor::currentTempo() const
{
    // Either step can fail: there may be no current engine, or an engine may report no tempo. In
    // both cases the project's stored tempo is used instead.
    if (const auto* engine = processor.engineHost().currentEngine())
        if (const auto tempo = engine->displayedTempo())
            return *tempo;
    return mirror.project.global.tempo;
}

juce::RangedAudioParameter* QuillmereEditor::hostParameterFor (SynthesisParameter p) const noexcept
{
    // find can return null; callers such as the constructor's tempo binding test the result before
    // using it.
    return processor.hostParameters().find (p);
}

double QuillmereEditor::hostValueOffset (SynthesisParameter p) noexcept
{
    // For a choice parameter, the range minimum shifts the host's 0-based index onto the
    // parameter's own values. If a range starts at 1, host value 0 becomes 1. Other parameters get
    // an offset of 0.
    return isChoice (p) ? parameterRange (p).min : 0.0;
}

} // namespace quillmere::plugin
