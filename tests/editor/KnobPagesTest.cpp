// The knob pages: which parameters each row shows by mode and page, which knobs survive a
// rebuild, the page widgets, and the effect and layer dots.
#include "EditorFixture.h"

#include "ui/Theme.h"

namespace quillmere::plugin::test
{
namespace
{

using P = SynthesisParameter;

// Lists each knob's bound parameter in row order, so that a row of widgets can be compared with a
// plain vector.
std::vector<P> parametersOf (const std::vector<std::unique_ptr<Knob>>& row)
{
    std::vector<P> list;
    for (const auto& knob : row)
        list.push_back (knob->binding.parameter);
    return list;
}

TEST (KnobPages, RowsByModePageAndBehaviour)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // Loading audio creates the active region that the source row needs.
    harness.loadAudio (shortWav());

    struct Case
    {
        PlaybackMode mode;
        int sourcePage;
        double pitchBehavior;
        std::vector<P> source;
    };
    // Loop mode shows its six knobs even on source page 2. In grain mode, page 2 has seven knobs
    // for behaviour 1 and one more for behaviours 2, 3 and 4: pitchDirection, pitchStability and
    // motifLength in turn.
    const std::vector<Case> cases {
        { PlaybackMode::loop, 2, 0.0, { P::transpose, P::speed, P::regionLevel, P::loopFadeIn, P::loopFadeOut, P::loopCrossfade } },
        { PlaybackMode::grain, 0, 0.0, { P::grainSize, P::grainSizeVariation, P::grainDensity, P::grainPosition, P::grainPositionJitter,
                                         P::grainAttack, P::grainRelease, P::grainShape, P::regionLevel, P::grainLevelVariation } },
        { PlaybackMode::grain, 1, 0.0, { P::scanMode, P::scanRate, P::grainTimingJitter, P::grainReverse } },
        { PlaybackMode::grain, 2, 1.0, { P::transpose, P::grainPitchJitter, P::pitchBehavior, P::grainPitchMode, P::pitchRoot,
                                         P::pitchRange, P::pitchVariation } },
        { PlaybackMode::grain, 2, 2.0, { P::transpose, P::grainPitchJitter, P::pitchBehavior, P::grainPitchMode, P::pitchRoot,
                                         P::pitchRange, P::pitchVariation, P::pitchDirection } },
        { PlaybackMode::grain, 2, 3.0, { P::transpose, P::grainPitchJitter, P::pitchBehavior, P::grainPitchMode, P::pitchRoot,
                                         P::pitchRange, P::pitchVariation, P::pitchStability } },
        { PlaybackMode::grain, 2, 4.0, { P::transpose, P::grainPitchJitter, P::pitchBehavior, P::grainPitchMode, P::pitchRoot,
                                         P::pitchRange, P::pitchVariation, P::motifLength } },
        { PlaybackMode::grain, 3, 0.0, { P::overlapMode, P::grainOverlap, P::grainPitchMask, P::scanRetrigger, P::pitchRetrigger,
                                         P::pitchSeed, P::chaos, P::motionSmoothing } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.mode) + " page " + juce::String (c.sourcePage) + " behaviour " + juce::String (c.pitchBehavior));
        // Mode and behaviour are changed through the project first, so the page change below
        // rebuilds the row for the new region settings.
        harness.modify ([&] (ProjectState& p) {
            p.activeRegion()->parameters.playbackMode = c.mode;
            p.activeRegion()->parameters.pitchBehavior = c.pitchBehavior;
        });
        e.sourcePageChanged (c.sourcePage);
        EXPECT_EQ (parametersOf (e.sourceKnobs), c.source);
        const bool grain = c.mode == PlaybackMode::grain;
        // The source page control exists only in grain mode, and the new-seed chip only on grain
        // page 2.
        EXPECT_EQ (e.sourcePageControl.isVisible(), grain);
        EXPECT_EQ (e.newSeedChip.isVisible(), grain && c.sourcePage == 2);
        // Region parameters bind to region 0, the loaded region, while project-wide parameters
        // bind to -1.
        for (const auto& knob : e.sourceKnobs)
            EXPECT_EQ (knob->binding.region, isRegionParameter (knob->binding.parameter) ? 0 : -1);
    }

