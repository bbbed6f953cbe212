// Beat ticks along a region's playback motion: where the scan or loop head was, is and will be
// at each metronome click around now, so the beat can be seen travelling over the region.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmere::plugin
{

enum class MotionMode : int
{
    wrap = 0,
    pingPong = 1,
    once = 2,
    still = 3, // a head that does not move: the grain position
};

// How the playback head of a region moves over the source.
struct RegionMotion
{
    double position = 0.0; // fraction of the source, now
    double velocity = 0.0; // fraction of the source per second; its sign is the direction
    double start = 0.0;    // the region's bounds, fractions of the source
    double end = 1.0;
    MotionMode mode = MotionMode::wrap;
};

struct BeatTick
{
    double position = 0.0; // fraction of the source
    double alpha = 0.0;    // 0..1
    double width = 0.0;    // px
    bool downbeat = false;
};

// Clicks already played are drawn this far back, fading out.
inline constexpr double kTickMemorySeconds = 0.6;
// No more than this many ticks are drawn over all regions together.
inline constexpr int kMaxBeatTicks = 48;
// A motion's click walk stops after this many click indices, whatever the tempo.
inline constexpr int kMaxClickIndices = 512;

// The ticks of a motion at transport time T (seconds since PLAY) for a tempo and a metronome
// meter index, appended to `ticks` until it holds `limit`. Nothing for a time or tempo that is
// not finite, a negative time or a tempo of 0 or below. Pure; any thread.
void appendBeatTicks (const RegionMotion& motion, double transportTime, double tempo, int meter,
                      std::vector<BeatTick>& ticks, int limit = kMaxBeatTicks);

// Where the motion's head is w seconds from now (negative: in the past), as a fraction within
// the region's span mapped back onto the source; none (a negative value) for a once motion
// that has left its region.
double motionPositionAt (const RegionMotion& motion, double w);

} // namespace quillmere::plugin
