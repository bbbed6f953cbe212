// The reverb: input allpasses, the damped eight-line network with its Hadamard feedback,
// the decay gains and the fades.
#include "engine/fx/FdnReverb.h"

#include "engine/EqualPower.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
      ringSize (static_cast<std::int64_t> (std::bit_ceil (static_cast<std::uint64_t> (lineLength)))),
      ringMask (ringSize - 1),
      lines (static_cast<std::size_t> (ringSize * kLineCount), 0.0f),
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
        // The read at (write position - delay) falls between the cells `whole` (+ 1 when
        // the delay has a fractional part) and one sample later, at 1 - part of the way.
        const double whole = std::floor (delay);
        const double part = delay - whole;
        readOffsets[j] = static_cast<std::int64_t> (whole) + (part > 0.0 ? 1 : 0);
        readFractions[j] = part > 0.0 ? static_cast<float> (1.0 - part) : 0.0f;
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

// The four input allpasses in series over n samples of the mono sum, one allpass at a time.
// A cell is read and written by the same sample, so a run up to the allpass's end has no
// dependence between samples.
void FdnReverb::diffuseInput (const float* left, const float* right, float* diffused, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        diffused[i] = (left[i] + right[i]) * 0.5f;

    for (auto& allpass : allpasses)
    {
        const auto length = allpass.cells.size();
        int i = 0;
        while (i < n)
        {
            const auto run = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (n - i), length - allpass.position));
            float* __restrict cells = allpass.cells.data() + allpass.position;
            float* __restrict signal = diffused + i;
            for (int k = 0; k < run; ++k)
            {
                const float x = signal[k];
                const float out = cells[k] - kAllpassGain * x;
                cells[k] = kAllpassGain * out + x;
                signal[k] = out;
            }
            allpass.position += static_cast<std::size_t> (run);
            if (allpass.position == length)
                allpass.position = 0;
            i += run;
        }
    }
}

void FdnReverb::process (float* left, float* right, int n) noexcept
{
    if (isOffAtRest())
        return;

    const auto stride = static_cast<std::size_t> (ringSize);
    int lastAudible = -1;
    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min (kChunk, n - start);
        float diffusedInput[kChunk];
        diffuseInput (left + start, right + start, diffusedInput, m);

        for (int c = 0; c < m; ++c)
        {
            const int i = start + c;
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
            const float diffused = diffusedInput[c];

            // Both taps of every line, then the damping, all eight lines at once.
            alignas (16) float earlier[kLineCount];
            alignas (16) float later[kLineCount];
            for (std::size_t j = 0; j < kLineCount; ++j)
            {
                const auto index = static_cast<std::size_t> ((writePosition - readOffsets[j]) & ringMask);
                const auto next = (index + 1) & static_cast<std::size_t> (ringMask);
                earlier[j] = lines[j * stride + index];
                later[j] = lines[j * stride + next];
            }

            alignas (16) float states[kLineCount];
            alignas (16) float written[kLineCount];
            bool audible = false;
#if defined(__SSE2__)
            {
                const __m128 coefficient = _mm_set1_ps (dampingCoefficient);
                __m128 outputs[2];
                for (int half = 0; half < 2; ++half)
                {
                    const int lane = 4 * half;
                    const __m128 a = _mm_load_ps (earlier + lane);
                    const __m128 value = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (later + lane), a),
                                                                    _mm_load_ps (readFractions.data() + lane)));
                    __m128 state = _mm_load_ps (dampingStates.data() + lane);
                    state = _mm_add_ps (state, _mm_mul_ps (_mm_sub_ps (value, state), coefficient));
                    _mm_store_ps (dampingStates.data() + lane, state);
                    _mm_store_ps (states + lane, state);
                    outputs[half] = _mm_mul_ps (state, _mm_load_ps (lineGains.data() + lane));
                }

                // The 8-point Hadamard mix, stage by stage: pairs 1 apart, 2 apart (inside
                // each register; a - b as a + (-b), which IEEE defines as the same), then 4.
                const __m128 oddNegative = _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, 0, INT32_MIN, 0));
                const __m128 upperNegative = _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, INT32_MIN, 0, 0));
                for (auto& v : outputs)
                {
                    v = _mm_add_ps (_mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)),
                                    _mm_xor_ps (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)), oddNegative));
                    v = _mm_add_ps (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 1, 0)),
                                    _mm_xor_ps (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 3, 2)), upperNegative));
                }
                const __m128 sum = _mm_add_ps (outputs[0], outputs[1]);
                const __m128 difference = _mm_sub_ps (outputs[0], outputs[1]);

                // The input enters with alternating signs, which decorrelates the two taps.
                const __m128 scale = _mm_set1_ps (kHadamardScale);
                const __m128 input = _mm_xor_ps (_mm_set1_ps (diffused), oddNegative);
                const __m128 low = _mm_add_ps (_mm_mul_ps (sum, scale), input);
                const __m128 high = _mm_add_ps (_mm_mul_ps (difference, scale), input);
                _mm_store_ps (written, low);
                _mm_store_ps (written + 4, high);

                const __m128 signBit = _mm_set1_ps (-0.0f);
                const __m128 threshold = _mm_set1_ps (kSilenceThreshold);
                audible = _mm_movemask_ps (_mm_or_ps (_mm_cmpgt_ps (_mm_andnot_ps (signBit, low), threshold),
                                                      _mm_cmpgt_ps (_mm_andnot_ps (signBit, high), threshold)))
                          != 0;
            }
