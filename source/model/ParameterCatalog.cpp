// The catalog of sound parameters as one constant table, and the rules that constrain,
// normalise and denormalise their values. Everything here runs on the audio thread too.
#include "model/ParameterCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere
{
namespace
{

// Decides which block holds a parameter: isRegionParameter reads it, and the JSON writers split
// the catalog by it.
enum class Scope : std::uint8_t
{
    global,
    region,
};

// Continuous values are left unrounded; whole numbers and choices are rounded by constrainValue
// and get a step of 1 from stepFor.
enum class Kind : std::uint8_t
{
    continuous,
    wholeNumber,
    choice,
};

using CurveKind = ParameterCurve::Kind;

struct CatalogRow
{
    SynthesisParameter parameter;
    // The name written by parameterKey and the only name parameterForKey matches.
    std::string_view key;
    // The name used in region JSON; global-scope rows carry it equal to key.
    std::string_view regionKey;
    Scope scope;
    // Also what constrainValue returns for NaN input.
    double defaultValue;
    // min and max bound the value inclusively; every logarithmic row has a positive min, which the
    // log curve needs.
    double min;
    double max;
    Kind kind;
    // Reported by isBipolar; the curve conversions do not read it.
    bool bipolar;
    CurveKind curve;
    // Only the power curve reads it; linear and logarithmic rows carry 1.0.
    double exponent;
};

using P = SynthesisParameter;
// Short aliases keep each table row on one line.
constexpr auto G = Scope::global;
constexpr auto R = Scope::region;
constexpr auto cont = Kind::continuous;
constexpr auto whole = Kind::wholeNumber;
constexpr auto choice = Kind::choice;
constexpr auto lin = CurveKind::linear;
constexpr auto lgr = CurveKind::logarithmic;
constexpr auto pwr = CurveKind::power;

// Row i describes parameter i; the region key equals the key except for three parameters
// whose region JSON has always used an older name.
constexpr std::array<CatalogRow, kParameterCount> kCatalog { {
    { P::speed,               "speed",               "speed",               R, 1.0,    0.25,  4.0,     cont,   true,  lgr, 1.0 },
    { P::transpose,           "transpose",           "transposeSemitones",  R, 0.0,    -24.0, 24.0,    whole,  true,  lin, 1.0 },
    { P::gain,                "gain",                "gain",                G, 0.7,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::loopFadeIn,          "loopFadeIn",          "loopFadeIn",          R, 0.0,    0.0,   4.0,     cont,   false, pwr, 3.0 },
    { P::loopFadeOut,         "loopFadeOut",         "loopFadeOut",         R, 0.0,    0.0,   4.0,     cont,   false, pwr, 3.0 },
    { P::loopCrossfade,       "loopCrossfade",       "loopCrossfade",       R, 0.01,   0.0,   0.05,    cont,   false, pwr, 3.0 },
    { P::grainSize,           "grainSize",           "grainSize",           R, 0.1,    0.005, 2.0,     cont,   false, lgr, 1.0 },
    { P::grainDensity,        "grainDensity",        "grainDensity",        R, 20.0,   1.0,   100.0,   cont,   false, lgr, 1.0 },
    { P::grainPosition,       "grainPosition",       "grainPosition",       R, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainPositionJitter, "grainPositionJitter", "grainPositionJitter", R, 0.1,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainPitchJitter,    "grainPitchJitter",    "grainPitchJitter",    R, 0.0,    0.0,   12.0,    cont,   false, pwr, 2.0 },
    { P::stereoSpread,        "stereoSpread",        "stereoSpread",        R, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::motionSmoothing,     "motionSmoothing",     "motionSmoothing",     G, 0.3,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::regionLevel,         "regionLevel",         "level",               R, 1.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::filterCutoff,        "filterCutoff",        "filterCutoff",        G, 1000.0, 20.0,  20000.0, cont,   false, lgr, 1.0 },
    { P::filterResonance,     "filterResonance",     "filterResonance",     G, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::delayTime,           "delayTime",           "delayTime",           G, 0.35,   0.01,  2.0,     cont,   false, lgr, 1.0 },
    { P::delayFeedback,       "delayFeedback",       "delayFeedback",       G, 0.4,    0.0,   0.95,    cont,   false, lin, 1.0 },
    { P::delayMix,            "delayMix",            "delayMix",            G, 0.3,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::reverbSize,          "reverbSize",          "reverbSize",          G, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::reverbDecay,         "reverbDecay",         "reverbDecay",         G, 2.5,    0.3,   15.0,    cont,   false, lgr, 1.0 },
    { P::reverbMix,           "reverbMix",           "reverbMix",           G, 0.3,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainReverse,        "grainReverse",        "grainReverse",        R, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainSizeVariation,  "grainSizeVariation",  "grainSizeVariation",  R, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainAttack,         "grainAttack",         "grainAttack",         R, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainRelease,        "grainRelease",        "grainRelease",        R, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::chaos,               "chaos",               "chaos",               G, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::noteAttack,          "noteAttack",          "noteAttack",          G, 0.005,  0.005, 4.0,     cont,   false, pwr, 3.0 },
    { P::noteRelease,         "noteRelease",         "noteRelease",         G, 0.25,   0.02,  8.0,     cont,   false, pwr, 3.0 },
    { P::tempo,               "tempo",               "tempo",               G, 120.0,  30.0,  300.0,   cont,   false, lin, 1.0 },
    { P::tempoSource,         "tempoSource",         "tempoSource",         G, 0.0,    0.0,   1.0,     choice, false, lin, 1.0 },
    { P::delaySync,           "delaySync",           "delaySync",           G, 0.0,    0.0,   12.0,    choice, false, lin, 1.0 },
    { P::noteDecay,           "noteDecay",           "noteDecay",           G, 0.2,    0.005, 8.0,     cont,   false, pwr, 3.0 },
    { P::noteSustain,         "noteSustain",         "noteSustain",         G, 1.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::filterAttack,        "filterAttack",        "filterAttack",        G, 0.01,   0.005, 8.0,     cont,   false, pwr, 3.0 },
    { P::filterDecay,         "filterDecay",         "filterDecay",         G, 0.3,    0.005, 8.0,     cont,   false, pwr, 3.0 },
    { P::filterSustain,       "filterSustain",       "filterSustain",       G, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::filterRelease,       "filterRelease",       "filterRelease",       G, 0.25,   0.005, 8.0,     cont,   false, pwr, 3.0 },
    { P::filterEnvelope,      "filterEnvelope",      "filterEnvelope",      G, 0.0,    -8.0,  8.0,     cont,   true,  lin, 1.0 },
    { P::driveAmount,         "driveAmount",         "driveAmount",         G, 0.0,    0.0,   24.0,    cont,   false, lin, 1.0 },
    { P::driveMix,            "driveMix",            "driveMix",            G, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::chorusRate,          "chorusRate",          "chorusRate",          G, 0.3,    0.05,  5.0,     cont,   false, lgr, 1.0 },
    { P::chorusDepth,         "chorusDepth",         "chorusDepth",         G, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::chorusMix,           "chorusMix",           "chorusMix",           G, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::scanMode,            "scanMode",            "scanMode",            R, 0.0,    0.0,   3.0,     choice, false, lin, 1.0 },
    { P::scanRate,            "scanRate",            "scanRate",            R, 0.25,   -2.0,  2.0,     cont,   true,  lin, 1.0 },
    { P::scanSync,            "scanSync",            "scanSync",            R, 0.0,    0.0,   12.0,    choice, false, lin, 1.0 },
    { P::scanRetrigger,       "scanRetrigger",       "scanRetrigger",       R, 1.0,    0.0,   1.0,     choice, false, lin, 1.0 },
    { P::grainTimingJitter,   "grainTimingJitter",   "grainTimingJitter",   R, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::grainSync,           "grainSync",           "grainSync",           R, 6.0,    1.0,   12.0,    choice, false, lin, 1.0 },
    { P::overlapMode,         "overlapMode",         "overlapMode",         R, 0.0,    0.0,   2.0,     choice, false, lin, 1.0 },
    { P::grainOverlap,        "grainOverlap",        "grainOverlap",        R, 2.0,    0.1,   16.0,    cont,   false, lgr, 1.0 },
    { P::grainShape,          "grainShape",          "grainShape",          R, 0.0,    0.0,   7.0,     choice, false, lin, 1.0 },
    { P::grainPitchMode,      "grainPitchMode",      "grainPitchMode",      R, 0.0,    0.0,   7.0,     choice, false, lin, 1.0 },
    { P::pitchBehavior,       "pitchBehavior",       "grainPitchSelection", R, 0.0,    0.0,   4.0,     choice, false, lin, 1.0 },
    { P::grainPitchMask,      "grainPitchMask",      "grainPitchMask",      R, 145.0,  1.0,   4095.0,  whole,  false, lin, 1.0 },
    { P::lfo1Shape,           "lfo1Shape",           "lfo1Shape",           R, 0.0,    0.0,   5.0,     choice, false, lin, 1.0 },
    { P::lfo1Target,          "lfo1Target",          "lfo1Target",          R, 0.0,    0.0,   9.0,     choice, false, lin, 1.0 },
    { P::lfo1Rate,            "lfo1Rate",            "lfo1Rate",            R, 0.2,    0.01,  20.0,    cont,   false, lgr, 1.0 },
    { P::lfo1Depth,           "lfo1Depth",           "lfo1Depth",           R, 0.0,    -1.0,  1.0,     cont,   true,  lin, 1.0 },
    { P::lfo1Sync,            "lfo1Sync",            "lfo1Sync",            R, 0.0,    0.0,   12.0,    choice, false, lin, 1.0 },
    { P::lfo1Retrigger,       "lfo1Retrigger",       "lfo1Retrigger",       R, 1.0,    0.0,   1.0,     choice, false, lin, 1.0 },
    { P::lfo2Shape,           "lfo2Shape",           "lfo2Shape",           R, 0.0,    0.0,   5.0,     choice, false, lin, 1.0 },
    { P::lfo2Target,          "lfo2Target",          "lfo2Target",          R, 0.0,    0.0,   9.0,     choice, false, lin, 1.0 },
    { P::lfo2Rate,            "lfo2Rate",            "lfo2Rate",            R, 0.13,   0.01,  20.0,    cont,   false, lgr, 1.0 },
    { P::lfo2Depth,           "lfo2Depth",           "lfo2Depth",           R, 0.0,    -1.0,  1.0,     cont,   true,  lin, 1.0 },
    { P::lfo2Sync,            "lfo2Sync",            "lfo2Sync",            R, 0.0,    0.0,   12.0,    choice, false, lin, 1.0 },
    { P::lfo2Retrigger,       "lfo2Retrigger",       "lfo2Retrigger",       R, 1.0,    0.0,   1.0,     choice, false, lin, 1.0 },
    { P::loopSync,            "loopSync",            "loopSync",            R, 0.0,    0.0,   7.0,     choice, false, lin, 1.0 },
    { P::spawnSync,           "spawnSync",           "spawnSync",           R, 0.0,    0.0,   1.0,     choice, false, lin, 1.0 },
    { P::grainLevelVariation, "grainLevelVariation", "grainLevelVariation", R, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::chorusVoices,        "chorusVoices",        "chorusVoices",        G, 2.0,    1.0,   6.0,     whole,  false, lin, 1.0 },
    { P::diffusionAmount,     "diffusionAmount",     "diffusionAmount",     G, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::diffusionSize,       "diffusionSize",       "diffusionSize",       G, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerMainPitch,      "layerMainPitch",      "layerMainPitch",      G, 0.0,    -24.0, 24.0,    whole,  true,  lin, 1.0 },
    { P::layerMainLevel,      "layerMainLevel",      "layerMainLevel",      G, 1.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerMainWidth,      "layerMainWidth",      "layerMainWidth",      G, 1.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerAirPitch,       "layerAirPitch",       "layerAirPitch",       G, 12.0,   -24.0, 24.0,    whole,  true,  lin, 1.0 },
    { P::layerAirLevel,       "layerAirLevel",       "layerAirLevel",       G, 0.35,   0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerAirWidth,       "layerAirWidth",       "layerAirWidth",       G, 1.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerBodyPitch,      "layerBodyPitch",      "layerBodyPitch",      G, -12.0,  -24.0, 24.0,    whole,  true,  lin, 1.0 },
    { P::layerBodyLevel,      "layerBodyLevel",      "layerBodyLevel",      G, 0.4,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerBodyWidth,      "layerBodyWidth",      "layerBodyWidth",      G, 0.0,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerShimmerPitch,   "layerShimmerPitch",   "layerShimmerPitch",   G, 7.0,    -24.0, 24.0,    whole,  true,  lin, 1.0 },
    { P::layerShimmerLevel,   "layerShimmerLevel",   "layerShimmerLevel",   G, 0.15,   0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::layerShimmerWidth,   "layerShimmerWidth",   "layerShimmerWidth",   G, 0.7,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::metronomeMeter,      "metronomeMeter",      "metronomeMeter",      G, 2.0,    0.0,   6.0,     choice, false, lin, 1.0 },
    { P::metronomeSound,      "metronomeSound",      "metronomeSound",      G, 0.0,    0.0,   6.0,     choice, false, lin, 1.0 },
    { P::metronomeLevel,      "metronomeLevel",      "metronomeLevel",      G, 0.7,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::pitchRoot,           "pitchRoot",           "pitchRoot",           R, 0.0,    0.0,   11.0,    choice, false, lin, 1.0 },
    { P::pitchRange,          "pitchRange",          "pitchRange",          R, 12.0,   1.0,   24.0,    whole,  false, lin, 1.0 },
    { P::pitchVariation,      "pitchVariation",      "pitchVariation",      R, 0.5,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::pitchDirection,      "pitchDirection",      "pitchDirection",      R, 0.0,    -1.0,  1.0,     cont,   true,  lin, 1.0 },
    { P::pitchStability,      "pitchStability",      "pitchStability",      R, 0.6,    0.0,   1.0,     cont,   false, lin, 1.0 },
    { P::motifLength,         "motifLength",         "motifLength",         R, 4.0,    2.0,   8.0,     whole,  false, lin, 1.0 },
    { P::pitchSeed,           "pitchSeed",           "pitchSeed",           R, 1.0,    0.0,   9999.0,  whole,  false, lin, 1.0 },
    { P::pitchRetrigger,      "pitchRetrigger",      "pitchRetrigger",      R, 1.0,    0.0,   1.0,     choice, false, lin, 1.0 },
    { P::grainSizeSync,       "grainSizeSync",       "grainSizeSync",       R, 0.0,    0.0,   10.0,    choice, false, lin, 1.0 },
} };

// rowFor indexes the table by enumerator value, so a misplaced row would silently hand out another
// parameter's data. A table with too few initialisers would leave trailing rows value-initialised
// with parameter 0, which this check also rejects.
constexpr bool rowsFollowEnumeratorOrder()
{
    for (int i = 0; i < kParameterCount; ++i)
        if (static_cast<int> (kCatalog[static_cast<std::size_t> (i)].parameter) != i)
            return false;
    return true;
}

static_assert (rowsFollowEnumeratorOrder(), "row i of the catalog must describe parameter i");

// Builds the order that allParameters returns: enumerators 0 to 69, then grainSizeSync, then 70 to
// 96. The bounds assume exactly 98 enumerators with grainSizeSync as 97, so 70 + 1 + 27 entries
// fill the array; adding a parameter means changing them.
constexpr std::array<SynthesisParameter, kParameterCount> makeCatalogOrder()
{
    std::array<SynthesisParameter, kParameterCount> order {};
    std::size_t next = 0;

    for (int i = 0; i <= 69; ++i)
        order[next++] = static_cast<SynthesisParameter> (i);

    // grainSizeSync was added last but belongs with the other grain timing settings.
    order[next++] = SynthesisParameter::grainSizeSync;

    for (int i = 70; i <= 96; ++i)
        order[next++] = static_cast<SynthesisParameter> (i);

    return order;
}

constexpr std::array<SynthesisParameter, kParameterCount> kCatalogOrder = makeCatalogOrder();

// What an enumerator outside 0..97 reads as: nothing the system's own code ever passes, but a
// cast from a host or file must not index past the table.
constexpr CatalogRow kUnknownRow { SynthesisParameter {}, {}, {}, G, 0.0, 0.0, 1.0, cont, false, lin, 1.0 };

// The check comes before any array access, so a cast such as static_cast<SynthesisParameter>(98)
// gets kUnknownRow instead of reading past the table.
constexpr const CatalogRow& rowFor (SynthesisParameter p) noexcept
{
    const auto index = static_cast<std::int32_t> (p);

    if (index < 0 || index >= kParameterCount)
        return kUnknownRow;

    return kCatalog[static_cast<std::size_t> (index)];
}

// A NaN input would pass through both std::min and std::max unchanged, so constrainValue screens
// NaN before calling this.
double clampToRange (double x, const CatalogRow& row) noexcept
{
    return std::min (std::max (x, row.min), row.max);
}

// Position in 0..1 of a value already inside the row's range.
double normalisedPosition (const CatalogRow& row, double c) noexcept
{
    const double span = row.max - row.min;
    double n = 0.0;

    switch (row.curve)
    {
        case CurveKind::logarithmic:
            // The log ratio against min: for grainDensity, 1..100, a value of 10 gives log 10 /
            // log 100 = 0.5.
            n = std::log (c / row.min) / std::log (row.max / row.min);
            break;
        case CurveKind::power:
            // The inverse of fromNormalised's n to the power of exponent: loopFadeIn 0..4 with
            // exponent 3 puts 0.5 at (0.125)^(1/3) = 0.5.
            n = std::pow ((c - row.min) / span, 1.0 / row.exponent);
            break;
        case CurveKind::linear:
        default:
            n = (c - row.min) / span;
            break;
    }

    // Guards against floating-point results a hair outside 0..1.
    return std::clamp (n, 0.0, 1.0);
}

} // namespace

double defaultValue (SynthesisParameter p) noexcept
{
    // Out-of-range enumerators get kUnknownRow's default of 0.
    return rowFor (p).defaultValue;
}

ParameterRange parameterRange (SynthesisParameter p) noexcept
{
    const auto& row = rowFor (p);
    return { row.min, row.max };
}

std::string_view parameterKey (SynthesisParameter p) noexcept
{
    // The returned view refers to a string literal in the constant table, so it stays valid for
    // the whole program.
    return rowFor (p).key;
}

std::string_view regionKey (SynthesisParameter p) noexcept
{
    return rowFor (p).regionKey;
}

// A linear search that matches global keys exactly, so a region-only name such as
// "transposeSemitones" finds nothing; since every key is distinct, the search order does not
// change the result.
std::optional<SynthesisParameter> parameterForKey (std::string_view key) noexcept
{
    for (auto p : kCatalogOrder)
        if (rowFor (p).key == key)
            return p;

    return std::nullopt;
}

bool isRegionParameter (SynthesisParameter p) noexcept
{
    return rowFor (p).scope == Scope::region;
}

bool isChoice (SynthesisParameter p) noexcept
{
    return rowFor (p).kind == Kind::choice;
}

bool isBipolar (SynthesisParameter p) noexcept
{
    return rowFor (p).bipolar;
}

// Every whole-number and choice parameter steps by 1; continuous ones have no step.
std::optional<double> stepFor (SynthesisParameter p) noexcept
{
    if (rowFor (p).kind == Kind::continuous)
        return std::nullopt;

    return 1.0;
}

ParameterCurve curveFor (SynthesisParameter p) noexcept
{
    const auto& row = rowFor (p);
    return { row.curve, row.exponent };
}

// NaN becomes the default, everything else is clamped, and non-continuous values are then rounded
// and clamped again. transpose 3.5 gives 4, -2.5 gives -3, and an infinite value clamps to max.
double constrainValue (SynthesisParameter p, double value) noexcept
{
    const auto& row = rowFor (p);

    if (std::isnan (value))
        return row.defaultValue;

    double c = clampToRange (value, row);

    if (row.kind != Kind::continuous)
        c = clampToRange (std::round (c), row); // std::round takes halves away from zero

    return c;
}

double toNormalised (SynthesisParameter p, double value) noexcept
{
    // Constraining first means out-of-range, NaN and fractional inputs map to the position of
    // their constrained value: a choice of 2.4 normalises as 2.
    return normalisedPosition (rowFor (p), constrainValue (p, value));
}

// NaN maps to 0 and thus to min. No rounding is done here; fromNormalisedConstrained adds it.
double fromNormalised (SynthesisParameter p, double normalised) noexcept
{
    const auto& row = rowFor (p);
    const double n = std::isnan (normalised) ? 0.0 : std::clamp (normalised, 0.0, 1.0);
    double x = row.min;

    switch (row.curve)
    {
        case CurveKind::logarithmic:
            // For filterCutoff, 20..20000, a position of 0.5 gives 20 × √1000 ≈ 632.5.
            x = row.min * std::pow (row.max / row.min, n);
            break;
        case CurveKind::power:
            // For noteAttack, 0.005..4 with exponent 3, 0.5 gives 0.005 + 3.995 × 0.125 ≈ 0.504.
            x = row.min + (row.max - row.min) * std::pow (n, row.exponent);
            break;
        case CurveKind::linear:
        default:
            x = row.min + (row.max - row.min) * n;
            break;
    }

    // Keeps any floating-point overshoot of pow inside the range.
    return clampToRange (x, row);
}

double fromNormalisedConstrained (SynthesisParameter p, double normalised) noexcept
{
    // Adds rounding for whole numbers and choices: transpose at 0.51 gives -24 + 48 × 0.51 = 0.48,
    // which becomes 0.
    return constrainValue (p, fromNormalised (p, normalised));
}

double offsetNormalised (SynthesisParameter p, double value, double delta) noexcept
{
    // The sum is clamped to 0..1 inside fromNormalised, so the result stays in range, though it is
    // not rounded. grainSize 0.1 sits at position 0.5 of 0.005..2; adding 0.3 gives 0.005 ×
    // 400^0.8 ≈ 0.60.
    return fromNormalised (p, toNormalised (p, value) + delta);
}

const std::array<SynthesisParameter, kParameterCount>& allParameters() noexcept
{
    // Catalog order, not enumerator order: grainSizeSync comes 71st, straight after spawnSync.
    return kCatalogOrder;
}

// Returns a sub-range as normalised positions. For speed, 0.25..0.75 corresponds to 0.5..2.0 on
// its log curve; for transpose, it corresponds to -12..12 semitones.
ParameterRange defaultAxisRange (SynthesisParameter p) noexcept
{
    switch (p)
    {
        case SynthesisParameter::speed:
        case SynthesisParameter::transpose:
            return { 0.25, 0.75 };
        case SynthesisParameter::loopFadeIn:
        case SynthesisParameter::loopFadeOut:
            return { 0.0, 0.8 };
        case SynthesisParameter::grainSize:
            return { 0.18, 0.8 };
        case SynthesisParameter::grainDensity:
            return { 0.2, 1.0 };
        case SynthesisParameter::filterCutoff:
            return { 0.3, 1.0 };
        default:
            return { 0.0, 1.0 };
    }
}

std::int64_t toInt64Saturating (double x) noexcept
{
    // 2^63 is exact as a double, while the largest int64 is not: comparing before any cast
    // keeps the conversion defined for every input.
    constexpr double kTwoToThe63 = 9223372036854775808.0;

    if (std::isnan (x))
        return 0;

    // Any value at or above 2^63 saturates to the largest int64.
    if (x >= kTwoToThe63)
        return std::numeric_limits<std::int64_t>::max();

    // -2^63 is exactly the smallest int64, so <= is exact here, and everything that reaches the
    // cast lies strictly between the two bounds.
    if (x <= -kTwoToThe63)
        return std::numeric_limits<std::int64_t>::min();

    // The cast truncates toward zero, so -3.9 gives -3.
    return static_cast<std::int64_t> (x);
}

} // namespace quillmere
