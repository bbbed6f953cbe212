// For tests, which drive the window without a display: the editor's controls and the state
// behind them, reached through this one view while the editor keeps its members private.
#pragma once

#include "editor/QuillmereEditor.h"

namespace quillmere::plugin
{

// Message thread only, and no longer than the editor it was made from. Tests press the controls
// as a user would and answer menus and dialogs through the handlers below; what the editor
// shows they read from the mirror, the controls and the texts it paints.
class EditorTestView
{
public:
    explicit EditorTestView (QuillmereEditor& e);

    QuillmereEditor& editor;

    // The last copy of the Session, and the revision it was taken at. A test may write a field
    // of the copy where it stands in for what the Session would report.
    SessionSnapshot& mirror;
    const std::int64_t& lastRevision;

    // The controls.
    Chip &presetsChip, &loadAudioChip, &loadProjectChip, &saveProjectChip, &importChip;
    // The open transfer panel; a test may put a stand-in panel there.
    std::unique_ptr<juce::Component>& transferPanel;
    WaveformView& waveformView;
    StatusOverlay& statusOverlay;
    Chip &emptyLoadProjectChip, &emptyLoadAudioChip, &locateAudioChip;
    std::array<Chip, 4>& regionChips;
    Chip &addRegionChip, &muteChip, &soloChip;
    SegmentedControl& modeControl;
    Chip &playChip, &keysChip, &performChip, &latchChip, &motionChip, &recordChip, &mappingChip;
    SegmentedControl &soundPageControl, &sourcePageControl;
    const std::vector<std::unique_ptr<Knob>>& sourceKnobs;
    const std::vector<std::unique_ptr<Knob>>& soundKnobs;
    SegmentedControl& filterControl;
    Chip &rootChip, &syncChip;
    TempoControl& tempoControl;
    Chip& newSeedChip;
    SegmentedControl& effectControl;
    Chip& effectOnChip;
    SegmentedControl& layerControl;
    Chip& layerOnChip;
    juce::MidiKeyboardState& keyboardState;
    juce::MidiKeyboardComponent& keyboard;
    const juce::TooltipWindow& tooltipWindow;

    // State a test sets where a user would need a display or a long wait.
    PerformState& perform;
    KnobPageState& pages;
    bool& keysShown;
    bool& dragHover;
    juce::String& toastText;
    double& toastStart;
    std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)>& askToReplace;

    const juce::Rectangle<int> &headerArea, &waveformArea, &toolbarArea, &sourcePanelArea, &soundPanelArea,
        &footerArea, &keyboardArea;

    // What the editor paints as text, and its toast.
    juce::String headerDetailText() const { return editor.headerDetailText(); }
    juce::String footerText() const { return editor.footerText(); }
    juce::GlyphArrangement headerNameLine() const { return editor.headerNameLine(); }
    juce::GlyphArrangement footerLine() const { return editor.footerLine(); }
    using StatusCard = QuillmereEditor::StatusCard;
    std::optional<StatusCard> statusCard() const { return editor.statusCard(); }
    using StatusStrip = QuillmereEditor::StatusStrip;
    std::optional<StatusStrip> statusStrip() const { return editor.statusStrip(); }
    void showToast (const juce::String& text) { editor.showToast (text); }
    juce::Rectangle<float> toastBounds() const { return editor.toastBounds(); }

    // Knobs and pages.
    KnobBinding bindingFor (SynthesisParameter p) { return editor.bindingFor (p); }
    juce::String disabledHint (SynthesisParameter p) const { return editor.disabledHint (p); }
    void toggleSync (SynthesisParameter p) { editor.toggleSync (p); }
    using LinkedTiming = QuillmereEditor::LinkedTiming;
    LinkedTiming linkedTiming() const { return editor.linkedTiming(); }
    void sourcePageChanged (int index) { editor.sourcePageChanged (index); }
    void soundPageChanged (int index) { editor.soundPageChanged (index); }
    void effectPageChanged (int index) { editor.effectPageChanged (index); }

