// The attack-decay-sustain-release envelope of a voice's amplitude and of its filter sweep.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillmere
{

// Lengths are in samples, the sustain is an output level 0..1. The envelope runs linearly in
// amplitude and returns the square of its level, so a sustain of s holds the level sqrt(s)
// and sounds at s. Fixed state; every operation is allocation-free and noexcept (audio thread).
class Envelope
{
public:
    enum class Stage : int
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4,
    };

    // Stores new lengths and sustain. When any of them changed, the running stage's step is
    // taken again from the current level, so a longer release slows a release in progress.
    void setParameters (std::int64_t attackSamples, std::int64_t decaySamples, float sustainLevel,
                        std::int64_t releaseSamples) noexcept
    {
        if (attackSamples == attackLength && decaySamples == decayLength
            && sustainLevel == sustain && releaseSamples == releaseLength)
            return;

        attackLength = attackSamples;
        decayLength = decaySamples;
        sustain = sustainLevel;
        releaseLength = releaseSamples;
        enter (stage);
    }

    // Moves to a stage and sets its step. Attack starts from the current level, so a
    // retrigger during a release rises from where the release had got to.
    void enter (Stage newStage) noexcept
    {
        stage = newStage;
        switch (newStage)
        {
            case Stage::attack:  step = perSample (1.0f, attackLength); break;
            case Stage::decay:   step = perSample (level - sustainTarget(), decayLength); break;
            case Stage::release: step = perSample (level, releaseLength); break;
            case Stage::idle:
            case Stage::sustain:
            default:             break;
        }
    }

    // One sample: the squared level after advancing.
    float next() noexcept
    {
        switch (stage)
        {
            case Stage::idle:
                return 0.0f;

            case Stage::attack:
                level += step;
                if (level >= 1.0f - step * 0.5f)
                {
                    level = 1.0f;
                    enter (sustain >= 1.0f ? Stage::sustain : Stage::decay);
                }
                break;

            case Stage::decay:
            {
                level -= step;
                const float target = sustainTarget();
                const float halfStepPastTarget = target + step * 0.5f;
                if ((step >= 0.0f && level <= halfStepPastTarget)
                    || (step < 0.0f && level >= halfStepPastTarget))
                {
                    level = target;
                    enter (Stage::sustain);
                }
                break;
            }

            case Stage::sustain:
                // A sustain change while holding glides instead of jumping.
                level += (sustainTarget() - level) * kSustainGlide;
                break;

            case Stage::release:
                if (level - step <= step * 0.5f)
                {
                    stage = Stage::idle;
                    level = 0.0f;
                }
                else
                {
                    level -= step;
                }
                break;
        }
        return level * level;
    }

    // Every further next() changes nothing and gives the same value: the envelope is idle, or
    // holds the sustain it has reached. Lets a caller take one value for a whole block.
    bool isHolding() const noexcept
    {
        return stage == Stage::idle || (stage == Stage::sustain && level == sustainTarget());
    }

    Stage currentStage() const noexcept { return stage; }
    bool isActive() const noexcept { return stage != Stage::idle; }

private:
    // Per-sample share of the remaining distance that a held level moves toward a new sustain.
    static constexpr float kSustainGlide = 0.002f;

    static float perSample (float distance, std::int64_t samples) noexcept
    {
        return distance / static_cast<float> (std::max<std::int64_t> (1, samples));
    }

    // The level that sounds at the sustain: its square root, with a not-a-number sustain as 0.
    float sustainTarget() const noexcept
    {
        const float s = sustain > 0.0f ? std::min (sustain, 1.0f) : 0.0f;
        return std::sqrt (s);
    }

    Stage stage = Stage::idle;
    float level = 0.0f;
    std::int64_t attackLength = 1;
    std::int64_t releaseLength = 1;
    std::int64_t decayLength = 1;
    float sustain = 1.0f;
    float step = 0.0f;
};

} // namespace quillmere
