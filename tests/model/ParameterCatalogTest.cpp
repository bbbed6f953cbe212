// Tests of the parameter catalog: its properties over all 98 parameters and the rules that
// constrain, normalise and denormalise values.
#include "model/ParameterCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// Non-finite inputs used to probe how each function handles NaN and infinities.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds the enumerators 0 to kParameterCount-1 by casting, not through allParameters(). This way
// the property tests cover every value even if the catalog order were to drop one.
std::vector<P> everyEnumerator()
{
    std::vector<P> all;
    for (int i = 0; i < kParameterCount; ++i)
        all.push_back (static_cast<P> (i));
    return all;
}

// Labels a failure with both the enumerator's number and its key.
std::string nameOf (P p)
{
    return std::to_string (static_cast<int> (p)) + " " + std::string (parameterKey (p));
}

TEST (ParameterCatalog, CountsOfScopeKindAndBipolar)
{
    int region = 0, continuous = 0, wholeNumber = 0, choice = 0, bipolar = 0;

    for (auto p : everyEnumerator())
    {
        region += isRegionParameter (p) ? 1 : 0;
        bipolar += isBipolar (p) ? 1 : 0;

        // A parameter with no step is continuous; a stepped one is either a choice or a whole
        // number. Each parameter lands in exactly one class, so 63 + 10 + 25 must equal the 52 +
        // 46 = 98 parameters.
        if (! stepFor (p).has_value())
            ++continuous;
        else if (isChoice (p))
            ++choice;
        else
            ++wholeNumber;

        if (stepFor (p).has_value())
        {
            // Every stepped parameter, whether choice or whole number, steps by exactly 1.
            EXPECT_EQ (*stepFor (p), 1.0) << nameOf (p);
        }
    }

    EXPECT_EQ (region, 52);
    EXPECT_EQ (kParameterCount - region, 46);
    EXPECT_EQ (continuous, 63);
    EXPECT_EQ (wholeNumber, 10);
    EXPECT_EQ (choice, 25);
    EXPECT_EQ (bipolar, 11);
}

TEST (ParameterCatalog, WholeNumberAndBipolarParametersAreTheNamedOnes)
{
    const std::set<P> wholeNumbers { P::transpose, P::grainPitchMask, P::chorusVoices, P::layerMainPitch,
                                     P::layerAirPitch, P::layerBodyPitch, P::layerShimmerPitch,
                                     P::pitchRange, P::motifLength, P::pitchSeed };
    const std::set<P> bipolars { P::speed, P::transpose, P::filterEnvelope, P::scanRate, P::lfo1Depth,
                                 P::lfo2Depth, P::layerMainPitch, P::layerAirPitch, P::layerBodyPitch,
                                 P::layerShimmerPitch, P::pitchDirection };
    const std::set<P> regionIndices { P::speed, P::transpose, P::regionLevel };

    for (auto p : everyEnumerator())
    {
        const bool isWholeNumber = stepFor (p).has_value() && ! isChoice (p);
        // Both directions are checked: a parameter is stepped and not a choice exactly when it is
        // listed, and bipolar exactly when it is listed.
        EXPECT_EQ (isWholeNumber, wholeNumbers.count (p) == 1) << nameOf (p);
        EXPECT_EQ (isBipolar (p), bipolars.count (p) == 1) << nameOf (p);
    }

    // Region scope is a property, not a block of indices.
    for (int i : { 0, 1, 3, 11, 13, 22, 25, 44, 70, 89, 97 })
        EXPECT_TRUE (isRegionParameter (static_cast<P> (i))) << i;
    // These global indices sit next to region ones, so scope cannot be worked out from an index
    // range.
    for (int i : { 2, 12, 14, 26, 43, 71, 88 })
        EXPECT_FALSE (isRegionParameter (static_cast<P> (i))) << i;
}

