// Drive and chorus: the waveshaper, the chorus voices and their glides.
#include "engine/fx/DriveChorus.h"

#include "engine/fx/FiniteOr.h"
#include "engine/fx/SineCosine.h"
#include "engine/fx/SineCosinePair.h"
#include "engine/fx/StereoRing.h"
#include "engine/fx/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <emmintrin.h>

namespace quillmere
{

namespace
{
constexpr double kLineSeconds = 0.05;       // longest chorus read-back, with room
constexpr std::int64_t kLineSpare = 4;
constexpr double kGlideSeconds = 0.02;
constexpr float kGlideSnap = 1.0e-4f;
constexpr float kUnityDrive = 1.00001f;     // below this gain the drive is bypassed
constexpr float kAudibleVoice = 1.0e-5f;
constexpr float kSilenceThreshold = 1.0e-6f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Samples per pass: the drive, the writes and the chorus reads each run over a chunk before
// the next; a multiple of four, for the reads' four lanes.
constexpr int kChunk = 64;

// Chorus voice j sits at kBaseDelay + j × kVoiceSpacing seconds, swept by ± depth ×
// kSweep; the right side's delays are kRightStretch longer so that the sides differ.
constexpr double kBaseDelay = 0.012;
constexpr double kVoiceSpacing = 0.004;
constexpr double kSweep = 0.007;
constexpr double kRightStretch = 1.13;

// sin and cos of j × 2π/6, the voices' offsets round the modulation cycle.
constexpr double kHalfRootThree = 0.86602540378443864676;
constexpr std::array<double, DriveChorus::kMaxVoices> kVoiceSines {
    0.0, kHalfRootThree, kHalfRootThree, 0.0, -kHalfRootThree, -kHalfRootThree
};
constexpr std::array<double, DriveChorus::kMaxVoices> kVoiceCosines { 1.0, 0.5, -0.5, -1.0, -0.5, 0.5 };

// Each voice's constants as pairs of lanes, read from memory as operands (built with
// _mm_set1_pd, each costs GCC a load and a shuffle in every pass).
struct alignas (16) VoiceLanes
{
    double turnSine[2];
    double turnCosine[2];
    double leftCentre[2];  // seconds
    double rightCentre[2]; // seconds
};

constexpr VoiceLanes voiceLanesOf (int voice)
{
    const auto j = static_cast<std::size_t> (voice);
    const double centre = kBaseDelay + kVoiceSpacing * static_cast<double> (voice);
    return { { kVoiceSines[j], kVoiceSines[j] },
             { kVoiceCosines[j], kVoiceCosines[j] },
             { centre, centre },
             { centre * kRightStretch, centre * kRightStretch } };
}

constexpr std::array<VoiceLanes, DriveChorus::kMaxVoices> kVoiceLanes {
    voiceLanesOf (0), voiceLanesOf (1), voiceLanesOf (2), voiceLanesOf (3), voiceLanesOf (4), voiceLanesOf (5)
};

// The drive of four samples. The tanh of the half-sample midpoint averaged with that of the
// sample itself tames the aliasing of the harshest drive; 1/√gain keeps the loudness near
// the input's.
inline __m128 drive (__m128 x, __m128 previous, __m128 gain, __m128 rootGain, __m128 mix) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 midpoint = _mm_mul_ps (_mm_mul_ps (_mm_add_ps (x, previous), half), gain);
    const __m128 shaped = _mm_mul_ps (_mm_add_ps (tanhOfFour (midpoint), tanhOfFour (_mm_mul_ps (x, gain))), half);
    return _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (_mm_div_ps (shaped, rootGain), x), mix));
}
}

DriveChorus::DriveChorus (const DriveChorusSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (kLineSeconds * sampleRateToUse) + kLineSpare),
      ringMask (ringFramesFor (lineLength + kChunk) - 1),
      line (static_cast<std::size_t> (2 * (ringMask + 2)), 0.0f)
{
    const float coefficient = Smoother::coefficientFor (kGlideSeconds, sampleRate);
    for (auto* smoother : { &driveGain, &driveMix, &chorusRate, &chorusDepth, &chorusMix })
        *smoother = Smoother (coefficient, kGlideSnap);
    for (auto& gain : voiceGains)
        gain = Smoother (coefficient, kGlideSnap);

    setTargets (settings);
    for (auto* smoother : { &driveGain, &driveMix, &chorusRate, &chorusDepth, &chorusMix })
        smoother->jump();
    for (auto& gain : voiceGains)
        gain.jump();
}

void DriveChorus::update (const DriveChorusSettings& settings) noexcept
{
    setTargets (settings);
}

