// The MP4 gapless reader on box trees built here byte by byte (edit lists of both versions,
// empty edits, the iTunSMPB text, broken and oversized boxes), and the range rule that
// turns gapless information into a trim.
#include "plugin/DecodeFixtures.h"

#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/Mp4GaplessInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace
{

using namespace quillmere::decodefixtures;
using quillmere::plugin::GaplessInfo;
using quillmere::plugin::readMp4GaplessInfo;
using Bytes = std::vector<unsigned char>;

// Concatenation used to assemble boxes from pieces.
Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Writes the low 32 bits big-endian and drops higher bits; be64 relies on this.
Bytes be32 (std::uint64_t value)
{
    return { static_cast<unsigned char> (value >> 24), static_cast<unsigned char> (value >> 16),
             static_cast<unsigned char> (value >> 8), static_cast<unsigned char> (value) };
}

Bytes be64 (std::uint64_t value)
{
    return be32 (value >> 32) + be32 (value & 0xFFFFFFFFu);
}

Bytes text (const std::string& characters)
{
    return { characters.begin(), characters.end() };
}

// A box is a 32-bit size that counts the 8-byte header, then the four-character type. An empty
// payload gives size 8.
Bytes box (const char* type, const Bytes& payload)
{
    return be32 (payload.size() + 8) + text (type) + payload;
}

// A box with a 64-bit size field.
Bytes largeBox (const char* type, const Bytes& payload)
{
    // A size field of 1 means a 64-bit size follows the type; that size counts the 16-byte header.
    return be32 (1) + text (type) + be64 (payload.size() + 16) + payload;
}

// "mvhd" and "mdhd" share the layout up to the timescale.
Bytes header (const char* type, int version, std::uint32_t timescale)
{
    const Bytes versionAndFlags = { static_cast<unsigned char> (version), 0, 0, 0 };

    // Version 1 widens creation and modification times to 16 bytes and the duration to 64 bits.
    // Version 0 uses 8 bytes of times and a 32-bit duration. The duration is 1 in both.
    if (version == 1)
        return box (type, versionAndFlags + Bytes (16, 0) + be32 (timescale) + be64 (1) + Bytes (80, 0));

    return box (type, versionAndFlags + Bytes (8, 0) + be32 (timescale) + be32 (1) + Bytes (80, 0));
}

Bytes handler (const char* kind)
{
    // Eight zero bytes of version, flags and a predefined field, then the four-character handler
    // type that tells sound tracks apart.
    return box ("hdlr", Bytes (8, 0) + text (kind) + Bytes (13, 0));
}

// One edit list entry. The duration is in movie ticks and the media time in media ticks; -1 marks
// an empty edit.
struct Edit
{
    std::uint64_t duration;
    std::int64_t mediaTime;
};

// count overrides the entry-count field, so the list can claim more entries than are written.
Bytes editList (int version, const std::vector<Edit>& edits, std::optional<std::uint32_t> count = std::nullopt)
{
    Bytes payload = Bytes { static_cast<unsigned char> (version), 0, 0, 0 } + be32 (count.value_or (edits.size()));

    for (const auto& edit : edits)
    {
        // Version 1 entries take 20 bytes and version 0 entries 12. Each ends with a media rate of
        // 1.0 in 16.16 fixed point. Version 0 truncates mediaTime, so -1 becomes FFFFFFFF.
        if (version == 1)
            payload = payload + be64 (edit.duration) + be64 (static_cast<std::uint64_t> (edit.mediaTime)) + be32 (0x10000);
        else
            payload = payload + be32 (edit.duration) + be32 (static_cast<std::uint32_t> (edit.mediaTime)) + be32 (0x10000);
    }

    return box ("elst", payload);
}

Bytes track (const char* kind, const Bytes& mediaHeader, const std::optional<Bytes>& edits)
{
    // The media box holds the media header, the handler and an empty minf. Edits are wrapped in
    // edts only when given, so nullopt yields a track with no edit list.
    const Bytes media = box ("mdia", mediaHeader + handler (kind) + box ("minf", {}));
    return box ("trak", box ("tkhd", Bytes (84, 0)) + (edits ? box ("edts", *edits) : Bytes {}) + media);
}

// A sound track whose version 0 media header has the given timescale, 44100 by default.
Bytes soundTrack (const std::optional<Bytes>& edits, std::uint32_t mediaTimescale = 44100)
{
    return track ("soun", header ("mdhd", 0, mediaTimescale), edits);
}

// The iTunes item as encoders write it: mean, name, then data with type and locale; `gap`
// bytes of another box may stand between name and data.
Bytes itunesItem (const std::string& gaplessText, std::size_t gap = 0)
{
    // gap counts the whole free box including its 8-byte header, so any nonzero gap must be at
    // least 8.
    const Bytes between = gap > 0 ? box ("free", Bytes (gap - 8, 0)) : Bytes {};
    const Bytes item = box ("----", box ("mean", Bytes (4, 0) + text ("com.apple.iTunes"))
                                        + box ("name", Bytes (4, 0) + text ("iTunSMPB")) + between
                                        + box ("data", be32 (1) + be32 (0) + text (gaplessText)));
    return box ("udta", box ("meta", Bytes (4, 0) + box ("ilst", item)));
}

// The second hex field gives the delay and the fourth the length, as the cases below expect (2112
// and 11058998).
const std::string kExampleSmpbText = " 00000000 00000840 000001CA 0000000000A8BF36 00000000 00000000";

Bytes movie (const Bytes& children, std::uint32_t movieTimescale = 44100)
{
    return box ("moov", header ("mvhd", 0, movieTimescale) + children);
}

// mdat comes before moov, so the reader must skip over it to find the movie.
Bytes file (const Bytes& moov)
{
    return box ("ftyp", text ("M4A ") + be32 (0) + text ("M4A mp42isom")) + box ("mdat", Bytes (64, 0x21)) + moov;
}

GaplessInfo info (std::int64_t delay, std::optional<std::int64_t> count)
{
    return GaplessInfo { delay, count };
}

// Each case maps a box tree and a decoded rate to the expected delay and length in frames at that
// rate.
TEST (Mp4GaplessInfo, ReadsTheFirstSoundTracksEditListOrElseTheItunesText)
{
    const auto folder = testFolder();
    // 2^62, used as a media time large enough to overflow once scaled.
    const auto big = std::uint64_t { 1 } << 62;

    // Twenty-six empty edits come before the real entry.
    std::vector<Edit> manyEmptyEdits (26, Edit { 100, -1 });
    manyEmptyEdits.push_back ({ 44100, 1024 }); // the 27th entry lies past the bytes read

    struct Case
    {
        const char* name;
        Bytes bytes;
        double rate;
        std::optional<GaplessInfo> expected;
    };

    // Durations are converted from movie ticks and media times from media ticks to the decoded
    // rate. For example, 2646000 ticks at 600 per second is 4410 s, or 194481000 frames at 44100.
    // At movie timescale 1000, 1300 ticks are 1.3 s, or 62400 frames at 48000. Media time 2112 at
    // 44100 becomes 2112 * 48000 / 44100 ≈ 2298.8, expected as 2299. An mdhd timescale of 22050
    // doubles 1024 to 2048.
    const Case cases[] = {
        { "media time 2112 at 44.1 kHz", file (movie (soundTrack (editList (0, { { 2646000, 2112 } })), 600)), 44100,
          info (2112, 194481000) },
        { "scaled to the decoded rate", file (movie (soundTrack (editList (0, { { 1300, 2112 } })), 1000)), 48000,
          info (2299, 62400) },
        { "an empty edit first", file (movie (soundTrack (editList (0, { { 4410, -1 }, { 88200, 1024 } })))), 44100,
          info (1024, 88200) },
        { "no duration", file (movie (soundTrack (editList (0, { { 0, 1024 } })))), 44100, info (1024, std::nullopt) },
        { "64-bit entries", file (movie (soundTrack (editList (1, { { 1ull << 33, 1ll << 33 } })))), 44100,
          info (1ll << 33, 1ll << 33) },
        { "64-bit media header", file (movie (track ("soun", header ("mdhd", 1, 22050), editList (0, { { 1000, 1024 } })))),
          44100, info (2048, 1000) },
        { "a video track's list is not the sound's",
          file (movie (track ("vide", header ("mdhd", 0, 90000), editList (0, { { 1, 5 } }))
                       + soundTrack (editList (0, { { 50, 7 } })))),
          44100, info (7, 50) },
        { "a delay past 64 bits", file (movie (soundTrack (editList (1, { { 10, static_cast<std::int64_t> (big) } }), 1))), 48000,
          std::nullopt },
        { "a length past 64 bits", file (movie (soundTrack (editList (1, { { ~std::uint64_t { 0 }, 0 } })), 1)), 48000,
          std::nullopt },
        { "an encoder's iTunSMPB text", file (movie (soundTrack (std::nullopt) + itunesItem (kExampleSmpbText))), 44100,
          info (2112, 11058998) },
        { "iTunSMPB with no length", file (movie (soundTrack (std::nullopt) + itunesItem (" 0 840 1CA 0"))), 44100,
          info (2112, std::nullopt) },
        { "iTunSMPB after empty edits only", file (movie (soundTrack (editList (0, { { 4410, -1 } })) + itunesItem (kExampleSmpbText))),
          44100, info (2112, 11058998) },
        { "the 27th entry is not read", file (movie (soundTrack (editList (0, manyEmptyEdits)) + itunesItem (" 0 10 0 20"))),
          44100, info (16, 32) },
        { "a count beyond the entries", file (movie (soundTrack (editList (0, { { 4410, -1 } }, 1000)))), 44100, std::nullopt },
        { "a list too short to read", file (movie (soundTrack (box ("elst", Bytes (7, 0))) + itunesItem (kExampleSmpbText))), 44100,
          std::nullopt },
        { "three numbers", file (movie (soundTrack (std::nullopt) + itunesItem (" 0 840 1CA"))), 44100, std::nullopt },
        { "a stray character", file (movie (soundTrack (std::nullopt) + itunesItem (" 0 840 1CA, 100"))), 44100, std::nullopt },
        { "a number past 64 bits", file (movie (soundTrack (std::nullopt) + itunesItem (" 0 10000000000000000 0 1"))), 44100,
          std::nullopt },
        { "a delay past the signed range", file (movie (soundTrack (std::nullopt) + itunesItem (" 0 FFFFFFFFFFFFFFFF 0 1"))), 44100,
          std::nullopt },
        { "no gapless information", file (movie (soundTrack (std::nullopt))), 44100, std::nullopt },
        { "no sound track", file (movie (track ("vide", header ("mdhd", 0, 90000), editList (0, { { 1, 5 } })))), 44100,
          std::nullopt },
        { "a media timescale of 0", file (movie (soundTrack (editList (0, { { 1, 5 } }), 0))), 44100, std::nullopt },
        { "no media header", file (movie (track ("soun", {}, editList (0, { { 1, 5 } })))), 44100, std::nullopt },
        { "a movie timescale of 0", file (movie (soundTrack (editList (0, { { 1, 5 } })), 0)), 44100, std::nullopt },
        { "no movie", box ("ftyp", text ("M4A ")) + box ("mdat", Bytes (10, 0)), 44100, std::nullopt },
        { "a rate of 0", file (movie (soundTrack (editList (0, { { 1, 5 } })))), 0.0, std::nullopt },
        { "a rate that is not a number", file (movie (soundTrack (editList (0, { { 1, 5 } })))), std::nan (""), std::nullopt },
        { "an infinite rate", file (movie (soundTrack (editList (0, { { 1, 5 } })))), INFINITY, std::nullopt },
        { "a movie with a 64-bit size", box ("ftyp", text ("M4A ")) + largeBox ("moov", header ("mvhd", 0, 44100)
                                            + soundTrack (editList (0, { { 9, 3 } }))), 44100, info (3, 9) },
        { "a movie running to the end", box ("ftyp", text ("M4A ")) + be32 (0) + text ("moov") + header ("mvhd", 0, 44100)
                                            + soundTrack (editList (0, { { 9, 3 } })), 44100, info (3, 9) },
        { "a box running past the file", box ("ftyp", text ("M4A ")) + be32 (1000000) + text ("free")
                                             + movie (soundTrack (editList (0, { { 9, 3 } }))), 44100, std::nullopt },
        { "a box smaller than its header", box ("ftyp", text ("M4A ")) + be32 (4) + text ("free")
                                              + movie (soundTrack (editList (0, { { 9, 3 } }))), 44100, std::nullopt },
    };

    // Each case overwrites the same file before reading. An unreadable elst gives nothing even
    // with iTunSMPB present, whereas a list of only empty edits falls back to it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / "boxes.m4a";
        writeBytes (path, c.bytes);
        EXPECT_EQ (readMp4GaplessInfo (path, c.rate), c.expected);
    }

    // The "data" box must start within 64 bytes of the name: 12 bytes after it without a
    // box between, 64 with 52 bytes between, 65 with 53.
    for (const auto& [gap, expected] : { std::pair { std::size_t { 52 }, std::optional { info (16, 32) } },
                                         std::pair { std::size_t { 53 }, std::optional<GaplessInfo> {} } })
    {
        // itunesItem places a free box of gap bytes between the name and data boxes.
        writeBytes (folder / "far.m4a", file (movie (soundTrack (std::nullopt) + itunesItem (" 0 10 0 20", gap))));
        EXPECT_EQ (readMp4GaplessInfo (folder / "far.m4a", 44100), expected) << gap;
    }

    // A missing file, a directory and a named pipe must each give no value.
    EXPECT_FALSE (readMp4GaplessInfo (folder / "missing.m4a", 44100).has_value());
    EXPECT_FALSE (readMp4GaplessInfo (folder, 44100).has_value());
    const auto fifo = folder / "fifo.m4a";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_FALSE (readMp4GaplessInfo (fifo, 44100).has_value());
}

