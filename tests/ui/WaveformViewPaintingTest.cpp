// What the waveform view paints, measured in pixels of snapshots (no golden images): edge lines,
// what a region adds, badges, the source outside regions, the live scope, the grid's hairline,
// the perform hint, the move handle and the colours of dimmed contours; and the shapes of the
// contours drawn from the overview (loop fades, level, grain spots), probed on their paths.
// No message loop runs here, so no preview ever replaces a contour.
#include "WaveformFixtures.h"

#include "ui/Theme.h"

namespace quillmere::plugin::test
{
namespace
{

std::shared_ptr<const AudioSampleData> oneSecond()
{
    static const auto source = makeSource (48000);
    return source;
}

struct PaintFixture : public ::testing::Test
{
    WaveformView view;

    PaintFixture() { view.setBounds (0, 0, kViewWidth, kViewHeight); }

    juce::Image paint (const std::vector<GrainRegion>& regions, std::optional<int> active = 0, float scale = 1.0f,
                       std::shared_ptr<const AudioSampleData> source = oneSecond())
    {
        view.setProjectState (std::move (source), makeProject (regions, active));
        return snapshot (view, scale);
    }
};

// Pixels that differ between two snapshots of one size.
std::vector<juce::Point<int>> differences (const juce::Image& a, const juce::Image& b)
{
    std::vector<juce::Point<int>> points;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                points.emplace_back (x, y);
    return points;
}

TEST_F (PaintFixture, activeRegionEdgeLinesInItsColour)
{
    const auto image = paint ({ makeRegion (0, 0.25, 0.75) }); // edges at x = 162 and 462
    const auto colour = theme().regionColours[0];
    for (const auto x : { 161, 162, 461, 462 })
        for (const auto y : { 40, 60, 150 })
            EXPECT_EQ (image.getPixelAt (x, y), colour) << x << ", " << y;
}

TEST_F (PaintFixture, aNewRegionChangesOnlyItsColumnsTabAndBadge)
{
    auto a = makeRegion (0, 0.1, 0.3);
    auto b = makeRegion (1, 0.7, 0.72); // x 432..444; its tab at 433 and badge at 455..469
    b.isEnabled = false;
    const auto before = paint ({ a });
    const auto after = paint ({ a, b });

    const auto changed = differences (before, after);
    ASSERT_FALSE (changed.empty());
    const juce::Rectangle<int> column (432 - 3, 0, 444 - 432 + 7, kViewHeight);
    const juce::Rectangle<int> tabAndBadge (433 - 1, 0, 36 + 2, 18 + 2);
    for (const auto& p : changed)
        ASSERT_TRUE (column.contains (p) || tabAndBadge.contains (p)) << "pixel " << p.x << ", " << p.y << " changed";
}

TEST_F (PaintFixture, badges)
{
    const auto& t = theme();
    auto active = makeRegion (0, 0.05, 0.1);
    auto muted = makeRegion (1, 0.5, 0.9); // tab at x = 313, badge 335..349 x 2..16
    muted.isEnabled = false;
    auto soloed = makeRegion (1, 0.5, 0.9);
    soloed.isSoloed = true;

    // A pixel inside the badge, beside its letter.
    const auto mutedImage = paint ({ active, muted });
    EXPECT_TRUE (near (mutedImage.getPixelAt (336, 9), over (t.inkSecondary, t.panel), 4))
        << mutedImage.getPixelAt (336, 9).toDisplayString (true);

    const auto soloImage = paint ({ active, soloed });
    EXPECT_EQ (soloImage.getPixelAt (336, 9), t.amber);

    // Muted and soloed shows "M".
    muted.isSoloed = true;
    const auto bothImage = paint ({ active, muted });
    EXPECT_EQ (bothImage.getPixelAt (336, 9), mutedImage.getPixelAt (336, 9));
}

//==============================================================================
// Contours from the overview. A source alternating between -1 and +1 fills every overview
// column to full scale, so a contour's height shows its height factor alone: the contour
// stands on the centre line (y 100) and reaches 80 px above it at a factor of 1.

std::shared_ptr<const AudioSampleData> fullScaleSecond()
{
    static const auto source = makeSource (48000, 1, 48000.0, [] (std::int64_t frame, int) { return frame % 2 == 0 ? -1.0f : 1.0f; });
    return source;
}

// The contour's height factor at a source position: how far above the centre line its upper
// edge lies there, over the 80 px of full scale. Found by probing the path, not by its points.
double heightAt (const juce::Path& contour, double position)
{
    const auto x = xAt (position);
    for (float y = 0.0f; y < 100.0f; y += 0.125f)
        if (contour.contains (x, y))
            return (100.0 - y) / 80.0;
    return 0.0;
}

TEST_F (PaintFixture, loopContoursFollowTheFadesAtTheLoopsSpeedTimesLevelAndGain)
{
    struct Case
    {
        const char* what;
        double start, end, fadeIn, fadeOut, speed, level, gain;
        std::vector<std::pair<double, double>> heights; // position, factor
    };
    const Case cases[] = {
        { "no fades: the project's gain", 0.2, 0.8, 0.0, 0.0, 1.0, 1.0, 0.7, { { 0.21, 0.7 }, { 0.5, 0.7 }, { 0.79, 0.7 } } },
        { "level times gain", 0.2, 0.8, 0.0, 0.0, 1.0, 0.5, 0.8, { { 0.3, 0.4 }, { 0.7, 0.4 } } },
        // 0.1 s in and 0.2 s out of a one-second source: half way through each fade, half height.
        { "fades", 0.2, 0.8, 0.1, 0.2, 1.0, 1.0, 1.0,
          { { 0.2, 0.0 }, { 0.25, 0.5 }, { 0.3, 1.0 }, { 0.5, 1.0 }, { 0.6, 1.0 }, { 0.7, 0.5 }, { 0.8, 0.0 } } },
        // At twice the speed the same seconds of fade run through twice as much of the source.
        { "fades at double speed", 0.2, 0.8, 0.05, 0.1, 2.0, 1.0, 1.0, { { 0.25, 0.5 }, { 0.5, 1.0 }, { 0.7, 0.5 } } },
        // 0.3 s + 0.1 s of fade in a 0.2 s loop: both halved, so 0.15 in and 0.05 out.
        { "fades longer than the loop", 0.4, 0.6, 0.3, 0.1, 1.0, 1.0, 1.0, { { 0.475, 0.5 }, { 0.55, 1.0 }, { 0.575, 0.5 } } },
        { "fades times level and gain", 0.2, 0.8, 0.1, 0.2, 1.0, 0.5, 0.8, { { 0.25, 0.2 }, { 0.5, 0.4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto region = makeRegion (0, c.start, c.end);
        region.parameters.loopFadeIn = c.fadeIn;
        region.parameters.loopFadeOut = c.fadeOut;
        region.parameters.speed = c.speed;
        region.parameters.regionLevel = c.level;
        auto project = makeProject ({ region }, 0);
        project.global.gain = c.gain;
        view.setProjectState (fullScaleSecond(), project);

        const auto contour = view.contourFor (region, 0.0);
        for (const auto& [position, factor] : c.heights)
            EXPECT_NEAR (heightAt (contour, position), factor, 1.0 / 80.0) << "at " << position;
    }
}

TEST_F (PaintFixture, grainContoursAreSpotsAtTheGrainOrOnTheTrail)
{
    auto now = 10.0;
    view.setClock ([&now] { return now; });
    const auto show = [this] (const GrainRegion& region) {
        auto project = makeProject ({ region }, 0);
        project.global.gain = 1.0;
        view.setProjectState (fullScaleSecond(), project);
    };
    const auto xRange = [] (const juce::Path& contour) {
        const auto bounds = contour.getBounds();
        return std::pair { bounds.getX(), bounds.getRight() };
    };

    // Not playing: one grain at the grain position (0.2 + 0.6 × 0.25), 0.1 s of a one-second
    // source wide, an octave up twice as wide (it plays faster through twice the source), cut
    // at the region's edge; full height at its middle.
    auto region = makeRegion (0, 0.2, 0.8, PlaybackMode::grain);
    region.parameters.grainPosition = 0.25;
    region.parameters.grainSize = 0.1;
    struct StaticCase
    {
        double position, transpose, from, to;
        std::optional<double> middle; // where the grain, uncut, reaches full height
    };
    for (const auto& c : { StaticCase { 0.25, 0.0, 0.3, 0.4, 0.35 }, StaticCase { 0.25, 12.0, 0.25, 0.45, 0.35 },
                           StaticCase { 0.0, 0.0, 0.2, 0.25, std::nullopt } })
    {
        SCOPED_TRACE ("grain position " + std::to_string (c.position) + ", transpose " + std::to_string (c.transpose));
        region.parameters.grainPosition = c.position;
        region.parameters.transpose = c.transpose;
        show (region);
        const auto contour = view.contourFor (region, now);
        const auto [left, right] = xRange (contour);
        EXPECT_NEAR (left, xAt (c.from), 0.5);
        EXPECT_NEAR (right, xAt (c.to), 0.5);
        if (c.middle)
        {
            EXPECT_NEAR (heightAt (contour, *c.middle), 1.0, 1.0 / 80.0);
        }
    }

    // Playing: the trail's grains instead, each fading with the square root of the life it has
    // left; a grain is gone once its length has passed.
    region.parameters.grainPosition = 0.25;
    region.parameters.transpose = 0.0;
    show (region);
    WaveformView::SlotDisplay display;
    display.hasGrain = true;
    display.grainSerial = 1;
    display.grainCentre = 0.6;
    display.grainWidth = 0.2;
    display.grainLength = 1.0;
    view.setPlayheads ({ display, std::nullopt, std::nullopt, std::nullopt });
    ASSERT_EQ (view.trail (0).size(), 1u);

    const auto fresh = view.contourFor (region, 10.0);
    EXPECT_NEAR (xRange (fresh).first, xAt (0.5), 0.5);
    EXPECT_NEAR (xRange (fresh).second, xAt (0.7), 0.5);
    EXPECT_EQ (heightAt (fresh, 0.35), 0.0) << "the resting grain is not drawn while the slot plays";
    EXPECT_NEAR (heightAt (fresh, 0.6), 1.0, 1.0 / 80.0);
    EXPECT_NEAR (heightAt (view.contourFor (region, 10.75), 0.6), 0.5, 1.0 / 80.0); // a quarter of its life left
    EXPECT_TRUE (view.contourFor (region, 11.0).isEmpty());
    EXPECT_TRUE (view.trail (0).empty());

    // A short attack and a long release peak a fifth into the grain; reversed, a fifth from its end.
    region.parameters.grainAttack = 0.2;
    region.parameters.grainRelease = 0.8;
    show (region);
    for (const bool reversed : { false, true })
    {
        SCOPED_TRACE (reversed ? "reversed" : "forward");
        display.grainSerial += 1;
        display.grainReversed = reversed;
        view.setPlayheads ({ display, std::nullopt, std::nullopt, std::nullopt });
        const auto contour = view.contourFor (region, now);
        const auto early = heightAt (contour, 0.54); // a fifth of the way through 0.5 .. 0.7
        const auto late = heightAt (contour, 0.66);
        EXPECT_NEAR (reversed ? late : early, 1.0, 1.0 / 80.0);
        EXPECT_LT (reversed ? early : late, 0.3);
        now += 2.0; // the next grain alone
    }
}

TEST_F (PaintFixture, aContourSilencedByASoloIsDimmedFurther)
{
    // Region B (not active) fills its contour with its colour blended toward the panel, more so
    // while another region's solo silences it; over the fill lie the sheen (at this row its
    // stop in the region's colour) and the region's own tint, fainter when silenced.
    const auto& t = theme();
    auto soloist = makeRegion (0, 0.05, 0.1);
    const auto b = makeRegion (1, 0.5, 0.9); // x 312 .. 552, contour from y 44 to 156
    const auto colour = t.regionColours[1];
    const auto sheen = colour.withAlpha ((juce::uint8) 10);
    const auto expected = [&] (float dim, float tint) {
        const auto fill = colour.interpolatedWith (t.panel, dim).withAlpha (1.0f);
        return over (colour.withMultipliedAlpha (tint * t.regionFillOpacity), over (sheen, fill));
    };

    for (const bool solo : { false, true })
    {
        SCOPED_TRACE (solo ? "silenced by a solo" : "audible");
        soloist.isSoloed = solo;
        const auto image = paint ({ soloist, b }, 0, 1.0f, fullScaleSecond());
        const auto wanted = solo ? expected (t.waveformDimStrong, 0.32f) : expected (t.waveformDim, 0.75f);
        for (const auto x : { 400, 430, 500 })
            EXPECT_TRUE (near (image.getPixelAt (x, 90), wanted, 3))
                << x << ": " << image.getPixelAt (x, 90).toDisplayString (true) << ", wanted " << wanted.toDisplayString (true);
    }
}

TEST_F (PaintFixture, theMoveHandleDropsBelowTheTabWhenTheRegionIsNarrow)
{
    const auto& t = theme();
    struct Case
    {
        const char* what;
        double start, end;
        int centreX;
        std::optional<int> handleY; // the handle's centre row; none: no handle
    };
    const Case cases[] = {
        { "wide", 0.3, 0.7, 312, 9 },
        { "80 px: room beside the tab", 0.3, 0.3 + 80.0 / 600.0, 232, 9 },
        { "70 px: below the tab", 0.3, 0.3 + 70.0 / 600.0, 227, 25 },
        { "narrow", 0.3, 0.4, 222, 25 },
        { "the whole source: nothing to move", 0.0, 1.0, 312, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = paint ({ makeRegion (0, c.start, c.end) });
        for (const auto y : { 9, 25 })
        {
            const auto pixel = image.getPixelAt (c.centreX, y);
            if (c.handleY == y)
                EXPECT_EQ (pixel, t.regionColours[0]) << "row " << y << ": " << pixel.toDisplayString (true);
            else
                EXPECT_NE (pixel, t.regionColours[0]) << "row " << y;
        }
    }

    // While dragged it is wider and drawn in the marks' colour.
    paint ({ makeRegion (0, 0.3, 0.7) });
    view.mouseDown (mouseAt (view, { 312.0f, 9.0f }));
    const auto dragged = snapshot (view);
    EXPECT_EQ (dragged.getPixelAt (312, 9), t.marks);
    EXPECT_EQ (dragged.getPixelAt (312 + 17, 9), t.marks);
    view.mouseUp (mouseAt (view, { 312.0f, 9.0f }));
}

TEST_F (PaintFixture, withoutRegionsTheSourceSpansTheWidth)
{
    const auto empty = paint ({}, std::nullopt, 1.0f, nullptr);
    const auto withSource = paint ({}, std::nullopt);
    for (int x = 13; x < 611; ++x)
        ASSERT_NE (empty.getPixelAt (x, 90), withSource.getPixelAt (x, 90)) << "column " << x;
    EXPECT_EQ (empty.getPixelAt (5, 90), withSource.getPixelAt (5, 90));
}

TEST_F (PaintFixture, liveScopeNeeds105Pixels)
{
    WaveformView::LiveOutput live;
    live.valid = true;
    for (int i = 0; i < OutputScope::kBucketCount; ++i)
    {
        live.block.minimum[static_cast<std::size_t> (i)] = -0.8f;
        live.block.maximum[static_cast<std::size_t> (i)] = 0.8f;
    }

    for (const auto& [height, shown] : { std::pair { 104, false }, std::pair { 105, true } })
    {
        view.setBounds (0, 0, kViewWidth, height);
        view.setLiveOutput ({});
        const auto without = paint ({}, std::nullopt, 1.0f, nullptr);
        view.setLiveOutput (live);
        EXPECT_TRUE (view.isLiveOutputShown());
        const auto with = snapshot (view);
        EXPECT_EQ (! differences (without, with).empty(), shown) << "height " << height;
    }
}

TEST_F (PaintFixture, gridHairlineIsOneDevicePixel)
{
    const auto& t = theme();
    for (const auto scale : { 1, 2 })
    {
        const auto image = paint ({}, std::nullopt, static_cast<float> (scale), nullptr);
        const auto x = 30 * scale; // between the vertical lines
        const auto row = 100 * scale; // the centre line
        EXPECT_TRUE (near (image.getPixelAt (x, row), over (t.marks.withAlpha ((juce::uint8) 31), t.panel), 1))
            << "scale " << scale;
        EXPECT_EQ (image.getPixelAt (x, row - 1), t.panel) << "scale " << scale;
        EXPECT_EQ (image.getPixelAt (x, row + 1), t.panel) << "scale " << scale;
    }
}

TEST_F (PaintFixture, performHintStaysInItsBox)
{
    const auto off = paint ({}, std::nullopt, 1.0f, nullptr);
    view.setPerformMode (true);
    const auto on = snapshot (view);

    const auto changed = differences (off, on);
    ASSERT_GT (changed.size(), 50u) << "no hint drawn";
    const juce::Rectangle<int> box (16, 164, kViewWidth - 32, 20);
    for (const auto& p : changed)
        ASSERT_TRUE (box.contains (p)) << "ink at " << p.x << ", " << p.y;
}

TEST_F (PaintFixture, everyPartPaintsAtAnySize)
{
    auto grain = makeRegion (1, 0.3, 0.5, PlaybackMode::grain);
    auto soloed = makeRegion (2, 0.6, 0.9);
    soloed.isSoloed = true;
    WaveformView::SlotDisplay display;
    display.hasGrain = true;
    display.grainSerial = 1;
    display.grainCentre = 0.4;
    display.grainWidth = 0.05;
    display.grainLength = 10.0;
    display.playhead = 0.7;
    display.grainPosition = std::pair { 0.5, 0.1 };

    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 1, 1 }, std::pair { 30, 20 }, std::pair { 1248, 260 } })
    {
        view.setBounds (0, 0, w, h);
        view.setProjectState (oneSecond(), makeProject ({ makeRegion (0, 0.0, 0.2), grain, soloed }, 1));
        view.setPlayheads ({ display, display, display, std::nullopt });
        view.setTransportTime (3.0);
        view.setPerformMode (h > 100);
        if (w > 0 && h > 0)
        {
            EXPECT_EQ (snapshot (view).getWidth(), w);
        }
        view.setPerformMode (false);
    }
}

} // namespace
} // namespace quillmere::plugin::test
