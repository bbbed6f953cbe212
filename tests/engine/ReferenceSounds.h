// The sounds the engine's speed is measured with and its sound is held to: the worst case the
// engine allows and the "Soft Pad" factory sound, shared by the sound-reference test and the
// engine benchmark so that both always mean the same two sounds.
#pragma once

#include "model/GrainRegion.h"
#include "model/SoundSnapshot.h"

#include <vector>

namespace quillmere::referencesounds
{

using P = SynthesisParameter;

// Builds one region per parameter set: slot i gets the i-th set, a random id and the span 0 to 1.
// Two calls therefore give equal parameters but different ids.
inline SoundSnapshot soundOf (const GlobalParameters& global, const std::vector<RegionParameters>& regions)
{
    std::vector<GrainRegion> list;
    for (std::size_t slot = 0; slot < regions.size(); ++slot)
        list.emplace_back (Uuid::random(), static_cast<std::int32_t> (slot), 0.0, 1.0, true, false, regions[slot]);
    // The first region is made active, so regions must not be empty; front() of an empty vector is
    // undefined.
    return makeSoundSnapshot (global, list, list.front().id);
}

// Every cloud over its cap, all sixteen voices, every modulation and every effect.
inline SoundSnapshot worstCaseSound()
{
    GlobalParameters global;
    // Filter, layers, drive, chorus, diffusion, delay and reverb are all switched on, with high
    // drive, delay feedback and reverb decay.
    global.filterType = FilterType::bandPass;
    global.set (P::filterEnvelope, 4.0);
    global.layersOn = true;
    global.layerSwitches = { true, true, true, true };
    global.driveOn = true;
    global.set (P::driveAmount, 24.0);
    global.set (P::driveMix, 0.5);
    global.chorusOn = true;
    global.set (P::chorusVoices, 6.0);
    global.set (P::chorusMix, 0.5);
    global.diffusionOn = true;
    global.delayOn = true;
    global.set (P::delayFeedback, 0.95);
    global.reverbOn = true;
    global.set (P::reverbDecay, 15.0);

    RegionParameters region;
    // Every region plays as grains, with both LFOs assigned and the scan rate set.
    region.playbackMode = PlaybackMode::grain;
    region.set (P::grainSize, 2.0);
    region.set (P::grainDensity, 100.0);
    region.set (P::grainSizeVariation, 1.0);
    region.set (P::grainPitchJitter, 12.0);
    region.set (P::grainReverse, 0.5);
    region.set (P::scanMode, 2.0);
    region.set (P::scanRate, 0.3);
    region.set (P::lfo1Target, 1.0);
    region.set (P::lfo1Depth, 0.4);
    region.set (P::lfo1Rate, 0.5);
    region.set (P::lfo2Target, 6.0);
    region.set (P::lfo2Depth, 0.5);
    region.set (P::lfo2Rate, 2.0);
    // The one grain region is copied into all four slots.
    return soundOf (global, { region, region, region, region });
}

// A single grain region in slot 0 under lowpass filtering, with chorus, diffusion and reverb on
// and two of the four layers switched on. delayOn is left at its default, though delay feedback
// and mix are set.
inline SoundSnapshot softPadSound()
{
    GlobalParameters global;
    global.filterType = FilterType::lowPass;
    global.reverbOn = true;
    global.chorusOn = true;
    global.diffusionOn = true;
    global.layersOn = true;
    // Only the first two of the four layers are switched on.
    global.layerSwitches = { true, true, false, false };
    global.set (P::gain, 0.75);
    global.set (P::filterCutoff, 3200.0);
    global.set (P::filterResonance, 0.05);
    global.set (P::delayFeedback, 0.35);
    global.set (P::delayMix, 0.16);
    global.set (P::reverbSize, 0.75);
    global.set (P::reverbDecay, 4.0);
    global.set (P::reverbMix, 0.12);
    global.set (P::noteAttack, 0.25);
    global.set (P::noteRelease, 1.8);
    global.set (P::chorusMix, 0.18);
    global.set (P::diffusionAmount, 0.35);
    global.set (P::diffusionSize, 0.6);
    global.set (P::layerAirLevel, 0.22);

    RegionParameters region;
    region.playbackMode = PlaybackMode::grain;
    region.set (P::grainSize, 0.45);
    region.set (P::grainDensity, 22.0);
    region.set (P::grainPositionJitter, 0.12);
    region.set (P::grainPitchJitter, 0.05);
    region.set (P::stereoSpread, 0.65);
    region.set (P::grainSizeVariation, 0.15);
    region.set (P::scanMode, 2.0);
    region.set (P::scanRate, 0.06);
    region.set (P::lfo1Target, 6.0);
    region.set (P::lfo1Rate, 0.07);
    region.set (P::lfo1Depth, 0.18);
    region.set (P::grainLevelVariation, 0.15);
    return soundOf (global, { region });
}

} // namespace quillmere::referencesounds
