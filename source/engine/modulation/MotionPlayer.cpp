// Table lookup, smoothing and looping of the recorded-gesture player.
#include "engine/modulation/MotionPlayer.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{

void MotionPlayer::load (const MotionTable* newTable) noexcept
{
    // A zero, negative or non-finite duration would turn the index and the phase into NaN
    // for good (both divide by it), so such a table plays as none.
    const bool playable = newTable != nullptr && std::isfinite (newTable->duration)
                          && newTable->duration > 0.0;
    if (playable)
        table = *newTable;
    loaded = playable;
    restart();
}

void MotionPlayer::setEnabled (bool on) noexcept
{
    if (on == enabled)
        return;
    enabled = on;
    restart();
}

void MotionPlayer::restart() noexcept
{
    phase = 0.0;
    hasSmoothed = false;
}

MotionPlayer::Output MotionPlayer::next (std::int64_t n, double sampleRate, double smoothingSeconds) noexcept
{
    if (! enabled || ! loaded)
        return {};

    constexpr int kLastPoint = MotionTable::kPointCount - 1;
    const double duration = table.duration;

    const double p = std::clamp (phase / duration, 0.0, 1.0) * MotionTable::kPointCount;
    const auto whole = static_cast<int> (p);
    const int i = std::min (kLastPoint, whole);
    // The last stretch runs from the last point back to the first: the gesture loops.
    const int following = whole < kLastPoint ? i + 1 : 0;
    const double fraction = p - i;

    const auto ui = static_cast<std::size_t> (i);
    const auto uf = static_cast<std::size_t> (following);
    double x = table.x[ui] + (static_cast<double> (table.x[uf]) - table.x[ui]) * fraction;
    double y = table.y[ui] + (static_cast<double> (table.y[uf]) - table.y[ui]) * fraction;

    // A block of no time, or a sample rate that gives no finite time, moves nothing rather
    // than leaving the phase and the smoothed values NaN for good.
    double dt = static_cast<double> (n) / sampleRate;
    if (! (dt > 0.0) || ! std::isfinite (dt))
        dt = 0.0;

    if (hasSmoothed && smoothingSeconds > 0.0)
    {
        const double glide = 1.0 - std::exp (-dt / smoothingSeconds);
        x = smoothedX + (x - smoothedX) * glide;
        y = smoothedY + (y - smoothedY) * glide;
    }
    smoothedX = x;
    smoothedY = y;
    hasSmoothed = true;

    phase = std::fmod (phase + dt, duration);
    return { x, y, true };
}

} // namespace quillmere
