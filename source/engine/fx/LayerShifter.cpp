// The pitch-shifted layers: a two-tap crossfading delay-line shifter per layer.
#include "engine/fx/LayerShifter.h"

#include "engine/fx/FiniteOr.h"
#include "engine/fx/StereoRing.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{

namespace
{
constexpr double kLineSeconds = 0.1;       // longest read-back of a shifted layer, with room
constexpr std::int64_t kLineSpare = 8;
constexpr double kWindowSeconds = 0.05;    // sweep of a read head before it wraps
constexpr double kGlideSeconds = 0.03;     // level, width and on/off fades
constexpr float kGlideSnap = 1.0e-4f;
constexpr float kAudibleLevel = 1.0e-5f;   // a quieter layer is skipped
constexpr double kUnityTolerance = 1.0e-6; // a ratio this close to 1 is read directly
constexpr float kSilenceThreshold = 1.0e-6f;

// The layers' read heads start spread over the window so that their crossfades do not
// coincide.
constexpr std::array<double, LayerShifter::kLayerCount> kStartPhases { 0.0, 0.21, 0.42, 0.63 };

double fractionalPart (double x) noexcept
{
    // The phases step by less than a window, so x almost always lies in [0, 1) already.
    if (x >= 0.0 && x < 1.0)
        return x;
    const double f = x - std::floor (x);
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}

// cos (2π x) for x in [0, 1): by the symmetries of the cosine it is sin (2π u) with
// |u| <= 1/4, an odd polynomial (Taylor to u^11, error below 1e-7) with no branches.
float cosineOfTurns (double x) noexcept
{
    const double u = 0.25 - std::abs (x - 0.5);
    const double u2 = u * u;
    constexpr double c1 = 6.28318530717958647693;
    constexpr double c3 = -41.3417022403997;
    constexpr double c5 = 81.6052492760750;
    constexpr double c7 = -76.7058597530614;
    constexpr double c9 = 42.0586939448976;
    constexpr double c11 = -15.0946425768230;
    return static_cast<float> (-(u * (c1 + u2 * (c3 + u2 * (c5 + u2 * (c7 + u2 * (c9 + u2 * c11)))))));
}

std::int64_t ringFramesFor (std::int64_t frames) noexcept
{
    std::int64_t size = 1;
    while (size < frames)
        size *= 2;
    return size;
}
}

LayerShifter::LayerShifter (const LayerSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (kLineSeconds * sampleRateToUse) + kLineSpare),
      ringMask (ringFramesFor (lineLength) - 1),
      line (static_cast<std::size_t> (2 * (ringMask + 2)), 0.0f),
      window (kWindowSeconds * sampleRateToUse)
{
    const float coefficient = Smoother::coefficientFor (kGlideSeconds, sampleRate);
    for (int i = 0; i < kLayerCount; ++i)
    {
        auto& layer = layers[static_cast<std::size_t> (i)];
        layer.level = Smoother (coefficient, kGlideSnap);
        layer.width = Smoother (coefficient, kGlideSnap);
        layer.phase = kStartPhases[static_cast<std::size_t> (i)];
    }
    on = Smoother (coefficient, kGlideSnap);

    setTargets (settings);
    for (auto& layer : layers)
    {
        layer.level.jump();
        layer.width.jump();
    }
    on.jump();
}

void LayerShifter::update (const LayerSettings& settings) noexcept
{
    setTargets (settings);
}

void LayerShifter::setTargets (const LayerSettings& settings) noexcept
{
    on.setTarget (settings.layersOn ? 1.0f : 0.0f);
    for (std::size_t i = 0; i < layers.size(); ++i)
    {
        const auto& source = settings.layers[i];
        auto& layer = layers[i];
        layer.level.setTarget (source.on ? finiteOr (source.level, 0.0f) : 0.0f);
        layer.width.setTarget (finiteOr (source.width, 0.0f));
        // A ratio that is not a finite number would poison the read-head phase.
        layer.pitchRatio = std::isfinite (source.pitchRatio) ? source.pitchRatio : 1.0;
        layer.phaseStep = (1.0 - layer.pitchRatio) / window;
    }
}

