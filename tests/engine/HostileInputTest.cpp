// The engine under hostile input: sources of silence, full scale, one frame, DC and no
// channel; every parameter at its minimum and maximum, and not-a-number or infinite as a
// block copied in without the catalog's constraint; low, common and high sample rates.
// Whatever comes in, every sample is finite, not subnormal and below full scale, and a
// sound that should be heard is still heard at the end.
#include "EngineTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;
using P = SynthesisParameter;

//==============================================================================
enum class Value
{
    minimum,
    maximum,
    notANumber,
    plusInfinity,
    minusInfinity,
};

const char* nameOf (Value value)
{
    switch (value)
    {
        case Value::minimum: return "minimum";
        case Value::maximum: return "maximum";
        case Value::notANumber: return "NaN";
        case Value::plusInfinity: return "+inf";
        case Value::minusInfinity: return "-inf";
    }
    return "";
}

double valueFor (P p, Value value)
{
    switch (value)
    {
        case Value::minimum: return parameterRange (p).min;
        case Value::maximum: return parameterRange (p).max;
        case Value::notANumber: return std::numeric_limits<double>::quiet_NaN();
        case Value::plusInfinity: return std::numeric_limits<double>::infinity();
        case Value::minusInfinity: return -std::numeric_limits<double>::infinity();
    }
    return 0.0;
}

// The byte offset of p's field in a parameter block, found by setting the parameter to both
// ends of its range; -1 when the block does not hold p.
template <typename Block>
std::ptrdiff_t fieldOffset (P p)
{
    Block low, high;
    low.set (p, parameterRange (p).min);
    high.set (p, parameterRange (p).max);
    const auto* a = reinterpret_cast<const unsigned char*> (&low);
    const auto* b = reinterpret_cast<const unsigned char*> (&high);
    for (std::size_t i = 0; i < sizeof (Block); ++i)
        if (a[i] != b[i])
            return static_cast<std::ptrdiff_t> (i - i % alignof (double));
    return -1;
}

// Stores the value as it comes, bypassing set, as a block copied in from elsewhere would.
template <typename Block>
void writeRaw (Block& block, P p, double value)
{
    if (const auto offset = fieldOffset<Block> (p); offset >= 0)
        std::memcpy (reinterpret_cast<unsigned char*> (&block) + offset, &value, sizeof (value));
}

void writeRaw (SoundSnapshot& sound, P p, double value)
{
    writeRaw (sound.global, p, value);
    for (int i = 0; i < sound.regionCount; ++i)
        writeRaw (sound.regions[static_cast<std::size_t> (i)].parameters, p, value);
}

// The levels that may silence everything when they are not a finite number or at their
// minimum; every other parameter alone must leave the sound audible.
bool isOutputLevel (P p)
{
    return p == P::gain || p == P::regionLevel;
}

// With the layers on, these together make the output: all four at their minimum silence it.
bool isLayerLevel (P p)
{
    return p == P::layerMainLevel || p == P::layerAirLevel || p == P::layerBodyLevel || p == P::layerShimmerLevel;
}

//==============================================================================
enum class Source
{
    silence,
    square,
    oneFrame,
    dc,
    noChannel,
};

const char* nameOf (Source source)
{
    switch (source)
    {
        case Source::silence: return "silence";
        case Source::square: return "square";
        case Source::oneFrame: return "one frame";
        case Source::dc: return "DC 1.0";
        case Source::noChannel: return "no channel";
    }
    return "";
}

std::shared_ptr<AudioSampleData> makeHostileSource (Source source, double sampleRate)
{
    const auto frames = static_cast<std::int64_t> (2.0 * sampleRate);
    switch (source)
    {
        case Source::silence:
            return makeSource ({ constantSignal (frames, 0.0f), constantSignal (frames, 0.0f) }, sampleRate);
        case Source::square:
        {
            // Full scale, and not the same on both sides.
            std::vector<float> left (static_cast<std::size_t> (frames)), right (left.size());
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                const double t = static_cast<double> (i) / sampleRate;
                left[i] = std::fmod (t * 110.0, 1.0) < 0.5 ? 1.0f : -1.0f;
                right[i] = std::fmod (t * 165.0, 1.0) < 0.5 ? -1.0f : 1.0f;
            }
            return makeSource ({ std::move (left), std::move (right) }, sampleRate);
        }
        case Source::oneFrame:
            return makeSource ({ { 1.0f }, { 0.5f } }, sampleRate);
        case Source::dc:
            return makeSource ({ constantSignal (frames, 1.0f) }, sampleRate);
        case Source::noChannel:
            return makeSource ({}, sampleRate);
    }
    return nullptr;
}

