// The diffuser: allpass chains, their glides and the equal-power dry/diffused crossfade.
#include "engine/fx/Diffuser.h"

#include "engine/EqualPower.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{

namespace
{
// Longest line: twice the longest base delay, 7 % longer on the right, with room.
constexpr double kLineSeconds = 0.05082;
constexpr std::int64_t kLineSpare = 8;
constexpr double kGlideSeconds = 0.05;
constexpr float kGlideSnap = 1.0e-4f;
constexpr float kSilenceThreshold = 1.0e-6f;
constexpr std::int64_t kRingingLinesPerLength = 6; // a sound takes six lines to pass through

// Base delays of the six stages in seconds, scaled by the size from 0.25 to 2 times.
constexpr std::array<double, Diffuser::kStagesPerChannel> kBaseDelays {
    0.0043, 0.0067, 0.0091, 0.0127, 0.0173, 0.0231
};
constexpr double kRightStretch = 1.07; // the right chain is slightly longer, for width
}

Diffuser::Diffuser (const DiffusionSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (kLineSeconds * sampleRateToUse) + kLineSpare),
      lines (static_cast<std::size_t> (lineLength * kLineCount), 0.0f)
{
    const float coefficient = Smoother::coefficientFor (kGlideSeconds, sampleRate);
    for (auto& delay : delays)
        delay = Smoother (coefficient, kGlideSnap);
    feedback = Smoother (coefficient, kGlideSnap);
    mix = Smoother (coefficient, kGlideSnap);

    setTargets (settings);
    for (auto& delay : delays)
        delay.jump();
    feedback.jump();
    mix.jump();
}

void Diffuser::update (const DiffusionSettings& settings) noexcept
{
    setTargets (settings);
}

void Diffuser::setTargets (const DiffusionSettings& settings) noexcept
{
    // Not-a-number counts as 0, the shortest and driest setting.
    const double size = std::isnan (settings.size) ? 0.0 : std::clamp (settings.size, 0.0, 1.0);
    const double amount = std::isnan (settings.amount) ? 0.0 : std::clamp (settings.amount, 0.0, 1.0);

    for (int i = 0; i < kLineCount; ++i)
    {
        const double stretch = i >= kStagesPerChannel ? kRightStretch : 1.0;
        const double seconds = (size * 1.75 + 0.25) * kBaseDelays[static_cast<std::size_t> (i % kStagesPerChannel)]
                               * stretch;
        const auto samples = std::max<long long> (1, std::llround (seconds * sampleRate));
        delays[static_cast<std::size_t> (i)].setTarget (static_cast<float> (samples));
    }
    feedback.setTarget (static_cast<float> (amount * 0.42 + 0.3));
    mix.setTarget (settings.on ? static_cast<float> (amount) : 0.0f);
}

bool Diffuser::isRinging() const noexcept
{
    return silenceCounter > 0 && (mix.current > 0.0f || mix.target > 0.0f);
}

float Diffuser::allpass (std::size_t line, float x, float delay, float feedbackGain) noexcept
{
    float* cells = lines.data() + line * static_cast<std::size_t> (lineLength);

    const double readBack = std::min (static_cast<double> (lineLength - 2),
                                      std::max (1.0, static_cast<double> (delay)));
    double position = static_cast<double> (writePosition) - readBack;
    if (position < 0.0)
        position += static_cast<double> (lineLength);
    const auto index = std::min (lineLength - 1, static_cast<std::int64_t> (position));
    const auto next = index + 1 < lineLength ? index + 1 : 0;
    const auto fraction = static_cast<float> (position - static_cast<double> (index));
    const float a = cells[index];
    const float delayed = a + (cells[next] - a) * fraction;

    const float written = x + delayed * feedbackGain;
    cells[writePosition] = written;
    return delayed - written * feedbackGain;
}

void Diffuser::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    for (int i = 0; i < n; ++i)
    {
        const float f = feedback.step();
        const float k = mix.step();
        const float inLeft = left[i];
        const float inRight = right[i];
        if (std::abs (inLeft) + std::abs (inRight) > kSilenceThreshold)
            silenceCounter = kRingingLinesPerLength * lineLength;
        else if (silenceCounter > 0)
            --silenceCounter;

        float diffusedLeft = inLeft;
        for (int j = 0; j < kStagesPerChannel; ++j)
        {
            const auto line = static_cast<std::size_t> (j);
            diffusedLeft = allpass (line, diffusedLeft, delays[line].step(), f);
        }
        float diffusedRight = inRight;
        for (int j = kStagesPerChannel; j < kLineCount; ++j)
        {
            const auto line = static_cast<std::size_t> (j);
            diffusedRight = allpass (line, diffusedRight, delays[line].step(), f);
        }

        if (k != gainsForMix)
        {
            const auto gains = equalPowerGains (k);
            dryGain = gains.fadingOut;
            wetGain = gains.fadingIn;
            gainsForMix = k;
        }
        left[i] = dryGain * inLeft + wetGain * diffusedLeft;
        right[i] = dryGain * inRight + wetGain * diffusedRight;

        if (++writePosition == lineLength)
            writePosition = 0;
    }

    // Coming to rest switched off: the lines will not be processed again until the
    // diffuser is switched on, and must not replay this audio then.
    if (isOffAtRest())
    {
        std::fill (lines.begin(), lines.end(), 0.0f);
        silenceCounter = 0;
    }
}

} // namespace quillmere
