// Perform mode: PERFORM, LATCH, MOTION, the X / Y menu and its results, touches reaching the
// Session, and recording a gesture with REC XY, including its limits and replay.
#include "AudioThreadRendering.h"
#include "EditorFixture.h"

#include "model/ParameterText.h"

namespace quillmere::plugin::test
{
namespace
{

// Calls the view's handler directly with a left-button press, so the event skips JUCE's message
// loop and hit testing.
void press (WaveformView& view, juce::Point<float> at)
{
    view.mouseDown (mouseEvent (view, { at, kLeft }));
}

// Each drag reports the press point as where the gesture began rather than the previous drag
// point, so every drag after one press shares that origin.
void drag (WaveformView& view, juce::Point<float> from, juce::Point<float> to)
{
    view.mouseDrag (mouseEvent (view, { to, kLeft, from, 1, true }));
}

// The up event holds no button and carries the press point as its origin, as a real release after
// a drag would.
void release (WaveformView& view, juce::Point<float> from, juce::Point<float> to)
{
    view.mouseUp (mouseEvent (view, { to, {}, from }));
}

// The position along the source goes through the view's own positionToX; the height is a fraction
// measured from the bottom, so on a view 200 px high a height of 0.3 gives y = (1 − 0.3) × 200 =
// 140, and a height of 1 is the top edge.
juce::Point<float> pointAt (const WaveformView& view, double position, double height)
{
    return { view.positionToX (position), static_cast<float> ((1.0 - height) * view.getHeight()) };
}

// A project with region A over the short source, in perform mode, REC XY armed.
struct PerformHarness : EditorHarness
{
    // The constructor only loads the short source and presses PERFORM; each test that records arms
    // REC XY itself with recordChip.onClick().
    PerformHarness()
    {
        loadAudio (shortWav());
        editorView().performChip.onClick();
    }

    // Each call asks the harness for its editor view again, so tests take it once and keep it.
    EditorTestView e() { return editorView(); }
    WaveformView& view() { return editorView().waveformView; }
};

// Two points ending at 0.5 s with a duration of 0.5: MOTION gets something to play, and
// WhatRecordsNothing compares the project against it to show no case overwrote it.
const nlohmann::json kStoredGesture = {
    { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } }, { { "time", 0.5 }, { "x", 0.6 }, { "y", 0.7 } } } },
    { "duration", 0.5 },
};

//==============================================================================
TEST (EditorPerform, PerformShowsItsChipsAndLeavesLatchedRegionsSounding)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    // Latch is set before entering perform mode so that the touch below latches instead of ending
    // on release.
    harness.modify ([] (ProjectState& p) { p.triggerMode = TriggerMode::latch; });

    e.performChip.onClick();
    EXPECT_TRUE (e.perform.performMode());
    EXPECT_TRUE (e.performChip.on);
    for (auto* chip : { &e.latchChip, &e.recordChip, &e.mappingChip })
        EXPECT_TRUE (chip->isVisible());

    // A touch latches region A; the press and release reach the Session at once.
    auto& view = e.waveformView;
    const auto at = pointAt (view, 0.5, 0.5);
    press (view, at);
    EXPECT_TRUE (harness.session().isPerforming());
    release (view, at, at);
    // Still performing after the release: in latch mode the release does not end the region.
    EXPECT_TRUE (harness.session().isPerforming());

    // Leaving keeps the latch: only PLAY/STOP ends it.
    e.performChip.onClick();
    // Pressing PERFORM a second time leaves perform mode and hides the three perform chips again.
    EXPECT_FALSE (e.perform.performMode());
    EXPECT_FALSE (e.performChip.on);
    for (auto* chip : { &e.latchChip, &e.recordChip, &e.mappingChip })
        EXPECT_FALSE (chip->isVisible());
    EXPECT_TRUE (harness.session().isPerforming());

    // Out of perform mode a press edits instead of playing.
    e.playChip.onClick();
    // PLAY/STOP ends the latched region, so the following press starts from silence.
    ASSERT_FALSE (harness.session().isPerforming());
    press (view, at);
    release (view, at, at);
    EXPECT_FALSE (harness.session().isPerforming());
}

