// The knob pages without a window: every rate with a tempo-synced variant, and only those, is
// offered for its synced form on every page; FX ends with spread (grain) and gain; an effect
// page out of range reads as reverb, a layer page as the nearest layer.
#include "editor/KnobPageState.h"

#include "model/ParameterText.h"
#include "model/TempoTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quillmere::plugin::test
{
namespace
{

using P = SynthesisParameter;

// Builds a region whose only varying settings are playback mode and pitch behaviour, so each case
// differs only in what decides the rows. The remaining constructor arguments are the same for
// every call.
GrainRegion regionIn (PlaybackMode mode, double pitchBehavior)
{
    RegionParameters parameters;
    parameters.playbackMode = mode;
    parameters.pitchBehavior = pitchBehavior;
    return GrainRegion (Uuid {}, 0, 0.0, 1.0, true, false, parameters);
}

TEST (KnobPageState, OnlyRatesWithASyncedVariantAreOfferedForIt)
{
    std::set<P> asked;
    // Records every parameter the row builders ask about and returns it unchanged. The set of
    // asked parameters can then be compared with those that syncParameterFor maps.
    const KnobPageState::DisplayedParameter displayed = [&asked] (P p) {
        asked.insert (p);
        return p;
    };

    // Both page indices run from -1 up past their last page, so the out-of-range fallbacks build
    // rows and are checked as well.
    for (const auto mode : { PlaybackMode::loop, PlaybackMode::grain })
        for (int page = -1; page <= 6; ++page)
            for (int effect = -1; effect <= 6; ++effect)
            {
                // The effect index also serves as the pitch behaviour, clamped to 0..4, so all
                // five behaviours appear across the loops. For example, effect -1 gives 0 and
                // effect 6 gives 4.
                const double behaviour = std::clamp (effect, 0, 4);
                KnobPageState pages;
                pages.sourcePage = page;
                pages.soundPage = page;
                pages.effectPage = effect;
                const auto region = regionIn (mode, behaviour);
                auto rows = pages.sourceRow (&region, displayed);
                // Source and sound rows are joined so that one check covers every knob shown on
                // this page combination.
                const auto sound = pages.soundRow (mode == PlaybackMode::grain, displayed);
                rows.insert (rows.end(), sound.begin(), sound.end());
                // A shown parameter must have been asked about exactly when it has a synced
                // variant. Because asked accumulates over all iterations, a non-rate asked on any
                // earlier page would also fail here.
                for (const auto p : rows)
                    EXPECT_EQ (syncParameterFor (p).has_value(), asked.count (p) == 1) << static_cast<int> (p);
            }

    // The seven rates of the rows, each asked on some page.
    EXPECT_EQ (asked, (std::set<P> { P::grainSize, P::grainDensity, P::speed, P::scanRate, P::lfo1Rate, P::lfo2Rate,
                                     P::delayTime }));
    // A default state given a null region must build no source knobs at all.
    KnobPageState pages;
    EXPECT_TRUE (pages.sourceRow (nullptr, displayed).empty()) << "no region, no source knobs";
}

TEST (KnobPageState, TheDisplayedParameterTakesTheRatesPlace)
{
    // Swaps each rate for its synced variant and leaves every other parameter as it is.
    const KnobPageState::DisplayedParameter synced = [] (P p) { return syncParameterFor (p).value_or (p); };
    KnobPageState pages;
    const auto loop = regionIn (PlaybackMode::loop, 0.0);
    // With default pages and a loop region, the row has six knobs and speed sits second, so its
    // synced form must take that same slot.
    const auto row = pages.sourceRow (&loop, synced);
    // Asserted rather than expected so that row[1] is never read from a shorter row.
    ASSERT_EQ (row.size(), 6u);
    EXPECT_EQ (row[1], *syncParameterFor (P::speed));
    // Speed must be gone from the whole row, not merely moved.
    EXPECT_EQ (std::count (row.begin(), row.end(), P::speed), 0);
}

TEST (KnobPageState, EffectsPageAndPagesOutOfRange)
{
    const auto same = [] (P p) { return p; };
    struct Case
    {
        int effectPage, layerPage;
        bool grain;
        std::size_t shownEffect, shownLayer;
        std::vector<P> row;
    };
    // Rows 1 and 3 of layerParameters are used by the layer cases. A layer page of 9 shows layer
    // 3, and a layer page of -3 shows layer 0.
    const auto& air = layerParameters()[1];
    const auto& shimmer = layerParameters()[3];
    // Each case holds the effect page, layer page, grain flag, the expected shown effect and
    // layer, and the sound row. Effect page 0 takes the shown layer's first three parameters. In
    // grain mode, stereoSpread comes before the final gain, and effect pages 7 and -1 both read as
    // 5.
    const Case cases[] {
        { 0, 1, false, 0, 1, { air[0], air[1], air[2], P::gain } },
        { 0, 9, true, 0, 3, { shimmer[0], shimmer[1], shimmer[2], P::stereoSpread, P::gain } },
        { 1, 0, true, 1, 0, { P::driveAmount, P::driveMix, P::stereoSpread, P::gain } },
        { 4, 0, false, 4, 0, { P::delayTime, P::delayFeedback, P::delayMix, P::gain } },
        { 5, -3, false, 5, 0, { P::reverbSize, P::reverbDecay, P::reverbMix, P::gain } },
        { 7, 0, false, 5, 0, { P::reverbSize, P::reverbDecay, P::reverbMix, P::gain } },
        { -1, 0, true, 5, 0, { P::reverbSize, P::reverbDecay, P::reverbMix, P::stereoSpread, P::gain } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.effectPage) + "/" + std::to_string (c.layerPage));
        KnobPageState pages;
        // Sound page 3 is the page whose row depends on the effect and layer pages.
        pages.soundPage = 3;
        pages.effectPage = c.effectPage;
        pages.layerPage = c.layerPage;
        EXPECT_EQ (pages.shownEffect(), c.shownEffect);
        EXPECT_EQ (pages.shownLayer(), c.shownLayer);
        EXPECT_EQ (pages.soundRow (c.grain, same), c.row);
    }
}

} // namespace
} // namespace quillmere::plugin::test
