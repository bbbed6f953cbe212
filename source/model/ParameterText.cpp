// The parameter texts: fixed tables of names, captions and choices, and the value formatter
// that writes numbers the way the C formatting functions do in the "C" locale.
#include "model/ParameterText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// How a value is turned into text.
enum class ValueRule
{
    // Every rule except choice turns the number straight into text; a percent row shows the value
    // times 100 with no decimals, so 0.456 reads "46%".
    percent,
    speedRatio,
    semitones,
    fadeTime,
    time,
    spawnRate,
    pitchSpread,
    width,
    frequency,
    tempo,
    // choice is the only rule whose output depends on the row's ChoiceList; valueText sends it to
    // choiceText, which picks the text from that list.
    choice,
    octaves,
    decibels,
    hertz,
    scanRatio,
    grains,
    custom,
    // wholeNumber, noteRange, motifSteps and sequenceNumber all round halves away from zero and
    // print an int64, differing only in the prefix and suffix around it.
    wholeNumber,
    noteRange,
    direction,
    motifSteps,
    sequenceNumber,
};

// Names a table of choice texts rather than a parameter, so several parameters can share one list
// (syncDivisions serves five); none marks a row without choices and yields an empty span.
enum class ChoiceList
{
    none,
    tempoSource,
    syncDivisions,
    // Not a table of its own: longChoices returns the first kGrainLengthDivisionCount entries of
    // kSyncDivisions for it.
    grainLengthDivisions,
    loopDivisions,
    scanMode,
    restart,
    sizeDensityLink,
    grainShape,
    pitchScale,
    pitchBehaviour,
    lfoWave,
    lfoDestination,
    spawnRateSync,
    timeSignature,
    metronomeSound,
    scaleRoot,
};

// One row per parameter, read through textsFor; choices defaults to none so only choice rows have
// to name a list.
struct ParameterTexts
{
    SynthesisParameter parameter;
    std::string_view displayName;
    std::string_view caption;
    ValueRule rule;
    // Read only through choiceListOf; for rows whose rule is not choice it stays none.
    ChoiceList choices = ChoiceList::none;
};

using R = ValueRule;
using C = ChoiceList;

