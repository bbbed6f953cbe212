// A voice's loop playback: reads its region at a rate, wraps at the loop end with an
// equal-power crossfade and shapes the region with fade-in and fade-out.
#pragma once

#include "engine/voice/GrainWindow.h"
#include "engine/SourceView.h"

#include <cstdint>

namespace quillmere
{

// Plain state, trivially copyable: the loop player starts each of its segments as a copy of
// the voice's reader. Constructed off the audio thread (it makes sure the window tables
// exist); every member function is allocation-free, lock-free and noexcept, and runs on the
// audio thread.
//
// The reader cycles over [start, E), E = end − c × rate, where c is the wrap crossfade in
// output samples (at most half the region): at each wrap the tail keeps reading on from E
// toward the region end while the loop start fades in.
class LoopReader
{
public:
    LoopReader() noexcept;
    LoopReader (const SourceView& source, std::int64_t crossfadeSamples) noexcept;

    // The wrap crossfade in output samples; negative lengths count as 0.
    void setCrossfade (std::int64_t samples) noexcept;

    // Source frames per output sample.
    void setRate (double newRate) noexcept { rate = newRate; }

    // The region, clamped to the source (0..0 for a source without frames). A playing
    // reader that falls outside the new loop keeps its offset into the loop and jumps there
    // with a crossfade, or after the crossfade that is running.
    void setBounds (std::int64_t start, std::int64_t end) noexcept;

    // Fade lengths in source frames; negative or non-finite lengths count as 0. Fades that
    // together exceed the region are shortened in proportion.
    void setFades (double fadeIn, double fadeOut) noexcept;

    // Back to the loop start: with a crossfade when playing, at once when not.
    void restart() noexcept;
    void stop() noexcept;

    // Overwrites n samples of both planes; zeros when not playing.
    void render (int n, float* left, float* right) noexcept;

    // Output samples until the position reaches the loop end (at least 1); the largest
    // int64 when the rate does not move forward.
    std::int64_t samplesToLoopEnd() const noexcept;

    // Plays on from x wrapped into the loop, with no crossfade and nothing pending: where a
    // segment copied from the reader starts.
    void placeAt (double x) noexcept;

    // E, where the loop wraps.
    double loopEnd() const noexcept;
    // c: the wrap crossfade in force for the region and rate, in output samples.
    std::int64_t effectiveCrossfade() const noexcept;

    bool isPlaying() const noexcept { return playing; }
    bool isCrossfading() const noexcept { return crossfadeRemaining > 0; }
    double getPosition() const noexcept { return position; }
    double getRate() const noexcept { return rate; }
    std::int64_t regionStart() const noexcept { return startFrame; }
    std::int64_t regionEnd() const noexcept { return endFrame; }
    double fadeInLength() const noexcept { return effectiveFadeIn; }
    double fadeOutLength() const noexcept { return effectiveFadeOut; }

private:
    void checkWrap() noexcept;
    void jumpWithCrossfade (double x) noexcept;
    void updateFadeLengths() noexcept;
    bool isInsideLoop (double x) const noexcept;
    float fadeGain (double x) const noexcept;

    template <bool stereo, bool faded>
    void renderSamples (int n, float* left, float* right) noexcept;

    SourceView source;
    std::int64_t crossfadeLength = 0;     // X, output samples
    double rate = 1.0;                    // source frames per output sample
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    bool playing = false;
    double position = 0.0;                // source frames
    double tailPosition = 0.0;            // source frames, read while a crossfade runs
    std::int64_t crossfadeTotal = 0;      // output samples
    std::int64_t crossfadeRemaining = 0;
    double requestedFadeIn = 0.0;         // source frames
    double requestedFadeOut = 0.0;
    double effectiveFadeIn = 0.0;
    double effectiveFadeOut = 0.0;
    double fadeInRate = 0.0;              // 1 / length, 0 without a fade
    double fadeOutRate = 0.0;
    WindowLookup hann;
    double pendingPosition = 0.0;
    bool restartPending = false;
};

} // namespace quillmere
