// Knob bindings: the hint of every rule, which road a write takes (host gesture or project
// revision), the choice offset, the spawn rate linked through the overlap, and switching
// tempo sync at 120 BPM over a 2 s region.
#include "EditorFixture.h"

#include "model/ParameterText.h"
#include "model/TempoTiming.h"

namespace quillmere::plugin::test
{
namespace
{

using P = SynthesisParameter;

// A 2 s source: region A spans it, so the region lasts 2 s.
const fs::path& twoSecondWav()
{
    // The static local makes makeWav run once per test process, so every test here shares one
    // two-second file under the test home.
    static const fs::path file = makeWav (testHome() / "fixtures" / "two.wav", 2.0);
    return file;
}

// Every setting at its default, then the case's changes.
void resetSound (ProjectState& project)
{
    project.global = GlobalParameters {};
    for (auto& region : project.regions)
        region.parameters = RegionParameters {};
}

// Each case starts from defaults, applies one change, then checks the same hint on both the view
// and the binding.
TEST (KnobBindings, DisabledHints)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (twoSecondWav());

    // Only some cases switch to grain mode, because the scan and LFO-pan rules give different
    // hints in grain mode than in loop mode.
    const auto grain = [] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::grain; };
    // The expected text is built from shortCaption, so this case checks the sentence around the
    // caption rather than the caption's spelling.
    const auto synced = "Synced: " + juce::String (shortCaption (P::loopSync)) + " turns in divisions of the beat.";

    struct Case
    {
        const char* what;
        std::function<void (ProjectState&)> change;
        P parameter;
        juce::String hint;
    };
    // An empty hint means the knob is usable. The last case shows that a rule belongs to a
    // parameter, not to the link: with overlapMode 1, grainSync gets a hint but grainDensity does
    // not.
    const std::vector<Case> cases {
        { "scan in grain", [&] (ProjectState& p) { grain (p); p.activeRegion()->parameters.scanMode = 1.0; }, P::grainPosition,
          "Turn Scan off to adjust the grain position." },
        { "scan in loop", [] (ProjectState& p) { p.activeRegion()->parameters.scanMode = 1.0; }, P::grainPosition, "" },
        { "filter off", [] (ProjectState&) {}, P::filterCutoff, "Choose LP, BP or HP to use the filter." },
        { "filter off, envelope", [] (ProjectState& p) { p.global.filterEnvelope = 0.001; }, P::filterResonance, "" },
        { "filter on", [] (ProjectState& p) { p.global.filterType = FilterType::lowPass; }, P::filterCutoff, "" },
        { "no envelope", [] (ProjectState&) {}, P::filterSustain, "Turn F. ENV up or down to use the envelope." },
        { "delay off", [] (ProjectState&) {}, P::delayMix, "Switch DELAY on to use it." },
        { "delay on", [] (ProjectState& p) { p.global.delayOn = true; }, P::delayFeedback, "" },
        { "reverb off", [] (ProjectState&) {}, P::reverbDecay, "Switch REVERB on to use it." },
        { "drive off", [] (ProjectState&) {}, P::driveAmount, "Switch DRIVE on to use it." },
        { "chorus off", [] (ProjectState&) {}, P::chorusVoices, "Switch CHORUS on to use it." },
        { "diffusion off", [] (ProjectState&) {}, P::diffusionSize, "Switch DIFFUSE on to use it." },
        { "no scan", [] (ProjectState&) {}, P::scanRate, "Choose a SCAN mode first." },
        { "size to rate", [] (ProjectState& p) { p.activeRegion()->parameters.overlapMode = 1.0; }, P::grainSync,
          "SPAWN RATE follows LENGTH while they're linked." },
        { "rate to size", [] (ProjectState& p) { p.activeRegion()->parameters.overlapMode = 2.0; }, P::grainSizeSync,
          "LENGTH follows SPAWN RATE while they're linked." },
        { "LFO without target", [] (ProjectState&) {}, P::lfo1Depth, "Choose what LFO 1 moves first." },
        { "LFO on pan in loop", [] (ProjectState& p) { p.activeRegion()->parameters.lfo2Target = 1.0; }, P::lfo2Shape,
          "In LOOP, LFO 2 moves only PITCH, CUTOFF or LEVEL." },
        { "LFO on pan in grain", [&] (ProjectState& p) { grain (p); p.activeRegion()->parameters.lfo1Target = 1.0; },
          P::lfo1Rate, "" },
        { "LFO on cutoff in loop", [] (ProjectState& p) { p.activeRegion()->parameters.lfo1Target = 6.0; }, P::lfo1Depth, "" },
        { "no scale", [] (ProjectState&) {}, P::pitchRoot, "Choose a key in SCALE first." },
        { "melodic without scale", [] (ProjectState& p) { p.activeRegion()->parameters.pitchBehavior = 3.0; }, P::pitchRoot, "" },
        { "major scale", [] (ProjectState& p) { p.activeRegion()->parameters.grainPitchMode = 2.0; }, P::pitchRoot, "" },
        { "fixed pitch", [] (ProjectState&) {}, P::pitchVariation, "Choose a BEHAVIOR other than FIXED first." },
        { "synced loop", [] (ProjectState& p) { p.activeRegion()->parameters.loopSync = 3.0; }, P::speed, synced },
        { "tempo off", [] (ProjectState& p) { p.global.tempoOn = false; }, P::lfo1Sync, "Turn the tempo on to sync to it." },
        { "plain", [] (ProjectState&) {}, P::gain, "" },
        { "linked parameters have no rule", [] (ProjectState& p) { p.activeRegion()->parameters.overlapMode = 1.0; },
          P::grainDensity, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset and change go in one modify, so the view sees a single revision with both applied.
        harness.modify ([&] (ProjectState& project) {
            resetSound (project);
            c.change (project);
        });
        EXPECT_EQ (e.disabledHint (c.parameter), c.hint);
        const auto binding = e.bindingFor (c.parameter);
        EXPECT_EQ (binding.hint(), c.hint);
        // A binding is enabled and editable exactly when its hint is empty; a hint never comes
        // with an editable knob.
        EXPECT_EQ (binding.isEnabled(), c.hint.isEmpty());
        EXPECT_EQ (binding.canEdit(), c.hint.isEmpty());
    }
}

// Writes from parameters with a host index go through host gestures. Parameters without one skip
// gestures and move the project revision.
TEST (KnobBindings, HostKnobsOpenOneGestureProjectKnobsNone)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (twoSecondWav());
    // Delay is switched on so that delayTime, tested further down, isn't refused by its "Switch
    // DELAY on" hint.
    harness.modify ([] (ProjectState& p) { p.global.delayOn = true; });