// Rows must stay in enumerator order because textsFor indexes by number, so grainSizeSync (97)
// comes last here even though allParameters walks it right after 69. Captions repeat across rows;
// knobLabel adds a layer or LFO prefix to some of them.
constexpr std::array<ParameterTexts, kParameterCount> kTexts { {
    { P::speed, "Speed", "SPEED", R::speedRatio },
    { P::transpose, "Pitch", "PITCH", R::semitones },
    { P::gain, "Master Level", "MASTER", R::percent },
    { P::loopFadeIn, "Fade In", "FADE IN", R::fadeTime },
    { P::loopFadeOut, "Fade Out", "FADE OUT", R::fadeTime },
    { P::loopCrossfade, "Crossfade", "X-FADE", R::time },
    { P::grainSize, "Grain Length", "LENGTH", R::time },
    { P::grainDensity, "Spawn Rate", "SPAWN RATE", R::spawnRate },
    { P::grainPosition, "Grain Position", "POSITION", R::percent },
    { P::grainPositionJitter, "Position Jitter", "JITTER", R::percent },
    { P::grainPitchJitter, "Pitch Variation", "PITCH VAR", R::pitchSpread },
    { P::stereoSpread, "Stereo Spread", "SPREAD", R::width },
    { P::motionSmoothing, "Smooth", "SMOOTH", R::percent },
    { P::regionLevel, "Region Level", "LEVEL", R::percent },
    { P::filterCutoff, "Filter Cutoff", "CUTOFF", R::frequency },
    { P::filterResonance, "Filter Resonance", "RESO", R::percent },
    { P::delayTime, "Delay Time", "TIME", R::time },
    { P::delayFeedback, "Delay Feedback", "FEEDBACK", R::percent },
    { P::delayMix, "Delay Mix", "D. MIX", R::percent },
    { P::reverbSize, "Reverb Room", "ROOM", R::percent },
    { P::reverbDecay, "Reverb Decay", "DECAY", R::time },
    { P::reverbMix, "Reverb Mix", "R. MIX", R::percent },
    { P::grainReverse, "Reverse", "REVERSE", R::percent },
    { P::grainSizeVariation, "Length Variation", "LENGTH VAR", R::percent },
    { P::grainAttack, "Grain Attack", "ATTACK", R::percent },
    { P::grainRelease, "Grain Release", "RELEASE", R::percent },
    { P::chaos, "Chaos", "CHAOS", R::percent },
    { P::noteAttack, "Note Attack", "N. ATTACK", R::time },
    { P::noteRelease, "Note Release", "N. RELEASE", R::time },
    { P::tempo, "Tempo", "TEMPO", R::tempo },
    { P::tempoSource, "Follow Host Tempo", "HOST TEMPO", R::choice, C::tempoSource },
    { P::delaySync, "Delay Sync", "TIME", R::choice, C::syncDivisions },
    { P::noteDecay, "Note Decay", "N. DECAY", R::time },
    { P::noteSustain, "Note Sustain", "N. SUSTAIN", R::percent },
    { P::filterAttack, "Filter Attack", "F. ATTACK", R::time },
    { P::filterDecay, "Filter Decay", "F. DECAY", R::time },
    { P::filterSustain, "Filter Sustain", "F. SUSTAIN", R::percent },
    { P::filterRelease, "Filter Release", "F. RELEASE", R::time },
    { P::filterEnvelope, "Filter Envelope", "F. ENV", R::octaves },
    { P::driveAmount, "Drive", "DRIVE", R::decibels },
    { P::driveMix, "Drive Mix", "DRIVE MIX", R::percent },
    { P::chorusRate, "Chorus Rate", "C. RATE", R::hertz },
    { P::chorusDepth, "Chorus Depth", "C. DEPTH", R::percent },
    { P::chorusMix, "Chorus Mix", "C. MIX", R::percent },
    { P::scanMode, "Scan", "SCAN", R::choice, C::scanMode },
    { P::scanRate, "Scan Speed", "SPEED", R::scanRatio },
    { P::scanSync, "Scan Sync", "SPEED", R::choice, C::syncDivisions },
    { P::scanRetrigger, "Scan Restart", "SCAN RESET", R::choice, C::restart },
    { P::grainTimingJitter, "Time Scatter", "TIME SCATTER", R::percent },
    { P::grainSync, "Spawn Rate", "SPAWN RATE", R::choice, C::syncDivisions },
    { P::overlapMode, "Size And Density Link", "LINK", R::choice, C::sizeDensityLink },
    { P::grainOverlap, "Overlap", "OVERLAP", R::grains },
    { P::grainShape, "Grain Shape", "SHAPE", R::choice, C::grainShape },
    { P::grainPitchMode, "Pitch Scale", "SCALE", R::choice, C::pitchScale },
    { P::pitchBehavior, "Pitch Behavior", "BEHAVIOR", R::choice, C::pitchBehaviour },
    { P::grainPitchMask, "Custom Intervals", "INTERVALS", R::custom },
    { P::lfo1Shape, "LFO 1 Wave", "WAVE", R::choice, C::lfoWave },
    { P::lfo1Target, "LFO 1 Destination", "LFO 1", R::choice, C::lfoDestination },
    { P::lfo1Rate, "LFO 1 Rate", "RATE", R::hertz },
    { P::lfo1Depth, "LFO 1 Depth", "DEPTH", R::percent },
    { P::lfo1Sync, "LFO 1 Sync", "RATE", R::choice, C::syncDivisions },
    { P::lfo1Retrigger, "LFO 1 Restart", "LFO 1 RESET", R::choice, C::restart },
    { P::lfo2Shape, "LFO 2 Wave", "WAVE", R::choice, C::lfoWave },
    { P::lfo2Target, "LFO 2 Destination", "LFO 2", R::choice, C::lfoDestination },
    { P::lfo2Rate, "LFO 2 Rate", "RATE", R::hertz },
    { P::lfo2Depth, "LFO 2 Depth", "DEPTH", R::percent },
    { P::lfo2Sync, "LFO 2 Sync", "RATE", R::choice, C::syncDivisions },
    { P::lfo2Retrigger, "LFO 2 Restart", "LFO 2 RESET", R::choice, C::restart },
    { P::loopSync, "Loop Sync", "SPEED", R::choice, C::loopDivisions },
    { P::spawnSync, "Spawn Rate Sync", "SPAWN SYNC", R::choice, C::spawnRateSync },
    { P::grainLevelVariation, "Level Variation", "LEVEL VAR", R::percent },
    { P::chorusVoices, "Chorus Voices", "VOICES", R::wholeNumber },
    { P::diffusionAmount, "Diffusion", "DIFFUSE", R::percent },
    { P::diffusionSize, "Diffusion Size", "SIZE", R::percent },
    { P::layerMainPitch, "Main Layer Pitch", "PITCH", R::semitones },
    { P::layerMainLevel, "Main Layer Level", "LEVEL", R::percent },
    { P::layerMainWidth, "Main Layer Width", "WIDTH", R::width },
    { P::layerAirPitch, "Air Layer Pitch", "PITCH", R::semitones },
    { P::layerAirLevel, "Air Layer Level", "LEVEL", R::percent },
    { P::layerAirWidth, "Air Layer Width", "WIDTH", R::width },
    { P::layerBodyPitch, "Body Layer Pitch", "PITCH", R::semitones },
    { P::layerBodyLevel, "Body Layer Level", "LEVEL", R::percent },
    { P::layerBodyWidth, "Body Layer Width", "WIDTH", R::width },
    { P::layerShimmerPitch, "Shimmer Layer Pitch", "PITCH", R::semitones },
    { P::layerShimmerLevel, "Shimmer Layer Level", "LEVEL", R::percent },
    { P::layerShimmerWidth, "Shimmer Layer Width", "WIDTH", R::width },
    { P::metronomeMeter, "Time Signature", "METER", R::choice, C::timeSignature },
    { P::metronomeSound, "Metronome Sound", "CLICK", R::choice, C::metronomeSound },
    { P::metronomeLevel, "Metronome Level", "CLICK LEVEL", R::percent },
    { P::pitchRoot, "Scale Root", "ROOT", R::choice, C::scaleRoot },
    { P::pitchRange, "Note Range", "RANGE", R::noteRange },
    { P::pitchVariation, "Note Variation", "VARIATION", R::percent },
    { P::pitchDirection, "Flow Direction", "DIRECTION", R::direction },
    { P::pitchStability, "Melodic Stability", "STABILITY", R::percent },
    { P::motifLength, "Motif Steps", "STEPS", R::motifSteps },
    { P::pitchSeed, "Pitch Sequence", "SEQUENCE", R::sequenceNumber },
    { P::pitchRetrigger, "Pitch Sequence Restart", "PITCH RESET", R::choice, C::restart },
    { P::grainSizeSync, "Grain Length Sync", "LENGTH", R::choice, C::grainLengthDivisions },
} };

