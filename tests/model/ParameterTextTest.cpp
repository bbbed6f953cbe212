// Tests of the parameter texts: exact texts at the edges of every rule, value texts against
// the C library's own formatting, choice lists against the catalog's ranges, and UTF-8.
#include "model/ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using namespace quillmere;
using P = SynthesisParameter;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Strict UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF and no sequence cut short at the end.
bool isValidUtf8 (std::string_view text)
{
    std::size_t i = 0;

    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;

        // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up
        // would start values past U+10FFFF. A continuation byte in lead position also reaches the
        // final else.
        if (lead < 0x80)       { length = 1; codePoint = lead; }
        else if (lead >= 0xC2 && lead <= 0xDF) { length = 2; codePoint = lead & 0x1Fu; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; codePoint = lead & 0x0Fu; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; codePoint = lead & 0x07u; }
        else return false;

        // A lead that promises more bytes than remain is a cut-short sequence. For example, a lone
        // 0xE2 as the last byte fails here.
        if (i + length > text.size())
            return false;

        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);

            if ((next & 0xC0u) != 0x80u)
                return false;

            // Each continuation byte adds its low six bits below the bits gathered so far.
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }

        // The lead range already rules out overlong two-byte forms. This check refuses overlong
        // three- and four-byte forms, surrogates and code points past U+10FFFF. For example, E0 80
        // 80 decodes to 0, which is below 0x800, so it is refused.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
            return false;

        i += length;
    }

    return true;
}

// Prints the parameter's underlying integer, so failure messages identify it even for values
// outside the catalog, such as 98 or -1.
std::string nameOf (P p)
{
    return std::to_string (static_cast<int> (p));
}

// Builds a vector from the catalog's list so the loops below get a concrete container of every
// parameter.
std::vector<P> everyParameter()
{
    const auto& all = allParameters();
    return { all.begin(), all.end() };
}

// Values at which every value text is looked at: ordinary ones, every threshold of the
// rules, and the ones no constrained value reaches.
std::vector<double> probeValues (P p)
{
    const auto range = parameterRange (p);
    // Besides the parameter's own min, max, default and midpoint, the list holds signed zeros and
    // halves for rounding. It also holds values at the unit changes of time and frequency, and
    // magnitudes near 1e58 where fixed formats come close to the 63-byte bound. Last come the
    // extremes of double, NaN and both infinities.
    std::vector<double> values { range.min, range.max, defaultValue (p), 0.5 * (range.min + range.max),
                                 0.0, -0.0, -0.5, 0.5, 1.5, -2.5, 0.0005, 0.0995, 0.9995, 999.5, 9950.0,
                                 1e58, -1e58, 2e58, -2e58, 1e300, -1e300, std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::lowest(), std::numeric_limits<double>::denorm_min(),
                                 kNaN, -kNaN, kInfinity, -kInfinity };
    return values;
}

//==============================================================================
enum class Form
{
    value,
    knobLabel,
    displayName,
    choice,      // entry [value] of choicesFor
    shortChoice, // entry [value] of shortChoicesFor
};

// Sends each form to its own text function, so one case table can mix value texts, labels, names
// and both choice lists. The value matters only to the value and choice forms.
std::string textOf (Form form, P p, double value)
{
    const auto entry = [value] (const std::vector<std::string>& list) {
        // The value is truncated to an index, so 4.0 picks entry 4. An index past the list gives a
        // marker text that never equals an expected text, so the case fails visibly instead of
        // reading out of bounds.
        const auto index = static_cast<std::size_t> (value);
        return index < list.size() ? list[index] : std::string ("<no entry>");
    };

    switch (form)
    {
        case Form::value:       return valueText (p, value);
        case Form::knobLabel:   return knobLabel (p);
        case Form::displayName: return displayName (p);
        case Form::choice:      return entry (choicesFor (p));
        case Form::shortChoice: return entry (shortChoicesFor (p));
    }

    // Reached only for a Form outside its enumerators; it returns an empty text.
    return {};
}

