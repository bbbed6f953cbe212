// MP3 files through readAudioFile: decoded raw by the FFmpeg layer at every MPEG version,
// then trimmed by the encoder's tag, or shifted by the decoder delay without one; and the
// tag reader itself on hand-made first frames.
#include "plugin/DecodeFixtures.h"

#include "plugin/audiofile/AudioFileDecoding.h"
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/FfmpegDecoder.h"
#include "plugin/audiofile/Mp3GaplessInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace quillmere::decodefixtures;
using quillmere::plugin::AudioFileError;
using quillmere::plugin::GaplessInfo;
using quillmere::plugin::readAudioFile;
using quillmere::plugin::readMp3GaplessInfo;

// Fixture for the MP3 tests. SetUp refreshes the static folder before each test, so the static
// helper makeSource can write its WAV sources there.
class Mp3Decoding : public ::testing::Test
{
protected:
    // Runs before every test body, so every path the tests build from folder points at the folder
    // testFolder returns for that test.
    void SetUp() override { folder = testFolder(); }

    // Writes a sweep with the given rate, channel count and length to folder/name.wav using
    // makeSweep. It uses EXPECT rather than ASSERT, so a failed write is reported but the path
    // still returns to the caller's loop.
    static fs::path makeSource (const std::string& name, int rate, int channels, std::int64_t frames)
    {
        const auto path = folder / (name + ".wav");
        EXPECT_TRUE (makeSweep (path, rate, channels, frames));
        return path;
    }

    // Static inline, so the static makeSource and the test bodies share one value without needing
    // a fixture instance.
    static inline fs::path folder;
};

// Formats a sample rate in kHz for lame's --resample option. %g drops trailing zeros: 44100 gives
// "44.1", 22050 gives "22.05" and 8000 gives "8".
std::string khz (int rate)
{
    char text[16];
    std::snprintf (text, sizeof text, "%g", rate / 1000.0);
    return text;
}

// Each case encodes a sweep and checks that the encoder wrote a gapless tag. It then expects
// readAudioFile to return exactly the source length, the same samples ffmpeg produces when it
// applies the tag, and no time shift against the source.
TEST_F (Mp3Decoding, TaggedFilesKeepExactlyTheEncodedFramesAtEveryMpegVersion)
{
    ASSERT_TRUE (haveTools ({ "sox", "lame", "ffmpeg" }));

    struct Case
    {
        int rate;
        int channels;
        const char* encoder; // lame options, or "ffmpeg" for ffmpeg's libmp3lame
    };

    // Seven rates times two channel counts times two lame settings give 28 lame cases; three
    // ffmpeg-encoded cases are added after the loop.
    std::vector<Case> cases;

    for (const int rate : { 44100, 22050, 24000, 16000, 11025, 12000, 8000 })
    {
        // The lowest constant rates whose first frame still holds the Info frame.
        const char* cbr = rate >= 22050 ? "-b 64" : rate == 16000 ? "-b 48" : "-b 32";

        for (const int channels : { 1, 2 })
        {
            cases.push_back ({ rate, channels, "-V 5" });
            cases.push_back ({ rate, channels, cbr });
        }
    }

    cases.push_back ({ 44100, 2, "ffmpeg" });
    cases.push_back ({ 22050, 1, "ffmpeg" });
    cases.push_back ({ 12000, 2, "ffmpeg" });

    // Numbers the temporary files, so each case writes its own source and MP3.
    int index = 0;

    for (const auto& c : cases)
    {
        const std::string label = std::to_string (c.rate) + " Hz, " + std::to_string (c.channels) + " ch, " + c.encoder;
        SCOPED_TRACE (label);

        // About 1.3 seconds plus 7 frames, so the length is not a whole number of MP3 frames. At
        // 44100 Hz this is 44100 * 13 / 10 + 7 = 57337 frames.
        const std::int64_t frames = c.rate * 13 / 10 + 7;
        const auto source = makeSource ("tagged" + std::to_string (index), c.rate, c.channels, frames);
        // Increments only after the source name on the line above has used the same index, so both
        // files of a case share one number.
        const auto mp3 = folder / ("tagged" + std::to_string (index++) + ".mp3");

        if (std::string (c.encoder) == "ffmpeg")
            ASSERT_TRUE (run ("ffmpeg -nostdin -v error -y -i " + shellQuoted (source) + " -c:a libmp3lame -b:a 32k " + shellQuoted (mp3)));
        else
            ASSERT_TRUE (run (std::string ("lame --quiet ") + c.encoder + " --resample " + khz (c.rate) + " "
                             + shellQuoted (source) + " " + shellQuoted (mp3)));

        // The trim path is only exercised if the tag reader finds delay and padding. A file
        // without them fails here rather than later in the length check.
        ASSERT_TRUE (readMp3GaplessInfo (mp3).has_value());

        // 600 seconds is far above every sweep here, so the length limit never interferes.
        const auto data = readAudioFile (mp3, 600.0);

        ASSERT_EQ (data->frameCount(), frames);
        ASSERT_EQ (data->channelCount(), c.channels);
        EXPECT_EQ (data->sampleRate, c.rate);
        EXPECT_EQ (data->name, mp3.stem().string());

        // ffmpeg applies the same tag itself: the very same samples.
        const auto expected = ffmpegChannels (mp3, c.channels);
        const auto original = soxChannels (source, c.channels);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            EXPECT_EQ (firstDifference (data->channels[channel], expected[channel]), -1);
            // Searches lags up to 1200 frames and expects the best match at 0. The trimmed audio
            // must line up in time with the source, not only match ffmpeg's output.
            EXPECT_EQ (peakLag (original[channel], data->channels[channel], 1200), 0);
        }
    }
}

