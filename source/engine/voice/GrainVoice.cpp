// The grain voice: gate and settings per block, and the mix of loop and cloud through filter,
// envelope and level, one pass per stage over each span; its modulation is GrainVoiceModulation.cpp.
#include "engine/voice/GrainVoice.h"

#include "engine/EqualPower.h"

#include "model/ParameterCatalog.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

// The words "grains" and "timing" in ASCII: they keep the grain and timing generators of
// one voice apart, and every voice's apart from every other's.
constexpr std::uint64_t kGrainSeedSalt = 0x677261696E73ull;
constexpr std::uint64_t kTimingSeedSalt = 0x74696D696E67ull;
constexpr std::uint64_t kVoiceSeedFactor = 40503ull;
constexpr std::uint64_t kGrainEngineSeedFactor = 0x2E4AB5CD2E6D12FDull;
constexpr std::uint64_t kTimingEngineSeedFactor = 0x9E3779B97F4A7C15ull;

constexpr double kLevelGlideSeconds = 0.02;
constexpr float kLevelSnap = 1.0e-5f;

// Keeps the loop player's pitch ratio finite for a speed of 0.
constexpr double kMinimumSpeed = 1.0e-6;

constexpr double kSwitchOn = 0.5;

std::uint64_t grainSeed (int regionIndex, int voiceNumber, std::uint64_t engineSeed) noexcept
{
    // Unsigned arithmetic: every step wraps modulo 2^64, negative inputs included.
    return static_cast<std::uint64_t> (static_cast<std::int64_t> (voiceNumber)) * kVoiceSeedFactor
           + static_cast<std::uint64_t> (static_cast<std::int64_t> (regionIndex))
           - engineSeed * kGrainEngineSeedFactor + kGrainSeedSalt;
}

std::uint64_t timingSeed (std::uint64_t engineSeed) noexcept
{
    return kTimingSeedSalt + engineSeed * kTimingEngineSeedFactor;
}

const RegionRenderSettings& partOf (const RenderSettings& settings, int regionIndex) noexcept
{
    const auto index = std::clamp (regionIndex, 0, kRegionSlotCount - 1);
    return settings.regions[static_cast<std::size_t> (index)];
}

// The loop's and the cloud's gains at a crossfade position. Exact at both ends, so a
// finished crossfade leaves one path untouched.
EqualPowerGains modeGains (float position) noexcept
{
    if (position >= 1.0f)
        return { 0.0f, 1.0f };
    if (position > 0.0f)
        return equalPowerGains (position);
    return { 1.0f, 0.0f };
}

// Moves an envelope on by n samples whose values nobody reads.
void skipEnvelope (Envelope& envelope, int n) noexcept
{
    if (envelope.isHolding())
        return;
    for (int i = 0; i < n; ++i)
        envelope.next();
}

} // namespace

//==============================================================================
GrainVoice::GrainVoice (const SourceView& source, const RenderSettings& settings, int regionIndex,
                        int voiceNumber, const SourceAnalysis* analysis, float crossfadeStepToUse,
                        double sampleRateToUse, std::uint64_t engineSeed) noexcept
    : mainReader (source, partOf (settings, regionIndex).loopCrossfadeSamples),
      loopPlayer (analysis, sampleRateToUse),
      cloud (source, partOf (settings, regionIndex).grain, grainSeed (regionIndex, voiceNumber, engineSeed),
             timingSeed (engineSeed)),
      filter (settings.global.filter, sampleRateToUse),
      level (Smoother::coefficientFor (kLevelGlideSeconds, sampleRateToUse), kLevelSnap,
             partOf (settings, regionIndex).level),
      modeInForce (partOf (settings, regionIndex).playbackMode),
      crossfadePosition (modeInForce == PlaybackMode::grain ? 1.0f : 0.0f),
      crossfadeStep (crossfadeStepToUse),
      targetMode (modeInForce),
      sampleRate (sampleRateToUse),
      sourceFrames (std::max<std::int64_t> (0, source.frameCount))
{
    const auto& part = partOf (settings, regionIndex);
    const auto& global = settings.global;

    amplitudeEnvelope.setParameters (global.regionAttackSamples, 1, 1.0f, global.regionReleaseSamples);
    filterEnvelope.setParameters (1, 1, 1.0f, 1);

    retarget (part, settings);

    // A render before any block has built settings plays the part as it stands.
    savedSettings = { part.grain, part.speed, part.pitchRatio, filterSettings, part.level,
                      static_cast<double> (part.loopFadeInSamples), static_cast<double> (part.loopFadeOutSamples) };
    filterInForce = filterSettings;
}

