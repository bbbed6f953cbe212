// How the window follows the Session and the engine: chip states per project, note names,
// the PLAY chip during a latch, what the engine plays shown in the waveform, previews after a
// new displayed tempo, and opening and closing the window while a load runs.
#include "AudioThreadRendering.h"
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

// The 16 ms timer shows what the engine plays: loop playheads as fractions of the engine's
// source, the live output, the seconds since PLAY and, while a touch plays, a dimmed grain
// handle; all of it goes once nothing sounds.
TEST (EditorRefresh, TheWaveformShowsWhatTheEnginePlays)
{
    EditorHarness harness;
    auto e = harness.editorView();
    auto& view = e.waveformView;
    // A source at another rate than the host's: the engine plays a resampled copy, and its
    // playheads count that copy's frames.
    harness.loadAudio (makeWav (testHome() / "fixtures" / "display.wav", 1.0, 44100.0));
    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::loop; });
    ASSERT_NE (e.selectedRegion(), nullptr);
    const auto region = *e.selectedRegion();
    auto* engine = harness.processor->engineHost().currentEngine();
    ASSERT_NE (engine, nullptr);
    const auto frames = static_cast<double> (engine->source()->frameCount());
    ASSERT_EQ (frames, 48000.0);

    // PLAY, and a quarter of a second played; the engine keeps what it showed last.
    e.playChip.onClick();
    renderOnAudioThread (*harness.processor, 0.25);
    ASSERT_TRUE (engine->isSounding());
    const auto playhead = engine->regionDisplayState (region.slot).playhead;
    ASSERT_TRUE (playhead.has_value());
    ASSERT_GT (*playhead, 0);
    const auto seconds = engine->playbackPosition();
    ASSERT_TRUE (seconds.has_value());

    // One tick shows the playheads and the time together, and asks the scope for a block.
    ASSERT_TRUE (pumpUntil ([&] { return view.regionMotion (region).has_value(); })) << "no playhead shown";
    EXPECT_DOUBLE_EQ (view.regionMotion (region)->position, static_cast<double> (*playhead) / frames);
    EXPECT_EQ (view.shownTransportTime(), seconds);
    EXPECT_FALSE (view.isGrainHandleDimmed()) << "PLAY is no touch";

    // The block, captured from the output played next, shows with a later tick.
    renderOnAudioThread (*harness.processor, 0.05);
    ASSERT_TRUE (pumpUntil ([&] { return view.isLiveOutputShown(); })) << "the live output never showed";
    const auto later = engine->regionDisplayState (region.slot).playhead;
    ASSERT_TRUE (later.has_value());
    EXPECT_DOUBLE_EQ (view.regionMotion (region)->position, static_cast<double> (*later) / frames);
    EXPECT_EQ (view.shownTransportTime(), engine->playbackPosition());

    // A touch on the surface plays the region: the grain handle dims while it lasts.
    harness.session().beginTouch (region.slot, PerformanceTouch { 0.5, 0.5 });
    EXPECT_TRUE (pumpUntil ([&] { return view.isGrainHandleDimmed(); })) << "the handle never dimmed during a touch";
    harness.session().endTouch (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! view.isGrainHandleDimmed(); })) << "the handle stayed dim after the touch";

    // STOP, played until nothing rings: no scope, no playheads, no time.
    e.playChip.onClick();
    for (int block = 0; block < 100 && engine->isSounding(); ++block)
        renderOnAudioThread (*harness.processor, 0.1);
    ASSERT_FALSE (engine->isSounding());
    ASSERT_FALSE (engine->playbackPosition().has_value());
    ASSERT_TRUE (pumpUntil ([&] { return ! view.isLiveOutputShown(); })) << "the live output stayed";
    EXPECT_FALSE (view.regionMotion (region).has_value());
    EXPECT_FALSE (view.shownTransportTime().has_value());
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

    // The view has taken the engine's tempo when its grid shows it.
    const auto viewShowsTempo = [&] (double bpm) { return pumpUntil ([&] { return e.waveformView.tempoGrid().tempo == bpm; }); };

    render();
    ASSERT_TRUE (viewShowsTempo (100.0));
    const auto generation = e.waveformView.previewGeneration();

    head.bpm = 140.0;
    render();
    ASSERT_TRUE (viewShowsTempo (140.0));
    EXPECT_EQ (e.waveformView.previewGeneration(), generation + 1);
    pumpFor (100); // several more timer ticks, which must not ask again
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