// Files without a gapless tag must keep every decoded frame, which is packets times frames per
// packet. The content moves 529 frames earlier and zeros fill the end.
TEST_F (Mp3Decoding, UntaggedFilesKeepTheirDecodedLengthShiftedByTheDecoderDelay)
{
    ASSERT_TRUE (haveTools ({ "sox", "lame", "ffmpeg", "ffprobe" }));

    struct Case
    {
        int rate;
        int channels;
        const char* options;
        // Frames each packet decodes to: 1152 for MPEG-1 at 44.1 kHz, 576 for the lower rates.
        int framesPerPacket;
    };

    const Case cases[] = {
        { 44100, 2, "-t -b 128", 1152 }, // no Info frame written
        { 24000, 2, "-t -b 64", 576 },
        { 22050, 1, "", 576 },           // lame's low default rates leave no room for one
        { 16000, 1, "", 576 },
        { 11025, 1, "", 576 },
        { 8000, 1, "", 576 },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz " + c.options);

        // One second plus three frames of sweep.
        const auto source = makeSource ("untagged" + std::to_string (index), c.rate, c.channels, c.rate + 3);
        const auto mp3 = folder / ("untagged" + std::to_string (index++) + ".mp3");
        ASSERT_TRUE (run (std::string ("lame --quiet ") + c.options + " " + shellQuoted (source) + " " + shellQuoted (mp3)));
        // Guards the premise: lame must have written no Info frame for these options and rates.
        ASSERT_FALSE (readMp3GaplessInfo (mp3).has_value());

        const auto data = readAudioFile (mp3, 600.0);
        // ffprobe's packet count times the packet size gives the full raw decoded length. For
        // example, 40 packets of 576 would expect 23040 frames.
        const auto expectedFrames = packetCount (mp3) * c.framesPerPacket;

        ASSERT_EQ (data->frameCount(), expectedFrames);
        ASSERT_EQ (data->channelCount(), c.channels);
        EXPECT_EQ (data->sampleRate, c.rate);

        // kRawMp3Decode asks the fixture for ffmpeg's output without gapless trimming, which
        // serves as the reference for the shift.
        const auto rawChannels = ffmpegChannels (mp3, c.channels, kRawMp3Decode);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            const auto& raw = rawChannels[channel];
            ASSERT_EQ (static_cast<std::int64_t> (raw.size()), expectedFrames);

            // The raw decode starting 529 frames in, padded with zeros back to the raw length,
            // because the shift leaves the length unchanged.
            auto expected = slice (raw, 529, expectedFrames);
            expected.resize (raw.size(), 0.0f);
            EXPECT_EQ (firstDifference (data->channels[channel], expected), -1);
        }
    }
}

