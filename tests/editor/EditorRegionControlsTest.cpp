// The region, transport and tempo controls: region chips and the waveform's region edits, "+",
// M and S, the region menu, LOOP/GRAIN, PLAY/STOP, KEYS and the on-screen keyboard, the root
// note menu, NEW, the filter and SYNC switches, and the tempo control's callables.
#include "AudioThreadRendering.h"
#include "EditorFixture.h"

#include "engine/host/HostParameterTable.h"

#include <set>

namespace quillmere::plugin::test
{
namespace
{

using P = SynthesisParameter;

// A flat copy of the parts of a JUCE PopupMenu item the tests check. subMenu points into the menu
// it came from and does not own it, so that menu must outlive the copy.
struct MenuItem
{
    juce::String text;
    int id = 0;
    bool enabled = false;
    bool ticked = false;
    bool header = false;
    const juce::PopupMenu* subMenu = nullptr;
};

// Lists top-level items only, with separators skipped, so indexes count real items: the region
// menu gives header, Select and Delete as 0, 1 and 2.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        items.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader, item.subMenu.get() });
    }
    return items;
}

// Each call gets a fresh random id. The default bounds are 0.1 to 0.4, with default parameters.
GrainRegion regionIn (int slot, double start = 0.1, double end = 0.4)
{
    return GrainRegion (Uuid::random(), slot, start, end, true, false, RegionParameters {});
}

// Regions in exactly these slots, the first of them selected.
std::function<void (ProjectState&)> regionsInSlots (std::vector<int> slots)
{
    // slots is captured by value, so the returned callable stays valid when modify runs it later.
    // Regions follow the given slot order, and an empty list leaves no region selected.
    return [slots] (ProjectState& p) {
        p.regions.clear();
        for (const int slot : slots)
            p.regions.push_back (regionIn (slot));
        p.activeRegionID = p.regions.empty() ? std::nullopt : std::optional<Uuid> (p.regions.front().id);
    };
}

// Returns a pointer into the given project's vector, or null when the slot is empty. The pointer
// is read before that project changes again.
const GrainRegion* regionInSlot (const ProjectState& project, int slot)
{
    for (const auto& region : project.regions)
        if (region.slot == slot)
            return &region;
    return nullptr;
}

// The first table row of the given kind wins. With no such row, the std::logic_error thrown here
// fails the test.
juce::RangedAudioParameter& hostRowOfKind (QuillmereProcessor& processor, std::int32_t kind)
{
    for (const auto& row : hostParameterTable())
        if (row.kind == kind)
            return *processor.hostParameters().parameter (row.hostIndex);
    throw std::logic_error ("no such row");
}

// Converts the host's normalised seed value back into the seed's plain range, snapped the way the
// range snaps, so it compares with the plain values the test sets.
double plainSeed (QuillmereProcessor& processor)
{
    const auto* h = processor.hostParameters().find (P::pitchSeed);
    const auto& range = h->getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (h->getValue()));
}

void press (WaveformView& view, float x, float y, juce::ModifierKeys mods = kLeft)
{
    view.mouseDown (mouseEvent (view, { { x, y }, mods }));
}

// from is passed as the position where the button went down, so each drag step measures from the
// original press.
void drag (WaveformView& view, juce::Point<float> from, float x, float y)
{
    view.mouseDrag (mouseEvent (view, { { x, y }, kLeft, from, 1, true }));
}

// Released with no modifier keys, as once the button is up.
void release (WaveformView& view, juce::Point<float> from, float x, float y)
{
    view.mouseUp (mouseEvent (view, { { x, y }, {}, from }));
}

