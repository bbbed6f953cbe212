// The pitch-shifted layers: a two-tap crossfading delay-line shifter per layer.
#include "engine/fx/LayerShifter.h"

#include "engine/fx/FiniteOr.h"
#include "engine/fx/SineCosine.h"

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
constexpr float kTwoPi = 6.28318531f;

// The layers' read heads start spread over the window so that their crossfades do not
// coincide.
constexpr std::array<double, LayerShifter::kLayerCount> kStartPhases { 0.0, 0.21, 0.42, 0.63 };

double fractionalPart (double x) noexcept
{
    const double f = x - std::floor (x);
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}
}

LayerShifter::LayerShifter (const LayerSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (kLineSeconds * sampleRateToUse) + kLineSpare),
      leftLine (static_cast<std::size_t> (lineLength), 0.0f),
      rightLine (static_cast<std::size_t> (lineLength), 0.0f),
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

float LayerShifter::tap (const std::vector<float>& line, double phase) const noexcept
{
    // The newest sample sits one behind the write position once it has been written, so
    // the read-back runs from 1 to W + 1 samples.
    double position = static_cast<double> (writePosition) - (window * phase + 1.0);
    if (position < 0.0)
        position += static_cast<double> (lineLength);

    const auto index = std::min (lineLength - 1, static_cast<std::int64_t> (position));
    const auto next = index + 1 < lineLength ? index + 1 : 0;
    const auto fraction = static_cast<float> (position - static_cast<double> (index));
    const float a = line[static_cast<std::size_t> (index)];
    const float b = line[static_cast<std::size_t> (next)];
    return a + (b - a) * fraction;
}

LayerShifter::StereoSample LayerShifter::shifted (double phase) const noexcept
{
    // Two heads half a window apart, each faded by sin² of its phase: the fades sum to 1
    // and each head is silent at the instant it wraps. sin²(π x) = (1 − cos 2π x) / 2 and
    // sin²(π (x + ½)) = (1 + cos 2π x) / 2, one cosine for both.
    const float angle = kTwoPi * static_cast<float> (phase);
    const float half = 0.5f * static_cast<float> (sineCosine (static_cast<double> (angle)).cosine);
    const float first = 0.5f - half;
    const float second = 0.5f + half;
    const double otherPhase = fractionalPart (phase + 0.5);
    return { tap (leftLine, phase) * first + tap (leftLine, otherPhase) * second,
             tap (rightLine, phase) * first + tap (rightLine, otherPhase) * second };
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
        std::fill (leftLine.begin(), leftLine.end(), 0.0f);
        std::fill (rightLine.begin(), rightLine.end(), 0.0f);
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
        leftLine[static_cast<std::size_t> (writePosition)] = inLeft;
        rightLine[static_cast<std::size_t> (writePosition)] = inRight;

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

        if (++writePosition == lineLength)
            writePosition = 0;
    }
}

} // namespace quillmere
