// The own WAV reader: every layout it takes, sample for sample against ffmpeg and JUCE;
// the files it leaves to JUCE; cut-off files and size fields that lie; paths that could
// block.
#include "plugin/audiofile/WavReader.h"

#include "plugin/audiofile/AudioFileError.h"
#include "plugin/PcmFixtures.h"
#include "plugin/ShrinkingReads.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <bit>
#include <optional>

namespace quillmere::plugin
{
namespace
{

using namespace quillmere::fixtures;

// Every read gets this ten-minute limit, and the 600-second refusal case below depends on it.
constexpr double kMaxSeconds = 600.0;
constexpr std::int64_t kFrames = 20011; // more than one block of 16,384, and odd

// A sox signal of `frames` frames whose channels all differ: noise first, then sines.
std::string soxSignal (const fs::path& output, int channels, int rate, const std::string& encoding, int bits,
                       std::int64_t frames)
{
    // Channel 0 carries noise, and each further channel c carries a sine at 150·(c+1) Hz, that is
    // 300 Hz, 450 Hz and so on. No two channels are alike, so a reader that reorders or duplicates
    // channels fails the sample comparison. This helper only builds the command; callers pass it
    // to run.
    std::string synths = " whitenoise";

    for (int c = 1; c < channels; ++c)
        synths += " sine " + std::to_string (150 * (c + 1));

    // The rate is given to the null input too: synth counts its samples at the input's rate.
    const auto format = " -r " + std::to_string (rate) + " -c " + std::to_string (channels);
    // Format options before -n describe the null input and those after it the output file. -R asks
    // for repeatable output, and the trailing "s" makes sox count the length in samples.
    return "sox -V1 -R" + format + " -n" + format + " -e " + encoding
         + " -b " + std::to_string (bits) + " " + shellQuoted (output) + " synth " + std::to_string (frames) + "s"
         + synths;
}

// JUCE's WAV reader as the session's JUCE road uses it: integers scaled by 2^-31, floats as
// they are. Empty when JUCE cannot read the file.
std::vector<float> juceFloats (const fs::path& path)
{
    // All channels are read as 32-bit ints. For float files JUCE leaves float bit patterns in
    // those ints, which bit_cast restores exactly, while integer samples are scaled by 2^-31 so
    // full scale maps onto [-1, 1).
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::FileInputStream (juce::File (path.string())), true));

    if (reader == nullptr)
        return {};

    const auto channels = static_cast<int> (reader->numChannels);
    const auto frames = static_cast<int> (reader->lengthInSamples);
    std::vector<std::vector<int>> buffers (static_cast<std::size_t> (channels), std::vector<int> (static_cast<std::size_t> (frames)));
    std::vector<int*> pointers;

    for (auto& buffer : buffers)
        pointers.push_back (buffer.data());

    // The last argument is false because the destination channel count equals the file's, so no
    // channel needs to be filled with copies.
    if (! reader->read (pointers.data(), channels, 0, frames, false))
        return {};

    std::vector<float> samples;

    // Samples are interleaved frame by frame, matching the order in which the comparisons against
    // the reader's output expect them.
    for (int frame = 0; frame < frames; ++frame)
        for (const auto& buffer : buffers)
        {
            const int value = buffer[static_cast<std::size_t> (frame)];
            samples.push_back (reader->usesFloatingPointData ? std::bit_cast<float> (value)
                                                             : static_cast<float> (value) * 0x1p-31f);
        }

    return samples;
}

// This chooses the tool chain that produces a fixture.
enum class Maker
{
    sox,    // sox writes the WAV itself (extensible for integers above two channels)
    ffmpeg, // sox, then ffmpeg rewrites it (extensible for floats above two channels)
    rf64,   // sox, then ffmpeg rewrites it as RF64 with -rf64 always
    // Only the first four bytes change, and the ds64 chunk and sizes stay as ffmpeg wrote them.
    bw64, // the RF64 file with its id changed to "BW64"
};

struct LayoutCase
{
    const char* name;
    Maker maker;
    int channels;
    int rate;
    // This value and `bits` go to sox for every maker.
    const char* soxEncoding;
    int bits;
    // This is read only for the non-sox makers; sox-only cases leave it null.
    const char* ffmpegCodec; // when ffmpeg writes the file
    // When false, the case is still compared against ffmpeg's decode but skips the JUCE
    // comparison.
    bool juceReadsIt;
};

