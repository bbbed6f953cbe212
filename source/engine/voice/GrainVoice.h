// One voice of the engine: sounds one region as a loop or as a grain cloud, crossfading
// between the two, through its own envelopes, level glide, filter and modulation.
#pragma once

#include "engine/modulation/Envelope.h"
#include "engine/voice/GrainCloud.h"
#include "engine/voice/GrainSettings.h"
#include "engine/voice/LoopPlayer.h"
#include "engine/voice/LoopReader.h"
#include "engine/modulation/ModulationSources.h"
#include "engine/modulation/MotionPlayer.h"
#include "engine/RenderSettings.h"
#include "engine/Smoother.h"
#include "engine/SourceView.h"
#include "engine/voice/VoiceFilter.h"

#include <cstdint>
#include <optional>

namespace quillmere
{

struct SourceAnalysis;

// The engine owns four region voices (one per slot, gated by PLAY, a touch or recorded
// motion) and twelve note voices (gated by their note slot). A voice takes its sound from
// one region part of the render settings; what X/Y input, LFOs and tempo sync change is
// worked out afresh from that part each block, so the part itself is never modified.
//
// Threads: the constructor runs where engines are built (session worker, preview thread);
// it allocates nothing but may build the shared window tables once. Every other member
// function is called on the audio thread and is allocation-free, lock-free and noexcept.
class GrainVoice
{
public:
    // Samples between two refreshes of modulated controls (scan, LFOs, filter envelope).
    static constexpr int kControlInterval = 64;
    // Samples between two cutoff updates that follow the filter envelope.
    static constexpr int kFilterEnvelopeInterval = 16;
    // The largest span render and advanceIdle take at once: one plane of the scratch.
    static constexpr int kMaxRenderSamples = 512;
    // render's scratch holds this many planes of the plane size.
    static constexpr int kScratchPlanes = 8;

    // What one block or control span plays: the region part's settings as X/Y input, LFOs
    // and tempo sync leave them.
    struct EffectiveSettings
    {
        GrainSettings grain;
        double speed = 1.0;          // source frames per output sample of the loop
        double pitchRatio = 1.0;
        FilterSettings filter;
        float level = 1.0f;
        double loopFadeIn = 0.0;     // output samples
        double loopFadeOut = 0.0;    // output samples
    };

    // Builds the voice for region part `regionIndex` of the settings. The voice number and
    // engine seed choose the grain and timing seeds, so one region, voice number and seed
    // always draw the same grains. `analysis` (may be null) lets the loop player start
    // segments on onsets; it must outlive the voice. `crossfadeStep` is the playback-mode
    // crossfade's advance per sample.
    // Called where engines are built, never on the audio thread.
    GrainVoice (const SourceView& source, const RenderSettings& settings, int regionIndex, int voiceNumber,
                const SourceAnalysis* analysis, float crossfadeStep, double sampleRate,
                std::uint64_t engineSeed) noexcept;

    // Takes a new region part (the engine's own for region voices, a per-note copy for note
    // voices) and the global settings: bounds, envelopes, filter settings and the playback
    // mode to move to. Called on the audio thread.
    void retarget (const RegionRenderSettings& part, const RenderSettings& settings) noexcept;

    // The tempo (BPM, 0 or less for none) and meter that sync divisions follow this block.
    // Called on the audio thread.
    void setTempo (double bpm, double beatsPerBar) noexcept;

    // Once per segment, before render: gate, X/Y input, sync and the effective settings,
    // playback-mode changes and gate starts and releases. `playing` is the PLAY transport,
    // `restart` a PLAY pressed again, `retrigger` a note restarted in place, `motion` the
    // recorded gesture's point for this segment. Called on the audio thread.
    void updateBlock (bool playing, bool restart, bool retrigger, const MotionPlayer::Output& motion) noexcept;

    // Adds n samples (at most the plane size, at most kMaxRenderSamples) of the voice into
    // left and right. `scratch` holds kScratchPlanes planes of `planeSize` floats and may be
    // shared by every voice of the engine. A silent voice only advances its modulation.
    // Called on the audio thread.
    void render (int n, float* left, float* right, float* scratch, int planeSize) noexcept;

    // While the engine is silent: keeps the scan and LFOs moving by n samples when anything
    // modulates, so they stand where they would have been. Called on the audio thread.
    void advanceIdle (int n) noexcept;

    // Drives the effective settings from one X/Y axis at value 0..1 (NaN counts as 0).
    // Called on the audio thread.
    void applyAxisMapping (const AxisSettings& axis, double value, EffectiveSettings& settings) const noexcept;

