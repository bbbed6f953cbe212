// readCompressedAudio over the FFmpeg layer: M4A with and without edit lists or the
// iTunSMPB text, ALAC, ADTS AAC, cut files, the length limit and every refusal sentence.
#include "plugin/DecodeFixtures.h"

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/CompressedAudioReading.h"
#include "plugin/audiofile/FfmpegDecoder.h"
#include "plugin/platform/RegularFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sys/stat.h>

namespace
{

using namespace quillmere::decodefixtures;
using quillmere::plugin::AudioFileError;
using quillmere::plugin::errorCodeText;
using quillmere::plugin::readCompressedAudio;

// The sentence for every file that is not a decodable file of a kind this reader takes, and for
// paths it cannot open.
const std::string kNoReader = "This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.";

class CompressedAudioReading : public ::testing::Test
{
protected:
    // folder is static and shared with the static helpers below; SetUp sets it before each test.
    void SetUp() override { folder = testFolder(); }

    // Writes a sox sweep as name + ".wav", then encodes it with ffmpeg to folder/name. Failures
    // are EXPECTs, so they are recorded without stopping the test.
    static fs::path make (const std::string& name, const std::string& ffmpegOutputOptions, int rate, int channels,
                          std::int64_t frames, const std::string& sourceEncoding = "-b 16")
    {
        const auto source = folder / (name + ".wav");
        const auto path = folder / name;
        EXPECT_TRUE (makeSweep (source, rate, channels, frames, sourceEncoding));
        EXPECT_TRUE (run ("ffmpeg -nostdin -v error -y -i " + shellQuoted (source) + " " + ffmpegOutputOptions + " " + shellQuoted (path)));
        return path;
    }

    // The uncompressed source that make wrote for a fixture, used as the reference for exact and
    // lag comparisons.
    static fs::path sourceOf (const std::string& name) { return folder / (name + ".wav"); }

    // Runs mp4_boxes.py from the test sources with a command, an input, an output and one
    // argument. The argument is wrapped in single quotes and must not contain one.
    static ::testing::AssertionResult rewriteBoxes (const std::string& command, const fs::path& in, const fs::path& out,
                                                    const std::string& argument)
    {
        return run ("python3 " + shellQuoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "plugin" / "mp4_boxes.py") + " " + command
                   + " " + shellQuoted (in) + " " + shellQuoted (out) + " '" + argument + "'");
    }

    // Returns the AudioFileError text, or "(decoded)" when the read succeeds, so an unexpected
    // success shows up in the comparison.
    static std::string refusal (const fs::path& path, double maxSeconds = 600.0)
    {
        try
        {
            readCompressedAudio (path, maxSeconds);
        }
        catch (const AudioFileError& error)
        {
            return error.what();
        }

        return "(decoded)";
    }

    static inline fs::path folder;
};

