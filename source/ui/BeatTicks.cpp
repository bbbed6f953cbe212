// The head's position at each click and the look of past, present and future ticks.
#include "ui/BeatTicks.h"

#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{
namespace
{

// The look-ahead never reaches a full pass over the region, so a future tick never lands on
// top of a past one.
constexpr double kLookAheadShare = 0.98;
constexpr double kMaxLookAheadSeconds = 4.0;
// Beyond this click index, doubles stop counting whole clicks exactly.
constexpr double kLargestClickIndex = 9.0e15;

} // namespace

double motionPositionAt (const RegionMotion& motion, double w)
{
    const auto span = motion.end - motion.start;
    if (motion.mode == MotionMode::still || ! (span > 0.0))
        return motion.position;

    const auto e0 = (motion.position - motion.start) / span;
    double x = 0.0;
    switch (motion.mode)
    {
        case MotionMode::wrap:
        {
            const auto g = motion.velocity * w / span + e0;
            x = g - std::floor (g);
            break;
        }
        case MotionMode::pingPong:
        {
            // The head's unfolded travel in the direction of motion, with the signed time, so
            // that a click already played lies behind the head, not mirrored ahead of it.
            auto g = std::abs (motion.velocity) * w / span + (motion.velocity >= 0.0 ? e0 : 2.0 - e0);
            g -= 2.0 * std::floor (g / 2.0);
            x = g <= 1.0 ? g : 2.0 - g;
            break;
        }
        case MotionMode::once:
            x = motion.velocity * w / span + e0;
            if (x < 0.0 || x > 1.0)
                return -1.0;
            break;
        case MotionMode::still:
            break;
    }
    return motion.start + x * span;
}

void appendBeatTicks (const RegionMotion& motion, double transportTime, double tempo, int meter,
                      std::vector<BeatTick>& ticks, int limit)
{
    if (! std::isfinite (transportTime) || transportTime < 0.0 || ! std::isfinite (tempo) || tempo <= 0.0)
        return;

    const auto clickSeconds = clickBeatLength (meter) * 60.0 / tempo;
    const auto clicksInBar = clicksPerBar (meter);
    const auto speed = std::abs (motion.velocity);
    const bool moving = motion.mode != MotionMode::still && speed >= 1e-9 && motion.start < motion.end;
    const auto lookAhead = moving ? std::min (kMaxLookAheadSeconds, (motion.end - motion.start) / speed * kLookAheadShare)
                                  : 0.0;

    const auto firstClick = std::max (0.0, std::ceil ((transportTime - kTickMemorySeconds) / clickSeconds));
    const auto lastClick = std::floor ((transportTime + lookAhead) / clickSeconds);
    if (! (lastClick <= kLargestClickIndex) || ! std::isfinite (firstClick))
        return;

    const auto first = static_cast<std::int64_t> (firstClick);
    const auto last = std::min (static_cast<std::int64_t> (lastClick), first + kMaxClickIndices - 1);
    for (auto u = first; u <= last && static_cast<int> (ticks.size()) < limit; ++u)
    {
        const auto w = static_cast<double> (u) * clickSeconds - transportTime;
        const auto position = motionPositionAt (motion, w);
        if (! (position >= 0.0 && position <= 1.0))
            continue;

        BeatTick tick;
        tick.position = position;
        tick.downbeat = clicksInBar < 2 || u % clicksInBar == 0;
        if (w <= 0.0)
        {
            const auto k = w / kTickMemorySeconds + 1.0;
            tick.alpha = 0.9 * k * k;
            tick.width = (0.5 * k + 0.5) * (tick.downbeat ? 3.0 : 2.5);
        }
        else
        {
            tick.alpha = (1.0 - w / std::max (0.001, lookAhead)) * 0.32 + (tick.downbeat ? 0.3 : 0.18);
            tick.width = tick.downbeat ? 2.0 : 1.25;
        }
        ticks.push_back (tick);
    }
}

} // namespace quillmere::plugin