void DriveChorus::setTargets (const DriveChorusSettings& settings) noexcept
{
    // Values that are not finite numbers would poison the glides and the read positions;
    // they count as the effect's neutral values.
    driveGain.setTarget (static_cast<float> (std::pow (10.0, finiteOr (settings.driveAmount, 0.0) / 20.0)));
    driveMix.setTarget (static_cast<float> (finiteOr (settings.driveMix, 0.0)));
    chorusRate.setTarget (static_cast<float> (finiteOr (settings.chorusRate, 0.0)));
    chorusDepth.setTarget (static_cast<float> (finiteOr (settings.chorusDepth, 0.0)));
    chorusMix.setTarget (static_cast<float> (finiteOr (settings.chorusMix, 0.0)));

    // Equal-power sum: V voices of gain 1/√V.
    const int voices = std::clamp (settings.chorusVoices, 1, kMaxVoices);
    const auto gain = static_cast<float> (1.0 / std::sqrt (static_cast<double> (voices)));
    for (int j = 0; j < kMaxVoices; ++j)
        voiceGains[static_cast<std::size_t> (j)].setTarget (j < voices ? gain : 0.0f);
}

bool DriveChorus::isRinging() const noexcept
{
    return silenceCounter > 0 && (chorusMix.current > 0.0f || chorusMix.target > 0.0f);
}

bool DriveChorus::glidesAreAtRest() const noexcept
{
    for (const auto* smoother : { &driveGain, &driveMix, &chorusRate, &chorusDepth, &chorusMix })
        if (! smoother->isSettled())
            return false;
    for (const auto& gain : voiceGains)
        if (! gain.isSettled())
            return false;
    return true;
}

void DriveChorus::process (float* left, float* right, int n) noexcept
{
    // While the chorus is off at rest its lines are neither heard nor fed: they were cleared
    // when it came to rest, so a chorus switched on again starts from silence and never
    // replays audio from before it was switched off.
    const bool feedsLines = ! isChorusOffAtRest();

    // A settled smoother's step changes nothing, so at rest the steps are left out.
    if (glidesAreAtRest())
        processSamples<false> (left, right, n, feedsLines);
    else
        processSamples<true> (left, right, n, feedsLines);

    if (feedsLines && isChorusOffAtRest())
        std::fill (line.begin(), line.end(), 0.0f);
}

// The values of one chunk's samples, a lane per sample: each glide's steps while it moves,
// or its settled value repeated. The lanes after the chunk's last sample up to the next
// multiple of four repeat that sample, so that a group of four never meets a value the
// chunk does not have.
struct DriveChorus::Controls
{
    alignas (16) float gain[kChunk];
    alignas (16) float driveMix[kChunk];
    alignas (16) float rate[kChunk];
    alignas (16) float depth[kChunk];
    alignas (16) float chorusMix[kChunk];
    alignas (16) float voiceGain[kMaxVoices][kChunk];
};

template <bool gliding>
void DriveChorus::processSamples (float* left, float* right, int n, bool feedsLines) noexcept
{
    Controls controls;
    if constexpr (! gliding)
    {
        // Settled values do not change within the block: written once, for as many lanes as
        // the longest chunk uses.
        const int lanes = (std::min (n, kChunk) + 3) & ~3;
        std::fill_n (controls.gain, lanes, driveGain.current);
        std::fill_n (controls.driveMix, lanes, driveMix.current);
        std::fill_n (controls.rate, lanes, chorusRate.current);
        std::fill_n (controls.depth, lanes, chorusDepth.current);
        std::fill_n (controls.chorusMix, lanes, chorusMix.current);
        for (std::size_t j = 0; j < voiceGains.size(); ++j)
            std::fill_n (controls.voiceGain[j], lanes, voiceGains[j].current);
    }
    for (int done = 0; done < n; done += kChunk)
        processChunk<gliding> (left + done, right + done, std::min (kChunk, n - done), feedsLines, controls);
}

