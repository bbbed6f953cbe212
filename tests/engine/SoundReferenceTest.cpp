// The engine's speed work must not change its sound: the worst case the engine allows and
// the "Soft Pad" factory sound render within -100 dB RMS (relative to the signal) of a
// stored reference rendered by the engine before its grain kernel was rewritten.
//
// The references are 0.125 s of each render, raw little-endian float32, left then right.
// To write them again from another build, run this test with QUILLMERE_WRITE_SOUND_REFERENCE
// set to a folder.
#include "engine/GrainEngine.h"
#include "engine/MidiViews.h"
#include "engine/RenderSettings.h"
#include "model/GrainRegion.h"
#include "model/SoundSnapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

constexpr double kRate = 48000.0;
constexpr std::int64_t kBlock = 256;
constexpr std::int64_t kKeptFrames = 6000;

// Three seconds of stereo that is neither silent nor periodic, the right side unlike the left.
std::shared_ptr<AudioSampleData> makeSource()
{
    const auto frames = static_cast<std::size_t> (3.0 * kRate);
    auto data = std::make_shared<AudioSampleData>();
    data->sampleRate = kRate;
    data->channels.assign (2, std::vector<float> (frames));
    std::uint32_t noise = 12345u;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        const double swell = 0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * 0.7 * t);
        noise = noise * 1664525u + 1013904223u;
        const double hiss = static_cast<double> (noise) / 2147483648.0 - 1.0;
        data->channels[0][i] = static_cast<float> (0.3 * std::sin (2.0 * std::numbers::pi * 220.0 * t) * swell + 0.1 * hiss);
        data->channels[1][i] = static_cast<float> (0.3 * std::sin (2.0 * std::numbers::pi * 221.5 * t) * (1.0 - swell) + 0.1 * hiss);
    }
    return data;
}

SoundSnapshot soundOf (const GlobalParameters& global, const std::vector<RegionParameters>& regions)
{
    std::vector<GrainRegion> list;
    for (std::size_t slot = 0; slot < regions.size(); ++slot)
        list.emplace_back (Uuid::random(), static_cast<std::int32_t> (slot), 0.0, 1.0, true, false, regions[slot]);
    return makeSoundSnapshot (global, list, list.front().id);
}

// Every cloud over its cap, all sixteen voices, every modulation and every effect.
SoundSnapshot worstCaseSound()
{
    GlobalParameters global;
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
    return soundOf (global, { region, region, region, region });
}

SoundSnapshot softPadSound()
{
    GlobalParameters global;
    global.filterType = FilterType::lowPass;
    global.reverbOn = true;
    global.chorusOn = true;
    global.diffusionOn = true;
    global.layersOn = true;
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

struct Case
{
    const char* file;
    SoundSnapshot sound;
    std::vector<int> notes;
    bool play;
    std::int64_t budget;
    std::int64_t frames; // rendered; the last kKeptFrames are compared
};

// Left then right, the last kKeptFrames of an offline render in 256-sample blocks.
std::vector<float> render (const Case& c)
{
    const auto source = makeSource();
    GrainEngine engine (source,
                        buildRenderSettings (c.sound, PerformanceState {}, SourceLength { source->frameCount(), kRate }),
                        nullptr, 0);
    engine.setOffline (true);
    engine.setMaxGrainBudget (c.budget);
    if (c.play)
        engine.startPlaying();

    std::vector<std::array<std::uint8_t, 3>> bytes;
    for (const int note : c.notes)
        bytes.push_back ({ 0x90, static_cast<std::uint8_t> (note), 100 });
    std::vector<MidiEvent> events;
    for (const auto& message : bytes)
        events.push_back ({ 0, message.data(), message.size() });

    std::vector<float> left (static_cast<std::size_t> (c.frames)), right (left.size());
    for (std::int64_t done = 0; done < c.frames; done += kBlock)
    {
        const auto n = std::min (kBlock, c.frames - done);
        const auto midi = done == 0 ? MidiEventRange (std::span<const MidiEvent> (events), n) : MidiEventRange (n);
        engine.render (n, left.data() + done, right.data() + done, midi);
    }

    std::vector<float> kept (left.end() - kKeptFrames, left.end());
    kept.insert (kept.end(), right.end() - kKeptFrames, right.end());
    return kept;
}

TEST (SoundReference, WorstCaseAndSoftPadSoundAsTheyDidWithinRounding)
{
    const Case cases[] = {
        { "worst-case-384.f32", worstCaseSound(), { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67 }, true, 384, 24000 },
        { "soft-pad.f32", softPadSound(), { 60, 67 }, false, GrainEngine::kInitialGrainBudget, 36000 },
    };

    const char* writeTo = std::getenv ("QUILLMERE_WRITE_SOUND_REFERENCE");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto output = render (c);
        if (writeTo != nullptr && *writeTo != '\0')
        {
            std::ofstream (std::string (writeTo) + "/" + c.file, std::ios::binary)
                .write (reinterpret_cast<const char*> (output.data()), static_cast<std::streamsize> (output.size() * sizeof (float)));
            continue;
        }

        std::ifstream in (std::string (QUILLMERE_TEST_SOURCE_DIR) + "/engine/data/" + c.file, std::ios::binary);
        std::vector<float> reference (output.size());
        in.read (reinterpret_cast<char*> (reference.data()), static_cast<std::streamsize> (reference.size() * sizeof (float)));
        ASSERT_EQ (in.gcount(), static_cast<std::streamsize> (reference.size() * sizeof (float))) << "reference missing";

        double signal = 0.0, difference = 0.0;
        for (std::size_t i = 0; i < output.size(); ++i)
        {
            signal += static_cast<double> (reference[i]) * reference[i];
            const auto d = static_cast<double> (output[i]) - reference[i];
            difference += d * d;
        }
        ASSERT_GT (signal, 1.0e-6 * static_cast<double> (output.size())) << "the reference sounds";
        EXPECT_LT (10.0 * std::log10 (difference / signal), -100.0);
    }
}

} // namespace
} // namespace quillmere