const LayoutCase kLayoutCases[] = {
    { "8-bit unsigned", Maker::sox, 2, 44100, "unsigned-integer", 8, nullptr, true },
    { "16-bit", Maker::sox, 1, 48000, "signed-integer", 16, nullptr, true },
    { "24-bit", Maker::sox, 2, 96000, "signed-integer", 24, nullptr, true },
    { "32-bit integer", Maker::sox, 2, 22050, "signed-integer", 32, nullptr, true },
    { "32-bit float", Maker::sox, 2, 48000, "floating-point", 32, nullptr, true },
    { "64-bit float", Maker::sox, 2, 44100, "floating-point", 64, nullptr, false },
    { "6-channel extensible 24-bit", Maker::sox, 6, 48000, "signed-integer", 24, nullptr, true },
    { "6-channel extensible float", Maker::ffmpeg, 6, 32000, "floating-point", 32, "pcm_f32le", true },
    { "RF64 16-bit", Maker::rf64, 2, 44100, "signed-integer", 16, "pcm_s16le", true },
    { "RF64 64-bit float", Maker::rf64, 1, 48000, "floating-point", 64, "pcm_f64le", false },
    { "BW64 24-bit", Maker::bw64, 2, 48000, "signed-integer", 24, "pcm_s24le", false },
};

// Makes the case's file and returns its path.
std::optional<fs::path> makeLayoutFile (const LayoutCase& c, const fs::path& folder, std::int64_t frames = kFrames)
{
    // Both names are fixed inside the folder, so each call overwrites the previous case's files.
    const auto source = folder / "source.wav";
    const auto file = folder / "take.wav";

    // A Maker::sox case has sox write the final file directly; every other maker has sox write an
    // intermediate file for ffmpeg to convert.
    if (! run (soxSignal (c.maker == Maker::sox ? file : source, c.channels, c.rate, c.soxEncoding, c.bits, frames)))
        return std::nullopt;

    if (c.maker != Maker::sox)
    {
        // -y overwrites the earlier take, -nostdin keeps ffmpeg from reading the terminal, and
        // -rf64 always forces the RF64 header even on a small file.
        if (! run ("ffmpeg -v error -nostdin -y -i " + shellQuoted (source) + " -c:a " + c.ffmpegCodec
                   + (c.maker == Maker::ffmpeg ? " " : " -rf64 always ") + shellQuoted (file)))
            return std::nullopt;

        if (c.maker == Maker::ffmpeg)
            return file;

        auto bytes = readBytes (file);

        // The "RF64" id must sit at offset 0, where the outer chunk id lives. The size check also
        // guarantees the four bytes that the BW64 rewrite overwrites.
        if (bytes.size() < 12 || findId (bytes, "RF64") != 0)
            return std::nullopt;

        if (c.maker == Maker::bw64)
        {
            std::memcpy (bytes.data(), "BW64", 4);
            writeBytes (file, bytes);
        }
    }

    return file;
}

class WavReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp stops the test before its body runs, so a missing tool is
        // reported once rather than as many fixture failures.
        ASSERT_TRUE (haveTool ("sox")) << "sox is needed to make the fixtures";
        ASSERT_TRUE (haveTool ("ffmpeg")) << "ffmpeg is needed to make the fixtures";
        folder = scratchFolder();
    }

    fs::path folder;
};

TEST_F (WavReaderTest, ReadsEveryLayoutAsFfmpegAndJuceDo)
{
    // Each layout is made, read and compared in turn, and SCOPED_TRACE names the failing one.
    for (const auto& c : kLayoutCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = makeLayoutFile (c, folder);
        ASSERT_TRUE (file.has_value());

        // The byte 8 past the "fmt " id is the low byte of the format tag, after the 4-byte id and
        // the 4-byte size. 0xFE there marks the extensible tag 0xFFFE, which these fixtures must
        // exercise.
        if (c.channels > 2)
        {
            const auto bytes = readBytes (*file);
            const auto fmt = findId (bytes, "fmt ");
            ASSERT_GT (fmt, 0);
            ASSERT_EQ (bytes[static_cast<std::size_t> (fmt) + 8], 0xFE) << "the fixture should be extensible";
        }

        const auto data = readWavFile (*file, kMaxSeconds);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data->frameCount(), kFrames);
        EXPECT_EQ (data->channelCount(), c.channels);
        EXPECT_EQ (data->sampleRate, static_cast<double> (c.rate));
        // The name comes from the file's stem, take.wav.
        EXPECT_EQ (data->name, "take");

        const auto samples = interleaved (*data);
        const auto expected = ffmpegFloats (*file);
        // The count is checked first, so a fixture of the wrong length fails here instead of in
        // the sample comparison.
        ASSERT_EQ (expected.size(), static_cast<std::size_t> (kFrames * c.channels));
        EXPECT_EQ (firstDifference (samples, expected), -1);

        if (c.juceReadsIt)
        {
            EXPECT_EQ (firstDifference (samples, juceFloats (*file)), -1);
        }
    }
}