// The table is indexed by enumerator, so a row out of place would silently rename a knob.
constexpr bool tableIsInIndexOrder()
{
    // Compares every row, so a row that is out of place fails, and so does a row left out, whose
    // default-initialised parameter 0 cannot match any index but the first.
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (static_cast<std::size_t> (kTexts[i].parameter) != i)
            return false;

    return true;
}

// Evaluated at compile time, so a reordered or dropped row stops the build instead of renaming a
// knob at run time.
static_assert (tableIsInIndexOrder());

// Points into the static table, or gives nullptr for a number outside 0..kParameterCount-1; each
// caller below checks for null and falls back to an empty text, no choices or a percent text.
const ParameterTexts* textsFor (SynthesisParameter p) noexcept
{
    // Reads the signed underlying value, so a negative enumerator is caught by the range test
    // instead of wrapping to a huge index.
    const auto index = static_cast<std::int32_t> (p);

    if (index < 0 || index >= kParameterCount)
        return nullptr;

    return &kTexts[static_cast<std::size_t> (index)];
}

//==============================================================================
using Texts = std::span<const std::string_view>;

// choiceText maps stored 0 to "Internal" and 1 to "Host".
constexpr std::string_view kTempoSources[] { "Internal", "Host" };
// Shared by every rate that follows the tempo; grain lengths stop at "1 bar".
constexpr std::string_view kSyncDivisions[] { "Free", "1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8",
                                              "1/8D", "1/4", "1/2", "1 bar", "2 bars", "4 bars" };
