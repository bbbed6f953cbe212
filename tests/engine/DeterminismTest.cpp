// One sound, one input and one engine seed always render the same output, byte for byte:
// two engines played in step, and a later repeat, over ten seconds of every feature; another
// seed renders other grains.
#include "EngineTour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quillmere
{
namespace
{

using namespace quillmere::test;

// One engine with its own keyboard queue and the whole output of the tour.
struct TourRun
{
    TourRun (const std::shared_ptr<AudioSampleData>& source, const EngineTour& tour, std::uint64_t seed)
    {
        const auto& first = tour.steps.front();
        engine = std::make_unique<GrainEngine> (source,
                                                buildRenderSettings (first.sound, first.performance, tour.sourceLength),
                                                &queue, seed);
        player = std::make_unique<EngineTourPlayer> (*engine, queue, tour);
        blockLeft.resize (static_cast<std::size_t> (tour.maxBlockSize));
        blockRight.resize (static_cast<std::size_t> (tour.maxBlockSize));
        left.reserve (static_cast<std::size_t> (tour.totalSamples));
        right.reserve (static_cast<std::size_t> (tour.totalSamples));
    }

    bool nextBlock()
    {
        std::int64_t samples = 0;
        std::size_t step = 0;
        if (! player->next (blockLeft.data(), blockRight.data(), samples, step))
            return false;
        left.insert (left.end(), blockLeft.begin(), blockLeft.begin() + samples);
        right.insert (right.end(), blockRight.begin(), blockRight.begin() + samples);
        return true;
    }

    void playAll()
    {
        while (nextBlock())
        {
        }
    }

    UiMidiQueue queue;
    std::unique_ptr<GrainEngine> engine;
    std::unique_ptr<EngineTourPlayer> player;
    std::vector<float> blockLeft, blockRight;
    std::vector<float> left, right;
};

// The first sample where the two outputs differ in any bit, or -1.
std::int64_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return static_cast<std::int64_t> (std::min (a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<std::int64_t> (i);
    return -1;
}

TEST (GrainEngineDeterminism, OneSeedRendersEveryFeatureByteForByte)
{
    auto source = makeTourSource();
    const auto tour = makeEngineTour (*source);
    ASSERT_GE (tour.totalSamples, static_cast<std::int64_t> (10 * source->sampleRate)) << "ten seconds at least";

    // Two engines built together and played in step, block by block: state that engines
    // shared would show here.
    TourRun first (source, tour, 0);
    TourRun second (source, tour, 0);
    while (first.nextBlock())
        ASSERT_TRUE (second.nextBlock());
    EXPECT_FALSE (second.nextBlock());

    // A repeat after both have finished: state left behind in the process would show here.
    TourRun repeat (source, tour, 0);
    repeat.playAll();

    ASSERT_EQ (first.left.size(), static_cast<std::size_t> (tour.totalSamples));
    EXPECT_GT (rms (first.left, 0, first.left.size()), 1.0e-3) << "the tour sounds";
    for (const auto* run : { &second, &repeat })
    {
        EXPECT_EQ (firstDifference (first.left, run->left), -1);
        EXPECT_EQ (firstDifference (first.right, run->right), -1);
    }
}

TEST (GrainEngineDeterminism, AnotherSeedDrawsOtherGrains)
{
    auto source = makeTourSource();
    const auto tour = makeEngineTour (*source);

    TourRun seedZero (source, tour, 0);
    TourRun seedOne (source, tour, 1);
    seedZero.playAll();
    seedOne.playAll();

    // The same sound, so the same loudness, from other grains: most samples differ.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < seedZero.left.size(); ++i)
        if (seedZero.left[i] != seedOne.left[i])
            ++differing;
    EXPECT_GT (differing, seedZero.left.size() / 2);

    const double loudness = rms (seedZero.left, 0, seedZero.left.size());
    EXPECT_NEAR (rms (seedOne.left, 0, seedOne.left.size()), loudness, 0.5 * loudness);
}

} // namespace
} // namespace quillmere