//==============================================================================
TEST (EditorRegionControls, AddRegionOffersTheLowestFreeSlot)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());

    struct Case
    {
        std::vector<int> taken;
        std::optional<int> offered;
    };
    // The free slot offered is the lowest untaken one: {0, 2} offers 1 and {1, 2, 3} offers 0. All
    // four taken offers none.
    const Case cases[] {
        { { 0, 2 }, 1 }, { { 0 }, 1 }, { { 1, 2, 3 }, 0 }, { { 0, 1, 3 }, 2 }, { { 0, 1, 2, 3 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.taken));
        // Each case replaces the regions outright, so cases do not build on one another.
        harness.modify (regionsInSlots (c.taken));
        EXPECT_EQ (e.freeRegionSlot(), c.offered);

        // A click after "+" places the offered slot's region where it lands.
        e.addRegionChip.onClick();
        const float x = e.waveformView.positionToX (0.8);
        press (e.waveformView, x, 60.0f);
        release (e.waveformView, { x, 60.0f }, x, 60.0f);
        harness.settle();
        // The count grows by one only when a slot was free. With all four taken, the click adds
        // nothing.
        EXPECT_EQ (e.mirror.project.regions.size(), c.taken.size() + (c.offered ? 1u : 0u));
        if (c.offered)
        {
            const auto* placed = regionInSlot (e.mirror.project, *c.offered);
            ASSERT_NE (placed, nullptr);
            // The placed region is centred on the click, at 0.8, within 0.01.
            EXPECT_NEAR ((placed->start + placed->end) / 2.0, 0.8, 0.01);
            EXPECT_EQ (e.mirror.project.activeRegion()->slot, *c.offered);
        }
    }
}

// What a musician does: "+", a drag from 30 % to 60 %, then the new region deleted again.
TEST (EditorRegionControls, MakeARegionByDraggingThenDeleteIt)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    // Grain mode, grain size 0.23 and transpose -5 differ from the defaults, so the copy into the
    // new region can be seen.
    harness.modify ([] (ProjectState& p) {
        auto& a = p.regions.front().parameters;
        a.playbackMode = PlaybackMode::grain;
        a.set (P::grainSize, 0.23);
        a.set (P::transpose, -5.0);
    });
    const auto a = e.mirror.project.regions.front();

    e.addRegionChip.onClick();
    auto& view = e.waveformView;
    // The drag runs at the waveform's middle height.
    const float y = static_cast<float> (view.getHeight()) / 2.0f;
    const juce::Point<float> from { view.positionToX (0.3), y };
    press (view, from.x, y);
    // Intermediate steps before the release at 0.6, each reported against the same press point.
    for (const double to : { 0.35, 0.45, 0.55, 0.6 })
        drag (view, from, view.positionToX (to), y);
    release (view, from, view.positionToX (0.6), y);
    harness.settle();

    const auto& project = e.mirror.project;
    ASSERT_EQ (project.regions.size(), 2u);
    const auto* b = regionInSlot (project, 1);
    ASSERT_NE (b, nullptr);
    // One pixel in position units is 1 over the usable width, and the bounds may be off by that
    // much.
    const double pixel = 1.0 / view.usable();
    EXPECT_NEAR (b->start, 0.3, pixel);
    EXPECT_NEAR (b->end, 0.6, pixel);
    EXPECT_TRUE (b->isEnabled);
    EXPECT_FALSE (b->isSoloed);
    // A region made with "+" takes the selected region's parameters but a new id.
    EXPECT_EQ (b->parameters, a.parameters);
    EXPECT_NE (b->id, a.id);
    EXPECT_TRUE (e.regionChips[1].on);
    EXPECT_FALSE (e.regionChips[0].on);

    // The region menu: its header, Select, and Delete while another region exists.
    const auto items = itemsOf (e.regionMenu (1));
    // Header, Select and Delete, with menu ids 1 for Select and 2 for Delete; the header is
    // labelled by letter, so slot 1 is B.
    ASSERT_EQ (items.size(), 3u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Region B");
    EXPECT_EQ (items[1].text, "Select");
    EXPECT_EQ (items[1].id, 1);
    EXPECT_EQ (items[2].text, "Delete Region B");
    EXPECT_EQ (items[2].id, 2);
    EXPECT_TRUE (items[2].enabled);

    // Answers Delete for slot 1, as if the user picked it. Selection falls back to the remaining
    // region in slot 0.
    e.regionMenuResult (1, 2);
    harness.settle();
    ASSERT_EQ (e.mirror.project.regions.size(), 1u);
    EXPECT_EQ (e.mirror.project.regions.front().id, a.id);
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 0);
    EXPECT_TRUE (e.regionChips[0].on);
    EXPECT_FALSE (e.regionChips[1].isEnabled());

    // Alone, A cannot be deleted: the item is disabled, and a late answer keeps it.
    EXPECT_FALSE (itemsOf (e.regionMenu (0))[2].enabled);
    // The answer arrives even though the item was disabled, and the lone region must survive it.
    e.regionMenuResult (0, 2);
    harness.settle();
    EXPECT_EQ (e.mirror.project.regions.size(), 1u);
}