TEST (ParameterText, TextsAtTheEdgesOfEachRule)
{
    struct Case
    {
        Form form;
        P parameter;
        double value;
        std::string_view expected;
    };

    // Each row fixes a form, a parameter, a value and the exact expected text. Label and name rows
    // pass 0.0 because those forms ignore the value. The rows outside the catalog, 98 and -1, show
    // that an unknown parameter falls back to the percent rule and to empty names.
    const Case cases[] {
        // Time: thresholds half a display step below each change of unit.
        { Form::value, P::grainSize, 0.0994, "99.4 ms" },
        { Form::value, P::grainSize, 0.0995, "100 ms" },
        { Form::value, P::grainSize, 0.9994, "999 ms" },
        { Form::value, P::grainSize, 0.9995, "1.00 s" },
        { Form::value, P::grainSize, 2.0, "2.00 s" },
        { Form::value, P::reverbDecay, 15.0, "15.00 s" },
        { Form::value, P::loopFadeIn, 0.00049, "0" },
        { Form::value, P::loopFadeIn, 0.0005, "0.5 ms" },
        { Form::value, P::loopFadeOut, 4.0, "4.00 s" },
        // Frequency.
        { Form::value, P::filterCutoff, 20.0, "20 Hz" },
        { Form::value, P::filterCutoff, 999.4, "999 Hz" },
        { Form::value, P::filterCutoff, 999.5, "1.0 kHz" },
        { Form::value, P::filterCutoff, 9949.0, "9.9 kHz" },
        { Form::value, P::filterCutoff, 9950.0, "10 kHz" },
        { Form::value, P::filterCutoff, 20000.0, "20 kHz" },
        // Spawn rate and pitch spread.
        { Form::value, P::grainDensity, 9.99, "10.0/s" },
        { Form::value, P::grainDensity, 10.0, "10/s" },
        { Form::value, P::grainDensity, 1.0, "1.0/s" },
        { Form::value, P::grainPitchJitter, 0.0499, "0" },
        { Form::value, P::grainPitchJitter, 0.05, "\u00B1" "0.1" },
        { Form::value, P::grainPitchJitter, 12.0, "\u00B1" "12.0" },
        // Width.
        { Form::value, P::stereoSpread, 0.0049, "Centered" },
        { Form::value, P::stereoSpread, 0.01, "1%" },
        { Form::value, P::stereoSpread, 0.995, "100%" },
        { Form::value, P::stereoSpread, 0.9951, "Wide" },
        { Form::value, P::layerBodyWidth, 0.0, "Centered" },
        { Form::value, P::layerShimmerWidth, 0.7, "70%" },
        // Direction.
        { Form::value, P::pitchDirection, -0.0049, "Both" },
        { Form::value, P::pitchDirection, 0.0049, "Both" },
        { Form::value, P::pitchDirection, 0.5, "Up 50%" },
        { Form::value, P::pitchDirection, -1.0, "Down 100%" },
        // Semitones: the minus sign, and hyphen-minus everywhere else.
        { Form::value, P::transpose, -0.5, "\u2212" "1 st" },
        { Form::value, P::transpose, 0.49, "0 st" },
        { Form::value, P::transpose, 12.96, "+13 st" },
        { Form::value, P::layerBodyPitch, -12.0, "\u2212" "12 st" },
        { Form::value, P::layerShimmerPitch, 7.0, "+7 st" },
        { Form::value, P::lfo1Depth, -0.5, "-50%" },
        { Form::value, P::gain, 1.2, "120%" },
        { Form::value, P::gain, 0.25, "25%" },
        // Fixed formats with a forced sign, and printf's rounding of exact ties to even.
        { Form::value, P::filterEnvelope, 0.0, "+0.0 oct" },
        { Form::value, P::filterEnvelope, -8.0, "-8.0 oct" },
        { Form::value, P::scanRate, 0.0, "+0.00\u00D7" },
        { Form::value, P::scanRate, -2.0, "-2.00\u00D7" },
        { Form::value, P::speed, 1.0, "1.00\u00D7" },
        { Form::value, P::tempo, 97.5, "97.5 BPM" },
        { Form::value, P::driveAmount, 12.25, "12.2 dB" },
        { Form::value, P::chorusRate, 0.125, "0.12 Hz" },
        { Form::value, P::lfo2Rate, 0.13, "0.13 Hz" },
        { Form::value, P::grainOverlap, 2.0, "2.0 grains" },
        // Choices: short forms, clamped indices, ranges not applied.
        { Form::value, P::scanMode, 9.0, "One-shot" },
        { Form::value, P::scanMode, -1.0, "Off" },
        { Form::value, P::scanMode, kNaN, "Off" },
        { Form::value, P::grainPitchMode, 4.0, "Penta" },
        { Form::choice, P::grainPitchMode, 4.0, "Pentatonic" },
        { Form::value, P::lfo1Shape, 4.0, "S&H" },
        { Form::choice, P::lfo1Shape, 4.0, "Sample & hold" },
        { Form::shortChoice, P::lfo2Target, 8.0, "Jitter" },
        { Form::choice, P::lfo2Target, 8.0, "Position jitter" },
        { Form::value, P::overlapMode, 1.0, "Size \u2192 Rate" },
        { Form::value, P::pitchRoot, 1.0, "C\u266F" },
        { Form::value, P::pitchRoot, 10.6, "B" },
        { Form::value, P::grainSync, 0.0, "Free" },
        { Form::value, P::grainSizeSync, 12.0, "1 bar" },
        { Form::value, P::delaySync, 12.0, "4 bars" },
        { Form::value, P::loopSync, 7.0, "16 bars" },
        { Form::value, P::metronomeMeter, 2.0, "4/4" },
        { Form::value, P::tempoSource, 0.5, "Host" },
        // Whole numbers, rounded with halves away from zero.
        { Form::value, P::pitchSeed, 129.987, "#130" },
        { Form::value, P::motifLength, 3.5, "4 steps" },
        { Form::value, P::pitchRange, 12.5, "\u00B1" "13 st" },
        { Form::value, P::chorusVoices, 2.5, "3" },
        { Form::value, P::chorusVoices, -2.5, "-3" },
        { Form::value, P::grainPitchMask, 145.0, "Custom" },
        { Form::value, P::grainPitchMask, kNaN, "Custom" },
        // Knob labels and display names.
        { Form::knobLabel, P::lfo1Sync, 0.0, "LFO 1 RATE" },
        { Form::knobLabel, P::loopSync, 0.0, "SPEED" },
        { Form::knobLabel, P::lfo1Target, 0.0, "LFO 1" },
        { Form::knobLabel, P::layerBodyWidth, 0.0, "BODY WIDTH" },
        { Form::knobLabel, P::layerShimmerPitch, 0.0, "SHIMMER PITCH" },
        { Form::knobLabel, P::lfo2Depth, 0.0, "LFO 2 DEPTH" },
        { Form::knobLabel, P::lfo2Retrigger, 0.0, "LFO 2 RESET" },
        { Form::knobLabel, P::grainSizeSync, 0.0, "LENGTH" },
        { Form::knobLabel, P::grainSync, 0.0, "SPAWN RATE" },
        { Form::knobLabel, P::delaySync, 0.0, "TIME" },
        { Form::knobLabel, P::scanSync, 0.0, "SPEED" },
        { Form::knobLabel, P::loopCrossfade, 0.0, "X-FADE" },
        { Form::displayName, P::layerShimmerWidth, 0.0, "Shimmer Layer Width" },
        { Form::displayName, P::overlapMode, 0.0, "Size And Density Link" },
        { Form::displayName, P::pitchRetrigger, 0.0, "Pitch Sequence Restart" },
        // Outside the catalog: empty names, the percent rule.
        { Form::value, static_cast<P> (98), 0.5, "50%" },
        { Form::value, static_cast<P> (-1), -0.25, "-25%" },
        { Form::displayName, static_cast<P> (98), 0.0, "" },
        { Form::knobLabel, static_cast<P> (-1), 0.0, "" },
    };

    // EXPECT, not ASSERT, so every mismatching row is reported in one run.
    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.form, c.parameter, c.value), c.expected)
            << "parameter " << nameOf (c.parameter) << " at " << c.value;
}