// Entries 0..10 of kSyncDivisions, "Free" through "1 bar", so grain-length choices keep the same
// indices as the other sync choices and simply leave out "2 bars" and "4 bars".
constexpr std::size_t kGrainLengthDivisionCount = 11;
// A list of its own: index 1 here is "1/4", not "1/64" as in kSyncDivisions.
constexpr std::string_view kLoopDivisions[] { "Free", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };
constexpr std::string_view kScanModes[] { "Off", "Loop", "Ping-pong", "One-shot" };
constexpr std::string_view kRestarts[] { "Free", "Note" };
constexpr std::string_view kSizeDensityLinks[] { "Free", "Size \u2192 Rate", "Rate \u2192 Size" };
constexpr std::string_view kGrainShapes[] { "Hann", "Triangle", "Exp", "Bell", "Flat", "Sine", "Decay", "Swell" };
// The long and short pitch-scale lists have to keep the same length and order, since choicesFor
// and shortChoicesFor pick from them with one stored index; only "Pentatonic" is shortened.
constexpr std::string_view kPitchScales[] { "Off", "Chromatic", "Major", "Minor", "Pentatonic", "Fifths", "Octaves", "Custom" };
constexpr std::string_view kPitchScalesShort[] { "Off", "Chromatic", "Major", "Minor", "Penta", "Fifths", "Octaves", "Custom" };
constexpr std::string_view kPitchBehaviours[] { "Fixed", "Random", "Flow", "Melodic", "Motif" };
// Index order matches LfoShape in ParameterChoices.h; choiceText uses the short list, so a stored
// 4 reads "S&H".
constexpr std::string_view kLfoWaves[] { "Sine", "Triangle", "Saw", "Square", "Sample & hold", "Smooth random" };
constexpr std::string_view kLfoWavesShort[] { "Sine", "Triangle", "Saw", "Square", "S&H", "Random" };
// Index order matches LfoTarget, so stored 9 is "Grain attack" here and "Attack" in the short
// list.
constexpr std::string_view kLfoDestinations[] { "Off", "Position", "Length", "Spawn rate", "Pitch",
                                                "Pan", "Cutoff", "Level", "Position jitter", "Grain attack" };
constexpr std::string_view kLfoDestinationsShort[] { "Off", "Position", "Length", "Spawn", "Pitch",
                                                     "Pan", "Cutoff", "Level", "Jitter", "Attack" };
constexpr std::string_view kSpawnRateSyncs[] { "Free", "Synced" };
// Stored 0 is "2/4", so "4/4" sits at index 2.
constexpr std::string_view kTimeSignatures[] { "2/4", "3/4", "4/4", "5/4", "6/8", "7/8", "12/8" };
constexpr std::string_view kMetronomeSounds[] { "Click", "Kick", "Clap", "Hat", "Rim", "Cowbell", "Beep" };
constexpr std::string_view kScaleRoots[] { "C", "C\u266F", "D", "D\u266F", "E", "F",
                                           "F\u266F", "G", "G\u266F", "A", "A\u266F", "B" };

// Every span points at static storage, so the views stay valid for the whole program; each
// enumerator has a case, and the return after the switch covers a value cast outside the enum.
Texts longChoices (ChoiceList list) noexcept
{
    switch (list)
    {
        case C::none:                 return {};
        case C::tempoSource:          return kTempoSources;
        case C::syncDivisions:        return kSyncDivisions;
        // first() gives a view over the shared array, so nothing is copied.
        case C::grainLengthDivisions: return Texts (kSyncDivisions).first (kGrainLengthDivisionCount);
        case C::loopDivisions:        return kLoopDivisions;
        case C::scanMode:             return kScanModes;
        case C::restart:              return kRestarts;
        case C::sizeDensityLink:      return kSizeDensityLinks;
        case C::grainShape:           return kGrainShapes;
        case C::pitchScale:           return kPitchScales;
        case C::pitchBehaviour:       return kPitchBehaviours;
        case C::lfoWave:              return kLfoWaves;
        case C::lfoDestination:       return kLfoDestinations;
        case C::spawnRateSync:        return kSpawnRateSyncs;
        case C::timeSignature:        return kTimeSignatures;
        case C::metronomeSound:       return kMetronomeSounds;
        case C::scaleRoot:            return kScaleRoots;
    }

    return {};
}

