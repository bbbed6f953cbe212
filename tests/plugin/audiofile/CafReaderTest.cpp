// The own CAF reader: the linear PCM layouts it takes, sample for sample against ffmpeg;
// every sentence it refuses a file with; cut-off files and sizes that lie.
#include "plugin/audiofile/CafReader.h"

#include "plugin/audiofile/AudioFileError.h"
#include "plugin/PcmFixtures.h"
#include "plugin/ShrinkingReads.h"

#include <sys/stat.h>

#include <bit>
#include <limits>
#include <optional>

namespace quillmere::plugin
{
namespace
{

using namespace quillmere::fixtures;

// Passed to every read; the ten-minute tests depend on it being 600.
constexpr double kMaxSeconds = 600.0;
constexpr std::int64_t kFrames = 20011; // more than one block of 16,384, and odd

constexpr const char* kLayoutSentence = "This CAF file's audio layout isn't supported. Convert it to WAV and load it again.";
constexpr const char* kDamagedSentence = "This CAF file is damaged: it has no audio description or no audio.";

// The code is the four-character format ID from the description, as the reader escapes it; for
// example "aac " keeps its trailing space.
std::string compressedSentence (const std::string& code)
{
    return "This CAF file holds compressed audio (" + code
         + "), which can't be decoded on this platform. Convert it to WAV or M4A and load it again.";
}

// One fixture: sox makes the source in soxEncoding at soxBits, then ffmpeg rewrites it with
// ffmpegCodec. The CAF's layout therefore comes from the codec and not from the source.
struct Fixture
{
    int channels;
    int rate;
    const char* soxEncoding; // of the source signal
    int soxBits;
    const char* ffmpegCodec;
    bool throughPipe = false;
};

// A sox signal with distinct channels, rewritten by ffmpeg as CAF.
std::optional<fs::path> makeCaf (const Fixture& f, const fs::path& folder, std::int64_t frames = kFrames)
{
    const auto source = folder / "source.wav";
    const auto file = folder / "take.caf";
    // The same rate and channel options go before -n, for the null input, and before the output,
    // so sox neither resamples nor remixes.
    const auto format = " -r " + std::to_string (f.rate) + " -c " + std::to_string (f.channels);
    std::string synths = " whitenoise";

    // Channel 0 is white noise, and each channel c > 0 is a sine of 150 · (c + 1) Hz, giving 300
    // Hz, 450 Hz and so on. A swapped or duplicated channel therefore differs sample for sample.
    for (int c = 1; c < f.channels; ++c)
        synths += " sine " + std::to_string (150 * (c + 1));

    // The "s" suffix gives the length in samples, so the file holds exactly `frames` frames, 20011
    // by default.
    if (! run ("sox -V1 -R" + format + " -n" + format + " -e " + f.soxEncoding + " -b " + std::to_string (f.soxBits)
               + " " + shellQuoted (source) + " synth " + std::to_string (frames) + "s" + synths))
        return std::nullopt;

    const auto ffmpeg = "ffmpeg -v error -nostdin -y -i " + shellQuoted (source) + " -c:a " + f.ffmpegCodec + " -f caf ";

    // Written to a pipe, ffmpeg cannot go back to fill in the size of "data": it stays -1.
    if (! run (ffmpeg + (f.throughPipe ? "- > " : "") + shellQuoted (file)))
        return std::nullopt;

    return file;
}

// The payload offset of the "desc" chunk (ffmpeg writes it first).
std::size_t descAt (const std::vector<unsigned char>& bytes)
{
    // Skips the 4-byte chunk type and the 8-byte chunk size. The search starts at 8, past the
    // "caff" signature and the 4 bytes after it.
    return static_cast<std::size_t> (findId (bytes, "desc", 8)) + 12;
}

std::int64_t dataSizeOf (const std::vector<unsigned char>& bytes)
{
    // Reads the 8 size bytes after the "data" type, big-endian, one at a time. Cast to signed, the
    // all-ones size a pipe leaves comes out as -1.
    const auto at = static_cast<std::size_t> (findId (bytes, "data", 8)) + 4;
    std::uint64_t size = 0;

    for (std::size_t i = 0; i < 8; ++i)
        size = (size << 8) | bytes[at + i];

    return static_cast<std::int64_t> (size);
}

class CafReaderTest : public ::testing::Test
{
protected:
    // An ASSERT in SetUp ends the test before any fixture is made when a tool is missing.
    void SetUp() override
    {
        ASSERT_TRUE (haveTool ("sox")) << "sox is needed to make the fixtures";
        ASSERT_TRUE (haveTool ("ffmpeg")) << "ffmpeg is needed to make the fixtures";
        folder = scratchFolder();
    }