TEST (EditorRegionControls, RegionMenuSelectAndChips)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    harness.modify (regionsInSlots ({ 0, 2 }));

    // Id 1 is Select, so slot 2 becomes the selected region.
    e.regionMenuResult (2, 1);
    harness.settle();
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 2);

    // A chip selects its region; a chip of an empty slot, and a dismissed menu, do nothing.
    e.regionChips[0].onClick();
    harness.settle();
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 0);
    // The revision shows that the two actions below changed nothing at all.
    const auto revision = e.mirror.revision;
    // Slot 3 holds no region, and the answer 0 below is a dismissed menu.
    e.regionChipClicked (3);
    e.regionMenuResult (2, 0);
    harness.settle();
    EXPECT_EQ (e.mirror.revision, revision);
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 0);
}

TEST (EditorRegionControls, WaveformRegionEdits)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    harness.modify ([] (ProjectState& p) {
        regionsInSlots ({ 0, 1 }) (p);
        // Region 0 scans. Region 1 gets grain size 0.31 so a copy of it can be told from defaults.
        p.regions[0].parameters.set (P::scanMode, 1.0);
        p.regions[1].parameters.set (P::grainSize, 0.31);
    });

    // Bounds arrive in either order and beyond the ends; they are ordered and clamped.
    e.waveformView.onRegionBounds (1, 1.4, 0.55);
    harness.settle();
    EXPECT_EQ (regionInSlot (e.mirror.project, 1)->start, 0.55);
    EXPECT_EQ (regionInSlot (e.mirror.project, 1)->end, 1.0);

    // A scanning region keeps its position; the other takes it, constrained.
    e.waveformView.onGrainPosition (0, 0.9);
    e.waveformView.onGrainPosition (1, 0.75);
    harness.settle();
    EXPECT_EQ (regionInSlot (e.mirror.project, 0)->parameters.grainPosition, RegionParameters {}.grainPosition);
    EXPECT_EQ (regionInSlot (e.mirror.project, 1)->parameters.grainPosition, 0.75);

    e.waveformView.onRegionSelected (1);
    harness.settle();
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 1);

    // Drawn with B selected, a region copies B; drawn into an empty project, it has defaults.
    e.waveformView.onRegionDrawn (3, 0.9, 0.7);
    harness.settle();
    const auto* d = regionInSlot (e.mirror.project, 3);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->parameters, regionInSlot (e.mirror.project, 1)->parameters);
    EXPECT_EQ (d->start, 0.7);
    EXPECT_EQ (d->end, 0.9);
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 3);

    // No regions left, so a drawn region has default parameters.
    harness.modify (regionsInSlots ({}));
    e.waveformView.onRegionDrawn (2, 0.2, 0.3);
    harness.settle();
    ASSERT_EQ (e.mirror.project.regions.size(), 1u);
    EXPECT_EQ (e.mirror.project.regions.front().slot, 2);
    EXPECT_EQ (e.mirror.project.regions.front().parameters, RegionParameters {});
    EXPECT_EQ (e.mirror.project.activeRegion()->slot, 2);
}

