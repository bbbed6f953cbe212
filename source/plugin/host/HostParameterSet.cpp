// Builds the host's parameter objects from the host parameter table and moves plain values
// between them and sound snapshots.
#include "plugin/host/HostParameterSet.h"

#include "model/ParameterText.h"
#include "plugin/platform/Utf8Text.h"

#include <cmath>
#include <memory>

namespace quillmere::plugin
{
namespace
{

// The host's 0..1 follows the parameter's own curve, and whole-number parameters get an
// interval of 1 so hosts show and step them in whole units.
juce::NormalisableRange<float> rangeFor (SynthesisParameter p)
{
    // Float bounds for the host come from the parameter's own range.
    const auto bounds = parameterRange (p);

    // The first and third lambdas ignore start and end and defer to the parameter's functions. The
    // second clamps first, so any value at or beyond either bound maps to exactly 0 or 1.
    juce::NormalisableRange<float> range {
        static_cast<float> (bounds.min),
        static_cast<float> (bounds.max),
        [p] (float, float, float normalised)
        {
            return static_cast<float> (fromNormalisedConstrained (p, normalised));
        },
        [p] (float start, float end, float value)
        {
            if (value <= start)
                return 0.0f;

            if (value >= end)
                return 1.0f;

            return static_cast<float> (toNormalised (p, value));
        },
        [p] (float, float, float value)
        {
            return static_cast<float> (constrainValue (p, value));
        }
    };

    // With no step the range keeps its default interval and stays continuous.
    if (const auto step = stepFor (p))
        range.interval = static_cast<float> (*step);

    return range;
}

// Keeps the order of `texts`, so choice index i names texts[i].
juce::StringArray toStringArray (const std::vector<std::string>& texts)
{
    juce::StringArray result;

    for (const auto& text : texts)
        result.add (fromUtf8 (text));

    return result;
}

} // namespace

// Makes one host parameter per table row, in table order, and files it in the slot at the row's
// host index. The slot keeps non-owning pointers, and the processor owns the objects.
HostParameterSet::HostParameterSet (juce::AudioProcessor& processor)
{
    for (const auto& row : hostParameterTable())
    {
        const juce::ParameterID id { fromUtf8 (row.id), 1 };
        const auto name = fromUtf8 (hostParameterName (row));
        auto& slot = slots[static_cast<std::size_t> (row.hostIndex)];
        std::unique_ptr<juce::RangedAudioParameter> object;

        // Choice indices start at 0, so the range minimum is kept as an offset. A range of −2 to 2
        // with default 0 gives offset −2 and default index 2.
        if (row.kind == kHostKindParameter && isChoice (row.parameter))
        {
            const auto p = row.parameter;
            slot.choiceOffset = parameterRange (p).min;
            const auto defaultIndex = static_cast<int> (toInt64Saturating (defaultValue (p) - slot.choiceOffset));
            auto choice = std::make_unique<juce::AudioParameterChoice> (id, name, toStringArray (hostParameterChoices (row)),
                                                                        defaultIndex);
            slot.choiceParameter = choice.get();
            object = std::move (choice);
        }
        else if (row.kind == kHostKindParameter)
        {
            const auto p = row.parameter;
            // Host text goes both ways through the parameter's own formatting and through
            // parseHostValueText.
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withStringFromValueFunction ([p] (float value, int)
                                                                      { return fromUtf8 (valueText (p, value)); })
                                        .withValueFromStringFunction ([p] (const juce::String& text)
                                                                      { return parseHostValueText (p, text); });
            auto floatParameter = std::make_unique<juce::AudioParameterFloat> (id, name, rangeFor (p),
                                                                               static_cast<float> (defaultValue (p)),
                                                                               attributes);
            slot.floatParameter = floatParameter.get();
            object = std::move (floatParameter);
        }
        else if (row.kind == kHostKindFilterType)
        {
            auto choice = std::make_unique<juce::AudioParameterChoice> (id, name, toStringArray (hostParameterChoices (row)), 0);
            slot.choiceParameter = choice.get();
            object = std::move (choice);
        }
        else
        {
            // Starts on only for tempo-on rows and for layer 0's switch, and every other toggle
            // row starts off.
            const bool isOn = row.kind == kHostKindTempoOn || (row.kind == kHostKindLayerSwitch && row.layer == 0);
            auto toggle = std::make_unique<juce::AudioParameterBool> (id, name, isOn);
            slot.boolParameter = toggle.get();
            object = std::move (toggle);
        }

        slot.object = object.get();
        // Ownership passes to the processor after the raw pointer is stored in the slot.
        processor.addParameter (object.release());
    }
}

void HostParameterSet::readValues (std::span<float, kHostParameterCount> out) const noexcept
{
    for (int i = 0; i < kHostParameterCount; ++i)
        out[static_cast<std::size_t> (i)] = plainValue (i);
}

// Tries float, then choice, then bool. A choice adds the offset back: index 2 with offset −2 gives
// 0. An index out of range, or an empty slot, gives 0.
float HostParameterSet::plainValue (int hostIndex) const noexcept
{
    if (hostIndex < 0 || hostIndex >= kHostParameterCount)
        return 0.0f;

    const auto& slot = slots[static_cast<std::size_t> (hostIndex)];

    if (slot.floatParameter != nullptr)
        return slot.floatParameter->get();

    if (slot.choiceParameter != nullptr)
        return static_cast<float> (slot.choiceParameter->getIndex() + slot.choiceOffset);

    if (slot.boolParameter != nullptr)
        return slot.boolParameter->get() ? 1.0f : 0.0f;

    return 0.0f;
}

// A linear search of the table that returns the first matching parameter row, or nullptr when `p`
// has no host parameter.
juce::RangedAudioParameter* HostParameterSet::find (SynthesisParameter p) const noexcept
{
    for (const auto& row : hostParameterTable())
        if (row.kind == kHostKindParameter && row.parameter == p)
            return slots[static_cast<std::size_t> (row.hostIndex)].object;

    return nullptr;
}

juce::RangedAudioParameter* HostParameterSet::parameter (int hostIndex) const noexcept
{
    if (hostIndex < 0 || hostIndex >= kHostParameterCount)
        return nullptr;

    return slots[static_cast<std::size_t> (hostIndex)].object;
}

void HostParameterSet::writeValues (const SoundSnapshot& snapshot) noexcept
{
    // Host values already in float precision come back as the same normalised value, so the
    // tolerance only has to absorb the curve's float round trip.
    constexpr double kNormalisedTolerance = 1e-6;

    // Sets a host value only when it differs, so unchanged parameters send the host no
    // notification.
    for (const auto& row : hostParameterTable())
    {
        auto& slot = slots[static_cast<std::size_t> (row.hostIndex)];

        if (slot.object == nullptr)
            continue;

        const double value = hostParameterValue (snapshot, row) - slot.choiceOffset;
        const auto& range = slot.object->getNormalisableRange();
        // Snapping first brings an out-of-range snapshot value into range before it is normalised.
        const float target = range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (value)));
        const float current = slot.object->getValue();

