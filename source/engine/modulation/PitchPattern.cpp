// Scales and the per-cloud pitch pattern.
//
// Every seed's sound depends on the order in which random draws are taken, so it is fixed
// here (each "draw" is one Xorshift64::next(), a fresh u in [0, 1)):
//   reset:    the motif is regenerated (below); nothing else draws.
//   motif generation, per step from the first generated step to the last:
//             1. size draw (v = 1.65 u), 2. sign draw; both are taken even when the size is 0.
//   "Fixed":  no draw.
//   "Random": 1. change draw (skipped on the first call after a reset, which always changes);
//             when changing with two or more candidates: 2. index draw, 3. a re-pick draw only
//             when the index names the current offset. With one candidate nothing more.
//   "Flow":   with one candidate no draw; else 1. step-size draw (weighted choice),
//             2. up/down draw.
//   "Melodic": with one candidate no draw; else 1. one draw for the weighted choice.
//   "Motif":  no draw for the step itself; after the last step of a cycle, the mutation:
//             1. mutate draw (stop unless below the variation), 2. kind draw; then either
//             3. step index draw, 4. +/-1 draw (a step moves), or, when the transposition is
//             0, 3. size draw f = trunc(2u), 4. sign draw (a return to 0 takes no more draws).
//   A weighted choice always takes its draw, even when every weight is 0.
#include "engine/modulation/PitchPattern.h"