TEST (EditorRegionControls, MuteSoloAndPlaybackModeActOnTheSelectedRegion)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // Nothing selected: nothing to change.
    e.muteClicked();
    e.soloClicked();
    e.playbackModeChanged (1);
    harness.settle();
    EXPECT_TRUE (e.mirror.project.regions.empty());

    harness.loadAudio (shortWav());
    // Two regions with slot 1 selected; every case acts on slot 1 only.
    harness.modify ([] (ProjectState& p) {
        regionsInSlots ({ 0, 1 }) (p);
        p.activeRegionID = p.regions[1].id;
    });

    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool enabled, soloed;
        PlaybackMode mode;
    };
    // The cases run in order and each starts from the previous state. Selecting GRAIN twice keeps
    // grain, and M toggles isEnabled, so the mute chip is on while the region is disabled.
    const Case cases[] {
        { "M", [&] { e.muteChip.onClick(); }, false, false, PlaybackMode::loop },
        { "S", [&] { e.soloChip.onClick(); }, false, true, PlaybackMode::loop },
        { "M again", [&] { e.muteChip.onClick(); }, true, true, PlaybackMode::loop },
        { "GRAIN", [&] { e.playbackModeChanged (1); }, true, true, PlaybackMode::grain },
        { "GRAIN again", [&] { e.playbackModeChanged (1); }, true, true, PlaybackMode::grain },
        { "LOOP", [&] { e.playbackModeChanged (0); }, true, true, PlaybackMode::loop },
        { "S again", [&] { e.soloChip.onClick(); }, true, false, PlaybackMode::loop },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act();
        harness.settle();
        const auto* b = regionInSlot (e.mirror.project, 1);
        EXPECT_EQ (b->isEnabled, c.enabled);
        EXPECT_EQ (b->isSoloed, c.soloed);
        EXPECT_EQ (b->parameters.playbackMode, c.mode);
        EXPECT_EQ (e.muteChip.on, ! c.enabled);
        EXPECT_EQ (e.soloChip.on, c.soloed);
        // The other region is never touched.
        EXPECT_TRUE (regionInSlot (e.mirror.project, 0)->isEnabled);
        EXPECT_FALSE (regionInSlot (e.mirror.project, 0)->isSoloed);
        EXPECT_EQ (regionInSlot (e.mirror.project, 0)->parameters.playbackMode, PlaybackMode::loop);
    }
}

//==============================================================================
TEST (EditorRegionControls, RootNoteMenuBoundsAndTick)
{
    EditorHarness harness;
    auto e = harness.editorView();

    struct Case
    {
        int root;
        int tickedOctave; // index of the submenu, -1 for none
    };
    // Octave o lists notes 12(o+1) up to 12(o+1)+11, capped at 127. So root 60 ticks octave 4, 23
    // ticks octave 0 and 127 ticks octave 9; roots 0 to 11 appear in no octave and tick nothing.
    const Case cases[] { { 60, 4 }, { 12, 0 }, { 23, 0 }, { 24, 1 }, { 119, 8 }, { 127, 9 }, { 11, -1 }, { 0, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        harness.modify ([&] (ProjectState& p) { p.global.rootNote = c.root; });
        const auto menu = e.rootNoteMenu();
        const auto octaves = itemsOf (menu);
        // Ten octave submenus, labelled Octave -1 to Octave 8.
        ASSERT_EQ (octaves.size(), 10u);

        int ticks = 0;
        for (int o = 0; o < 10; ++o)
        {
            const auto& octave = octaves[(size_t) o];
            EXPECT_EQ (octave.text, "Octave " + juce::String (o - 1));
            ASSERT_NE (octave.subMenu, nullptr);
            const auto notes = itemsOf (*octave.subMenu);
            const int first = 12 * (o + 1);
            // The last octave starts at 120 and stops at 127, so it has 8 notes rather than 12.
            const int last = std::min (first + 11, 127);
            ASSERT_EQ ((int) notes.size(), last - first + 1);
            for (int k = 0; k < (int) notes.size(); ++k)
            {
                const auto& note = notes[(size_t) k];
                // Item ids are the note plus one, which keeps 0 free for a dismissed menu.
                EXPECT_EQ (note.id, first + k + 1);
                EXPECT_EQ (note.text, EditorTestView::noteName (first + k));
                EXPECT_TRUE (note.enabled);
                if (note.ticked)
                {
                    ++ticks;
                    EXPECT_EQ (first + k, c.root);
                    EXPECT_EQ (o, c.tickedOctave);
                }
            }
        }
        EXPECT_EQ (ticks, c.tickedOctave >= 0 ? 1 : 0);
    }
}

TEST (EditorRegionControls, RootNoteMenuResult)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // Each pair is a menu id and the root it must give: id 13 gives note 12 and id 128 gives 127.
    const std::pair<int, int> cases[] { { 13, 12 }, { 128, 127 }, { 61, 60 }, { 0, 60 } }; // id → root
    harness.modify ([] (ProjectState& p) { p.global.rootNote = 40; });
    for (const auto& [id, root] : cases)
    {
        SCOPED_TRACE (id);
        // Id 0 is a dismissed menu. The root is set to 60 first, so 60 must remain.
        if (id == 0)
            harness.modify ([] (ProjectState& p) { p.global.rootNote = 60; });
        e.rootNoteMenuResult (id);
        harness.settle();
        EXPECT_EQ (e.mirror.project.global.rootNote, root);
        EXPECT_EQ (e.rootChip.text, "ROOT  " + EditorTestView::noteName (root));
    }
}

