// The first stage of the effect chain: four pitch-shifted copies of the voices' sum (MAIN,
// AIR, BODY, SHIMMER), each with its own level and stereo width, heard in place of the dry
// signal while the layers are on.
#pragma once

#include "engine/fx/EffectSettings.h"
#include "engine/Smoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quillmere
{

// Built off the audio thread (the delay lines are allocated here); update, process and
// isRinging run on the audio thread and never allocate, lock or throw.
class LayerShifter
{
public:
    static constexpr int kLayerCount = 4;

    LayerShifter (const LayerSettings& settings, double sampleRate);

    // New targets: levels, widths and the on/off fade glide; pitch ratios apply at once.
    void update (const LayerSettings& settings) noexcept;

    // The stereo block, in place.
    void process (float* left, float* right, int n) noexcept;

    // True while the lines still hold audio that the layers could play.
    bool isRinging() const noexcept;

private:
    struct Layer
    {
        Smoother level;
        Smoother width;
        double pitchRatio = 1.0;
        double phase = 0.0; // read-head phase, 0..1 of the window
        // Per sample: a ratio above 1 shortens the read-back, so the heads read faster.
        double phaseStep = 0.0;
    };

    // Frames a chunk writes ahead of its reads, at most; the stack holds their layer sum.
    static constexpr int kChunkFrames = 128;

    void setTargets (const LayerSettings& settings) noexcept;
    bool glidesAreAtRest() const noexcept;
    bool isOffAtRest() const noexcept { return on.current == 0.0f && on.target == 0.0f; }
    template <bool gliding>
    void processChunk (float* left, float* right, int n) noexcept;
    void writeChunk (const float* left, const float* right, int n) noexcept;
    template <bool gliding>
    void addDirectLayer (Layer& layer, const float* left, const float* right, float* sum, int n) noexcept;
    template <bool gliding>
    void addShiftedLayer (Layer& layer, float* sum, int n) noexcept;
    void clearLine() noexcept;

    double sampleRate;
    std::int64_t lineLength; // how long a sound can still be heard after the input falls silent
    // The ring holds a power of two of stereo frames, left and right side by side, so that
    // a read wraps by a mask; one more frame at the end repeats the first, so that the two
    // frames a tap blends always sit next to each other.
    std::int64_t ringMask;
    std::vector<float> line;
    std::int64_t writePosition = 0;
    double window;
    // A chunk's frames are written before its reads, which reach up to a window and two
    // frames back: the chunk stays short enough that none of them is overwritten first.
    int chunkLength;
    std::array<Layer, kLayerCount> layers;
    Smoother on;
    std::int64_t silenceCounter = 0;
};

} // namespace quillmere
