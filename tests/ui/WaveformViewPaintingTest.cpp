// What the waveform view paints, measured in pixels of snapshots (no golden images): edge lines,
// what a region adds, badges, the source outside regions, the live scope, the grid's hairline
// and the perform hint. No message loop runs here, so no preview ever replaces a contour.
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