TEST (EditorRegionControls, NewSeedAlwaysChangesAndWraps)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // Loading audio creates a selected region, which the seed belongs to.
    harness.loadAudio (shortWav()); // the seed belongs to the selected region

    struct Case
    {
        double from;
        double lowest, highest;
    };
    // Starting at 0, the new seed is expected between 1 and 9998; starting at 9999, between 0 and
    // 9997. Either way it differs from the old seed and is a whole number.
    const Case cases[] { { 0.0, 1.0, 9998.0 }, { 9999.0, 0.0, 9997.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from);
        std::set<double> seen;
        for (int i = 0; i < 12; ++i)
        {
            harness.setHostValue (P::pitchSeed, c.from);
            // A fresh counter for each click, so each click must open and close exactly one
            // gesture, on the seed parameter.
            GestureCounter gestures (*harness.processor);
            e.newSeedChip.onClick();
            const double seed = plainSeed (*harness.processor);
            EXPECT_NE (seed, c.from);
            EXPECT_GE (seed, c.lowest);
            EXPECT_LE (seed, c.highest);
            EXPECT_EQ (seed, std::round (seed));
            const std::vector<int> one { hostIndexOf (P::pitchSeed) };
            EXPECT_EQ (gestures.begun, one);
            EXPECT_EQ (gestures.ended, one);
            seen.insert (seed);
        }
        // Random: twelve draws out of 9998 all alike would mean a fixed step.
        EXPECT_GT (seen.size(), 1u);
    }

    // The Session takes the new seed into the selected region.
    e.newSeedClicked();
    const double seed = plainSeed (*harness.processor);
    ASSERT_TRUE (pumpUntil ([&] { return e.mirror.project.activeRegion()->parameters.pitchSeed == seed; }));
}

TEST (EditorRegionControls, FilterAndSyncSwitchesWriteTheHostInsideGestures)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // The switches are looked up by their kind in the host table, so the expected gesture index is
    // whatever row holds each kind.
    auto& filter = hostRowOfKind (*harness.processor, kHostKindFilterType);
    auto& sync = hostRowOfKind (*harness.processor, kHostKindTempoOn);

    // Each index differs from the one before it, so every step is a real change.
    for (const int index : { 2, 3, 1, 0 })
    {
        SCOPED_TRACE (index);
        GestureCounter gestures (*harness.processor);
        e.filterControl.onChange (index);
        EXPECT_EQ (gestures.begun, std::vector<int> { filter.getParameterIndex() });
        EXPECT_EQ (gestures.ended, std::vector<int> { filter.getParameterIndex() });
        // The host value reaches the project asynchronously, so the test waits for it.
        ASSERT_TRUE (pumpUntil ([&] { return static_cast<int> (e.mirror.project.global.filterType) == index; }));
        EXPECT_EQ (e.filterControl.selected, index);
    }

    // Sync starts on, so the three clicks toggle it to off, on and off.
    ASSERT_TRUE (e.mirror.project.global.tempoOn);
    for (const bool expected : { false, true, false })
    {
        SCOPED_TRACE (expected);
        GestureCounter gestures (*harness.processor);
        e.syncChip.onClick();
        // The host parameter changes at once inside the click, before the Session sees it.
        EXPECT_EQ (sync.getValue(), expected ? 1.0f : 0.0f);
        EXPECT_EQ (gestures.begun, std::vector<int> { sync.getParameterIndex() });
        EXPECT_EQ (gestures.ended, std::vector<int> { sync.getParameterIndex() });
        ASSERT_TRUE (pumpUntil ([&] { return e.mirror.project.global.tempoOn == expected; }));
        EXPECT_EQ (e.syncChip.on, expected);
    }
}

