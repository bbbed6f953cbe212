// The waveform view's geometry, hit testing, mouse gestures and the state the editor sets.
#include "WaveformFixtures.h"

#include "model/ParameterCatalog.h"

#include <limits>
#include <sstream>

namespace quillmere::plugin::test
{
namespace
{

using Hit = WaveformView::HitKind;

// One second at 48 kHz: the shortest region (0.01 s) is 0.01 of the width.
std::shared_ptr<const AudioSampleData> oneSecond()
{
    // Made once; every call returns the same source object, so each show() without a source
    // argument passes one shared source.
    static const auto source = makeSource (48000);
    return source;
}

// Turns each callback into a line of text, positions printed with four decimals, so a case
// compares whole call lists as strings.
struct ViewFixture : public ::testing::Test
{
    WaveformView view;
    std::vector<std::string> calls;

    ViewFixture()
    {
        view.setBounds (0, 0, kViewWidth, kViewHeight);
        // Fixed four decimals, so 0.406667 prints as "0.4067".
        const auto text = [] (double value) {
            std::ostringstream out;
            out.precision (4);
            out << std::fixed << value;
            return out.str();
        };
        view.onRegionSelected = [this] (int slot) { calls.push_back ("select " + std::to_string (slot)); };
        view.onRegionBounds = [this, text] (int slot, double s, double e) {
            calls.push_back ("bounds " + std::to_string (slot) + " " + text (s) + " " + text (e));
        };
        view.onGrainPosition = [this, text] (int slot, double p) {
            calls.push_back ("grain " + std::to_string (slot) + " " + text (p));
        };
        view.onRegionDrawn = [this, text] (int slot, double s, double e) {
            calls.push_back ("drawn " + std::to_string (slot) + " " + text (s) + " " + text (e));
        };
        view.onRegionMenu = [this] (int slot) { calls.push_back ("menu " + std::to_string (slot)); };
        view.onTouchBegan = [this, text] (int slot, PerformanceTouch t) {
            calls.push_back ("began " + std::to_string (slot) + " " + text (t.x) + " " + text (t.y));
        };
        view.onTouchMoved = [this, text] (PerformanceTouch t) { calls.push_back ("moved " + text (t.x) + " " + text (t.y)); };
        view.onTouchEnded = [this] (bool tapped) { calls.push_back (tapped ? "ended tap" : "ended"); };
    }

    // Active slot 0 and the one-second source unless a case says otherwise; passing nullptr shows
    // the regions with no source.
    void show (std::vector<GrainRegion> regions, std::optional<int> active = 0,
               std::shared_ptr<const AudioSampleData> source = oneSecond())
    {
        view.setProjectState (std::move (source), makeProject (std::move (regions), active));
    }

