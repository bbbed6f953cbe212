// Sources made at test time for the engine's tests: constant, ramp, sine and noise signals,
// sample data holding them, the degenerate sources every reader must survive, and the RMS
// level of what comes out.
#pragma once

#include "model/AudioSampleData.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quillmere::test
{

// Sample data holding the channels, at the default sample rate.
inline AudioSampleData sourceData (std::vector<std::vector<float>> channels)
{
    AudioSampleData data;
    data.channels = std::move (channels);
    return data;
}

inline std::vector<float> constantSignal (std::int64_t frames, float value)
{
    return std::vector<float> (static_cast<std::size_t> (frames), value);
}

// Sample i holds i: every read shows the exact source position it came from.
inline std::vector<float> rampSignal (std::int64_t frames)
{
    std::vector<float> values (static_cast<std::size_t> (frames));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i);
    return values;
}

inline std::vector<float> sineSignal (std::int64_t frames, double hz, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> values (static_cast<std::size_t> (frames));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = amplitude * static_cast<float> (std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i)
                                                              / sampleRate));
    return values;
}

// Uniform in -1..1 from a generator of the test's own, independent of the engine's.
inline std::vector<float> noiseSignal (std::int64_t frames, std::uint32_t seed, float amplitude = 1.0f)
{
    std::vector<float> values (static_cast<std::size_t> (frames));
    for (auto& v : values)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * static_cast<float> (static_cast<double> (seed) / 2147483648.0 - 1.0);
    }
    return values;
}

// The root mean square of x[from, to); 0 for an empty stretch.
inline double rms (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

// A source with no channel, one whose emptyChannels channels hold no frame (both silent),
// and one of a single frame (not silent).
struct DegenerateSource
{
    const char* name;
    AudioSampleData data;
    bool silent;
};

inline std::vector<DegenerateSource> degenerateSources (std::size_t emptyChannels)
{
    std::vector<DegenerateSource> sources;
    sources.push_back ({ "no channel", sourceData ({}), true });
    sources.push_back ({ "no frame", sourceData (std::vector<std::vector<float>> (emptyChannels)), true });
    sources.push_back ({ "one frame", sourceData ({ { 0.5f } }), false });
    return sources;
}

} // namespace quillmere::test