// Only three lists have short forms; every other list, none included, falls back to its long
// texts, so a caller can always ask for the short form.
Texts shortChoices (ChoiceList list) noexcept
{
    switch (list)
    {
        case C::pitchScale:     return kPitchScalesShort;
        case C::lfoWave:        return kLfoWavesShort;
        case C::lfoDestination: return kLfoDestinationsShort;
        default:                return longChoices (list);
    }
}

// A parameter outside the table has no row and therefore no choices.
ChoiceList choiceListOf (SynthesisParameter p) noexcept
{
    const auto* texts = textsFor (p);
    return texts != nullptr ? texts->choices : C::none;
}

// Copies the static views into owned strings for callers that keep them.
std::vector<std::string> toStrings (Texts texts)
{
    return { texts.begin(), texts.end() };
}

//==============================================================================
constexpr std::array<std::string_view, kLayerCount> kLayerNames { "MAIN", "AIR", "BODY", "SHIMMER" };

// Row i holds one layer's pitch, level and width, in the order of kLayerNames, so the row index
// found by layerOf is also the index of the layer's name.
constexpr std::array<std::array<SynthesisParameter, 3>, kLayerCount> kLayerParameters { {
    { P::layerMainPitch, P::layerMainLevel, P::layerMainWidth },
    { P::layerAirPitch, P::layerAirLevel, P::layerAirWidth },
    { P::layerBodyPitch, P::layerBodyLevel, P::layerBodyWidth },
    { P::layerShimmerPitch, P::layerShimmerLevel, P::layerShimmerWidth },
} };

// Linear search over the layer rows; returns the row for layerAirLevel as 1, and nullopt for any
// parameter outside the layers.
std::optional<std::size_t> layerOf (SynthesisParameter p) noexcept
{
    for (std::size_t layer = 0; layer < kLayerParameters.size(); ++layer)
        for (auto member : kLayerParameters[layer])
            if (member == p)
                return layer;

    return std::nullopt;
}

// A sync parameter stands in for its rate knob when synced, so it carries that knob's label.
std::optional<SynthesisParameter> rateParameterOfSync (SynthesisParameter p) noexcept
{
    // Seven sync parameters map to a rate knob; none of the rate knobs is itself a sync parameter,
    // so knobLabel recurses at most once. loopSync maps to speed, so it is labelled "SPEED".
    switch (p)
    {
        case P::delaySync:     return P::delayTime;
        case P::scanSync:      return P::scanRate;
        case P::grainSync:     return P::grainDensity;
        case P::lfo1Sync:      return P::lfo1Rate;
        case P::lfo2Sync:      return P::lfo2Rate;
        case P::loopSync:      return P::speed;
        case P::grainSizeSync: return P::grainSize;
        default:               return std::nullopt;
    }
}

//==============================================================================
// Builds one value text within the bound of the 64-byte buffer that the C formatting
// functions were given: at most 63 bytes, and a character that does not fit whole is left
// out rather than cut, so the text stays valid UTF-8.
class ValueTextBuilder
{
public:
    // Copies as much of piece as fits. After a cut it backs up while the first byte left out is a
    // continuation byte, dropping the partial character together with its lead byte: a three-byte
    // character with two bytes of room gives count 2, then 1, then 0, and nothing is written.
    ValueTextBuilder& append (std::string_view piece) noexcept
    {
        // length never exceeds kCapacity, so the subtraction cannot wrap; once the buffer is full
        // every later append adds nothing.
        auto count = std::min (piece.size(), kCapacity - length);

        if (count < piece.size())
            while (count > 0 && isContinuationByte (piece[count]))
                --count;

        for (std::size_t i = 0; i < count; ++i)
            bytes[length + i] = piece[i];

        length += count;
        return *this;
    }

