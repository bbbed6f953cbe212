// The offline render of one region: determinism, bounds, cancellation, loop sync, and a region
// reaching past the source.
#include "WaveformFixtures.h"

#include "ui/PreviewWorker.h"

#include "model/ParameterCatalog.h"

namespace quillmere::plugin::test
{
namespace
{

constexpr double kRate = 16000.0;

std::shared_ptr<const AudioSampleData> tone (double seconds, int channels = 2)
{
    return makeSource (static_cast<std::int64_t> (seconds * kRate), channels, kRate, [] (std::int64_t i, int c) {
        return 0.5f * static_cast<float> (std::sin (0.07 * static_cast<double> (i) + 0.3 * c));
    });
}

const std::function<bool()> kNeverCancel = [] { return false; };

TEST (RegionPreviewRender, sameRegionRendersIdenticallyAndColumnsStraddleZero)
{
    const auto source = tone (1.0);
    for (const auto mode : { PlaybackMode::loop, PlaybackMode::grain })
    {
        auto region = makeRegion (1, 0.2, 0.7, mode);
        region.parameters.set (SynthesisParameter::transpose, 5.0);
        const auto first = renderRegionPreview (source, region, GlobalParameters {}, 512, kNeverCancel);
        const auto second = renderRegionPreview (source, region, GlobalParameters {}, 512, kNeverCancel);

        ASSERT_TRUE (first.valid);
        EXPECT_EQ (first.columns.mins, second.columns.mins);
        EXPECT_EQ (first.columns.maxs, second.columns.maxs);
        EXPECT_EQ (first.columns.count(), 512);
        EXPECT_DOUBLE_EQ (first.columns.start, 0.2);
        EXPECT_NEAR (first.columns.start + first.columns.count() * first.columns.columnWidth, 0.7, 1e-12);

        float loudest = 0.0f;
        for (int c = 0; c < first.columns.count(); ++c)
        {
            EXPECT_LE (first.columns.mins[static_cast<std::size_t> (c)], 0.0f);
            EXPECT_GE (first.columns.maxs[static_cast<std::size_t> (c)], 0.0f);
            loudest = std::max (loudest, first.columns.maxs[static_cast<std::size_t> (c)]);
        }
        EXPECT_GT (loudest, 0.05f) << "the preview should hold the region's sound";
    }
}

TEST (RegionPreviewRender, neverMoreColumnsThanSamples)
{
    // 0.01 s at 16 kHz: 160 samples of output.
    const auto preview = renderRegionPreview (tone (1.0), makeRegion (0, 0.5, 0.51), GlobalParameters {}, 512, kNeverCancel);
    ASSERT_TRUE (preview.valid);
    EXPECT_EQ (preview.columns.count(), 160);
}

TEST (RegionPreviewRender, cancelMidRenderGivesAnInvalidResult)
{
    int blocks = 0;
    const auto preview = renderRegionPreview (tone (2.0), makeRegion (0, 0.0, 1.0), GlobalParameters {}, 512,
                                              [&blocks] { return ++blocks == 3; });
    EXPECT_FALSE (preview.valid);
    EXPECT_EQ (blocks, 3);
}

TEST (RegionPreviewRender, nothingToRenderFrom)
{
    const auto region = makeRegion (0, 0.0, 1.0);
    EXPECT_FALSE (renderRegionPreview (nullptr, region, GlobalParameters {}, 512, kNeverCancel).valid);
    EXPECT_FALSE (renderRegionPreview (std::make_shared<AudioSampleData>(), region, GlobalParameters {}, 512, kNeverCancel).valid);

    auto empty = std::make_shared<AudioSampleData>();
    empty->channels.resize (2);
    EXPECT_FALSE (renderRegionPreview (empty, region, GlobalParameters {}, 512, kNeverCancel).valid);

    // A region of no width at the very end: nothing of the source lies in it.
    auto atEnd = region;
    atEnd.start = 1.0;
    atEnd.end = 1.0;
    const auto none = renderRegionPreview (tone (0.5), atEnd, GlobalParameters {}, 512, kNeverCancel);
    EXPECT_TRUE (none.valid);
    EXPECT_TRUE (none.columns.empty());
}

TEST (RegionPreviewRender, aRegionBeyondTheSourceStopsAtItsEnd)
{
    auto region = makeRegion (0, 0.0, 1.0);
    region.start = 0.5;
    region.end = 1.5; // only a project edited by hand holds this
    const auto preview = renderRegionPreview (tone (1.0), region, GlobalParameters {}, 512, kNeverCancel);
    ASSERT_TRUE (preview.valid);
    EXPECT_DOUBLE_EQ (preview.columns.start, 0.5);
    EXPECT_NEAR (preview.columns.start + preview.columns.count() * preview.columns.columnWidth, 1.0, 1e-12);
}

// A 2 s source, loud then silent, played whole as a loop synced to one beat at 60 BPM: the
// voice plays it twice as fast, so one pass lasts 1 s and the preview shows the pattern once.
TEST (RegionPreviewRender, loopSyncSetsTheLengthOfAPass)
{
    const auto source = makeSource (static_cast<std::int64_t> (2.0 * kRate), 1, kRate, [] (std::int64_t i, int) {
        return i < static_cast<std::int64_t> (kRate) ? 0.6f * static_cast<float> (std::sin (0.05 * static_cast<double> (i))) : 0.0f;
    });
    auto region = makeRegion (0, 0.0, 1.0);
    region.parameters.set (SynthesisParameter::loopSync, 1.0);
    GlobalParameters global;
    global.tempoOn = true;
    global.tempo = 60.0;

    EXPECT_EQ (regionPassSamples (source, region, global), static_cast<std::int64_t> (kRate));
    global.tempoOn = false; // no tempo: the free speed of 1 plays the source as it is
    EXPECT_EQ (regionPassSamples (source, region, global), static_cast<std::int64_t> (2.0 * kRate));
    global.tempoOn = true;

    const auto preview = renderRegionPreview (source, region, global, 400, kNeverCancel);
    ASSERT_TRUE (preview.valid);
    ASSERT_EQ (preview.columns.count(), 400);

    const auto peak = [&] (int from, int to) {
        float largest = 0.0f;
        for (int c = from; c < to; ++c)
            largest = std::max ({ largest, preview.columns.maxs[static_cast<std::size_t> (c)],
                                  -preview.columns.mins[static_cast<std::size_t> (c)] });
        return largest;
    };
    EXPECT_GT (peak (20, 180), 0.2f);   // the loud half
    EXPECT_LT (peak (240, 380), 0.02f); // the silent half, away from the middle
}

// The division is matched to the region's length, not the file's: half of a 2 s source synced
// to one beat at 60 BPM plays at its own speed and lasts 1 s (at the file's length it would
// play twice as fast and last half that).
TEST (RegionPreviewRender, loopSyncMatchesTheRegionNotTheWholeSource)
{
    auto region = makeRegion (0, 0.25, 0.75);
    region.parameters.set (SynthesisParameter::loopSync, 1.0);
    GlobalParameters global;
    global.tempoOn = true;
    global.tempo = 60.0;

    EXPECT_EQ (regionPassSamples (tone (2.0), region, global), static_cast<std::int64_t> (kRate));
}

} // namespace
} // namespace quillmere::plugin::test