template <bool gliding>
void DriveChorus::processChunk (float* left, float* right, int n, bool feedsLines, Controls& controls) noexcept
{
    const int lanes = (n + 3) & ~3;
    if constexpr (gliding)
    {
        const auto steps = [n, lanes] (Smoother& smoother, float* values)
        {
            for (int i = 0; i < n; ++i)
                values[i] = smoother.step();
            std::fill (values + n, values + lanes, values[n - 1]);
        };
        steps (driveGain, controls.gain);
        steps (driveMix, controls.driveMix);
        steps (chorusRate, controls.rate);
        steps (chorusDepth, controls.depth);
        steps (chorusMix, controls.chorusMix);
        for (std::size_t j = 0; j < voiceGains.size(); ++j)
            steps (voiceGains[j], controls.voiceGain[j]);
    }

    // The input, with the sample before the chunk in front of it for the drive's midpoint;
    // then the driven signal, which the lines are fed and the dry path carries. Lanes past the
    // chunk's end are zeros: the four-lane groups read them, and nobody hears them.
    alignas (16) float inLeft[kChunk + 4];
    alignas (16) float inRight[kChunk + 4];
    inLeft[3] = previousLeft;
    inRight[3] = previousRight;
    std::copy_n (left, n, inLeft + 4);
    std::copy_n (right, n, inRight + 4);
    std::fill (inLeft + 4 + n, inLeft + 4 + lanes, 0.0f);
    std::fill (inRight + 4 + n, inRight + 4 + lanes, 0.0f);
    previousLeft = left[n - 1];
    previousRight = right[n - 1];

    const float* drivenLeft = inLeft + 4;
    const float* drivenRight = inRight + 4;
    alignas (16) float shapedLeft[kChunk];
    alignas (16) float shapedRight[kChunk];
    const auto drives = [&controls] (int i) { return controls.driveMix[i] > 0.0f && controls.gain[i] > kUnityDrive; };
    bool drivesAny = drives (0);
    if constexpr (gliding)
        for (int i = 1; i < n && ! drivesAny; ++i)
            drivesAny = drives (i);
    if (drivesAny)
    {
        for (int g = 0; g < lanes; g += 4)
        {
            const __m128 gain = _mm_load_ps (controls.gain + g);
            const __m128 amount = _mm_load_ps (controls.driveMix + g);
            const __m128 isDriven = _mm_and_ps (_mm_cmpgt_ps (amount, _mm_setzero_ps()),
                                                _mm_cmpgt_ps (gain, _mm_set1_ps (kUnityDrive)));
            const __m128 rootGain = _mm_sqrt_ps (gain);
            const auto shape = [&] (const float* in, float* out)
            {
                const __m128 x = _mm_load_ps (in + g);
                const __m128 driven = drive (x, _mm_loadu_ps (in + g - 1), gain, rootGain, amount);
                _mm_store_ps (out + g, _mm_or_ps (_mm_and_ps (isDriven, driven), _mm_andnot_ps (isDriven, x)));
            };
            shape (inLeft + 4, shapedLeft);
            shape (inRight + 4, shapedRight);
        }
        drivenLeft = shapedLeft;
        drivenRight = shapedRight;
    }

    // Every frame of the chunk goes in before any read: the reads reach at least one frame
    // back, and the ring's spare chunk keeps the frames they reach from being overwritten.
    if (feedsLines)
        writeStereoFrames (line, writePosition, drivenLeft, drivenRight, n);

    // The counter is reset by each loud sample and counts down after it, so only the last
    // loud sample of the chunk matters.
    int lastLoud = n - 1;
    while (lastLoud >= 0 && ! (std::abs (inLeft[lastLoud + 4]) + std::abs (inRight[lastLoud + 4]) > kSilenceThreshold))
        --lastLoud;
    if (lastLoud >= 0)
        silenceCounter = std::max<std::int64_t> (0, lineLength - (n - 1 - lastLoud));
    else
        silenceCounter = std::max<std::int64_t> (0, silenceCounter - n);

    // The modulation phase of each sample; it runs on whether or not the chorus is heard.
    alignas (16) double phases[kChunk];
    if constexpr (gliding)
    {
        for (int i = 0; i < n; ++i)
        {
            phases[i] = phase;
            phase += static_cast<double> (controls.rate[i]) * kTwoPi / sampleRate;
            if (phase >= kTwoPi)
                phase -= kTwoPi;
        }
    }
    else
    {
        const double step = static_cast<double> (controls.rate[0]) * kTwoPi / sampleRate;
        for (int i = 0; i < n; ++i)
        {
            phases[i] = phase;
            phase += step;
            if (phase >= kTwoPi)
                phase -= kTwoPi;
        }
    }
    std::fill (phases + n, phases + lanes, phases[n - 1]);

    bool chorusHeard = controls.chorusMix[0] > 0.0f;
    if constexpr (gliding)
        chorusHeard = std::any_of (controls.chorusMix, controls.chorusMix + n, [] (float mix) { return mix > 0.0f; });

    if (chorusHeard)
        addChorus<gliding> (drivenLeft, drivenRight, phases, left, right, n, controls);
    else
    {
        std::copy_n (drivenLeft, n, left);
        std::copy_n (drivenRight, n, right);
    }

    writePosition = (writePosition + n) & ringMask;
}