#include "model/ParameterBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillmere
{

namespace
{
    // Zero is the one state xorshift never leaves. The seed below is the one seed whose
    // scrambled state is 0, so it takes the generator's usual non-zero start instead.
    constexpr std::uint64_t kGoldenState = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t kZeroStateSeed = 0xC2560D19DBD59536ull;
    // The ASCII bytes of "pitchgen": keeps pattern streams apart from the clouds' own streams.
    constexpr std::uint64_t kPatternStreamSalt = 0x706974636867656Eull;

    constexpr int kSemitonesPerOctave = 12;

    // Semitone values beyond this are not pitches; the quantiser leaves them alone rather
    // than overflow its integer search.
    constexpr double kLargestQuantizedSemitones = 1.0e12;

    int pitchClassOf (std::int64_t semitones) noexcept
    {
        const auto pc = semitones % kSemitonesPerOctave;
        return static_cast<int> (pc < 0 ? pc + kSemitonesPerOctave : pc);
    }

    bool allows (PitchClassMask mask, std::int64_t semitones) noexcept
    {
        return ((mask >> pitchClassOf (semitones)) & 1u) != 0;
    }

    int narrowToInt (std::int64_t value) noexcept
    {
        return static_cast<int> (std::clamp<std::int64_t> (value,
                                                           std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max()));
    }

    // Integer part of a parameter value (NaN gives 0).
    std::int64_t integerPart (double value) noexcept
    {
        return toInt64Saturating (value);
    }

    // Nearest whole number, halves away from zero, as llround does, but NaN gives 0 and
    // out-of-range values saturate instead of being undefined.
    std::int64_t roundedValue (double value) noexcept
    {
        return toInt64Saturating (std::round (value));
    }

    PitchPatternSettings clampedSettings (PitchPatternSettings settings) noexcept
    {
        settings.range = std::clamp (settings.range, kMinPatternRange, kMaxPatternRange);
        settings.motifLength = std::clamp (settings.motifLength, kMinMotifLength, kMaxMotifLength);
        return settings;
    }

    // How consonant an interval (any number of semitones) sounds, by its interval class.
    double consonance (int interval) noexcept
    {
        switch (pitchClassOf (interval))
        {
            case 0: return 1.0;
            case 7: return 0.85;
            case 3:
            case 4: return 0.7;
            case 5: return 0.5;
            case 8:
            case 9: return 0.45;
            case 2: return 0.4;
            default: return 0.3;
        }
    }
} // namespace

PitchClassMask scaleMask (int scaleIndex, std::int64_t customMask, int root) noexcept
{
    PitchClassMask base = kAllPitchClasses;

    switch (scaleIndex)
    {
        case 2: base = 0xAB5; break; // "Major"
        case 3: base = 0x5AD; break; // "Minor"
        case 4: base = 0x295; break; // "Pentatonic"
        case 5: base = 0x081; break; // "Fifths"
        case 6: base = 0x001; break; // "Octaves"
        case 7:                      // "Custom": an empty mask still allows the unison
            base = static_cast<PitchClassMask> (static_cast<std::uint64_t> (customMask) & kAllPitchClasses);
            if (base == 0)
                base = 1;
            break;
        default: break;              // "Off", "Chromatic"
    }

    if (scaleIndex < 1 || scaleIndex > 4)
        return base;

    const auto shift = pitchClassOf (root);
    return ((base << shift) | (base >> (kSemitonesPerOctave - shift))) & kAllPitchClasses;
}

int patternRoot (int scaleIndex, int pitchRoot, int pitchClass) noexcept
{
    if (scaleIndex < 1 || scaleIndex > 4)
        return 0;

    return pitchClassOf (static_cast<std::int64_t> (pitchRoot) - pitchClass);
}

PitchPatternSettings buildPitchPatternSettings (const RegionParameters& region, int pitchClass) noexcept
{
    PitchPatternSettings settings;

    const auto scale = narrowToInt (integerPart (region.grainPitchMode));
    const auto pitchRoot = narrowToInt (integerPart (region.pitchRoot));
    const auto root = patternRoot (scale, pitchRoot, pitchClass);

    settings.scaleIndex = scale;
    settings.quantizeMask = scaleMask (scale, integerPart (region.grainPitchMask), root);
    // Without a scale the pattern still moves through all twelve pitch classes and its
    // "Melodic" consonance still hears the chosen root.
    settings.patternMask = scale < 1 ? kAllPitchClasses : settings.quantizeMask;
    settings.patternRoot = scale < 1 ? patternRoot (1, pitchRoot, pitchClass) : root;

    const auto mode = roundedValue (region.pitchBehavior);
    settings.mode = mode >= kPatternFixed && mode <= kPatternMotif ? static_cast<int> (mode) : kPatternFixed;

    settings.range = static_cast<int> (std::clamp<std::int64_t> (roundedValue (region.pitchRange),
                                                                 kMinPatternRange, kMaxPatternRange));
    settings.variation = region.pitchVariation;
    settings.direction = region.pitchDirection;
    settings.stability = region.pitchStability;
    settings.motifLength = static_cast<int> (std::clamp<std::int64_t> (roundedValue (region.motifLength),
                                                                       kMinMotifLength, kMaxMotifLength));

    const auto seed = roundedValue (region.pitchSeed);
    settings.seed = seed < 0 ? 0u : static_cast<std::uint64_t> (seed);
    settings.retrigger = region.pitchRetrigger >= 0.5;
    return settings;
}

double quantizeToScale (double x, PitchClassMask mask, bool enabled) noexcept
{
    if (! enabled || ! (std::abs (x) < kLargestQuantizedSemitones))
        return x;

    const auto m = static_cast<std::int64_t> (std::round (x));
    auto best = x;
    auto bestDistance = std::numeric_limits<double>::infinity();

    // Ascending with a strict comparison, so the lower of two equally near notes wins.
    for (auto n = m - kSemitonesPerOctave; n <= m + kSemitonesPerOctave; ++n)
    {
        if (! allows (mask, n))
            continue;

        const auto distance = std::abs (static_cast<double> (n) - x);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = static_cast<double> (n);
        }
    }

    return best;
}

//==============================================================================
PitchPattern::PitchPattern (const PitchPatternSettings& settings) noexcept
    : settings_ (clampedSettings (settings))
{
    buildCandidates();
    reset();
}

void PitchPattern::reset() noexcept
{
    random_.state = settings_.seed == kZeroStateSeed ? kGoldenState
                                                     : (settings_.seed * kGoldenState) ^ kPatternStreamSalt;
    current_ = candidates_[static_cast<std::size_t> (nearestCandidateIndex (0))];
    firstCall_ = true;
    walkDirection_ = 1;
    lastStep_ = 0;
    motifPosition_ = 0;
    motifTransposition_ = 0;
    motifSteps_.fill (0);
    generateMotif (1);
}

