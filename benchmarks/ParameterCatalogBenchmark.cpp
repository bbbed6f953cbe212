// Cost of the catalog's value rules, which the engine calls on the audio thread. Each
// iteration walks all 98 parameters; the reported time per item is the cost of one call.
#include "model/ParameterCatalog.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{

using quillmere::SynthesisParameter;

// Values spread over and beyond each range so clamping and rounding both happen.
std::array<double, quillmere::kParameterCount> sampleValues()
{
    std::array<double, quillmere::kParameterCount> values {};

    for (int i = 0; i < quillmere::kParameterCount; ++i)
    {
        const auto range = quillmere::parameterRange (static_cast<SynthesisParameter> (i));
        const double position = -0.1 + 1.2 * ((i * 37) % 101) / 100.0;
        values[static_cast<std::size_t> (i)] = range.min + (range.max - range.min) * position;
    }

    return values;
}

std::array<double, quillmere::kParameterCount> sampleNormalised()
{
    std::array<double, quillmere::kParameterCount> values {};

    for (int i = 0; i < quillmere::kParameterCount; ++i)
        values[static_cast<std::size_t> (i)] = ((i * 53) % 97) / 96.0;

    return values;
}

template <double (*function) (SynthesisParameter, double) noexcept>
void overAllParameters (benchmark::State& state, const std::array<double, quillmere::kParameterCount>& inputs)
{
    for (auto _ : state)
    {
        for (int i = 0; i < quillmere::kParameterCount; ++i)
        {
            double x = inputs[static_cast<std::size_t> (i)];
            benchmark::DoNotOptimize (x);
            benchmark::DoNotOptimize (function (static_cast<SynthesisParameter> (i), x));
        }
    }

    state.SetItemsProcessed (state.iterations() * quillmere::kParameterCount);
}

void constrainValue (benchmark::State& state)
{
    overAllParameters<quillmere::constrainValue> (state, sampleValues());
}

void toNormalised (benchmark::State& state)
{
    overAllParameters<quillmere::toNormalised> (state, sampleValues());
}

void fromNormalised (benchmark::State& state)
{
    overAllParameters<quillmere::fromNormalised> (state, sampleNormalised());
}

} // namespace

BENCHMARK (constrainValue);
BENCHMARK (toNormalised);
BENCHMARK (fromNormalised);
