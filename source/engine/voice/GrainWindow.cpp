// Grain window shapes and their process-wide tables.
#include "engine/voice/GrainWindow.h"

#include "model/ParameterCatalog.h"

#include <cmath>
#include <numbers>

namespace quillmere
{

namespace
{
    constexpr double kPi = std::numbers::pi;

    // "Flat" rises and falls over its outer 12 %; "Decay" rises over its first 4 %.
    constexpr double kFlatEdge = 0.12;
    // The Swell peak mirrors Decay's: Swell is Decay played backwards, so it peaks at 0.96.
    constexpr double kDecayRise = 0.04;
    constexpr double kDecayPeak = kDecayRise;
    constexpr double kSwellPeak = 1.0 - kDecayRise;

    double raisedCosineRise (double t) noexcept
    {
        // Rises from 0 at t = 0 to 1 at t = 1, with 0.5 at t = 0.5.
        return 0.5 - 0.5 * std::cos (kPi * t);
    }

    double decay (double a) noexcept
    {
        // The first 4 % is a raised-cosine rise, so a = 0.02 gives 0.5.
        if (a < kDecayRise)
            return raisedCosineRise (a / kDecayRise);

        // An exponential fall of 5 time constants, shifted and scaled to end exactly at 0.
        const auto floor = std::exp (-5.0);
        // At a = 0.04 the exponential is 1, giving 1. At a = 1 it equals the floor, giving 0.
        return (std::exp (-5.0 * (a - kDecayRise) / (1.0 - kDecayRise)) - floor) / (1.0 - floor);
    }

    GrainWindowTable makeTable (int shape) noexcept
    {
        GrainWindowTable table;
        double sumOfSquares = 0.0;

        for (int i = 0; i < kWindowTableSize; ++i)
        {
            // Point i is at i / 512, so points 0 and 512 are the window's two ends.
            const auto value = grainWindow (static_cast<double> (i) / kWindowTableLastIndex, shape);
            sumOfSquares += value * value;
            table.values[static_cast<std::size_t> (i)] = static_cast<float> (value);
        }

        for (int i = 0; i < kWindowTableSize; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            // The last point has no successor, so its difference is 0.
            const auto next = i < kWindowTableLastIndex ? table.values[index + 1] : table.values[index];
            table.pairs[2 * index] = table.values[index];
            table.pairs[2 * index + 1] = next - table.values[index];
        }

        // Every shape is 0 at both ends, so summing all 513 squares and dividing by 512 is the
        // trapezoid rule for the mean of the squared window. Hann's exact value is 0.25 + 0.125.
        table.meanPower = shape == kShapeHann ? kHannMeanPower
                                              : sumOfSquares / kWindowTableLastIndex;
        return table;
    }

    // One function-local static per shape: thread-safe one-time construction, and read-only
    // (so lock-free) for every engine and thread afterwards.
    template <int Shape>
    const GrainWindowTable& tableOf() noexcept
    {
        static const GrainWindowTable table = makeTable (Shape);
        return table;
    }

    const GrainWindowTable& tableFor (int shape) noexcept
    {
        switch (shape)
        {
            case kShapeTriangle: return tableOf<kShapeTriangle>();
            case kShapeExp: return tableOf<kShapeExp>();
            case kShapeBell: return tableOf<kShapeBell>();
            case kShapeFlat: return tableOf<kShapeFlat>();
            case kShapeSine: return tableOf<kShapeSine>();
            case kShapeDecay: return tableOf<kShapeDecay>();
            case kShapeSwell: return tableOf<kShapeSwell>();
            // Shape 0 and any unknown index share the Hann table.
            default: return tableOf<kShapeHann>();
        }
    }
} // namespace

double grainWindow (double x, int shape) noexcept
{
    // Clamps to 0..1. NaN fails both comparisons and becomes 0.
    const auto a = x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
    // A peak of 1 at a = 0.5; a = 0.25 gives 0.5.
    const auto triangle = 1.0 - std::abs (2.0 * a - 1.0);

    switch (shape)
    {
        case kShapeHann:
            return 0.5 - 0.5 * std::cos (2.0 * kPi * a);

        case kShapeTriangle:
            return triangle;

        case kShapeExp:
            // The cubed triangle is narrower: a = 0.25 gives 0.125.
            return triangle * triangle * triangle;

        case kShapeBell:
        {
            // A Gaussian lowered and rescaled so that it reaches exactly 0 at both ends.
            const auto floor = std::exp (-8.0);
            const auto d = a - 0.5;
            return (std::exp (-32.0 * d * d) - floor) / (1.0 - floor);
        }

        case kShapeFlat:
            // Within the outer 12 % the edges are raised-cosine ramps, so a = 0.06 gives 0.5; the
            // middle is flat at 1.
            if (a < kFlatEdge)
                return raisedCosineRise (a / kFlatEdge);
            if (a > 1.0 - kFlatEdge)
                return raisedCosineRise ((1.0 - a) / kFlatEdge);
            return 1.0;

        case kShapeSine:
            return std::sin (kPi * a);

        case kShapeDecay:
            return decay (a);

        case kShapeSwell:
            return decay (1.0 - a);

        default:
            return 0.0;
    }
}

int grainShapeIndex (double value) noexcept
{
    const auto index = toInt64Saturating (value);
    // Truncates toward zero, so 2.9 picks 2. Values such as -1 or 8 fall back to Hann.
    return index >= 0 && index < kGrainShapeCount ? static_cast<int> (index) : kShapeHann;
}

double windowPeakPoint (int shape) noexcept
{
    if (shape == kShapeDecay)
        return kDecayPeak;
    if (shape == kShapeSwell)
        return kSwellPeak;
    return 0.5;
}

WindowLookup windowLookup (int shape) noexcept
{
    // Index 0 maps to Hann either way, since Hann is index 0.
    const auto resolved = shape >= 1 && shape < kGrainShapeCount ? shape : kShapeHann;
    const auto& table = tableFor (resolved);
    return { resolved, &table, table.meanPower };
}

void buildAllWindowTables() noexcept
{
    // Calling tableFor for each shape forces its static table to be built now.
    for (int shape = 0; shape < kGrainShapeCount; ++shape)
        tableFor (shape);
}

float windowRise (const WindowLookup& lookup, double x) noexcept
{
    // A lookup without a table pointer falls back to finding the table by its shape.
    const auto& table = lookup.table != nullptr ? *lookup.table : tableFor (lookup.shape);
    const auto a = x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
    // Only the rising part is read. Hann at x = 1 reads index 256, its peak; Decay at x = 0.5
    // reads 0.5 × 0.04 × 512 = 10.24.
    return table.read (a * windowPeakPoint (lookup.shape) * kWindowTableLastIndex);
}

} // namespace quillmere