TEST_F (CompressedAudioReading, AnEditListWithTheExactLengthGivesExactlyTheEncodedFrames)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg" }));

    struct Case
    {
        const char* name;
        const char* codec;
        int rate;
        int channels;
        const char* sourceEncoding;
        bool lossless;
    };

    const Case cases[] = {
        { "aac44.m4a", "-c:a aac -b:a 96k", 44100, 2, "-b 16", false },
        { "aac48.m4a", "-c:a aac -b:a 64k", 48000, 1, "-b 16", false },
        { "aac22.m4a", "-c:a aac -b:a 48k", 22050, 2, "-b 16", false },
        { "alac16.m4a", "-c:a alac", 44100, 2, "-b 16", true },
        { "alac24.m4a", "-c:a alac -sample_fmt s32p", 96000, 2, "-b 24", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // About 1.2 s plus 3 frames, for example 52923 at 44.1 kHz, which is not a whole number of
        // 1024-frame AAC packets.
        const std::int64_t frames = c.rate * 6 / 5 + 3;
        // Setting -movie_timescale to the sample rate makes the edit list count in frames.
        const auto path = make (c.name, std::string (c.codec) + " -movie_timescale " + std::to_string (c.rate), c.rate,
                                c.channels, frames, c.sourceEncoding);

        const auto data = readCompressedAudio (path, 600.0);

        ASSERT_EQ (data->frameCount(), frames);
        ASSERT_EQ (data->channelCount(), c.channels);
        EXPECT_EQ (data->sampleRate, c.rate);
        EXPECT_EQ (data->name, path.stem().string());

        const auto original = soxChannels (sourceOf (c.name), c.channels);
        // raw is ffmpeg's decode that still holds the priming, hence the slice from 1024 below for
        // AAC.
        const auto raw = ffmpegChannels (path, c.channels, kRawMp4Decode);

        for (int channel = 0; channel < c.channels; ++channel)
        {
            if (c.lossless)
            {
                EXPECT_EQ (firstDifference (data->channels[channel], original[channel]), -1);
            }
            else
            {
                // Lossy AAC cannot match sample for sample. A correlation peak at lag 0, searched
                // up to 1200 frames, shows that the reader neither added nor dropped a delay.
                EXPECT_EQ (peakLag (original[channel], data->channels[channel], 1200), 0);
            }

            // The priming the edit list skips: 1024 frames of AAC, none of ALAC.
            EXPECT_EQ (firstDifference (data->channels[channel], slice (raw[channel], c.lossless ? 0 : 1024, frames)), -1);
        }
    }
}

TEST_F (CompressedAudioReading, WithoutGaplessInformationEveryDecodedFrameIsKept)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg", "ffprobe", "lame" }));

    struct Case
    {
        const char* name;
        const char* options;
        int framesPerPacket;
        const std::string& oracleOptions;
    };

    // With no gapless data, the expected count is the packet count times the samples per packet,
    // so neither priming nor padding is trimmed.
    const Case cases[] = {
        { "noedits.m4a", "-c:a aac -b:a 96k -use_editlist 0", 1024, kRawMp4Decode },
        { "adts.aac", "-c:a aac -b:a 96k", 1024, kRawMp3Decode },
        { "adts-named.m4a", "-c:a aac -b:a 96k -f adts", 1024, kRawMp3Decode }, // kind "unknown" whatever its name
        { "direct.mp3", "-c:a libmp3lame -b:a 128k", 1152, kRawMp3Decode },     // no MP3 trim on this road
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 50000 is a multiple of neither 1024 nor 1152, so any trim to the source length would
        // show in the count.
        const auto path = make (c.name, c.options, 44100, 2, 50000);
        const auto data = readCompressedAudio (path, 600.0);
        const auto expected = ffmpegChannels (path, 2, c.oracleOptions);

        EXPECT_EQ (data->frameCount(), packetCount (path) * c.framesPerPacket);
        ASSERT_EQ (data->channelCount(), 2);
        EXPECT_EQ (firstDifference (data->channels[0], expected[0]), -1);
        EXPECT_EQ (firstDifference (data->channels[1], expected[1]), -1);
    }
}