#else
            {
                std::array<float, kLineCount> outputs {};
                for (std::size_t j = 0; j < kLineCount; ++j)
                {
                    const float a = earlier[j];
                    const float value = a + (later[j] - a) * readFractions[j];
                    auto& state = dampingStates[j];
                    state += (value - state) * dampingCoefficient;
                    states[j] = state;
                    outputs[j] = state * lineGains[j];
                }
                // An 8-point Hadamard mix: every line feeds every other, with no loss.
                for (std::size_t distance = 1; distance < outputs.size(); distance *= 2)
                    for (std::size_t first = 0; first < outputs.size(); first += 2 * distance)
                        for (std::size_t k = first; k < first + distance; ++k)
                        {
                            const float sum = outputs[k] + outputs[k + distance];
                            const float difference = outputs[k] - outputs[k + distance];
                            outputs[k] = sum;
                            outputs[k + distance] = difference;
                        }
                for (std::size_t j = 0; j < kLineCount; ++j)
                {
                    const float mixed = outputs[j] * kHadamardScale;
                    // The input enters with alternating signs, which decorrelates the two taps.
                    written[j] = j % 2 == 0 ? diffused + mixed : mixed - diffused;
                    audible = audible || std::abs (written[j]) > kSilenceThreshold;
                }
            }
#endif
            const auto position = static_cast<std::size_t> (writePosition & ringMask);
            for (std::size_t j = 0; j < kLineCount; ++j)
                lines[j * stride + position] = written[j];
            lastAudible = audible ? i : lastAudible;
            writePosition = (writePosition + 1) & ringMask;

            // The taps are summed in line order, from 0.
            const float leftTap = ((((0.0f + states[0]) + states[2]) + states[4]) + states[6]);
            const float rightTap = ((((0.0f + states[1]) + states[3]) + states[5]) + states[7]);
            left[i] = inLeft * dryGain + leftTap * kTapGain * wetGain;
            right[i] = inRight * dryGain + rightTap * kTapGain * wetGain;
        }
    }

    // Samples since the last audible write, counted once for the block.
    if (lastAudible >= 0)
        silenceCounter = n - 1 - lastAudible;
    else
        silenceCounter += n;

    // Faded out: clear the tail so that switching on again never replays it.
    if (isOffAtRest())
        clear();
}

} // namespace quillmere
