// Sniffing a file's kind from its first bytes, the shared sample buffer and its trims, and
// the length limit.
#include "plugin/audiofile/AudioKinds.h"

#include "plugin/PcmFixtures.h"

#include <sys/stat.h>

#include <limits>
#include <numeric>

namespace quillmere::plugin
{
namespace
{

using namespace quillmere::fixtures;
using Bytes = std::vector<unsigned char>;

// Copies the characters as bytes with no terminating NUL, so text ("RIFF") is exactly four bytes
// long.
Bytes text (std::string_view s)
{
    return { s.begin(), s.end() };
}

// Takes the left vector by value and appends to that copy. A chain such as text ("RIFF") + filler
// (4) + text ("WAVE") therefore builds one buffer from left to right and never changes the named
// constants below.
Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// An ID3v2 header for a tag of `size` bytes after the header (sizes in 7-bit groups).
Bytes id3Header (std::uint32_t size, bool footer = false)
{
    // Byte 3 is major version 4 and byte 4 is revision 0. Byte 5 holds the flags, where 0x10
    // announces a 10-byte footer after the tag. The size is split high group first, so 4096
    // becomes 0, 0, 0x20, 0.
    return { 'I', 'D', '3', 4, 0, static_cast<unsigned char> (footer ? 0x10 : 0),
             static_cast<unsigned char> ((size >> 21) & 0x7F), static_cast<unsigned char> ((size >> 14) & 0x7F),
             static_cast<unsigned char> ((size >> 7) & 0x7F), static_cast<unsigned char> (size & 0x7F) };
}

Bytes filler (std::size_t count)
{
    // Uses spaces, and no space is 0xFF. Padding therefore never looks like the first byte of an
    // MPEG frame, and runs of it spell no signature.
    return Bytes (count, 0x20);
}

const Bytes kMpeg1Frame { 0xFF, 0xFB, 0x90, 0x64 };   // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
const Bytes kMpeg2Frame { 0xFF, 0xF3, 0x48, 0xC4 };   // MPEG-2 layer III, 22.05 kHz mono
const Bytes kMpeg25Frame { 0xFF, 0xE3, 0x18, 0xC4 };  // MPEG-2.5 layer III, 11.025 kHz

TEST (AudioKinds, SniffingFollowsTheBytesInItsOrder)
{
    const auto folder = scratchFolder();

    // Each case is a whole file, and the lengths matter. A RIFF or FORM file needs 12 bytes, with
    // its type at offset 8, and ftyp is looked for at offset 4 and needs 8 bytes. "caff" is enough
    // on its own, and an MPEG header needs all 4 of its bytes. "FORMftyp8SVX" shows that the ftyp
    // check still applies to a FORM without an AIFF type.
    struct Case
    {
        const char* name;
        Bytes bytes;
        AudioKind kind;
    };

    // After an ID3 tag, the sniffer looks exactly 10 + size bytes on, plus 10 more when the footer
    // flag is set. There it accepts only an MPEG frame or fLaC, so a second tag or a RIFF gives
    // unknown. Only the low 7 bits of each size byte count: 0x80 0x80 0x80 0x85 is a size of 5,
    // hence filler (5).
    const Case cases[] = {
        { "RIFF WAVE", text ("RIFF") + filler (4) + text ("WAVE"), AudioKind::wav },
        { "RF64 WAVE", text ("RF64") + filler (4) + text ("WAVEds64"), AudioKind::wav },
        { "BW64 WAVE", text ("BW64") + filler (4) + text ("WAVE"), AudioKind::wav },
        { "RIFF of 11 bytes", text ("RIFF") + filler (4) + text ("WAV"), AudioKind::unknown },
        { "RIFF AVI", text ("RIFF") + filler (4) + text ("AVI LIST"), AudioKind::unknown },
        { "FORM AIFF", text ("FORM") + filler (4) + text ("AIFF"), AudioKind::aiff },
        { "FORM AIFC", text ("FORM") + filler (4) + text ("AIFC"), AudioKind::aiff },
        { "FORM 8SVX", text ("FORM") + filler (4) + text ("8SVXVHDR"), AudioKind::unknown },
        { "FORM of another type with ftyp behind", text ("FORMftyp") + text ("8SVX"), AudioKind::mp4 },
        { "caff", text ("caff") + Bytes { 0, 1, 0, 0 }, AudioKind::caf },
        { "caff alone", text ("caff"), AudioKind::caf },
        { "ftyp", Bytes { 0, 0, 0, 0x20 } + text ("ftypM4A "), AudioKind::mp4 },
        { "ftyp in 7 bytes", Bytes { 0, 0, 0 } + text ("ftyp"), AudioKind::unknown },
        { "fLaC", text ("fLaC") + Bytes { 0, 0, 0, 34 }, AudioKind::flac },
        { "MPEG-1 frame", kMpeg1Frame + filler (100), AudioKind::mp3 },
        { "MPEG-2 frame", kMpeg2Frame, AudioKind::mp3 },
        { "MPEG-2.5 frame", kMpeg25Frame, AudioKind::mp3 },
        { "free bit rate", Bytes { 0xFF, 0xFB, 0x00, 0x64 }, AudioKind::mp3 },
        { "three bytes of a frame", Bytes { 0xFF, 0xFB, 0x90 }, AudioKind::unknown },
        { "reserved version", Bytes { 0xFF, 0xEB, 0x90, 0x64 }, AudioKind::unknown },
        { "layer II", Bytes { 0xFF, 0xFD, 0x90, 0x64 }, AudioKind::unknown },
        { "layer I", Bytes { 0xFF, 0xFF, 0x90, 0x64 }, AudioKind::unknown },
        { "bit-rate index 15", Bytes { 0xFF, 0xFB, 0xF0, 0x64 }, AudioKind::unknown },
        { "reserved sample rate", Bytes { 0xFF, 0xFB, 0x9C, 0x64 }, AudioKind::unknown },
        { "sync of 11 bits missing", Bytes { 0xFF, 0xDB, 0x90, 0x64 }, AudioKind::unknown },
        { "ID3 of 4,096 bytes then MP3", id3Header (4096) + filler (4096) + kMpeg1Frame, AudioKind::mp3 },
        { "ID3 then fLaC", id3Header (100) + filler (100) + text ("fLaC"), AudioKind::flac },
        { "ID3 with footer then MP3", id3Header (50, true) + filler (60) + kMpeg2Frame, AudioKind::mp3 },
        { "ID3 with footer, MP3 without counting it", id3Header (50, true) + filler (50) + kMpeg2Frame + filler (10),
          AudioKind::unknown },
        { "ID3 size bytes with high bits", Bytes { 'I', 'D', '3', 4, 0, 0, 0x80, 0x80, 0x80, 0x85 } + filler (5) + kMpeg1Frame,
          AudioKind::mp3 },
        { "two ID3 tags", id3Header (10) + filler (10) + id3Header (10) + filler (10) + kMpeg1Frame, AudioKind::unknown },
        { "ID3 then WAV", id3Header (10) + filler (10) + text ("RIFF") + filler (4) + text ("WAVE"), AudioKind::unknown },
        { "ID3 then three bytes", id3Header (10) + filler (10) + Bytes { 0xFF, 0xFB, 0x90 }, AudioKind::unknown },
        { "ID3 past the end", id3Header (1000) + kMpeg1Frame, AudioKind::unknown },
        { "ID3 header of 9 bytes", Bytes { 'I', 'D', '3', 4, 0, 0, 0, 0, 0 }, AudioKind::unknown },
        { "empty", {}, AudioKind::unknown },
        { "text", text ("hello, world\n"), AudioKind::unknown },
    };

    // The same path is rewritten for every case, so each result can only come from that case's
    // bytes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder / "sample.bin";
        writeBytes (file, c.bytes);
        EXPECT_EQ (sniffAudioFormat (file), c.kind);
    }

