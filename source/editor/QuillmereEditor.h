// The plug-in window: header, waveform, toolbar, the two knob rows with their pages, the
// on-screen keyboard and the footer, all following the Session.
#pragma once

#include "editor/KnobPageState.h"
#include "editor/PerformState.h"
#include "editor/StatusOverlay.h"

#include "ui/Chip.h"
#include "ui/InterfaceLookAndFeel.h"
#include "ui/Knob.h"
#include "ui/KnobBinding.h"
#include "ui/SegmentedControl.h"
#include "ui/TempoControl.h"
#include "ui/WaveformView.h"

#include "plugin/processor/QuillmereProcessor.h"
#include "plugin/session/Session.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::plugin
{

// Message thread only, like every component: the constructor, the handlers, refresh and the
// 16 ms timer all run there. The editor keeps no sound of its own: `mirror` is the last copy
// of the Session, and every write leaves through Session::modify or a host parameter inside
// a change gesture, never both for one setting.
//
// Its state is private; tests reach the controls and the state behind them through
// EditorTestView alone.
class QuillmereEditor final : public juce::AudioProcessorEditor,
                              public juce::FileDragAndDropTarget,
                              public juce::ChangeListener,
                              public juce::Timer,
                              public juce::MidiKeyboardState::Listener
{
public:
    explicit QuillmereEditor (QuillmereProcessor& owner);
    // Ends the pointer's touches (latched regions keep sounding), stops listening, then lets
    // the members go in reverse order.
    ~QuillmereEditor() override;

    //==========================================================================
    // Component.
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // File drops.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The Session's change messages.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Every 16 ms: knob values, the tempo, the toast and the engine's live display.
    void timerCallback() override;

    // The on-screen keyboard.
    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

private:
    friend class EditorTestView;

    //==========================================================================
    // Layout (EditorLayout.cpp).
    void layoutKnobs();

    //==========================================================================
    // Painting, overlays and toast (EditorPainting.cpp).

    // Replaces any toast at once and restarts its 3 s life.
    void showToast (const juce::String& text);
    juce::Rectangle<float> toastBounds() const;
    // "48 kHz", "44.1 kHz"; an en dash for a rate of 0 or below.
    static juce::String formatKilohertz (double rateHz);
    // What the header's lower line, the footer's left side, the card over the waveform and
    // the status strip say, from the mirror and the Session's flags.
    juce::String headerDetailText() const;
    juce::String footerText() const;
    // Where the header's name and detail lines go, beside the title, from its top.
    juce::Rectangle<float> headerTextColumn() const;
    // The project's name in the header and the footer's left side, as they are drawn: laid out
    // in reading order, a name in another script kept in its place (ReadingOrderText.h).
    juce::GlyphArrangement headerNameLine() const;
    juce::GlyphArrangement footerLine() const;
    struct StatusCard
    {
        juce::String title, body;
        // The scrim behind it, from this far above the title, this high; none (height 0) for
        // the empty project's card, whose chips complete it.
        float backgroundAbove = 0.0f;
        float backgroundHeight = 0.0f;
    };
    std::optional<StatusCard> statusCard() const;
    struct StatusStrip
    {
        juce::String text;
        juce::Colour colour;
    };
    std::optional<StatusStrip> statusStrip() const;
    // The toast, then (without a transfer panel) the card, the drag highlight and the status
    // strip, in that order. Drawn by `statusOverlay` beneath the chips that belong with them.
    void paintStatusLayers (juce::Graphics& g);
    void paintToast (juce::Graphics& g);
    // Seconds of the high-resolution counter.
    static double nowSeconds();

    //==========================================================================
    // Refresh and timer (EditorRefresh.cpp).

    // Copies the Session into `mirror` and sets every widget from it; rebuilds the knob pages
    // when the selection, its slot, mode or pitch behaviour, or the synced variants changed.
    void refresh (bool initial);
    // "C3" for 60, "C-2" for 0.
    static juce::String noteName (int note);
    // For grainSize, grainDensity, speed, scanRate, lfo1Rate, lfo2Rate and delayTime, in that
    // order: whether the knob shows its tempo-synced variant.
    static std::array<bool, 7> pageEnablement (const ProjectState& project);

    //==========================================================================
    // Knob bindings, hints and tempo sync (KnobBindings.cpp). Every callable of a binding
    // reads `mirror` when called, never when the binding is made.
    KnobBinding bindingFor (SynthesisParameter p);
    juce::String disabledHint (SynthesisParameter p) const;
    bool isActive (SynthesisParameter p) const { return disabledHint (p).isEmpty(); }
    bool syncEligible (SynthesisParameter p) const;
    std::optional<bool> syncStateFor (SynthesisParameter p) const;
    // Switches tempo sync of a rate parameter (or of the rate behind a sync division),
    // converting the value so that the sound keeps its length.
    void toggleSync (SynthesisParameter p);
    struct LinkedTiming
    {
        double interval = 0.0; // seconds between grain onsets
        double length = 0.0;   // seconds
    };
    LinkedTiming linkedTiming() const;
    void setLinkedValue (SynthesisParameter p, double x);
    // Through the host parameter inside its own gesture, else through Session::modify.
    void setParameterValue (SynthesisParameter p, double v);

    //==========================================================================
    // Knob pages and effect indicators (KnobPages.cpp).
    void rebuildKnobPages();
    SynthesisParameter displayedParameter (SynthesisParameter p) const;
    void syncKnobRow (std::vector<std::unique_ptr<Knob>>& row, const std::vector<SynthesisParameter>& list);
    std::vector<SynthesisParameter> sourceRowParameters() const;
    std::vector<SynthesisParameter> soundRowParameters() const;
    void updateEffectIndicators();
    // The page switches.
    void sourcePageChanged (int index);
    void soundPageChanged (int index);
    void effectPageChanged (int index);
    void layerPageChanged (int index);

    //==========================================================================
    // Handlers wired in the constructor: projects and audio in EditorProjectActions.cpp,
    // effect switches in EditorEffectControls.cpp, regions, transport and tempo in
    // EditorRegionControls.cpp, perform mode and gestures in EditorPerformControls.cpp.
    void showPresetMenu();
    void chooseAudio (bool locate);
    void chooseProject();
    void showSaveMenu();
    void chooseExport (bool withAudio);
    void openTransferPanel();
    void closeTransferPanelAsync();

    // The parts of the preset and save menus and of the file dialogs, apart from showing
    // them, so that tests can walk a menu and answer a dialog without a display
    // (EditorProjectActions.cpp). A result handler runs on the message thread with the editor
    // alive; menus answer with an item id, 0 when dismissed.
    juce::PopupMenu buildPresetMenu() const;
    void presetChosen (int result);
    juce::PopupMenu buildSaveMenu() const;
    void saveChosen (int result);
    // The file the save dialog offers: the project's name made safe, in the documents folder.
    juce::File defaultExportFile() const;
    // What a file chosen in the save dialog is saved as: its extension forced to "quillmere".
    static juce::File exportTarget (const juce::File& chosen);
    void exportChosen (const juce::File& chosen, bool withAudio);
    void projectChosen (const juce::File& chosen);
    void audioChosen (const juce::File& chosen, bool locate);
    // Asks whether an existing file may be replaced and answers true for Overwrite. Empty, the
    // editor shows JUCE's OK/Cancel box with replaceQuestion; tests, which have no display,
    // answer it themselves.
    std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)> askToReplace;
    // The box's question, in the words of JUCE's own chooser so that both read alike, with the
    // path set apart as a name the program did not write.
    static juce::String replaceQuestion (const juce::File& existing);

    void regionChipClicked (int slot);
    void regionSelected (int slot);
    void regionBoundsChanged (int slot, double start, double end);
    void grainPositionChanged (int slot, double position);
    void regionDrawn (int slot, double start, double end);
    void showRegionMenu (int slot);
    void addRegionClicked();
    void muteClicked();
    void soloClicked();
    void playbackModeChanged (int index);
    void playClicked();
    void keysClicked();
    void showRootNoteMenu();
    void newSeedClicked();
    void filterTypeChanged (int index);
    void syncClicked();

    void performClicked();
    void latchClicked();
    void motionClicked();
    void recordClicked();
    void showMappingMenu();
    void touchBegan (int slot, PerformanceTouch touch);
    void touchMoved (PerformanceTouch touch);
    void touchEnded (bool tapped);
    // Ends an armed or running recording, keeping the gesture when it is worth a loop.
    void finishMotion();

    void effectOnClicked();
    void layerOnClicked();

    //==========================================================================
    // Helpers shared by the files above.

    // The selected region of the mirrored project, or null.
    const GrainRegion* selectedRegion() const noexcept { return mirror.project.activeRegion(); }
    // A region is selected and plays as grains.
    bool inGrainMode() const noexcept;
    // The selected region's parameters, or the defaults when none is selected.
    RegionParameters selectedParameters() const noexcept;
    // The engine's displayed tempo when an engine reports one, else the project's tempo.
    double currentTempo() const;
    // The host object of the first kind-0 row of the parameter, or null.
    juce::RangedAudioParameter* hostParameterFor (SynthesisParameter p) const noexcept;
    // Added to the host's value of a choice parameter: its range's minimum (the host counts
    // choices from 0).
    static double hostValueOffset (SynthesisParameter p) noexcept;

    //==========================================================================
    // Regions, transport, perform mode and gestures (EditorRegionControls.cpp,
    // EditorPerformControls.cpp). Each menu is built by one function and answered by another,
    // so that the show functions only join the two; a result may arrive after the project
    // changed and reads the project afresh.

    // The lowest slot without a region in the mirror, or none when all four are taken.
    std::optional<int> freeRegionSlot() const;
    // "Region A": Select (1), and Delete Region A (2), enabled with two regions or more.
    juce::PopupMenu regionMenu (int slot) const;
    void regionMenuResult (int slot, int result);
    // Ten octave submenus of the notes 12..127, item id note + 1, the root note ticked.
    juce::PopupMenu rootNoteMenu() const;
    void rootNoteMenuResult (int result);

    // What the X / Y menu was opened on. Its result edits the mapping of this mode, reading
    // item ids against this parameter list, even when the selection changed in between.
    struct MappingMenuContext
    {
        PlaybackMode mode = PlaybackMode::loop;
        std::vector<SynthesisParameter> parameters;
    };
    // Without a selected region, none.
    std::optional<MappingMenuContext> mappingMenuContext() const;
    // Submenus "X parameter" (ids 1..) and "Y parameter" (ids 101..), each ending in
    // "Invert direction" (501, 502); then "Reset mappings for this mode" (503).
    juce::PopupMenu mappingMenu (const MappingMenuContext& context) const;
    void mappingMenuResult (const MappingMenuContext& context, int result);
    // Milliseconds of the high-resolution counter, the clock of gesture recording.
    static double nowMilliseconds();

    //==========================================================================
    // Members, in the order of construction. They are destroyed in reverse, and the destructor
    // relies on that: the knobs and controls go before the waveform view, the view before an
    // open transfer panel, and all of them before the mirror. A new member keeps to it.

    // First, so that it is the default look-and-feel before anything is made and stays so
    // until every child, dialog, menu and tooltip of the editor has gone.
    DefaultInterfaceLookAndFeel interfaceLookAndFeel;

    QuillmereProcessor& processor;
    Session& session;
    SessionSnapshot mirror;
    std::int64_t lastRevision = -1;

    Chip presetsChip, loadAudioChip, loadProjectChip, saveProjectChip, importChip;

    std::unique_ptr<juce::Component> transferPanel;

    WaveformView waveformView;
    // The cards, highlight, strip and toast, drawn over the waveform but beneath the chips
    // that sit on it, so that the veils never pale the actions they ask for.
    StatusOverlay statusOverlay;

    Chip emptyLoadProjectChip, emptyLoadAudioChip, locateAudioChip;

    std::array<Chip, 4> regionChips;
    Chip addRegionChip, muteChip, soloChip;
    SegmentedControl modeControl;
    Chip playChip, keysChip, performChip, latchChip, motionChip, recordChip, mappingChip;

    PerformState perform;

    SegmentedControl soundPageControl, sourcePageControl;
    KnobPageState pages;
    std::vector<std::unique_ptr<Knob>> sourceKnobs;
    std::vector<std::unique_ptr<Knob>> soundKnobs;

    SegmentedControl filterControl;
    Chip rootChip, syncChip;
    TempoControl tempoControl;
    Chip newSeedChip;

    SegmentedControl effectControl;
    Chip effectOnChip;
    SegmentedControl layerControl;
    Chip layerOnChip;

    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard;
    bool keysShown = false;

    std::unique_ptr<juce::FileChooser> fileChooser;
    bool dragHover = false;

    juce::TooltipWindow tooltipWindow;

    juce::String toastText;
    double toastStart = 0.0;

    juce::Rectangle<int> headerArea, waveformArea, toolbarArea, sourcePanelArea, soundPanelArea, footerArea,
        keyboardArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereEditor)
};

} // namespace quillmere::plugin
