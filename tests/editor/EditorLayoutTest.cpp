// The window as built: what each control says and how it starts, the size rules, and where
// resized and layoutKnobs put everything at the sizes a host may choose.
#include "EditorFixture.h"

#include "ui/Theme.h"

namespace quillmere::plugin::test
{
namespace
{

using Rect = juce::Rectangle<int>;

TEST (EditorConstruction, TheProcessorOpensTheEditor)
{
    EditorHarness harness;
    EXPECT_TRUE (harness.processor->hasEditor());
    ASSERT_NE (harness.editor, nullptr);
    // The default size is 1060 x 690, resizable between 880 x 600 and 2000 x 1400.
    EXPECT_EQ (harness.editor->getWidth(), 1060);
    EXPECT_EQ (harness.editor->getHeight(), 690);
    EXPECT_TRUE (harness.editor->isResizable());
    auto* limits = harness.editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 880);
    EXPECT_EQ (limits->getMinimumHeight(), 600);
    EXPECT_EQ (limits->getMaximumWidth(), 2000);
    EXPECT_EQ (limits->getMaximumHeight(), 1400);
    // The editor's own timer runs at 16 ms.
    EXPECT_TRUE (harness.editor->isTimerRunning());
    EXPECT_EQ (harness.editor->getTimerInterval(), 16);
    // The tooltip window is a child of the editor component itself.
    EXPECT_EQ (harness.editorView().tooltipWindow.getParentComponent(), harness.editor);
}

// Every chip's text, style number, tooltip and starting visibility on a fresh editor with no audio
// loaded; the flags marked false belong to the missing-audio state, perform mode and later pages.
TEST (EditorConstruction, ChipsCarryTheirTextsStylesTooltipsAndVisibility)
{
    EditorHarness harness;
    auto e = harness.editorView();

    struct Case
    {
        Chip& chip;
        const char* text;
        int style;
        // A null tooltip means the chip must have an empty tooltip.
        const char* tooltip; // null: none
        bool visible;
    };
    const Case cases[] {
        { e.presetsChip, "PRESETS", 1, "Load one of Quillmere's forty factory sounds. The project's regions, source and root note stay.", true },
        { e.loadAudioChip, "LOAD AUDIO", 1, "Start from an audio file: region A over all of it, every setting at its default.", true },
        { e.loadProjectChip, "LOAD PROJECT", 2, "Load a project shared from Quillmere on iPhone or iPad: a .quillmere file.", true },
        { e.saveProjectChip, "SAVE PROJECT", 1, "Save this sound as a .quillmere project to open in Quillmere on iPhone, iPad or another computer.", true },
        { e.importChip, "IMPORT FROM PHONE", 1, "Import a project from Quillmere on your iPhone or iPad: scan the code it shows.", true },
        { e.emptyLoadProjectChip, "LOAD PROJECT", 2, nullptr, true },
        { e.emptyLoadAudioChip, "LOAD AUDIO", 1, nullptr, true },
        { e.locateAudioChip, "LOCATE AUDIO\xE2\x80\xA6", 2, nullptr, false },
        { e.regionChips[1], "B", 0, "Region B. Notes play the selected region; its knobs carry its letter.", true },
        { e.addRegionChip, "+", 1, "Add a region: drag across the waveform where it should be.", true },
        { e.muteChip, "M", 0, "Mute the selected region: it never sounds, whatever would play it.", true },
        { e.soloChip, "S", 0, "Solo the selected region: while any region is soloed, only soloed ones are heard.", true },
        { e.playChip, "PLAY", 0, "Play every region from its start. While playing, stop the preview, latched regions and recorded motion.", true },
        { e.keysChip, "KEYS", 0, "An on-screen keyboard. The host's MIDI plays Quillmere too.", true },
        { e.performChip, "PERFORM", 0, "Play regions by dragging on the waveform, using the project's saved X/Y mappings.", true },
        { e.latchChip, "LATCH", 0, nullptr, false },
        { e.motionChip, "MOTION", 0, "Play the gesture recorded in this project, looping its saved X/Y movement.", false },
        { e.recordChip, "REC XY", 0, "Arm gesture recording, then drag a region. Release to keep up to 60 seconds of motion in the project.", false },
        { e.mappingChip, "X / Y", 1, "Choose the X and Y parameters for the active region's playback mode.", false },
        { e.syncChip, "SYNC", 0, "Sync to tempo: the synced controls play in divisions of the BPM. Off, they run free at their own rates.", false },
        { e.newSeedChip, "NEW", 1, "New pitch sequence: other notes chosen by the same behavior. The seed is saved with the project.", false },
        { e.effectOnChip, "ON", 0, "Switch the chosen effect on or off. Off, it's bypassed, without a click.", false },
        { e.layerOnChip, "ON", 0, "Switch this layer on or off. MAIN is the sound itself; AIR, BODY and SHIMMER are copies at other pitches.", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // fromUTF8 is needed because some texts, such as the locate chip's, hold UTF-8 bytes past
        // ASCII, which juce::String reads correctly only that way.
        EXPECT_EQ (c.chip.text, juce::String::fromUTF8 (c.text));
        EXPECT_EQ (c.chip.style, c.style);
        EXPECT_EQ (c.chip.getTooltip(), c.tooltip != nullptr ? juce::String::fromUTF8 (c.tooltip) : juce::String());
        EXPECT_EQ (c.chip.isVisible(), c.visible);
        // Every chip, hidden or not, already has its click handler.
        EXPECT_TRUE (c.chip.onClick != nullptr);
    }

    EXPECT_FALSE (e.importChip.icon.isEmpty());
    // Region chips take the theme's region colour at their own index.
    EXPECT_EQ (e.regionChips[2].colour, theme().regionColours[2]);
    EXPECT_EQ (e.soloChip.colour, theme().amber);
    EXPECT_EQ (e.newSeedChip.getName(), "NEW");
    // Two spaces separate the label from the note name in the root chip's text.
    EXPECT_EQ (e.rootChip.text, "ROOT  C3");
    EXPECT_EQ (e.rootChip.getTooltip(), "The root note: the MIDI note that plays a region at its own pitch. Other notes transpose by PITCH, keeping the timing.");

    // An empty name in the table below means the control's name is not checked.
    struct Segments
    {
        SegmentedControl& control;
        const char* name;
        juce::StringArray segments;
        bool compact;
    };
    const Segments controls[] {
        { e.modeControl, "", { "LOOP", "GRAIN" }, false },
        { e.sourcePageControl, "Source pages", { "MAIN", "CLOUD", "PITCH", "MORE" }, true },
        { e.soundPageControl, "Sound pages", { "TONE", "LFO 1", "LFO 2", "FX", "NOTES", "TEMPO" }, true },
        { e.filterControl, "", { "OFF", "LP", "BP", "HP" }, true },
        { e.effectControl, "Effects", { "LAYERS", "DRIVE", "CHORUS", "DIFFUSE", "DELAY", "REVERB" }, true },
        { e.layerControl, "Layers", { "MAIN", "AIR", "BODY", "SHIMMER" }, true },
    };
    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.segments.joinIntoString ("/"));
        EXPECT_EQ (c.control.segments, c.segments);
        EXPECT_EQ (c.control.compact, c.compact);
        // Skips the name check for the mode and filter controls, whose names are left empty in the
        // table.
        if (*c.name != 0)
        {
            EXPECT_EQ (c.control.getName(), c.name);
        }
        EXPECT_TRUE (c.control.onChange != nullptr);
    }

