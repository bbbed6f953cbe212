// Shared helpers of the waveform view's tests, on top of the interface tests' harness:
// synthetic sources and projects, and the message-loop waits of every test.
#pragma once

#include "UiTestSupport.h"
#include "WaitFor.h"

#include "ui/WaveformView.h"

#include "model/AudioSampleData.h"
#include "model/GrainRegion.h"
#include "model/ProjectState.h"
#include "model/Uuid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::plugin::test
{

// A view of 624 x 200 has an inset of 12 and 600 usable pixels: x = 12 + 600 p.
inline constexpr int kViewWidth = 624;
inline constexpr int kViewHeight = 200;

inline float xAt (double position)
{
    return 12.0f + 600.0f * static_cast<float> (position);
}

// A source whose samples come from a function of (frame, channel).
inline std::shared_ptr<const AudioSampleData> makeSource (std::int64_t frames, int channels = 1, double rate = 48000.0,
                                                          const std::function<float (std::int64_t, int)>& sample = {})
{
    auto data = std::make_shared<AudioSampleData>();
    data->name = "synthetic";
    data->sampleRate = rate;
    data->channels.assign (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (frames)));
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            data->channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                sample ? sample (i, c) : 0.5f * static_cast<float> (std::sin (0.05 * static_cast<double> (i) + c));
    return data;
}

inline GrainRegion makeRegion (int slot, double start, double end, PlaybackMode mode = PlaybackMode::loop)
{
    RegionParameters parameters;
    parameters.playbackMode = mode;
    return GrainRegion (Uuid::random(), slot, start, end, true, false, parameters);
}

inline ProjectState makeProject (std::vector<GrainRegion> regions, std::optional<int> activeIndex = std::nullopt)
{
    ProjectState project;
    project.regions = std::move (regions);
    if (activeIndex && *activeIndex >= 0 && static_cast<std::size_t> (*activeIndex) < project.regions.size())
        project.activeRegionID = project.regions[static_cast<std::size_t> (*activeIndex)].id;
    return project;
}

// A left-button event at a point (the press, too, for a press).
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = kLeft)
{
    return mouseEvent (component, Mouse { position, mods });
}

using quillmere::test::pumpFor;
using quillmere::test::pumpUntil;

} // namespace quillmere::plugin::test