TEST (EditorRegionControls, TempoCallablesReachTheTempoParameter)
{
    EditorHarness harness;
    auto e = harness.editorView();
    auto& tempo = *harness.processor->hostParameters().find (P::tempo);
    // Both callables must be set before the control can reach the parameter.
    ASSERT_TRUE (e.tempoControl.applyTempo && e.tempoControl.getTempo);

    GestureCounter gestures (*harness.processor);
    e.tempoControl.applyTempo (93.5);
    EXPECT_TRUE (gestures.begun.empty()); // the control opens its own gesture around edits
    EXPECT_NEAR (e.tempoControl.getTempo(), 93.5, 1e-3);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (e.mirror.project.global.tempo - 93.5) < 1e-3; }));

    e.tempoControl.applyTempo (1000.0); // beyond the range: snapped to its end
    // Tempos above the range snap to its top, 300.
    EXPECT_NEAR (e.tempoControl.getTempo(), 300.0, 1e-3);

    e.tempoControl.beginGesture();
    e.tempoControl.endGesture();
    // Only the explicit begin/end pair is counted, so neither applyTempo call opened a gesture.
    EXPECT_EQ (gestures.begun, std::vector<int> { tempo.getParameterIndex() });
    EXPECT_EQ (gestures.ended, std::vector<int> { tempo.getParameterIndex() });
}

//==============================================================================
TEST (EditorRegionControls, KeysGrowAndShrinkTheWindowByTheKeyboard)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // The window is moved first, so the bounds check shows the window grows at the bottom while
    // its position stays.
    e.editor.setTopLeftPosition (30, 40);
    const auto bounds = e.editor.getBounds();
    const auto waveform = e.waveformArea;

    e.keysChip.onClick();
    // The window grows by 72 pixels and the keyboard is 64 tall; the waveform area keeps its place
    // and size.
    EXPECT_EQ (e.editor.getBounds(), bounds.withHeight (bounds.getHeight() + 72));
    EXPECT_TRUE (e.keysChip.on);
    EXPECT_TRUE (e.keyboard.isVisible());
    EXPECT_EQ (e.keyboard.getHeight(), 64);
    EXPECT_EQ (e.waveformArea, waveform);

    e.keysChip.onClick();
    EXPECT_EQ (e.editor.getBounds(), bounds);
    EXPECT_FALSE (e.keysChip.on);
    EXPECT_FALSE (e.keyboard.isVisible());
    EXPECT_EQ (e.waveformArea, waveform);
}

TEST (EditorRegionControls, KeyboardNotesReachTheQueueAtVelocity100OnChannel1)
{
    EditorHarness harness;
    auto e = harness.editorView();
    auto& queue = harness.processor->engineHost().uiMidiQueue();

    // The keyboard sends channel 3 at velocity 0.2. The queue receives note-on status 0x90
    // (channel 1) with velocity 100, and the note-off as 0x80 with velocity 0.
    e.keyboardState.noteOn (3, 64, 0.2f);
    e.keyboardState.noteOff (3, 64, 0.9f);
    MidiMessageBytes message {};
    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message, (MidiMessageBytes { 0x90, 64, 100 }));
    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message, (MidiMessageBytes { 0x80, 64, 0 }));
    EXPECT_FALSE (queue.pop (message));

    // A full ring drops what does not fit and never blocks the keyboard.
    for (int i = 0; i < 600; ++i)
        e.keyboardState.noteOn (1, 60, 1.0f);
    int held = 0;
    while (queue.pop (message))
        ++held;
    // Of the 600 note-ons sent without popping, 511 are kept and the rest are dropped.
    EXPECT_EQ (held, 511);
}