TEST_F (CompressedAudioReading, TheItunesTextAndEditListsWithEmptyEditsSetTheRange)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg", "python3" }));

    // 50001 is 0xC351, the value the iTunSMPB length field below carries.
    const std::int64_t frames = 50001;
    // Edit-list durations count in the movie's timescale, here the sample rate.
    const auto plain = make ("plain.m4a", "-c:a aac -b:a 96k -use_editlist 0 -movie_timescale 44100", 44100, 1, frames);
    const auto original = soxChannels (sourceOf ("plain.m4a"), 1)[0];
    const auto raw = ffmpegChannels (plain, 1, kRawMp4Decode)[0];

    // The iTunSMPB text in hex. The second field is the delay, 0x400 = 1024, and the fourth is the
    // length, here 000000000000C351.
    char exact[128];
    std::snprintf (exact, sizeof exact, " 00000000 00000400 00000000 %016llX 00000000 00000000",
                   static_cast<unsigned long long> (frames));

    struct Case
    {
        const char* name;
        const char* command;
        std::string argument;
        std::int64_t start;
        std::int64_t count;
    };

    // set-elst takes [duration, media time] pairs, and a media time of -1 is an empty edit that
    // adds no frames. [[4410, -1], [50001, 1024]] therefore keeps the same range as the exact
    // text.
    const Case cases[] = {
        { "itunes.m4a", "add-itunsmpb", exact, 1024, frames },
        // An encoder's usual delay of 2112 frames and no length: everything after it.
        { "itunes-delay.m4a", "add-itunsmpb", " 00000000 00000840 000001CA 0000000000000000", 2112,
          static_cast<std::int64_t> (raw.size()) - 2112 },
        { "empty-edit.m4a", "set-elst", "[[4410, -1], [" + std::to_string (frames) + ", 1024]]", 1024, frames },
        { "only-empty-edits.m4a", "set-elst", "[[4410, -1]]", 0, static_cast<std::int64_t> (raw.size()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / c.name;
        ASSERT_TRUE (rewriteBoxes (c.command, plain, path, c.argument));

        const auto data = readCompressedAudio (path, 600.0);

        ASSERT_EQ (data->frameCount(), c.count);
        EXPECT_EQ (firstDifference (data->channels[0], slice (raw, c.start, c.count)), -1);

        // Only when the full length is kept does the result line up with the source.
        if (c.count == frames)
        {
            EXPECT_EQ (peakLag (original, data->channels[0], 1200), 0);
        }
    }

    // An edit list wins over the text; with only empty edits the text decides.
    const auto both = folder / "both.m4a";
    ASSERT_TRUE (rewriteBoxes ("set-elst", plain, folder / "edited.m4a", "[[" + std::to_string (frames) + ", 1024]]"));
    // This text gives a length of 0x100 = 256 frames, so a count of 50001 can only come from the
    // edit list.
    ASSERT_TRUE (rewriteBoxes ("add-itunsmpb", folder / "edited.m4a", both, " 00000000 00000840 000001CA 00000100"));
    EXPECT_EQ (readCompressedAudio (both, 600.0)->frameCount(), frames);

    const auto textDecides = folder / "text-decides.m4a";
    ASSERT_TRUE (rewriteBoxes ("set-elst", plain, folder / "empty-only.m4a", "[[4410, -1]]"));
    ASSERT_TRUE (rewriteBoxes ("add-itunsmpb", folder / "empty-only.m4a", textDecides, exact));
    const auto decided = readCompressedAudio (textDecides, 600.0);
    // With only empty edits, the exact text sets both the 1024-frame delay and the length.
    ASSERT_EQ (decided->frameCount(), frames);
    EXPECT_EQ (firstDifference (decided->channels[0], slice (raw, 1024, frames)), -1);
}

// The offset of the last ADTS frame header that starts before `limit`.
std::size_t lastAdtsHeaderBefore (const std::vector<unsigned char>& bytes, std::size_t limit)
{
    // Counts down from limit - 1, so it reads bytes[limit] at most. 0xFF followed by a high nibble
    // of 0xF forms the 12-bit sync, and the mask also requires the two layer bits to be zero.
    // Returns 0 when no header is found.
    for (std::size_t i = limit; i-- > 0;)
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF6) == 0xF0)
            return i;

    return 0;
}

