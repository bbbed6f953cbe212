// The stereo delay: targets, the damped and soft-limited feedback loop, the fades.
#include "engine/fx/StereoDelay.h"

#include "engine/EqualPower.h"
#include "engine/fx/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere
{

namespace
{
constexpr double kLineSeconds = 2.0;
constexpr std::int64_t kLineSpare = 4;
constexpr double kTimeGlideSeconds = 0.12;
constexpr float kTimeSnap = 0.01f; // samples
constexpr double kFeedbackGlideSeconds = 0.02;
constexpr float kFeedbackSnap = 1.0e-4f;
constexpr double kOnFadeSeconds = 0.015;
constexpr float kOnSnap = 1.0e-5f;
constexpr double kMixGlideSeconds = 0.02;
constexpr float kMixSnap = 1.0e-4f;
constexpr double kDampingHz = 6000.0; // each repeat is a little darker than the last
constexpr float kSilenceThreshold = 1.0e-6f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

StereoDelay::StereoDelay (const DelaySettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (std::ceil (kLineSeconds * sampleRateToUse)) + kLineSpare),
      leftLine (static_cast<std::size_t> (lineLength), 0.0f),
      rightLine (static_cast<std::size_t> (lineLength), 0.0f),
      time (Smoother::coefficientFor (kTimeGlideSeconds, sampleRateToUse), kTimeSnap),
      feedback (Smoother::coefficientFor (kFeedbackGlideSeconds, sampleRateToUse), kFeedbackSnap),
      on (Smoother::coefficientFor (kOnFadeSeconds, sampleRateToUse), kOnSnap),
      mix (Smoother::coefficientFor (kMixGlideSeconds, sampleRateToUse), kMixSnap),
      dampingCoefficient (static_cast<float> (1.0 - std::exp (-kTwoPi * kDampingHz / sampleRateToUse)))
{
    // Built at rest switched off, then given its settings like any update: a delay that is
    // on fades in.
    applyTargets (settings);
}

void StereoDelay::update (bool isOn, double timeSeconds, double feedbackAmount, double mixAmount) noexcept
{
    const DelaySettings settings { isOn, timeSeconds, feedbackAmount, mixAmount };
    if (settings == applied)
        return;
    applyTargets (settings);
}

void StereoDelay::applyTargets (const DelaySettings& settings) noexcept
{
    applied = settings;
    // Read before on gets its new target; once on.setTarget(1) has run, a delay that was fully off
    // would no longer look off at rest, and the jumps below would be skipped.
    const bool wasOffAtRest = isOffAtRest();

    // The time is clamped to 0.01 to 2 seconds, and a NaN time becomes the minimum. It is then
    // turned into samples: 0.25 s at 48 kHz gives a target of 12000.
    const double seconds = std::isnan (settings.timeSeconds)
                               ? kMinTimeSeconds
                               : std::clamp (settings.timeSeconds, kMinTimeSeconds, kMaxTimeSeconds);
    time.setTarget (static_cast<float> (seconds * sampleRate));
    feedback.setTarget (std::isnan (settings.feedback)
                            ? 0.0f
                            : static_cast<float> (std::clamp (settings.feedback, 0.0, kMaxFeedback)));
    on.setTarget (settings.on ? 1.0f : 0.0f);
    // A mix that is not a number counts as dry.
    mix.setTarget (std::isnan (settings.mix) ? 0.0f : static_cast<float> (std::clamp (settings.mix, 0.0, 1.0)));

    // From fully off there is nothing to glide from: start at the new settings.
    if (wasOffAtRest)
    {
        time.jump();
        feedback.jump();
        mix.jump();
        // on.current is still 0 here, so the gains come out as dry 1 and wet 0, and the fade-in
        // starts from the dry signal.
        updateGains();
    }
}

void StereoDelay::updateGains() noexcept
{
    const auto gains = equalPowerGains (mix.current);
    // While on.current is 0, dry is 1 and wet is 0 whatever the mix. At on.current 1, the
    // equal-power pair applies unchanged.
    dryGain = gains.fadingOut * on.current + (1.0f - on.current);
    wetGain = gains.fadingIn * on.current;
}

bool StereoDelay::isRinging() const noexcept
{
    if (isOffAtRest())
        return false;
    // The max of current and target keeps a shrinking delay time from ending the ringing before
    // the longer reads have passed.
    const auto longest = static_cast<std::int64_t> (std::max (time.current, time.target));
    // The last audible write is still ahead of the read head until the counter passes the delay
    // plus one. With 12000 samples of delay, a counter of 12001 still rings and 12002 does not.
    return longest + 1 >= silenceCounter;
}

void StereoDelay::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    const auto length = static_cast<double> (lineLength);
    for (int i = 0; i < n; ++i)
    {
        const float delaySamples = time.step();
        const float feedbackGain = feedback.step();
        // The gains are recomputed only while on or mix is still gliding; otherwise the last pair
        // stands.
        if (! on.isSettled() || ! mix.isSettled())
        {
            on.step();
            mix.step();
            updateGains();
        }

        // The read trails the write by a fractional delay. For example, writePosition 100 with a
        // delay of 12000.5 gives -11900.5, which wraps to length - 11900.5.
        double readPosition = static_cast<double> (writePosition) - static_cast<double> (delaySamples);
        if (readPosition < 0.0)
            readPosition += length;
        // The min keeps rounding at the top of the line from indexing past its end, and next wraps
        // the second tap to frame 0.
        const auto index = std::min (lineLength - 1, static_cast<std::int64_t> (readPosition));
        const auto next = index + 1 < lineLength ? index + 1 : 0;
        const auto fraction = static_cast<float> (readPosition - static_cast<double> (index));
        const float l0 = leftLine[static_cast<std::size_t> (index)];
        const float r0 = rightLine[static_cast<std::size_t> (index)];
        const float delayedLeft = l0 + (leftLine[static_cast<std::size_t> (next)] - l0) * fraction;
        const float delayedRight = r0 + (rightLine[static_cast<std::size_t> (next)] - r0) * fraction;

        // A one-pole low-pass on each channel's line output. Only this damped signal is fed back,
        // so each pass through the loop loses some highs.
        leftDamping += (delayedLeft - leftDamping) * dampingCoefficient;
        rightDamping += (delayedRight - rightDamping) * dampingCoefficient;

        const float inLeft = left[i];
        const float inRight = right[i];
        // The feedback write passes the output's soft clip, so a loop with feedback near 1
        // cannot grow.
        const float writtenLeft = softClip (leftDamping * feedbackGain + inLeft);
        const float writtenRight = softClip (rightDamping * feedbackGain + inRight);
        leftLine[static_cast<std::size_t> (writePosition)] = writtenLeft;
        rightLine[static_cast<std::size_t> (writePosition)] = writtenRight;

        // Any write above 1e-6 restarts the count that isRinging compares with the delay time.
        if (std::abs (writtenLeft) > kSilenceThreshold || std::abs (writtenRight) > kSilenceThreshold)
            silenceCounter = 0;
        else
            ++silenceCounter;
        if (++writePosition == lineLength)
            writePosition = 0;

        // The wet signal is the undamped line output: only the repeats darken.
        left[i] = inLeft * dryGain + delayedLeft * wetGain;
        right[i] = inRight * dryGain + delayedRight * wetGain;
    }

    // Faded out: clear the lines so that switching on again starts silent.
    if (isOffAtRest())
    {
        // The lines are cleared on the same block the fade reaches zero. Setting silenceCounter to
        // kSilentForEver makes a restarted delay report no ringing until audible input is written.
        std::fill (leftLine.begin(), leftLine.end(), 0.0f);
        std::fill (rightLine.begin(), rightLine.end(), 0.0f);
        leftDamping = 0.0f;
        rightDamping = 0.0f;
        silenceCounter = kSilentForEver;
    }
}

} // namespace quillmere