TEST (ParameterCatalog, RangesCurvesAndDefaultsAreLegal)
{
    for (auto p : everyEnumerator())
    {
        const auto range = parameterRange (p);
        const auto curve = curveFor (p);
        const double d = defaultValue (p);

        // Every range must be non-empty, and every default must be a value that constrainValue
        // keeps unchanged.
        EXPECT_LT (range.min, range.max) << nameOf (p);
        EXPECT_EQ (constrainValue (p, d), d) << nameOf (p);

        if (stepFor (p).has_value())
        {
            // Stepped ranges have whole-number ends, so rounding a clamped value can never push it
            // past either end.
            EXPECT_EQ (range.min, std::round (range.min)) << nameOf (p);
            EXPECT_EQ (range.max, std::round (range.max)) << nameOf (p);
        }

        // Curve rules: linear and logarithmic curves use exponent 1. Logarithmic ones need a
        // positive minimum, since the log of zero is undefined, and are never stepped. Power
        // curves use exponent 2 or 3.
        switch (curve.kind)
        {
            case ParameterCurve::Kind::linear:
                EXPECT_EQ (curve.exponent, 1.0) << nameOf (p);
                break;
            case ParameterCurve::Kind::logarithmic:
                EXPECT_EQ (curve.exponent, 1.0) << nameOf (p);
                EXPECT_GT (range.min, 0.0) << nameOf (p);
                EXPECT_FALSE (stepFor (p).has_value()) << nameOf (p);
                break;
            case ParameterCurve::Kind::power:
                EXPECT_TRUE (curve.exponent == 2.0 || curve.exponent == 3.0) << nameOf (p);
                break;
        }
    }
}