TEST (EditorPerform, TouchesPlayTheRegionUnderThePointer)
{
    PerformHarness harness;
    auto& view = harness.view();

    const auto from = pointAt (view, 0.3, 0.2);
    press (view, from);
    EXPECT_TRUE (harness.session().isPerforming());
    // Rendering 0.3 s on the audio thread while the touch is down: a peak above 1e-3 means the
    // touch is audible, and finite rules out NaN or infinite samples.
    const auto sounding = renderOnAudioThread (*harness.processor, 0.3);
    EXPECT_TRUE (sounding.finite);
    EXPECT_GT (sounding.peak, 1e-3f);
    drag (view, from, pointAt (view, 0.7, 0.8));
    release (view, from, pointAt (view, 0.7, 0.8));
    // Without latch the release ends the region at once.
    EXPECT_FALSE (harness.session().isPerforming()); // momentary
    // After the release the output must fall silent within the processor's own reported tail
    // length.
    EXPECT_TRUE (secondsUntilSilent (*harness.processor, harness.processor->getTailLengthSeconds()).has_value());
}

TEST (EditorPerform, LatchFlipsTheTriggerMode)
{
    EditorHarness harness;
    auto e = harness.editorView();
    struct Case
    {
        std::optional<TriggerMode> before;
        TriggerMode after;
    };
    const Case cases[] {
        { std::nullopt, TriggerMode::latch },
        { TriggerMode::momentary, TriggerMode::latch },
        { TriggerMode::latch, TriggerMode::momentary },
    };
    for (const auto& c : cases)
    {
        // An absent trigger mode is traced as −1 so the three cases can be told apart in a
        // failure.
        SCOPED_TRACE (c.before ? static_cast<int> (*c.before) : -1);
        harness.modify ([&] (ProjectState& p) { p.triggerMode = c.before; });
        e.latchChip.onClick();
        // The click reaches the project only after the harness settles; before that the mirror
        // still shows the old mode.
        harness.settle();
        // An absent trigger mode flips to latch, as momentary does.
        EXPECT_EQ (e.mirror.project.triggerMode, c.after);
        EXPECT_EQ (e.latchChip.on, c.after == TriggerMode::latch);
    }
}

TEST (EditorPerform, MotionSwitchesPlaybackOfTheStoredGesture)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());

    // Without a gesture there is nothing to play.
    e.motionClicked();
    // With no stored gesture a MOTION click leaves playback off.
    EXPECT_FALSE (harness.session().isMotionPlaying());

    harness.modify ([] (ProjectState& p) { p.motion = kStoredGesture; });
    // Three clicks on MOTION alternate playback on, off and on, and the chip's state follows the
    // Session each time.
    for (const bool expected : { true, false, true })
    {
        e.motionChip.onClick();
        harness.settle();
        EXPECT_EQ (harness.session().isMotionPlaying(), expected);
        EXPECT_EQ (e.motionChip.on, expected);
    }
}

//==============================================================================
// The X / Y menu on a project without mappings.

struct MappingCase
{
    // What a case is called in the trace.
    const char* what;
    // The playback mode given to the active region before the menu's context is taken.
    PlaybackMode mode;
    // Menu item IDs, in the order they are fed to mappingMenuResult, worked out from the offered
    // parameters and the mode's defaults.
    std::function<std::vector<int> (const EditorTestView::MappingMenuContext&, const PerformanceMapping&)> results;
    // The mode's stored mapping expected afterwards; an empty optional means no mapping is stored
    // at all.
    std::function<std::optional<PerformanceMapping> (const PerformanceMapping&)> expected;
};

// Zero-based position of a parameter in the offered list, or the list's size when it is not
// offered.
int indexOf (const EditorTestView::MappingMenuContext& c, SynthesisParameter p)
{
    return static_cast<int> (std::find (c.parameters.begin(), c.parameters.end(), p) - c.parameters.begin());
}

// The first offered parameter that neither axis of the defaults uses.
int otherIndex (const EditorTestView::MappingMenuContext& c, const PerformanceMapping& d)
{
    // Returns −1 when every offered parameter is on one of the two axes.
    for (int j = 0; j < (int) c.parameters.size(); ++j)
        if (c.parameters[(size_t) j] != d.x.parameter && c.parameters[(size_t) j] != d.y.parameter)
            return j;
    return -1;
}

