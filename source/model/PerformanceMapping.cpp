// Axis rules, the parameters offered per playback mode, the repair of mappings that name
// parameters a mode does not offer, and the JSON of axes and mappings.
#include "model/PerformanceMapping.h"
#include "model/JsonReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// Menu order for grain mode. The first entry that differs from the other axis is the fallback in
// repairedAxis and in sanitiseMappings.
constexpr std::array kGrainAxisParameters { P::grainPosition, P::grainSize, P::grainDensity, P::transpose,
                                            P::grainPositionJitter, P::filterCutoff, P::stereoSpread,
                                            P::chaos, P::regionLevel };

// Loop mode's list, in menu order. It has no grain parameters, so a grain-mode axis on grainSize
// or chaos gets repaired when checked against loop.
constexpr std::array kLoopAxisParameters { P::regionLevel, P::transpose, P::speed, P::filterCutoff,
                                           P::loopFadeIn, P::loopFadeOut };

// A linear search, which is enough for lists of six and nine entries.
bool isOffered (std::span<const SynthesisParameter> offered, SynthesisParameter p) noexcept
{
    return std::find (offered.begin(), offered.end(), p) != offered.end();
}

// An axis not offered for the mode moves to its default parameter, or else to the first
// offered parameter that the other axis does not already drive.
MappingAxis repairedAxis (const MappingAxis& axis, const MappingAxis& other,
                          SynthesisParameter defaultParameter, std::span<const SynthesisParameter> offered) noexcept
{
    // An offered axis keeps its stored range and inversion; only a replaced axis falls back to a
    // default range.
    if (isOffered (offered, axis.parameter))
        return axis;

    // Example: in loop mode x names grainSize, whose default is transpose, but y already drives
    // transpose. So the loop below picks regionLevel, the first offered entry that differs.
    if (defaultParameter != other.parameter)
        return defaultAxis (defaultParameter);

    for (auto p : offered)
        if (p != other.parameter)
            return defaultAxis (p);

    // Reached only when no offered entry differs from the other axis.
    return defaultAxis (defaultParameter);
}

// Two numbers in a JSON array of exactly two elements, or none.
std::optional<ParameterRange> rangeFrom (const nlohmann::json& value)
{
    // The size check comes before indexing, so value[0] and value[1] are read only on a
    // two-element array.
    if (! value.is_array() || value.size() != 2 || ! value[0].is_number() || ! value[1].is_number())
        return std::nullopt;

    // Integer JSON numbers convert to double. The order of min and max is not checked here; each
    // caller decides what to do with a backwards range.
    return ParameterRange { value[0].get<double>(), value[1].get<double>() };
}

} // namespace

// The max initialiser reads the already clamped member min, so parameter, min, max must stay in
// that declaration order. Example: (0.7, 0.3) gives min 0.7 and max 0.7, a single point. (-0.5, 2)
// gives 0 and 1.
MappingAxis::MappingAxis (SynthesisParameter parameter_, double min_, double max_, bool isInverted_) noexcept
    : parameter (parameter_),
      min (std::isnan (min_) ? 0.0 : std::clamp (min_, 0.0, 1.0)),
      max (std::isnan (max_) ? 1.0 : std::min (std::max (max_, min), 1.0)),
      isInverted (isInverted_)
{
}

double MappingAxis::valueAt (double x) const noexcept
{
    // Example: min 0.2, max 0.6, x 0.25 gives 0.2 + 0.4 × 0.25 = 0.3. Inverted, it gives 0.2 + 0.4
    // × 0.75 = 0.5.
    const double position = std::isnan (x) ? 0.0 : std::clamp (x, 0.0, 1.0);
    return min + (max - min) * (isInverted ? 1.0 - position : position);
}

nlohmann::json MappingAxis::toJson() const
{
    auto object = nlohmann::json::object();
    object["parameter"] = std::string (parameterKey (parameter));
    object["range"] = nlohmann::json::array ({ min, max });
    object["isInverted"] = isInverted;
    return object;
}

// A missing or unknown parameter throws, because without it the axis means nothing. Range and
// inversion are optional.
MappingAxis MappingAxis::fromJson (const nlohmann::json& value)
{
    requireObject (value, "an axis");

    const auto key = readText (value, "parameter");

    if (! key)
        throwFormatError ("an axis needs its parameter");

    // Axes name parameters by their general key only; the older names that region blocks
    // keep for three parameters ("transposeSemitones", ...) are not parameter keys here.
    const auto p = parameterForKey (*key);

    if (! p)
        throwFormatError ("an axis names an unknown parameter");

    // Unlike the constructor, which would collapse a backwards range, a stored range with min
    // above max is dropped here in favour of the parameter's default range.
    const auto stored = readTolerantly ([&]() -> std::optional<ParameterRange>
    {
        const auto* member = findMember (value, "range");

        if (member == nullptr)
            return std::nullopt;

        const auto range = rangeFrom (*member);
        return range && range->min <= range->max ? range : std::nullopt;
    });

    // A stored range still passes through the constructor, so values outside 0..1 are clamped.
    const auto range = stored.value_or (defaultAxisRange (*p));
    const bool inverted = readTolerantly ([&] { return readSwitch (value, "isInverted"); }).value_or (false);

    return MappingAxis (*p, range.min, range.max, inverted);
}