// Calls the FFmpeg layer directly. It must return every audio packet decoded and untrimmed, with
// the Info frame adding no samples, identical to ffmpeg's raw decode.
TEST_F (Mp3Decoding, TheFfmpegLayerYieldsEveryPacketWithoutTheInfoFrame)
{
    ASSERT_TRUE (haveTools ({ "sox", "lame", "ffmpeg", "ffprobe" }));

    const int rates[] = { 44100, 24000, 12000 };

    for (const int rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto source = makeSource ("raw" + std::to_string (rate), rate, 2, rate / 2 + 11);
        const auto mp3 = folder / ("raw" + std::to_string (rate) + ".mp3");
        ASSERT_TRUE (run ("lame --quiet -V 4 --resample " + khz (rate) + " " + shellQuoted (source) + " " + shellQuoted (mp3)));

        const quillmere::plugin::RegularFile file (mp3);
        quillmere::plugin::FfmpegLimits limits;
        limits.maxSeconds = 600.0;
        // mp3Only restricts which containers the FFmpeg layer accepts; maxSeconds plays the role
        // of readAudioFile's length limit.
        const auto decoding = decodeWithFfmpeg (file, quillmere::plugin::FfmpegContainers::mp3Only, limits);

        ASSERT_EQ (decoding.outcome, quillmere::plugin::FfmpegOutcome::decoded);
        ASSERT_EQ (decoding.channels.size(), 2u);
        // 44100 Hz is MPEG-1 with 1152 frames per packet; 24000 and 12000 Hz use 576.
        EXPECT_EQ (static_cast<std::int64_t> (decoding.channels[0].size()), packetCount (mp3) * (rate > 24000 ? 1152 : 576));

        const auto expected = ffmpegChannels (mp3, 2, kRawMp3Decode);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstDifference (decoding.channels[channel], expected[channel]), -1);
    }
}

// A tagged file truncated mid-stream must yield the raw decode of what remains, still trimmed by
// the tag's delay, even though the tag's sample count can no longer be reached.
TEST_F (Mp3Decoding, AFileCutInsideItsAudioYieldsWhatPrecedesTheCut)
{
    ASSERT_TRUE (haveTools ({ "sox", "lame", "ffmpeg" }));

    const auto source = makeSource ("cut", 44100, 2, 60000);
    const auto mp3 = folder / "whole.mp3";
    ASSERT_TRUE (run ("lame --quiet -b 128 " + shellQuoted (source) + " " + shellQuoted (mp3)));

    const auto info = readMp3GaplessInfo (mp3);
    ASSERT_TRUE (info.has_value());

    // Two cuts, each inside some frame: the decoder sees a partial last frame.
    for (const auto size : { fs::file_size (mp3) / 2, fs::file_size (mp3) / 2 + 201 })
    {
        SCOPED_TRACE (size);
        // Copies the first size bytes of the MP3 to cut.mp3, overwriting the copy on the second
        // pass.
        const auto cut = cutCopy (mp3, size, folder / "cut.mp3");
        const auto data = readAudioFile (cut, 600.0);

        const auto rawChannels = ffmpegChannels (cut, 2, kRawMp3Decode);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& raw = rawChannels[channel];
            // Confirms the cut really lost audio: the raw decode is shorter than delay plus the
            // tagged sample count.
            ASSERT_LT (static_cast<std::int64_t> (raw.size()), info->delay + *info->sampleCount);
            // The expectation starts at the tag's delay and asks for sampleCount frames. The raw
            // decode runs out first, so only the audio before the cut is compared.
            EXPECT_EQ (firstDifference (data->channels[channel], slice (raw, info->delay, *info->sampleCount)), -1);
        }
    }
}