// Little builders for files no tool writes.
std::vector<unsigned char> formatPayload (int tag, int channels, std::uint32_t rate, int bits)
{
    // This writes the 16-byte PCM fmt layout in little-endian order: tag, channels, rate, byte
    // rate, block align and bits. For example, 2 channels of 16 bits at 44100 Hz give a block
    // align of 4 and a byte rate of 176400. Byte 15 stays zero, and the block align uses integer
    // division, so 1 channel of 12 bits gives 1.
    std::vector<unsigned char> payload (16);
    const auto blockAlign = static_cast<std::uint32_t> (channels * bits / 8);
    payload[0] = static_cast<unsigned char> (tag);
    payload[1] = static_cast<unsigned char> (tag >> 8);
    payload[2] = static_cast<unsigned char> (channels);
    payload[3] = static_cast<unsigned char> (channels >> 8);
    putLe32 (payload, 4, rate);
    putLe32 (payload, 8, rate * blockAlign);
    payload[12] = static_cast<unsigned char> (blockAlign);
    payload[13] = static_cast<unsigned char> (blockAlign >> 8);
    payload[14] = static_cast<unsigned char> (bits);
    return payload;
}

struct Chunk
{
    std::string id;
    std::vector<unsigned char> payload;
};

// Eight bytes are reserved for the outer id and size, which is filled in last. Each chunk is
// written as its id, a little-endian 32-bit size and its payload. An odd payload gets one zero pad
// byte that its size field does not count, so a 5-byte LIST takes 6 bytes.
std::vector<unsigned char> buildWav (const std::vector<Chunk>& chunks, const char* riffId = "RIFF")
{
    std::vector<unsigned char> bytes (riffId, riffId + 4);
    bytes.resize (8);
    bytes.insert (bytes.end(), { 'W', 'A', 'V', 'E' });

    for (const auto& chunk : chunks)
    {
        bytes.insert (bytes.end(), chunk.id.begin(), chunk.id.end());
        const auto at = bytes.size();
        bytes.resize (at + 4);
        putLe32 (bytes, at, static_cast<std::uint32_t> (chunk.payload.size()));
        bytes.insert (bytes.end(), chunk.payload.begin(), chunk.payload.end());

        if (chunk.payload.size() % 2 != 0)
            bytes.push_back (0);
    }

    // The outer size covers everything after the first 8 bytes, padding included.
    putLe32 (bytes, 4, static_cast<std::uint32_t> (bytes.size() - 8));
    return bytes;
}

// The payload of the first chunk with that id in a plain RIFF file.
std::vector<unsigned char> chunkPayload (const std::vector<unsigned char>& bytes, std::string_view id)
{
    // The search starts at offset 12, past the 12-byte RIFF/WAVE header.
    const auto at = static_cast<std::size_t> (findId (bytes, id, 12));
    const auto size = std::uint32_t { bytes[at + 4] } | (std::uint32_t { bytes[at + 5] } << 8)
                    | (std::uint32_t { bytes[at + 6] } << 16) | (std::uint32_t { bytes[at + 7] } << 24);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t> (at + 8);
    // The length is clamped to the bytes left, so a size field larger than the file yields only
    // what is there.
    return { begin, begin + static_cast<std::ptrdiff_t> (std::min<std::size_t> (size, bytes.size() - at - 8)) };
}

TEST_F (WavReaderTest, WalksPastOtherChunksAndOddSizes)
{
    const auto source = folder / "source.wav";
    ASSERT_TRUE (run (soxSignal (source, 2, 44100, "floating-point", 64, kFrames)));
    const auto original = readBytes (source);

    const auto file = folder / "chunky.wav";
    // A 5-byte LIST chunk before "fmt " and a 3-byte junk chunk before "data" make the reader skip
    // unknown chunks and honour the pad byte after each odd size.
    writeBytes (file, buildWav ({ { "LIST", { 'I', 'N', 'F', 'O', 'x' } },
                                  { "fmt ", chunkPayload (original, "fmt ") },
                                  { "junk", { 1, 2, 3 } },
                                  { "data", chunkPayload (original, "data") } }));

    const auto data = readWavFile (file, kMaxSeconds);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->frameCount(), kFrames);
    EXPECT_EQ (firstDifference (interleaved (*data), ffmpegFloats (source)), -1);
}