        // Any comparison with NaN is false, so a NaN on either side forces a write.
        if (std::isnan (target) || std::isnan (current)
            || std::abs (static_cast<double> (current) - static_cast<double> (target)) > kNormalisedTolerance)
            slot.object->setValueNotifyingHost (target);
    }
}

float parseHostValueText (SynthesisParameter p, const juce::String& text)
{
    // Lower-casing lets "kHz", "KHZ" and "MS" match the unit tests below.
    const auto t = text.trim().toLowerCase();

    // Semitone texts carry the true minus sign U+2212, which the filter below would drop.
    const auto minusSign = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));
    // Keeps only digits, points and signs: "−12.5 dB" gives −12.5. "Down 50%" gives 50, the check
    // below negates it, and the percent step turns it into −0.5.
    double value = t.replace (minusSign, "-").retainCharacters ("0123456789.-+").getDoubleValue();

    // The flow direction says its sign in words: "Down 50%" is -0.5.
    if (t.startsWith ("down"))
        value = -value;

    // "kHz" is tested before "ms", and "ms" before "%": "2.5 kHz" gives 2500 and "250 ms" gives
    // 0.25.
    if (t.contains ("khz") || t.endsWithChar ('k'))
        value *= 1000.0;
    else if (t.endsWith ("ms"))
        value /= 1000.0;
    else if (t.endsWithChar ('%'))
        value /= 100.0;

    // Text outside the parameter's range is clamped, never refused.
    return static_cast<float> (constrainValue (p, value));
}

} // namespace quillmere::plugin