    // The sentence the reader throws for the file, or "" when it reads it.
    std::string refusal (const fs::path& path)
    {
        try
        {
            readCafFile (path, kMaxSeconds);
            return "";
        }
        catch (const AudioFileError& error)
        {
            // Only AudioFileError becomes text; any other exception fails the test.
            return error.what();
        }
    }

    // Writes the patched bytes to one fixed path, replacing the previous case's file, and reads
    // that file.
    std::string refusal (const std::vector<unsigned char>& bytes)
    {
        const auto file = folder / "patched.caf";
        writeBytes (file, bytes);
        return refusal (file);
    }

    // Set in SetUp before each test.
    fs::path folder;
};

TEST_F (CafReaderTest, ReadsLinearPcmAsFfmpegDoes)
{
    struct Case
    {
        const char* name;
        Fixture fixture;
        std::uint32_t expectedFlags;
    };

    // expectedFlags is the low byte of the format flags. In these cases 1 goes with floating point
    // and 2 with little-endian, so f32le has 3. The s8 row keeps 16-bit sox output and lets ffmpeg
    // narrow it.
    const Case cases[] = {
        { "s16be", { 1, 44100, "signed-integer", 16, "pcm_s16be" }, 0 },
        { "s24le", { 2, 48000, "signed-integer", 24, "pcm_s24le" }, 2 },
        { "s32be", { 2, 22050, "signed-integer", 32, "pcm_s32be" }, 0 },
        { "s8", { 2, 8000, "signed-integer", 16, "pcm_s8" }, 0 },
        { "f32be", { 2, 96000, "floating-point", 32, "pcm_f32be" }, 1 },
        { "f64be", { 6, 44100, "floating-point", 64, "pcm_f64be" }, 1 },
        { "f32le", { 2, 48000, "floating-point", 32, "pcm_f32le" }, 3 },
        { "s16le through a pipe", { 2, 44100, "signed-integer", 16, "pcm_s16le", true }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = makeCaf (c.fixture, folder);
        ASSERT_TRUE (file.has_value());

        const auto bytes = readBytes (*file);
        const auto desc = descAt (bytes);
        // The flags are a big-endian 32-bit field at offset 12 of the description, so desc + 15 is
        // their last byte.
        ASSERT_EQ (bytes[desc + 15], c.expectedFlags) << "the fixture's format flags";

        if (c.fixture.throughPipe)
        {
            ASSERT_EQ (dataSizeOf (bytes), -1) << "the fixture should run to the end of the file";
        }

        const auto data = readCafFile (*file, kMaxSeconds);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (data->frameCount(), kFrames);
        EXPECT_EQ (data->channelCount(), c.fixture.channels);
        EXPECT_EQ (data->sampleRate, static_cast<double> (c.fixture.rate));
        EXPECT_EQ (data->name, "take");

        // ffmpeg's own decode to floats is the reference. The reader's channels are interleaved
        // frame by frame, and firstDifference gives -1 when no sample differs.
        const auto expected = ffmpegFloats (*file);
        ASSERT_EQ (expected.size(), static_cast<std::size_t> (kFrames * c.fixture.channels));
        EXPECT_EQ (firstDifference (interleaved (*data), expected), -1);
    }
}

TEST_F (CafReaderTest, RefusesCompressedAudioAndOtherLayouts)
{
    const auto alac = makeCaf ({ 2, 44100, "signed-integer", 16, "alac" }, folder, 5000);
    ASSERT_TRUE (alac.has_value());
    EXPECT_EQ (refusal (*alac), compressedSentence ("alac"));

    // A plain 16-bit big-endian stereo file that reads without error, so each patch below is the
    // only thing that can cause a refusal.
    const auto file = makeCaf ({ 2, 44100, "signed-integer", 16, "pcm_s16be" }, folder, 5000);
    ASSERT_TRUE (file.has_value());
    const auto original = readBytes (*file);
    const auto desc = descAt (original);
    ASSERT_EQ (refusal (*file), "");

    constexpr auto kInfinity = std::numeric_limits<double>::infinity();
    constexpr auto kNotANumber = std::numeric_limits<double>::quiet_NaN();

    // A 32-bit big-endian value at an offset in the description payload. Going by the cases, 8 is
    // the format ID, 12 the flags, 16 the bytes per packet, 20 the frames per packet, 24 the
    // channels and 28 the bits per channel.
    struct Field
    {
        std::size_t offset;
        std::uint32_t value;
    };

    struct Case
    {
        const char* name;
        std::optional<double> rate;
        std::vector<Field> fields; // offsets within "desc"
        std::string sentence;
    };

    // The fixture has 2 channels of 2 bytes, so 4 bytes per packet. Patches that change one
    // quantity fix up the bytes per packet where needed, so only the named property is out of
    // range: 40-bit stereo gets 10 bytes, and 65 channels of 16 bits get 130.
    const Case cases[] = {
        { "AAC", std::nullopt, { { 8, 0x61616320 } }, compressedSentence ("aac ") },
        // A code that is not printable ASCII is escaped: as UTF-8, E2 80 AE is U+202E, which
        // would reverse the rest of the sentence; in ISO-8859-1, 85 is a line break; NUL would
        // end the text; an escaped backslash keeps a code that spells an escape apart.
        { "a code holding U+202E", std::nullopt, { { 8, 0xE280AE61 } }, compressedSentence ("\\xE2\\x80\\xAEa") },
        { "a code with 0x85", std::nullopt, { { 8, 0x85616163 } }, compressedSentence ("\\x85aac") },
        { "a code of NULs", std::nullopt, { { 8, 0 } }, compressedSentence ("\\x00\\x00\\x00\\x00") },
        { "a code spelling an escape, printable as it stands", std::nullopt, { { 8, 0x5C786532 } }, compressedSentence ("\\xe2") },
        { "12 bits", std::nullopt, { { 28, 12 } }, kLayoutSentence },
        { "two frames per packet", std::nullopt, { { 20, 2 }, { 16, 8 } }, kLayoutSentence },
        { "bytes per packet not channels × bytes", std::nullopt, { { 16, 6 } }, kLayoutSentence },
        { "16-bit floats", std::nullopt, { { 12, 1 } }, kLayoutSentence },
        { "40-bit integers", std::nullopt, { { 28, 40 }, { 16, 10 } }, kLayoutSentence },
        { "no channels", std::nullopt, { { 24, 0 }, { 16, 0 } }, kLayoutSentence },
        { "65 channels", std::nullopt, { { 24, 65 }, { 16, 130 } }, kLayoutSentence },
        { "rate +inf", kInfinity, {}, kLayoutSentence },
        { "rate -inf", -kInfinity, {}, kLayoutSentence },
        { "rate NaN", kNotANumber, {}, kLayoutSentence },
        { "rate 0", 0.0, {}, kLayoutSentence },
        { "negative rate", -44100.0, {}, kLayoutSentence },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case patches its own copy of the unpatched bytes.
        auto bytes = original;

        if (c.rate.has_value())
            putBe64 (bytes, desc, std::bit_cast<std::uint64_t> (*c.rate));

        for (const auto& field : c.fields)
            putBe32 (bytes, desc + field.offset, field.value);

        EXPECT_EQ (refusal (bytes), c.sentence);
    }
}

TEST_F (CafReaderTest, RefusesDamagedFilesAndPathsThatAreNotFiles)
{
    const auto file = makeCaf ({ 2, 44100, "signed-integer", 16, "pcm_s16be" }, folder, 5000);
    ASSERT_TRUE (file.has_value());
    const auto original = readBytes (*file);
    // Steps back from the payload to the start of the chunk, where its type sits.
    const auto descChunk = descAt (original) - 12;
    const auto dataChunk = static_cast<std::size_t> (findId (original, "data", 8));

    auto withoutDesc = original;
    // Renaming the chunk type hides the description and leaves every size intact.
    std::memcpy (withoutDesc.data() + descChunk, "dexc", 4);

    auto shortDesc = original;
    // The description payload spans offsets 0 to 31; a size of 16 makes it too short to hold them.
    putBe64 (shortDesc, descChunk + 4, 16);

    auto negativeChunkFirst = original;
    std::memcpy (negativeChunkFirst.data() + descChunk, "free", 4);
    // A "free" chunk comes first, with a size of -5 taken as an unsigned 64-bit value. The reader
    // has to give the damaged sentence for it.
    putBe64 (negativeChunkFirst, descChunk + 4, static_cast<std::uint64_t> (-5));

    // Keeps everything before the data chunk: a valid header and description, but no audio.
    const std::vector<unsigned char> withoutData (original.begin(), original.begin() + static_cast<std::ptrdiff_t> (dataChunk));

    auto wav = original;
    // Only the signature changes; the rest is still a CAF file.
    std::memcpy (wav.data(), "RIFF", 4);

    auto tinyData = original;
    // A data chunk of 2 bytes is smaller than the 4 bytes that come before its audio, so no frame
    // fits.
    putBe64 (tinyData, dataChunk + 4, 2);

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* sentence;
    };

    const Case cases[] = {
        { "no description", withoutDesc, kDamagedSentence },
        { "a description of 16 bytes", shortDesc, kDamagedSentence },
        { "a chunk of negative size before the description", negativeChunkFirst, kDamagedSentence },
        { "no audio chunk", withoutData, kDamagedSentence },
        { "only the signature", { 'c', 'a', 'f', 'f', 0, 1, 0, 0 }, kDamagedSentence },
        { "another signature", wav, "This file isn't a CAF file." },
        { "empty", {}, "This file isn't a CAF file." },
        { "audio chunk of 2 bytes", tinyData, "This file doesn't contain any audio." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (refusal (c.bytes), c.sentence);
    }

    // A FIFO without a writer would block an ordinary open, and /dev/zero never ends.
    const auto fifo = folder / "pipe.caf";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto folderNamedCaf = folder / "folder.caf";
    fs::create_directory (folderNamedCaf);

    // Each of these paths gets the can't-be-opened sentence, whereas the sniffer answers the same
    // paths with unknown.
    for (const auto& path : { fifo, fs::path ("/dev/zero"), folderNamedCaf, folder / "missing.caf" })
    {
        SCOPED_TRACE (path.string());
        EXPECT_EQ (refusal (path), "This file can't be opened.");
    }

    // Left behind, the FIFO would trap anything that later copies the build tree.
    fs::remove (fifo);
}

// The frame count is capped by the file's end: a cut-off file yields its whole frames, and
// a size that promises more than the file holds yields what is there.
TEST_F (CafReaderTest, NeverReadsPastTheEndOfTheFile)
{
    const auto file = makeCaf ({ 2, 48000, "signed-integer", 24, "pcm_s24be" }, folder);
    ASSERT_TRUE (file.has_value());
    const auto original = readBytes (*file);
    const auto full = ffmpegFloats (*file);
    ASSERT_EQ (full.size(), static_cast<std::size_t> (kFrames * 2));
    // The audio starts 16 bytes after the "data" type: 4 bytes for the type, 8 for the size and 4
    // more before the samples.
    const auto audioAt = static_cast<std::size_t> (findId (original, "data", 8)) + 16;

    auto cut = original;
    // A stereo 24-bit frame is 6 bytes, so the cut keeps 1234 whole frames plus 5 bytes of the
    // next frame, which must be dropped.
    cut.resize (audioAt + 1234 * 6 + 5);

    auto sizePastTheEnd = original;
    // audioAt - 12 is the size field. 2^40 bytes is far more than the file holds, so the count has
    // to fall back to what the file's end allows.
    putBe64 (sizePastTheEnd, audioAt - 12, std::uint64_t { 1 } << 40);

    auto hugeSize = original;
    // The largest signed size; turning it into a frame count must not overflow.
    putBe64 (hugeSize, audioAt - 12, static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()));

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        std::int64_t frames;
    };

