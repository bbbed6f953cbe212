// Rendering the processor on a thread of its own, as a host's audio thread does, while the
// test's thread stands for the message thread, and the levels of what came out.
#pragma once

#include "plugin/processor/QuillmereProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace quillmere::plugin::test
{

// −90 dBFS.
inline constexpr float kSilence = 3.1623e-5f;
inline constexpr int kRenderBlockSize = 512;
inline constexpr double kRenderRate = 48000.0;

struct RenderedLevel
{
    float peak = 0.0f;
    bool finite = true;
};

// The peak of `seconds` of output rendered without MIDI from the host; the test's thread waits.
inline RenderedLevel renderOnAudioThread (QuillmereProcessor& processor, double seconds)
{
    RenderedLevel level;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kRenderBlockSize);
        juce::MidiBuffer midi;
        const auto blocks = static_cast<int> (std::ceil (seconds * kRenderRate / kRenderBlockSize));
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float s = buffer.getSample (c, i);
                    level.finite = level.finite && std::isfinite (s);
                    level.peak = std::max (level.peak, std::abs (s));
                }
        }
    });
    audio.join();
    return level;
}

// Seconds of rendering until a tenth of a second stays below −90 dBFS, or none when that does
// not happen within `limit` seconds.
inline std::optional<double> secondsUntilSilent (QuillmereProcessor& processor, double limit)
{
    constexpr double kStep = 0.1;
    for (double t = 0.0; t < limit; t += kStep)
        if (renderOnAudioThread (processor, kStep).peak < kSilence)
            return t;
    return std::nullopt;
}

} // namespace quillmere::plugin::test