    // A press defaults to the left button at y 100; kRight makes it a right click.
    void press (float x, float y = 100.0f, juce::ModifierKeys mods = kLeft) { view.mouseDown (mouseAt (view, { x, y }, mods)); }
    void drag (float x, float y = 100.0f) { view.mouseDrag (mouseAt (view, { x, y })); }
    void release (float x, float y = 100.0f) { view.mouseUp (mouseAt (view, { x, y })); }
};

//==============================================================================
TEST_F (ViewFixture, hitTesting)
{
    auto grain = makeRegion (1, 0.2, 0.6, PlaybackMode::grain);
    grain.parameters.set (SynthesisParameter::grainPosition, 0.05); // handle at x = 144, start edge at 132

    struct Case
    {
        const char* what;
        std::vector<GrainRegion> regions;
        bool withSource;
        int width, height;
        juce::Point<float> point;
        Hit expected;
    };
    // At 624 px, x = 12 + 600 × position, so 0.4..0.6 spans 252..372. Then 235 is 17 px outside
    // the start edge and 270 is 18 px inside it, both start edge; 280 at 28 px in is inside; 390
    // is 18 px past the end. The grain start edge is at 132: x 140 is 4 px from the handle and 8
    // px from the edge, so handle; x 134 is 2 px from the edge, so edge. The 0.5..0.5005 region is
    // 0.3 px wide.
    const Case cases[] = {
        { "no region", {}, true, 624, 200, { 312, 100 }, Hit::outside },
        { "move handle", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 312, 10 }, Hit::moveHandle },
        { "below the move band", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 312, 40 }, Hit::inside },
        { "whole source has no move handle", { makeRegion (0, 0.0, 1.0) }, true, 624, 200, { 312, 10 }, Hit::inside },
        { "no source, narrow region", { makeRegion (0, 0.3, 0.5) }, false, 624, 200, { 252, 10 }, Hit::moveHandle },
        { "start edge, outside", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 235, 100 }, Hit::startEdge },
        { "start edge, inward", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 270, 100 }, Hit::startEdge },
        { "inside past the edge zone", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 280, 100 }, Hit::inside },
        { "end edge", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 390, 100 }, Hit::endEdge },
        { "outside", { makeRegion (0, 0.4, 0.6) }, true, 624, 200, { 100, 100 }, Hit::outside },
        { "under a pixel: tie", { makeRegion (0, 0.5, 0.5) }, true, 624, 200, { 312, 100 }, Hit::startEdge },
        { "under a pixel: right of it", { makeRegion (0, 0.5, 0.5005) }, true, 624, 200, { 320, 100 }, Hit::endEdge },
        { "under a pixel: left of it", { makeRegion (0, 0.5, 0.5005) }, true, 624, 200, { 305, 100 }, Hit::startEdge },
        { "grain handle", { grain }, true, 624, 200, { 150, 190 }, Hit::grainHandle },
        { "grain handle nearer than the edge", { grain }, true, 624, 200, { 140, 190 }, Hit::grainHandle },
        { "edge nearer than the grain handle", { grain }, true, 624, 200, { 134, 190 }, Hit::startEdge },
        { "grain handle only in its band", { grain }, true, 624, 200, { 150, 100 }, Hit::startEdge },
        { "width 0", { makeRegion (0, 0.4, 0.6) }, true, 0, 200, { 0, 100 }, Hit::startEdge },
        { "height 0", { makeRegion (0, 0.4, 0.6) }, true, 624, 0, { 312, 0 }, Hit::inside },
        { "height 1", { makeRegion (0, 0.4, 0.6) }, true, 624, 1, { 312, 0 }, Hit::moveHandle },
    };
    for (const auto& c : cases)
    {
        // Each case sets its own size and regions, so none depends on the case before it.
        view.setBounds (0, 0, c.width, c.height);
        show (c.regions, 0, c.withSource ? oneSecond() : nullptr);
        EXPECT_EQ (view.hitTest (c.point), c.expected) << c.what;
    }

    view.setBounds (0, 0, kViewWidth, kViewHeight);
    // With a region pending, a point inside an existing region hits as a new region.
    view.setPendingRegion (2);
    EXPECT_EQ (view.hitTest ({ 312, 100 }), Hit::newRegion);
}

TEST_F (ViewFixture, withoutASourceTheShortestRegionIsAThousandthOfTheWidth)
{
    show ({}, std::nullopt, nullptr);
    const auto span = view.spanOf (0.5, 0.5);
    // Without a source a zero-width request at 0.5 widens to 0.001, centred on it.
    EXPECT_NEAR (span.start, 0.4995, 1e-12);
    EXPECT_NEAR (span.end, 0.5005, 1e-12);
}

TEST_F (ViewFixture, conversionsAtSizeZero)
{
    view.setBounds (0, 0, 0, 0);
    EXPECT_EQ (view.usable(), 0.0f);
    // At zero width any x maps to the end, 1.0.
    EXPECT_EQ (view.xToPosition (5.0f), 1.0);
    // At zero height y 0 maps to 1.0 and y 0.5 to 0.5.
    EXPECT_EQ (view.touchAt ({ 0.0f, 0.0f }).y, 1.0);
    EXPECT_EQ (view.touchAt ({ 0.0f, 0.5f }).y, 0.5);
}