namespace
{
// The chorus taps of four samples on one side (channel 0 left, 1 right): the delays, two
// samples in each half, held between 1 and `longest` frames, split into a whole number of
// frames and a float fraction, and each read as the blend of the frame `whole` back and the
// one before it. `newestLessOne` holds each sample's write position less one.
template <int channel>
inline __m128 readTaps (const float* line, __m128d delayLow, __m128d delayHigh, __m128i newestLessOne,
                        __m128i ringMask, __m128d longest) noexcept
{
    // max (1, d) then min (longest, ·), operands in this order so that not-a-number passes
    // through as it does through std::clamp (and reads as not-a-number).
    const __m128d shortest = _mm_set1_pd (1.0);
    const __m128d low = _mm_min_pd (longest, _mm_max_pd (shortest, delayLow));
    const __m128d high = _mm_min_pd (longest, _mm_max_pd (shortest, delayHigh));
    const __m128i wholeLow = _mm_cvttpd_epi32 (low);
    const __m128i wholeHigh = _mm_cvttpd_epi32 (high);
    const __m128 fraction = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (low, _mm_cvtepi32_pd (wholeLow))),
                                           _mm_cvtpd_ps (_mm_sub_pd (high, _mm_cvtepi32_pd (wholeHigh))));
    const __m128i whole = _mm_unpacklo_epi64 (wholeLow, wholeHigh);

    // Four unaligned loads of two frames each (left, right, left, right), from the older frame.
    alignas (16) std::int32_t offsets[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (offsets),
                     _mm_slli_epi32 (_mm_and_si128 (_mm_sub_epi32 (newestLessOne, whole), ringMask), 1));
    const __m128 frames0 = _mm_loadu_ps (line + offsets[0]);
    const __m128 frames1 = _mm_loadu_ps (line + offsets[1]);
    const __m128 frames2 = _mm_loadu_ps (line + offsets[2]);
    const __m128 frames3 = _mm_loadu_ps (line + offsets[3]);
    constexpr int pick = channel == 0 ? _MM_SHUFFLE (2, 0, 2, 0) : _MM_SHUFFLE (3, 1, 3, 1);
    const __m128 pairs01 = _mm_shuffle_ps (frames0, frames1, pick); // older 0, newer 0, older 1, newer 1
    const __m128 pairs23 = _mm_shuffle_ps (frames2, frames3, pick);
    const __m128 older = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 newer = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1));
    return _mm_add_ps (newer, _mm_mul_ps (_mm_sub_ps (older, newer), fraction));
}
}