TEST_F (CompressedAudioReading, AFileCutInsideItsAudioYieldsTheWholePacketsBeforeTheCut)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg" }));

    const std::int64_t frames = 60000;
    const auto m4a = make ("faststart.m4a", "-c:a aac -b:a 128k -movie_timescale 44100 -movflags +faststart", 44100, 2, frames);
    const auto adts = make ("cut.aac", "-c:a aac -b:a 128k", 44100, 2, frames);
    const auto adtsBytes = readBytes (adts);
    // A header about two thirds of the way in, so the ADTS cuts below land inside a frame or
    // inside this header.
    const auto header = lastAdtsHeaderBefore (adtsBytes, adtsBytes.size() * 2 / 3);

    struct Case
    {
        const char* name;
        fs::path whole;
        std::size_t size;
        const std::string& oracleOptions;
        std::int64_t delay;
    };

    // With faststart the index comes before the audio, so cutting the M4A at two thirds falls
    // inside its audio. One ADTS cut lands 50 bytes before a header, inside the previous frame,
    // and the other 3 bytes into the header.
    const Case cases[] = {
        { "M4A, inside a packet", m4a, fs::file_size (m4a) * 2 / 3, kRawMp4Decode, 1024 },
        { "M4A, a little later", m4a, fs::file_size (m4a) * 2 / 3 + 77, kRawMp4Decode, 1024 },
        { "ADTS, inside a frame", adts, header - 50, kRawMp3Decode, 0 },
        { "ADTS, inside a frame header", adts, header + 3, kRawMp3Decode, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cut = cutCopy (c.whole, c.size, folder / ("cut-" + c.whole.filename().string()));
        // ffmpeg's decode of the cut file is the reference. The reader must give exactly its
        // frames after the delay: 1024 for M4A and none for ADTS.
        const auto raw = ffmpegChannels (cut, 2, c.oracleOptions);
        const auto data = readCompressedAudio (cut, 600.0);

        // The cut must keep a fair amount of audio and lose some, or the case would prove nothing.
        ASSERT_GT (raw[0].size(), 10000u);
        ASSERT_LT (static_cast<std::int64_t> (raw[0].size()), c.delay + frames);
        EXPECT_EQ (firstDifference (data->channels[0], slice (raw[0], c.delay, frames)), -1);
        EXPECT_EQ (firstDifference (data->channels[1], slice (raw[1], c.delay, frames)), -1);
    }
}

TEST_F (CompressedAudioReading, TheLengthLimitAllowsOneSecondOverTheMaximum)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg" }));

    // ALAC at 1 kHz keeps ten minutes small and quick to make.
    const auto fits = make ("600.5.m4a", "-c:a alac -movie_timescale 1000", 1000, 1, 600500);
    const auto tooLong = make ("601.5.m4a", "-c:a alac -movie_timescale 1000", 1000, 1, 601500);

    EXPECT_EQ (readCompressedAudio (fits, 600.0)->frameCount(), 600500);
    EXPECT_EQ (refusal (tooLong), "This file is longer than 10 minutes. Trim it and load it again.");
    // The sentence gives 599 / 60 rounded down, which is 9 minutes.
    EXPECT_EQ (refusal (fits, 599.0), "This file is longer than 9 minutes. Trim it and load it again.");
}