// Everything on: both modes over four regions, scans, LFOs, a filter with its envelope, all
// effects and layers.
SoundSpec richSound()
{
    SoundSpec spec;
    auto& g = spec.global;
    g.filterType = FilterType::bandPass;
    g.filterEnvelope = 2.0;
    g.delayOn = g.reverbOn = g.driveOn = g.chorusOn = g.diffusionOn = g.layersOn = true;
    g.layerSwitches = { true, true, true, true };
    g.driveAmount = 12.0;
    g.driveMix = 0.5;
    g.chorusMix = 0.5;

    RegionParameters grain;
    grain.playbackMode = PlaybackMode::grain;
    grain.scanMode = 2.0;
    grain.lfo1Target = 1.0;
    grain.lfo1Depth = 0.3;
    grain.lfo2Target = 4.0;
    grain.lfo2Depth = 0.2;
    RegionParameters loop;
    loop.transpose = 5.0;
    loop.lfo1Target = 6.0;
    loop.lfo1Depth = 0.3;
    RegionParameters slowLoop = loop;
    slowLoop.speed = 0.7;
    slowLoop.loopSync = 2.0;

    spec.regions.push_back ({ 0, grain, 0.0, 0.5 });
    spec.regions.push_back ({ 1, loop, 0.3, 0.9 });
    spec.regions.push_back ({ 2, grain, 0.5, 1.0 });
    spec.regions.push_back ({ 3, slowLoop, 0.1, 0.6 });
    return spec;
}

struct Outcome
{
    std::int64_t badSamples = 0; // not finite, subnormal, or at or above full scale
    double lastSecondRms = 0.0;
};

// PLAY on every region and three held notes (a fourth comes and goes) for two seconds.
Outcome playHostile (const std::shared_ptr<AudioSampleData>& source, const SoundSnapshot& sound)
{
    const double rate = source->sampleRate;
    const auto settings = buildRenderSettings (sound, PerformanceState {},
                                               SourceLength { std::max<std::int64_t> (1, source->frameCount()), rate });
    GrainEngine engine (source, settings, nullptr, 0);
    engine.setOffline (true);
    // The smallest grain budget: a value that asks for grains without end costs the least
    // time, and the grains still sound.
    engine.setMaxGrainBudget (GrainEngine::kMinGrainBudget);
    engine.startPlaying();

    MidiScript start;
    start.noteOn (0, 48).noteOn (0, 60).noteOn (3, 67).add (10, { 0xE0, 0x00, 0x50 });
    MidiScript middle;
    middle.noteOn (0, 72).noteOff (100, 72);

    constexpr std::int64_t kBlock = 256;
    const auto total = static_cast<std::int64_t> (2.0 * rate);
    const auto lastSecond = total - static_cast<std::int64_t> (rate);
    const auto startMidi = start.range (kBlock);
    const auto middleMidi = middle.range (kBlock);
    std::vector<float> left (kBlock), right (kBlock);

    Outcome outcome;
    double energy = 0.0;
    for (std::int64_t done = 0, block = 0; done < total; done += kBlock, ++block)
    {
        const auto n = std::min (kBlock, total - done);
        const MidiEventRange none (n);
        engine.render (n, left.data(), right.data(), block == 0 ? startMidi : block == 100 ? middleMidi : none);
        for (std::int64_t i = 0; i < n; ++i)
        {
            for (const float x : { left[static_cast<std::size_t> (i)], right[static_cast<std::size_t> (i)] })
            {
                if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || ! (std::abs (x) < 1.0f))
                    ++outcome.badSamples;
                if (done + i >= lastSecond)
                    energy += static_cast<double> (x) * x;
            }
        }
    }
    outcome.lastSecondRms = std::sqrt (energy / (2.0 * static_cast<double> (total - lastSecond)));
    return outcome;
}

// Far below anything audible, yet above what a poisoned line leaves behind: a NaN anywhere
// reaches the output stage, which turns it into exactly 0.
constexpr double kHeard = 1.0e-9;