    struct SoundCase
    {
        int soundPage, effectPage, layerPage;
        std::vector<P> sound; // in GRAIN
    };
    // These rows are for grain mode, which the last source case left in place. Layer page 9 shows
    // the last layer, effect page 7 shows reverb, and sound page 6 has no knobs.
    const std::vector<SoundCase> soundCases {
        { 0, 0, 0, { P::filterCutoff, P::filterResonance, P::filterEnvelope, P::filterAttack, P::filterDecay, P::filterSustain, P::filterRelease } },
        { 1, 0, 0, { P::lfo1Target, P::lfo1Shape, P::lfo1Depth, P::lfo1Rate, P::lfo1Retrigger } },
        { 2, 0, 0, { P::lfo2Target, P::lfo2Shape, P::lfo2Depth, P::lfo2Rate, P::lfo2Retrigger } },
        { 3, 0, 2, { P::layerBodyPitch, P::layerBodyLevel, P::layerBodyWidth, P::stereoSpread, P::gain } },
        { 3, 0, 9, { P::layerShimmerPitch, P::layerShimmerLevel, P::layerShimmerWidth, P::stereoSpread, P::gain } },
        { 3, 1, 0, { P::driveAmount, P::driveMix, P::stereoSpread, P::gain } },
        { 3, 2, 0, { P::chorusRate, P::chorusDepth, P::chorusMix, P::chorusVoices, P::stereoSpread, P::gain } },
        { 3, 3, 0, { P::diffusionAmount, P::diffusionSize, P::stereoSpread, P::gain } },
        { 3, 4, 0, { P::delayTime, P::delayFeedback, P::delayMix, P::stereoSpread, P::gain } },
        { 3, 7, 0, { P::reverbSize, P::reverbDecay, P::reverbMix, P::stereoSpread, P::gain } },
        { 4, 0, 0, { P::noteAttack, P::noteDecay, P::noteSustain, P::noteRelease } },
        { 5, 0, 0, { P::tempoSource, P::chaos, P::motionSmoothing } },
        { 6, 0, 0, {} },
    };
    for (const auto& c : soundCases)
    {
        SCOPED_TRACE (juce::String (c.soundPage) + "/" + juce::String (c.effectPage) + "/" + juce::String (c.layerPage));
        // The effect and layer pages are written straight into pages, then soundPageChanged
        // rebuilds the row that reads them.
        e.pages.effectPage = c.effectPage;
        e.pages.layerPage = c.layerPage;
        e.soundPageChanged (c.soundPage);
        EXPECT_EQ (parametersOf (e.soundKnobs), c.sound);
        // Each extra control is shown on exactly one sound page. The layer chip also needs effect
        // page 0, where the layers are shown.
        EXPECT_EQ (e.filterControl.isVisible(), c.soundPage == 0);
        EXPECT_EQ (e.rootChip.isVisible(), c.soundPage == 4);
        EXPECT_EQ (e.tempoControl.isVisible(), c.soundPage == 5);
        EXPECT_EQ (e.syncChip.isVisible(), c.soundPage == 5);
        EXPECT_EQ (e.effectControl.isVisible(), c.soundPage == 3);
        EXPECT_EQ (e.layerOnChip.isVisible(), c.soundPage == 3 && c.effectPage == 0);
        EXPECT_EQ (e.soundPageControl.selected, c.soundPage);
    }

    // MORE and TEMPO each have their own knobs of chaos and motion smoothing.
    e.sourcePageChanged (3);
    e.soundPageChanged (5);
    EXPECT_NE (e.sourceKnobs[6].get(), e.soundKnobs[1].get());
    EXPECT_EQ (e.sourceKnobs[6]->binding.parameter, e.soundKnobs[1]->binding.parameter);

    // FX in LOOP ends with the gain alone.
    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.playbackMode = PlaybackMode::loop; });
    e.pages.effectPage = 1;
    e.soundPageChanged (3);
    EXPECT_EQ (parametersOf (e.soundKnobs), (std::vector<P> { P::driveAmount, P::driveMix, P::gain }));
}

// Without loaded audio there is no region, so the source side stays empty and hidden. The sound
// row is still built.
TEST (KnobPages, NoRegionLeavesTheSourceRowEmpty)
{
    EditorHarness harness;
    auto e = harness.editorView();
    EXPECT_TRUE (e.sourceKnobs.empty());
    EXPECT_FALSE (e.sourcePageControl.isVisible());
    e.soundPageChanged (4);
    EXPECT_EQ (parametersOf (e.soundKnobs), (std::vector<P> { P::noteAttack, P::noteDecay, P::noteSustain, P::noteRelease }));
}

