// The waveform view's costs: a full repaint while everything plays, the peak overview of a long
// source, overview columns for a view, and one region preview.
#include "ui/PeakOverview.h"
#include "ui/PreviewWorker.h"
#include "ui/WaveformView.h"

#include "model/ParameterCatalog.h"
#include "model/ProjectState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace quillmere;
using namespace quillmere::plugin;

// Every channel gets the same signal: a sine advancing 0.01 radians per frame under a slow
// envelope between 0 and 1, so samples stay within ±0.5; 20 s at 48 kHz gives 960,000 frames per
// channel.
std::shared_ptr<const AudioSampleData> makeSource (double seconds, int channels, double rate)
{
    auto data = std::make_shared<AudioSampleData>();
    data->sampleRate = rate;
    const auto frames = static_cast<std::size_t> (seconds * rate);
    data->channels.assign (static_cast<std::size_t> (channels), std::vector<float> (frames));
    for (auto& channel : data->channels)
        for (std::size_t i = 0; i < frames; ++i)
            channel[i] = 0.5f * static_cast<float> (std::sin (0.01 * static_cast<double> (i)))
                         * static_cast<float> (0.5 + 0.5 * std::sin (1.0e-5 * static_cast<double> (i)));
    return data;
}

GrainRegion region (int slot, double start, double end, PlaybackMode mode)
{
    RegionParameters parameters;
    parameters.playbackMode = mode;
    return GrainRegion (Uuid::random(), slot, start, end, true, false, parameters);
}

// Four regions (two grain clouds with full trails, two loops playing), every preview in place.
void paintWhilePlaying (benchmark::State& state)
{
    // The view is a JUCE component, so the initialiser must be alive for as long as the view
    // exists.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto source = makeSource (20.0, 2, 48000.0);
    ProjectState project;
    project.regions = { region (0, 0.05, 0.25, PlaybackMode::loop), region (1, 0.3, 0.5, PlaybackMode::grain),
                        region (2, 0.55, 0.75, PlaybackMode::grain), region (3, 0.8, 0.95, PlaybackMode::loop) };
    // The second region, a grain cloud, is the active one.
    project.activeRegionID = project.regions[1].id;

    WaveformView view;
    view.setBounds (0, 0, 1248, 260);
    // A fixed clock makes every paint see the same time, so each iteration draws the same frame.
    view.setClock ([] { return 100.0; });
    view.setProjectState (source, project);
    // Each region's preview is rendered at the view's column count and passed with the view's
    // current generation and the region's key, all before timing starts.
    for (const auto& r : project.regions)
        view.receivePreview (view.previewGeneration(), previewKeyOf (r),
                             renderRegionPreview (source, r, project.global, view.previewColumnCount(), {}));

    std::array<std::optional<WaveformView::SlotDisplay>, 4> displays;
    // Sending one grain per serial up to kTrailLength fills each slot's trail; the centre moves
    // 0.004 per serial, so serial 10 lies 0.04 past the region's start.
    for (std::int64_t serial = 1; serial <= WaveformView::kTrailLength; ++serial)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            WaveformView::SlotDisplay d;
            d.playhead = project.regions[static_cast<std::size_t> (slot)].start + 0.05;
            d.hasGrain = true;
            d.grainSerial = serial;
            d.grainCentre = project.regions[static_cast<std::size_t> (slot)].start + 0.004 * static_cast<double> (serial);
            d.grainWidth = 0.01;
            d.grainLength = 10.0;
            d.grainPosition = std::pair { 0.5, 0.1 };
            displays[static_cast<std::size_t> (slot)] = d;
        }
        view.setPlayheads (displays);
    }
    view.setTransportTime (12.3);
    OutputScope::Block block;
    block.minimum.fill (-0.3f);
    block.maximum.fill (0.3f);
    view.setLiveOutput ({ block, true });

    // The image matches the view's bounds; a new Graphics context is made on it in each iteration.
    juce::Image image (juce::Image::ARGB, 1248, 260, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
        // Reading a pixel near the centre keeps the paint's result in use.
        benchmark::DoNotOptimize (image.getPixelAt (600, 130));
    }
}
BENCHMARK (paintWhilePlaying)->Unit (benchmark::kMillisecond);

// Ten minutes of stereo at 48 kHz.
void buildOverview (benchmark::State& state)
{
    // Six hundred seconds at 48 kHz is 28,800,000 frames per channel.
    const auto source = makeSource (600.0, 2, 48000.0);
    for (auto _ : state)
    {
        // The overview is built inside the loop, so each iteration times a whole build.
        PeakOverview overview (source);
        benchmark::DoNotOptimize (overview.levels().size());
    }
}
BENCHMARK (buildOverview)->Unit (benchmark::kMillisecond);

void overviewColumns (benchmark::State& state)
{
    const PeakOverview overview (makeSource (600.0, 2, 48000.0));
    for (auto _ : state)
        benchmark::DoNotOptimize (overview.columns (0.0, 1.0, 800).count());
}
BENCHMARK (overviewColumns)->Unit (benchmark::kMicrosecond);

// A 10 s loop region of a 30 s source at 48 kHz.
void previewOfATenSecondRegion (benchmark::State& state)
{
    const auto source = makeSource (30.0, 2, 48000.0);
    // From 1/3 to 2/3 of a 30 s source is 10 s to 20 s.
    const auto r = region (0, 1.0 / 3.0, 2.0 / 3.0, PlaybackMode::loop);
    for (auto _ : state)
        benchmark::DoNotOptimize (renderRegionPreview (source, r, GlobalParameters {}, 800, {}).valid);
}
BENCHMARK (previewOfATenSecondRegion)->Unit (benchmark::kMillisecond);

} // namespace
