// Drive and chorus: the waveshaper, the chorus voices and their glides.
#include "engine/fx/DriveChorus.h"

#include "engine/fx/FiniteOr.h"
#include "engine/fx/SineCosine.h"
#include "engine/fx/StereoRing.h"

#include <algorithm>
#include <cmath>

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
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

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

std::int64_t ringFramesFor (std::int64_t frames) noexcept
{
    std::int64_t size = 1;
    while (size < frames)
        size *= 2;
    return size;
}
}

DriveChorus::DriveChorus (const DriveChorusSettings& settings, double sampleRateToUse)
    : sampleRate (sampleRateToUse),
      lineLength (static_cast<std::int64_t> (kLineSeconds * sampleRateToUse) + kLineSpare),
      ringMask (ringFramesFor (lineLength) - 1),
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

float DriveChorus::drive (float x, float previous, float gain, float mix) const noexcept
{
    // The tanh of the half-sample midpoint averaged with that of the sample itself tames
    // the aliasing of the harshest drive; 1/√gain keeps the loudness near the input's.
    const float shaped = (std::tanh ((x + previous) * 0.5f * gain) + std::tanh (x * gain)) * 0.5f;
    return x + (shaped / std::sqrt (gain) - x) * mix;
}

float DriveChorus::read (int channel, double delaySamples) const noexcept
{
    // Depths beyond the catalog's range must not read beyond the longest read-back.
    const double delay = std::clamp (delaySamples, 1.0, static_cast<double> (lineLength - 2));
    // Between the frame `whole` back and the one before it.
    const auto whole = static_cast<std::int64_t> (delay);
    const auto fraction = static_cast<float> (delay - static_cast<double> (whole));
    const float* older = line.data() + 2 * ((writePosition - whole - 1) & ringMask) + channel;
    return older[2] + (older[0] - older[2]) * fraction;
}

void DriveChorus::write (float left, float right) noexcept
{
    writeStereoFrame (line, writePosition, left, right);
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

template <bool gliding>
void DriveChorus::processSamples (float* left, float* right, int n, bool feedsLines) noexcept
{
    const auto next = [] (Smoother& smoother) { return gliding ? smoother.step() : smoother.current; };
    for (int i = 0; i < n; ++i)
    {
        const float gain = next (driveGain);
        const float driveAmount = next (driveMix);
        const float rate = next (chorusRate);
        const float depth = next (chorusDepth);
        const float chorusAmount = next (chorusMix);
        std::array<float, kMaxVoices> voiceGain {};
        for (std::size_t j = 0; j < voiceGains.size(); ++j)
            voiceGain[j] = next (voiceGains[j]);

        const float inLeft = left[i];
        const float inRight = right[i];
        float drivenLeft = inLeft;
        float drivenRight = inRight;
        if (driveAmount > 0.0f && gain > kUnityDrive)
        {
            drivenLeft = drive (inLeft, previousLeft, gain, driveAmount);
            drivenRight = drive (inRight, previousRight, gain, driveAmount);
        }
        previousLeft = inLeft;
        previousRight = inRight;

        if (feedsLines)
            write (drivenLeft, drivenRight);

        if (std::abs (inLeft) + std::abs (inRight) > kSilenceThreshold)
            silenceCounter = lineLength;
        else if (silenceCounter > 0)
            --silenceCounter;

        if (chorusAmount > 0.0f)
        {
            float sumLeft = 0.0f;
            float sumRight = 0.0f;
            const double sweep = static_cast<double> (depth) * kSweep;
            const auto [sinPhase, cosPhase] = sineCosine (phase);
            // Every voice's delays first, in one pass the compiler can run several lanes
            // wide; then the reads of the voices that are heard.
            std::array<double, kMaxVoices> leftDelays {};
            std::array<double, kMaxVoices> rightDelays {};
            for (std::size_t voice = 0; voice < kMaxVoices; ++voice)
            {
                // The voices' sweeps are spread evenly round the cycle, θ = j × 2π/6 +
                // phase; the right side runs a quarter cycle ahead (sin (θ + π/2) is
                // cos θ). Both come from the phase's sine and cosine turned by j sixths.
                const double sinTheta = kVoiceSines[voice] * cosPhase + kVoiceCosines[voice] * sinPhase;
                const double cosTheta = kVoiceCosines[voice] * cosPhase - kVoiceSines[voice] * sinPhase;
                const double centre = kBaseDelay + kVoiceSpacing * static_cast<double> (voice);
                leftDelays[voice] = (sinTheta * sweep + centre) * sampleRate;
                rightDelays[voice] = (cosTheta * sweep + centre * kRightStretch) * sampleRate;
            }
            for (std::size_t voice = 0; voice < kMaxVoices; ++voice)
            {
                const float v = voiceGain[voice];
                if (! (v > kAudibleVoice))
                    continue;
                sumLeft += read (0, leftDelays[voice]) * v;
                sumRight += read (1, rightDelays[voice]) * v;
            }
            left[i] = chorusAmount * sumLeft * 0.5f + (1.0f - chorusAmount * 0.5f) * drivenLeft;
            right[i] = chorusAmount * sumRight * 0.5f + (1.0f - chorusAmount * 0.5f) * drivenRight;
        }
        else
        {
            left[i] = drivenLeft;
            right[i] = drivenRight;
        }

        writePosition = (writePosition + 1) & ringMask;
        phase += static_cast<double> (rate) * kTwoPi / sampleRate;
        if (phase >= kTwoPi)
            phase -= kTwoPi;
    }
}

} // namespace quillmere
