// Scales as pitch-class masks and the pitch pattern that gives each grain its offset in
// semitones ("Fixed", "Random", "Flow", "Melodic", "Motif").
#pragma once

#include "engine/Xorshift64.h"

#include <array>
#include <cstdint>

namespace quillmere
{

struct RegionParameters;

// A set of pitch classes: bit i set means pitch class i (semitones above the played pitch,
// modulo 12) is allowed.
using PitchClassMask = std::uint32_t;

inline constexpr PitchClassMask kAllPitchClasses = 0xFFF;

enum PitchPatternMode : int
{
    kPatternFixed = 0,
    kPatternRandom = 1,
    kPatternFlow = 2,
    kPatternMelodic = 3,
    kPatternMotif = 4,
};

inline constexpr int kMinPatternRange = 1;
inline constexpr int kMaxPatternRange = 24;
inline constexpr int kMaxPatternCandidates = 2 * kMaxPatternRange + 1;
inline constexpr int kMinMotifLength = 1;
inline constexpr int kMaxMotifLength = 8;

// The pattern part of a region's grain settings. Defaults are those of a region before its
// parameters are applied (and of an empty slot).
struct PitchPatternSettings
{
    // `grainPitchMode`: 0 "Off" .. 7 "Custom"; grain pitches are snapped when above 0.
    int scaleIndex = 0;
    // What grain pitches snap to.
    PitchClassMask quantizeMask = kAllPitchClasses;
    // A PitchPatternMode; anything else behaves as "Fixed".
    int mode = kPatternFixed;
    // What the pattern chooses its offsets from.
    PitchClassMask patternMask = kAllPitchClasses;
    // The scale's root relative to the played pitch class, 0..11 ("Melodic" consonance).
    int patternRoot = 0;
    // Semitones either side of the played pitch, 1..24.
    int range = 12;
    double variation = 0.5;
    // -1 (down) .. 1 (up), for "Flow".
    double direction = 0.0;
    // The pull toward consonant intervals, for "Melodic".
    double stability = 0.6;
    // 1..8 steps, for "Motif".
    int motifLength = 4;
    std::uint64_t seed = 1;
    // Restart the pattern at each gate start.
    bool retrigger = true;

    bool operator== (const PitchPatternSettings&) const noexcept = default;
};

// The 12-bit mask of a scale ("Off" and "Chromatic" allow everything; "Custom" takes the low
// twelve bits of the custom mask, and an empty one allows the unison). Chromatic, Major,
// Minor and Pentatonic are rotated so that pitch class `root` is the scale's first degree.
PitchClassMask scaleMask (int scaleIndex, std::int64_t customMask, int root) noexcept;

// The scale's root relative to the played pitch class, 0..11; 0 for scales that are not
// rotated (indices other than 1..4).
int patternRoot (int scaleIndex, int pitchRoot, int pitchClass) noexcept;

// The pattern settings of a region for a played pitch class (0..11). Pure; any thread.
PitchPatternSettings buildPitchPatternSettings (const RegionParameters& region, int pitchClass) noexcept;

// Snaps x (semitones) to the nearest whole semitone whose pitch class is in the mask, looking
// an octave either side; the lower note wins a tie. x is returned unchanged when not enabled,
// when no such note exists, or when it is not a finite number of a sane size.
double quantizeToScale (double x, PitchClassMask mask, bool enabled) noexcept;

// One per grain cloud: the offset (semitones) that each new grain starts from. Fixed-size
// state; every member function is allocation-free and noexcept, so it runs on the audio thread.
class PitchPattern
{
public:
    explicit PitchPattern (const PitchPatternSettings& settings = {}) noexcept;

    // The offset for the next grain, after this mode's step.
    int next() noexcept;

    // Restarts from the seed: the same settings always give the same sequence of offsets.
    void reset() noexcept;

    // Takes new settings, disturbing the sequence as little as they allow: nothing when they
    // are equal, a rebuilt candidate list when the mask or range changed, a reset when the
    // seed changed, new motif steps when the motif grew.
    void applySettings (const PitchPatternSettings& settings) noexcept;

    const PitchPatternSettings& settings() const noexcept { return settings_; }
    int currentOffset() const noexcept { return current_; }
    int candidateCount() const noexcept { return candidateCount_; }
    int candidate (int index) const noexcept { return candidates_[static_cast<std::size_t> (index)]; }
    int motifStep (int index) const noexcept { return motifSteps_[static_cast<std::size_t> (index)]; }
    int motifPosition() const noexcept { return motifPosition_; }
    int motifTransposition() const noexcept { return motifTransposition_; }
    std::uint64_t randomState() const noexcept { return random_.state; }

private:
    void buildCandidates() noexcept;
    int nearestCandidateIndex (int offset) const noexcept;
    void generateMotif (int fromStep) noexcept;
    void mutateMotif() noexcept;
    int weightedChoice (const double* weights, int count) noexcept;

    void stepRandom() noexcept;
    void stepFlow() noexcept;
    void stepMelodic() noexcept;
    void stepMotif() noexcept;

    PitchPatternSettings settings_;
    Xorshift64 random_;
    std::array<int, kMaxPatternCandidates> candidates_ {};
    int candidateCount_ = 0;
    int current_ = 0;
    bool firstCall_ = true;
    int walkDirection_ = 1;
    int lastStep_ = 0;
    int motifPosition_ = 0;
    std::array<int, kMaxMotifLength> motifSteps_ {};
    int motifTransposition_ = 0;
};

} // namespace quillmere
