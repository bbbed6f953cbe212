// The waveform view's previews: what each change asks the worker for, the debounce, stale
// results, regions sharing an id, and stopping the worker in the middle of a render.
#include "WaveformFixtures.h"

#include "model/ParameterCatalog.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace quillmere::plugin::test
{
namespace
{

constexpr double kRate = 16000.0;

// Builds a mono source of the given length at kRate; 0.5 s gives 8000 samples and 1.0 s gives the
// 16000 that the debounce test counts blocks for.
std::shared_ptr<const AudioSampleData> source (double seconds)
{
    return makeSource (static_cast<std::int64_t> (seconds * kRate), 1, kRate);
}

// Slots in the order the request lists them, so a test can check which region the worker is asked
// to render first.
std::vector<int> slotsOf (const PreviewRequest& request)
{
    std::vector<int> slots;
    for (const auto& region : request.regions)
        slots.push_back (region.slot);
    return slots;
}

// Holds the view and a copy of every request the worker is handed, so a test can count and inspect
// what one change asked for.
struct PreviewFixture : public ::testing::Test
{
    std::unique_ptr<WaveformView> view = std::make_unique<WaveformView>();
    std::vector<PreviewRequest> requests;

    PreviewFixture()
    {
        view->setBounds (0, 0, kViewWidth, kViewHeight);
        // Every submission is recorded; tests clear `requests` just before a change so only that
        // change's submissions are seen.
        view->previewWorker().onSubmit = [this] (const PreviewRequest& r) { requests.push_back (r); };
    }

    // True only when each region of the project has a cached preview, so an empty project counts
    // as cached at once.
    bool allCached (const ProjectState& project)
    {
        for (const auto& region : project.regions)
            if (view->cachedPreview (region) == nullptr)
                return false;
        return true;
    }

    // Sets the state and pumps until every region is cached; the ASSERT ends the test if the
    // previews never come.
    void showAndWait (std::shared_ptr<const AudioSampleData> audio, const ProjectState& project)
    {
        view->setProjectState (std::move (audio), project);
        ASSERT_TRUE (pumpUntil ([&] { return allCached (project); })) << "previews never arrived";
    }
};

TEST_F (PreviewFixture, eachChangeAsksForExactlyWhatIsStale)
{
    const auto audio = source (0.5);
    auto project = makeProject ({ makeRegion (0, 0.0, 0.3), makeRegion (1, 0.3, 0.6), makeRegion (2, 0.6, 0.9) }, 1);
    showAndWait (audio, project);
    ASSERT_FALSE (requests.empty());
    // Region 1 is active, so it leads and the others follow in slot order: 1, 0, 2.
    EXPECT_EQ (slotsOf (requests.back()), (std::vector<int> { 1, 0, 2 })) << "the active region first";

    // One change to the project: the edit to apply, whether to hand over a fresh source, and the
    // slots the single request must list.
    struct Step
    {
        const char* what;
        std::function<void (ProjectState&)> edit;
        bool newSource;
        std::optional<std::vector<int>> expected; // none: no request at all
    };
    // Steps run in order and each keeps the previous edits; the active region becomes slot 2
    // before the last step, so the new source asks for 2 first. A change of active region alone
    // still gives one request, but with no regions in it.
    const Step steps[] = {
        { "same state", [] (ProjectState&) {}, false, std::nullopt },
        { "B's level", [] (ProjectState& p) { p.regions[1].parameters.set (SynthesisParameter::regionLevel, 0.5); }, false,
          std::vector<int> { 1 } },
        { "C's bounds", [] (ProjectState& p) { p.regions[2].setBounds (0.65, 0.95); }, false, std::vector<int> { 2 } },
        { "master gain", [] (ProjectState& p) { p.global.set (SynthesisParameter::gain, 0.4); }, false,
          std::vector<int> { 1, 0, 2 } },
        { "active region changes, nothing else", [] (ProjectState& p) { p.activeRegionID = p.regions[2].id; }, false,
          std::vector<int> {} },
        { "new source", [] (ProjectState&) {}, true, std::vector<int> { 2, 0, 1 } },
    };

    // Only a new-source step replaces this pointer; every other step passes the very same source
    // object back.
    auto current = audio;
    for (const auto& step : steps)
    {
        step.edit (project);
        if (step.newSource)
            current = source (0.5);
        // Cleared right before the call so the count covers this change alone.
        requests.clear();
        view->setProjectState (current, project);
        if (! step.expected)
        {
            EXPECT_TRUE (requests.empty()) << step.what;
            continue;
        }
        ASSERT_EQ (requests.size(), 1u) << step.what;
        EXPECT_EQ (slotsOf (requests.front()), *step.expected) << step.what;
        // Waits for the previews so the next step starts with nothing stale left from this one.
        ASSERT_TRUE (pumpUntil ([&] { return allCached (project); })) << step.what;
    }
}

TEST_F (PreviewFixture, newSourceClearsTrails)
{
    auto project = makeProject ({ makeRegion (0, 0.2, 0.4, PlaybackMode::grain) }, 0);
    view->setProjectState (source (0.5), project);
    WaveformView::SlotDisplay display;
    display.hasGrain = true;
    display.grainSerial = 3;
    display.grainLength = 10.0;
    // One entry per slot; only slot 0 plays a grain, which starts its trail with serial 3.
    view->setPlayheads ({ display, std::nullopt, std::nullopt, std::nullopt });
    ASSERT_EQ (view->trail (0).size(), 1u);

    // The project is unchanged; only the source is a new object, and that alone empties the trail.
    view->setProjectState (source (0.5), project);
    EXPECT_TRUE (view->trail (0).empty());
}

TEST_F (PreviewFixture, widerViewsRenderMoreColumnsOnlyPast512)
{
    auto project = makeProject ({ makeRegion (0, 0.0, 0.5), makeRegion (1, 0.5, 1.0) }, 0);

    view->setBounds (0, 0, 300, 200);
    showAndWait (source (0.5), project);
    // At 300 px the preview still has 512 columns.
    EXPECT_EQ (view->previewColumnCount(), 512);
    requests.clear();
    // By the formula on the 900 px line, 600 px gives (600 - 24) / 1.5 = 384, under 512, so the
    // column count stays and nothing is asked for.
    view->setBounds (0, 0, 600, 200);
    EXPECT_TRUE (requests.empty());

    view->setBounds (0, 0, 900, 200); // (900 - 24) / 1.5
    ASSERT_EQ (requests.size(), 1u);
    // Past 512 the count follows the width: 876 / 1.5 = 584, and both regions are asked for again.
    EXPECT_EQ (requests.front().columns, 584);
    EXPECT_EQ (slotsOf (requests.front()), (std::vector<int> { 0, 1 }));
}

TEST_F (PreviewFixture, staleGenerationsAreDropped)
{
    const auto region = makeRegion (0, 0.2, 0.4);
    // No source is needed: the preview is handed straight to the view.
    view->setProjectState (nullptr, makeProject ({ region }, 0));

    // One column starting at 0.2 and 0.2 wide, covering the region's 0.2..0.4.
    RegionPreview preview;
    preview.valid = true;
    preview.columns.mins = { -0.5f };
    preview.columns.maxs = { 0.5f };
    preview.columns.start = 0.2;
    preview.columns.columnWidth = 0.2;

    // A result tagged with the previous generation is dropped; the same result with the current
    // generation is cached.
    view->receivePreview (view->previewGeneration() - 1, previewKeyOf (region), preview);
    EXPECT_EQ (view->cachedPreview (region), nullptr);
    view->receivePreview (view->previewGeneration(), previewKeyOf (region), preview);
    EXPECT_NE (view->cachedPreview (region), nullptr);
}

TEST_F (PreviewFixture, editsWithinTheDebounceRenderOnce)
{
    const auto audio = source (1.0);
    auto project = makeProject ({ makeRegion (0, 0.0, 1.0) }, 0);
    showAndWait (audio, project);

    std::atomic<int> blocks { 0 };
    // Installed after the first previews arrived, so only blocks rendered for the two edits below
    // are counted.
    view->previewWorker().setBlockHook ([&blocks] { ++blocks; });

    project.regions[0].parameters.set (SynthesisParameter::regionLevel, 0.5);
    // Both edits are made before any pumping, so both fall inside one debounce.
    view->setProjectState (audio, project);
    project.regions[0].parameters.set (SynthesisParameter::regionLevel, 0.25);
    view->setProjectState (audio, project);
    // Waits for the preview of the second level, 0.25, to be cached.
    ASSERT_TRUE (pumpUntil ([&] { return allCached (project); }));

    // One pass of 16000 samples is 8 blocks of 2048: one render, not two.
    EXPECT_EQ (blocks.load(), 8);
}

// Two regions may carry one id; each must be drawn from a preview of its own bounds.
TEST_F (PreviewFixture, regionsSharingAnIdGetTheirOwnPreviews)
{
    auto a = makeRegion (0, 0.1, 0.3);
    auto b = makeRegion (1, 0.6, 0.9);
    // Same id, different bounds: a cache keyed by id alone would hand one region the other's
    // preview.
    b.id = a.id;
    const auto project = makeProject ({ a, b }, 0);
    showAndWait (source (0.5), project);

    for (const auto& region : { a, b })
    {
        const auto* preview = view->cachedPreview (region);
        ASSERT_NE (preview, nullptr);
        // The preview starts where this region starts, so it was rendered for these bounds.
        EXPECT_DOUBLE_EQ (preview->columns.start, region.start);
        const auto contour = view->contourFor (region, 0.0).getBounds();
        // The drawn contour spans the region's own x range to within 0.01 px.
        EXPECT_NEAR (contour.getX(), xAt (region.start), 0.01f);
        EXPECT_NEAR (contour.getRight(), xAt (region.end), 0.01f);
    }
}

TEST_F (PreviewFixture, removingTheSourceStopsTheBatchAndLetsGoOfIt)
{
    // With the hook gone no request keeps a copy of the source, so once the view lets go only
    // `audio` holds it.
    view->previewWorker().onSubmit = nullptr; // requests hold the source too
    // 30 s at 16 kHz is 480000 samples, 235 blocks of 2048 per region, so the batch is still
    // running when the source is removed.
    auto audio = source (30.0);
    const auto project = makeProject ({ makeRegion (0, 0.0, 1.0), makeRegion (1, 0.0, 1.0), makeRegion (2, 0.0, 1.0) }, 0);

    std::atomic<int> blocks { 0 };
    view->previewWorker().setBlockHook ([&blocks] {
        ++blocks;
        std::this_thread::sleep_for (std::chrono::milliseconds (2)); // a long batch: 3 x 235 blocks
    });
    view->setProjectState (audio, project);
    ASSERT_TRUE (pumpUntil ([&] { return blocks.load() > 0; }));

    // Removing the source must stop the batch; up to two blocks may still finish after this point.
    view->setProjectState (nullptr, project);
    const auto atRemoval = blocks.load();
    // A use count of 1 means only this local pointer still holds the source.
    ASSERT_TRUE (pumpUntil ([&] { return audio.use_count() == 1; })) << "the old source is still held";
    EXPECT_LE (blocks.load() - atRemoval, 2) << "the renders went on after the source was removed";
}

TEST_F (PreviewFixture, destroyingTheViewMidBatchDeliversNothing)
{
    view->previewWorker().onSubmit = nullptr;
    // 10 s is 160000 samples, 79 blocks for the long region; the 0.01 s region takes one block.
    const auto audio = source (10.0);
    std::atomic<int> blocks { 0 };
    view->previewWorker().setBlockHook ([&blocks] { ++blocks; });
    view->setProjectState (audio, makeProject ({ makeRegion (0, 0.0, 1.0), makeRegion (1, 0.0, 0.01) }, 1));
    // The short active region is delivered first; the long one is in progress when the view goes.
    ASSERT_TRUE (pumpUntil ([&] { return blocks.load() > 3; }));
    // Destroyed while the worker is inside the long region's render.
    view.reset();
    pumpFor (300); // any delivery still queued must find the view gone
    // Once the view is gone the source must be let go as well.
    EXPECT_TRUE (pumpUntil ([&] { return audio.use_count() == 1; })) << "the source is still held";
}

// Logs what JUCE writes, to see whether a thread was ever killed.
struct LogCapture : public juce::Logger
{
    juce::StringArray lines;
    // Guards `lines`, since messages can arrive from threads other than the test's.
    std::mutex lock;
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.add (message);
    }
};

// JUCE kills a thread that outlives a stop time-out; a render killed so would run on while the
// view frees what it reads. The view waits for the render to reach its next block instead.
TEST_F (PreviewFixture, destructionWaitsForARenderWithoutKillingIt)
{
    LogCapture log;
    // Installed before the render starts so anything written while the view is destroyed is
    // caught.
    juce::Logger::setCurrentLogger (&log);

    std::atomic<bool> inRender { false };
    std::atomic<bool> released { false };
    juce::WaitableEvent release;
    // Parks the render inside its first block until `release` is signalled, then records that it
    // got out.
    view->previewWorker().setBlockHook ([&] {
        inRender = true;
        // -1 waits with no time-out.
        release.wait (-1);
        released = true;
    });
    view->setProjectState (source (1.0), makeProject ({ makeRegion (0, 0.0, 1.0) }, 0));
    ASSERT_TRUE (pumpUntil ([&] { return inRender.load(); }));

    // Keeps the render parked for 4.5 s while the view is being destroyed on this thread.
    std::thread releaser ([&release] {
        std::this_thread::sleep_for (std::chrono::milliseconds (4500));
        release.signal();
    });
    view.reset();
    // `released` being true means reset() returned only after the hook had let go.
    EXPECT_TRUE (released.load()) << "the view went before the render let go";
    releaser.join();

    // Removed before `log` goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);
    for (const auto& line : log.lines)
        EXPECT_FALSE (line.contains ("killing thread by force")) << line;
}

} // namespace
} // namespace quillmere::plugin::test
