// The decoding entry points: dispatch by kind, AIFF, AIFC and FLAC through FFmpeg, files
// whose header promises more than they hold, the length limit, paths that are not regular
// files, and which files the editor accepts.
#include "plugin/DecodeFixtures.h"

#include "plugin/audiofile/AudioFileDecoding.h"
#include "plugin/audiofile/AudioKinds.h"
#include "plugin/audiofile/WavReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace quillmere::decodefixtures;
using quillmere::plugin::AudioFileError;
using quillmere::plugin::decodeAudioFile;
using quillmere::plugin::readAudioFile;

const std::string kCannotOpen = "This file can't be opened.";
const std::string kNoReader = "This file couldn't be read as audio. Try a WAV, AIFF, FLAC or M4A file.";

template <typename Decode>
std::string refusal (Decode&& decode)
{
    try
    {
        decode();
    }
    catch (const AudioFileError& error)
    {
        return error.what();
    }

    return "(decoded)";
}

// The process's address space in bytes, from /proc/self/statm (pages).
[[maybe_unused]] std::int64_t addressSpaceBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * ::sysconf (_SC_PAGESIZE);
}

struct ChildOutcome
{
    bool finished = false;        // within the time allowed
    std::string result;           // "frames N" or the refusal's sentence
};

// Decodes the file in a forked child whose address space may grow by `extraBytes` at most,
// so that a reader asking for gigabytes fails there instead of taking the machine down.
// Sanitizer builds reserve terabytes of shadow memory up front: there only the time is held.
ChildOutcome decodeInLimitedChild (const fs::path& path, std::int64_t extraBytes, std::chrono::seconds allowed)
{
    int channel[2];

    if (::pipe (channel) != 0)
        return {};

    const auto child = ::fork();

    if (child == 0)
    {
        ::close (channel[0]);
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
        const rlimit limit { static_cast<rlim_t> (addressSpaceBytes() + extraBytes),
                             static_cast<rlim_t> (addressSpaceBytes() + extraBytes) };
        ::setrlimit (RLIMIT_AS, &limit);
#endif
        std::string result;

        try
        {
            result = "frames " + std::to_string (decodeAudioFile (path, 600.0)->frameCount());
        }
        catch (const std::exception& error)
        {
            result = error.what();
        }

        [[maybe_unused]] const auto written = ::write (channel[1], result.data(), result.size());
        ::_exit (0);
    }

    ::close (channel[1]);
    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + allowed;

    for (;;)
    {
        pollfd ready { channel[0], POLLIN, 0 };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

        if (left.count() <= 0 || ::poll (&ready, 1, static_cast<int> (left.count())) <= 0)
            break;

        char block[512];
        const auto got = ::read (channel[0], block, sizeof block);

        if (got <= 0)
        {
            outcome.finished = true;
            break;
        }

        outcome.result.append (block, static_cast<std::size_t> (got));
    }

    if (! outcome.finished)
        ::kill (child, SIGKILL);

    int status = 0;
    ::waitpid (child, &status, 0);
    ::close (channel[0]);

    if (! WIFEXITED (status))
        outcome.result += " (child ended by signal " + std::to_string (WIFSIGNALED (status) ? WTERMSIG (status) : 0) + ")";

    return outcome;
}

class AudioFileDecoding : public ::testing::Test
{
protected:
    void SetUp() override { folder = testFolder(); }

    static inline fs::path folder;
};

// Where the sound data of an AIFF file starts: the "SSND" payload plus offset and block size.
std::size_t soundStart (const std::vector<unsigned char>& bytes)
{
    const std::string id = "SSND";
    const auto at = std::search (bytes.begin(), bytes.end(), id.begin(), id.end());
    return static_cast<std::size_t> (at - bytes.begin()) + 16;
}

