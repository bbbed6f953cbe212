// The reverb: input allpasses, the damped eight-line network with its Hadamard feedback,
// the decay gains and the fades.
#include "engine/fx/FdnReverb.h"

#include "engine/EqualPower.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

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
constexpr double kTwoPi = 2.0 * std::numbers::pi;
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
    shortestOffset = *std::min_element (readOffsets.begin(), readOffsets.end());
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

    int lastAudible = -1;
    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min (kChunk, n - start);
        float* chunkLeft = left + start;
        float* chunkRight = right + start;

        // The runs read up to three samples past their end, four at a time; those lanes are
        // computed and thrown away.
        alignas (16) float diffusedInput[kChunk + kLanes];
        diffuseInput (chunkLeft, chunkRight, diffusedInput, m);
        std::fill (diffusedInput + m, diffusedInput + m + kLanes, 0.0f);

        // The fades touch nothing in the network, so their gains are stepped ahead of it.
        alignas (16) float dryGains[kChunk];
        alignas (16) float wetGains[kChunk];
        int fading = 0;
        for (; fading < m && (! on.isSettled() || ! mix.isSettled()); ++fading)
        {
            on.step();
            mix.step();
            updateGains();
            dryGains[fading] = dryGain;
            wetGains[fading] = wetGain;
        }
        std::fill (dryGains + fading, dryGains + m, dryGain);
        std::fill (wetGains + fading, wetGains + m, wetGain);

        alignas (16) float leftTaps[kChunk + kLanes];
        alignas (16) float rightTaps[kChunk + kLanes];
        for (int c = 0; c < m;)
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

            // A run ends at the end of the ring (its writes do not wrap), within the shortest
            // line (it reads only what earlier runs wrote) and, while size or decay glide,
            // at the next control step; at rest the control steps change nothing.
            const bool gliding = ! sizeFactor.isSettled() || ! decayLog2.isSettled();
            const auto run = static_cast<int> (std::max<std::int64_t> (
                1, std::min<std::int64_t> ({ m - c, gliding ? controlCountdown : kChunk, shortestOffset - 1,
                                             ringSize - writePosition })));
            const int audibleAt = runNetwork (diffusedInput + c, leftTaps + c, rightTaps + c, run);
            lastAudible = audibleAt >= 0 ? start + c + audibleAt : lastAudible;
            // The countdown of the run's other samples, each as if taken one at a time.
            controlCountdown -= run - 1;
            while (controlCountdown <= 0)
                controlCountdown += kControlInterval;
            c += run;
        }

        for (int c = 0; c < m; ++c)
        {
            chunkLeft[c] = chunkLeft[c] * dryGains[c] + leftTaps[c] * kTapGain * wetGains[c];
            chunkRight[c] = chunkRight[c] * dryGains[c] + rightTaps[c] * kTapGain * wetGains[c];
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

int FdnReverb::runNetwork (const float* diffused, float* leftTaps, float* rightTaps, int n) noexcept
{
    const auto stride = static_cast<std::size_t> (ringSize);
    int lastAudible = -1;
#if defined(__SSE2__)
    // Each line's reads for the run come from cells that earlier runs wrote, one after the
    // other, four samples to a register.
    const int groups = (n + kLanes - 1) / kLanes;
    const float* cells[kLineCount];
    alignas (16) float unwrapped[kLineCount][kChunk + 1];
    __m128 fractions[kLineCount];
    __m128 gains[kLineCount];
    for (std::size_t j = 0; j < kLineCount; ++j)
    {
        const float* ring = lines.data() + j * stride;
        const auto first = (writePosition - readOffsets[j]) & ringMask;
        cells[j] = ring + first;
        if (first + kLanes * groups > ringMask)
        {
            // The reads pass the ring's end: lay them out in order.
            for (int k = 0; k <= kLanes * groups; ++k)
                unwrapped[j][k] = ring[(first + k) & ringMask];
            cells[j] = unwrapped[j];
        }
        fractions[j] = _mm_set1_ps (readFractions[j]);
        gains[j] = _mm_set1_ps (lineGains[j]);
    }

    const __m128 coefficient = _mm_set1_ps (dampingCoefficient);
    const __m128 scale = _mm_set1_ps (kHadamardScale);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 threshold = _mm_set1_ps (kSilenceThreshold);
    __m128 lowStates = _mm_load_ps (dampingStates.data());
    __m128 highStates = _mm_load_ps (dampingStates.data() + 4);
    // Four samples from `offset`, of which the first `count` are the run's. Inlined twice,
    // so that full groups, by far the most, carry no test of the count.
    const auto group = [&] (int offset, int count) __attribute__ ((always_inline))
    {

        const auto read = [&] (std::size_t j)
        {
            const __m128 earlier = _mm_loadu_ps (cells[j] + offset);
            const __m128 later = _mm_loadu_ps (cells[j] + offset + 1);
            return _mm_add_ps (earlier, _mm_mul_ps (_mm_sub_ps (later, earlier), fractions[j]));
        };
        // The damping runs sample after sample, so its lanes are the lines: turn four
        // samples of lines 0-3 and of lines 4-7 into four registers each, one per sample.
        __m128 low[4] = { read (0), read (1), read (2), read (3) };
        __m128 high[4] = { read (4), read (5), read (6), read (7) };
        _MM_TRANSPOSE4_PS (low[0], low[1], low[2], low[3]);
        _MM_TRANSPOSE4_PS (high[0], high[1], high[2], high[3]);
        const auto damp = [&] (__m128& lowSample, __m128& highSample)
        {
            lowStates = _mm_add_ps (lowStates, _mm_mul_ps (_mm_sub_ps (lowSample, lowStates), coefficient));
            highStates = _mm_add_ps (highStates, _mm_mul_ps (_mm_sub_ps (highSample, highStates), coefficient));
            lowSample = lowStates;
            highSample = highStates;
        };
        // Named registers rather than a loop over a count: the samples stay in registers.
        damp (low[0], high[0]);
        if (count > 1)
            damp (low[1], high[1]);
        if (count > 2)
            damp (low[2], high[2]);
        if (count > 3)
            damp (low[3], high[3]);
        // Back to one register per line, four samples each.
        _MM_TRANSPOSE4_PS (low[0], low[1], low[2], low[3]);
        _MM_TRANSPOSE4_PS (high[0], high[1], high[2], high[3]);
        const __m128 states[kLineCount] = { low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3] };

        // The taps are summed in line order, from 0.
        __m128 leftTap = _mm_setzero_ps();
        __m128 rightTap = _mm_setzero_ps();
        for (std::size_t j = 0; j < kLineCount; j += 2)
        {
            leftTap = _mm_add_ps (leftTap, states[j]);
            rightTap = _mm_add_ps (rightTap, states[j + 1]);
        }
        _mm_storeu_ps (leftTaps + offset, leftTap);
        _mm_storeu_ps (rightTaps + offset, rightTap);

        // The 8-point Hadamard mix, stage by stage: pairs 1 apart, 2 apart, then 4. Spelled
        // out, so that the eight registers are never indexed by a variable and stay registers.
        __m128 mixed[kLineCount];
        for (std::size_t j = 0; j < kLineCount; ++j)
            mixed[j] = _mm_mul_ps (states[j], gains[j]);
        const auto butterfly = [] (__m128& a, __m128& b)
        {
            const __m128 sum = _mm_add_ps (a, b);
            b = _mm_sub_ps (a, b);
            a = sum;
        };
        butterfly (mixed[0], mixed[1]);
        butterfly (mixed[2], mixed[3]);
        butterfly (mixed[4], mixed[5]);
        butterfly (mixed[6], mixed[7]);
        butterfly (mixed[0], mixed[2]);
        butterfly (mixed[1], mixed[3]);
        butterfly (mixed[4], mixed[6]);
        butterfly (mixed[5], mixed[7]);
        butterfly (mixed[0], mixed[4]);
        butterfly (mixed[1], mixed[5]);
        butterfly (mixed[2], mixed[6]);
        butterfly (mixed[3], mixed[7]);

        // The input enters with alternating signs, which decorrelates the two taps.
        const __m128 input = _mm_loadu_ps (diffused + offset);
        __m128 loud = _mm_setzero_ps();
        const auto position = static_cast<std::size_t> (writePosition + offset);
        for (std::size_t j = 0; j < kLineCount; ++j)
        {
            const __m128 written = _mm_add_ps (_mm_mul_ps (mixed[j], scale), j % 2 == 0 ? input : _mm_xor_ps (input, signBit));
            loud = _mm_or_ps (loud, _mm_cmpgt_ps (_mm_andnot_ps (signBit, written), threshold));
            float* cells = lines.data() + j * stride + position;
            if (count == kLanes)
                _mm_storeu_ps (cells, written);
            else
            {
                alignas (16) float lanes[kLanes];
                _mm_store_ps (lanes, written);
                std::copy (lanes, lanes + count, cells);
            }
        }
        const int audible = _mm_movemask_ps (loud) & ((1 << count) - 1);
        lastAudible = audible != 0 ? offset + std::bit_width (static_cast<unsigned> (audible)) - 1 : lastAudible;
    };
    const int fullGroups = n / kLanes;
    for (int g = 0; g < fullGroups; ++g)
        group (kLanes * g, kLanes);
    if (n > kLanes * fullGroups)
        group (kLanes * fullGroups, n - kLanes * fullGroups);
    _mm_store_ps (dampingStates.data(), lowStates);
    _mm_store_ps (dampingStates.data() + 4, highStates);
#else
    for (int k = 0; k < n; ++k)
    {
        std::array<float, kLineCount> states {};
        std::array<float, kLineCount> outputs {};
        for (std::size_t j = 0; j < kLineCount; ++j)
        {
            const float* ring = lines.data() + j * stride;
            const auto index = (writePosition + k - readOffsets[j]) & ringMask;
            const float a = ring[index];
            const float value = a + (ring[(index + 1) & ringMask] - a) * readFractions[j];
            auto& state = dampingStates[j];
            state += (value - state) * dampingCoefficient;
            states[j] = state;
            outputs[j] = state * lineGains[j];
        }
        // An 8-point Hadamard mix: every line feeds every other, with no loss.
        for (std::size_t distance = 1; distance < outputs.size(); distance *= 2)
            for (std::size_t first = 0; first < outputs.size(); first += 2 * distance)
                for (std::size_t i = first; i < first + distance; ++i)
                {
                    const float sum = outputs[i] + outputs[i + distance];
                    const float difference = outputs[i] - outputs[i + distance];
                    outputs[i] = sum;
                    outputs[i + distance] = difference;
                }
        bool audible = false;
        for (std::size_t j = 0; j < kLineCount; ++j)
        {
            const float mixed = outputs[j] * kHadamardScale;
            // The input enters with alternating signs, which decorrelates the two taps.
            const float written = j % 2 == 0 ? diffused[k] + mixed : mixed - diffused[k];
            lines[j * stride + static_cast<std::size_t> (writePosition + k)] = written;
            audible = audible || std::abs (written) > kSilenceThreshold;
        }
        lastAudible = audible ? k : lastAudible;
        // The taps are summed in line order, from 0.
        leftTaps[k] = ((((0.0f + states[0]) + states[2]) + states[4]) + states[6]);
        rightTaps[k] = ((((0.0f + states[1]) + states[3]) + states[5]) + states[7]);
    }
#endif
    writePosition = (writePosition + n) & ringMask;
    return lastAudible;
}

} // namespace quillmere