TEST_F (WavReaderTest, DeclinesWhatItDoesNotRead)
{
    const auto source = folder / "source.wav";
    ASSERT_TRUE (run (soxSignal (source, 2, 44100, "signed-integer", 16, 100)));
    const auto original = readBytes (source);
    const auto pcm16 = chunkPayload (original, "fmt ");
    const auto audio = chunkPayload (original, "data");
    // At 8 bytes per sample, this is two frames of 65 channels. The 64-channel file below reuses
    // it: 1040 bytes over 512-byte frames is 2 whole frames with 16 bytes left over.
    const std::vector<unsigned char> someAudio (65 * 8 * 2, 0);

    auto twelveBits = pcm16;
    // Byte 14 is the bits per sample; the block align is left at the 16-bit value.
    twelveBits[14] = 12;

    auto adpcm = pcm16;
    // Byte 0 is the low byte of the format tag, here 2.
    adpcm[0] = 2;

    // Extensible, its sub-format naming a format other than PCM or float.
    auto otherSubFormat = formatPayload (0xFFFE, 2, 44100, 16);
    // The 40 bytes are the 16 basic ones, then the extension size, valid bits, channel mask and
    // the 16-byte sub-format GUID starting at byte 24. The extension size is set to 22, and the
    // GUID's first byte to 2.
    otherSubFormat.resize (40);
    otherSubFormat[16] = 22;
    otherSubFormat[24] = 2;

    // Extensible with too short a payload to name its sub-format.
    auto shortExtensible = formatPayload (0xFFFE, 2, 44100, 16);
    // A 24-byte payload ends exactly where the sub-format GUID would begin.
    shortExtensible.resize (24);

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };

    const Case cases[] = {
        { "12-bit samples", buildWav ({ { "fmt ", twelveBits }, { "data", audio } }) },
        { "ADPCM", buildWav ({ { "fmt ", adpcm }, { "data", audio } }) },
        { "extensible of another sub-format", buildWav ({ { "fmt ", otherSubFormat }, { "data", audio } }) },
        { "extensible without its sub-format", buildWav ({ { "fmt ", shortExtensible }, { "data", audio } }) },
        { "65 channels", buildWav ({ { "fmt ", formatPayload (3, 65, 44100, 64) }, { "data", someAudio } }) },
        { "no channels", buildWav ({ { "fmt ", formatPayload (1, 0, 44100, 16) }, { "data", audio } }) },
        { "rate 0", buildWav ({ { "fmt ", formatPayload (1, 2, 0, 16) }, { "data", audio } }) },
        { "format chunk of 14 bytes", buildWav ({ { "fmt ", { pcm16.begin(), pcm16.begin() + 14 } }, { "data", audio } }) },
        { "format after the audio", buildWav ({ { "data", audio }, { "fmt ", pcm16 } }) },
        { "no audio chunk", buildWav ({ { "fmt ", pcm16 }, { "LIST", { 'I', 'N', 'F', 'O' } } }) },
        { "not a wave", [&] { auto b = original; std::memcpy (b.data() + 8, "AVI ", 4); return b; }() },
        { "a CAF file", { 'c', 'a', 'f', 'f', 0, 1, 0, 0, 'd', 'e', 's', 'c' } },
        { "empty", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder / "declined.wav";
        writeBytes (file, c.bytes);
        // Every case is declined with nullptr, not an exception, so the file can still go to
        // another reader.
        EXPECT_EQ (readWavFile (file, kMaxSeconds), nullptr);
    }

    // A path that does not exist is declined the same way, unlike the non-regular paths below,
    // which throw.
    EXPECT_EQ (readWavFile (folder / "missing.wav", kMaxSeconds), nullptr);

    // 64 channels is the most it takes.
    const auto widest = folder / "widest.wav";
    writeBytes (widest, buildWav ({ { "fmt ", formatPayload (3, 64, 44100, 64) }, { "data", someAudio } }));
    const auto data = readWavFile (widest, kMaxSeconds);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->channelCount(), 64);
    EXPECT_EQ (data->frameCount(), 2);
}

