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

#include "engine/ReferenceSounds.h"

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

using namespace referencesounds;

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