    // The on-screen keyboard starts hidden, with 18 px keys starting at MIDI note 36.
    EXPECT_FALSE (e.keyboard.isVisible());
    EXPECT_EQ (e.keyboard.getKeyWidth(), 18.0f);
    EXPECT_EQ (e.keyboard.getLowestVisibleKey(), 36);
    // Key overlays use region A's colour at alpha 0xCC when down and 0x40 under the mouse; a zero
    // shadow alpha draws no shadow.
    EXPECT_EQ (e.keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId), theme().regionColours[0].withAlpha ((juce::uint8) 0xCC));
    EXPECT_EQ (e.keyboard.findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId), theme().regionColours[0].withAlpha ((juce::uint8) 0x40));
    EXPECT_EQ (e.keyboard.findColour (juce::MidiKeyboardComponent::shadowColourId).getAlpha(), 0);
    EXPECT_TRUE (e.tempoControl.getTempo != nullptr);
    // The fresh editor's tempo control reads 120 BPM.
    EXPECT_DOUBLE_EQ (e.tempoControl.getTempo(), 120.0);
}

// The chips of the empty project, a project whose audio went missing, and one with its audio.
TEST (EditorConstruction, TheStatusDecidesTheEmptyStateChips)
{
    EditorHarness harness;
    auto e = harness.editorView();
    EXPECT_TRUE (e.emptyLoadProjectChip.isVisible());
    EXPECT_FALSE (e.locateAudioChip.isVisible());

    // The folder's project.json names a source that does not exist, so the load ends with the
    // source missing and the locate chip replaces both empty-state chips; loading real audio
    // afterwards hides the locate chip again.
    harness.session().loadProject (makeProjectFolder (testHome() / "layout" / "Lost.quillmere", true), {});
    // settle waits until the load is finished and the editor has mirrored the new status.
    harness.settle();
    EXPECT_EQ (e.mirror.sourceStatus, SourceStatus::missing);
    EXPECT_FALSE (e.emptyLoadProjectChip.isVisible());
    EXPECT_FALSE (e.emptyLoadAudioChip.isVisible());
    EXPECT_TRUE (e.locateAudioChip.isVisible());

    harness.loadAudio (shortWav());
    EXPECT_FALSE (e.emptyLoadProjectChip.isVisible());
    EXPECT_FALSE (e.locateAudioChip.isVisible());
}