TEST_F (AudioFileDecoding, AiffAiffcAndFlacGiveEveryFrameAsFfmpegReadsIt)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg", "flac" }));

    struct Case
    {
        const char* name;
        const char* make; // a shell command from "source.wav" in the folder
        int rate;
        int channels;
        const char* sourceEncoding;
    };

    const Case cases[] = {
        { "s16.aiff", "sox source.wav s16.aiff", 44100, 2, "-b 16" },
        { "s24.aiff", "sox source.wav s24.aiff", 48000, 1, "-b 24" },
        { "sowt.aifc", "ffmpeg -nostdin -v error -i source.wav -c:a pcm_s16le sowt.aifc", 22050, 2, "-b 16" },
        { "fl32.aifc", "ffmpeg -nostdin -v error -i source.wav -c:a pcm_f32be fl32.aifc", 96000, 2, "-e floating-point -b 32" },
        { "s16.flac", "flac --silent -o s16.flac source.wav", 44100, 2, "-b 16" },
        { "s24.flac", "flac --silent -o s24.flac source.wav", 88200, 6, "-b 24" },
        { "mono.flac", "flac --silent -o mono.flac source.wav", 8000, 1, "-b 16" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::int64_t frames = c.rate / 3 + 5;
        ASSERT_TRUE (makeSweep (folder / "source.wav", c.rate, std::min (c.channels, 2), frames, c.sourceEncoding));

        if (c.channels > 2)
        {
            ASSERT_TRUE (run ("cd " + shellQuoted (folder) + " && sox -M source.wav source.wav source.wav source6.wav && mv source6.wav source.wav"));
        }

        ASSERT_TRUE (run ("cd " + shellQuoted (folder) + " && rm -f " + c.name + " && " + c.make));

        const auto path = folder / c.name;
        const auto data = decodeAudioFile (path, 600.0);
        const auto expected = ffmpegChannels (path, c.channels);

        ASSERT_EQ (data->frameCount(), frames);
        ASSERT_EQ (data->channelCount(), c.channels);
        EXPECT_EQ (data->sampleRate, c.rate);
        EXPECT_EQ (data->name, path.stem().string());

        for (int channel = 0; channel < c.channels; ++channel)
        {
            EXPECT_EQ (firstDifference (data->channels[channel], expected[channel]), -1) << channel;
        }
    }
}

TEST_F (AudioFileDecoding, AnAiffFileYieldsTheWholeFramesItHoldsNeverPadding)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg" }));

    const std::int64_t frames = 9000;
    ASSERT_TRUE (makeSweep (folder / "whole.wav", 48000, 2, frames, "-b 24"));
    ASSERT_TRUE (run ("sox " + shellQuoted (folder / "whole.wav") + " " + shellQuoted (folder / "whole.aiff")));
    const auto whole = readBytes (folder / "whole.aiff");
    const auto expected = ffmpegChannels (folder / "whole.aiff", 2);
    const auto dataStart = soundStart (whole);
    const std::size_t frameBytes = 6;

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        std::int64_t frames;
    };

    // Cut in the middle of a frame: the partial frame is not read.
    auto cut = whole;
    cut.resize (dataStart + 1234 * frameBytes + 4);

    // The frame count in "COMM" raised far past the file, at the highest rate JUCE accepts:
    // believed, it would ask for gigabytes.
    auto promised = whole;
    const std::string comm = "COMM";
    const auto fields = std::search (promised.begin(), promised.end(), comm.begin(), comm.end()) + 8;
    fields[2] = 0x7F, fields[3] = 0xFF, fields[4] = 0xFF, fields[5] = 0xFF;

    // The same with the "SSND" size raised too, and the file cut.
    auto bothPromised = promised;
    const std::string ssnd = "SSND";
    const auto soundSize = std::search (bothPromised.begin(), bothPromised.end(), ssnd.begin(), ssnd.end()) + 4;
    soundSize[0] = 0x7F, soundSize[1] = 0xFF;
    bothPromised.resize (dataStart + 700 * frameBytes);

    // Nothing after the sound chunk's header.
    auto headerOnly = whole;
    headerOnly.resize (dataStart);

    const Case cases[] = {
        { "cut.aiff", cut, 1234 },
        { "promised.aiff", promised, frames },
        { "both-promised.aiff", bothPromised, 700 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeBytes (folder / c.name, c.bytes);
        const auto data = readAudioFile (folder / c.name, 600.0);

        ASSERT_EQ (data->frameCount(), c.frames);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstDifference (data->channels[channel], slice (expected[channel], 0, c.frames)), -1);
    }

    writeBytes (folder / "header-only.aiff", headerOnly);
    EXPECT_EQ (refusal ([&] { readAudioFile (folder / "header-only.aiff", 600.0); }), "This file doesn't contain any audio.");
}

