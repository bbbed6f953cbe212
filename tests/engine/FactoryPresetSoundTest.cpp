// Every factory preset, applied to a project over a harmonic tone, plays a held note: the
// output is finite and clearly audible, and no two presets sound the same.
#include "EngineTestRig.h"

#include "model/FactoryPresets.h"
#include "model/ProjectState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

using namespace test;

constexpr double kRate = 48000.0;
constexpr std::int64_t kBlock = 256;
constexpr std::int64_t kNoteLength = 24000; // half a second

// One second of a stereo tone at 220 Hz with a few harmonics, the right side a little
// brighter, so pitch, filter and stereo settings all have something to act on.
std::shared_ptr<AudioSampleData> harmonicTone()
{
    const auto frames = static_cast<std::size_t> (kRate);
    std::vector<float> left (frames);
    std::vector<float> right (frames);

    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        double l = 0.0;
        double r = 0.0;

        for (int h = 1; h <= 6; ++h)
        {
            const double partial = std::sin (2.0 * std::numbers::pi * 220.0 * h * t);
            l += partial * 0.4 / h;
            r += partial * 0.4 / std::sqrt (static_cast<double> (h));
        }

        left[i] = static_cast<float> (l * 0.6);
        right[i] = static_cast<float> (r * 0.45);
    }

    return makeSource ({ std::move (left), std::move (right) }, kRate);
}

// A default project with one region over the whole source in every slot the preset fills,
// with the preset applied.
ProjectState projectWith (const PresetState& preset, std::size_t slots)
{
    ProjectState project;

    for (std::size_t slot = 0; slot < slots; ++slot)
        project.regions.emplace_back (Uuid::random(), static_cast<std::int32_t> (slot), 0.0, 1.0, true, false,
                                      RegionParameters {});

    project.activeRegionID = project.regions.front().id;
    return project.withPreset (preset);
}

struct Rendered
{
    std::vector<float> left;
    std::vector<float> right;
};

Rendered playNote (const ProjectState& project, const std::shared_ptr<AudioSampleData>& source)
{
    const auto settings = buildRenderSettings (project.snapshot(), project.performanceState(),
                                               SourceLength { source->frameCount(), source->sampleRate });
    GrainEngine engine (source, settings, nullptr, 1);
    engine.setOffline (true);

    Rendered out;
    out.left.resize (static_cast<std::size_t> (kNoteLength));
    out.right.resize (out.left.size());

    for (std::int64_t done = 0; done < kNoteLength; done += kBlock)
    {
        const auto n = std::min (kBlock, kNoteLength - done);
        MidiScript midi;

        if (done == 0)
            midi.noteOn (0, 60);

        engine.render (n, out.left.data() + done, out.right.data() + done, midi.range (n));
    }

    return out;
}

TEST (FactoryPresetSound, EveryPresetPlaysANoteAudiblyAndDifferently)
{
    const auto source = harmonicTone();
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 40u);

    std::vector<Rendered> renders;

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_FALSE (preset.regions.empty());

        const auto out = playNote (projectWith (preset, preset.regions.size()), source);
        double sum = 0.0;
        bool finite = true;

        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            finite = finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);
            sum += static_cast<double> (out.left[i]) * out.left[i] + static_cast<double> (out.right[i]) * out.right[i];
        }

        EXPECT_TRUE (finite);
        const double rms = std::sqrt (sum / (2.0 * static_cast<double> (out.left.size())));
        // Low enough for the slowest attacks (Deep Drift takes 3 s to open); silence is 0.
        EXPECT_GT (rms, 1.0e-4);
        renders.push_back (out);
    }

    for (std::size_t a = 0; a < renders.size(); ++a)
        for (std::size_t b = a + 1; b < renders.size(); ++b)
            EXPECT_FALSE (renders[a].left == renders[b].left && renders[a].right == renders[b].right)
                << presets[a].name << " and " << presets[b].name << " sound the same";
}

} // namespace
} // namespace quillmere