//==============================================================================
struct LayoutCase
{
    int width, height;
    bool keys;
    // keyboard stays an empty rectangle whenever the keys are hidden.
    Rect header, waveform, toolbar, source, sound, footer, keyboard;
};

// At 1060 x 690: 20 px side margins leave 1020 px; the 64 px header, 8 px gaps, a 40 px toolbar,
// 188 px panels split 502 + 16 + 502 and a 30 px footer leave the waveform 690 - 64 - 8 - 40 - 8 -
// 188 - 30 = 352 px. Showing the keys at 880 x 600 puts a 64 px keyboard above the footer and
// takes 64 + 8 px from the waveform, 262 down to 190.
TEST (EditorLayout, StripsAtTheSizesAHostMayChoose)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // In the short cases the header and footer keep their heights: at 300 px the waveform drops to
    // 0 and the toolbar keeps 6 px, at 150 px the toolbar is 0 and the panels get 48 px, and at 30
    // x 40 every width is 0.
    const LayoutCase cases[] {
        { 1060, 690, false, { 20, 0, 1020, 64 }, { 20, 64, 1020, 352 }, { 20, 424, 1020, 40 }, { 20, 472, 502, 188 },
          { 538, 472, 502, 188 }, { 20, 660, 1020, 30 }, {} },
        { 880, 600, false, { 20, 0, 840, 64 }, { 20, 64, 840, 262 }, { 20, 334, 840, 40 }, { 20, 382, 412, 188 },
          { 448, 382, 412, 188 }, { 20, 570, 840, 30 }, {} },
        { 880, 600, true, { 20, 0, 840, 64 }, { 20, 64, 840, 190 }, { 20, 262, 840, 40 }, { 20, 310, 412, 188 },
          { 448, 310, 412, 188 }, { 20, 570, 840, 30 }, { 20, 506, 840, 64 } },
        { 2000, 1400, false, { 20, 0, 1960, 64 }, { 20, 64, 1960, 1062 }, { 20, 1134, 1960, 40 },
          { 20, 1182, 972, 188 }, { 1008, 1182, 972, 188 }, { 20, 1370, 1960, 30 }, {} },
        // Too small for every strip: the toolbar, then the panels, get what is left.
        { 880, 300, false, { 20, 0, 840, 64 }, { 20, 64, 840, 0 }, { 20, 68, 840, 6 }, { 20, 82, 412, 188 },
          { 448, 82, 412, 188 }, { 20, 270, 840, 30 }, {} },
        { 880, 150, false, { 20, 0, 840, 64 }, { 20, 64, 840, 0 }, { 20, 68, 840, 0 }, { 20, 72, 412, 48 },
          { 448, 72, 412, 48 }, { 20, 120, 840, 30 }, {} },
        { 30, 40, true, { 20, 0, 0, 40 }, { 20, 40, 0, 0 }, { 20, 44, 0, 0 }, { 20, 48, 0, 0 }, { 20, 48, 0, 0 },
          { 20, 40, 0, 0 }, { 20, 48, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.keys ? " with keys" : ""));
        e.keysShown = c.keys;
        e.editor.setSize (c.width, c.height);
        // resized is called directly as well, so the areas below come from a layout at this size.
        e.editor.resized();
        EXPECT_EQ (e.headerArea, c.header);
        EXPECT_EQ (e.waveformArea, c.waveform);
        EXPECT_EQ (e.toolbarArea, c.toolbar);
        EXPECT_EQ (e.sourcePanelArea, c.source);
        EXPECT_EQ (e.soundPanelArea, c.sound);
        EXPECT_EQ (e.footerArea, c.footer);
        EXPECT_EQ (e.keyboardArea, c.keyboard);
        // The waveform view and keyboard sit exactly on the areas the editor worked out.
        EXPECT_EQ (e.waveformView.getBounds(), c.waveform);
        EXPECT_EQ (e.keyboard.getBounds(), c.keyboard);

        // At every size, down to 30 x 40, no child ends up with a negative width or height.
        for (auto* child : e.editor.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
        }
    }
}