std::int64_t GrainVoice::regionEnd() const noexcept
{
    return std::max (storedPart.startFrame + 1, storedPart.endFrame);
}

//==============================================================================
void GrainVoice::retarget (const RegionRenderSettings& part, const RenderSettings& settings) noexcept
{
    const auto start = part.startFrame;
    const auto end = std::max (start + 1, part.endFrame);
    if (! storedPart.present || start != regionStart() || end != regionEnd())
    {
        mainReader.setBounds (start, end);
        loopPlayer.setBounds (start, end);
        cloud.setBounds (start, end);
    }

    if (part.parameters.scanMode != storedPart.parameters.scanMode)
        modulation.resetScan();

    if (part.parameters != storedPart.parameters)
        controlCountdown = 0;

    storedPart = part;

    const auto& global = settings.global;
    tempo = global.tempo;
    beatsPerBar = global.beatsPerBar;
    targetMode = part.playbackMode;
    mainReader.setCrossfade (part.loopCrossfadeSamples);

    // Region voices fade with the gate; note voices play the note envelope, whose decay and
    // sustain only count when a note attack is given.
    const bool noteEnvelope = part.attackOverrideSamples.has_value();
    amplitudeEnvelope.setParameters (part.attackOverrideSamples.value_or (global.regionAttackSamples),
                                     global.noteDecaySamples, noteEnvelope ? global.noteSustain : 1.0f,
                                     part.releaseOverrideSamples.value_or (global.regionReleaseSamples));

    filterEnvelope.setParameters (global.filterAttackSamples, global.filterDecaySamples, global.filterSustain,
                                  global.filterReleaseSamples);
    filterEnvelopeAmount = global.filterEnvelopeAmount;
    filterSettings = global.filter;
}

void GrainVoice::setTempo (double bpm, double beatsPerBarToUse) noexcept
{
    tempo = bpm;
    beatsPerBar = beatsPerBarToUse;
}

std::optional<double> GrainVoice::loopPosition() const noexcept
{
    if (! mainReader.isPlaying())
        return std::nullopt;
    return mainReader.getPosition();
}

//==============================================================================
void GrainVoice::updateBlock (bool playing, bool restart, bool retrigger, const MotionPlayer::Output& motion) noexcept
{
    const auto input = resolveXyInput (motion);

    const bool sounding = storedPart.present && storedPart.audible;
    const bool gate = sounding && (playing || storedPart.keyDown || input.on);
    const bool gateByPlay = sounding && playing;

    auto settings = settingsForBlock (input);
    keepSettingsThroughRelease (gate, settings);

    const bool modulated = isModulationActive();
    takeBlockSettings (settings, modulated);
    switchPlaybackMode();
    handleGate (gate, gate && (! previousGate || (restart && gateByPlay) || retrigger), modulated, settings, input.on);
}

GrainVoice::XyInput GrainVoice::resolveXyInput (const MotionPlayer::Output& motion) const noexcept
{
    // A touch on the slot wins over the recorded gesture.
    if (storedPart.touch.has_value())
        return { true, storedPart.touch->x, storedPart.touch->y };
    if (storedPart.motionTarget)
        return { motion.active, motion.x, motion.y };
    return {};
}

