// Pitch apart from speed in loop mode: up to four overlapping Hann-windowed segments, each a
// copy of the voice's loop reader read at the pitch ratio, started every half segment and at
// once when the reader crosses an onset of the source.
#pragma once

#include "engine/voice/GrainWindow.h"
#include "engine/voice/LoopReader.h"
#include "engine/voice/SourceAnalysis.h"

#include <array>
#include <cstdint>

namespace quillmere
{

// One overlapping segment: a loop reader with its own window clock.
struct LoopSegment
{
    LoopReader reader;
    std::int64_t counter = 0;         // samples into the window
    std::int64_t remaining = 0;       // samples still to sound
    std::int64_t fadeOutLength = 0;   // samples of the linear fade at a cut end; 0 for none
    bool fastStart = false;           // a 1 ms attack in place of the window's rise
    bool active = false;
};

// Constructed off the audio thread; every other member function is allocation-free,
// lock-free and noexcept, and runs on the audio thread.
//
// The voice drives it in pieces no longer than nextEvent: schedule with the reader where the
// piece starts, the reader renders the piece, and mix blends the segments over it.
class LoopPlayer
{
public:
    static constexpr int kMaxSegments = 4;

    // The analysis (kept by the engine, which outlives the player) gives onsets and the
    // envelope for splices; without one, segments start only on the half-segment clock.
    LoopPlayer (const SourceAnalysis* analysis, double sampleRate) noexcept;

    // Pitch ratio / speed. At 1 the segments blend out and the reader sounds alone.
    void setRatio (double newRatio) noexcept { ratio = newRatio; }

    // Silences every segment and restarts the half-segment clock. With resetBlend, the
    // segments take over at once when the ratio is not 1.
    void clear (bool resetBlend) noexcept;

    // A new region for every sounding segment.
    void setBounds (std::int64_t start, std::int64_t end) noexcept;

    // Starts the segments due where the reader is, before it renders the next piece.
    void schedule (const LoopReader& reader) noexcept;

    // The longest piece before the next schedule is due: the loop end, the next regular
    // segment or the next onset ahead of the reader, whichever comes first (at least 1).
    std::int64_t nextEvent (const LoopReader& reader) const noexcept;

    // Blends n samples of the segments into the reader's output, in place. The four work
    // planes hold at least n samples each and are overwritten.
    void mix (int n, float* readerLeft, float* readerRight, float* sumLeft, float* sumRight,
              float* segmentLeft, float* segmentRight) noexcept;

    double getRatio() const noexcept { return ratio; }
    float blend() const noexcept { return blendAmount; }
    std::int64_t segmentLength() const noexcept { return segmentSamples; }
    std::int64_t fastStartLength() const noexcept { return fastStartSamples; }
    std::int64_t cutFadeLength() const noexcept { return fadeOutSamples; }
    std::int64_t samplesUntilNextSegment() const noexcept { return untilNextSegment; }
    std::int64_t lastOnsetUsed() const noexcept { return lastOnset; }
    int lastStartedIndex() const noexcept { return lastStarted; }
    const LoopSegment& segment (int index) const noexcept { return segments[static_cast<std::size_t> (index)]; }
    int activeSegmentCount() const noexcept;

private:
    LoopSegment* firstInactiveSegment() noexcept;
    void startRegularSegment (const LoopReader& reader, std::int64_t offset) noexcept;
    void cutAtNextOnset (LoopSegment& s) const noexcept;

    double ratio = 1.0;
    std::int64_t segmentSamples = 64;      // S
    std::int64_t halfSegment = 32;         // S / 2
    std::int64_t fastStartSamples = 1;
    std::int64_t fadeOutSamples = 1;
    std::array<LoopSegment, kMaxSegments> segments {};
    int lastStarted = -1;
    std::int64_t untilNextSegment = 0;     // samples until the next regular segment
    WindowLookup hann;
    const SourceAnalysis* analysis = nullptr;
    float blendAmount = 0.0f;              // 0 reader only, 1 segments only
    float blendStep = 1.0f;
    double previousPosition = -1.0;        // the reader at the previous schedule; -1 none
    std::int64_t lastOnset = -1;           // the onset last started on; -1 none
};

} // namespace quillmere