    // As "%.<precision>f", or "%+.<precision>f" with forcePlusSign.
    ValueTextBuilder& appendFixed (double x, int precision, bool forcePlusSign = false) noexcept
    {
        // Large enough for any double in fixed notation at the precisions used here, so the
        // conversion never fails; what does not fit the text is cut by append.
        std::array<char, 1 + (std::numeric_limits<double>::max_exponent10 + 1) + 1 + kMaxPrecision> digits {};
        // Precision is capped at kMaxPrecision, which keeps the digits buffer large enough; a
        // request for 3 decimals would print 2.
        const auto result = std::to_chars (digits.data(), digits.data() + digits.size(), x,
                                           std::chars_format::fixed, std::min (precision, kMaxPrecision));

        // On failure the number is left out, while a unit appended after it still appears.
        if (result.ec != std::errc {})
            return *this;

        const std::string_view text (digits.data(), static_cast<std::size_t> (result.ptr - digits.data()));

        // to_chars writes a minus sign for any negative value, even one that rounds to zero, so
        // -0.01 at one decimal prints "-0.0" and gets no plus; zero and positive values get "+".
        if (forcePlusSign && ! text.starts_with ('-'))
            append ("+");

        return append (text);
    }

    // Written as a sign and an unsigned magnitude, so the smallest int64 needs no negation.
    ValueTextBuilder& appendInteger (std::int64_t n) noexcept
    {
        // Uses an ASCII hyphen, unlike semitoneText, which writes the minus sign itself.
        if (n < 0)
            append ("-");

        return appendMagnitude (n);
    }

    ValueTextBuilder& appendMagnitude (std::int64_t n) noexcept
    {
        std::array<char, std::numeric_limits<std::uint64_t>::digits10 + 1> digits {};
        // 20 characters hold the largest uint64, 18446744073709551615, so the conversion always
        // fits.
        const auto result = std::to_chars (digits.data(), digits.data() + digits.size(), magnitudeOf (n));
        return append ({ digits.data(), static_cast<std::size_t> (result.ptr - digits.data()) });
    }

    std::string toString() const { return { bytes.data(), length }; }

    // Negation happens on the unsigned value modulo 2^64, so INT64_MIN gives 9223372036854775808
    // without signed overflow; -5 becomes 2^64 - 5 as bits, and 0 minus that is 5.
    static std::uint64_t magnitudeOf (std::int64_t n) noexcept
    {
        const auto bits = static_cast<std::uint64_t> (n);
        return n < 0 ? 0 - bits : bits;
    }

private:
    // 63 bytes of text, that is a 64-byte buffer less its terminator; toString uses length, so no
    // terminator is stored.
    static constexpr std::size_t kCapacity = 63;
    static constexpr int kMaxPrecision = 2;

    static bool isContinuationByte (char c) noexcept
    {
        return (static_cast<unsigned char> (c) & 0xC0u) == 0x80u;
    }

    std::array<char, kCapacity> bytes {};
    std::size_t length = 0;
};

// Number and unit share one builder, so when a huge number fills the capacity it is the unit that
// is cut.
std::string fixedText (double x, int precision, std::string_view unit, bool forcePlusSign = false)
{
    return ValueTextBuilder().appendFixed (x, precision, forcePlusSign).append (unit).toString();
}

std::string prefixedFixedText (std::string_view prefix, double x, int precision, std::string_view unit)
{
    return ValueTextBuilder().append (prefix).appendFixed (x, precision).append (unit).toString();
}

std::string percentText (double x)
{
    return fixedText (x * 100.0, 0, "%");
}

// The whole number a value shows as: rounded with halves away from zero, and saturated,
// so NaN and values beyond the int64 range still give a number.
std::int64_t roundedWholeNumber (double x) noexcept
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3; toInt64Saturating then turns NaN
    // into 0.
    return toInt64Saturating (std::round (x));
}

// The sign is chosen from the rounded number, so -0.4 rounds to 0 and reads "0 st" with no sign,
// while -7.6 gives -8 and reads the minus sign followed by "8 st".
std::string semitoneText (double x)
{
    const auto n = roundedWholeNumber (x);
    ValueTextBuilder text;

    if (n > 0)
        text.append ("+");
    else if (n < 0)
        text.append ("\u2212");

    return text.appendMagnitude (n).append (" st").toString();
}

std::string wholeNumberText (double x, std::string_view prefix, std::string_view suffix)
{
    return ValueTextBuilder().append (prefix).appendInteger (roundedWholeNumber (x)).append (suffix).toString();
}

std::string spawnRateText (double x)
{
    // One decimal below 10 and none from 10 up: 4.26 reads "4.3/s" and 12.4 reads "12/s".
    return fixedText (x, x < 10.0 ? 1 : 0, "/s");
}