void PitchPattern::applySettings (const PitchPatternSettings& incoming) noexcept
{
    const auto settings = clampedSettings (incoming);

    if (settings == settings_)
        return;

    const auto previous = settings_;
    settings_ = settings;

    if (settings.patternMask != previous.patternMask || settings.range != previous.range)
    {
        buildCandidates();
        current_ = candidates_[static_cast<std::size_t> (nearestCandidateIndex (current_))];
    }

    if (settings.seed != previous.seed)
        reset();
    else if (settings.motifLength > previous.motifLength)
        generateMotif (previous.motifLength);

    motifPosition_ %= settings_.motifLength;
}

int PitchPattern::next() noexcept
{
    switch (settings_.mode)
    {
        case kPatternRandom: stepRandom(); break;
        case kPatternFlow: stepFlow(); break;
        case kPatternMelodic: stepMelodic(); break;
        case kPatternMotif: stepMotif(); break;
        default: current_ = 0; break;
    }

    firstCall_ = false;
    return current_;
}

//==============================================================================
void PitchPattern::buildCandidates() noexcept
{
    candidateCount_ = 0;

    for (int i = -settings_.range; i <= settings_.range; ++i)
        if (allows (settings_.patternMask, i))
            candidates_[static_cast<std::size_t> (candidateCount_++)] = i;

    if (candidateCount_ > 0)
        return;

    // Nothing in range: the one allowed interval nearest the unison, below before above.
    int fallback = 0;

    for (int distance = 1; distance <= kSemitonesPerOctave && fallback == 0; ++distance)
    {
        if (allows (settings_.patternMask, -distance))
            fallback = -distance;
        else if (allows (settings_.patternMask, distance))
            fallback = distance;
    }

    candidates_[0] = fallback;
    candidateCount_ = 1;
}

int PitchPattern::nearestCandidateIndex (int offset) const noexcept
{
    int best = 0;

    for (int i = 1; i < candidateCount_; ++i)
        if (std::abs (candidates_[static_cast<std::size_t> (i)] - offset)
            < std::abs (candidates_[static_cast<std::size_t> (best)] - offset))
            best = i;

    return best;
}

int PitchPattern::weightedChoice (const double* weights, int count) noexcept
{
    const auto u = random_.next();

    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += std::max (0.0, weights[i]);

    if (! (sum > 0.0))
        return 0;

    const auto v = u * sum;
    double running = 0.0;

    for (int i = 0; i < count; ++i)
    {
        running += std::max (0.0, weights[i]);
        if (v - running < 0.0)
            return i;
    }

    return count - 1;
}

void PitchPattern::stepRandom() noexcept
{
    const auto n = candidateCount_;
    const auto changes = firstCall_ || random_.next() < 0.15 + 0.85 * settings_.variation;

    if (! changes)
        return;

    if (n < 2)
    {
        current_ = candidates_[0];
        return;
    }

    auto j = std::min (n - 1, static_cast<int> (random_.next() * n));

    // A change always lands somewhere new: skip over the current offset to one of the others.
    if (candidates_[static_cast<std::size_t> (j)] == current_)
        j = (static_cast<int> (random_.next() * (n - 1)) + j + 1) % n;

    current_ = candidates_[static_cast<std::size_t> (j)];
}

void PitchPattern::stepFlow() noexcept
{
    const auto n = candidateCount_;

    if (n < 2)
    {
        current_ = candidates_[0];
        return;
    }

    const auto a = nearestCandidateIndex (current_);
    const auto variation = settings_.variation;
    // After a leap of 3 or more the walk takes small steps and tends to turn back.
    const auto afterLeap = lastStep_ >= 3;

    const double stepWeights[] = {
        0.05 + 0.35 * (1.0 - variation),
        1.0,
        afterLeap ? 0.0 : 0.2 + 0.6 * variation,
        afterLeap ? 0.0 : 0.04 + 0.3 * variation,
        afterLeap ? 0.0 : 0.12 * variation,
    };
    const auto e = weightedChoice (stepWeights, 5);

    double upProbability = 0.0;

    if (afterLeap)
    {
        upProbability = walkDirection_ > 0 ? 0.2 : 0.8;
    }
    else
    {
        // The direction setting biases the walk, and the walk keeps some momentum.
        upProbability = 0.5 + 0.4 * std::clamp (settings_.direction, -1.0, 1.0);
        upProbability = walkDirection_ > 0 ? upProbability + (1.0 - upProbability) * 0.3
                                           : upProbability - upProbability * 0.3;
    }

    auto sign = random_.next() < upProbability ? 1 : -1;
    auto index = a + e * sign;

    if (index < 0 || index > n - 1)
    {
        index = std::clamp (a - e * sign, 0, n - 1);
        sign = -sign;
    }

    if (e > 0)
    {
        walkDirection_ = sign;
        lastStep_ = e;
    }

    current_ = candidates_[static_cast<std::size_t> (index)];
}