// A file cut inside its audio yields the whole frames it still holds; one whose size fields
// promise more than the file holds yields what is there, whatever the stated rate.
TEST_F (WavReaderTest, NeverReadsPastTheEndOfTheFile)
{
    const LayoutCase plain { "RIFF", Maker::sox, 2, 44100, "signed-integer", 16, nullptr, true };
    const LayoutCase rf64 { "RF64", Maker::rf64, 2, 48000, "signed-integer", 24, "pcm_s24le", true };
    const LayoutCase bw64 { "BW64", Maker::bw64, 2, 48000, "signed-integer", 24, "pcm_s24le", false };

    enum class Damage { cutInsideAudio, dataSizePastTheEnd, ds64SizePastTheEnd, hugeSizeAndRate, chunkAfterAudio };

    struct Case
    {
        const LayoutCase& layout;
        Damage damage;
    };

    const Case cases[] = {
        { plain, Damage::cutInsideAudio },
        { rf64, Damage::cutInsideAudio },
        { bw64, Damage::cutInsideAudio },
        { plain, Damage::dataSizePastTheEnd },
        { rf64, Damage::ds64SizePastTheEnd },
        { bw64, Damage::ds64SizePastTheEnd },
        { plain, Damage::hugeSizeAndRate },
        { plain, Damage::chunkAfterAudio },
        { rf64, Damage::chunkAfterAudio },
        { bw64, Damage::chunkAfterAudio },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.layout.name) + " damage " + std::to_string (static_cast<int> (c.damage)));
        const auto file = makeLayoutFile (c.layout, folder);
        ASSERT_TRUE (file.has_value());

        const auto full = ffmpegFloats (*file);
        auto bytes = readBytes (*file);
        const auto dataAt = static_cast<std::size_t> (findId (bytes, "data", 12));
        // This is the bytes per frame: 2 × 16 / 8 = 4 for the RIFF case and 2 × 24 / 8 = 6 for
        // RF64 and BW64.
        const auto frameBytes = static_cast<std::size_t> (c.layout.channels * c.layout.bits / 8);
        auto expectedFrames = kFrames;
        auto expectedRate = static_cast<double> (c.layout.rate);

        switch (c.damage)
        {
            case Damage::cutInsideAudio:
                expectedFrames = 1234;
                // The file keeps 1234 whole frames plus one byte short of another frame, and the
                // partial frame must be dropped. For the RIFF case that is dataAt + 8 + 4936 + 3
                // bytes.
                bytes.resize (dataAt + 8 + 1234 * frameBytes + frameBytes - 1);
                break;

            case Damage::dataSizePastTheEnd:
                // The stated size far exceeds the file, and since the audio ends the file, all
                // kFrames are still expected.
                putLe32 (bytes, dataAt + 4, 0xFFFFFFF0u);
                break;

            case Damage::ds64SizePastTheEnd:
            {
                const auto ds64 = static_cast<std::size_t> (findId (bytes, "ds64"));
                // The ds64 payload starts 8 bytes past its id. Its first 64-bit field is the RIFF
                // size, and the next, overwritten here with 2^40, is the data size.
                putLe64 (bytes, ds64 + 8 + 8, std::uint64_t { 1 } << 40);
                break;
            }

            case Damage::hugeSizeAndRate:
                // About 1 KB of audio whose header claims 4 GB at the highest rate the field
                // holds: well within ten minutes, so only the file's own end limits it.
                expectedFrames = 256;
                // 256 frames of 4 bytes give 1024 bytes of audio.
                bytes.resize (dataAt + 8 + 256 * frameBytes);
                putLe32 (bytes, dataAt + 4, 0xFFFFFFF0u);
                // The fmt payload begins 8 bytes past its id, and its sample rate field is 4 bytes
                // into it.
                putLe32 (bytes, static_cast<std::size_t> (findId (bytes, "fmt ")) + 8 + 4, 0xFFFFFFFFu);
                expectedRate = 4294967295.0;
                break;

            case Damage::chunkAfterAudio:
            {
                // The stated size ends the audio (for RF64 the one in "ds64"), not the file.
                const std::vector<unsigned char> trailer { 'L', 'I', 'S', 'T', 64, 0, 0, 0 };
                // A LIST header stating 64 bytes is followed by 64 bytes of 0x55. If the reader
                // ran to the end of the file, these bytes would be decoded as audio and the frame
                // count would exceed kFrames.
                bytes.insert (bytes.end(), trailer.begin(), trailer.end());
                bytes.resize (bytes.size() + 64, 0x55);
                break;
            }
        }

        writeBytes (*file, bytes);
        const auto data = readWavFile (*file, kMaxSeconds);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data->frameCount(), expectedFrames);
        EXPECT_EQ (data->sampleRate, expectedRate);

        // The expected samples are the leading part of ffmpeg's decode of the undamaged file; with
        // kFrames this is the whole decode.
        const std::vector<float> prefix (full.begin(), full.begin() + expectedFrames * c.layout.channels);
        EXPECT_EQ (firstDifference (interleaved (*data), prefix), -1);
    }
}