std::string frequencyText (double x)
{
    // 999.4 reads "999 Hz"; from 999.5 the kHz branch takes over, so 999.5 reads "1.0 kHz" rather
    // than "1000 Hz", and from 9950 the decimal is dropped, so 12000 reads "12 kHz".
    if (x < 999.5)
        return fixedText (x, 0, " Hz");

    return fixedText (x / 1000.0, x < 9950.0 ? 1 : 0, " kHz");
}

std::string widthText (double x)
{
    // These thresholds are exactly where percentText would print "0%" (0.004 gives 0.4) or "100%"
    // (0.996 gives 99.6), so the two ends get words instead.
    if (x < 0.005)
        return "Centered";

    if (x > 0.995)
        return "Wide";

    return percentText (x);
}

std::string directionText (double x)
{
    // NaN reads as the centre, like the stored default it would be constrained to.
    if (! (std::abs (x) >= 0.005))
        return "Both";

    // -0.25 reads "Down 25%" and 0.5 reads "Up 50%".
    return prefixedFixedText (x > 0.0 ? "Up " : "Down ", std::abs (x) * 100.0, 0, "%");
}

} // namespace

//==============================================================================
std::string displayName (SynthesisParameter p)
{
    // Empty for a parameter outside the table.
    const auto* texts = textsFor (p);
    return texts != nullptr ? std::string (texts->displayName) : std::string();
}

std::string shortCaption (SynthesisParameter p)
{
    const auto* texts = textsFor (p);
    return texts != nullptr ? std::string (texts->caption) : std::string();
}

// Sync parameters take their rate knob's label, so lfo1Sync reads "LFO 1 RATE"; layer parameters
// get the layer name, so layerAirLevel reads "AIR LEVEL". The LFO destination and restart rows
// already carry "LFO 1" or "LFO 2" in their captions and get no prefix.
std::string knobLabel (SynthesisParameter p)
{
    if (const auto rate = rateParameterOfSync (p))
        return knobLabel (*rate);

    auto caption = shortCaption (p);

    if (const auto layer = layerOf (p))
        return std::string (kLayerNames[*layer]) + " " + caption;

    switch (p)
    {
        case P::lfo1Shape:
        case P::lfo1Rate:
        case P::lfo1Depth:
            return "LFO 1 " + caption;

        case P::lfo2Shape:
        case P::lfo2Rate:
        case P::lfo2Depth:
            return "LFO 2 " + caption;

        default:
            return caption;
    }
}

// Long texts, and an empty vector for any parameter whose row has no choice list.
std::vector<std::string> choicesFor (SynthesisParameter p)
{
    return toStrings (longChoices (choiceListOf (p)));
}

std::vector<std::string> shortChoicesFor (SynthesisParameter p)
{
    return toStrings (shortChoices (choiceListOf (p)));
}

// Rounds, then clamps to the list, so 1.6 picks index 2, a value past the end shows the last
// choice, and a negative value or NaN shows the first. The readers in ParameterChoices take the
// integer part instead.
std::string choiceText (SynthesisParameter p, double value)
{
    const auto choices = shortChoices (choiceListOf (p));

    if (choices.empty())
        return {};

    const auto last = static_cast<std::int64_t> (choices.size()) - 1;
    const auto index = std::clamp (roundedWholeNumber (value), std::int64_t { 0 }, last);
    return std::string (choices[static_cast<std::size_t> (index)]);
}

std::string timeText (double seconds)
{
    // Each threshold sits half a display step below the change of unit, so 0.0995 s reads
    // "100 ms" rather than "99.5 ms" and 0.9995 s "1.00 s" rather than "1000 ms".
    if (seconds < 0.0995)
        return fixedText (seconds * 1000.0, 1, " ms");

    // 0.0123 s takes the branch above and reads "12.3 ms"; 0.25 s reads "250 ms" here, and 2.5 s
    // reads "2.50 s" below.
    if (seconds < 0.9995)
        return fixedText (seconds * 1000.0, 0, " ms");

    return fixedText (seconds, 2, " s");
}