GrainVoice::EffectiveSettings GrainVoice::settingsForBlock (const XyInput& input) const noexcept
{
    const auto& part = storedPart;
    const auto start = regionStart();
    const auto regionFrames = static_cast<double> (regionEnd() - start);

    const auto blockSpeed = loopSpeed (part.speed, part.parameters.loopSync, regionFrames, sampleRate, tempo,
                                       beatsPerBar);
    EffectiveSettings settings { part.grain, blockSpeed, part.pitchRatio, filterSettings, part.level,
                                 static_cast<double> (part.loopFadeInSamples),
                                 static_cast<double> (part.loopFadeOutSamples) };

    if (input.on)
    {
        // The surface spans the whole source; the axis spans the region.
        const auto inRegion = (input.x * static_cast<double> (sourceFrames) - static_cast<double> (start))
                              / std::max (1.0, regionFrames);
        applyAxisMapping (part.xAxis, std::clamp (inRegion, 0.0, 1.0), settings);
        applyAxisMapping (part.yAxis, input.y, settings);
    }
    return settings;
}

void GrainVoice::keepSettingsThroughRelease (bool gate, EffectiveSettings& settings) noexcept
{
    // A release keeps the sound it had when the gate closed, not what the part (or the
    // lifted touch) would give now.
    const bool releasing = ! gate && amplitudeEnvelope.isActive();
    if (releasing)
    {
        if (hasSavedSettings)
        {
            settings = savedSettings;
        }
        else
        {
            settings.grain = cloud.settings();
            settings.speed = speed;
            settings.pitchRatio = loopPlayer.getRatio() * std::max (kMinimumSpeed, speed);
            settings.filter = filterInForce;
        }
    }
    else
    {
        savedSettings = settings;
        hasSavedSettings = true;
    }
}

void GrainVoice::takeBlockSettings (EffectiveSettings& settings, bool modulated) noexcept
{
    mainReader.setFades (settings.loopFadeIn * settings.speed, settings.loopFadeOut * settings.speed);

    // With modulation the controls refresh takes the settings every kControlInterval samples.
    if (modulated)
        return;

    const auto& parameters = storedPart.parameters;
    if (parameters.spawnSync >= kSwitchOn || parameters.overlapMode > 0.0 || parameters.grainSizeSync > 0.0)
    {
        grainSizeSync (settings.grain, parameters, sampleRate, tempo, beatsPerBar);
        cloudTiming (settings.grain, parameters, sampleRate, tempo, beatsPerBar);
    }

    takeSettings (settings);
    filterInForce = settings.filter;
    filter.update (filterInForce);
    cloud.setSpawningAllowed (true);
    displayedScanPosition.reset();
}

void GrainVoice::switchPlaybackMode() noexcept
{
    if (targetMode == modeInForce)
        return;

    // A silent voice switches at once, a sounding one crossfades from the mode it leaves,
    // which keeps playing until the crossfade ends.
    if (! amplitudeEnvelope.isActive())
    {
        crossfadePosition = targetMode == PlaybackMode::grain ? 1.0f : 0.0f;
    }
    else if (targetMode == PlaybackMode::grain)
    {
        cloud.start();
    }
    else if (! mainReader.isPlaying())
    {
        mainReader.restart();
        loopPlayer.clear (true);
    }
    modeInForce = targetMode;
}

void GrainVoice::handleGate (bool gate, bool gateStart, bool modulated, const EffectiveSettings& settings,
                             bool input) noexcept
{
    if (gateStart)
    {
        const bool wasActive = amplitudeEnvelope.isActive();
        if (! wasActive)
        {
            // With modulation the controls refresh only at the first sample; the level must
            // not jump to the target that an earlier note left.
            if (modulated)
                level.setTarget (settings.level);

            filter.reset();
            level.jump();
            crossfadePosition = modeInForce == PlaybackMode::grain ? 1.0f : 0.0f;
        }

        modulation.retrigger (storedPart.parameters);
        cloud.retriggerPattern();
        controlCountdown = 0;
        filterEnvelopeCountdown = 0;

        if (modeInForce == PlaybackMode::loop)
        {
            // A reader that plays on under a sounding envelope crossfades back to the start
            // and keeps its segments; otherwise it starts cleanly.
            const bool readerWasPlaying = mainReader.isPlaying();
            mainReader.restart();
            if (! (readerWasPlaying && wasActive))
                loopPlayer.clear (true);
        }
        else
        {
            cloud.start();
        }

        amplitudeEnvelope.enter (Envelope::Stage::attack);
        filterEnvelope.enter (Envelope::Stage::attack);
    }
    else if (! gate && previousGate)
    {
        if (amplitudeEnvelope.isActive())
            amplitudeEnvelope.enter (Envelope::Stage::release);
        if (filterEnvelope.isActive())
            filterEnvelope.enter (Envelope::Stage::release);
    }
    previousGate = gate;

    // A new touch is heard at once rather than at the next onset of a slow cloud.
    const bool inputFlag = input && ! (! gate && amplitudeEnvelope.isActive());
    if (inputFlag && ! previousInput && cloud.isEnabled())
        cloud.spawnNow();
    previousInput = inputFlag;
}

