// The reverb: input allpasses, the damped eight-line network with its Hadamard feedback,
// the decay gains and the fades.
#include "engine/fx/FdnReverb.h"

#include "engine/EqualPower.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{

namespace
{
constexpr double kReferenceRate = 48000.0; // the lengths below are samples at this rate
constexpr std::array<double, FdnReverb::kLineCount> kLineLengths {
    1427.0, 1783.0, 1973.0, 2099.0, 2549.0, 2851.0, 3221.0, 3539.0
};
constexpr std::array<double, FdnReverb::kAllpassCount> kAllpassLengths { 225.0, 341.0, 441.0, 556.0 };
constexpr std::int64_t kLineSpare = 4;
constexpr float kAllpassGain = 0.6f;
constexpr double kDampingHz = 7000.0;
constexpr double kMinSizeFactor = 0.2; // size 0 shortens every line to a fifth
constexpr double kSizeGlideSeconds = 0.1;
constexpr double kDecayGlideSeconds = 0.05;
constexpr float kControlSnap = 1.0e-4f;
constexpr double kOnFadeSeconds = 0.015;
constexpr float kOnSnap = 1.0e-5f;
constexpr double kMixGlideSeconds = 0.02;
constexpr float kMixSnap = 1.0e-4f;
constexpr double kDefaultSize = 0.5;
constexpr double kDefaultDecaySeconds = 2.5;
constexpr float kHadamardScale = 0.35355338f; // 1/√8 keeps the feedback matrix lossless
constexpr float kTapGain = 0.35f;
constexpr float kSilenceThreshold = 1.0e-6f;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
}

FdnReverb::FdnReverb (const ReverbSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (std::ceil (kLineLengths.back() * sampleRateToUse / kReferenceRate))
                  + kLineSpare),
      lines (static_cast<std::size_t> (lineLength * kLineCount), 0.0f),
      dampingCoefficient (static_cast<float> (1.0 - std::exp (-kTwoPi * kDampingHz / sampleRateToUse))),
      sizeFactor (Smoother::coefficientFor (kSizeGlideSeconds, sampleRateToUse / kControlInterval), kControlSnap),
      decayLog2 (Smoother::coefficientFor (kDecayGlideSeconds, sampleRateToUse / kControlInterval), kControlSnap),
      on (Smoother::coefficientFor (kOnFadeSeconds, sampleRateToUse), kOnSnap),
      mix (Smoother::coefficientFor (kMixGlideSeconds, sampleRateToUse), kMixSnap)
{
    const double scale = sampleRate / kReferenceRate;
    for (std::size_t j = 0; j < baseLengths.size(); ++j)
        baseLengths[j] = scale * kLineLengths[j];

    for (std::size_t i = 0; i < allpasses.size(); ++i)
    {
        const auto length = std::max<long long> (1, std::llround (scale * kAllpassLengths[i]));
        allpasses[i].cells.assign (static_cast<std::size_t> (length), 0.0f);
        totalAllpassLength += length;
    }

    // Built at rest switched off, then given its settings like any update: a reverb that
    // is on fades in.
    applyTargets (settings);
}

void FdnReverb::update (bool isOn, double size, double decay, double mixAmount) noexcept
{
    const ReverbSettings settings { isOn, size, decay, mixAmount };
    if (settings == applied)
        return;
    applyTargets (settings);
}

void FdnReverb::applyTargets (const ReverbSettings& settings) noexcept
{
    applied = settings;
    const bool wasOffAtRest = isOffAtRest();

    const double size = std::isnan (settings.size) ? kDefaultSize : std::clamp (settings.size, 0.0, 1.0);
    sizeFactor.setTarget (static_cast<float> (size * (1.0 - kMinSizeFactor) + kMinSizeFactor));
    const double decay = std::isnan (settings.decay)
                             ? kDefaultDecaySeconds
                             : std::clamp (settings.decay, kMinDecaySeconds, kMaxDecaySeconds);
    decayLog2.setTarget (static_cast<float> (std::log2 (decay)));
    on.setTarget (settings.on ? 1.0f : 0.0f);
    // A mix that is not a number counts as dry.
    mix.setTarget (std::isnan (settings.mix) ? 0.0f : static_cast<float> (std::clamp (settings.mix, 0.0, 1.0)));

    // From fully off there is nothing to glide from: start at the new settings.
    if (wasOffAtRest)
    {
        sizeFactor.jump();
        decayLog2.jump();
        mix.jump();
        updateLines();
        updateGains();
    }
}