// The axis is taken by value, so the caller's axis keeps its direction.
MappingAxis inverted (MappingAxis axis)
{
    axis.isInverted = ! axis.isInverted;
    return axis;
}

TEST (EditorPerform, MappingMenuResults)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());

    using Context = EditorTestView::MappingMenuContext;
    // Item IDs as MappingMenuShowsTheModesMapping checks them: X parameters are 1 to n, Y
    // parameters 101 to 100 + n, 501 and 502 invert X and Y, 503 resets, and 0 is a dismissed
    // menu; Y taking the third offered parameter is 100 + 2 + 1 = 103.
    const std::vector<MappingCase> cases {
        { "X takes another parameter", PlaybackMode::grain,
          [] (const Context& c, const PerformanceMapping& d) { return std::vector<int> { otherIndex (c, d) + 1 }; },
          [] (const PerformanceMapping& d) {
              // Walks the offered parameters in the same order as otherIndex does over the
              // context, since the context offers exactly axisParametersFor of the mode.
              const auto other = axisParametersFor (PlaybackMode::grain);
              auto m = d;
              for (const auto p : other)
                  if (p != d.x.parameter && p != d.y.parameter)
                  {
                      m.x = defaultAxis (p);
                      break;
                  }
              return std::optional (m);
          } },
        { "Y takes another parameter, in loop mode", PlaybackMode::loop,
          [] (const Context& c, const PerformanceMapping& d) { return std::vector<int> { 100 + otherIndex (c, d) + 1 }; },
          [] (const PerformanceMapping& d) {
              auto m = d;
              for (const auto p : axisParametersFor (PlaybackMode::loop))
                  if (p != d.x.parameter && p != d.y.parameter)
                  {
                      m.y = defaultAxis (p);
                      break;
                  }
              return std::optional (m);
          } },
        { "X takes Y's parameter: the axes swap, the inversion goes along", PlaybackMode::grain,
          [] (const Context& c, const PerformanceMapping& d) { return std::vector<int> { 501, indexOf (c, d.y.parameter) + 1 }; },
          [] (const PerformanceMapping& d) { return std::optional (PerformanceMapping { defaultAxis (d.y.parameter), inverted (d.x) }); } },
        { "Y takes X's parameter", PlaybackMode::loop,
          [] (const Context& c, const PerformanceMapping& d) { return std::vector<int> { 502, 100 + indexOf (c, d.x.parameter) + 1 }; },
          [] (const PerformanceMapping& d) { return std::optional (PerformanceMapping { inverted (d.y), defaultAxis (d.x.parameter) }); } },
        { "X chooses its own parameter", PlaybackMode::grain,
          [] (const Context& c, const PerformanceMapping& d) { return std::vector<int> { 501, indexOf (c, d.x.parameter) + 1 }; },
          [] (const PerformanceMapping& d) { return std::optional (PerformanceMapping { inverted (d.x), d.y }); } },
        { "invert Y twice", PlaybackMode::grain,
          [] (const Context&, const PerformanceMapping&) { return std::vector<int> { 502, 502 }; },
          [] (const PerformanceMapping& d) { return std::optional (d); } },
        { "reset after edits", PlaybackMode::grain,
          [] (const Context& c, const PerformanceMapping& d) { return std::vector<int> { 501, 100 + otherIndex (c, d) + 1, 503 }; },
          [] (const PerformanceMapping& d) { return std::optional (d); } },
        { "dismissed", PlaybackMode::grain,
          [] (const Context&, const PerformanceMapping&) { return std::vector<int> { 0 }; },
          [] (const PerformanceMapping&) { return std::optional<PerformanceMapping> {}; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both mappings are cleared and the region's mode is set before each case, so no case sees
        // what an earlier one stored.
        harness.modify ([&] (ProjectState& p) {
            p.grainMapping.reset();
            p.loopMapping.reset();
            p.activeRegion()->parameters.playbackMode = c.mode;
        });
        const auto context = e.mappingMenuContext();
        ASSERT_TRUE (context.has_value());
        ASSERT_EQ (context->mode, c.mode);
        const auto defaults = defaultMapping (c.mode);
        for (const int result : c.results (*context, defaults))
        {
            // Every result uses the context taken before the first one, and the harness settles
            // between results so each edit reaches the project before the next.
            e.mappingMenuResult (*context, result);
            harness.settle();
        }
        const auto& project = e.mirror.project;
        EXPECT_EQ (c.mode == PlaybackMode::grain ? project.grainMapping : project.loopMapping, c.expected (defaults));
        // The other mode's mapping stays absent.
        EXPECT_FALSE ((c.mode == PlaybackMode::grain ? project.loopMapping : project.grainMapping).has_value());
    }
}

TEST (EditorPerform, MappingMenuShowsTheModesMapping)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // With no audio loaded there is no active region and so no context.
    EXPECT_FALSE (e.mappingMenuContext().has_value()); // no region, no menu
    // Called with no region; the test only requires that it returns.
    e.showMappingMenu();

    harness.loadAudio (shortWav());
    harness.modify ([] (ProjectState& p) {
        p.activeRegion()->parameters.playbackMode = PlaybackMode::grain;
        auto m = defaultMapping (PlaybackMode::grain);
        m.y.isInverted = true;
        p.grainMapping = m;
    });
    const auto context = e.mappingMenuContext();
    ASSERT_TRUE (context.has_value());
    const auto offered = axisParametersFor (PlaybackMode::grain);
    EXPECT_TRUE (std::equal (offered.begin(), offered.end(), context->parameters.begin(), context->parameters.end()));
    const auto mapping = *e.mirror.project.grainMapping;

    const auto menu = e.mappingMenu (*context);
    // The top level holds exactly three items: the X submenu, the Y submenu and the reset item.
    juce::PopupMenu::MenuItemIterator top (menu);
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE (top.next());
        const auto& axisItem = top.getItem();
        EXPECT_EQ (axisItem.text, k == 0 ? "X parameter" : "Y parameter");
        ASSERT_NE (axisItem.subMenu, nullptr);
        const auto& axis = k == 0 ? mapping.x : mapping.y;
        std::vector<int> ids;
        juce::PopupMenu::MenuItemIterator it (*axisItem.subMenu);
        for (std::size_t j = 0; j < offered.size(); ++j)
        {
            ASSERT_TRUE (it.next());
            const auto& item = it.getItem();
            // For the X submenu (k = 0) the IDs run 1, 2, 3, …; for Y (k = 1) they run 101, 102,
            // 103, …
            EXPECT_EQ (item.itemID, 100 * k + (int) j + 1);
            EXPECT_EQ (item.text, juce::String::fromUTF8 (displayName (offered[j]).c_str()));
            EXPECT_EQ (item.isTicked, offered[j] == axis.parameter);
        }
        ASSERT_TRUE (it.next());
        EXPECT_TRUE (it.getItem().isSeparator);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "Invert direction");
        EXPECT_EQ (it.getItem().itemID, 501 + k);
        EXPECT_EQ (it.getItem().isTicked, axis.isInverted);
        // Nothing follows the invert item in either submenu.
        EXPECT_FALSE (it.next());
    }
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "Reset mappings for this mode");
    EXPECT_EQ (top.getItem().itemID, 503);
    EXPECT_FALSE (top.next());

    // The answer edits the mode the menu was opened on, even after the region changed mode.
    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::loop; });
    // The context saved while the region was in grain mode, so reset writes grain's defaults
    // although the region now plays in loop mode.
    e.mappingMenuResult (*context, 503);
    harness.settle();
    EXPECT_EQ (e.mirror.project.grainMapping, defaultMapping (PlaybackMode::grain));
    EXPECT_FALSE (e.mirror.project.loopMapping.has_value());
}

