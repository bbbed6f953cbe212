// How the window follows the Session and the engine: chip states per project, note names,
// the PLAY chip during a latch, previews after a new displayed tempo, and opening and closing
// the window while a load runs.
#include "EditorFixture.h"

#include <dirent.h>

namespace quillmere::plugin::test
{
namespace
{

TEST (EditorRefresh, NoteNames)
{
    const std::pair<int, const char*> cases[] {
        { 60, "C3" }, { 36, "C1" }, { 12, "C-1" }, { 0, "C-2" }, { 127, "G8" }, { 61, "C#3" }, { 71, "B3" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (EditorTestView::noteName (note), name) << note;
}

TEST (EditorRefresh, ChipStatesFollowTheProject)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // No project: nothing to select, nothing to add a region to.
    for (auto& chip : e.regionChips)
        EXPECT_FALSE (chip.isEnabled());
    EXPECT_FALSE (e.addRegionChip.isEnabled());
    EXPECT_FALSE (e.muteChip.isEnabled());
    EXPECT_FALSE (e.soloChip.isEnabled());
    EXPECT_FALSE (e.modeControl.isEnabled());
    EXPECT_FALSE (e.saveProjectChip.isEnabled());

    // The source is missing: a region may still be added.
    harness.session().loadProject (makeProjectFolder (testHome() / "refresh" / "Lost.quillmere", true), {});
    harness.settle();
    EXPECT_TRUE (e.addRegionChip.isEnabled());
    EXPECT_TRUE (e.regionChips[0].isEnabled());
    EXPECT_TRUE (e.regionChips[0].on);
    EXPECT_FALSE (e.regionChips[1].isEnabled());

    harness.loadAudio (shortWav());
    struct Case
    {
        const char* what;
        std::function<void (ProjectState&)> change;
        std::function<void()> check;
    };
    const std::vector<Case> cases {
        { "four regions",
          [] (ProjectState& p) {
              for (int slot = 1; slot < 4; ++slot)
              {
                  auto region = p.regions.front();
                  region.id = Uuid::random();
                  region.slot = slot;
                  p.regions.push_back (region);
              }
              p.activeRegionID = p.regions[2].id;
          },
          [&] {
              EXPECT_FALSE (e.addRegionChip.isEnabled());
              for (int slot = 0; slot < 4; ++slot)
                  EXPECT_EQ (e.regionChips[(size_t) slot].on, slot == 2);
          } },
        { "muted, soloed, grain",
          [] (ProjectState& p) {
              p.regions.resize (1);
              p.activeRegion()->isEnabled = false;
              p.activeRegion()->isSoloed = true;
              p.activeRegion()->parameters.playbackMode = PlaybackMode::grain;
          },
          [&] {
              EXPECT_TRUE (e.muteChip.on);
              EXPECT_TRUE (e.soloChip.on);
              EXPECT_EQ (e.modeControl.selected, 1);
              EXPECT_TRUE (e.addRegionChip.isEnabled());
              EXPECT_TRUE (e.saveProjectChip.isEnabled());
          } },
        { "root, tempo off, filter, latch",
          [] (ProjectState& p) {
              p.global.rootNote = 127;
              p.global.tempoOn = false;
              p.global.filterType = FilterType::bandPass;
              p.triggerMode = TriggerMode::latch;
          },
          [&] {
              EXPECT_EQ (e.rootChip.text, "ROOT  G8");
              EXPECT_FALSE (e.syncChip.on);
              EXPECT_EQ (e.filterControl.selected, 2);
              EXPECT_TRUE (e.latchChip.on);
          } },
        { "a valid gesture",
          [] (ProjectState& p) {
              p.motion = { { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } }, { { "time", 0.5 }, { "x", 0.6 }, { "y", 0.7 } } } },
                           { "duration", 0.5 } };
          },
          [&] { EXPECT_TRUE (e.motionChip.isVisible()); } },
        { "a gesture of one point",
          [] (ProjectState& p) { p.motion = { { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } } } }, { "duration", 0.5 } }; },
          [&] { EXPECT_FALSE (e.motionChip.isVisible()); } },
        { "a gesture too short",
          [] (ProjectState& p) {
              p.motion = { { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } }, { { "time", 0.05 }, { "x", 0.6 }, { "y", 0.7 } } } },
                           { "duration", 0.05 } };
          },
          [&] { EXPECT_FALSE (e.motionChip.isVisible()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        harness.modify (c.change);
        c.check();
    }
}

TEST (EditorRefresh, PlayReadsStopWhileALatchedRegionHolds)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    harness.modify ([] (ProjectState& p) { p.triggerMode = TriggerMode::latch; });
    EXPECT_EQ (e.playChip.text, "PLAY");

    harness.session().beginTouch (0, PerformanceTouch { 0.5, 0.5 });
    harness.session().endTouch (false);
    ASSERT_TRUE (harness.session().isPerforming());
    ASSERT_TRUE (pumpUntil ([&] { return e.playChip.text == "STOP"; }));
    EXPECT_TRUE (e.playChip.on);
    EXPECT_FALSE (harness.processor->engineHost().isPlaying());
}

// A host that reports a tempo.
struct TempoPlayHead : juce::AudioPlayHead
{
    double bpm = 100.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

TEST (EditorRefresh, ANewDisplayedTempoRequestsPreviewsOnce)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    harness.setHostValue (SynthesisParameter::tempoSource, 1.0); // follow the host
    harness.settle();

    TempoPlayHead head;
    harness.processor->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto render = [&] {
        buffer.clear();
        harness.processor->processBlock (buffer, midi);
    };

    render();
    ASSERT_TRUE (pumpUntil ([&] { return harness.processor->engineHost().currentEngine()->displayedTempo() == 100.0; }));
    pumpFor (60);
    const auto generation = e.waveformView.previewGeneration();

    head.bpm = 140.0;
    render();
    pumpFor (100); // several timer ticks
    EXPECT_EQ (e.waveformView.previewGeneration(), generation + 1);
    harness.processor->setPlayHead (nullptr);
}

int threadCount()
{
    int count = 0;
    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir (folder);
    }
    return count;
}

TEST (EditorRefresh, OpeningAndClosingDuringALoadLeavesNothingBehind)
{
    EditorHarness harness;
    harness.loadAudio (shortWav());
    const int threadsBefore = threadCount();
    const auto slow = makeWav (testHome() / "fixtures" / "reopen.wav", 30.0, 44100.0, 2);

    harness.session().loadAudio (slow);
    for (int i = 0; i < 20; ++i)
    {
        harness.closeEditor();
        pumpFor (2);
        harness.openEditor();
        pumpFor (2);
    }
    harness.settle();
    EXPECT_EQ (harness.editorView().mirror.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (harness.editorView().mirror.audio->name, "reopen");
    EXPECT_EQ (threadCount(), threadsBefore);
}

} // namespace
} // namespace quillmere::plugin::test