// Headers that promise hours or gigabytes in a few dozen bytes: each file is refused or read
// as the little it holds, within 256 MB more address space and a few seconds.
TEST_F (AudioFileDecoding, HeadersThatPromiseMoreThanTheFileHoldsCostOnlyWhatItHolds)
{
    ASSERT_TRUE (haveTools ({ "python3", "sox" }));
    ASSERT_TRUE (run ("python3 " + shellQuoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "plugin" / "hostile_audio.py") + " "
                      + shellQuoted (folder)));

    // Real frames, 8 channels at 192 kHz for 10 ms, under a STREAMINFO whose sample count
    // is raised to the largest it can hold: the count sizes nothing beyond the file.
    ASSERT_TRUE (run ("sox -R -r 192000 -c 8 -n -b 16 " + shellQuoted (folder / "claims.flac") + " synth 1920s sine 300"));
    auto claims = readBytes (folder / "claims.flac");
    ASSERT_GT (claims.size(), 26u);
    claims[21] |= 0x0F; // the low four bits of this byte and the next four bytes: 36 bits of count
    for (int i = 22; i < 26; ++i)
        claims[static_cast<std::size_t> (i)] = 0xFF;
    writeBytes (folder / "flac-8ch-192k-claims-2^36.flac", claims);

    struct Case
    {
        const char* name;
        std::string result;
    };

    const Case cases[] = {
        // STREAMINFO alone, 8 channels at 1,048,575 Hz for 600 s: about 20 GB if believed.
        { "flac-8ch-1mhz-600s.flac", "This file doesn't contain any audio." },
        // The same at 2 channels and 48 kHz: once ten minutes of padded silence.
        { "flac-2ch-48k-600s.flac", "This file doesn't contain any audio." },
        // 65 channels, more than any reader takes, with data sizes of 4 GB and 1 GB.
        { "wav-65ch-4gb.wav", kNoReader },
        { "wav-65ch-1gb.wav", kNoReader },
        // A "COMT" chunk that claims 65,535 comments, then 16 real frames.
        { "aiff-65535-comments.aiff", "frames 16" },
        { "flac-8ch-192k-claims-2^36.flac", "frames 1920" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = decodeInLimitedChild (folder / c.name, std::int64_t { 256 } << 20, std::chrono::seconds (5));
        EXPECT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.result, c.result);
    }
}

TEST_F (AudioFileDecoding, TenMinutesPassAndOneFrameMoreIsRefused)
{
    ASSERT_TRUE (haveTools ({ "sox" }));

    // At 1 kHz ten minutes are 600,000 frames: small and quick.
    for (const auto& [frames, sentence] : { std::pair<std::int64_t, std::string> { 600000, "" },
                                            std::pair<std::int64_t, std::string> { 600001,
                                                "This file is longer than 10 minutes. Trim it and load it again." } })
    {
        SCOPED_TRACE (frames);
        const auto path = folder / "limit.aiff";
        ASSERT_TRUE (run ("sox -R -r 1000 -c 1 -n -b 16 " + shellQuoted (path) + " synth " + std::to_string (frames) + "s sine 100"));

        if (sentence.empty())
        {
            EXPECT_EQ (decodeAudioFile (path, 600.0)->frameCount(), frames);
        }
        else
        {
            EXPECT_EQ (refusal ([&] { decodeAudioFile (path, 600.0); }), sentence);
        }
    }
}

TEST_F (AudioFileDecoding, EachKindGoesToItsReader)
{
    ASSERT_TRUE (haveTools ({ "sox", "ffmpeg", "lame" }));

    ASSERT_TRUE (makeSweep (folder / "kinds.wav", 44100, 2, 30000));
    const auto source = shellQuoted (folder / "kinds.wav");
    ASSERT_TRUE (run ("ffmpeg -nostdin -v error -y -i " + source + " -c:a pcm_f64le " + shellQuoted (folder / "f64.wav")));
    ASSERT_TRUE (run ("cp " + source + " " + shellQuoted (folder / "wav-named.mp3")));
    ASSERT_TRUE (run ("ffmpeg -nostdin -v error -y -i " + source + " -c:a pcm_alaw " + shellQuoted (folder / "alaw.wav")));
    ASSERT_TRUE (run ("ffmpeg -nostdin -v error -y -i " + source + " -c:a pcm_s16be " + shellQuoted (folder / "s16.caf")));
    ASSERT_TRUE (run ("lame --quiet " + source + " " + shellQuoted (folder / "tagged.mp3")));
    ASSERT_TRUE (run ("ffmpeg -nostdin -v error -y -i " + source + " -c:a aac -movie_timescale 44100 " + shellQuoted (folder / "timed.m4a")));

    for (const auto* name : { "f64.wav", "wav-named.mp3", "s16.caf", "tagged.mp3", "timed.m4a" })
    {
        SCOPED_TRACE (name);
        const auto data = decodeAudioFile (folder / name, 600.0);
        EXPECT_EQ (data->frameCount(), 30000);
        EXPECT_EQ (data->channelCount(), 2);
        EXPECT_EQ (data->sampleRate, 44100.0);
    }

    // Our reader, the only WAV reader, declines A-law: the unsupported sentence.
    EXPECT_EQ (refusal ([&] { readAudioFile (folder / "alaw.wav", 600.0); }), kNoReader);

    // MP4 files are not readAudioFile's.
    EXPECT_EQ (refusal ([&] { readAudioFile (folder / "timed.m4a", 600.0); }),
               "This MP4/M4A file can't be decoded here. Convert it to WAV and load it again.");

    // A file that sniffs as FLAC but holds an MP3 behind its signature: the FLAC road
    // finds no stream it takes.
    auto notFlac = readBytes (folder / "tagged.mp3");
    notFlac.insert (notFlac.begin(), { 'f', 'L', 'a', 'C' });
    writeBytes (folder / "not-flac.flac", notFlac);
    EXPECT_EQ (refusal ([&] { readAudioFile (folder / "not-flac.flac", 600.0); }), kNoReader);
}

