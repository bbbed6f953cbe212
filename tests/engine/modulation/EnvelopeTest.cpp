// The voice envelope: attack lengths, the sustain it holds, release to silence, and
// retriggers and sustain changes that glide instead of jumping.
#include "engine/modulation/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace quillmere
{
namespace
{

using Stage = Envelope::Stage;

Envelope makeEnvelope (std::int64_t attack, std::int64_t decay, float sustain, std::int64_t release)
{
    Envelope envelope;
    envelope.setParameters (attack, decay, sustain, release);
    return envelope;
}

TEST (EnvelopeTest, AttackReachesFullLevelAfterItsLength)
{
    // Lengths below one sample count as one: the first output is already full.
    for (const std::int64_t attack : { std::int64_t { -5 }, std::int64_t { 0 }, std::int64_t { 1 },
                                       std::int64_t { 2 }, std::int64_t { 7 }, std::int64_t { 480 } })
    {
        auto envelope = makeEnvelope (attack, 100, 0.5f, 100);
        envelope.enter (Stage::attack);
        const std::int64_t length = attack < 1 ? 1 : attack;

        float previous = 0.0f;
        for (std::int64_t i = 1; i < length; ++i)
        {
            const float out = envelope.next();
            ASSERT_GT (out, previous) << "attack " << attack << " sample " << i;
            ASSERT_LT (out, 1.0f) << "attack " << attack << " sample " << i;
            previous = out;
        }
        EXPECT_EQ (envelope.next(), 1.0f) << "attack " << attack;
        EXPECT_EQ (envelope.currentStage(), Stage::decay) << "attack " << attack;
    }
}

TEST (EnvelopeTest, HoldsItsSustainAsOutput)
{
    struct Case
    {
        float sustain;
        float expected; // output once settled
        Stage afterAttack;
    };
    const Case cases[] = {
        { 0.25f, 0.25f, Stage::decay },
        { 0.5f, 0.5f, Stage::decay },
        { 0.0f, 0.0f, Stage::decay },
        { 1.0f, 1.0f, Stage::sustain }, // no decay to run
        { 1.5f, 1.0f, Stage::sustain },
        { -1.0f, 0.0f, Stage::decay },
        { std::nanf (""), 0.0f, Stage::decay },
    };

    for (const auto& c : cases)
    {
        auto envelope = makeEnvelope (10, 200, c.sustain, 100);
        envelope.enter (Stage::attack);
        for (int i = 0; i < 10; ++i)
            envelope.next();
        EXPECT_EQ (envelope.currentStage(), c.afterAttack) << "sustain " << c.sustain;

        for (int i = 0; i < 200; ++i)
            envelope.next();
        EXPECT_EQ (envelope.currentStage(), Stage::sustain) << "sustain " << c.sustain;
        for (int i = 0; i < 10000; ++i)
            ASSERT_NEAR (envelope.next(), c.expected, 1e-6f) << "sustain " << c.sustain;
    }
}

TEST (EnvelopeTest, ReleaseFallsToSilenceOverItsLength)
{
    for (const std::int64_t release : { std::int64_t { 1 }, std::int64_t { 50 }, std::int64_t { 4800 } })
    {
        auto envelope = makeEnvelope (1, 1, 0.5f, release);
        envelope.enter (Stage::attack);
        for (int i = 0; i < 4; ++i)
            envelope.next();
        envelope.enter (Stage::release);

        float previous = 0.5f;
        std::int64_t samples = 0;
        while (envelope.isActive() && samples < 2 * release + 10)
        {
            const float out = envelope.next();
            ASSERT_LE (out, previous) << "release " << release;
            previous = out;
            ++samples;
        }
        EXPECT_FALSE (envelope.isActive()) << "release " << release;
        EXPECT_EQ (previous, 0.0f) << "release " << release;
        EXPECT_NEAR (static_cast<double> (samples), static_cast<double> (release), 1.0)
            << "release " << release;
        EXPECT_EQ (envelope.next(), 0.0f);
    }
}

TEST (EnvelopeTest, RetriggerDuringReleaseRisesFromTheCurrentLevel)
{
    auto envelope = makeEnvelope (100, 10, 1.0f, 1000);
    envelope.enter (Stage::attack);
    for (int i = 0; i < 100; ++i)
        envelope.next();
    envelope.enter (Stage::release);

    float out = 0.0f;
    for (int i = 0; i < 500; ++i)
        out = envelope.next();
    ASSERT_NEAR (out, 0.25f, 1e-3f); // half way down in level

    envelope.enter (Stage::attack);
    const float first = envelope.next();
    EXPECT_GT (first, out);
    EXPECT_LT (first, out + 0.02f); // one attack step on, not a restart from silence

    // It takes the rest of the way at the attack's rate: about half the attack length.
    int samples = 1;
    while (envelope.currentStage() == Stage::attack && samples < 1000)
    {
        envelope.next();
        ++samples;
    }
    EXPECT_NEAR (samples, 50, 1);
}

TEST (EnvelopeTest, ChangedSustainGlidesToTheNewLevel)
{
    // While holding: the level moves gradually, then holds the new sustain.
    auto held = makeEnvelope (1, 1, 0.25f, 100);
    held.enter (Stage::attack);
    for (int i = 0; i < 10; ++i)
        held.next();
    held.setParameters (1, 1, 1.0f, 100);
    const float first = held.next();
    EXPECT_GT (first, 0.25f);
    EXPECT_LT (first, 0.26f);
    for (int i = 0; i < 20000; ++i)
        held.next();
    EXPECT_NEAR (held.next(), 1.0f, 1e-4f);

    // During a decay, a sustain raised above the level turns the decay upward.
    auto decaying = makeEnvelope (1, 1000, 0.0f, 100);
    decaying.enter (Stage::attack);
    for (int i = 0; i < 500; ++i)
        decaying.next(); // level about 0.5
    decaying.setParameters (1, 1000, 0.81f, 100);
    float previous = 0.0f;
    while (decaying.currentStage() == Stage::decay)
    {
        const float out = decaying.next();
        ASSERT_GE (out, previous);
        previous = out;
    }
    EXPECT_EQ (decaying.currentStage(), Stage::sustain);
    EXPECT_NEAR (decaying.next(), 0.81f, 1e-5f);
}

TEST (EnvelopeTest, AHoldingEnvelopeGivesOneValueAndStaysPut)
{
    // isHolding lets the voice take one envelope value for a whole block: it must only say so
    // when every further sample would give that value, and it must say so once a sustain is
    // reached and once the release has ended. Each envelope plays its gate, then releases.
    struct Case
    {
        std::int64_t attack;
        std::int64_t decay;
        float sustain;
        std::int64_t release;
        std::int64_t gate;
    };
    const Case cases[] = {
        { 10, 20, 0.5f, 30, 200 },
        { 1, 1, 1.0f, 1, 50 },
        { 100, 7, 0.0f, 40, 300 },
        { 5, 9, std::nanf (""), 12, 60 },
        { 300, 50, 0.7f, 100, 200 },   // released before the attack ends
    };

    for (const auto& c : cases)
    {
        auto envelope = makeEnvelope (c.attack, c.decay, c.sustain, c.release);
        envelope.enter (Stage::attack);
        bool heldAtSustain = false;
        for (std::int64_t i = 0; i < c.gate + c.release + 10; ++i)
        {
            if (i == c.gate)
                envelope.enter (Stage::release);

            const bool holding = envelope.isHolding();
            const auto stage = envelope.currentStage();
            const float value = envelope.next();
            if (holding)
            {
                heldAtSustain = heldAtSustain || stage == Stage::sustain;
                for (int repeat = 0; repeat < 3; ++repeat)
                {
                    auto copy = envelope;
                    ASSERT_EQ (copy.next(), value) << "attack " << c.attack << " sample " << i;
                    ASSERT_EQ (copy.currentStage(), stage) << "attack " << c.attack << " sample " << i;
                }
            }
            else
            {
                ASSERT_NE (stage, Stage::idle);
            }
        }
        EXPECT_EQ (heldAtSustain, c.attack + c.decay < c.gate) << "attack " << c.attack;
        EXPECT_TRUE (envelope.isHolding()) << "idle after the release, attack " << c.attack;
        EXPECT_EQ (envelope.next(), 0.0f);
    }

    // A new sustain while holding glides, so the envelope holds no longer.
    auto envelope = makeEnvelope (1, 1, 0.5f, 10);
    envelope.enter (Stage::attack);
    for (int i = 0; i < 10; ++i)
        envelope.next();
    ASSERT_TRUE (envelope.isHolding());
    envelope.setParameters (1, 1, 0.2f, 10);
    EXPECT_FALSE (envelope.isHolding());
    const float before = envelope.next();
    EXPECT_LT (envelope.next(), before);
}

} // namespace
} // namespace quillmere