// The five header chips are 178, 88, 104, 112 and 112 px with 8 px gaps, 626 px in all,
// right-aligned to the 20 px margin. At 646 px of window the 606 usable px take 20 from the import
// chip; at 440 the import chip is gone, its gap with it, and the presets chip gives up 40, leaving
// 48 + 104 + 112 + 112 + 24 = 400.
TEST (EditorLayout, HeaderChipsShrinkFromTheLeft)
{
    EditorHarness harness;
    auto e = harness.editorView();

    struct Case
    {
        int width;
        Rect import, presets, loadAudio, loadProject, save;
    };
    const Case cases[] {
        { 1060, { 414, 16, 178, 36 }, { 600, 16, 88, 36 }, { 696, 16, 104, 36 }, { 808, 16, 112, 36 }, { 928, 16, 112, 36 } },
        // 626 px hold every chip; 20 fewer come out of the import chip alone.
        { 666, { 20, 16, 178, 36 }, { 206, 16, 88, 36 }, { 302, 16, 104, 36 }, { 414, 16, 112, 36 }, { 534, 16, 112, 36 } },
        { 646, { 20, 16, 158, 36 }, { 186, 16, 88, 36 }, { 282, 16, 104, 36 }, { 394, 16, 112, 36 }, { 514, 16, 112, 36 } },
        { 440, { 20, 16, 0, 36 }, { 20, 16, 48, 36 }, { 76, 16, 104, 36 }, { 188, 16, 112, 36 }, { 308, 16, 112, 36 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        e.editor.setSize (c.width, 690);
        e.editor.resized();
        EXPECT_EQ (e.importChip.getBounds(), c.import);
        EXPECT_EQ (e.presetsChip.getBounds(), c.presets);
        EXPECT_EQ (e.loadAudioChip.getBounds(), c.loadAudio);
        EXPECT_EQ (e.loadProjectChip.getBounds(), c.loadProject);
        EXPECT_EQ (e.saveProjectChip.getBounds(), c.save);
    }
}

// Region chips step by 36 px (32 plus a 4 px gap), so chip 3 sits at 20 + 3 * 36 = 128. The mode
// control is centred on the toolbar at 530, the perform-mode chips run in from the waveform's
// top-right corner 12 px inside, and KEYS, PLAY and PERFORM stack in from the right edge with 8 px
// gaps.
TEST (EditorLayout, ToolbarEmptyStateAndPerformChips)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // Waveform (20, 64, 1020, 352); toolbar (20, 424, 1020, 40), row at 428.
    const std::pair<juce::Component*, Rect> cases[] {
        { &e.regionChips[0], { 20, 428, 32, 32 } },
        { &e.regionChips[3], { 128, 428, 32, 32 } },
        { &e.addRegionChip, { 164, 428, 32, 32 } },
        { &e.muteChip, { 210, 428, 32, 32 } },
        { &e.soloChip, { 246, 428, 32, 32 } },
        { &e.keysChip, { 976, 428, 64, 32 } },
        { &e.playChip, { 896, 428, 72, 32 } },
        { &e.performChip, { 804, 428, 84, 32 } },
        { &e.modeControl, { 430, 428, 200, 32 } },
        { &e.emptyLoadProjectChip, { 373, 262, 150, 36 } },
        { &e.emptyLoadAudioChip, { 543, 262, 130, 36 } },
        { &e.locateAudioChip, { 450, 262, 160, 36 } },
        { &e.motionChip, { 944, 76, 84, 28 } },
        { &e.latchChip, { 860, 76, 76, 28 } },
        { &e.recordChip, { 776, 76, 76, 28 } },
        { &e.mappingChip, { 708, 76, 60, 28 } },
        { &e.soundPageControl, { 538, 472, 502, 24 } },
        { &e.sourcePageControl, { 92, 472, 250, 24 } },
    };
    for (const auto& [component, expected] : cases)
        EXPECT_EQ (component->getBounds(), expected) << component->getName();
}

// On the FX page the ON chip sits 8 px inside the sound panel's right edge, with the effect
// control filling from 16 px inside its left edge to 8 px before the chip.
TEST (EditorLayout, FxPageInLoopAndGrain)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    e.soundPageChanged (3);

    struct Case
    {
        PlaybackMode mode;
        Rect onChip, effects, layers, layerOn;
        std::vector<std::pair<SynthesisParameter, juce::Point<int>>> knobs;
    };
    const Case cases[] {
        { PlaybackMode::loop, { 980, 504, 52, 26 }, { 554, 504, 418, 26 }, { 554, 538, 280, 24 }, { 842, 538, 52, 24 },
          { { SynthesisParameter::layerMainPitch, { 554, 568 } }, { SynthesisParameter::layerMainWidth, { 694, 568 } },
            { SynthesisParameter::gain, { 966, 568 } } } },
        // In GRAIN the spread knob sits alone at the top right and the ON chip moves left for it.
        { PlaybackMode::grain, { 906, 504, 52, 26 }, { 554, 504, 344, 26 }, { 554, 538, 280, 24 }, { 842, 538, 52, 24 },
          { { SynthesisParameter::layerMainPitch, { 554, 568 } }, { SynthesisParameter::stereoSpread, { 966, 502 } },
            { SynthesisParameter::gain, { 966, 576 } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.mode));
        // modify changes the active region's playback mode and settles, so the bounds are read
        // after the editor has mirrored it.
        harness.modify ([&] (ProjectState& project) { project.activeRegion()->parameters.playbackMode = c.mode; });
        EXPECT_EQ (e.effectOnChip.getBounds(), c.onChip);
        EXPECT_EQ (e.effectControl.getBounds(), c.effects);
        EXPECT_EQ (e.layerControl.getBounds(), c.layers);
        EXPECT_EQ (e.layerOnChip.getBounds(), c.layerOn);
        for (const auto& [parameter, position] : c.knobs)
        {
            // Knobs are found by the parameter they are bound to, not by their place in
            // soundKnobs.
            const auto knob = std::find_if (e.soundKnobs.begin(), e.soundKnobs.end(),
                                            [&] (auto& k) { return k->binding.parameter == parameter; });
            ASSERT_NE (knob, e.soundKnobs.end());
            // Every sound knob is 66 x 68 px.
            EXPECT_EQ ((*knob)->getBounds(), Rect (position.x, position.y, 66, 68));
        }
    }

    // Another effect: the knobs run along the row under the effect control.
    e.effectPageChanged (4);
    // Any other effect hides the layer control, and its first knob takes the row 8 px under the
    // effect control (504 + 26 + 8 = 538).
    EXPECT_FALSE (e.layerControl.isVisible());
    EXPECT_EQ (e.soundKnobs.front()->getPosition(), juce::Point<int> (554, 538));
}

TEST (EditorLayout, TonePageNotesAndTempo)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // TONE: cutoff and resonance beside the filter type, the envelope below.
    ASSERT_EQ (e.soundKnobs.size(), 7u);
    // Offsets are from the sound panel's left edge at 538.
    EXPECT_EQ (e.soundKnobs[0]->getPosition(), juce::Point<int> (538 + 158, 502));
    EXPECT_EQ (e.soundKnobs[1]->getPosition(), juce::Point<int> (538 + 228, 502));
    EXPECT_EQ (e.soundKnobs[2]->getPosition(), juce::Point<int> (554, 576));
    EXPECT_EQ (e.filterControl.getBounds(), Rect (554, 532, 132, 26));

    // On NOTES the root chip sits near the panel's bottom-left.
    e.soundPageChanged (4);
    EXPECT_EQ (e.rootChip.getBounds(), Rect (554, 606, 90, 30));
    EXPECT_EQ (e.soundKnobs[3]->getPosition(), juce::Point<int> (764, 502));

    // On TEMPO the sync chip follows the tempo control after a 12 px gap, and the first knob drops
    // to the lower row.
    e.soundPageChanged (5);
    EXPECT_EQ (e.tempoControl.getBounds(), Rect (554, 510, 288, 32));
    EXPECT_EQ (e.syncChip.getBounds(), Rect (854, 510, 72, 32));
    EXPECT_EQ (e.soundKnobs[0]->getPosition(), juce::Point<int> (554, 576));
}

} // namespace
} // namespace quillmere::plugin::test