// Whole-number texts at NaN, the infinities and beyond the int64 range: saturated like
// every other conversion of a value to an integer, and the smallest int64 printed whole.
TEST (ParameterText, WholeNumbersOfValuesNoIntegerHolds)
{
    struct Case
    {
        P parameter;
        double value;
        std::string_view expected;
    };

    // Whole-number texts saturate. NaN gives 0, values at or above 2^63 give the int64 maximum,
    // and values at or below -2^63 give the minimum. For example, 1e300 prints
    // +9223372036854775807. -9223372036854775808.0 is the int64 minimum exactly, and transpose
    // prints it with U+2212 in place of the hyphen.
    const Case cases[] {
        { P::transpose, kNaN, "0 st" },
        { P::transpose, -kInfinity, "\u2212" "9223372036854775808 st" },
        { P::transpose, 1e300, "+9223372036854775807 st" },
        { P::transpose, -9223372036854775808.0, "\u2212" "9223372036854775808 st" },
        { P::layerAirPitch, kInfinity, "+9223372036854775807 st" },
        { P::chorusVoices, kNaN, "0" },
        { P::chorusVoices, -1e300, "-9223372036854775808" },
        { P::pitchSeed, -kInfinity, "#-9223372036854775808" },
        { P::pitchSeed, 9223372036854775808.0, "#9223372036854775807" },
        { P::pitchRange, kInfinity, "\u00B1" "9223372036854775807 st" },
        { P::motifLength, kNaN, "0 steps" },
        { P::scanMode, kInfinity, "One-shot" },
        { P::scanMode, -kInfinity, "Off" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (valueText (c.parameter, c.value), c.expected)
            << "parameter " << nameOf (c.parameter) << " at " << c.value;
}

// The C library's formatting is the reference for every fixed-format rule. This process
// never calls setlocale, so snprintf runs in the "C" locale here; its 64-byte buffer is the
// same bound, except that a character cut in half at the end is left out whole.
TEST (ParameterText, FixedFormatsMatchTheCLibrary)
{
    struct Case
    {
        P parameter;
        const char* format;
        double scale;
    };

    // Each row pairs a parameter with the printf format its value text must match and a scale
    // applied before formatting. Gain and LFO depth are stored as fractions, so 0.25 is scaled to
    // 25 and prints as 25%.
    const Case cases[] {
        { P::speed, "%.2f\u00D7", 1.0 },
        { P::tempo, "%.1f BPM", 1.0 },
        { P::filterEnvelope, "%+.1f oct", 1.0 },
        { P::driveAmount, "%.1f dB", 1.0 },
        { P::chorusRate, "%.2f Hz", 1.0 },
        { P::lfo1Rate, "%.2f Hz", 1.0 },
        { P::scanRate, "%+.2f\u00D7", 1.0 },
        { P::grainOverlap, "%.1f grains", 1.0 },
        { P::gain, "%.0f%%", 100.0 },
        { P::lfo2Depth, "%.0f%%", 100.0 },
    };

    const auto cFormatted = [] (const char* format, double x) {
        char buffer[64];
        // snprintf writes at most 63 characters and a terminator, cutting a longer text wherever
        // the byte count ends, even inside a multi-byte character.
        std::snprintf (buffer, sizeof (buffer), format, x);
        std::string text (buffer);

        // Drop a multi-byte character that the bound cut short.
        if (! isValidUtf8 (text))
        {
            // First strip the trailing continuation bytes, then the lead byte they belonged to.
            // For example, if the bound keeps only the first byte of ×, no continuation byte
            // trails, and the next step removes that lone lead byte.
            while (! text.empty() && (static_cast<unsigned char> (text.back()) & 0xC0u) == 0x80u)
                text.pop_back();

            if (! text.empty() && static_cast<unsigned char> (text.back()) >= 0xC0u)
                text.pop_back();
        }

        return text;
    };

    // A fixed seed gives the same 4000 random values on every run, so a failure repeats exactly.
    std::mt19937_64 random (20240611);
    std::uniform_real_distribution<double> wide (-1000.0, 1000.0);
    std::uniform_int_distribution<int> hundredths (-100000, 100000);

    // 0.125 and 0.375 are exact binary ties, which printf rounds to even (0.12 and 0.38). 2.675
    // and 1.005 are decimal ties that double cannot hold exactly. 1e56 to 1e60 push the integer
    // part up to and past the 63-byte bound.
    std::vector<double> values { 0.0, -0.0, 0.125, 0.375, 2.675, 1.005, -0.05, 0.05, 0.25, 0.35, 0.45,
                                 1e15, 1e56, 1e57, 1e58, 2e58, 1e59, 1e60, -1e58, -2e58, 1e300, -1e300,
                                 std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                 kNaN, -kNaN, kInfinity, -kInfinity };

    for (int i = 0; i < 2000; ++i)
    {
        values.push_back (wide (random));
        values.push_back (hundredths (random) / 1000.0 + 0.0005); // near ties of the last digit
    }

    // ASSERT stops at the first mismatch, since one wrong rule would otherwise fail for thousands
    // of values in a row.
    for (const auto& c : cases)
        for (auto x : values)
            ASSERT_EQ (valueText (c.parameter, x), cFormatted (c.format, x * c.scale))
                << "parameter " << nameOf (c.parameter) << " at " << x;

    // 59 digits and ".00" leave one byte of the bound, too few for the two bytes of "×".
    EXPECT_EQ (valueText (P::speed, 2e58).size(), 62u);
    // 2e58 prints 59 digits, and with ".00" that makes 62 bytes. The two-byte × cannot fit in the
    // one byte left, so it is left out whole instead of leaving half a character.
    EXPECT_TRUE (valueText (P::speed, 2e58).ends_with (".00"));
}

TEST (ParameterText, SemitoneTextsCarryTheMinusSignAndNoOtherTextDoes)
{
    const auto text = valueText (P::transpose, -1.0);
    // Seven bytes: the three-byte U+2212 sign followed by the four bytes of "1 st".
    ASSERT_EQ (text.size(), 7u);
    EXPECT_EQ (static_cast<unsigned char> (text[0]), 0xE2);
    EXPECT_EQ (static_cast<unsigned char> (text[1]), 0x88);
    EXPECT_EQ (static_cast<unsigned char> (text[2]), 0x92);
    EXPECT_EQ (text.substr (3), "1 st");

    // A parameter counts as semitone-valued if it is transpose or the first column of a layer row.
    // LayerTable checks that the rows are ordered pitch, level, width.
    const auto isSemitoneParameter = [] (P p) {
        for (const auto& layer : layerParameters())
            if (layer[0] == p)
                return true;

        return p == P::transpose;
    };

    // Each other parameter is probed at every probe value, negatives included, and must never
    // produce U+2212. Negative texts elsewhere use the hyphen-minus, as in "-50%".
    for (auto p : everyParameter())
    {
        if (isSemitoneParameter (p))
            continue;

        for (auto x : probeValues (p))
            EXPECT_EQ (valueText (p, x).find ("\u2212"), std::string::npos)
                << "parameter " << nameOf (p) << " at " << x;
    }
}

//==============================================================================
TEST (ParameterText, EveryChoiceParameterHasOneEntryPerStoredValue)
{
    int choiceParameters = 0;

    for (auto p : everyParameter())
    {
        const auto choices = choicesFor (p);
        const auto shortChoices = shortChoicesFor (p);

        if (! isChoice (p))
        {
            EXPECT_TRUE (choices.empty()) << nameOf (p);
            EXPECT_TRUE (shortChoices.empty()) << nameOf (p);
            EXPECT_EQ (choiceText (p, 0.0), "") << nameOf (p);
            continue;
        }

        ++choiceParameters;
        const auto range = parameterRange (p);
        // A choice stores whole indices up to its range max, so a max of 3 needs 4 entries. The
        // cast truncates, so this count holds only if max is whole.
        const auto entries = static_cast<std::size_t> (range.max) + 1;
        EXPECT_EQ (choices.size(), entries) << nameOf (p);
        EXPECT_EQ (shortChoices.size(), entries) << nameOf (p);

        // The value text of every stored value is its short choice.
        for (auto index = static_cast<int> (range.min); index <= static_cast<int> (range.max); ++index)
            EXPECT_EQ (valueText (p, index), shortChoices[static_cast<std::size_t> (index)]) << nameOf (p);
    }

    // Exactly 25 catalog parameters are choices, so adding or removing one changes this count.
    EXPECT_EQ (choiceParameters, 25);
    // Out-of-catalog parameters, above and below the enumerators, get empty choice lists.
    EXPECT_TRUE (choicesFor (static_cast<P> (98)).empty());
    EXPECT_TRUE (shortChoicesFor (static_cast<P> (-7)).empty());
}

TEST (ParameterText, EveryTextIsValidUtf8WithinTheBound)
{
    std::vector<std::string> texts;

    for (auto p : everyParameter())
    {
        const auto name = displayName (p);
        const auto caption = shortCaption (p);
        const auto label = knobLabel (p);

        EXPECT_FALSE (name.empty()) << nameOf (p);
        EXPECT_FALSE (caption.empty()) << nameOf (p);
        // A knob label may put words before the caption but must end with it.
        EXPECT_TRUE (label.ends_with (caption)) << nameOf (p);

        // Captions are upper case; display names start every word with a capital or digit.
        for (auto c : caption)
            EXPECT_FALSE (c >= 'a' && c <= 'z') << caption;

        // A word starts at index 0 or after a space, and its first byte must be A to Z or 0 to 9.
        // So "Size And Density Link" passes, but a lower-case "and" would fail.
        for (std::size_t i = 0; i < name.size(); ++i)
        {
            const bool startsWord = i == 0 || name[i - 1] == ' ';
            const bool capitalOrDigit = (name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= '0' && name[i] <= '9');
            EXPECT_TRUE (! startsWord || capitalOrDigit) << name;
        }

        texts.insert (texts.end(), { name, caption, label });

        for (auto& choice : choicesFor (p))
            texts.push_back (choice);

        for (auto& choice : shortChoicesFor (p))
            texts.push_back (choice);

        for (auto x : probeValues (p))
            texts.push_back (valueText (p, x));
    }

    // n runs from -1 to 4 so the texts include one value below and one above the filter types 0 to
    // 3. Those out-of-range values fall back to "off", and playback modes other than 1 fall back
    // to "loop".
    for (int n = -1; n <= 4; ++n)
        texts.insert (texts.end(), { filterTypeKey (n), filterTypeName (n), playbackModeKey (n) });

    for (auto name : layerNames())
        texts.emplace_back (name);

    for (const auto& text : texts)
    {
        EXPECT_TRUE (isValidUtf8 (text)) << text;
        // 63 bytes is the bound of a 64-byte buffer less its terminator, the same bound
        // FixedFormatsMatchTheCLibrary applies to value texts.
        EXPECT_LE (text.size(), 63u) << text;
    }
}

//==============================================================================
TEST (ParameterText, FilterTypeAndPlaybackModeWords)
{
    struct FilterCase
    {
        int type;
        std::string_view key;
        std::string_view name;
    };

    // Types 4 and -1 lie outside 0 to 3 and fall back to "off" for both key and name.
    const FilterCase filterCases[] {
        { 0, "off", "Off" },
        { 1, "lowPass", "Low-pass" },
        { 2, "bandPass", "Band-pass" },
        { 3, "highPass", "High-pass" },
        { 4, "off", "Off" },
        { -1, "off", "Off" },
    };

    for (const auto& c : filterCases)
    {
        EXPECT_EQ (filterTypeKey (c.type), c.key) << c.type;
        EXPECT_EQ (filterTypeName (c.type), c.name) << c.type;
    }

    struct KeyCase
    {
        std::string_view key;
        std::optional<int> filterType;
        std::optional<int> playbackMode;
    };

    // Key lookup is exact, so "lowpass", "Grain" and "grain " find nothing because of case,
    // spelling or a trailing space. The name "Low-pass" is not a key, the empty key matches
    // neither set, and each key belongs to only one of the two sets.
    const KeyCase keyCases[] {
        { "off", 0, std::nullopt },
        { "lowPass", 1, std::nullopt },
        { "bandPass", 2, std::nullopt },
        { "highPass", 3, std::nullopt },
        { "lowpass", std::nullopt, std::nullopt },
        { "Low-pass", std::nullopt, std::nullopt },
        { "loop", std::nullopt, 0 },
        { "grain", std::nullopt, 1 },
        { "Grain", std::nullopt, std::nullopt },
        { "grain ", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };

    for (const auto& c : keyCases)
    {
        EXPECT_EQ (filterTypeFromKey (c.key), c.filterType) << '"' << c.key << '"';
        EXPECT_EQ (playbackModeFromKey (c.key), c.playbackMode) << '"' << c.key << '"';
    }

    // Only 1 maps to "grain". The other values shown, including 2 and -1, give "loop".
    EXPECT_EQ (playbackModeKey (1), "grain");
    EXPECT_EQ (playbackModeKey (0), "loop");
    EXPECT_EQ (playbackModeKey (2), "loop");
    EXPECT_EQ (playbackModeKey (-1), "loop");
}

TEST (ParameterText, LayerTable)
{
    const std::array<std::string_view, 4> names { "MAIN", "AIR", "BODY", "SHIMMER" };
    const std::array<std::string_view, 4> titleNames { "Main", "Air", "Body", "Shimmer" };
    const std::array<std::array<P, 3>, 4> parameters { {
        { P::layerMainPitch, P::layerMainLevel, P::layerMainWidth },
        { P::layerAirPitch, P::layerAirLevel, P::layerAirWidth },
        { P::layerBodyPitch, P::layerBodyLevel, P::layerBodyWidth },
        { P::layerShimmerPitch, P::layerShimmerLevel, P::layerShimmerWidth },
    } };
    const std::array<std::string_view, 3> members { "PITCH", "LEVEL", "WIDTH" };
    const std::array<std::string_view, 3> titleMembers { "Pitch", "Level", "Width" };

    EXPECT_EQ (layerNames(), names);
    EXPECT_EQ (layerParameters(), parameters);

    for (std::size_t layer = 0; layer < 4; ++layer)
    {
        for (std::size_t member = 0; member < 3; ++member)
        {
            const auto p = parameters[layer][member];
            // Knob labels join the upper-case layer and member words with a space. Display names
            // put " Layer " between the title-case words, so layer 3, member 0 gives "SHIMMER
            // PITCH" and "Shimmer Layer Pitch".
            EXPECT_EQ (knobLabel (p), std::string (names[layer]) + " " + std::string (members[member]));
            EXPECT_EQ (displayName (p), std::string (titleNames[layer]) + " Layer " + std::string (titleMembers[member]));
        }
    }
}

} // namespace