void GrainVoice::takeSettings (const EffectiveSettings& settings) noexcept
{
    speed = settings.speed;
    mainReader.setRate (speed);
    loopPlayer.setRatio (settings.pitchRatio / std::max (kMinimumSpeed, speed));
    cloud.applySettings (settings.grain);
    level.setTarget (settings.level);
}

void GrainVoice::render (int n, float* left, float* right, float* scratch, int planeSize) noexcept
{
    n = std::min ({ n, planeSize, kMaxRenderSamples });
    if (n <= 0)
        return;

    if (! amplitudeEnvelope.isActive())
    {
        advanceIdle (n);
        return;
    }

    if (! isModulationActive())
    {
        renderGrains (n, left, right, scratch, planeSize);
        return;
    }

    int done = 0;
    while (done < n)
    {
        if (controlCountdown <= 0)
            refreshControls();

        const int piece = std::min (controlCountdown, n - done);
        renderGrains (piece, left + done, right + done, scratch, planeSize);
        controlCountdown -= piece;
        done += piece;
    }
}

void GrainVoice::renderLoop (int n, float* scratch, int planeSize) noexcept
{
    float* loopLeft = scratch;
    float* loopRight = scratch + planeSize;

    // Pitch that follows speed needs the reader alone; otherwise the segments carry the
    // sound and are scheduled piece by piece between their events.
    if ((loopPlayer.getRatio() == 1.0 && loopPlayer.blend() == 0.0f) || ! mainReader.isPlaying())
    {
        mainReader.render (n, loopLeft, loopRight);
        return;
    }

    float* sumLeft = scratch + 4 * planeSize;
    float* sumRight = scratch + 5 * planeSize;
    float* segmentLeft = scratch + 6 * planeSize;
    float* segmentRight = scratch + 7 * planeSize;

    int done = 0;
    while (done < n)
    {
        loopPlayer.schedule (mainReader);
        const auto untilEvent = std::max<std::int64_t> (1, loopPlayer.nextEvent (mainReader));
        const int piece = static_cast<int> (std::min<std::int64_t> (untilEvent, n - done));

        mainReader.render (piece, loopLeft + done, loopRight + done);
        loopPlayer.mix (piece, loopLeft + done, loopRight + done, sumLeft, sumRight, segmentLeft, segmentRight);
        done += piece;
    }
}

void GrainVoice::mixModes (int n, const float* loopLeft, const float* loopRight, const float* cloudLeft,
                           const float* cloudRight, float* signalLeft, float* signalRight) noexcept
{
    const float crossfadeTarget = modeInForce == PlaybackMode::grain ? 1.0f : 0.0f;

    if (crossfadePosition == crossfadeTarget)
    {
        const auto gains = modeGains (crossfadePosition);
        for (int i = 0; i < n; ++i)
        {
            signalLeft[i] = gains.fadingOut * loopLeft[i];
            signalRight[i] = gains.fadingOut * loopRight[i];
        }
        if (cloudLeft != nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                signalLeft[i] += gains.fadingIn * cloudLeft[i];
                signalRight[i] += gains.fadingIn * cloudRight[i];
            }
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        if (crossfadePosition < crossfadeTarget)
            crossfadePosition = std::min (crossfadeTarget, crossfadePosition + crossfadeStep);
        else if (crossfadePosition > crossfadeTarget)
            crossfadePosition = std::max (crossfadeTarget, crossfadePosition - crossfadeStep);

        const auto gains = modeGains (crossfadePosition);
        signalLeft[i] = gains.fadingOut * loopLeft[i];
        signalRight[i] = gains.fadingOut * loopRight[i];
        if (cloudLeft != nullptr)
        {
            signalLeft[i] += gains.fadingIn * cloudLeft[i];
            signalRight[i] += gains.fadingIn * cloudRight[i];
        }
    }
}

