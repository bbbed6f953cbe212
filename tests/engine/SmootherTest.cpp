// The one-pole smoother: its time constant, landing exactly on the target, and many updates
// taken at once.
#include "engine/Smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace quillmere
{
namespace
{

TEST (SmootherTest, GlidesWithItsTimeConstantAndLandsOnTheTarget)
{
    struct Case
    {
        double seconds;
        double sampleRate;
        float from;
        float to;
        float snap;
    };
    const Case cases[] = {
        { 0.015, 48000.0 / 8.0, 10.0f, 14.0f, 1e-4f },
        { 0.008, 48000.0, 1.0f, 0.0f, 1e-5f },
        { 0.02, 44100.0, 0.0f, 1.0f, 1e-4f },
        { 0.12, 96000.0, 24000.0f, 100.0f, 0.01f },
    };

    for (const auto& c : cases)
    {
        Smoother smoother (Smoother::coefficientFor (c.seconds, c.sampleRate), c.snap, c.from);
        smoother.setTarget (c.to);

        // After one time constant, 1/e of the distance is left.
        const auto timeConstant = static_cast<std::int64_t> (std::llround (c.seconds * c.sampleRate));
        for (std::int64_t i = 0; i < timeConstant; ++i)
            smoother.step();
        const double left = (smoother.current - c.to) / (c.from - c.to);
        EXPECT_NEAR (left, std::exp (-1.0), 0.01) << "time " << c.seconds;

        // It never overshoots and ends on the target exactly.
        std::int64_t steps = timeConstant;
        while (! smoother.isSettled() && steps < 100 * timeConstant)
        {
            const float before = smoother.current;
            smoother.step();
            ASSERT_LE (std::abs (smoother.current - c.to), std::abs (before - c.to));
            ++steps;
        }
        EXPECT_EQ (smoother.current, c.to) << "time " << c.seconds;
    }
}

TEST (SmootherTest, AGlideTooSmallForFloatsStillEnds)
{
    // The step rounds away to nothing and the distance is far above the snap: without the
    // rule that a stalled glide lands, the value would sit a hair off its target for ever.
    Smoother smoother (1e-9f, 1e-6f, 1000.0f);
    smoother.setTarget (1000.5f);
    smoother.step();
    EXPECT_EQ (smoother.current, 1000.5f);
}

TEST (SmootherTest, ManyUpdatesAtOnceMatchSingleSteps)
{
    for (const std::int64_t updates : { std::int64_t { 1 }, std::int64_t { 32 }, std::int64_t { 500 } })
    {
        Smoother single (Smoother::coefficientFor (0.1, 48000.0 / 32.0), 1e-4f, 0.0f);
        Smoother atOnce = single;
        single.setTarget (1.0f);
        atOnce.setTarget (1.0f);

        for (std::int64_t i = 0; i < updates; ++i)
            single.step();
        atOnce.step (updates);
        EXPECT_NEAR (atOnce.current, single.current, 1e-5f) << updates << " updates";
    }

    // No update changes nothing.
    Smoother smoother (0.5f, 1e-4f, 0.0f);
    smoother.setTarget (1.0f);
    smoother.step (std::int64_t { 0 });
    EXPECT_EQ (smoother.current, 0.0f);
}

TEST (SmootherTest, NoGlideTimeJumpsAtOnce)
{
    for (const double seconds : { 0.0, -1.0, std::nan ("") })
    {
        Smoother smoother (Smoother::coefficientFor (seconds, 48000.0), 1e-4f, 0.0f);
        smoother.setTarget (0.75f);
        smoother.step();
        EXPECT_EQ (smoother.current, 0.75f) << "time " << seconds;
    }
}

} // namespace
} // namespace quillmere