template <bool gliding>
void DriveChorus::addChorus (const float* drivenLeft, const float* drivenRight, const double* phases, float* left,
                             float* right, int n, const Controls& controls) noexcept
{
    const int lanes = (n + 3) & ~3;
    alignas (16) double sines[kChunk];
    alignas (16) double cosines[kChunk];
    for (int i = 0; i < lanes; i += 2)
    {
        const __m128d angles = _mm_load_pd (phases + i);
        if (sineCosinePairCovers (angles))
        {
            const auto both = sineCosinePair (angles);
            _mm_store_pd (sines + i, both.sine);
            _mm_store_pd (cosines + i, both.cosine);
        }
        else
            for (int k = i; k < i + 2; ++k)
            {
                const auto both = sineCosine (phases[k]);
                sines[k] = both.sine;
                cosines[k] = both.cosine;
            }
    }

    // At rest a voice is heard or not for the whole block; while the gains glide, a voice
    // heard anywhere in the chunk is read throughout and masked where it is not heard. A
    // masked voice adds +0, which leaves the sum as it is: the sum starts at +0 and so never
    // becomes −0.
    std::array<bool, kMaxVoices> heard {};
    for (std::size_t j = 0; j < heard.size(); ++j)
    {
        const float* gains = controls.voiceGain[j];
        heard[j] = gliding ? std::any_of (gains, gains + n, [] (float v) { return v > kAudibleVoice; })
                           : gains[0] > kAudibleVoice;
    }

    const __m128d sweepPerDepth = _mm_set1_pd (kSweep);
    const __m128d rate = _mm_set1_pd (sampleRate);
    const __m128d longest = _mm_set1_pd (static_cast<double> (lineLength - 2));
    const __m128i mask = _mm_set1_epi32 (static_cast<std::int32_t> (ringMask));
    const __m128 half = _mm_set1_ps (0.5f);
    for (int g = 0; g < lanes; g += 4)
    {
        const __m128 depth = _mm_load_ps (controls.depth + g);
        const __m128d sweepLow = _mm_mul_pd (_mm_cvtps_pd (depth), sweepPerDepth);
        const __m128d sweepHigh = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (depth, depth)), sweepPerDepth);
        const __m128d sinLow = _mm_load_pd (sines + g);
        const __m128d sinHigh = _mm_load_pd (sines + g + 2);
        const __m128d cosLow = _mm_load_pd (cosines + g);
        const __m128d cosHigh = _mm_load_pd (cosines + g + 2);
        const __m128i newestLessOne = _mm_add_epi32 (_mm_set1_epi32 (static_cast<std::int32_t> (writePosition + g - 1)),
                                                     _mm_set_epi32 (3, 2, 1, 0));

        __m128 sumLeft = _mm_setzero_ps();
        __m128 sumRight = _mm_setzero_ps();
        for (std::size_t j = 0; j < heard.size(); ++j)
        {
            if (! heard[j])
                continue;
            // θ = j × 2π/6 + phase; the right side runs a quarter cycle ahead (sin (θ + π/2)
            // is cos θ). Both come from the phase's sine and cosine turned by j sixths.
            const VoiceLanes& voice = kVoiceLanes[j];
            const __m128d turnSine = _mm_load_pd (voice.turnSine);
            const __m128d turnCosine = _mm_load_pd (voice.turnCosine);
            const auto sinTheta = [&] (__m128d s, __m128d c)
            { return _mm_add_pd (_mm_mul_pd (turnSine, c), _mm_mul_pd (turnCosine, s)); };
            const auto cosTheta = [&] (__m128d s, __m128d c)
            { return _mm_sub_pd (_mm_mul_pd (turnCosine, c), _mm_mul_pd (turnSine, s)); };
            const auto delay = [&] (__m128d theta, __m128d sweep, const double* centre)
            { return _mm_mul_pd (_mm_add_pd (_mm_mul_pd (theta, sweep), _mm_load_pd (centre)), rate); };

            const __m128 tapLeft = readTaps<0> (line.data(),
                                                delay (sinTheta (sinLow, cosLow), sweepLow, voice.leftCentre),
                                                delay (sinTheta (sinHigh, cosHigh), sweepHigh, voice.leftCentre),
                                                newestLessOne, mask, longest);
            const __m128 tapRight = readTaps<1> (line.data(),
                                                 delay (cosTheta (sinLow, cosLow), sweepLow, voice.rightCentre),
                                                 delay (cosTheta (sinHigh, cosHigh), sweepHigh, voice.rightCentre),
                                                 newestLessOne, mask, longest);
            const __m128 gain = _mm_load_ps (controls.voiceGain[j] + g);
            __m128 voiceLeft = _mm_mul_ps (tapLeft, gain);
            __m128 voiceRight = _mm_mul_ps (tapRight, gain);
            if constexpr (gliding)
            {
                const __m128 isHeard = _mm_cmpgt_ps (gain, _mm_set1_ps (kAudibleVoice));
                voiceLeft = _mm_and_ps (isHeard, voiceLeft);
                voiceRight = _mm_and_ps (isHeard, voiceRight);
            }
            sumLeft = _mm_add_ps (sumLeft, voiceLeft);
            sumRight = _mm_add_ps (sumRight, voiceRight);
        }

        // Where the mix is 0 or below (gliding through it), the driven signal passes.
        const __m128 amount = _mm_load_ps (controls.chorusMix + g);
        const __m128 isWet = _mm_cmpgt_ps (amount, _mm_setzero_ps());
        const __m128 dryGain = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (amount, half));
        const auto mixed = [&] (__m128 sum, const float* driven)
        {
            const __m128 dry = _mm_load_ps (driven + g);
            const __m128 wet = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (amount, sum), half), _mm_mul_ps (dryGain, dry));
            return _mm_or_ps (_mm_and_ps (isWet, wet), _mm_andnot_ps (isWet, dry));
        };
        const __m128 outLeft = mixed (sumLeft, drivenLeft);
        const __m128 outRight = mixed (sumRight, drivenRight);
        if (g + 4 <= n)
        {
            _mm_storeu_ps (left + g, outLeft);
            _mm_storeu_ps (right + g, outRight);
        }
        else
        {
            alignas (16) float lastLeft[4];
            alignas (16) float lastRight[4];
            _mm_store_ps (lastLeft, outLeft);
            _mm_store_ps (lastRight, outRight);
            std::copy_n (lastLeft, n - g, left + g);
            std::copy_n (lastRight, n - g, right + g);
        }
    }
}

} // namespace quillmere
