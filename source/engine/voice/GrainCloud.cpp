// The grain pool, its scheduler and the grain timing and gain rules.
#include "engine/voice/GrainCloud.h"

#include "model/ParameterBlocks.h"
#include "model/ParameterCatalog.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere
{
namespace
{

// At full timing jitter an onset moves by up to this fraction of the interval either way,
// so neighbouring onsets never swap.
constexpr double kMaxTimingShift = 0.45;

// The smallest attack or release fraction: a grain never starts or stops with a jump.
constexpr double kMinimumEnvelopeFraction = 1e-6;

// Size variation 1 makes grains up to this factor longer or shorter.
constexpr double kSizeVariationRange = 4.0;

// The shortest onset interval of "Size → Rate": 100 grains per second.
constexpr double kMaxSizeToRateSpawnsPerSecond = 100.0;
constexpr double kMinimumGrainOverlap = 0.1;

constexpr int kOverlapSizeToRate = 1;
constexpr int kOverlapRateToSize = 2;

double clampUnit (double x) noexcept
{
    return std::clamp (x, 0.0, 1.0);
}

double clampSigned (double x) noexcept
{
    return std::clamp (x, -1.0, 1.0);
}

// Rounds halves away from zero like llround, but saturates instead of overflowing when a
// huge length or interval comes out of modulation; NaN gives 0.
std::int64_t roundedSamples (double x) noexcept
{
    return toInt64Saturating (std::round (x));
}

std::int64_t clampLength (std::int64_t length, std::int64_t minimum, std::int64_t maximum) noexcept
{
    return std::max (minimum, std::min (maximum, length));
}

int overlapModeOf (const RegionParameters& region) noexcept
{
    const auto mode = toInt64Saturating (std::round (region.overlapMode));
    return mode == kOverlapSizeToRate || mode == kOverlapRateToSize ? static_cast<int> (mode) : 0;
}

struct SpawnDraws
{
    double position;
    double pitch;
    double pan;
    double reverse;
    double size;
    double level;
};

// The grain that the settings give for one set of draws and pattern offset. Its pan
// (-1..1) comes back as well, for the latest-grain record.
Grain buildGrain (const GrainSettings& s, std::int64_t regionStart, std::int64_t regionEnd,
                  std::int64_t sourceFrames, const SpawnDraws& r, int patternOffset, double& pan) noexcept
{
    // Length: size variation scales it by 4^(±v) inside the size range.
    const auto variation = s.sizeVariation > 0.0 ? std::min (s.sizeVariation, 1.0) : 0.0;
    auto length = std::max<std::int64_t> (1, s.length);
    if (variation > 0.0)
    {
        length = roundedSamples (static_cast<double> (length)
                                 * std::pow (kSizeVariationRange, variation * clampSigned (r.size)));
        const auto minimum = std::max<std::int64_t> (1, s.minimumLength);
        const auto maximum = std::max (minimum, s.maximumLength);
        length = clampLength (length, minimum, maximum);
    }

    // Pitch: jitter, pattern and modulation, snapped to the scale when there is one.
    auto semitones = s.pitchJitter * r.pitch + patternOffset + s.pitchOffset;
    if (s.pattern.scaleIndex > 0)
        semitones = quantizeToScale (semitones, s.pattern.quantizeMask, true);
    const auto ratio = std::pow (2.0, semitones / 12.0) * s.transpositionRatio;
    const auto span = static_cast<double> (length) * ratio;

    // Centre: a window of the jitter's width around the position, kept inside the region.
    const auto halfJitter = clampUnit (s.positionJitter) / 2.0;
    const auto centre = std::clamp (s.position, halfJitter, 1.0 - halfJitter);
    const auto low = std::max (0.0, centre - halfJitter);
    const auto high = std::min (1.0, centre + halfJitter);
    const auto p = clampUnit (low + (high - low) * (clampSigned (r.position) + 1.0) / 2.0);
    const auto centreFrame = static_cast<double> (regionStart)
                             + p * static_cast<double> (regionEnd - regionStart);

    // Equal-power pan, 1 on both sides at the centre.
    pan = std::clamp (s.stereoSpread * r.pan + s.panOffset, -1.0, 1.0);
    const auto angle = (pan + 1.0) * std::numbers::pi / 4.0;
    const auto leftPan = std::cos (angle) * std::numbers::sqrt2;
    const auto rightPan = std::sin (angle) * std::numbers::sqrt2;

    const auto levelVariation = clampUnit (s.levelVariation);
    const auto levelScale = 1.0 - (clampSigned (r.level) + 1.0) * levelVariation / 2.0;

    // The read stays inside the source, not the region: a grain near a region edge reads
    // the audio beyond it rather than being pushed inward.
    const auto frames = static_cast<double> (sourceFrames);
    const auto startFrame = frames - span > 0.0 ? std::clamp (centreFrame - span / 2.0, 0.0, frames - span) : 0.0;

    const bool reversed = s.reverse > 0.0
                          && (s.reverse >= 1.0 || s.reverse > (clampSigned (r.reverse) + 1.0) / 2.0);

    // Attack and release fractions, never shorter than the declick time.
    auto attack = std::isnan (s.grainAttack) ? 0.5 : clampUnit (s.grainAttack);
    auto release = std::isnan (s.grainRelease) ? 0.5 : clampUnit (s.grainRelease);
    const auto minimum = std::max (kMinimumEnvelopeFraction,
                                   std::min (0.5, std::max (0.0, s.declickLength)
                                                      / std::max (1.0, static_cast<double> (length))));
    if (attack + release > 1.0)
    {
        const auto sum = attack + release;
        attack /= sum;
        release /= sum;
    }
    if (attack < minimum)
    {
        attack = minimum;
        release = std::min (1.0 - minimum, release);
    }
    if (release < minimum)
    {
        release = minimum;
        attack = std::min (1.0 - minimum, attack);
    }

    const auto gain = static_cast<double> (s.overlapGain) * levelScale;

    Grain grain;
    grain.readPosition = reversed ? startFrame + static_cast<double> (length - 1) * ratio : startFrame;
    grain.step = reversed ? -ratio : ratio;
    grain.phase = 0.0;
    grain.phaseIncrement = 1.0 / static_cast<double> (length);
    grain.attackScale = 0.5 / attack;
    grain.releaseStart = 1.0 - release;
    grain.releaseScale = 0.5 / release;
    grain.leftGain = static_cast<float> (leftPan * gain);
    grain.rightGain = static_cast<float> (rightPan * gain);
    grain.shape = s.windowShape >= 0 && s.windowShape < kGrainShapeCount ? s.windowShape : kShapeHann;
    grain.remaining = length;
    grain.prepareFixedPoint();
    return grain;
}

} // namespace

//==============================================================================
GrainCloud::GrainCloud (const SourceView& sourceView, const GrainSettings& settings,
                        std::uint64_t grainSeed, std::uint64_t timingSeed) noexcept
    : source (sourceView),
      endFrame (std::max<std::int64_t> (0, sourceView.frameCount)),
      grainSettings (settings),
      pattern (settings.pattern)
{
    // The audio thread must never be the first to touch a window table.
    buildAllWindowTables();
    grainRandom.state = initialState (grainSeed);
    timingRandom.state = initialState (timingSeed);
}

void GrainCloud::setBounds (std::int64_t start, std::int64_t end) noexcept
{
    // A source without frames gives the empty region 0..0 rather than an inverted clamp.
    const auto frames = std::max<std::int64_t> (0, source.frameCount);
    startFrame = std::clamp<std::int64_t> (start, 0, std::max<std::int64_t> (0, frames - 1));
    endFrame = std::min (frames, std::max (startFrame + 1, end));
}

void GrainCloud::start() noexcept
{
    if (enabled)
        return;

    enabled = true;
    spawnTimer = 0.0;
    previousTimingOffset = 0.0;
}

void GrainCloud::stop() noexcept
{
    enabled = false;
    for (auto& g : grains)
        g.remaining = 0;
    activeCount = 0;
}

void GrainCloud::renderGrains (int piece, float* pieceMix) noexcept
{
    // Slots stay in index order, so the grains sum in the same order whatever came and went.
    std::int64_t kept = 0;
    for (std::int64_t a = 0; a < activeCount; ++a)
    {
        const auto slot = activeSlots[static_cast<std::size_t> (a)];
        if (! grains[slot].render (piece, source, pieceMix))
            activeSlots[static_cast<std::size_t> (kept++)] = slot;
    }
    activeCount = kept;
}

void GrainCloud::applySettings (const GrainSettings& settings) noexcept
{
    if (settings.interval != grainSettings.interval)
        spawnTimer = std::min (spawnTimer, std::max (1.0, settings.interval));

    grainSettings = settings;
    pattern.applySettings (settings.pattern);
}

void GrainCloud::retriggerPattern() noexcept
{
    if (! grainSettings.pattern.retrigger)
        return;

    pattern.reset();
    patternOffset = 0;
}

void GrainCloud::render (int n, float* left, float* right) noexcept
{
    if (n <= 0)
        return;

    if (! enabled)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    for (int chunkStart = 0; chunkStart < n; chunkStart += kMixFrames)
    {
        const int chunk = std::min (kMixFrames, n - chunkStart);
        std::fill_n (mix.begin(), 2 * chunk, 0.0f);

        int done = 0;
        while (done < chunk)
        {
            // Each onset adds at least one sample to the timer, so this ends.
            while (spawnTimer <= 0.0)
            {
                if (spawningAllowed)
                    spawnGrain();

                // Onsets sit on a grid of the interval, each moved by its own offset: the
                // previous offset is taken back so that the shifts do not accumulate.
                const auto shift = timingRandom.nextSigned() * grainSettings.interval * kMaxTimingShift
                                   * grainSettings.timingJitter;
                spawnTimer += std::max (1.0, grainSettings.interval + shift - previousTimingOffset);
                previousTimingOffset = shift;
            }

            const auto samplesLeft = chunk - done;
            const auto untilOnset = std::ceil (spawnTimer);
            const auto piece = untilOnset < static_cast<double> (samplesLeft) ? static_cast<int> (untilOnset) : samplesLeft;

            renderGrains (piece, mix.data() + 2 * done);

            spawnTimer -= piece;
            done += piece;
        }

        for (int i = 0; i < chunk; ++i)
        {
            left[chunkStart + i] = mix[static_cast<std::size_t> (2 * i)];
            right[chunkStart + i] = mix[static_cast<std::size_t> (2 * i + 1)];
        }
    }
}

void GrainCloud::spawnGrain() noexcept
{
    patternOffset = pattern.next();

    // The order of the draws is part of the sound: every seed's output depends on it.
    // Six signed draws from the grain generator, always all six, in this order:
    // r0 position, r1 pitch, r2 pan, r3 reverse, r4 size, r5 level.
    SpawnDraws draws {};
    draws.position = grainRandom.nextSigned();
    draws.pitch = grainRandom.nextSigned();
    draws.pan = grainRandom.nextSigned();
    draws.reverse = grainRandom.nextSigned();
    draws.size = grainRandom.nextSigned();
    draws.level = grainRandom.nextSigned();

    // A cloud over its cap drops the grain before building it: the pows, the pan's sine
    // and cosine and the fixed-point set-up are most of a spawn's cost, and a worst-case
    // patch drops most of its spawns. Every grain built is at least one sample long, so
    // none that the cap lets through is dropped for being empty.
    const auto cap = std::min (kMaxGrainsPerCloud, grainCap);
    Grain* slot = nullptr;
    if (activeCount < cap)
    {
        for (auto& g : grains)
        {
            if (! g.isActive())
            {
                slot = &g;
                break;
            }
        }
    }

    if (slot == nullptr)
    {
        ++droppedCount;
        return;
    }

    double pan = 0.0;
    const auto grain = buildGrain (grainSettings, startFrame, endFrame, source.frameCount, draws, patternOffset, pan);

    *slot = grain;

    // Into the list of active slots at its index order.
    const auto index = static_cast<std::uint8_t> (slot - grains.data());
    auto position = activeCount;
    while (position > 0 && activeSlots[static_cast<std::size_t> (position - 1)] > index)
    {
        activeSlots[static_cast<std::size_t> (position)] = activeSlots[static_cast<std::size_t> (position - 1)];
        --position;
    }
    activeSlots[static_cast<std::size_t> (position)] = index;
    ++activeCount;

    const auto length = grain.remaining;
    ++latest.spawnCounter;
    latest.centre = grain.readPosition + static_cast<double> (length - 1) * grain.step * 0.5;
    latest.span = std::abs (grain.step) * static_cast<double> (length);
    latest.pan = pan;
    latest.length = length;
    latest.reversed = grain.step < 0.0;
}

//==============================================================================
void cloudTiming (GrainSettings& settings, const RegionParameters& region, double sampleRate,
                  double tempo, double beatsPerBar) noexcept
{
    const auto mode = overlapModeOf (region);

    if (mode != kOverlapSizeToRate && region.spawnSync >= 0.5)
        if (const auto seconds = syncedSeconds (region.grainSync, tempo, beatsPerBar))
            settings.interval = *seconds * sampleRate;

    if (mode == kOverlapSizeToRate)
    {
        settings.interval = std::max (sampleRate / kMaxSizeToRateSpawnsPerSecond,
                                      static_cast<double> (settings.length)
                                          / std::max (kMinimumGrainOverlap, region.grainOverlap));
    }
    else if (mode == kOverlapRateToSize)
    {
        settings.length = clampLength (roundedSamples (region.grainOverlap * settings.interval),
                                       settings.minimumLength, settings.maximumLength);
    }

    settings.overlapGain = overlapGain (static_cast<double> (settings.length) / std::max (1.0, settings.interval),
                                        windowPowerFactor (settings.grainAttack, settings.grainRelease,
                                                           settings.windowShape));
}

void grainSizeSync (GrainSettings& settings, const RegionParameters& region, double sampleRate,
                    double tempo, double beatsPerBar) noexcept
{
    if (overlapModeOf (region) == kOverlapRateToSize)
        return;

    if (const auto seconds = syncedSeconds (region.grainSizeSync, tempo, beatsPerBar))
        settings.length = clampLength (roundedSamples (*seconds * sampleRate),
                                       settings.minimumLength, settings.maximumLength);
}

double windowPowerFactor (double attack, double release, int shape) noexcept
{
    // Below a sum of 1 the window's peak is held for the rest of the grain, which adds
    // full power for that part.
    const auto a = clampUnit (attack) + clampUnit (release);
    const auto e = a > 1.0 ? 1.0 : a;
    return e * windowLookup (shape).meanPower + (1.0 - e);
}

float overlapGain (double overlap, double powerFactor) noexcept
{
    // Written so that a zero, negative or NaN product gives 1 rather than a boost or NaN.
    return static_cast<float> (std::min (1.0, 1.0 / std::sqrt (overlap * powerFactor)));
}

} // namespace quillmere