// Builds two channels of traceable values and expects applyGaplessRange to keep count frames
// beginning at start, in both channels.
TEST (GaplessRange, TrimsToTheEncodedRange)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

    struct Case
    {
        const char* name;
        std::int64_t frames;
        GaplessInfo gapless;
        std::int64_t start;
        std::int64_t count;
    };

    // For 1105 and 113624 in 115200 frames, frames 1105 to 114728 are kept. A length past the end
    // is cut to what remains: 1000 - 100 = 900. A negative delay starts at 0.
    const Case cases[] = {
        { "the MP3 example", 115200, info (1105, 113624), 1105, 113624 },
        { "delay already dropped by the decoder", 113624, info (1105, 113624), 0, 113624 },
        { "the iTunSMPB example", 11061110, info (2112, 11058998), 2112, 11058998 },
        { "no length", 1000, info (529, std::nullopt), 529, 471 },
        { "a length past the end", 1000, info (100, 5000), 100, 900 },
        { "a negative delay", 1000, info (-50, 300), 0, 300 },
        { "a delay past the end", 1000, info (2000, std::nullopt), 1000, 0 },
        { "a negative length", 1000, info (100, -5), 0, 0 },
        { "a huge length", 1000, info (100, kMax), 100, 900 },
        { "a huge delay and a length that fits", 1000, info (kMax, 10), 0, 10 },
        { "a huge delay and length", 1000, info (kMax, kMax), 1000, 0 },
        { "nothing decoded", 0, info (529, 100), 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quillmere::AudioSampleData data;

        for (int channel = 0; channel < 2; ++channel)
        {
            // Each channel starts with frames zero-valued samples, filled below.
            data.channels.emplace_back (static_cast<std::size_t> (c.frames));

            // Each value encodes its own index: i mod 1000003, plus 0.5 in channel 1. The modulo
            // keeps values below 2^23, where a float holds every half integer exactly; 11061110
            // frames would exceed that.
            for (std::int64_t i = 0; i < c.frames; ++i)
                data.channels.back()[static_cast<std::size_t> (i)] = static_cast<float> (i % 1000003) + channel * 0.5f;
        }

        quillmere::plugin::applyGaplessRange (data, c.gapless);

        ASSERT_EQ (data.channelCount(), 2);
        ASSERT_EQ (data.frameCount(), c.count);
        ASSERT_EQ (static_cast<std::int64_t> (data.channels[1].size()), c.count);

        // With nothing kept, front and back are not checked.
        if (c.count > 0)
        {
            // Channel 0 must begin at index start, and channel 1 must end at index start + count -
            // 1.
            EXPECT_EQ (data.channels[0].front(), static_cast<float> (c.start % 1000003));
            EXPECT_EQ (data.channels[1].back(), static_cast<float> ((c.start + c.count - 1) % 1000003) + 0.5f);
        }
    }
}

} // namespace
