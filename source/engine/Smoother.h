// The one-pole glide that every smoothed engine value (filter cutoff, effect levels, delay
// times) goes through, with a snap that lands it exactly on its target.
#pragma once

#include <cmath>
#include <cstdint>

namespace quillmere
{

// Plain state, trivially copyable. Every operation is allocation-free and noexcept, so any
// thread may use its own smoother; the engine steps them on the audio thread.
struct Smoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    float snapDistance = 0.0f;

    Smoother() noexcept = default;

    Smoother (float coefficientToUse, float snapDistanceToUse, float initialValue = 0.0f) noexcept
        : current (initialValue), target (initialValue), coefficient (coefficientToUse),
          snapDistance (snapDistanceToUse)
    {
    }

    // The per-update coefficient of a glide with the given time constant, for a smoother
    // updated updatesPerSecond times a second (the sample rate, or a fraction of it for a
    // smoother stepped every few samples). A time constant of no updates at all is an
    // instant jump: coefficient 1.
    static float coefficientFor (double seconds, double updatesPerSecond) noexcept
    {
        const double updates = seconds * updatesPerSecond;
        if (! (updates > 0.0))
            return 1.0f;
        return static_cast<float> (1.0 - std::exp (-1.0 / updates));
    }

    void setTarget (float newTarget) noexcept { target = newTarget; }

    // Lands on the target at once.
    void jump() noexcept { current = target; }

    bool isSettled() const noexcept { return current == target; }

    // One update. The glide ends on the target exactly: once it is closer than the snap
    // distance, or once float rounding stops it from moving (which would otherwise leave it
    // a hair away from the target for ever).
    float step() noexcept
    {
        settleOn (current + (target - current) * coefficient);
        return current;
    }

    // The same glide as `updates` single steps taken at once; no update changes nothing.
    float step (std::int64_t updates) noexcept
    {
        if (updates <= 0)
            return current;
        if (updates == 1)
            return step();

        const double remaining = std::pow (1.0 - static_cast<double> (coefficient),
                                           static_cast<double> (updates));
        settleOn (current + (target - current) * static_cast<float> (1.0 - remaining));
        return current;
    }

private:
    void settleOn (float next) noexcept
    {
        if (std::abs (target - next) < snapDistance || next == current)
            current = target;
        else
            current = next;
    }
};

} // namespace quillmere