TEST (KnobPages, RegionKnobsAreRemadeProjectKnobsStay)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    // Adds a copy of the first region with a new id in slot 1, so it shares its parameters and
    // gives the same row layout.
    harness.modify ([] (ProjectState& p) {
        auto second = p.regions.front();
        second.id = Uuid::random();
        second.slot = 1;
        p.regions.push_back (second);
    });
    // Tempo page knobs are all project-wide, so none of them should be rebuilt on a region switch.
    e.soundPageChanged (5); // TEMPO: project-wide knobs only

    std::vector<Knob*> sourceBefore, soundBefore;
    for (auto& k : e.sourceKnobs) sourceBefore.push_back (k.get());
    for (auto& k : e.soundKnobs) soundBefore.push_back (k.get());

    // Making slot 1 active rebuilds the region knobs. Region-parameter knobs become new objects
    // bound to 1, and project-wide knobs keep both their object and -1.
    harness.modify ([] (ProjectState& p) { p.activeRegionID = p.regions[1].id; });
    ASSERT_EQ (e.selectedRegion()->slot, 1);
    // Same mode and parameters give the same number of knobs, which makes the index-by-index
    // comparison valid.
    ASSERT_EQ (e.sourceKnobs.size(), sourceBefore.size());
    for (std::size_t i = 0; i < e.sourceKnobs.size(); ++i)
    {
        const bool regional = isRegionParameter (e.sourceKnobs[i]->binding.parameter);
        EXPECT_EQ (e.sourceKnobs[i].get() == sourceBefore[i], ! regional);
        EXPECT_EQ (e.sourceKnobs[i]->binding.region, regional ? 1 : -1);
    }
    // Every sound knob must be the same object as before the switch.
    for (std::size_t i = 0; i < e.soundKnobs.size(); ++i)
        EXPECT_EQ (e.soundKnobs[i].get(), soundBefore[i]);
}

TEST (KnobPages, LoopSyncReplacesSpeedInPlace)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    ASSERT_EQ (e.sourceKnobs[1]->binding.parameter, P::speed);
    const auto place = e.sourceKnobs[1]->getBounds();
    auto* transpose = e.sourceKnobs[0].get();

    // A nonzero loopSync makes slot 1 show loopSync. Its bounds stay unchanged, and the transpose
    // knob next to it is not recreated.
    harness.modify ([] (ProjectState& p) { p.activeRegion()->parameters.loopSync = 3.0; });
    EXPECT_EQ (e.sourceKnobs[1]->binding.parameter, P::loopSync);
    EXPECT_EQ (e.sourceKnobs[1]->getBounds(), place);
    EXPECT_EQ (e.sourceKnobs[0].get(), transpose);
}

TEST (KnobPages, EffectAndLayerIndicators)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // Each effect page gives the ON chip its own darkened colour. The full colours are the ones
    // the dots use.
    const std::pair<int, juce::uint32> darkened[] {
        { 0, 0xFFB59123 }, { 1, 0xFFBC4425 }, { 2, 0xFF229752 }, { 3, 0xFF7583A2 }, { 4, 0xFF2D5AB5 }, { 5, 0xFF7744AA },
    };
    const juce::uint32 full[] { 0xFFF5C430, 0xFFFF5C33, 0xFF2ECC70, 0xFF9EB2DB, 0xFF3D7AF5, 0xFFA15CE6 };
    for (const auto& [page, argb] : darkened)
    {
        e.effectPageChanged (page);
        EXPECT_EQ (e.effectOnChip.colour.getARGB(), argb) << page;
    }
    // The layer ON chip takes effect page 0's darkened colour.
    EXPECT_EQ (e.layerOnChip.colour.getARGB(), 0xFFB59123u);

    // Every effect off: no dots, the ON chip unfilled; the default layers show MAIN only.
    for (const auto& dot : e.effectControl.dotColours)
        EXPECT_EQ (dot.getAlpha(), 0);
    EXPECT_FALSE (e.effectOnChip.on);
    // Of the four layer dots, only the first is drawn in full colour, while the other three are
    // transparent.
    ASSERT_EQ (e.layerControl.dotColours.size(), 4);
    EXPECT_EQ (e.layerControl.dotColours[0].getARGB(), full[0]);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (e.layerControl.dotColours[k].getAlpha(), 0);

    // DELAY on while REVERB is shown: only DELAY's dot changes; ON keeps showing reverb.
    e.effectPageChanged (5);
    // Turning on delay while reverb is shown fills only dot 4. An ARGB of 0 means the dot is fully
    // transparent.
    harness.modify ([] (ProjectState& p) { p.global.delayOn = true; });
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (e.effectControl.dotColours[i].getARGB(), i == 4 ? full[4] : 0u) << i;
    EXPECT_FALSE (e.effectOnChip.on);
    // The ON chip follows the shown effect's state, so it lights once delay's page is shown.
    e.effectPageChanged (4);
    EXPECT_TRUE (e.effectOnChip.on);
}

} // namespace
} // namespace quillmere::plugin::test