nlohmann::json PerformanceMapping::toJson() const
{
    auto object = nlohmann::json::object();
    object["x"] = x.toJson();
    object["y"] = y.toJson();
    return object;
}

PerformanceMapping PerformanceMapping::fromJson (const nlohmann::json& value)
{
    requireObject (value, "a performance mapping");

    const auto* storedX = findMember (value, "x");
    const auto* storedY = findMember (value, "y");

    // Both axes must be present for the current form. A document with only one of "x" and "y" is
    // read as the older form and throws unless it has "yParameter".
    if (storedX != nullptr && storedY != nullptr)
    {
        PerformanceMapping mapping;
        mapping.x = MappingAxis::fromJson (*storedX);
        mapping.y = MappingAxis::fromJson (*storedY);
        return mapping;
    }

    // Older projects let the surface drive the grain position across and one chosen
    // parameter up.
    const auto key = readText (value, "yParameter");

    if (! key)
        throwFormatError ("a performance mapping needs its axes");

    const auto p = parameterForKey (*key);

    if (! p)
        throwFormatError ("a performance mapping names an unknown parameter");

    auto range = defaultAxisRange (*p);

    // The older form is strict: a "yRange" that is malformed or backwards throws instead of taking
    // the default.
    if (const auto* storedRange = findMember (value, "yRange"))
    {
        const auto read = rangeFrom (*storedRange);

        if (! read)
            throwFormatError ("a performance mapping's range doesn't read");

        if (! (read->min <= read->max))
            throwFormatError ("a performance mapping's range runs backwards");

        range = *read;
    }

    const bool inverted = readSwitch (value, "invertY").value_or (false);

    return { defaultAxis (P::grainPosition), MappingAxis (*p, range.min, range.max, inverted) };
}

std::span<const SynthesisParameter> axisParametersFor (PlaybackMode mode) noexcept
{
    // Both lists are static arrays, so the returned span stays valid for the life of the program.
    if (mode == PlaybackMode::grain)
        return kGrainAxisParameters;

    return kLoopAxisParameters;
}

MappingAxis defaultAxis (SynthesisParameter parameter) noexcept
{
    const auto range = defaultAxisRange (parameter);
    return MappingAxis (parameter, range.min, range.max, false);
}

PerformanceMapping defaultMapping (PlaybackMode mode) noexcept
{
    if (mode == PlaybackMode::grain)
        return { defaultAxis (P::grainPosition), defaultAxis (P::grainSize) };

    return { defaultAxis (P::transpose), defaultAxis (P::filterCutoff) };
}

// x is repaired against the stored y, then y against the repaired x. An axis's parameter changes
// only if it is not offered, or if it is the y axis and both axes land on the same parameter.
PerformanceMapping sanitiseMappings (const PerformanceMapping& mapping, PlaybackMode mode) noexcept
{
    const auto offered = axisParametersFor (mode);
    const auto defaults = defaultMapping (mode);

    auto result = mapping;
    result.x = repairedAxis (result.x, result.y, defaults.x.parameter, offered);
    result.y = repairedAxis (result.y, result.x, defaults.y.parameter, offered);

    // Both axes can still match when both stored the same offered parameter. Example: grain mode,
    // both on chaos: y becomes grainPosition with its default range. If both were grainPosition, y
    // becomes grainSize.
    if (result.x.parameter == result.y.parameter)
    {
        const auto different = std::find_if (offered.begin(), offered.end(),
                                              [&] (SynthesisParameter p) { return p != result.x.parameter; });
        result.y = defaultAxis (different != offered.end() ? *different : defaults.y.parameter);
    }

    return result;
}

std::optional<PerformanceMapping> PerformanceMapping::fromMemberTolerantly (const nlohmann::json& object, std::string_view key)
{
    // A missing member gives none. A member that fails fromJson also gives none, so one bad
    // mapping does not fail the enclosing read.
    return readTolerantly ([&]() -> std::optional<PerformanceMapping>
    {
        const auto* member = findMember (object, key);

        if (member == nullptr)
            return std::nullopt;

        return fromJson (*member);
    });
}

} // namespace quillmere