bool LayerShifter::isRinging() const noexcept
{
    return silenceCounter > 0 && (on.current > 0.0f || on.target > 0.0f);
}

void LayerShifter::clearLine() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
}

LayerShifter::StereoSample LayerShifter::tap (double phase) const noexcept
{
    // The newest sample sits one behind the write position once it has been written, so
    // the read-back runs from 1 to W + 1 samples: between the frame `whole` back and the
    // one before it.
    const double back = window * phase + 1.0;
    const auto whole = static_cast<std::int64_t> (back);
    const auto fraction = static_cast<float> (back - static_cast<double> (whole));
    const float* older = line.data() + 2 * ((writePosition - whole - 1) & ringMask);
    return { older[2] + (older[0] - older[2]) * fraction, older[3] + (older[1] - older[3]) * fraction };
}

LayerShifter::StereoSample LayerShifter::shifted (double phase) const noexcept
{
    // Two heads half a window apart, each faded by sin² of its phase: the fades sum to 1
    // and each head is silent at the instant it wraps. sin²(π x) = (1 − cos 2π x) / 2 and
    // sin²(π (x + ½)) = (1 + cos 2π x) / 2, one cosine for both.
    const float half = 0.5f * cosineOfTurns (phase);
    const float first = 0.5f - half;
    const float second = 0.5f + half;
    const double otherPhase = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    const auto a = tap (phase);
    const auto b = tap (otherPhase);
    return { a.left * first + b.left * second, a.right * first + b.right * second };
}

bool LayerShifter::glidesAreAtRest() const noexcept
{
    if (! on.isSettled())
        return false;
    for (const auto& layer : layers)
        if (! layer.level.isSettled() || ! layer.width.isSettled())
            return false;
    return true;
}

void LayerShifter::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    // A settled smoother's step changes nothing, so at rest the steps are left out.
    if (glidesAreAtRest())
        processSamples<false> (left, right, n);
    else
        processSamples<true> (left, right, n);

    // Coming to rest switched off: the lines will not be processed again until the layers
    // are switched on, and must not replay this audio then.
    if (isOffAtRest())
    {
        clearLine();
        silenceCounter = 0;
    }
}

template <bool gliding>
void LayerShifter::processSamples (float* left, float* right, int n) noexcept
{
    const auto next = [] (Smoother& smoother) { return gliding ? smoother.step() : smoother.current; };
    for (int i = 0; i < n; ++i)
    {
        const float inLeft = left[i];
        const float inRight = right[i];
        writeStereoFrame (line, writePosition, inLeft, inRight);

        if (std::abs (inLeft) + std::abs (inRight) > kSilenceThreshold)
            silenceCounter = lineLength;
        else if (silenceCounter > 0)
            --silenceCounter;

        float outLeft = 0.0f;
        float outRight = 0.0f;
        for (auto& layer : layers)
        {
            const float level = next (layer.level);
            const float width = next (layer.width);
            if (! (level > kAudibleLevel))
                continue;

            const float cross = (1.0f - width) * 0.5f; // share of the opposite channel
            const float own = (1.0f + width) * 0.5f;
            if (std::abs (layer.pitchRatio - 1.0) <= kUnityTolerance)
            {
                outLeft += (cross * inRight + own * inLeft) * level;
                outRight += (own * inRight + cross * inLeft) * level;
            }
            else
            {
                layer.phase = fractionalPart (layer.phase + layer.phaseStep);
                // The right output reads a quarter of the width further on, which
                // decorrelates the two sides of a wide layer.
                const auto atPhase = shifted (layer.phase);
                const auto atOtherPhase = shifted (fractionalPart (layer.phase + static_cast<double> (width) / 4.0));
                outLeft += (atPhase.right * cross + atPhase.left * own) * level;
                outRight += (atOtherPhase.right * own + atOtherPhase.left * cross) * level;
            }
        }

        const float mix = next (on);
        left[i] = inLeft + (outLeft - inLeft) * mix;
        right[i] = inRight + (outRight - inRight) * mix;

        writePosition = (writePosition + 1) & ringMask;
    }
}

} // namespace quillmere