//==============================================================================
// Event sequences and the callbacks they give. Regions: A 0.4..0.6 active (loop), over a
// one-second source, unless a case sets its own.
TEST_F (ViewFixture, gestures)
{
    auto grainA = makeRegion (0, 0.4, 0.6, PlaybackMode::grain);
    grainA.parameters.set (SynthesisParameter::grainPosition, 0.5); // handle at x = 312

    // 'd' press, 'r' right press, 'm' drag, 'u' release.
    struct Step { char kind; float x; float y = 100.0f; };
    struct Case
    {
        const char* what;
        std::vector<GrainRegion> regions;
        int active;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const std::vector<GrainRegion> loopA { makeRegion (0, 0.4, 0.6) };
    const std::vector<GrainRegion> three { makeRegion (0, 0.1, 0.5), makeRegion (1, 0.2, 0.3), makeRegion (2, 0.7, 0.9) };
    const std::vector<GrainRegion> equalWidths { makeRegion (0, 0.25, 0.5), makeRegion (1, 0.375, 0.625), makeRegion (3, 0.7, 0.9) };

    // 4 px of 600 is 0.0067, moving 0.4..0.6 to 0.4067..0.6067. A start edge dragged past the end
    // stops 0.01 short of it. A press at 72 (0.1) dragged to 132 (0.2) redraws the active region
    // as 0.1..0.2. The grain handle moves 30 px, 0.05 of the source and 0.25 of the region, so 0.5
    // becomes 0.75. A click at 612 (1.0) centres the 0.2-wide active region on it, 0.9..1.1, kept
    // inside as 0.8..1.0.
    const Case cases[] = {
        { "3 px of travel is a click", loopA, 0, { { 'd', 312 }, { 'm', 315 }, { 'u', 315 } }, {} },
        { "4 px of travel drags", loopA, 0, { { 'd', 312 }, { 'm', 316 }, { 'u', 316 } }, { "bounds 0 0.4067 0.6067" } },
        { "move past the left end keeps the width", loopA, 0, { { 'd', 312, 10 }, { 'm', -500, 10 } }, { "bounds 0 0.0000 0.2000" } },
        { "move past the right end", loopA, 0, { { 'd', 312 }, { 'm', 2000 } }, { "bounds 0 0.8000 1.0000" } },
        { "start edge past the left end", loopA, 0, { { 'd', 252 }, { 'm', -100 } }, { "bounds 0 0.0000 0.6000" } },
        { "start edge past the end edge", loopA, 0, { { 'd', 252 }, { 'm', 2000 } }, { "bounds 0 0.5900 0.6000" } },
        { "end edge past the right end", loopA, 0, { { 'd', 372 }, { 'm', 2000 } }, { "bounds 0 0.4000 1.0000" } },
        { "end edge past the left end", loopA, 0, { { 'd', 372 }, { 'm', -100 } }, { "bounds 0 0.4000 0.4100" } },
        { "outside redraws from the press", loopA, 0, { { 'd', 72 }, { 'm', 132 } }, { "bounds 0 0.1000 0.2000" } },
        { "outside past the left end", loopA, 0, { { 'd', 72 }, { 'm', -100 } }, { "bounds 0 0.0000 0.1000" } },
        { "each drag event reports", loopA, 0, { { 'd', 72 }, { 'm', 132 }, { 'm', 192 }, { 'u', 192 } },
          { "bounds 0 0.1000 0.2000", "bounds 0 0.1000 0.3000" } },
        { "grain handle", { grainA }, 0, { { 'd', 312, 190 }, { 'm', 342, 190 } }, { "grain 0 0.7500" } },
        { "grain handle past the end", { grainA }, 0, { { 'd', 312, 190 }, { 'm', 900, 190 } }, { "grain 0 1.0000" } },
        { "click inside a grain region", { grainA }, 0, { { 'd', 282 }, { 'u', 282 } }, { "grain 0 0.2500" } },
        { "click inside a loop region", loopA, 0, { { 'd', 282 }, { 'u', 282 } }, {} },
        { "click on a handle does nothing", loopA, 0, { { 'd', 312, 10 }, { 'u', 312, 10 } }, {} },
        { "click selects the narrowest region", three, 2, { { 'd', 162 }, { 'u', 162 } }, { "select 1" } },
        { "equal widths: the lower slot", equalWidths, 2, { { 'd', 282 }, { 'u', 282 } }, { "select 0" } },
        { "click over no region re-centres", three, 2, { { 'd', 612 }, { 'u', 612 } }, { "bounds 2 0.8000 1.0000" } },
        { "click over no region, none active", {}, -1, { { 'd', 312 }, { 'u', 312 } }, {} },
        { "right click on a region", three, 2, { { 'r', 162 } }, { "menu 0" } },
        { "right click on empty space", three, 2, { { 'r', 612 } }, {} },
    };

    for (const auto& c : cases)
    {
        // An active of -1 shows the regions with none active.
        show (c.regions, c.active >= 0 ? std::optional<int> (c.active) : std::nullopt);
        calls.clear();
        for (const auto& step : c.steps)
        {
            switch (step.kind)
            {
                case 'd': press (step.x, step.y); break;
                case 'r': press (step.x, step.y, kRight); break;
                case 'm': drag (step.x, step.y); break;
                case 'u': release (step.x, step.y); break;
            }
        }
        // A case ending in a drag gets a release, so no gesture carries into the next case; these
        // releases add no call.
        if (c.steps.back().kind == 'm')
            release (c.steps.back().x, c.steps.back().y);
        EXPECT_EQ (calls, c.expected) << c.what;
    }
}

TEST_F (ViewFixture, newRegions)
{
    show ({ makeRegion (0, 0.4, 0.6) });

    // A click places a fifth of the source centred on it, kept inside 0..1.
    for (const auto& [x, expected] : { std::pair { xAt (0.05), "drawn 2 0.0000 0.2000" },
                                       std::pair { xAt (0.5), "drawn 2 0.4000 0.6000" },
                                       std::pair { xAt (0.97), "drawn 2 0.8000 1.0000" } })
    {
        calls.clear();
        // The slot to place is set again each round, since placing a region takes the pending slot
        // away.
        view.setPendingRegion (2);
        press (x);
        release (x);
        EXPECT_EQ (calls, std::vector<std::string> { expected });
    }

    // A drag draws it; once placed, the next press is an ordinary one.
    calls.clear();
    view.setPendingRegion (3);
    press (xAt (0.3));
    drag (xAt (0.1));
    release (xAt (0.1));
    press (xAt (0.9));
    release (xAt (0.9));
    // The drag from 0.3 back to 0.1 reports 0.1..0.3. The press at 0.9 then misses region 0 and
    // re-centres it as 0.8..1.0.
    EXPECT_EQ (calls, (std::vector<std::string> { "drawn 3 0.1000 0.3000", "bounds 0 0.8000 1.0000" }));
}

TEST_F (ViewFixture, performTouches)
{
    show ({ makeRegion (0, 0.1, 0.5), makeRegion (1, 0.2, 0.3) }, 0);
    view.setPerformMode (true);

    press (xAt (0.8));
    drag (xAt (0.85));
    release (xAt (0.85));
    EXPECT_TRUE (calls.empty()) << "a press outside every region does nothing";

    // The active region wins where it holds the point; a tap is less than 4 px of travel.
    press (xAt (0.25), 150.0f);
    drag (xAt (0.25) + 3.0f, 150.0f);
    release (xAt (0.25) + 3.0f, 150.0f);
    // x 0.25 lies in both regions and the active slot 0 is chosen. y 150 of 200 gives 0.25, and 3
    // px of 600 moves x by 0.005.
    EXPECT_EQ (calls, (std::vector<std::string> { "select 0", "began 0 0.2500 0.2500", "moved 0.2550 0.2500", "ended tap" }));

    calls.clear();
    press (xAt (0.25), 0.0f);
    drag (xAt (0.45), 250.0f);
    release (xAt (0.45), 250.0f);
    // y 0 gives 1.0, and y 250, past the bottom, gives 0.0.
    EXPECT_EQ (calls, (std::vector<std::string> { "select 0", "began 0 0.2500 1.0000", "moved 0.4500 0.0000", "ended" }));
}

TEST_F (ViewFixture, switchingPerformModeEndsTheGesture)
{
    show ({ makeRegion (0, 0.4, 0.6) });
    press (312.0f, 10.0f); // move handle
    // Switching mode mid-drag drops the gesture, so the drag and release below report nothing.
    view.setPerformMode (true);
    drag (400.0f);
    release (400.0f);
    EXPECT_TRUE (calls.empty());

    press (312.0f);
    view.setPerformMode (false);
    drag (400.0f);
    release (400.0f);
    // Switching back ends the perform touch: no move and no end are reported.
    EXPECT_EQ (calls, (std::vector<std::string> { "select 0", "began 0 0.5000 0.5000" }));
}

//==============================================================================
WaveformView::SlotDisplay grainDisplay (std::int64_t serial, std::optional<double> scan = std::nullopt)
{
    WaveformView::SlotDisplay d;
    d.hasGrain = true;
    d.grainSerial = serial;
    d.grainCentre = 0.5;
    d.grainWidth = 0.01;
    d.grainLength = 10.0;
    d.scanPosition = scan;
    return d;
}

TEST_F (ViewFixture, grainTrails)
{
    show ({ makeRegion (0, 0.1, 0.3), makeRegion (1, 0.4, 0.6, PlaybackMode::grain) });
    std::array<std::optional<WaveformView::SlotDisplay>, 4> displays;

    for (std::int64_t serial = 1; serial <= 25; ++serial)
    {
        displays[1] = grainDisplay (serial);
        view.setPlayheads (displays);
    }
    // Of 25 grains only the latest 24 are kept, serials 2 to 25.
    ASSERT_EQ (view.trail (1).size(), 24u);
    EXPECT_EQ (view.trail (1).front().grainSerial, 2);
    EXPECT_EQ (view.trail (1).back().grainSerial, 25);

    // A serial already at the end of the trail is not added again.
    view.setPlayheads (displays); // the same grain again
    EXPECT_EQ (view.trail (1).size(), 24u);

    displays[0] = grainDisplay (7); // slot 0 plays a loop: no trail
    view.setPlayheads (displays);
    EXPECT_TRUE (view.trail (0).empty());

    // No playheads clears every trail.
    view.setPlayheads ({});
    EXPECT_TRUE (view.trail (1).empty());

    // After a clear, the same serial starts a trail again.
    view.setPlayheads (displays);
    EXPECT_EQ (view.trail (1).size(), 1u);

    // A removed region takes its trail with it.
    show ({ makeRegion (0, 0.1, 0.3) });
    EXPECT_TRUE (view.trail (1).empty());
}

TEST_F (ViewFixture, pingPongDirectionFollowsTheScan)
{
    auto region = makeRegion (0, 0.1, 0.9, PlaybackMode::grain);
    // Scan mode 2.0 is the ping-pong mode that this test names.
    region.parameters.set (SynthesisParameter::scanMode, 2.0);
    show ({ region });
    std::array<std::optional<WaveformView::SlotDisplay>, 4> displays;

    // The first scan starts forward; a rise keeps it forward, a fall turns it back. A rise of
    // 0.0000001 does not turn it, and the rise to 0.45 does.
    for (const auto& [scan, forward] : { std::pair { 0.5, true }, std::pair { 0.6, true }, std::pair { 0.4, false },
                                         std::pair { 0.4000001, false }, std::pair { 0.45, true } })
    {
        displays[0] = grainDisplay (1, scan);
        view.setPlayheads (displays);
        EXPECT_EQ (view.scanForward (0), forward) << scan;
    }

    displays[0] = grainDisplay (1, 0.3);
    view.setPlayheads (displays);
    EXPECT_FALSE (view.scanForward (0));
    view.setPlayheads ({});
    EXPECT_TRUE (view.scanForward (0)) << "nothing playing starts forward again";
}

TEST_F (ViewFixture, engineTempoThatIsNoTempo)
{
    show ({ makeRegion (0, 0.1, 0.3) });
    int requests = 0;
    view.previewWorker().onSubmit = [&requests] (const PreviewRequest&) { ++requests; };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative, NaN and infinite tempos all count as no tempo; none renders, since there was
    // no tempo before either.
    for (const auto none : { 0.0, -1.0, nan, std::numeric_limits<double>::infinity() })
        view.setEngineTempo (none);
    EXPECT_EQ (requests, 0);

    view.setEngineTempo (96.0);
    // The first real tempo renders once; the same tempo again asks for nothing.
    EXPECT_EQ (requests, 1);
    view.setEngineTempo (96.0);
    EXPECT_EQ (requests, 1);
    view.setEngineTempo (nan);
    EXPECT_EQ (requests, 2) << "a tempo that becomes absent re-renders once";
    view.setEngineTempo (-1.0);
    // The tempo is already absent, so -1 changes nothing.
    EXPECT_EQ (requests, 2);
}

} // namespace
} // namespace quillmere::plugin::test