    for (const auto p : { P::gain, P::transpose, P::filterEnvelope })
    {
        SCOPED_TRACE (parameterKey (p).data());
        ASSERT_GE (hostIndexOf (p), 0);
        // A fresh counter for each parameter, so begun and ended hold only this knob's gesture.
        GestureCounter counter (*harness.processor);
        auto binding = e.bindingFor (p);
        // The target is three quarters of the way along the parameter's range. The tolerance
        // scales with the target's size and has a small absolute floor, so a target at or near
        // zero still compares.
        const double target = fromNormalised (p, 0.75);
        binding.beginGesture();
        binding.setValue (target);
        binding.endGesture();
        EXPECT_EQ (counter.begun, std::vector<int> { hostIndexOf (p) });
        EXPECT_EQ (counter.ended, std::vector<int> { hostIndexOf (p) });
        EXPECT_NEAR (binding.value(), target, std::abs (target) * 1e-5 + 1e-6);
        // Lets this write land before the next parameter's counter is created, so a late write
        // isn't counted against it.
        harness.settle();
    }

    for (const auto p : { P::loopFadeIn, P::grainAttack, P::delayTime })
    {
        SCOPED_TRACE (parameterKey (p).data());
        EXPECT_EQ (hostIndexOf (p), -1);
        GestureCounter counter (*harness.processor);
        auto binding = e.bindingFor (p);
        // For project-only knobs the gesture callbacks are empty std::functions, not no-op
        // functions.
        EXPECT_FALSE (binding.beginGesture);
        EXPECT_FALSE (binding.endGesture);
        const auto revision = e.mirror.revision;
        const double target = fromNormalised (p, 0.4);
        binding.setValue (target);
        harness.settle();
        EXPECT_GT (e.mirror.revision, revision);
        // The stored value is compared with constrainValue of the target, because the project may
        // clamp or snap what was written.
        EXPECT_NEAR (binding.value(), constrainValue (p, target), 1e-9);
        EXPECT_TRUE (counter.begun.empty());
    }

    // A write refused by a hint changes nothing.
    harness.modify ([] (ProjectState& p) { p.global.delayOn = false; });
    // Taken after delay is switched off. Writing to delayTime is then refused by its hint, and
    // pumpFor gives any posted write time to arrive before the revision is checked.
    const auto revision = e.mirror.revision;
    e.bindingFor (P::delayTime).setValue (1.0);
    pumpFor (50);
    EXPECT_EQ (e.mirror.revision, revision);
}