void FdnReverb::updateLines() noexcept
{
    // Each line loses 60 dB over the decay time, in proportion to its length, so that all
    // eight decay together whatever the size.
    const double decaySeconds = std::exp2 (static_cast<double> (decayLog2.current));
    const double longest = static_cast<double> (lineLength - 2);
    for (std::size_t j = 0; j < lineDelays.size(); ++j)
    {
        const double delay = std::clamp (baseLengths[j] * static_cast<double> (sizeFactor.current), 1.0, longest);
        lineDelays[j] = delay;
        lineGains[j] = static_cast<float> (std::pow (10.0, -3.0 * delay / (decaySeconds * sampleRate)));
    }
}

void FdnReverb::updateGains() noexcept
{
    const auto gains = equalPowerGains (mix.current);
    dryGain = gains.fadingOut * on.current + (1.0f - on.current);
    wetGain = gains.fadingIn * on.current;
}

bool FdnReverb::isRinging() const noexcept
{
    return ! isOffAtRest() && totalAllpassLength + lineLength >= silenceCounter;
}

void FdnReverb::clear() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    for (auto& allpass : allpasses)
        std::fill (allpass.cells.begin(), allpass.cells.end(), 0.0f);
    dampingStates.fill (0.0f);
    silenceCounter = kSilentForEver;
}

void FdnReverb::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    const auto length = static_cast<double> (lineLength);
    const auto stride = static_cast<std::size_t> (lineLength);
    for (int i = 0; i < n; ++i)
    {
        if (--controlCountdown <= 0)
        {
            controlCountdown = kControlInterval;
            if (! sizeFactor.isSettled() || ! decayLog2.isSettled())
            {
                sizeFactor.step();
                decayLog2.step();
                updateLines();
            }
        }
        if (! on.isSettled() || ! mix.isSettled())
        {
            on.step();
            mix.step();
            updateGains();
        }

        const float inLeft = left[i];
        const float inRight = right[i];

        // Input diffusion: four allpasses in series smear the mono sum before the network.
        float diffused = (inLeft + inRight) * 0.5f;
        for (auto& allpass : allpasses)
        {
            float& cell = allpass.cells[allpass.position];
            const float out = cell - kAllpassGain * diffused;
            cell = kAllpassGain * out + diffused;
            if (++allpass.position == allpass.cells.size())
                allpass.position = 0;
            diffused = out;
        }

        std::array<float, kLineCount> outputs {};
        float leftTap = 0.0f;
        float rightTap = 0.0f;
        for (std::size_t j = 0; j < outputs.size(); ++j)
        {
            const float* cells = lines.data() + j * stride;
            double position = static_cast<double> (writePosition) - lineDelays[j];
            if (position < 0.0)
                position += length;
            const auto index = std::min (lineLength - 1, static_cast<std::int64_t> (position));
            const auto next = index + 1 < lineLength ? index + 1 : 0;
            const auto fraction = static_cast<float> (position - static_cast<double> (index));
            const float a = cells[index];
            const float value = a + (cells[next] - a) * fraction;

            auto& state = dampingStates[j];
            state += (value - state) * dampingCoefficient;
            outputs[j] = state * lineGains[j];
            if (j % 2 == 0)
                leftTap += state;
            else
                rightTap += state;
        }

        // An 8-point Hadamard mix: every line feeds every other, with no loss.
        for (std::size_t distance = 1; distance < outputs.size(); distance *= 2)
            for (std::size_t start = 0; start < outputs.size(); start += 2 * distance)
                for (std::size_t k = start; k < start + distance; ++k)
                {
                    const float sum = outputs[k] + outputs[k + distance];
                    const float difference = outputs[k] - outputs[k + distance];
                    outputs[k] = sum;
                    outputs[k + distance] = difference;
                }

        bool audible = false;
        for (std::size_t j = 0; j < outputs.size(); ++j)
        {
            const float mixed = outputs[j] * kHadamardScale;
            // The input enters with alternating signs, which decorrelates the two taps.
            const float written = j % 2 == 0 ? diffused + mixed : mixed - diffused;
            lines[j * stride + static_cast<std::size_t> (writePosition)] = written;
            audible = audible || std::abs (written) > kSilenceThreshold;
        }
        if (audible)
            silenceCounter = 0;
        else
            ++silenceCounter;
        if (++writePosition == lineLength)
            writePosition = 0;

        left[i] = inLeft * dryGain + leftTap * kTapGain * wetGain;
        right[i] = inRight * dryGain + rightTap * kTapGain * wetGain;
    }

    // Faded out: clear the tail so that switching on again never replays it.
    if (isOffAtRest())
        clear();
}

} // namespace quillmere