void PitchPattern::stepMelodic() noexcept
{
    const auto n = candidateCount_;

    if (n < 2)
    {
        current_ = candidates_[0];
        return;
    }

    const auto g = std::clamp (settings_.stability, 0.0, 1.0);
    const auto h = std::clamp (settings_.variation, 0.0, 1.0);
    const auto c = current_;
    const auto root = settings_.patternRoot;
    const auto currentConsonance = consonance (c - root);
    const auto spread = static_cast<double> (std::max (1, settings_.range));

    std::array<double, kMaxPatternCandidates> weights {};

    for (int i = 0; i < n; ++i)
    {
        const auto k = candidates_[static_cast<std::size_t> (i)];
        const auto d = std::abs (c - k);
        const auto candidateConsonance = consonance (k - root);

        // Steps are preferred over repeats and thirds; leaps fade with their size, less so
        // at high variation.
        double r = 0.0;
        if (d == 0)
            r = 0.5;
        else if (d <= 2)
            r = 1.0;
        else if (d <= 4)
            r = 0.55;
        else
            r = std::exp (-(d - 5) / (4.0 * h + 1.5)) * (h + 0.3) * 0.3;

        r *= g * candidateConsonance + (1.0 - g);

        // A dissonant note tends to resolve by step to a more consonant one.
        if (currentConsonance < 0.6 && d >= 1 && d <= 2 && candidateConsonance > currentConsonance)
            r *= 2.0 * g + 1.0;

        // Offsets far from the played pitch are less likely, more so when stable.
        const auto x = k / spread;
        weights[static_cast<std::size_t> (i)] = std::exp (-(x * x) * (g + 0.5)) * r;
    }

    current_ = candidates_[static_cast<std::size_t> (weightedChoice (weights.data(), n))];
}

void PitchPattern::stepMotif() noexcept
{
    const auto n = candidateCount_;
    const auto length = settings_.motifLength;
    const auto unison = nearestCandidateIndex (0);
    const auto step = motifSteps_[static_cast<std::size_t> (motifPosition_ % length)];
    const auto index = std::min (n - 1, std::max (0, motifTransposition_ + step + unison));

    current_ = candidates_[static_cast<std::size_t> (index)];

    if (++motifPosition_ >= length)
    {
        motifPosition_ = 0;
        mutateMotif();
    }
}

void PitchPattern::generateMotif (int fromStep) noexcept
{
    for (int k = std::max (1, fromStep); k < settings_.motifLength; ++k)
    {
        const auto v = 1.65 * random_.next();
        const auto size = v < 0.2 ? 0 : (v < 1.2 ? 1 : 2);
        const auto up = random_.next() < 0.5;
        const auto previous = motifSteps_[static_cast<std::size_t> (k - 1)];
        motifSteps_[static_cast<std::size_t> (k)] = std::clamp (previous + (up ? size : -size), -4, 4);
    }
}

void PitchPattern::mutateMotif() noexcept
{
    const auto variation = settings_.variation;

    if (! (random_.next() < variation))
        return;

    const auto length = settings_.motifLength;

    if (random_.next() >= variation / 4 && length >= 2)
    {
        // Nudge one step other than the first, which always stays on the pattern's unison.
        const auto j = (static_cast<int> (random_.next() * (length - 1)) % (length - 1)) + 1;
        const auto delta = random_.next() < 0.5 ? 1 : -1;
        auto& moved = motifSteps_[static_cast<std::size_t> (j)];
        moved = std::clamp (moved + delta, -5, 5);
    }
    else if (motifTransposition_ != 0)
    {
        motifTransposition_ = 0;
    }
    else
    {
        const auto f = static_cast<int> (2.0 * random_.next());
        motifTransposition_ = random_.next() < 0.5 ? 1 + f : -(1 + f);
    }
}

} // namespace quillmere
