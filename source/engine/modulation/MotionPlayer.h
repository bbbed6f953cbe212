// Plays a recorded X/Y gesture in a loop while motion playback is on, smoothed, for the
// region voice that motion drives.
#pragma once

#include "engine/modulation/MotionTable.h"

#include <cstdint>

namespace quillmere
{

// Lives inside the engine; every call is made on the audio thread and is allocation-free.
class MotionPlayer
{
public:
    // Where the gesture is for one block; inactive when there is nothing to play.
    struct Output
    {
        double x = 0.0;
        double y = 0.0;
        bool active = false;
    };

    // Copies the table (null for none) and restarts from its first point with no smoothing
    // history. A table whose duration is not a positive finite number of seconds counts as
    // none: there is no phase to play it at.
    void load (const MotionTable* table) noexcept;

    // Switching playback on or off restarts from the first point with no smoothing history;
    // setting the state it already has changes nothing.
    void setEnabled (bool on) noexcept;

    bool isLoaded() const noexcept { return loaded; }
    bool isEnabled() const noexcept { return enabled; }

    // The (smoothed) point at the current phase, then advances the phase by n samples at
    // sampleRate. smoothingSeconds is the glide's time constant; 0 follows the table exactly.
    Output next (std::int64_t n, double sampleRate, double smoothingSeconds) noexcept;

private:
    void restart() noexcept;

    MotionTable table;
    bool loaded = false;
    bool enabled = false;
    double phase = 0.0; // seconds into the gesture, in 0 .. duration
    double smoothedX = 0.0;
    double smoothedY = 0.0;
    bool hasSmoothed = false;
};

} // namespace quillmere