    // The name does not count.
    const auto wavNamedMp3 = folder / "song.mp3";
    writeBytes (wavNamedMp3, text ("RIFF") + filler (4) + text ("WAVE"));
    EXPECT_EQ (sniffAudioFormat (wavNamedMp3), AudioKind::wav);

    // Nothing that could block or never end is read.
    const auto fifo = folder / "pipe.wav";
    // mkfifo returns 0 on success. The FIFO has no writer, so an ordinary blocking open for
    // reading would wait forever.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    fs::create_directory (folder / "folder.wav");

    // A FIFO, an endless device, a directory, a missing file and an empty path must all give
    // unknown. The loop finishes only if the sniffer neither blocks on the FIFO nor reads
    // /dev/zero without bound.
    for (const auto& path : { fifo, fs::path ("/dev/zero"), folder / "folder.wav", folder / "missing.wav", fs::path() })
    {
        SCOPED_TRACE (path.string());
        EXPECT_EQ (sniffAudioFormat (path), AudioKind::unknown);
    }

    // Left behind, the FIFO would trap anything that later copies the build tree.
    fs::remove (fifo);
}

TEST (AudioKinds, NamesOfTheKinds)
{
    // Each named kind maps to its display text. A value outside the enumerators, 42 here, falls
    // back to "unknown" like AudioKind::unknown itself.
    const std::pair<AudioKind, const char*> names[] = {
        { AudioKind::wav, "WAV" },   { AudioKind::aiff, "AIFF" },   { AudioKind::caf, "CAF" },
        { AudioKind::flac, "FLAC" }, { AudioKind::mp3, "MP3" },     { AudioKind::mp4, "MP4/M4A" },
        { AudioKind::unknown, "unknown" }, { static_cast<AudioKind> (42), "unknown" },
    };

    for (const auto& [kind, name] : names)
        EXPECT_EQ (audioKindName (kind), name);
}

// A stereo record whose samples are their own frame numbers, so a trim shows where it began.
AudioSampleData numbered (std::int64_t frames)
{
    // Floats hold every whole number up to 2^24 exactly, so even the 115,200-frame records below
    // compare exactly.
    AudioSampleData data;
    data.channels.assign (2, std::vector<float> (static_cast<std::size_t> (frames)));

    for (auto& channel : data.channels)
        std::iota (channel.begin(), channel.end(), 0.0f);

    return data;
}

void expectRange (const AudioSampleData& data, std::int64_t start, std::int64_t count)
{
    // Both channels are checked, so a trim that moved only one of them fails. With count 0, only
    // the sizes are compared, since an empty channel has no front or back.
    ASSERT_EQ (data.channelCount(), 2);

    for (const auto& channel : data.channels)
    {
        ASSERT_EQ (static_cast<std::int64_t> (channel.size()), count);

        if (count > 0)
        {
            EXPECT_EQ (channel.front(), static_cast<float> (start));
            EXPECT_EQ (channel.back(), static_cast<float> (start + count - 1));
        }
    }
}

TEST (AudioKinds, TrimKeepsTheClampedRange)
{
    constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
    constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();

    struct Case
    {
        std::int64_t start, count;
        std::int64_t keptStart, keptCount;
    };

    // On a 100-frame record, start is clamped to 0..100 and count to 0..(100 - start), each on its
    // own. So {-5, 10} keeps frames 0 to 9 instead of shortening the range by 5, and {90, 50}
    // keeps the last 10. Values near the int64 limits neither overflow nor wrap: {kLowest, kHuge}
    // keeps all 100 frames.
    const Case cases[] = {
        { 0, 100, 0, 100 },   { 10, 20, 10, 20 },     { 90, 50, 90, 10 },   { -5, 10, 0, 10 },
        { 100, 5, 100, 0 },   { 150, 5, 100, 0 },     { 10, -3, 10, 0 },    { 10, 0, 10, 0 },
        { 10, kHuge, 10, 90 }, { kHuge, kHuge, 100, 0 }, { kLowest, kHuge, 0, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.start) + " " + std::to_string (c.count));
        auto data = numbered (100);
        data.trim (c.start, c.count);
        expectRange (data, c.keptStart, c.keptCount);
    }
}