TEST (ParameterCatalog, TableRowsThatAreEasyToGetWrong)
{
    struct Case
    {
        P p;
        double defaultValue, min, max;
        ParameterCurve::Kind curve;
        double exponent;
    };

    using K = ParameterCurve::Kind;
    // Hand-checked rows. noteAttack's default equals its minimum, and grainSizeSync defaults to 0
    // in [0, 10].
    const Case cases[] = {
        { P::speed, 1.0, 0.25, 4.0, K::logarithmic, 1.0 },
        { P::loopCrossfade, 0.01, 0.0, 0.05, K::power, 3.0 },
        { P::grainPitchJitter, 0.0, 0.0, 12.0, K::power, 2.0 },
        { P::filterCutoff, 1000.0, 20.0, 20000.0, K::logarithmic, 1.0 },
        { P::noteAttack, 0.005, 0.005, 4.0, K::power, 3.0 },
        { P::noteRelease, 0.25, 0.02, 8.0, K::power, 3.0 },
        { P::delayFeedback, 0.4, 0.0, 0.95, K::linear, 1.0 },
        { P::grainSync, 6.0, 1.0, 12.0, K::linear, 1.0 },
        { P::grainSizeSync, 0.0, 0.0, 10.0, K::linear, 1.0 },
        { P::grainOverlap, 2.0, 0.1, 16.0, K::logarithmic, 1.0 },
        { P::grainPitchMask, 145.0, 1.0, 4095.0, K::linear, 1.0 },
        { P::lfo2Rate, 0.13, 0.01, 20.0, K::logarithmic, 1.0 },
        { P::metronomeMeter, 2.0, 0.0, 6.0, K::linear, 1.0 },
        { P::layerBodyPitch, -12.0, -24.0, 24.0, K::linear, 1.0 },
        { P::pitchSeed, 1.0, 0.0, 9999.0, K::linear, 1.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (defaultValue (c.p), c.defaultValue) << nameOf (c.p);
        EXPECT_EQ (parameterRange (c.p).min, c.min) << nameOf (c.p);
        EXPECT_EQ (parameterRange (c.p).max, c.max) << nameOf (c.p);
        EXPECT_EQ (curveFor (c.p).kind, c.curve) << nameOf (c.p);
        EXPECT_EQ (curveFor (c.p).exponent, c.exponent) << nameOf (c.p);
    }
}

TEST (ParameterCatalog, NormalisingAndBackGivesTheConstrainedValue)
{
    for (auto p : everyEnumerator())
    {
        const auto range = parameterRange (p);
        const double span = range.max - range.min;
        // The samples mix in-range points, the default, points beyond either end, infinities and
        // NaN.
        const double samples[] = { range.min, range.max, defaultValue (p), range.min + 0.5 * span,
                                   range.min + 0.137 * span, range.min + 0.862 * span,
                                   range.min - 1.0, range.max + 1.0, -kInf, kInf, kNaN };

        for (double x : samples)
        {
            // Normalising and coming back must give the constrained value. For example, NaN
            // normalises as the default and returns as the default. The tolerance scales with the
            // span, so wide ranges are not held to an absolute 1e-9.
            const double expected = constrainValue (p, x);
            const double n = toNormalised (p, x);
            // Whatever the input, infinite included, the normalised value stays within [0, 1].
            EXPECT_GE (n, 0.0) << nameOf (p) << " x=" << x;
            EXPECT_LE (n, 1.0) << nameOf (p) << " x=" << x;
            EXPECT_NEAR (fromNormalisedConstrained (p, n), expected, 1e-9 * span) << nameOf (p) << " x=" << x;
        }

        // The ends of the travel are the ends of the range, exactly.
        EXPECT_EQ (toNormalised (p, range.min), 0.0) << nameOf (p);
        EXPECT_EQ (toNormalised (p, range.max), 1.0) << nameOf (p);
        // No tolerance is allowed here: 0 and 1 must map exactly onto the range ends.
        EXPECT_EQ (fromNormalised (p, 0.0), range.min) << nameOf (p);
        EXPECT_EQ (fromNormalised (p, 1.0), range.max) << nameOf (p);
    }
}

TEST (ParameterCatalog, NormalisedTravelIsMonotonicAndStaysInRange)
{
    for (auto p : everyEnumerator())
    {
        const auto range = parameterRange (p);
        // Starting from -infinity lets the first sample pass the monotonic check.
        double previous = -kInf;

        for (int i = 0; i <= 1000; ++i)
        {
            // 1001 evenly spaced points cover the whole travel. fromNormalised, with no
            // constraining, must never decrease and never leave the range.
            const double x = fromNormalised (p, i / 1000.0);
            EXPECT_GE (x, previous) << nameOf (p) << " step " << i;
            EXPECT_GE (x, range.min) << nameOf (p);
            EXPECT_LE (x, range.max) << nameOf (p);
            previous = x;
        }
    }
}

TEST (ParameterCatalog, KeysAreUniqueAndFoundAndRegionKeysDifferOnlyForThree)
{
    std::set<std::string> keys;

    for (auto p : everyEnumerator())
    {
        const auto key = parameterKey (p);
        EXPECT_FALSE (key.empty()) << static_cast<int> (p);
        // insert reports false on a repeat, so a duplicated key is caught here.
        EXPECT_TRUE (keys.insert (std::string (key)).second) << "duplicate key " << key;
        // parameterForKey must be the exact inverse of parameterKey.
        EXPECT_EQ (parameterForKey (key), p) << key;
    }

    struct Case
    {
        P p;
        const char* regionKey;
    };

    // The only three parameters whose region key differs from their catalog key.
    const Case differing[] = {
        { P::transpose, "transposeSemitones" },
        { P::regionLevel, "level" },
        { P::pitchBehavior, "grainPitchSelection" },
    };

    for (auto p : everyEnumerator())
    {
        bool differs = false;
        for (const auto& c : differing)
            differs = differs || c.p == p;

        if (! differs)
        {
            // Every other parameter uses the same key in both places.
            EXPECT_EQ (regionKey (p), parameterKey (p)) << nameOf (p);
        }
    }

    for (const auto& c : differing)
    {
        EXPECT_EQ (regionKey (c.p), c.regionKey);
        // Region keys are not accepted as catalog keys by parameterForKey.
        EXPECT_FALSE (parameterForKey (c.regionKey).has_value()) << c.regionKey;
    }
}

TEST (ParameterCatalog, KeyLookUpIsExact)
{
    struct Case
    {
        std::string key;
        std::optional<P> expected;
    };

    // The lookup must match the whole key exactly: a different case, a trailing space, a prefix, a
    // region key, and a six-character string with an embedded NUL all fail.
    const Case cases[] = {
        { "transpose", P::transpose },
        { "grainSizeSync", P::grainSizeSync },
        { "pitchRetrigger", P::pitchRetrigger },
        { "transposeSemitones", std::nullopt },
        { "Speed", std::nullopt },
        { "", std::nullopt },
        { "speed ", std::nullopt },
        { "spee", std::nullopt },
        { std::string ("speed\0", 6), std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameterForKey (c.key), c.expected) << '"' << c.key << '"';
}

TEST (ParameterCatalog, CatalogOrderHoldsEveryParameterOnce)
{
    std::vector<P> expected;
    // The expected order is indices 0 to 69, then grainSizeSync, then 70 to 96. That is 70 + 1 +
    // 27 = 98 entries, with grainSizeSync placed out of its numeric order.
    for (int i = 0; i <= 69; ++i)
        expected.push_back (static_cast<P> (i));
    expected.push_back (P::grainSizeSync);
    for (int i = 70; i <= 96; ++i)
        expected.push_back (static_cast<P> (i));

    const auto& order = allParameters();
    ASSERT_EQ (order.size(), expected.size());

    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (order[i], expected[i]) << "position " << i;

    // All entries are distinct, so each parameter appears once.
    EXPECT_EQ (std::set<P> (order.begin(), order.end()).size(), std::size_t (kParameterCount));
    // allParameters returns a reference to the same object on every call.
    EXPECT_EQ (&allParameters(), &order);
}

TEST (ParameterCatalog, ConstrainValue)
{
    struct Case
    {
        P p;
        double value, expected;
    };

    // Non-finite values clamp or fall back to the default. Stepped values round half away from
    // zero: 2.5 gives 3, -2.5 gives -3 and -0.4 gives 0. Continuous values inside the range are
    // kept as they are.
    const Case cases[] = {
        { P::grainDensity, kNaN, 20.0 },
        { P::filterCutoff, kInf, 20000.0 },
        { P::speed, -kInf, 0.25 },
        { P::transpose, 2.5, 3.0 },
        { P::transpose, -2.5, -3.0 },
        { P::transpose, -0.4, 0.0 },
        { P::transpose, 1e300, 24.0 },
        { P::pitchSeed, 0.5, 1.0 },
        { P::pitchSeed, 9998.5, 9999.0 },
        { P::grainSync, 0.0, 1.0 },
        { P::grainSync, kNaN, 6.0 },
        { P::grainSizeSync, 12.0, 10.0 },
        { P::delayFeedback, 1.0, 0.95 },
        { P::chorusVoices, 3.5, 4.0 },
        { P::tempo, 97.5, 97.5 },
        { P::loopCrossfade, 0.0371, 0.0371 },
        { P::scanMode, 1.49999, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (constrainValue (c.p, c.value), c.expected) << nameOf (c.p) << " of " << c.value;
}

TEST (ParameterCatalog, ToNormalised)
{
    struct Case
    {
        P p;
        double value, expected;
    };

    // Worked values. Speed is logarithmic on [0.25, 4], so 1.0 maps to ln4/ln16 = 0.5.
    // grainPitchJitter has power 2 on [0, 12], so 3 maps to sqrt(3/12) = 0.5. transpose 2.6 is
    // first rounded to 3, which maps to 27/48 = 0.5625. A cutoff of sqrt(20·20000) sits at 0.5.
    const Case cases[] = {
        { P::speed, 1.0, 0.5 },
        { P::speed, 0.1, 0.0 },
        { P::speed, kNaN, 0.5 },
        { P::loopFadeIn, 0.5, 0.5 },
        { P::grainPitchJitter, 3.0, 0.5 },
        { P::transpose, 2.6, 0.5625 },
        { P::filterCutoff, 632.45553203367586, 0.5 },
        { P::tempo, 165.0, 0.5 },
        { P::filterEnvelope, 0.0, 0.5 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (toNormalised (c.p, c.value), c.expected, 1e-12) << nameOf (c.p) << " of " << c.value;
}

TEST (ParameterCatalog, FromNormalisedAndItsConstrainedForm)
{
    struct Case
    {
        P p;
        double normalised, expected, expectedConstrained;
    };

    // transpose at 0.51 gives -24 + 0.51·48 = 0.48, which the constrained form rounds to 0. A NaN
    // or -infinity position gives speed's minimum, and 2.0 clamps to its maximum. pitchSeed at 0.5
    // gives 4999.5, which rounds to 5000.
    const Case cases[] = {
        { P::filterCutoff, 0.5, 632.45553203367586, 632.45553203367586 },
        { P::transpose, 0.51, 0.48, 0.0 },
        { P::speed, kNaN, 0.25, 0.25 },
        { P::speed, 2.0, 4.0, 4.0 },
        { P::speed, -kInf, 0.25, 0.25 },
        { P::loopFadeOut, 0.5, 0.5, 0.5 },
        { P::grainPitchJitter, 0.5, 3.0, 3.0 },
        { P::grainSync, 0.0, 1.0, 1.0 },
        { P::pitchSeed, 0.5, 4999.5, 5000.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (fromNormalised (c.p, c.normalised), c.expected, 1e-9) << nameOf (c.p) << " at " << c.normalised;
        EXPECT_NEAR (fromNormalisedConstrained (c.p, c.normalised), c.expectedConstrained, 1e-9)
            << nameOf (c.p) << " at " << c.normalised;
    }
}

TEST (ParameterCatalog, OffsetNormalisedMovesAlongTheCurveAndStopsAtTheEnds)
{
    struct Case
    {
        P p;
        double value, delta, expected;
    };

    // The delta is added in normalised units. Speed 1.0 sits at 0.5; adding 0.25 gives 0.75, which
    // maps to 0.25·16^0.75 = 2.0. Large deltas stop at the range ends.
    const Case cases[] = {
        { P::speed, 1.0, 0.25, 2.0 },
        { P::speed, 1.0, -0.25, 0.5 },
        { P::speed, 3.0, 5.0, 4.0 },
        { P::speed, 3.0, -5.0, 0.25 },
        { P::filterCutoff, 20.0, 0.5, 632.45553203367586 },
        { P::transpose, 0.0, 0.01, 0.48 }, // not rounded
        { P::gain, kNaN, 0.1, 0.8 },       // NaN starts from the default
    };

    for (const auto& c : cases)
        EXPECT_NEAR (offsetNormalised (c.p, c.value, c.delta), c.expected, 1e-9)
            << nameOf (c.p) << " " << c.value << " by " << c.delta;
}

TEST (ParameterCatalog, DefaultAxisRanges)
{
    struct Case
    {
        P p;
        double min, max;
    };

    // Axis ranges are given in normalised units, not in parameter units.
    const Case cases[] = {
        { P::speed, 0.25, 0.75 },     { P::transpose, 0.25, 0.75 },  { P::loopFadeIn, 0.0, 0.8 },
        { P::loopFadeOut, 0.0, 0.8 }, { P::grainSize, 0.18, 0.8 },   { P::grainDensity, 0.2, 1.0 },
        { P::filterCutoff, 0.3, 1.0 }, { P::grainPosition, 0.0, 1.0 }, { P::gain, 0.0, 1.0 },
        { P::grainSizeSync, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (defaultAxisRange (c.p).min, c.min) << nameOf (c.p);
        EXPECT_EQ (defaultAxisRange (c.p).max, c.max) << nameOf (c.p);
    }

    for (auto p : everyEnumerator())
    {
        // For every parameter the axis range must be a non-empty part of [0, 1].
        EXPECT_GE (defaultAxisRange (p).min, 0.0) << nameOf (p);
        EXPECT_LE (defaultAxisRange (p).max, 1.0) << nameOf (p);
        EXPECT_LT (defaultAxisRange (p).min, defaultAxisRange (p).max) << nameOf (p);
    }
}

TEST (ParameterCatalog, ToInt64Saturating)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

    struct Case
    {
        double x;
        std::int64_t expected;
    };

    // NaN gives 0, and other values are truncated toward zero. Values at or beyond ±2^63, and the
    // infinities, saturate to the int64 limits.
    const Case cases[] = {
        { kNaN, 0 },
        { -3.9, -3 },
        { 3.9, 3 },
        { -0.0, 0 },
        { 1e300, kMax },
        { -1e300, kMin },
        { kInf, kMax },
        { -kInf, kMin },
        { 9223372036854775808.0, kMax },
        { -9223372036854775808.0, kMin },
        { 9223372036854774784.0, 9223372036854774784LL }, // largest double below 2^63
        { -9223372036854774784.0, -9223372036854774784LL },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toInt64Saturating (c.x), c.expected) << c.x;
}

TEST (ParameterCatalog, EnumeratorsOutsideTheTableReadAsAPlainUnitParameter)
{
    // Enumerators outside the table, including the int32 extremes, all read as a linear parameter
    // on [0, 1] with default 0, an empty key, no step and global scope.
    for (int i : { -1, kParameterCount, 1000, std::numeric_limits<std::int32_t>::min(),
                   std::numeric_limits<std::int32_t>::max() })
    {
        const auto p = static_cast<P> (i);

        EXPECT_EQ (defaultValue (p), 0.0) << i;
        EXPECT_EQ (parameterRange (p).min, 0.0) << i;
        EXPECT_EQ (parameterRange (p).max, 1.0) << i;
        EXPECT_TRUE (parameterKey (p).empty()) << i;
        EXPECT_TRUE (regionKey (p).empty()) << i;
        EXPECT_FALSE (isRegionParameter (p)) << i;
        EXPECT_FALSE (isChoice (p)) << i;
        EXPECT_FALSE (isBipolar (p)) << i;
        EXPECT_FALSE (stepFor (p).has_value()) << i;
        EXPECT_EQ (curveFor (p).kind, ParameterCurve::Kind::linear) << i;
        EXPECT_EQ (curveFor (p).exponent, 1.0) << i;
        EXPECT_EQ (defaultAxisRange (p).min, 0.0) << i;
        EXPECT_EQ (defaultAxisRange (p).max, 1.0) << i;

        // Even then, the rules apply: NaN gives the default 0, 2 clamps to 1, and 0.25 passes
        // through every mapping unchanged.
        EXPECT_EQ (constrainValue (p, kNaN), 0.0) << i;
        EXPECT_EQ (constrainValue (p, 2.0), 1.0) << i;
        EXPECT_EQ (constrainValue (p, 0.25), 0.25) << i;
        EXPECT_EQ (toNormalised (p, 0.25), 0.25) << i;
        EXPECT_EQ (fromNormalised (p, 0.75), 0.75) << i;
    }
}

} // namespace
} // namespace quillmere