//==============================================================================
// Each parameter alone not a finite number, in every region and the global block, at the
// lowest rate, which keeps the 98 parameters quick. (Minimum and maximum are legal values;
// the table below puts every parameter at them at once.)
class EveryParameterAlone : public testing::TestWithParam<Value>
{
};

TEST_P (EveryParameterAlone, LeavesTheOutputCleanAndAudible)
{
    const auto value = GetParam();
    const auto source = makeHostileSource (Source::square, 8000.0);
    const auto base = makeSound (richSound());

    for (const auto p : allParameters())
    {
        SCOPED_TRACE (std::string (parameterKey (p)) + " at " + nameOf (value));
        auto sound = base;
        writeRaw (sound, p, valueFor (p, value));

        const auto outcome = playHostile (source, sound);
        EXPECT_EQ (outcome.badSamples, 0);
        if (! isOutputLevel (p))
        {
            EXPECT_GT (outcome.lastSecondRms, kHeard);
        }
    }
}

std::string valueTestName (const testing::TestParamInfo<Value>& info)
{
    switch (info.param)
    {
        case Value::minimum: return "Minimum";
        case Value::maximum: return "Maximum";
        case Value::notANumber: return "NaN";
        case Value::plusInfinity: return "PlusInfinity";
        case Value::minusInfinity: return "MinusInfinity";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P (HostileInput, EveryParameterAlone,
                          testing::Values (Value::notANumber, Value::plusInfinity, Value::minusInfinity),
                          valueTestName);

//==============================================================================
// Every parameter but the levels hostile at once, over each source at each rate. Not the
// whole cross product: every source meets every rate once, and the values rotate so that
// each rate sees all five and each source three. A source with anything in it must still
// be heard, as it is when the same values are made legal (NaN the default, infinities the
// ends of the range).
class EveryParameterAtOnce : public testing::TestWithParam<double>
{
};

TEST_P (EveryParameterAtOnce, LeavesEverySourceCleanAndAudible)
{
    struct Case
    {
        Source source;
        double rate;
        Value value;
    };
    const Case cases[] = {
        { Source::square, 8000.0, Value::minimum },
        { Source::silence, 8000.0, Value::maximum },
        { Source::oneFrame, 8000.0, Value::notANumber },
        { Source::dc, 8000.0, Value::plusInfinity },
        { Source::noChannel, 8000.0, Value::minusInfinity },

        { Source::square, 44100.0, Value::notANumber },
        { Source::silence, 44100.0, Value::plusInfinity },
        { Source::oneFrame, 44100.0, Value::minusInfinity },
        { Source::dc, 44100.0, Value::minimum },
        { Source::noChannel, 44100.0, Value::maximum },

        { Source::square, 192000.0, Value::plusInfinity },
        { Source::silence, 192000.0, Value::minusInfinity },
        { Source::oneFrame, 192000.0, Value::minimum },
        { Source::dc, 192000.0, Value::maximum },
        { Source::noChannel, 192000.0, Value::notANumber },
    };

    const auto base = makeSound (richSound());
    for (const auto& c : cases)
    {
        if (c.rate != GetParam())
            continue;

        SCOPED_TRACE (std::string (nameOf (c.source)) + ", every parameter at " + nameOf (c.value));
        auto sound = base;
        for (const auto p : allParameters())
            if (! isOutputLevel (p) && ! isLayerLevel (p))
                writeRaw (sound, p, valueFor (p, c.value));

        const auto outcome = playHostile (makeHostileSource (c.source, c.rate), sound);
        EXPECT_EQ (outcome.badSamples, 0);
        if (c.source == Source::silence || c.source == Source::noChannel)
        {
            EXPECT_EQ (outcome.lastSecondRms, 0.0);
        }
        else
        {
            EXPECT_GT (outcome.lastSecondRms, kHeard);
        }
    }
}

std::string rateTestName (const testing::TestParamInfo<double>& info)
{
    return std::to_string (static_cast<int> (info.param)) + "Hz";
}

INSTANTIATE_TEST_SUITE_P (HostileInput, EveryParameterAtOnce, testing::Values (8000.0, 44100.0, 192000.0), rateTestName);

} // namespace
} // namespace quillmere