//==============================================================================
// Gesture recording.

// What a musician does: record a drag, hear it loop, stop it, and find it again in a
// reloaded project.
TEST (EditorPerform, RecordAndReplayAGesture)
{
    PerformHarness harness;
    auto e = harness.e();
    auto& view = harness.view();

    e.recordChip.onClick();
    EXPECT_TRUE (e.perform.recordArmed());
    EXPECT_TRUE (e.recordChip.on);
    // Arming alone leaves the start time at 0; the first touch starts the clock.
    EXPECT_EQ (e.perform.recordStartMs(), 0.0); // the clock waits for the touch

    const auto from = pointAt (view, 0.2, 0.3);
    press (view, from);
    // The press and ten drags 20 ms apart give the 11 points checked below, the first at time 0
    // where the press was.
    for (int move = 1; move <= 10; ++move)
    {
        pumpFor (20);
        drag (view, from, pointAt (view, 0.2 + 0.05 * move, 0.3 + 0.04 * move));
    }
    release (view, from, pointAt (view, 0.7, 0.7));
    harness.settle();

    // Releasing the touch ends the recording and disarms REC XY.
    EXPECT_FALSE (e.perform.recordArmed());
    EXPECT_FALSE (e.recordChip.on);
    const auto& stored = e.mirror.project.motion;
    ASSERT_TRUE (stored.is_object());
    ASSERT_TRUE (stored["points"].is_array());
    EXPECT_EQ (stored["points"].size(), 11u);
    EXPECT_EQ (stored["points"][0]["time"], 0.0);
    EXPECT_NEAR (stored["points"][0]["x"].get<double>(), 0.2, 0.01);
    EXPECT_NEAR (stored["points"][0]["y"].get<double>(), 0.3, 0.01);
    const auto recording = e.mirror.project.motionRecording();
    ASSERT_TRUE (recording.has_value());
    EXPECT_GT (recording->points.size(), 1u);
    EXPECT_GE (recording->duration, 0.1);
    // The stored duration is never shorter than the time of the last point.
    EXPECT_GE (stored["duration"].get<double>(), stored["points"].back()["time"].get<double>());

    // A new recording starts playing at once, with MOTION shown and on.
    EXPECT_TRUE (e.motionChip.isVisible());
    EXPECT_TRUE (e.motionChip.on);
    EXPECT_TRUE (harness.session().isMotionPlaying());
    const auto looping = renderOnAudioThread (*harness.processor, 0.5);
    EXPECT_TRUE (looping.finite);
    EXPECT_GT (looping.peak, 1e-3f);

    e.motionChip.onClick();
    EXPECT_FALSE (harness.session().isMotionPlaying());
    // Stopping motion playback lets the output fall silent within the tail length.
    ASSERT_TRUE (secondsUntilSilent (*harness.processor, harness.processor->getTailLengthSeconds()).has_value());

    // The host keeps the project; a fresh instance reads the gesture back and plays it.
    juce::MemoryBlock state;
    // The state the host would save; a second harness reads it back, and after settling its source
    // is ready and the same gesture is stored.
    harness.processor->getStateInformation (state);
    EditorHarness reloaded;
    reloaded.processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    reloaded.settle();
    auto r = reloaded.editorView();
    EXPECT_EQ (r.mirror.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (r.mirror.project.motion, stored);
    EXPECT_TRUE (r.motionChip.isVisible());
    r.motionChip.onClick();
    EXPECT_TRUE (reloaded.session().isMotionPlaying());
    const auto replayed = renderOnAudioThread (*reloaded.processor, 0.5);
    EXPECT_TRUE (replayed.finite);
    EXPECT_GT (replayed.peak, 1e-3f);
}

TEST (EditorPerform, WhatRecordsNothing)
{
    PerformHarness harness;
    auto e = harness.e();
    auto& view = harness.view();
    harness.modify ([] (ProjectState& p) { p.motion = kStoredGesture; });
    const auto at = pointAt (view, 0.5, 0.5);

    struct Case
    {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] {
        { "a click without movement",
          [&] {
              e.recordChip.onClick();
              press (view, at);
              release (view, at, at);
          } },
        { "REC XY twice", [&] { e.recordChip.onClick(); e.recordChip.onClick(); } },
        { "leaving perform mode while armed",
          [&] {
              e.recordChip.onClick();
              e.performChip.onClick();
              e.performChip.onClick();
          } },
        { "a gesture shorter than 0.1 s",
          [&] {
              e.recordChip.onClick();
              press (view, at);
              drag (view, at, pointAt (view, 0.6, 0.6));
              drag (view, at, pointAt (view, 0.7, 0.6));
              // The recording's start is moved to 50 ms before now, so the release ends a gesture
              // of about 0.05 s.
              e.perform.moveRecordingStart (EditorTestView::nowMilliseconds() - 50.0);
              release (view, at, pointAt (view, 0.7, 0.6));
          } },
        { "a press outside every region",
          [&] {
              // The active region now covers 0 to 0.3 of the source, so a press at 0.8 lies
              // outside it.
              harness.modify ([] (ProjectState& p) { p.activeRegion()->setBounds (0.0, 0.3); });
              e.recordChip.onClick();
              const auto outside = pointAt (view, 0.8, 0.5);
              press (view, outside);
              drag (view, outside, pointAt (view, 0.9, 0.5));
              release (view, outside, pointAt (view, 0.9, 0.5));
              // The second click disarms, since the press outside the region recorded nothing.
              e.recordChip.onClick();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with motion playback on, so each can show that arming stopped it.
        harness.session().setMotionPlaying (true);
        c.act();
        harness.settle();
        // After every case the stored gesture is still kStoredGesture, and nothing is armed,
        // pending or playing.
        EXPECT_EQ (e.mirror.project.motion, kStoredGesture);
        EXPECT_FALSE (e.perform.recordArmed());
        EXPECT_EQ (e.perform.recordStartMs(), 0.0);
        EXPECT_TRUE (e.perform.recordedPoints().empty());
        EXPECT_FALSE (e.recordChip.on);
        // Arming stopped the old gesture, and nothing started it again.
        EXPECT_FALSE (harness.session().isMotionPlaying());
        EXPECT_FALSE (harness.session().isPerforming());
    }
}

TEST (EditorPerform, ALongDragKeepsItsFirstMinute)
{
    PerformHarness harness;
    auto e = harness.e();
    auto& view = harness.view();

    e.recordChip.onClick();
    const auto from = pointAt (view, 0.2, 0.2);
    press (view, from);
    drag (view, from, pointAt (view, 0.3, 0.3));
    // The recording began nearly a minute ago, then more than a minute ago.
    e.perform.moveRecordingStart (e.perform.recordStartMs() - 59'950.0);
    drag (view, from, pointAt (view, 0.4, 0.4));
    e.perform.moveRecordingStart (e.perform.recordStartMs() - 1'000.0);
    drag (view, from, pointAt (view, 0.5, 0.5));
    release (view, from, pointAt (view, 0.5, 0.5));
    harness.settle();

    const auto& stored = e.mirror.project.motion;
    // The press and three drags offer four points; the one past 60 s is dropped, so three remain,
    // the last at 59.95 to 60 s.
    ASSERT_EQ (stored["points"].size(), 3u);
    const double last = stored["points"][2]["time"].get<double>();
    EXPECT_GE (last, 59.95);
    EXPECT_LE (last, 60.0);
    // The duration is held at exactly 60 s, both in the stored JSON and in the parsed recording.
    EXPECT_EQ (stored["duration"].get<double>(), 60.0);
    ASSERT_TRUE (e.mirror.project.motionRecording().has_value());
    EXPECT_EQ (e.mirror.project.motionRecording()->duration, 60.0);
}

TEST (EditorPerform, EachTouchOfAnArmedRecordingStartsItOver)
{
    PerformHarness harness;
    auto e = harness.e();

    e.recordChip.onClick();
    // Touches are fed straight to the editor in fractions of the view, bypassing the mouse
    // handlers.
    e.touchBegan (0, { 0.1, 0.1 });
    e.touchMoved ({ 0.2, 0.2 });
    const double firstStart = e.perform.recordStartMs();
    pumpFor (5);
    // A second touch while armed restarts the clock and keeps only its own point, at time 0.
    e.touchBegan (0, { 0.6, 0.6 });
    EXPECT_GT (e.perform.recordStartMs(), firstStart);
    ASSERT_EQ (e.perform.recordedPoints().size(), 1u);
    EXPECT_EQ (e.perform.recordedPoints()[0], (nlohmann::json { { "time", 0.0 }, { "x", 0.6 }, { "y", 0.6 } }));

    // REC XY while the touch is down keeps what was played so far.
    pumpFor (120);
    e.touchMoved ({ 0.7, 0.65 });
    e.recordChip.onClick();
    harness.settle();
    ASSERT_TRUE (e.mirror.project.motionRecording().has_value());
    EXPECT_EQ (e.mirror.project.motion["points"].size(), 2u);
    EXPECT_FALSE (e.perform.recordArmed());
    // The touch ending after REC XY adds no point to the stored gesture.
    e.touchEnded (false);
    EXPECT_EQ (e.mirror.project.motion["points"].size(), 2u);
}

} // namespace
} // namespace quillmere::plugin::test