// What a musician does: a note from the on-screen keyboard sounds and dies away; so does PLAY.
TEST (EditorRegionControls, KeyboardNoteAndPlaySoundAndDieAway)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    // The processor's tail length bounds how long a released note may ring.
    const double tail = harness.processor->getTailLengthSeconds();

    e.keysChip.onClick();
    e.keyboardState.noteOn (1, 60, 0.7f);
    const auto held = renderOnAudioThread (*harness.processor, 0.5);
    EXPECT_TRUE (held.finite);
    EXPECT_GT (held.peak, 1e-3f);

    e.keyboardState.noteOff (1, 60, 0.0f);
    // Returns no value when the output never falls silent within the tail, which is read as a
    // stuck note.
    const auto silentAfter = secondsUntilSilent (*harness.processor, tail);
    ASSERT_TRUE (silentAfter.has_value()) << "no silence within the tail: a stuck note";
    EXPECT_LT (renderOnAudioThread (*harness.processor, 0.5).peak, kSilence);

    // PLAY sounds every region, with no note held.
    harness.modify ([] (ProjectState& p) {
        // A second region copied from the first, in slot 1 spanning 0.5 to 0.9, so PLAY sounds two
        // regions.
        auto b = p.regions.front();
        b.id = Uuid::random();
        b.slot = 1;
        b.setBounds (0.5, 0.9);
        p.regions.push_back (b);
    });
    e.playChip.onClick();
    // The engine starts playing inside the click. The chip's text follows later, on a timer tick,
    // hence the wait below.
    EXPECT_TRUE (harness.processor->engineHost().isPlaying());
    EXPECT_TRUE (e.playChip.on);
    const auto playing = renderOnAudioThread (*harness.processor, 0.5);
    EXPECT_TRUE (playing.finite);
    EXPECT_GT (playing.peak, 1e-3f);
    EXPECT_TRUE (pumpUntil ([&] { return e.playChip.text == "STOP"; })) << "the PLAY chip never read STOP";

    e.playChip.onClick();
    EXPECT_FALSE (harness.processor->engineHost().isPlaying());
    EXPECT_FALSE (e.playChip.on);
    ASSERT_TRUE (secondsUntilSilent (*harness.processor, tail).has_value());
    EXPECT_LT (renderOnAudioThread (*harness.processor, 0.5).peak, kSilence);
    EXPECT_TRUE (pumpUntil ([&] { return e.playChip.text == "PLAY"; })) << "the PLAY chip never read PLAY";
}

TEST (EditorRegionControls, PlayDuringALatchStopsEverythingFirst)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    // Latch mode with a valid two-point gesture, so a touch can hold and the gesture can play.
    harness.modify ([] (ProjectState& p) {
        p.triggerMode = TriggerMode::latch;
        p.motion = { { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } }, { { "time", 0.5 }, { "x", 0.6 }, { "y", 0.7 } } } },
                     { "duration", 0.5 } };
    });
    // The touch ends without releasing the latched region, and the gesture starts playing, so the
    // Session is performing.
    harness.session().beginTouch (0, { 0.5, 0.5 });
    harness.session().endTouch (false);
    harness.session().setMotionPlaying (true);
    ASSERT_TRUE (harness.session().isPerforming());

    // One click stops the latch, the gesture and playback together, without starting PLAY.
    e.playChip.onClick();
    auto& engines = harness.processor->engineHost();
    EXPECT_FALSE (engines.isPlaying());
    EXPECT_FALSE (harness.session().isPerforming());
    EXPECT_FALSE (harness.session().isMotionPlaying());
    EXPECT_FALSE (e.playChip.on);
    harness.settle();
    // The project keeps latch mode; only the held region let go.
    EXPECT_EQ (e.mirror.project.triggerMode, TriggerMode::latch);

    // With nothing held any more, the next clicks start and stop PLAY as usual.
    e.playChip.onClick();
    EXPECT_TRUE (engines.isPlaying());
    EXPECT_TRUE (e.playChip.on);
    e.playChip.onClick();
    EXPECT_FALSE (engines.isPlaying());
}

} // namespace
} // namespace quillmere::plugin::test
