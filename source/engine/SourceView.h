// A read-only view of the decoded source that grains, loop readers and the analysis share,
// with the four-point cubic read they all use.
#pragma once

#include "model/AudioSampleData.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace quillmere
{

// Channel pointers into an AudioSampleData that outlives the view (the engine holds the
// shared data). A source may have no channel or no frame: every read of it is silence.
struct SourceView
{
    static constexpr int kMaxChannels = 8;

    std::array<const float*, kMaxChannels> channels {};
    int channelCount = 0;
    std::int64_t frameCount = 0;

    // Any thread; allocation-free. Frame count is the first channel's length, 0 without channels.
    static SourceView of (const AudioSampleData& data) noexcept
    {
        SourceView view;
        const auto count = data.channels.size() < static_cast<std::size_t> (kMaxChannels)
                               ? data.channels.size()
                               : static_cast<std::size_t> (kMaxChannels);
        view.channelCount = static_cast<int> (count);
        for (std::size_t c = 0; c < count; ++c)
            view.channels[c] = data.channels[c].data();
        view.frameCount = count > 0 ? static_cast<std::int64_t> (data.channels[0].size()) : 0;
        return view;
    }

    bool isSilent() const noexcept { return channelCount <= 0 || frameCount <= 0; }

    // The channel that feeds the right output: channel 1 for sources with two or more
    // channels, else channel 0 again.
    int rightChannel() const noexcept { return channelCount >= 2 ? 1 : 0; }

    // One sample, 0 outside the channel.
    float sampleAt (int channel, std::int64_t frame) const noexcept
    {
        if (channel < 0 || channel >= channelCount || frame < 0 || frame >= frameCount)
            return 0.0f;
        return channels[static_cast<std::size_t> (channel)][frame];
    }

    // Four-point cubic (Catmull-Rom) read at a fractional frame; exactly the sample when the
    // position is whole. Samples outside the channel count as 0.
    float cubicAt (int channel, double position) const noexcept
    {
        if (isSilent() || ! std::isfinite (position))
            return 0.0f;

        const double base = std::floor (position);
        // Beyond the int64 range every neighbour lies outside the source anyway.
        if (base < -2.0 || base > static_cast<double> (frameCount) + 2.0)
            return 0.0f;

        const auto i = static_cast<std::int64_t> (base);
        const float y0 = sampleAt (channel, i);
        const double fraction = position - base;
        if (fraction == 0.0)
            return y0;

        return cubicInterpolate (sampleAt (channel, i - 1), y0, sampleAt (channel, i + 1),
                                 sampleAt (channel, i + 2), static_cast<float> (fraction));
    }

    // The same read for a position whose four points all lie inside the channel, so no
    // bound needs testing: the grain loop's fast path.
    static float cubicInside (const float* channel, double position) noexcept
    {
        const double base = std::floor (position);
        const auto i = static_cast<std::int64_t> (base);
        const float y0 = channel[i];
        const double fraction = position - base;
        if (fraction == 0.0)
            return y0;
        return cubicInterpolate (channel[i - 1], y0, channel[i + 1], channel[i + 2], static_cast<float> (fraction));
    }

    // Catmull-Rom through y0..y1 at t in [0, 1).
    static float cubicInterpolate (float ym1, float y0, float y1, float y2, float t) noexcept
    {
        return y0 + t * ((y1 - ym1) * 0.5f
                         + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - y2 * 0.5f)
                                + t * ((y2 - ym1) * 0.5f + 1.5f * (y0 - y1))));
    }
};

} // namespace quillmere