void GrainVoice::sweepFilter (int n, float* signalLeft, float* signalRight) noexcept
{
    int done = 0;
    while (done < n)
    {
        int run = 0;
        if (filterEnvelopeCountdown <= 0)
        {
            // The sweep's value at this sample sets the cutoff for it and the next
            // kFilterEnvelopeInterval - 1 samples.
            const float sweep = filterEnvelope.next();
            filterEnvelopeCountdown = kFilterEnvelopeInterval;
            auto swept = filterInForce;
            switchOnFilter (swept);
            swept.cutoff = std::clamp (filterInForce.cutoff
                                           * std::exp2 (static_cast<double> (sweep) * filterEnvelopeAmount),
                                       VoiceFilter::kMinCutoffHz, VoiceFilter::kMaxCutoffHz);
            filter.update (swept);
            run = std::min (n - done, filterEnvelopeCountdown);
            skipEnvelope (filterEnvelope, run - 1);
        }
        else
        {
            run = std::min (n - done, filterEnvelopeCountdown);
            skipEnvelope (filterEnvelope, run);
        }

        filterEnvelopeCountdown -= run;
        filter.process (signalLeft + done, signalRight + done, run);
        done += run;
    }
}

bool GrainVoice::fillGains (int n, float* gains) noexcept
{
    // A held envelope and a level at rest give every sample the gain of the first.
    if (amplitudeEnvelope.isHolding() && level.isSettled() && std::isfinite (level.current))
    {
        const float envelope = amplitudeEnvelope.next();
        const float voiceLevel = level.step();
        gains[0] = voiceLevel * envelope;
        return true;
    }

    for (int i = 0; i < n; ++i)
    {
        const float envelope = amplitudeEnvelope.next();
        const float voiceLevel = level.step();
        gains[i] = voiceLevel * envelope;
    }
    return false;
}

void GrainVoice::renderGrains (int n, float* left, float* right, float* scratch, int planeSize) noexcept
{
    const float* loopLeft = scratch;
    const float* loopRight = scratch + planeSize;
    float* cloudLeft = scratch + 2 * planeSize;
    float* cloudRight = scratch + 3 * planeSize;
    float* signalLeft = scratch + 4 * planeSize;
    float* signalRight = scratch + 5 * planeSize;
    float* gains = scratch + 6 * planeSize;

    renderLoop (n, scratch, planeSize);

    const bool cloudOn = cloud.isEnabled();
    if (cloudOn)
        cloud.render (n, cloudLeft, cloudRight);

    // Each stage runs over the whole span in its own pass; every sample still sees the
    // arithmetic, in the same order, that one loop stepping them all together gave it.
    mixModes (n, loopLeft, loopRight, cloudOn ? cloudLeft : nullptr, cloudOn ? cloudRight : nullptr, signalLeft,
              signalRight);

    if (filterEnvelopeAmount != 0.0)
        sweepFilter (n, signalLeft, signalRight);
    else if (filter.isAudible())
        filter.processWhileAudible (signalLeft, signalRight, n);

    if (fillGains (n, gains))
    {
        const float gain = gains[0];
        for (int i = 0; i < n; ++i)
        {
            left[i] += signalLeft[i] * gain;
            right[i] += signalRight[i] * gain;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] += signalLeft[i] * gains[i];
            right[i] += signalRight[i] * gains[i];
        }
    }

    if (! filter.isAudible())
        filter.clear();

    if (crossfadePosition == 1.0f && mainReader.isPlaying())
    {
        mainReader.stop();
        loopPlayer.clear (true);
    }
    if (crossfadePosition == 0.0f && cloud.isEnabled())
        cloud.stop();

    if (! amplitudeEnvelope.isActive())
    {
        mainReader.stop();
        loopPlayer.clear (true);
        cloud.stop();
        filter.clear();
    }
}

} // namespace quillmere
