// The decoded-audio record's counts and defaults.
#include "model/AudioSampleData.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere
{
namespace
{

TEST (AudioSampleData, CountsComeFromTheChannels)
{
    // A default record holds no channels, so both counts are 0, while its rate still starts at
    // 48000.
    const auto empty = std::make_shared<AudioSampleData>();
    EXPECT_EQ (empty->frameCount(), 0);
    EXPECT_EQ (empty->channelCount(), 0);
    EXPECT_EQ (empty->sampleRate, 48000.0);
    EXPECT_TRUE (empty->name.empty());

    // Built as name, rate, then channels: two channels of 300 samples give 300 frames and 2
    // channels, so the frame count is one channel's length, not all 600 samples.
    const auto stereo = std::make_shared<AudioSampleData> (AudioSampleData { "Kick", 44100.0, { std::vector<float> (300), std::vector<float> (300) } });
    EXPECT_EQ (stereo->frameCount(), 300);
    EXPECT_EQ (stereo->channelCount(), 2);
    EXPECT_EQ (stereo->sampleRate, 44100.0);
    EXPECT_EQ (stereo->name, "Kick");
}

} // namespace
} // namespace quillmere
