// The eight grain window shapes and their sampled tables, shared by grains, loop fades and
// the waveform view's grain contours.
#pragma once

#include <array>
#include <cstdint>

namespace quillmere
{

// Shape indices, in the order of the `grainShape` choices.
enum GrainShape : int
{
    kShapeHann = 0,
    kShapeTriangle = 1,
    kShapeExp = 2,
    kShapeBell = 3,
    kShapeFlat = 4,
    kShapeSine = 5,
    kShapeDecay = 6,
    kShapeSwell = 7,
};

inline constexpr int kGrainShapeCount = 8;

// The tables hold the window at i / 512 for i = 0..512, so both ends are stored points.
inline constexpr int kWindowTableLastIndex = 512;
inline constexpr int kWindowTableSize = kWindowTableLastIndex + 1;

// The Hann window's mean power, exact rather than summed, so the overlap gain of the default
// shape does not carry the table's sampling error.
inline constexpr double kHannMeanPower = 0.375;

// The window value at x (clamped to 0..1; NaN reads as 0) for a shape; unknown shapes give 0.
// Pure; any thread.
double grainWindow (double x, int shape) noexcept;

// The shape chosen by a `grainShape` value: truncated toward zero, NaN gives 0, and anything
// outside 0..7 falls back to Hann. Any thread.
int grainShapeIndex (double value) noexcept;

// The position (0..1) where a shape reaches its peak of 1: the rising part of a fade ends there.
double windowPeakPoint (int shape) noexcept;

struct GrainWindowTable
{
    std::array<float, kWindowTableSize> values {};
    // Interleaved (value, next value - value) for the grain kernel's read; the last pair's
    // difference is 0, so an index of exactly 512 reads the last value.
    std::array<float, 2 * kWindowTableSize> pairs {};
    // Sum of the squared points (in double, before rounding to float) / 512.
    double meanPower = 0.0;

    // Linear interpolation at a table index 0..512 (512 × position). Indices are clamped to
    // the table, NaN reads the first point. Audio thread safe.
    float read (double index) const noexcept
    {
        if (! (index > 0.0))
            return values[0];

        if (! (index < static_cast<double> (kWindowTableLastIndex)))
            return values[kWindowTableLastIndex];

        const auto below = static_cast<int> (index);
        const auto fraction = static_cast<float> (index - static_cast<double> (below));
        const auto a = values[static_cast<std::size_t> (below)];
        const auto b = values[static_cast<std::size_t> (below + 1)];
        return a + (b - a) * fraction;
    }
};

struct WindowLookup
{
    int shape = kShapeHann;
    const GrainWindowTable* table = nullptr;
    double meanPower = kHannMeanPower;
};

// The lookup record of a shape; shapes outside 1..7 give Hann. Never allocates or locks once
// the tables exist (buildAllWindowTables), so it is safe on the audio thread after that.
WindowLookup windowLookup (int shape) noexcept;

// Makes sure all eight tables exist. Called when a grain cloud is constructed, so the audio
// thread never builds one. Any thread; the tables are built once per process.
void buildAllWindowTables() noexcept;

// The rising part of a window for fades: x (clamped to 0..1) scaled by the shape's peak point
// and read from its table, so x = 1 reaches the peak. Audio thread safe.
float windowRise (const WindowLookup& lookup, double x) noexcept;

} // namespace quillmere