// The limit must be checked against the untrimmed decoded length, so a file whose trimmed length
// would fit can still be rejected.
TEST_F (Mp3Decoding, TheLengthLimitAppliesToTheDecodedLengthBeforeTheTrim)
{
    ASSERT_TRUE (haveTools ({ "sox", "lame", "ffprobe" }));

    const auto source = makeSource ("limit", 16000, 1, 16000);
    const auto mp3 = folder / "limit.mp3";
    ASSERT_TRUE (run ("lame --quiet -b 48 " + shellQuoted (source) + " " + shellQuoted (mp3)));
    ASSERT_TRUE (readMp3GaplessInfo (mp3).has_value());

    // The raw decoded length in seconds is packets times 576 frames at 16 kHz. For example, 30
    // packets give 17280 / 16000 = 1.08 s.
    const double rawSeconds = static_cast<double> (packetCount (mp3) * 576) / 16000.0;

    // A limit equal to the raw length is accepted, and the result is trimmed to the 16000 source
    // frames.
    EXPECT_EQ (readAudioFile (mp3, rawSeconds)->frameCount(), 16000);

    // The trimmed audio would fit, the decoded length does not.
    try
    {
        // One sample period less than the raw length must throw.
        readAudioFile (mp3, rawSeconds - 1.0 / 16000.0);
        FAIL() << "a file longer than the limit was decoded";
    }
    catch (const AudioFileError& error)
    {
        // With a limit of about a second, the message shows 0 minutes.
        EXPECT_STREQ (error.what(), "This file is longer than 0 minutes. Trim it and load it again.");
    }
}