TEST (AudioKinds, GaplessRangeTrimsOnceWhateverTheDecoderDropped)
{
    constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();

    struct Case
    {
        std::int64_t frames;
        GaplessInfo info;
        std::int64_t keptStart, keptCount;
    };

    // When the record holds at least delay + count frames, the kept range starts at the delay.
    // When it holds fewer but at least count, the delay counts as already dropped and the range
    // starts at 0: 1000 frames with {100, 950} keep frames 0 to 949. When count exceeds the
    // frames, the range starts at the delay and keeps the rest, so {100, 1200} keeps 900. Without
    // a count, everything after the delay stays: 115200 - 1105 = 114095.
    const Case cases[] = {
        { 115200, { 1105, 113624 }, 1105, 113624 },
        { 113624, { 1105, 113624 }, 0, 113624 },       // the decoder already dropped the delay
        { 115200, { 1105, std::nullopt }, 1105, 114095 },
        { 1000, { 2000, std::nullopt }, 1000, 0 },
        { 1000, { -50, std::nullopt }, 0, 1000 },
        { 1000, { -50, 400 }, 0, 400 },
        { 1000, { 100, 0 }, 100, 0 },
        { 1000, { 100, -5 }, 100, 0 },
        { 1000, { 100, 900 }, 100, 900 },               // exactly the delay plus the count
        { 1000, { 100, 950 }, 0, 950 },                 // fewer frames than delay + count
        { 1000, { 100, 1200 }, 100, 900 },              // more real audio than frames
        { 1000, { 100, kHuge }, 100, 900 },
        { 1000, { kHuge, 10 }, 0, 10 },
        { 1000, { kHuge, kHuge }, 1000, 0 },
        { 0, { 0, 0 }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + " " + std::to_string (c.info.delay) + " "
                      + (c.info.sampleCount ? std::to_string (*c.info.sampleCount) : "none"));
        auto data = numbered (c.frames);
        applyGaplessRange (data, c.info);
        expectRange (data, c.keptStart, c.keptCount);
    }

    // A record without channels has nothing to trim, and the call must not give it any channels.
    AudioSampleData noChannels;
    applyGaplessRange (noChannels, { 10, 20 });
    EXPECT_EQ (noChannels.channelCount(), 0);
}