// The frame count comes from the file's size when it was opened; audio that is gone by
// the time it is read is an error, never silence.
TEST_F (WavReaderTest, EndsEarlyWhenTheFileShrinksWhileRead)
{
    // The second layout case is 16-bit mono, so each frame is 2 bytes, which is the factor below.
    const auto file = makeLayoutFile (kLayoutCases[1], folder);
    ASSERT_TRUE (file.has_value());
    const auto dataAt = findId (readBytes (*file), "data", 12);

    for (const std::int64_t frames : { std::int64_t { 0 }, std::int64_t { 10000 }, kFrames - 1 })
    {
        SCOPED_TRACE (frames);
        // The shrink point lies inside the audio, from its very start (0 frames) to one frame
        // short of its end. For example, 10000 frames put it at dataAt + 8 + 20000.
        const ShrunkFile shrunk (dataAt + 8 + frames * 2);

        try
        {
            readWavFile (*file, kMaxSeconds);
            ADD_FAILURE() << "no error";
        }
        catch (const AudioFileError& error)
        {
            EXPECT_STREQ (error.what(), "This WAV file ends early.");
        }
    }
}

TEST_F (WavReaderTest, RefusesAcceptedFilesWithNoOrTooMuchAudio)
{
    // This is mono 16-bit audio at 1000 Hz, so 600 s is 600000 frames, or 1200000 bytes.
    const auto pcm16 = formatPayload (1, 1, 1000, 16);

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* sentence; // nullptr: read
    };

    const Case cases[] = {
        { "empty audio chunk", buildWav ({ { "fmt ", pcm16 }, { "data", {} } }), "This file doesn't contain any audio." },
        { "less than one frame", buildWav ({ { "fmt ", formatPayload (1, 2, 1000, 24) }, { "data", { 1, 2, 3, 4, 5 } } }),
          "This file doesn't contain any audio." },
        { "exactly 600 s", buildWav ({ { "fmt ", pcm16 }, { "data", std::vector<unsigned char> (600000 * 2) } }), nullptr },
        { "600 s and one frame", buildWav ({ { "fmt ", pcm16 }, { "data", std::vector<unsigned char> (600001 * 2) } }),
          "This file is longer than 10 minutes. Trim it and load it again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder / "refused.wav";
        writeBytes (file, c.bytes);

        // The one case with a null sentence is the one that must read rather than throw.
        if (c.sentence == nullptr)
        {
            const auto data = readWavFile (file, kMaxSeconds);
            ASSERT_NE (data, nullptr);
            EXPECT_EQ (data->frameCount(), 600000);
            continue;
        }

        try
        {
            readWavFile (file, kMaxSeconds);
            ADD_FAILURE() << "no error";
        }
        catch (const AudioFileError& error)
        {
            EXPECT_STREQ (error.what(), c.sentence);
        }
    }
}

// A FIFO without a writer would block an ordinary open, and /dev/zero never ends: both,
// and a folder, are refused at once.
TEST_F (WavReaderTest, RefusesPathsThatAreNotRegularFiles)
{
    const auto fifo = folder / "pipe.wav";
    // Mode 0600 is used, and the test stops if the FIFO cannot be made.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto folderNamedWav = folder / "folder.wav";
    fs::create_directory (folderNamedWav);

    // Each path must throw the "can't be opened" error at once; the FIFO has no writer, so a
    // blocking open would hang the test here.
    for (const auto& path : { fifo, fs::path ("/dev/zero"), folderNamedWav })
    {
        SCOPED_TRACE (path.string());

        try
        {
            readWavFile (path, kMaxSeconds);
            ADD_FAILURE() << "no error";
        }
        catch (const AudioFileError& error)
        {
            EXPECT_STREQ (error.what(), "This file can't be opened.");
        }
    }

    // Left behind, the FIFO would trap anything that later copies the build tree.
    fs::remove (fifo);
}

} // namespace
} // namespace quillmere::plugin