    // Menus built and answered without showing them, and dialogs answered.
    juce::PopupMenu buildPresetMenu() const { return editor.buildPresetMenu(); }
    void presetChosen (int result) { editor.presetChosen (result); }
    juce::PopupMenu buildSaveMenu() const { return editor.buildSaveMenu(); }
    juce::File defaultExportFile() const { return editor.defaultExportFile(); }
    void exportChosen (const juce::File& chosen, bool withAudio) { editor.exportChosen (chosen, withAudio); }
    static juce::String replaceQuestion (const juce::File& existing) { return QuillmereEditor::replaceQuestion (existing); }
    void projectChosen (const juce::File& chosen) { editor.projectChosen (chosen); }
    void audioChosen (const juce::File& chosen, bool locate) { editor.audioChosen (chosen, locate); }
    void openTransferPanel() { editor.openTransferPanel(); }
    void closeTransferPanelAsync() { editor.closeTransferPanelAsync(); }
    std::optional<int> freeRegionSlot() const { return editor.freeRegionSlot(); }
    juce::PopupMenu regionMenu (int slot) const { return editor.regionMenu (slot); }
    void regionMenuResult (int slot, int result) { editor.regionMenuResult (slot, result); }
    juce::PopupMenu rootNoteMenu() const { return editor.rootNoteMenu(); }
    void rootNoteMenuResult (int result) { editor.rootNoteMenuResult (result); }
    using MappingMenuContext = QuillmereEditor::MappingMenuContext;
    std::optional<MappingMenuContext> mappingMenuContext() const { return editor.mappingMenuContext(); }
    juce::PopupMenu mappingMenu (const MappingMenuContext& context) const { return editor.mappingMenu (context); }
    void mappingMenuResult (const MappingMenuContext& context, int result) { editor.mappingMenuResult (context, result); }
    void showMappingMenu() { editor.showMappingMenu(); }

    // Handlers of controls and of the waveform's touches.
    void regionChipClicked (int slot) { editor.regionChipClicked (slot); }
    void muteClicked() { editor.muteClicked(); }
    void soloClicked() { editor.soloClicked(); }
    void playbackModeChanged (int index) { editor.playbackModeChanged (index); }
    void newSeedClicked() { editor.newSeedClicked(); }
    void motionClicked() { editor.motionClicked(); }
    void touchBegan (int slot, PerformanceTouch touch) { editor.touchBegan (slot, touch); }
    void touchMoved (PerformanceTouch touch) { editor.touchMoved (touch); }
    void touchEnded (bool tapped) { editor.touchEnded (tapped); }

    const GrainRegion* selectedRegion() const noexcept { return editor.selectedRegion(); }

    // The editor's clocks and text helpers.
    static double nowSeconds() { return QuillmereEditor::nowSeconds(); }
    static double nowMilliseconds() { return QuillmereEditor::nowMilliseconds(); }
    static juce::String noteName (int note) { return QuillmereEditor::noteName (note); }
    static juce::String formatKilohertz (double rateHz) { return QuillmereEditor::formatKilohertz (rateHz); }
    static juce::File exportTarget (const juce::File& chosen) { return QuillmereEditor::exportTarget (chosen); }
};

inline EditorTestView::EditorTestView (QuillmereEditor& e)
    : editor (e),
      mirror (e.mirror),
      lastRevision (e.lastRevision),
      presetsChip (e.presetsChip),
      loadAudioChip (e.loadAudioChip),
      loadProjectChip (e.loadProjectChip),
      saveProjectChip (e.saveProjectChip),
      importChip (e.importChip),
      transferPanel (e.transferPanel),
      waveformView (e.waveformView),
      statusOverlay (e.statusOverlay),
      emptyLoadProjectChip (e.emptyLoadProjectChip),
      emptyLoadAudioChip (e.emptyLoadAudioChip),
      locateAudioChip (e.locateAudioChip),
      regionChips (e.regionChips),
      addRegionChip (e.addRegionChip),
      muteChip (e.muteChip),
      soloChip (e.soloChip),
      modeControl (e.modeControl),
      playChip (e.playChip),
      keysChip (e.keysChip),
      performChip (e.performChip),
      latchChip (e.latchChip),
      motionChip (e.motionChip),
      recordChip (e.recordChip),
      mappingChip (e.mappingChip),
      soundPageControl (e.soundPageControl),
      sourcePageControl (e.sourcePageControl),
      sourceKnobs (e.sourceKnobs),
      soundKnobs (e.soundKnobs),
      filterControl (e.filterControl),
      rootChip (e.rootChip),
      syncChip (e.syncChip),
      tempoControl (e.tempoControl),
      newSeedChip (e.newSeedChip),
      effectControl (e.effectControl),
      effectOnChip (e.effectOnChip),
      layerControl (e.layerControl),
      layerOnChip (e.layerOnChip),
      keyboardState (e.keyboardState),
      keyboard (e.keyboard),
      tooltipWindow (e.tooltipWindow),
      perform (e.perform),
      pages (e.pages),
      keysShown (e.keysShown),
      dragHover (e.dragHover),
      toastText (e.toastText),
      toastStart (e.toastStart),
      askToReplace (e.askToReplace),
      headerArea (e.headerArea),
      waveformArea (e.waveformArea),
      toolbarArea (e.toolbarArea),
      sourcePanelArea (e.sourcePanelArea),
      soundPanelArea (e.soundPanelArea),
      footerArea (e.footerArea),
      keyboardArea (e.keyboardArea)
{
}

} // namespace quillmere::plugin
