// The effect blocks of the engine's render settings: what each stage of the effect chain
// is built from and updated with. Plain, trivially copyable values read on the audio thread.
#pragma once

#include <array>
#include <type_traits>

namespace quillmere
{

struct DelaySettings
{
    bool on = false;
    double timeSeconds = 0.35;
    double feedback = 0.4;
    double mix = 0.3;

    bool operator== (const DelaySettings&) const = default;
};

struct ReverbSettings
{
    bool on = false;
    double size = 0.5;
    double decay = 2.5;
    double mix = 0.3;

    bool operator== (const ReverbSettings&) const = default;
};

// Mixes are already 0 when drive or chorus is switched off.
struct DriveChorusSettings
{
    double driveAmount = 0.0; // dB
    double driveMix = 0.0;
    double chorusRate = 0.3;  // Hz
    double chorusDepth = 0.5;
    double chorusMix = 0.0;
    int chorusVoices = 2;

    bool operator== (const DriveChorusSettings&) const = default;
};

struct LayerVoiceSettings
{
    bool on = false;
    double pitchRatio = 1.0;
    float level = 0.0f;
    float width = 0.0f;

    bool operator== (const LayerVoiceSettings&) const = default;
};

// The four pitch-shifted layers, in the order MAIN, AIR, BODY, SHIMMER.
struct LayerSettings
{
    bool layersOn = false;
    std::array<LayerVoiceSettings, 4> layers {
        LayerVoiceSettings { true, 1.0, 1.0f, 1.0f },
        LayerVoiceSettings { false, 2.0, 0.35f, 1.0f },
        LayerVoiceSettings { false, 0.5, 0.4f, 0.0f },
        LayerVoiceSettings { false, 1.4983070768766815, 0.15f, 0.7f }, // 2^(7/12)
    };

    bool operator== (const LayerSettings&) const = default;
};

struct DiffusionSettings
{
    bool on = false;
    double amount = 0.5;
    double size = 0.5;

    bool operator== (const DiffusionSettings&) const = default;
};

static_assert (std::is_trivially_copyable_v<DelaySettings>);
static_assert (std::is_trivially_copyable_v<ReverbSettings>);
static_assert (std::is_trivially_copyable_v<DriveChorusSettings>);
static_assert (std::is_trivially_copyable_v<LayerSettings>);
static_assert (std::is_trivially_copyable_v<DiffusionSettings>);

} // namespace quillmere