// Covers the smallest inputs. A single frame must survive the trim, and a stream with no audio
// packet must be rejected with the generic unreadable-file error.
TEST_F (Mp3Decoding, ShortAndEmptyStreams)
{
    ASSERT_TRUE (haveTools ({ "sox", "lame" }));

    // One frame of audio survives the trim of a whole packet of priming and padding.
    const auto one = makeSource ("one", 44100, 1, 1);
    ASSERT_TRUE (run ("lame --quiet " + shellQuoted (one) + " " + shellQuoted (folder / "one.mp3")));
    // Whatever priming and padding lame adds around the one sample is trimmed away by the tag, and
    // exactly 1 frame remains.
    EXPECT_EQ (readAudioFile (folder / "one.mp3", 600.0)->frameCount(), 1);

    // Only the Info frame: no audio packet at all. (sox reads a length of 0 as "forever".)
    const auto none = folder / "none.wav";
    // A WAV header with an empty data chunk, written directly.
    writeBytes (none, { 'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                        1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0 });
    ASSERT_TRUE (run ("lame --quiet " + shellQuoted (none) + " " + shellQuoted (folder / "info-only.mp3")));

    // A frame header with nothing behind it.
    std::vector<unsigned char> headerOnly = { 0xFF, 0xFB, 0x90, 0x44 };
    // A lone four-byte frame header followed by zeros up to 300 bytes.
    headerOnly.resize (300, 0);
    writeBytes (folder / "header-only.mp3", headerOnly);

    for (const auto* name : { "info-only.mp3", "header-only.mp3" })
    {
        SCOPED_TRACE (name);

        try
        {
            readAudioFile (folder / name, 600.0);
            FAIL() << "decoded";
        }
        catch (const AudioFileError& error)
        {
            // Both files count as unreadable rather than as empty audio.
            EXPECT_STREQ (error.what(), "This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.");
        }
    }
}

// A first frame made by hand: header, zeroed side information, the Xing/Info fields and an
// encoder tag with its delay and padding.
std::vector<unsigned char> firstFrame (bool mpeg1, bool mono, const char* marker, unsigned flags,
                                       std::uint32_t frames, const char* encoder, int delay, int padding)
{
    // Four header bytes: sync, a second byte chosen by mpeg1, a fixed third byte, and a fourth
    // byte chosen by mono.
    std::vector<unsigned char> bytes = { 0xFF, static_cast<unsigned char> (mpeg1 ? 0xFB : 0xF3), 0x90,
                                         static_cast<unsigned char> (mono ? 0xC4 : 0x44) };
    // The side information length places the marker: 4 + 32 = 36 bytes in for MPEG-1 stereo, 4 + 9
    // = 13 for MPEG-2 mono.
    const std::size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    bytes.resize (4 + side, 0);
    bytes.insert (bytes.end(), marker, marker + 4);
    // Four flag bytes, only the last one nonzero. Bits 1, 2, 4 and 8 each add an optional field
    // below, so the flags move the encoder tag.
    bytes.insert (bytes.end(), { 0, 0, 0, static_cast<unsigned char> (flags) });

    // Bit 1 adds the frame count as 32-bit big-endian; for example, 100 becomes 00 00 00 64.
    if ((flags & 1) != 0)
        bytes.insert (bytes.end(), { static_cast<unsigned char> (frames >> 24), static_cast<unsigned char> (frames >> 16),
                                     static_cast<unsigned char> (frames >> 8), static_cast<unsigned char> (frames) });
    // Bits 2, 4 and 8 add 4, 100 and 4 filler bytes. With flags 15, the tag starts 112 bytes after
    // the flag bytes instead of 4.
    if ((flags & 2) != 0)
        bytes.insert (bytes.end(), 4, 0x11);
    if ((flags & 4) != 0)
        bytes.insert (bytes.end(), 100, 0x22);
    if ((flags & 8) != 0)
        bytes.insert (bytes.end(), 4, 0x33);

    // Offset where the encoder tag starts; the delay and padding bytes are placed relative to it.
    const auto tag = bytes.size();
    bytes.insert (bytes.end(), encoder, encoder + 4);
    // The encoder name is followed by space filler up to a 36-byte tag.
    bytes.resize (tag + 36, 0x20);
    // Delay and padding share three bytes as two 12-bit values. Delay 576 and padding 1000 give
    // bytes 36, 0x03 and 0xE8.
    bytes[tag + 21] = static_cast<unsigned char> (delay >> 4);
    bytes[tag + 22] = static_cast<unsigned char> (((delay & 0x0F) << 4) | (padding >> 8));
    bytes[tag + 23] = static_cast<unsigned char> (padding & 0xFF);
    return bytes;
}

// Prepends an ID3v2 header whose size is written as four 7-bit bytes, then tagSize zero bytes,
// plus ten more when footer is set. The frame therefore starts at 10 + tagSize, or 20 + tagSize
// with a footer.
std::vector<unsigned char> behindId3 (std::vector<unsigned char> frame, std::uint32_t tagSize, bool footer)
{
    // A size of 4096 is stored as 00 00 20 00, because 4096 >> 7 = 32; bit 0x10 of the flags byte
    // marks the footer.
    std::vector<unsigned char> bytes = { 'I', 'D', '3', 4, 0, static_cast<unsigned char> (footer ? 0x10 : 0),
                                         static_cast<unsigned char> ((tagSize >> 21) & 0x7F),
                                         static_cast<unsigned char> ((tagSize >> 14) & 0x7F),
                                         static_cast<unsigned char> ((tagSize >> 7) & 0x7F),
                                         static_cast<unsigned char> (tagSize & 0x7F) };
    bytes.resize (10 + tagSize + (footer ? 10 : 0), 0);
    bytes.insert (bytes.end(), frame.begin(), frame.end());
    return bytes;
}

// The expected delay is the tag's delay plus 529. The expected count is frames times frames per
// packet, minus delay and padding. For MPEG-1 stereo: 100 * 1152 - 576 - 1000 = 113624, with delay
// 576 + 529 = 1105.
TEST_F (Mp3Decoding, TheTagReaderFindsDelayAndPaddingBehindTheSideInformation)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        std::optional<GaplessInfo> expected;
    };

    const auto withCount = [] (std::int64_t delay, std::int64_t count) { return GaplessInfo { delay, count }; };
    auto truncated = firstFrame (true, false, "Info", 1, 100, "LAME", 576, 1000);
    // Keeps 23 of the 36 tag bytes, so the padding's low byte at offset 23 is missing.
    truncated.resize (truncated.size() - 36 + 23);
    auto notLayer3 = firstFrame (true, false, "Info", 1, 100, "LAME", 576, 1000);
    notLayer3[1] = 0xFD; // layer II

    // MPEG-2 cases use 576 frames per packet, giving 100 * 576 - 576 - 300 = 56724 and 40 * 576 -
    // 1105 = 21935 (delay 1634). Flags 6 have no count bit, so the count is empty. The largest
    // values give 1152 - 8190 = -7038, reported without clamping.
    const Case cases[] = {
        { "MPEG-1 stereo", firstFrame (true, false, "Info", 1, 100, "LAME", 576, 1000), withCount (1105, 113624) },
        { "MPEG-1 mono", firstFrame (true, true, "Xing", 15, 100, "LAME", 576, 1000), withCount (1105, 113624) },
        { "MPEG-2 stereo", firstFrame (false, false, "Xing", 1, 100, "Lavc", 576, 300), withCount (1105, 56724) },
        { "MPEG-2 mono, tag 13 bytes in", firstFrame (false, true, "Info", 1, 40, "Lavf", 1105, 0), withCount (1634, 21935) },
        { "no frame count", firstFrame (true, false, "Info", 6, 0, "LAME", 576, 1000), GaplessInfo { 1105, std::nullopt } },
        { "behind an ID3v2 tag of 4096 bytes", behindId3 (firstFrame (true, false, "Info", 1, 100, "LAME", 576, 1000), 4096, false),
          withCount (1105, 113624) },
        { "behind an ID3v2 tag with a footer", behindId3 (firstFrame (false, true, "Info", 1, 10, "LAME", 0, 0), 300, true),
          withCount (529, 5760) },
        { "largest delay and padding", firstFrame (true, false, "Info", 1, 1, "LAME", 4095, 4095), withCount (4624, -7038) },
        { "other encoder", firstFrame (true, false, "Info", 1, 100, "GOGO", 576, 1000), std::nullopt },
        { "other marker", firstFrame (true, false, "VBRI", 1, 100, "LAME", 576, 1000), std::nullopt },
        { "encoder tag cut short", truncated, std::nullopt },
        { "not layer III", notLayer3, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / "frame.mp3";
        writeBytes (path, c.bytes);
        EXPECT_EQ (readMp3GaplessInfo (path), c.expected);
    }

    // The mono frame read as stereo places the tag elsewhere.
    auto misread = firstFrame (true, true, "Info", 1, 100, "LAME", 576, 1000);
    // Turning the mono byte into the stereo one makes the reader look for the marker 36 bytes in
    // rather than 21, so it must report nothing.
    misread[3] = 0x44;
    writeBytes (folder / "frame.mp3", misread);
    EXPECT_FALSE (readMp3GaplessInfo (folder / "frame.mp3").has_value());

    // A missing file, a directory and a named pipe must each give no value.
    EXPECT_FALSE (readMp3GaplessInfo (folder / "missing.mp3").has_value());
    EXPECT_FALSE (readMp3GaplessInfo (folder).has_value());

    const auto fifo = folder / "fifo.mp3";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_FALSE (readMp3GaplessInfo (fifo).has_value());
}

} // namespace