TEST_F (AudioFileDecoding, PathsThatAreNotRegularFilesAreRefusedWithoutBlocking)
{
    const auto fifo = folder / "fifo.wav";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    writeBytes (folder / "empty.wav", {});

    struct Case
    {
        fs::path path;
        std::string decoded; // decodeAudioFile
        std::string read;    // readAudioFile
        std::string wav;     // readWavFile, which declines silently
    };

    const Case cases[] = {
        { fifo, kCannotOpen, kCannotOpen, kCannotOpen },
        { "/dev/zero", kCannotOpen, kCannotOpen, kCannotOpen },
        { folder, kCannotOpen, kCannotOpen, kCannotOpen },
        { folder / "empty.wav", kNoReader, "This unknown file can't be decoded here. Convert it to WAV and load it again.", "(declined)" },
        { folder / "missing.wav", kNoReader, "This unknown file can't be decoded here. Convert it to WAV and load it again.",
          "(declined)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (refusal ([&] { decodeAudioFile (c.path, 600.0); }), c.decoded);
        EXPECT_EQ (refusal ([&] { readAudioFile (c.path, 600.0); }), c.read);
        EXPECT_EQ (refusal ([&] {
                       if (quillmere::plugin::readWavFile (c.path, 600.0) == nullptr)
                           throw AudioFileError ("(declined)");
                   }),
                   c.wav);
    }
}

TEST_F (AudioFileDecoding, OnlyRegularFilesWithAListedExtensionAreSupported)
{
    for (const auto* name : { "Take.WAV", "a.wave", "b.aif", "c.AIFF", "d.aifc", "e.caf", "f.flac", "g.Mp3", "h.m4a",
                              "i.mp4", "j.aac", ".wav", "k.ogg", "l.m4a.bak", "noextension", "m.txt" })
        writeBytes (folder / name, { 1, 2, 3 });

    fs::create_directories (folder / "folder.wav");
    fs::create_symlink (folder / "f.flac", folder / "link.flac");
    fs::create_symlink (folder / "folder.wav", folder / "folder-link.wav");
    fs::create_symlink (folder / "gone.wav", folder / "dangling.wav");
    ASSERT_EQ (::mkfifo ((folder / "fifo.mp3").c_str(), 0600), 0);

    struct Case
    {
        fs::path path;
        bool supported;
    };

    const Case cases[] = {
        { folder / "Take.WAV", true }, { folder / "a.wave", true }, { folder / "b.aif", true }, { folder / "c.AIFF", true },
        { folder / "d.aifc", true }, { folder / "e.caf", true }, { folder / "f.flac", true }, { folder / "g.Mp3", true },
        { folder / "h.m4a", true }, { folder / "i.mp4", true }, { folder / "j.aac", true }, { folder / ".wav", true },
        { folder / "link.flac", true }, { folder / "k.ogg", false }, { folder / "l.m4a.bak", false },
        { folder / "noextension", false }, { folder / "m.txt", false }, { folder / "folder.wav", false },
        { folder / "folder-link.wav", false }, { folder / "dangling.wav", false }, { folder / "fifo.mp3", false },
        { folder / "missing.wav", false }, { "", false }, { "/dev/zero", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quillmere::plugin::isSupportedAudioFile (c.path), c.supported) << c.path;

    EXPECT_EQ (quillmere::plugin::audioFileWildcard(), "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.caf;*.flac;*.mp3;*.m4a;*.mp4;*.aac");
    EXPECT_STREQ (quillmere::plugin::audioFileExtensions(), "wav;wave;aif;aiff;aifc;caf;flac;mp3;m4a;mp4;aac");
}

} // namespace