    // The scan moves, an LFO drives a target, or the filter envelope sweeps the cutoff:
    // controls are then refreshed every kControlInterval samples. Audio thread.
    bool isModulationActive() const noexcept;

    // The amplitude envelope is running: the voice sounds or releases. Audio thread.
    bool isActive() const noexcept { return amplitudeEnvelope.isActive(); }

    // The engine sets each cloud's share of the grain budget and reads its grains for the
    // display. Audio thread.
    GrainCloud& grainCloud() noexcept { return cloud; }
    const GrainCloud& grainCloud() const noexcept { return cloud; }

    // What the engine's display and budget read after each block. Audio thread.
    PlaybackMode playbackMode() const noexcept { return modeInForce; }
    // 0 plays the loop only, 1 the cloud only; equal-power between.
    float modeCrossfadePosition() const noexcept { return crossfadePosition; }
    // The loop reader's position in source frames while it plays.
    std::optional<double> loopPosition() const noexcept;
    // The scanned grain position (0..1 in the region) while the scan runs.
    std::optional<double> scanPositionForDisplay() const noexcept { return displayedScanPosition; }

private:
    // The X/Y point driving this voice for one block: a touch, or the recorded gesture.
    struct XyInput
    {
        bool on = false;
        double x = 0.0;
        double y = 0.0;
    };

    // updateBlock's steps in the order it runs them: the X/Y input and the block's settings,
    // the settings kept through a release, the playback mode, the gate.
    XyInput resolveXyInput (const MotionPlayer::Output& motion) const noexcept;
    EffectiveSettings settingsForBlock (const XyInput& input) const noexcept;
    void keepSettingsThroughRelease (bool gate, EffectiveSettings& settings) noexcept;
    void takeBlockSettings (EffectiveSettings& settings, bool modulated) noexcept;
    void switchPlaybackMode() noexcept;
    void handleGate (bool gate, bool gateStart, bool modulated, const EffectiveSettings& settings,
                     bool input) noexcept;

    void renderGrains (int n, float* left, float* right, float* scratch, int planeSize) noexcept;
    // renderGrains' passes: the loop and the cloud through the mode crossfade (a null cloud
    // when it is off), the filter under its envelope's sweep, and envelope times level.
    // fillGains gives true when one gain, gains[0], holds for all n samples.
    void mixModes (int n, const float* loopLeft, const float* loopRight, const float* cloudLeft,
                   const float* cloudRight, float* signalLeft, float* signalRight) noexcept;
    void sweepFilter (int n, float* signalLeft, float* signalRight) noexcept;
    bool fillGains (int n, float* gains) noexcept;
    void renderLoop (int n, float* scratch, int planeSize) noexcept;
    void refreshControls() noexcept;
    void takeSettings (const EffectiveSettings& settings) noexcept;
    void applyLfo (double target, double value, EffectiveSettings& settings) const noexcept;
    std::int64_t regionStart() const noexcept { return storedPart.startFrame; }
    std::int64_t regionEnd() const noexcept;

    // A cutoff that X/Y input, an LFO or the filter envelope moves must be heard: with the
    // filter off it low-passes.
    static void switchOnFilter (FilterSettings& filter) noexcept
    {
        if (filter.type == FilterType::off)
            filter.type = FilterType::lowPass;
    }

    LoopReader mainReader;
    LoopPlayer loopPlayer;
    double speed = 1.0;
    GrainCloud cloud;
    Envelope amplitudeEnvelope;
    VoiceFilter filter;
    Smoother level;

    PlaybackMode modeInForce = PlaybackMode::loop;
    float crossfadePosition = 0.0f;
    float crossfadeStep = 1.0f;

    RegionRenderSettings storedPart;
    PlaybackMode targetMode = PlaybackMode::loop;
    bool previousGate = false;
    bool previousInput = false;

    // What a release keeps playing: the settings of the last block before it.
    EffectiveSettings savedSettings;
    bool hasSavedSettings = false;

    double sampleRate;
    std::int64_t sourceFrames;
    double tempo = 120.0;
    double beatsPerBar = 4.0;

    ModulationSources modulation;
    std::optional<double> displayedScanPosition;

    int controlCountdown = 0;
    int filterEnvelopeCountdown = 0;

    Envelope filterEnvelope;
    double filterEnvelopeAmount = 0.0;
    // The base the voice's filter starts from (the sound's filter) ...
    FilterSettings filterSettings;
    // ... and the settings in force after X/Y input and LFOs, before the envelope's sweep.
    FilterSettings filterInForce;
};

} // namespace quillmere