std::string valueText (SynthesisParameter p, double x)
{
    // A parameter outside the table falls back to a percent text, as does the return after the
    // switch for a rule value outside the enum.
    const auto* texts = textsFor (p);

    if (texts == nullptr)
        return percentText (x);

    switch (texts->rule)
    {
        case R::percent:        return percentText (x);
        // 1.5 reads "1.50×".
        case R::speedRatio:     return fixedText (x, 2, "\u00D7");
        case R::semitones:      return semitoneText (x);
        // Below half a millisecond a fade shows a bare "0" instead of timeText's tenths of a
        // millisecond, such as "0.4 ms".
        case R::fadeTime:       return x < 0.0005 ? std::string ("0") : timeText (x);
        case R::time:           return timeText (x);
        case R::spawnRate:      return spawnRateText (x);
        // Below 0.05 a bare "0" is shown rather than "±0.0"; 2.34 reads "±2.3", with no unit.
        case R::pitchSpread:    return x < 0.05 ? std::string ("0") : prefixedFixedText ("\u00B1", x, 1, {});
        case R::width:          return widthText (x);
        case R::frequency:      return frequencyText (x);
        case R::tempo:          return fixedText (x, 1, " BPM");
        case R::choice:         return choiceText (p, x);
        // Forced plus sign: 1.5 reads "+1.5 oct".
        case R::octaves:        return fixedText (x, 1, " oct", true);
        case R::decibels:       return fixedText (x, 1, " dB");
        case R::hertz:          return fixedText (x, 2, " Hz");
        // 1 reads "+1.00×"; -0.5 reads "-0.50×" with the hyphen from to_chars.
        case R::scanRatio:      return fixedText (x, 2, "\u00D7", true);
        case R::grains:         return fixedText (x, 1, " grains");
        // The same text for any value; the value itself is never shown.
        case R::custom:         return "Custom";
        case R::wholeNumber:    return wholeNumberText (x, {}, {});
        // 12 reads "±12 st", 4 in motifSteps reads "4 steps" and 7 in sequenceNumber reads "#7".
        case R::noteRange:      return wholeNumberText (x, "\u00B1", " st");
        case R::direction:      return directionText (x);
        case R::motifSteps:     return wholeNumberText (x, {}, " steps");
        case R::sequenceNumber: return wholeNumberText (x, "#", {});
    }

    return percentText (x);
}

//==============================================================================
namespace
{
// Parallel to the names below: index i of both arrays describes the same filter type, and the key
// is what filterTypeFromKey matches exactly.
constexpr std::array<std::string_view, 4> kFilterTypeKeys { "off", "lowPass", "bandPass", "highPass" };
constexpr std::array<std::string_view, 4> kFilterTypeNames { "Off", "Low-pass", "Band-pass", "High-pass" };

// Any int outside 0..3 maps to index 0, so filterTypeKey(7) gives "off".
std::size_t filterTypeIndex (int filterType) noexcept
{
    return filterType >= 0 && filterType < static_cast<int> (kFilterTypeKeys.size())
             ? static_cast<std::size_t> (filterType)
             : 0;
}
} // namespace

std::string filterTypeKey (int filterType)
{
    return std::string (kFilterTypeKeys[filterTypeIndex (filterType)]);
}

std::string filterTypeName (int filterType)
{
    return std::string (kFilterTypeNames[filterTypeIndex (filterType)]);
}

// Exact, case-sensitive match: "lowpass" gives nullopt. For 0..3 it is the inverse of
// filterTypeKey.
std::optional<int> filterTypeFromKey (std::string_view key)
{
    for (std::size_t i = 0; i < kFilterTypeKeys.size(); ++i)
        if (kFilterTypeKeys[i] == key)
            return static_cast<int> (i);

    return std::nullopt;
}

// Every value other than 1 is written as "loop", so playbackModeFromKey(playbackModeKey(5)) gives
// 0.
std::string playbackModeKey (int playbackMode)
{
    return playbackMode == 1 ? "grain" : "loop";
}

// Only the two exact keys are accepted; anything else, the empty string included, gives nullopt.
std::optional<int> playbackModeFromKey (std::string_view key)
{
    if (key == "loop")
        return 0;

    if (key == "grain")
        return 1;

    return std::nullopt;
}

// A reference to a static array, valid for the whole program; the names are in the same order as
// the rows of layerParameters.
const std::array<std::string_view, kLayerCount>& layerNames() noexcept
{
    return kLayerNames;
}

const std::array<std::array<SynthesisParameter, 3>, kLayerCount>& layerParameters() noexcept
{
    return kLayerParameters;
}

} // namespace quillmere
