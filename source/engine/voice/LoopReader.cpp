// The loop reader's wrap, crossfade and fades.
#include "engine/voice/LoopReader.h"

#include "engine/EqualPower.h"

#include "model/ParameterCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace quillmere
{

// Segments are started by copying the reader on the audio thread.
static_assert (std::is_trivially_copyable_v<LoopReader>);

namespace
{

// An offset wrapped into [0, length). A loop without length, or an offset that is not a
// number, gives 0: the loop start.
double wrapOffset (double offset, double length) noexcept
{
    if (! (length > 0.0) || ! std::isfinite (length) || ! std::isfinite (offset))
        return 0.0;

    auto wrapped = std::fmod (offset, length);
    if (wrapped < 0.0)
        wrapped += length;
    // A tiny negative offset plus the length can round up to the length itself.
    return wrapped < length ? wrapped : 0.0;
}

} // namespace

LoopReader::LoopReader() noexcept
    : LoopReader (SourceView {}, 0)
{
}

LoopReader::LoopReader (const SourceView& sourceView, std::int64_t crossfadeSamples) noexcept
    : source (sourceView),
      crossfadeLength (std::max<std::int64_t> (0, crossfadeSamples)),
      endFrame (std::max<std::int64_t> (0, sourceView.frameCount))
{
    // The audio thread must never be the first to touch a window table.
    buildAllWindowTables();
    hann = windowLookup (kShapeHann);
}

void LoopReader::setCrossfade (std::int64_t samples) noexcept
{
    crossfadeLength = std::max<std::int64_t> (0, samples);
}

std::int64_t LoopReader::effectiveCrossfade() const noexcept
{
    // Never more than half the region in output samples, so the tail and the loop start
    // never overlap. A rate of 0 or less leaves the requested length (the loop never wraps).
    const auto half = static_cast<double> (endFrame - startFrame) / rate * 0.5;
    const auto limit = toInt64Saturating (std::trunc (half));
    return std::clamp<std::int64_t> (limit, 0, crossfadeLength);
}

double LoopReader::loopEnd() const noexcept
{
    const auto c = effectiveCrossfade();
    const auto start = static_cast<double> (startFrame);
    // Without a crossfade the loop ends at the region end exactly, whatever the rate.
    if (c == 0)
        return static_cast<double> (endFrame);
    return start + static_cast<double> (endFrame - startFrame) - static_cast<double> (c) * rate;
}

bool LoopReader::isInsideLoop (double x) const noexcept
{
    return x >= static_cast<double> (startFrame) && x < loopEnd();
}

void LoopReader::setBounds (std::int64_t start, std::int64_t end) noexcept
{
    const auto oldStart = static_cast<double> (startFrame);
    const auto oldLength = loopEnd() - oldStart;

    // A source without frames gives the empty region 0..0 rather than an inverted clamp.
    const auto frames = std::max<std::int64_t> (0, source.frameCount);
    startFrame = std::clamp<std::int64_t> (start, 0, std::max<std::int64_t> (0, frames - 1));
    endFrame = std::min (frames, std::max (startFrame + 1, end));
    updateFadeLengths();

    if (! playing || isInsideLoop (position))
        return;

    // Keep the place within the loop: a moved region plays on from the same offset.
    const auto newStart = static_cast<double> (startFrame);
    const auto offset = wrapOffset (wrapOffset (position - oldStart, oldLength), loopEnd() - newStart);
    const auto target = newStart + offset;

    if (crossfadeRemaining > 0)
    {
        pendingPosition = target;
        restartPending = true;
    }
    else
    {
        jumpWithCrossfade (target);
    }
}

void LoopReader::setFades (double fadeIn, double fadeOut) noexcept
{
    const auto in = std::isfinite (fadeIn) && fadeIn > 0.0 ? fadeIn : 0.0;
    const auto out = std::isfinite (fadeOut) && fadeOut > 0.0 ? fadeOut : 0.0;
    if (in == requestedFadeIn && out == requestedFadeOut)
        return;

    requestedFadeIn = in;
    requestedFadeOut = out;
    updateFadeLengths();
}

void LoopReader::updateFadeLengths() noexcept
{
    effectiveFadeIn = requestedFadeIn;
    effectiveFadeOut = requestedFadeOut;

    const auto region = static_cast<double> (endFrame - startFrame);
    const auto sum = requestedFadeIn + requestedFadeOut;
    if (sum > region)
    {
        // Both shrink in proportion, so together they fill the region exactly.
        const auto scale = region / sum;
        effectiveFadeIn *= scale;
        effectiveFadeOut *= scale;
    }

    fadeInRate = effectiveFadeIn > 0.0 ? 1.0 / effectiveFadeIn : 0.0;
    fadeOutRate = effectiveFadeOut > 0.0 ? 1.0 / effectiveFadeOut : 0.0;
}

void LoopReader::restart() noexcept
{
    const auto start = static_cast<double> (startFrame);

    if (! playing)
    {
        position = start;
        crossfadeRemaining = 0;
        restartPending = false;
        playing = true;
        return;
    }

    if (crossfadeRemaining > 0)
    {
        pendingPosition = start;
        restartPending = true;
        return;
    }

    jumpWithCrossfade (start);
}

void LoopReader::stop() noexcept
{
    playing = false;
    crossfadeRemaining = 0;
    restartPending = false;
}

void LoopReader::placeAt (double x) noexcept
{
    const auto start = static_cast<double> (startFrame);
    position = start + wrapOffset (x - start, loopEnd() - start);
    crossfadeRemaining = 0;
    restartPending = false;
    playing = true;
}

std::int64_t LoopReader::samplesToLoopEnd() const noexcept
{
    if (! (rate > 0.0))
        return std::numeric_limits<std::int64_t>::max();

    const auto samples = toInt64Saturating (std::ceil ((loopEnd() - position) / rate));
    return std::max<std::int64_t> (1, samples);
}

void LoopReader::jumpWithCrossfade (double x) noexcept
{
    const auto c = effectiveCrossfade();
    if (c > 0)
    {
        // The tail reads on from where the reader was while the new place fades in.
        tailPosition = position;
        crossfadeTotal = c;
        crossfadeRemaining = c;
    }
    position = x;
}

void LoopReader::checkWrap() noexcept
{
    // A running crossfade finishes first; a jump requested meanwhile waits for it.
    if (crossfadeRemaining > 0)
        return;

    if (restartPending)
    {
        restartPending = false;
        jumpWithCrossfade (isInsideLoop (pendingPosition) ? pendingPosition : static_cast<double> (startFrame));
        return;
    }

    if (isInsideLoop (position))
        return;

    // Keep the overshoot past E, so the loop's period does not drift with the rate; anything
    // further off (a moved region, a NaN) starts over at the loop start. The comparisons are
    // written so that an empty loop always lands on its start.
    const auto start = static_cast<double> (startFrame);
    const auto length = loopEnd() - start;
    const auto overshoot = position - start - length;
    jumpWithCrossfade (overshoot >= 0.0 && overshoot < length ? start + overshoot : start);
}

float LoopReader::fadeGain (double x) const noexcept
{
    float gain = 1.0f;

    const auto fromStart = x - static_cast<double> (startFrame);
    if (fromStart >= 0.0 && fromStart < effectiveFadeIn)
        gain *= windowRise (hann, fadeInRate * fromStart);

    // Measured from the region end, not from E: the wrap's tail fades out with the region.
    const auto toEnd = static_cast<double> (endFrame) - x;
    if (toEnd >= 0.0 && toEnd < effectiveFadeOut)
        gain *= windowRise (hann, fadeOutRate * toEnd);

    return gain;
}

template <bool stereo, bool faded>
void LoopReader::renderSamples (int n, float* left, float* right) noexcept
{
    const int rightChannel = source.rightChannel();

    for (int i = 0; i < n; ++i)
    {
        checkWrap();

        auto l = source.cubicAt (0, position);
        auto r = stereo ? source.cubicAt (rightChannel, position) : l;
        if (faded)
        {
            const auto g = fadeGain (position);
            l *= g;
            r *= g;
        }

        if (crossfadeRemaining > 0)
        {
            const auto progress = static_cast<double> (crossfadeTotal - crossfadeRemaining + 1)
                                  / static_cast<double> (crossfadeTotal + 1);
            const auto gains = equalPowerGains (static_cast<float> (progress));
            const auto tailGain = gains.fadingOut;
            const auto currentGain = gains.fadingIn;

            auto tl = source.cubicAt (0, tailPosition);
            auto tr = stereo ? source.cubicAt (rightChannel, tailPosition) : tl;
            if (faded)
            {
                const auto g = fadeGain (tailPosition);
                tl *= g;
                tr *= g;
            }

            l = tl * tailGain + l * currentGain;
            r = tr * tailGain + r * currentGain;
            --crossfadeRemaining;
            tailPosition += rate;
        }

        left[i] = l;
        right[i] = r;
        position += rate;
    }

    // Leaves the position inside the loop, so samplesToLoopEnd counts from a valid place.
    checkWrap();
}

void LoopReader::render (int n, float* left, float* right) noexcept
{
    if (n <= 0)
        return;

    if (! playing)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    const bool stereo = source.rightChannel() != 0;
    const bool faded = fadeInRate > 0.0 || fadeOutRate > 0.0;
    if (stereo)
    {
        if (faded)
            renderSamples<true, true> (n, left, right);
        else
            renderSamples<true, false> (n, left, right);
    }
    else
    {
        if (faded)
            renderSamples<false, true> (n, left, right);
        else
            renderSamples<false, false> (n, left, right);
    }
}

} // namespace quillmere