TEST (KnobBindings, ChoiceIndicesCountFromZeroOnTheHost)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (twoSecondWav());
    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::grain; });

    // grainSync's range starts at 1, but on the host the choice index starts at 0.
    auto* h = harness.processor->hostParameters().find (P::grainSync);
    ASSERT_NE (h, nullptr);
    ASSERT_EQ (parameterRange (P::grainSync).min, 1.0);
    auto binding = e.bindingFor (P::grainSync);
    // Host normalised 0 must read back as the first choice, 1, through the binding.
    h->setValueNotifyingHost (0.0f);
    EXPECT_EQ (binding.value(), 1.0);
    // Writing the first choice must put the host back at normalised 0, which shows the offset is
    // applied in both directions.
    binding.setValue (1.0);
    EXPECT_EQ (h->getValue(), 0.0f);
    binding.setValue (3.0);
    EXPECT_EQ (binding.value(), 3.0);
}

// While the overlap is linked, the spawn-rate knob shows a rate derived from the linked timing,
// and writing to it changes the overlap instead.
TEST (KnobBindings, LinkedSpawnRateWritesTheOverlap)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (twoSecondWav());
    harness.modify ([] (ProjectState& p) {
        auto& r = p.activeRegion()->parameters;
        r.playbackMode = PlaybackMode::grain;
        r.overlapMode = 1.0; // Size → Rate: the spawn rate follows the length
    });

    auto binding = e.bindingFor (P::grainDensity);
    ASSERT_TRUE (binding.isLinked());
    EXPECT_FALSE (binding.syncState().has_value());

    const auto timing = e.linkedTiming();
    // The shown rate is the reciprocal of the linked interval, constrained; for example, a 0.1 s
    // interval shows 10 per second.
    EXPECT_NEAR (binding.value(), constrainValue (P::grainDensity, 1.0 / timing.interval), 1e-9);

    GestureCounter counter (*harness.processor);
    binding.beginGesture();
    binding.setValue (10.0);
    binding.endGesture();
    const int overlapIndex = hostIndexOf (P::grainOverlap);
    // The gesture is opened on grainOverlap's host index, not on grainDensity's.
    EXPECT_EQ (counter.begun, std::vector<int> { overlapIndex });
    EXPECT_EQ (counter.ended, std::vector<int> { overlapIndex });
    // Overlap is rate times length. With a grain length of 0.05 s, a rate of 10 gives 0.5 before
    // it is constrained.
    const double overlap = constrainValue (P::grainOverlap, 10.0 * timing.length);
    // Polls because the host write reaches the mirror only after the message loop runs; the
    // tolerance is relative to the overlap.
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (e.mirror.project.parameter (P::grainOverlap) - overlap) < 1e-3 * overlap; }));
}

// What the Session holds for a parameter after toggles have been delivered and pulled.
double projectValue (EditorHarness& harness, P p)
{
    // Reads the Session's own snapshot rather than the editor's mirror, so it shows only what has
    // been pulled.
    return harness.session().snapshot().project.parameter (p);
}

