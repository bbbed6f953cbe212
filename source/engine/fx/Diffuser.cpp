// The diffuser: allpass chains, their glides and the equal-power dry/diffused crossfade.
#include "engine/fx/Diffuser.h"

#include "engine/EqualPower.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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

// With the glides at rest the stages run one at a time over this many samples, held on the
// stack.
constexpr int kStageChunk = 128;

// Four samples of one stage at once read only cells written before those four, the
// interpolation's next tap included, when the delay is at least this long. The shortest
// delay is 5 samples from about 4.2 kHz up; shorter ones take the sample-by-sample loop.
constexpr std::int64_t kVectorMinimumDelay = 5;

// A whole-number delay reads at fraction 0. The interpolation is still evaluated as
// a + (b - a) × 0 so that the bits, the sign of zero and non-finite cells included, match
// those of a gliding delay that lands on the same whole number.
constexpr float kWholeDelayFraction = 0.0f;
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

bool Diffuser::glidesAreAtRest() const noexcept
{
    if (! feedback.isSettled() || ! mix.isSettled())
        return false;
    for (const auto& delay : delays)
        if (! delay.isSettled() || delay.current != std::floor (delay.current))
            return false;
    return true;
}

void Diffuser::updateGains (float k) noexcept
{
    if (k != gainsForMix)
    {
        const auto gains = equalPowerGains (k);
        dryGain = gains.fadingOut;
        wetGain = gains.fadingIn;
        gainsForMix = k;
    }
}

void Diffuser::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    if (glidesAreAtRest())
        processAtRest (left, right, n);
    else
        processGliding (left, right, n);

    // Coming to rest switched off: the lines will not be processed again until the
    // diffuser is switched on, and must not replay this audio then.
    if (isOffAtRest())
    {
        std::fill (lines.begin(), lines.end(), 0.0f);
        silenceCounter = 0;
    }
}

// One allpass over n samples of one line at a settled whole-number delay, in place. The
// same arithmetic as `allpass`, sample for sample; reads and writes that would wrap around
// the line's end take the one-sample step.
void Diffuser::allpassStage (std::size_t line, float* signal, int n, std::int64_t delay, float feedbackGain) noexcept
{
    float* cells = lines.data() + line * static_cast<std::size_t> (lineLength);

    int i = 0;
    while (i < n)
    {
        auto write = writePosition + i;
        if (write >= lineLength)
            write -= lineLength;
        auto read = write - delay;
        if (read < 0)
            read += lineLength;

#if defined(__SSE2__)
        if (delay >= kVectorMinimumDelay)
        {
            // Writes at write.. and reads at read..read + run (the next tap) stay inside.
            const auto run = std::min ({ static_cast<std::int64_t> (n - i), lineLength - write, lineLength - 1 - read });
            const auto vectorRun = static_cast<int> (run & ~std::int64_t { 3 });
            if (vectorRun > 0)
            {
                const __m128 gain = _mm_set1_ps (feedbackGain);
                const __m128 fraction = _mm_set1_ps (kWholeDelayFraction);
                for (int k = 0; k < vectorRun; k += 4)
                {
                    // Both taps are loaded before the store: a cell this store overwrites
                    // is one the sample-by-sample loop would read before writing it.
                    const __m128 a = _mm_loadu_ps (cells + read + k);
                    const __m128 b = _mm_loadu_ps (cells + read + k + 1);
                    const __m128 delayed = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), fraction));
                    const __m128 written = _mm_add_ps (_mm_loadu_ps (signal + i + k), _mm_mul_ps (delayed, gain));
                    _mm_storeu_ps (cells + write + k, written);
                    _mm_storeu_ps (signal + i + k, _mm_sub_ps (delayed, _mm_mul_ps (written, gain)));
                }
                i += vectorRun;
                continue;
            }
        }
#endif

        const auto next = read + 1 < lineLength ? read + 1 : 0;
        const float a = cells[read];
        const float delayed = a + (cells[next] - a) * kWholeDelayFraction;
        const float written = signal[i] + delayed * feedbackGain;
        cells[write] = written;
        signal[i] = delayed - written * feedbackGain;
        ++i;
    }
}

// Nothing glides: the silence is counted once for the block and each stage runs over a
// chunk at a time. The lines are independent, so stage order over a chunk gives the bits of
// the sample-by-sample loop.
void Diffuser::processAtRest (float* left, float* right, int n) noexcept
{
    int lastLoud = -1;
    for (int i = n - 1; i >= 0; --i)
    {
        if (std::abs (left[i]) + std::abs (right[i]) > kSilenceThreshold)
        {
            lastLoud = i;
            break;
        }
    }
    if (lastLoud >= 0)
        silenceCounter = std::max<std::int64_t> (0, kRingingLinesPerLength * lineLength - (n - 1 - lastLoud));
    else
        silenceCounter = std::max<std::int64_t> (0, silenceCounter - n);

    updateGains (mix.current);
    const float f = feedback.current;
    std::array<std::int64_t, kLineCount> readBack {};
    for (std::size_t line = 0; line < readBack.size(); ++line)
        readBack[line] = std::min (lineLength - 2, std::max<std::int64_t> (1, static_cast<std::int64_t> (delays[line].current)));

    for (int start = 0; start < n; start += kStageChunk)
    {
        const int m = std::min (kStageChunk, n - start);
        float* chunkLeft = left + start;
        float* chunkRight = right + start;
        std::array<float, kStageChunk> diffusedLeft;
        std::array<float, kStageChunk> diffusedRight;
        std::copy (chunkLeft, chunkLeft + m, diffusedLeft.begin());
        std::copy (chunkRight, chunkRight + m, diffusedRight.begin());

        for (std::size_t line = 0; line < kStagesPerChannel; ++line)
            allpassStage (line, diffusedLeft.data(), m, readBack[line], f);
        for (std::size_t line = kStagesPerChannel; line < kLineCount; ++line)
            allpassStage (line, diffusedRight.data(), m, readBack[line], f);

        for (int i = 0; i < m; ++i)
        {
            const auto j = static_cast<std::size_t> (i);
            chunkLeft[i] = dryGain * chunkLeft[i] + wetGain * diffusedLeft[j];
            chunkRight[i] = dryGain * chunkRight[i] + wetGain * diffusedRight[j];
        }

        writePosition = (writePosition + m) % lineLength;
    }
}

// Some value glides: everything steps sample by sample.
void Diffuser::processGliding (float* left, float* right, int n) noexcept
{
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

        updateGains (k);
        left[i] = dryGain * inLeft + wetGain * diffusedLeft;
        right[i] = dryGain * inRight + wetGain * diffusedRight;

        if (++writePosition == lineLength)
            writePosition = 0;
    }
}

} // namespace quillmere
