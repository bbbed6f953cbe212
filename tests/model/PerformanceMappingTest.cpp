// Axis rules, the parameters offered per mode, the repair of mappings, and what the axis
// and mapping readers accept (tolerant axis values, the older y-only form).
#include "model/PerformanceMapping.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace quillmere
{
namespace
{

using nlohmann::json;
using P = SynthesisParameter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST (MappingAxis, ConstructorKeepsTheRangeOrderedWithinZeroToOne)
{
    struct Case
    {
        double min;
        double max;
        double expectedMin;
        double expectedMax;
    };

    // A NaN bound takes the full-range end (0 for min, 1 for max), and both bounds are clamped to
    // 0 to 1. A max below min is raised to min, so (0.7, 0.3) gives (0.7, 0.7) and (0.4, -1.0)
    // gives (0.4, 0.4).
    const Case cases[] = {
        { 0.2, 0.6, 0.2, 0.6 },
        { kNaN, 0.6, 0.0, 0.6 },
        { 0.2, kNaN, 0.2, 1.0 },
        { 0.7, 0.3, 0.7, 0.7 },
        { -0.5, 1.5, 0.0, 1.0 },
        { 1.5, 2.0, 1.0, 1.0 },
        { 0.4, -1.0, 0.4, 0.4 },
    };

    for (const auto& c : cases)
    {
        const MappingAxis axis (P::grainSize, c.min, c.max, false);
        EXPECT_EQ (axis.min, c.expectedMin) << c.min << " " << c.max;
        EXPECT_EQ (axis.max, c.expectedMax) << c.min << " " << c.max;
    }
}

TEST (MappingAxis, ValueAtRunsOverTheRangeEitherWay)
{
    struct Case
    {
        bool inverted;
        double x;
        double expected;
    };

    // Over 0.2 to 0.6, a position x gives 0.2 + 0.4x, or 0.6 - 0.4x when inverted, so 0.25 gives
    // 0.3 or 0.5. x is clamped to 0 to 1, and NaN acts as 0.
    const Case cases[] = {
        { false, 0.0, 0.2 }, { false, 1.0, 0.6 }, { false, 0.25, 0.3 },
        { true, 0.25, 0.5 }, { true, 0.0, 0.6 }, { true, 1.0, 0.2 },
        { false, kNaN, 0.2 }, { true, kNaN, 0.6 }, { false, 3.0, 0.6 }, { false, -1.0, 0.2 },
    };

    // The tolerance allows for floating-point rounding in the interpolation, as 0.2 + 0.4 * 0.25
    // need not be exactly 0.3.
    for (const auto& c : cases)
        EXPECT_NEAR (MappingAxis (P::speed, 0.2, 0.6, c.inverted).valueAt (c.x), c.expected, 1e-15)
            << c.inverted << " " << c.x;
}

TEST (PerformanceMapping, OfferedParametersAndDefaults)
{
    // The lists are compared as vectors, so the order in which parameters are offered is checked
    // too, not only which ones.
    const std::vector<P> grain { P::grainPosition, P::grainSize, P::grainDensity, P::transpose, P::grainPositionJitter,
                                 P::filterCutoff, P::stereoSpread, P::chaos, P::regionLevel };
    const std::vector<P> loop { P::regionLevel, P::transpose, P::speed, P::filterCutoff, P::loopFadeIn, P::loopFadeOut };

    const auto offered = [] (PlaybackMode m)
    {
        const auto list = axisParametersFor (m);
        return std::vector<P> (list.begin(), list.end());
    };

    EXPECT_EQ (offered (PlaybackMode::grain), grain);
    EXPECT_EQ (offered (PlaybackMode::loop), loop);
    // A mode outside the enum gets the loop list and, on the next lines, the loop defaults.
    EXPECT_EQ (offered (static_cast<PlaybackMode> (7)), loop);

    EXPECT_EQ (defaultMapping (PlaybackMode::grain), (PerformanceMapping { MappingAxis (P::grainPosition, 0.0, 1.0, false),
                                                                           MappingAxis (P::grainSize, 0.18, 0.8, false) }));
    EXPECT_EQ (defaultMapping (PlaybackMode::loop), (PerformanceMapping { MappingAxis (P::transpose, 0.25, 0.75, false),
                                                                          MappingAxis (P::filterCutoff, 0.3, 1.0, false) }));
    EXPECT_EQ (defaultMapping (static_cast<PlaybackMode> (-1)), defaultMapping (PlaybackMode::loop));
    EXPECT_EQ (defaultAxis (P::loopFadeIn), MappingAxis (P::loopFadeIn, 0.0, 0.8, false));
}

TEST (PerformanceMapping, SanitisingMovesAxesOntoOfferedDistinctParameters)
{
    struct Case
    {
        const char* name;
        PlaybackMode mode;
        PerformanceMapping input;
        PerformanceMapping expected;
    };

    const auto custom = [] (P p) { return MappingAxis (p, 0.1, 0.2, true); };
    const auto grain = PlaybackMode::grain;
    const auto loop = PlaybackMode::loop;

    // A valid, distinct axis keeps its custom range. Otherwise it becomes its mode's default axis,
    // or, if the other axis holds that default's parameter, the first offered parameter the other
    // axis does not hold. For example, in loop mode a chaos x moves to regionLevel because y holds
    // transpose. When both axes are equal, x stays and y moves on.
    const Case cases[] = {
        { "valid axes keep their ranges", grain, { custom (P::chaos), custom (P::grainSize) },
          { custom (P::chaos), custom (P::grainSize) } },
        { "x's default is taken by y", grain, { custom (P::speed), custom (P::grainPosition) },
          { defaultAxis (P::grainSize), custom (P::grainPosition) } },
        { "equal offered axes: y moves on", loop, { custom (P::transpose), custom (P::transpose) },
          { custom (P::transpose), defaultAxis (P::regionLevel) } },
        { "neither offered", grain, { custom (P::speed), custom (P::loopFadeIn) },
          { defaultAxis (P::grainPosition), defaultAxis (P::grainSize) } },
        { "y's default is taken by x", grain, { custom (P::grainSize), custom (P::speed) },
          { custom (P::grainSize), defaultAxis (P::grainPosition) } },
        { "loop: x's default is taken by y", loop, { custom (P::chaos), custom (P::transpose) },
          { defaultAxis (P::regionLevel), custom (P::transpose) } },
        { "equal, first offered is x", grain, { custom (P::grainPosition), custom (P::grainPosition) },
          { custom (P::grainPosition), defaultAxis (P::grainSize) } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sanitiseMappings (c.input, c.mode), c.expected) << c.name;
}

TEST (PerformanceMapping, AxisRangeAndInversionAreReadTolerantly)
{
    struct Case
    {
        const char* input;
        MappingAxis expected;
    };

    // An absent, reversed, one-element, non-array or null-containing range falls back to the
    // parameter's default range. An ordered range is only clamped, so 1.5 becomes 1.0. isInverted
    // counts only as a JSON boolean, so "yes" reads as false.
    const Case cases[] = {
        { R"({"parameter": "grainSize"})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"parameter": "grainSize", "range": [0.9, 0.1]})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"parameter": "grainSize", "range": [0.2, 1.5]})", MappingAxis (P::grainSize, 0.2, 1.0, false) },
        { R"({"parameter": "grainSize", "range": [0.3, 0.3]})", MappingAxis (P::grainSize, 0.3, 0.3, false) },
        { R"({"parameter": "grainSize", "range": [0.2]})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"parameter": "grainSize", "range": "wide"})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"parameter": "grainSize", "range": [0.2, null]})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"parameter": "grainSize", "isInverted": true})", MappingAxis (P::grainSize, 0.18, 0.8, true) },
        { R"({"parameter": "grainSize", "isInverted": "yes"})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"parameter": "transpose", "range": [0, 1]})", MappingAxis (P::transpose, 0.0, 1.0, false) },
        { R"({"parameter": "chaos"})", MappingAxis (P::chaos, 0.0, 1.0, false) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MappingAxis::fromJson (json::parse (c.input)), c.expected) << c.input;
}

TEST (PerformanceMapping, OlderMappingsNamedOnlyTheYParameter)
{
    struct Case
    {
        const char* input;
        MappingAxis expectedY;
    };

    // In each case x is the grain default (grainPosition, 0 to 1), and y comes from yParameter,
    // yRange and invertY. Null values fall back to defaults; speed's default range is 0.25 to
    // 0.75.
    const Case cases[] = {
        { R"({"yParameter": "grainSize"})", MappingAxis (P::grainSize, 0.18, 0.8, false) },
        { R"({"yParameter": "speed", "yRange": [0.1, 0.3], "invertY": true})", MappingAxis (P::speed, 0.1, 0.3, true) },
        { R"({"yParameter": "speed", "yRange": [0.5, 0.5]})", MappingAxis (P::speed, 0.5, 0.5, false) },
        { R"({"yParameter": "speed", "yRange": null, "invertY": null})", MappingAxis (P::speed, 0.25, 0.75, false) },
        // One axis alone is not the new form, so the older keys decide.
        { R"({"x": {"parameter": "speed"}, "yParameter": "regionLevel"})", MappingAxis (P::regionLevel, 0.0, 1.0, false) },
    };

    for (const auto& c : cases)
    {
        const auto mapping = PerformanceMapping::fromJson (json::parse (c.input));
        EXPECT_EQ (mapping.x, MappingAxis (P::grainPosition, 0.0, 1.0, false)) << c.input;
        EXPECT_EQ (mapping.y, c.expectedY) << c.input;
    }

    // With both axes present the older keys are not looked at.
    const auto both = PerformanceMapping::fromJson (json::parse (
        R"({"x": {"parameter": "speed"}, "y": {"parameter": "loopFadeOut"}, "yParameter": 7})"));
    // The numeric yParameter is ignored, and each axis without a range or inversion takes its
    // parameter's default axis.
    EXPECT_EQ (both, (PerformanceMapping { defaultAxis (P::speed), defaultAxis (P::loopFadeOut) }));
}

TEST (PerformanceMapping, WriterNamesAxesByTheirGeneralKey)
{
    const PerformanceMapping mapping { MappingAxis (P::transpose, 0.0, 0.5, true), defaultAxis (P::regionLevel) };
    // The writer puts each axis under "x" or "y" with its parameter key, a two-element range and
    // its inversion flag. Reading the result back must give the same mapping.
    const auto written = mapping.toJson();

    EXPECT_EQ (written["x"]["parameter"], "transpose");
    EXPECT_EQ (written["y"]["parameter"], "regionLevel");
    EXPECT_EQ (written["x"]["range"], json::array ({ 0.0, 0.5 }));
    EXPECT_EQ (written["x"]["isInverted"], true);
    EXPECT_EQ (PerformanceMapping::fromJson (written), mapping);
}

} // namespace
} // namespace quillmere
