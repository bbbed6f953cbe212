// The waveform path builder: flat edges for constant columns, one point about every 1.5 px,
// and ranges that reach beyond the columns.
#include "WaveformFixtures.h"

#include "ui/WaveformPath.h"

namespace quillmere::plugin::test
{
namespace
{

// Feeds buildWaveformPath peak columns whose every column holds the same low and high, so each
// edge of the path should sit at one known row. constantColumns makes those columns, spread evenly
// over the whole source unless a start and width are given. pointsOf flattens a path into the end
// points of its segments, so tests can count them and check their rows. Every test draws into the
// same 624 by 200 area, with a 12 px side inset and a 20 px vertical inset, and checks the bounds
// against xAt positions or checks the spacing of points.
PeakColumns constantColumns (int count, float low, float high, double start = 0.0, double width = -1.0)
{
    PeakColumns columns;
    columns.mins.assign (static_cast<std::size_t> (count), low);
    columns.maxs.assign (static_cast<std::size_t> (count), high);
    columns.start = start;
    // A width of zero or less, such as the default -1, spreads the columns evenly over 0..1: 3000
    // columns give each a width of 1/3000.
    columns.columnWidth = width > 0.0 ? width : 1.0 / count;
    return columns;
}

// The end points of every segment, in drawing order.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
    {
        using E = juce::Path::Iterator::PathElementType;
        // Only a segment's final point is kept, whichever control points precede it; elements of
        // any other type, such as a close, add no point.
        if (it.elementType == E::startNewSubPath || it.elementType == E::lineTo)
            points.emplace_back (it.x1, it.y1);
        else if (it.elementType == E::quadraticTo)
            points.emplace_back (it.x2, it.y2);
        else if (it.elementType == E::cubicTo)
            points.emplace_back (it.x3, it.y3);
    }
    return points;
}

const juce::Rectangle<float> kArea (0.0f, 0.0f, 624.0f, 200.0f);

TEST (WaveformPath, constantColumnsGiveFlatEdgesInsideTheArea)
{
    // Box: 12 px in from the sides, 20 from top and bottom: 160 high around y = 100.
    const auto path = buildWaveformPath (constantColumns (3000, -0.25f, 0.5f), kArea, 12.0f, 20.0f);
    ASSERT_FALSE (path.isEmpty());
    const auto bounds = path.getBounds();
    EXPECT_NEAR (bounds.getX(), 12.0f, 1e-3f);
    EXPECT_NEAR (bounds.getRight(), 612.0f, 1e-3f);
    // The box is 160 px high around y = 100, so one unit of amplitude is 80 px: a high of 0.5
    // lands at 100 - 40 = 60 and a low of -0.25 at 100 + 20 = 120.
    EXPECT_NEAR (bounds.getY(), 60.0f, 1e-3f);
    EXPECT_NEAR (bounds.getBottom(), 120.0f, 1e-3f);

    for (const auto& p : pointsOf (path))
        EXPECT_TRUE (std::abs (p.y - 60.0f) < 1e-3f || std::abs (p.y - 120.0f) < 1e-3f) << p.x << ", " << p.y;
}

TEST (WaveformPath, aPointAboutEveryPixelAndAHalf)
{
    for (const auto count : { 1000, 5000, 100000 })
    {
        const auto points = pointsOf (buildWaveformPath (constantColumns (count, -0.5f, 0.5f), kArea, 12.0f, 20.0f));
        // The points are taken as split evenly between the upper and lower edges, so the upper
        // half's count minus one gaps spans the 600 px: 401 upper points give gaps of 1.5 px.
        const auto topPoints = points.size() / 2;
        const auto spacing = 600.0 / static_cast<double> (topPoints - 1);
        EXPECT_GT (spacing, 1.2) << count << " columns";
        EXPECT_LT (spacing, 2.0) << count << " columns";
    }
}

TEST (WaveformPath, heightScalesAndIsClampedToTheBox)
{
    const auto columns = constantColumns (600, -1.0f, 1.0f);
    // A factor of 0.5 on a full-scale column gives 40 px above y = 100, which is 60. A factor of 7
    // is clamped to the box edges at 20 and 180, and a negative factor leaves no height.
    const auto half = buildWaveformPath (columns, kArea, 12.0f, 20.0f, std::nullopt, [] (double) { return 0.5; });
    EXPECT_NEAR (half.getBounds().getY(), 60.0f, 1e-3f);
    const auto tall = buildWaveformPath (columns, kArea, 12.0f, 20.0f, std::nullopt, [] (double) { return 7.0; });
    EXPECT_NEAR (tall.getBounds().getY(), 20.0f, 1e-3f);
    EXPECT_NEAR (tall.getBounds().getBottom(), 180.0f, 1e-3f);
    const auto flat = buildWaveformPath (columns, kArea, 12.0f, 20.0f, std::nullopt, [] (double) { return -1.0; });
    EXPECT_NEAR (flat.getBounds().getHeight(), 0.0f, 1e-3f);
}

TEST (WaveformPath, rangesBeyondTheColumnsAreCutOrEmpty)
{
    // Columns over 0.2..0.4 only, as a preview of another region's bounds would be.
    const auto columns = constantColumns (40, -0.5f, 0.5f, 0.2, 0.005);
    // The columns cover 40 × 0.005 = 0.2 of the source, from 0.2 to 0.4. A requested range of
    // 0.3..0.6 is cut to 0.3..0.4, which is x 192..252.
    struct Case { double from, to; bool empty; double left, right; };
    const Case cases[] = {
        { 0.5, 0.7, true, 0, 0 },
        { 0.0, 0.1, true, 0, 0 },
        { 0.3, 0.6, false, 0.3, 0.4 },
        { 0.1, 0.25, false, 0.2, 0.25 },
        { -1.0, 2.0, false, 0.2, 0.4 },
        { 0.25, 0.35, false, 0.25, 0.35 },
    };
    for (const auto& c : cases)
    {
        const auto path = buildWaveformPath (columns, kArea, 12.0f, 20.0f, std::pair { c.from, c.to });
        EXPECT_EQ (path.isEmpty(), c.empty) << c.from << ".." << c.to;
        if (c.empty)
            continue;
        EXPECT_NEAR (path.getBounds().getX(), xAt (c.left), 1e-2f) << c.from << ".." << c.to;
        EXPECT_NEAR (path.getBounds().getRight(), xAt (c.right), 1e-2f) << c.from << ".." << c.to;
    }
}

TEST (WaveformPath, nothingToDrawGivesAnEmptyPath)
{
    EXPECT_TRUE (buildWaveformPath ({}, kArea, 12.0f, 20.0f).isEmpty());
    // A zero-height area, a zero column width and an empty range of 0.5..0.5 each leave nothing to
    // draw.
    EXPECT_TRUE (buildWaveformPath (constantColumns (10, -1, 1), kArea.withHeight (0.0f), 12.0f, 20.0f).isEmpty());
    auto zeroWidth = constantColumns (10, -1, 1);
    zeroWidth.columnWidth = 0.0;
    EXPECT_TRUE (buildWaveformPath (zeroWidth, kArea, 12.0f, 20.0f).isEmpty());
    EXPECT_TRUE (buildWaveformPath (constantColumns (10, -1, 1), kArea, 12.0f, 20.0f, std::pair { 0.5, 0.5 }).isEmpty());
}

TEST (WaveformPath, aSingleColumnStillGivesAShape)
{
    // The lone column has width 1, so it stretches over all 600 px.
    const auto path = buildWaveformPath (constantColumns (1, -0.5f, 0.5f), kArea, 12.0f, 20.0f);
    EXPECT_NEAR (path.getBounds().getWidth(), 600.0f, 1e-3f);
    EXPECT_GE (pointsOf (path).size(), 6u);
}

} // namespace
} // namespace quillmere::plugin::test