    const Case cases[] = {
        { "cut inside the audio", cut, 1234 },
        { "audio size past the end", sizePastTheEnd, kFrames },
        { "largest audio size", hugeSize, kFrames },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / "damaged.caf";
        writeBytes (path, c.bytes);
        const auto data = readCafFile (path, kMaxSeconds);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ (data->frameCount(), c.frames);

        // Each result must match ffmpeg's decode of the intact file up to its frame count, so no
        // sample may be shifted.
        const std::vector<float> prefix (full.begin(), full.begin() + c.frames * 2);
        EXPECT_EQ (firstDifference (interleaved (*data), prefix), -1);
    }
}

// The frame count comes from the file's size when it was opened; audio that is gone by
// the time it is read is an error, never silence.
TEST_F (CafReaderTest, EndsEarlyWhenTheFileShrinksWhileRead)
{
    const auto file = makeCaf ({ 2, 44100, "signed-integer", 16, "pcm_s16be" }, folder);
    ASSERT_TRUE (file.has_value());
    const auto audioAt = findId (readBytes (*file), "data", 8) + 16;

    // The cuts fall before any audio, after the first 16,384-frame block and one frame before the
    // end. Each leaves 3 bytes past the last whole frame, less than one 4-byte stereo 16-bit
    // frame.
    for (const std::int64_t frames : { std::int64_t { 0 }, std::int64_t { 16384 }, kFrames - 1 })
    {
        SCOPED_TRACE (frames);
        const ShrunkFile shrunk (audioAt + frames * 4 + 3);
        EXPECT_EQ (refusal (*file), "This CAF file ends early.");
    }
}

TEST_F (CafReaderTest, TakesTenMinutesAndNotOneFrameMore)
{
    struct Case
    {
        std::int64_t frames;
        const char* sentence;
    };

    // At 1 kHz, 600000 frames are exactly 600 s, the kMaxSeconds limit, and one frame more goes
    // over it.
    const Case cases[] = {
        { 600000, "" },
        { 600001, "This file is longer than 10 minutes. Trim it and load it again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        const auto file = makeCaf ({ 1, 1000, "signed-integer", 16, "pcm_s16be" }, folder, c.frames);
        ASSERT_TRUE (file.has_value());
        EXPECT_EQ (refusal (*file), c.sentence);
    }
}

} // namespace
} // namespace quillmere::plugin