TEST (KnobBindings, SyncToggles)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (twoSecondWav());

    // At 120 BPM one beat lasts 0.5 s, so the 2 s region spans four beats.
    const double tempo = 120.0, beats = 4.0, regionSeconds = 2.0;

    struct Case
    {
        const char* what;
        std::function<void (ProjectState&)> setUp;
        P knob;                                    // the knob whose mark is clicked
        std::vector<std::pair<P, double>> expected; // after the toggle
    };
    // Switching speed on picks the loopSync division nearest the region's 2 s and returns speed to
    // 1. Switching it off turns that division's seconds back into a free speed for the region.
    const std::vector<Case> cases {
        { "speed on: the division nearest the loop's time",
          [] (ProjectState&) {}, P::speed,
          { { P::loopSync, nearestSyncDivision (P::loopSync, regionSeconds, tempo, beats) }, { P::speed, 1.0 } } },
        { "speed off: a free speed of the same length",
          [] (ProjectState& p) { p.activeRegion()->parameters.loopSync = nearestSyncDivision (P::loopSync, 2.0, 120.0, 4.0); },
          P::speed,
          { { P::loopSync, 0.0 },
            { P::speed, *valueForCycleSeconds (P::speed, *loopSyncSeconds (nearestSyncDivision (P::loopSync, 2.0, 120.0, 4.0), tempo, beats), regionSeconds) } } },
        { "delaySync knob while synced: a free time of the division's length, then off",
          [] (ProjectState& p) { p.global.delayOn = true; p.global.delaySync = 5.0; }, P::delaySync,
          { { P::delayTime, constrainValue (P::delayTime, *syncedSeconds (5.0, tempo, beats)) }, { P::delaySync, 0.0 } } },
        { "spawn rate on", [] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::grain; },
          P::grainDensity,
          { { P::grainSync, nearestSyncDivision (P::grainSync, 1.0 / 20.0, tempo, beats) }, { P::spawnSync, 1.0 } } },
        { "spawn rate off: the division stays",
          [] (ProjectState& p) {
              // Starts synced on division 7. Switching off sets the density to one over that
              // division's seconds and leaves grainSync at 7.
              auto& r = p.activeRegion()->parameters;
              r.playbackMode = PlaybackMode::grain;
              r.grainSync = 7.0;
              r.spawnSync = 1.0;
          },
          P::grainDensity,
          { { P::grainDensity, constrainValue (P::grainDensity, 1.0 / *syncedSeconds (7.0, tempo, beats)) },
            { P::spawnSync, 0.0 }, { P::grainSync, 7.0 } } },
        { "tempo off: nothing", [] (ProjectState& p) { p.global.tempoOn = false; }, P::speed,
          { { P::loopSync, 0.0 }, { P::speed, 1.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        harness.modify ([&] (ProjectState& project) {
            resetSound (project);
            c.setUp (project);
        });
        auto binding = e.bindingFor (c.knob);
        // toggleSync is set even when the tempo is off; in that case calling it changes nothing.
        ASSERT_TRUE (binding.toggleSync != nullptr);
        const auto revision = e.mirror.revision;
        binding.toggleSync();
        // Posted: nothing changed before the message loop runs.
        EXPECT_EQ (harness.session().snapshot().revision, revision);
        // Runs the message loop and lets the Session pull the host writes the toggle made.
        harness.settleHostWrites();
        for (const auto& [parameter, value] : c.expected)
            EXPECT_NEAR (projectValue (harness, parameter), value, std::abs (value) * 1e-4 + 1e-6) << parameterKey (parameter);
        // A toggle never changes tempoOn: it stays on everywhere except in the case that switched
        // it off.
        EXPECT_EQ (e.mirror.project.global.tempoOn, c.what != std::string ("tempo off: nothing"));
    }
}

// Switching on the spawn-rate sync opens and closes a gesture on grainSync before the one on
// spawnSync, so the division is written before the switch that uses it.
TEST (KnobBindings, SpawnRateWritesComeInOrder)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (twoSecondWav());
    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::grain; });

    GestureCounter counter (*harness.processor);
    e.toggleSync (P::grainDensity);
    const std::vector<int> order { hostIndexOf (P::grainSync), hostIndexOf (P::spawnSync) };
    EXPECT_EQ (counter.begun, order);
    EXPECT_EQ (counter.ended, order);
}

TEST (KnobBindings, SpeedSyncWithoutAudio)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // The project loads with no audio, yet a region is still selected, so the speed toggle has a
    // region to act on.
    harness.session().loadProject (makeProjectFolder (testHome() / "sync" / "Lost.quillmere", false), {});
    harness.settle();
    ASSERT_EQ (e.mirror.audio, nullptr);
    ASSERT_NE (e.selectedRegion(), nullptr);

    e.toggleSync (P::speed);
    harness.settleHostWrites();
    // With no audio, switching on falls back to defaultSyncDivision rather than a division nearest
    // a region's length.
    EXPECT_EQ (projectValue (harness, P::loopSync), defaultSyncDivision (P::loopSync));

    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.speed = 1.5; });
    e.toggleSync (P::speed);
    harness.settleHostWrites();
    // Switching off without audio clears the division and keeps the free speed of 1.5 as it was.
    EXPECT_EQ (projectValue (harness, P::loopSync), 0.0);
    EXPECT_EQ (projectValue (harness, P::speed), 1.5);
}

TEST (KnobBindings, AToggleDeliveredAfterTheEditorClosedDoesNothing)
{
    EditorHarness harness;
    harness.loadAudio (twoSecondWav());
    // The binding is taken before the editor closes, so its toggle outlives the view.
    auto binding = harness.editorView().bindingFor (P::speed);
    const auto revision = harness.session().snapshot().revision;
    binding.toggleSync();
    harness.closeEditor();
    // The toggle's posted message runs only after the close.
    ASSERT_TRUE (pumpPostedMessages());
    // Enough time for the Session's timer to pull a host write. The revision and loopSync must
    // still be unchanged.
    pumpFor (100); // the Session's timer would pull a host write by now
    EXPECT_EQ (harness.session().snapshot().revision, revision);
    EXPECT_EQ (projectValue (harness, P::loopSync), 0.0);
}

} // namespace
} // namespace quillmere::plugin::test