TEST (AudioKinds, LengthLimitPassesExactlyTheMaximum)
{
    struct Case
    {
        std::int64_t frames;
        double rate;
        double maxSeconds;
        double seconds;         // when it passes
        const char* sentence;   // when it does not
    };

    const char* tenMinutes = "This file is longer than 10 minutes. Trim it and load it again.";
    const char* noAudio = "This file doesn't contain any audio.";

    // A file passes when frames / rate is at most maxSeconds and gets that duration back, so
    // 600000 frames at 1000 Hz is exactly 600 s and passes, while 600001 fails. A frame count of
    // zero or less gives the no-audio sentence instead. The sentence states maxSeconds / 60
    // rounded down: 90 s says 1 and 59 s says 0.
    const Case cases[] = {
        { 600000, 1000.0, 600.0, 600.0, nullptr },
        { 600001, 1000.0, 600.0, 0.0, tenMinutes },
        { 26460000, 44100.0, 600.0, 600.0, nullptr },
        { 26460001, 44100.0, 600.0, 0.0, tenMinutes },
        { 1, 48000.0, 600.0, 1.0 / 48000.0, nullptr },
        { 0, 48000.0, 600.0, 0.0, noAudio },
        { -1, 48000.0, 600.0, 0.0, noAudio },
        { std::numeric_limits<std::int64_t>::min(), 48000.0, 600.0, 0.0, noAudio },
        { 9001, 100.0, 90.0, 0.0, "This file is longer than 1 minutes. Trim it and load it again." },
        { 5, 100.0, 59.0, 0.05, nullptr },
        { 5901, 100.0, 59.0, 0.0, "This file is longer than 0 minutes. Trim it and load it again." },
        { std::numeric_limits<std::int64_t>::max(), 1.0, 600.0, 0.0, tenMinutes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.frames) + " at " + std::to_string (c.rate));

        // A null sentence marks a case that must pass and return the seconds. Every other case
        // must throw AudioFileError with exactly that text.
        if (c.sentence == nullptr)
        {
            EXPECT_EQ (checkAudioLength (c.frames, c.rate, c.maxSeconds), c.seconds);
            continue;
        }

        try
        {
            checkAudioLength (c.frames, c.rate, c.maxSeconds);
            // Reached only when checkAudioLength returns instead of throwing.
            ADD_FAILURE() << "no error";
        }
        catch (const AudioFileError& error)
        {
            EXPECT_STREQ (error.what(), c.sentence);
        }
    }
}

TEST (AudioKinds, NewSampleDataIsSilentAndNamedAfterTheFile)
{
    // Only the last extension is dropped from the name, so the dot inside "Field Take.final"
    // stays.
    const auto data = makeSampleData ("/audio/Field Take.final.wav", 22050.0, 3, 1000);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->name, "Field Take.final");
    EXPECT_EQ (data->sampleRate, 22050.0);
    ASSERT_EQ (data->channelCount(), 3);
    EXPECT_EQ (data->frameCount(), 1000);

    for (const auto& channel : data->channels)
    {
        EXPECT_EQ (channel.size(), 1000u);
        EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s) { return s == 0.0f; }));
    }

    // The copy the loader may trim is its own.
    EXPECT_EQ (data.use_count(), 1);
}

} // namespace
} // namespace quillmere::plugin