TEST_F (CompressedAudioReading, FilesOfNoAcceptedKindOrWithoutAudioAreRefused)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg", "flac" }));

    // FLAC and Opus in MP4, and plain FLAC, WAV and Ogg files, all get kNoReader below.
    make ("flac.mp4", "-c:a flac -strict -2", 44100, 1, 4410);
    make ("opus.mp4", "-c:a libopus -b:a 64k", 48000, 1, 4800);
    make ("plain.flac", "-c:a flac", 44100, 1, 4410);
    make ("plain.wav", "-c:a pcm_s16le", 44100, 1, 4410);
    make ("plain.ogg", "-c:a libvorbis", 44100, 1, 4410);
    ASSERT_TRUE (run ("ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=16x16:d=0.2 -c:v mpeg4 "
                     + shellQuoted (folder / "video.mp4")));

    // ALAC without its configuration box: the decoder cannot start.
    auto alac = readBytes (make ("alac.m4a", "-c:a alac", 44100, 1, 4410));
    // The first "alac" is the sample entry. The second, searched from 4 bytes past it, is the
    // configuration box, and overwriting its type leaves the decoder without its setup.
    const std::string name = "alac";
    const auto entry = std::search (alac.begin(), alac.end(), name.begin(), name.end());
    const auto cookie = std::search (entry + 4, alac.end(), name.begin(), name.end());
    ASSERT_NE (cookie, alac.end());
    std::copy_n ("xxxx", 4, cookie);
    writeBytes (folder / "no-cookie.m4a", alac);

    writeBytes (folder / "empty.m4a", {});
    writeBytes (folder / "noise.bin", std::vector<unsigned char> (5000, 0x5A));
    const auto fifo = folder / "fifo.m4a";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    struct Case
    {
        fs::path path;
        std::string sentence;
    };

    const Case cases[] = {
        { folder / "flac.mp4", kNoReader },
        { folder / "opus.mp4", kNoReader },
        { folder / "plain.flac", kNoReader },
        { folder / "plain.wav", kNoReader },
        { folder / "plain.ogg", kNoReader },
        { folder / "video.mp4", "This file has no audio." },
        { folder / "no-cookie.m4a", "This file's audio can't be decoded on this computer. Convert it to WAV and load it again." },
        { folder / "empty.m4a", kNoReader },
        { folder / "noise.bin", kNoReader },
        { folder / "missing.m4a", kNoReader },
        { folder, kNoReader },
        { fifo, kNoReader },
        { "/dev/zero", kNoReader },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (refusal (c.path), c.sentence);
    }
}

TEST_F (CompressedAudioReading, StreamsThatChangeOrBreakMidwayAreRefused)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg" }));

    // Two ADTS streams of different rates, one after the other.
    const auto first = make ("first.aac", "-c:a aac -b:a 64k", 44100, 2, 20000);
    // Same codec and channel count but 32 kHz instead of 44.1 kHz, so the stream's parameters
    // change where the files join.
    const auto second = make ("second.aac", "-c:a aac -b:a 64k", 32000, 2, 20000);
    auto joined = readBytes (first);
    const auto tail = readBytes (second);
    joined.insert (joined.end(), tail.begin(), tail.end());
    writeBytes (folder / "joined.aac", joined);

    EXPECT_EQ (refusal (folder / "joined.aac"), "This file's audio format changes partway through, which isn't supported.");

    // A burst of damage in the middle of an M4A's audio: the decoder fails on a packet that
    // is not the last one.
    const auto whole = make ("damaged.m4a", "-c:a aac -b:a 128k -movflags +faststart", 44100, 2, 40000);
    auto bytes = readBytes (whole);

    // Overwrites 600 bytes from the middle with i * 37 truncated to a byte, so the decoder fails
    // on a packet in the middle, not the last one.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 600; ++i)
        bytes[i] = static_cast<unsigned char> (i * 37);

    writeBytes (folder / "damaged.m4a", bytes);
    // FFmpeg's "invalid data" code.
    EXPECT_EQ (refusal (folder / "damaged.m4a"), "This file's audio couldn't be decoded (0xBEBBB1B7).");
}

TEST (ErrorCodeText, GivesEightUpperCaseHexDigitsOfThe32BitPattern)
{
    struct Case
    {
        std::int32_t code;
        const char* text;
    };

    // The code is shown as its 32-bit two's-complement pattern, so -1 gives 0xFFFFFFFF and
    // INT32_MIN gives 0x80000000. Hex letters are upper case: 0x1234abcd becomes 0x1234ABCD.
    const Case cases[] = {
        { 0, "0x00000000" },
        { 1, "0x00000001" },
        { -1, "0xFFFFFFFF" },
        { INT32_MIN, "0x80000000" },
        { INT32_MAX, "0x7FFFFFFF" },
        { 0x1234abcd, "0x1234ABCD" },
        { -0x41444E49, "0xBEBBB1B7" }, // FFmpeg's "invalid data"
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorCodeText (c.code), c.text) << c.code;
}

} // namespace
