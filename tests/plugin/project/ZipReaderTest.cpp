// The ZIP reader against python3's zipfile and the zip command, with byte-patched archives
// for the cases no tool writes, FIFOs and devices, and the memory a lying entry may cost.
#include "plugin/project/ZipReader.h"

#include "plugin/PackageFixtures.h"
#include "plugin/PeakMemory.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/project/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace quillmere::plugin;
using namespace quillmere::packagefixtures;

// 4,000,000,000 bytes, the package limit the reader is given. The total4e9 cases below sit exactly
// at it and one byte past it.
constexpr std::uint64_t kPackageLimit = 4'000'000'000;

fs::path readerFixtures()
{
    const auto folder = testFolder();
    // EXPECT rather than ASSERT, so a failed script is reported while the caller goes on and fails
    // on the missing archives.
    EXPECT_TRUE (run (fixtureScript() + " reader " + shellQuoted (folder)));
    return folder;
}

std::string upperCased (std::string text)
{
    // Only ASCII letters change, so UTF-8 bytes of other characters stay as they were.
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');

    return text;
}

TEST (ZipReader, ReadsWhatZipfileReadsAndExtractsTheSameBytes)
{
    const auto folder = readerFixtures();

    for (const char* name : { "stored.zip", "deflated.zip", "descriptors.zip", "empty.zip", "comment.zip", "pipe.zip" })
    {
        SCOPED_TRACE (name);
        const auto archive = folder / name;
        // The view from python's zipfile is the reference for names, methods, CRCs, sizes and the
        // SHA-256 of each entry's data.
        const auto expected = zipfileView ("describe", archive);
        const auto directory = readZipDirectory (archive, kPackageLimit);

        EXPECT_EQ (directory.path, archive);
        ASSERT_EQ (directory.entries.size(), expected.size());

        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            const auto& entry = directory.entries[i];
            SCOPED_TRACE (entry.name);
            EXPECT_EQ (entry.name, expected[i]["name"]);
            EXPECT_EQ (entry.method, expected[i]["method"]);
            EXPECT_EQ (entry.crc32, expected[i]["crc"]);
            EXPECT_EQ (entry.compressedSize, expected[i]["compressedSize"]);
            EXPECT_EQ (entry.uncompressedSize, expected[i]["size"]);

            const auto bytes = extractZipEntry (archive, entry);
            EXPECT_EQ (toHex (sha256OfBytes (bytes.data(), bytes.size())), expected[i]["sha256"]);

            // Looked up by a differently written path, the entry is found all the same.
            const auto components = splitEntryPath (upperCased (entry.name));
            ASSERT_TRUE (components.has_value());
            const auto found = findZipEntry (directory, "", *components);
            ASSERT_TRUE (found.has_value());
            EXPECT_EQ (*found, entry);
        }

        // Every entry extracts again in reverse order from the same directory.
        for (auto entry = directory.entries.rbegin(); entry != directory.entries.rend(); ++entry)
            EXPECT_EQ (extractZipEntry (archive, *entry).size(), entry->uncompressedSize);
    }

    // A pipe and an unseekable stream both give entries with data descriptors.
    const auto piped = readZipDirectory (folder / "pipe.zip", kPackageLimit);
    ASSERT_EQ (piped.entries.size(), 1u);
    // Flag bit 3 (value 8) marks an entry whose sizes and CRC follow its data in a descriptor. The
    // reader must take them from the central directory.
    EXPECT_NE (piped.entries[0].flags & 8, 0);
    EXPECT_NE (readZipDirectory (folder / "descriptors.zip", kPackageLimit).entries.back().flags & 8, 0);
}

TEST (ZipReader, DirectoryChecksRefuseOrAcceptExactly)
{
    const auto folder = readerFixtures();

    struct Case
    {
        const char* file;
        std::uint64_t limit;
        std::string error;     // empty: accepted
        std::size_t kept = 0;  // entries kept when accepted
    };

    // An empty error means accepted with kept entries. Limits are inclusive: 4096 entries and a 16
    // MiB directory pass, one more fails. stored.zip passes at a limit of 1,405,014 and is refused
    // at 1,405,013. An empty archive passes even with a limit of 0.
    const Case cases[] = {
        { "bzip2.zip", kPackageLimit, "compression method 12 isn't read" },
        { "lzma.zip", kPackageLimit, "compression method 14 isn't read" },
        { "zip64.zip", kPackageLimit, "ZIP64 archives aren't read" },
        { "zip64-count.zip", kPackageLimit, "ZIP64 archives aren't read" },
        { "zip64-entry.zip", kPackageLimit, "ZIP64 archives aren't read" },
        { "encrypted.zip", kPackageLimit, "encrypted archives aren't read" },
        { "link.zip", kPackageLimit, "it holds a link: link.wav" },
        { "order.zip", kPackageLimit, "it holds a link: first.wav" }, // before the second's encryption
        { "tiny21.bin", kPackageLimit, "not a ZIP archive" },
        { "tail65536.zip", kPackageLimit, "not a ZIP archive" },
        { "entries4096.zip", kPackageLimit, "", 4096 },
        { "entries4097.zip", kPackageLimit, "not a ZIP archive" },
        { "directory16MiB.zip", kPackageLimit, "", 256 },
        { "directory16MiBplus1.zip", kPackageLimit, "not a ZIP archive" },
        { "outside.zip", kPackageLimit, "not a ZIP archive" },
        { "damaged-signature.zip", kPackageLimit, "its directory is damaged" },
        { "damaged-count.zip", kPackageLimit, "its directory is damaged" },
        { "comment-past-end.zip", kPackageLimit, "", 2 },
        { "comment-past-end-count.zip", kPackageLimit, "its directory is damaged" },
        { "duplicate-case.zip", kPackageLimit, "two entries are called project.JSON" },
        { "duplicate-slashes.zip", kPackageLimit, "two entries are called a/b" },
        { "unsafe0.zip", kPackageLimit, "an entry would land outside its folder: ../project.json" },
        { "unsafe1.zip", kPackageLimit, "an entry would land outside its folder: /project.json" },
        { "unsafe2.zip", kPackageLimit, "an entry would land outside its folder: a/./b" },
        { "unsafe3.zip", kPackageLimit, "an entry would land outside its folder: C:x" },
        { "unsafe4.zip", kPackageLimit, "an entry would land outside its folder: a/../b" },
        // Skipped entries count towards the total: the second is macOS litter.
        { "total4e9.zip", kPackageLimit, "", 1 },
        { "total4e9plus1.zip", kPackageLimit, "it is too large" },
        { "stored.zip", 1'405'014, "", 5 },
        { "stored.zip", 1'405'013, "it is too large" },
        { "empty.zip", 0, "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.file) + " limit " + std::to_string (c.limit));
        ZipDirectory directory;
        // refusedWith passes when the call is refused with exactly this text, or, for an empty
        // text, when it is accepted. The directory is assigned inside, so kept entries can be
        // counted after.
        EXPECT_TRUE (refusedWith (c.error, [&] { directory = readZipDirectory (folder / c.file, c.limit); }));

        if (c.error.empty())
        {
            EXPECT_EQ (directory.entries.size(), c.kept);
        }
    }
}

TEST (ZipReader, NamesAreConvertedFoldersAndLitterLeftOut)
{
    const auto folder = readerFixtures();

    struct Case
    {
        const char* file;
        std::vector<std::string> names;
    };

    // Names come back converted to UTF-8 with '/' separators. In skipped.zip only the two listed
    // entries remain of what the archive holds.
    const Case cases[] = {
        { "skipped.zip", { "audio/.ds_store", "project.json" } },
        { "latin1.zip", { "caf\xc3\xa9.txt" } },
        { "backslash.zip", { "Audio/Take.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto directory = readZipDirectory (folder / c.file, kPackageLimit);
        std::vector<std::string> names;

        for (const auto& entry : directory.entries)
            names.push_back (entry.name);

        EXPECT_EQ (names, c.names);
    }

    const auto directory = readZipDirectory (folder / "stored.zip", kPackageLimit);

    struct Lookup
    {
        std::string prefix;
        std::vector<std::string> components;
        const char* found; // nullptr: none
    };

    // Worked lookups: ASCII case folds, an empty component is ignored, and a prefix is a leading
    // folder. A non-ASCII ü does not match Ü. A prefix that is absent finds nothing, and a folder
    // name alone is not an entry.
    const Lookup lookups[] = {
        { "", { "AUDIO", "take 1.WAV" }, "Audio/Take 1.wav" },
        { "audio", { "Take 1.wav" }, "Audio/Take 1.wav" },
        { "", { "Audio", "", "Take 1.wav" }, "Audio/Take 1.wav" },
        { "\xc3\x9cn\xc3\xaf" "code", { "T\xc3\xa5ke.wav" }, "\xc3\x9cn\xc3\xaf" "code/T\xc3\xa5ke.wav" },
        { "", { "\xc3\xbcn\xc3\xaf" "code", "T\xc3\xa5ke.wav" }, nullptr }, // only ASCII letters fold
        { "text", { "project.json" }, nullptr },
        { "", { "Audio" }, nullptr },
    };

    for (const auto& lookup : lookups)
    {
        // The trace is set after the lookup and reads components.back(), so every lookup must list
        // at least one component.
        const auto entry = findZipEntry (directory, lookup.prefix, lookup.components);
        SCOPED_TRACE (lookup.prefix + " / " + lookup.components.back());
        ASSERT_EQ (entry.has_value(), lookup.found != nullptr);

        if (entry.has_value())
        {
            EXPECT_EQ (entry->name, lookup.found);
        }
    }
}

TEST (ZipReader, SplitEntryPathKeepsOnlySafeComponents)
{
    struct Case
    {
        std::string name;
        std::optional<std::vector<std::string>> components;
    };

    // Doubled and trailing slashes collapse and a dot-file name is kept. Empty, slash-only and
    // absolute names are refused, as are "..", ".", a drive-like colon, a backslash and an
    // embedded NUL.
    const Case cases[] = {
        { "project.json", std::vector<std::string> { "project.json" } },
        { "Audio//Take.wav/", std::vector<std::string> { "Audio", "Take.wav" } },
        { "a/.b/c", std::vector<std::string> { "a", ".b", "c" } },
        { "", std::nullopt },
        { "//", std::nullopt },
        { "/a", std::nullopt },
        { "a/../b", std::nullopt },
        { "a/./b", std::nullopt },
        { "C:x", std::nullopt },
        { "a\\b", std::nullopt },
        { std::string ("a\0b", 3), std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (splitEntryPath (c.name), c.components) << c.name;
}

TEST (ZipReader, ExtractionChecksLengthAndCrc)
{
    const auto folder = readerFixtures();

    struct Case
    {
        const char* file;
        const char* entry;
        std::string error;
    };

    // bad-crc.zip holds a good project.json beside a damaged entry. Only the damaged entry is
    // refused, so CRCs are checked per entry on extraction.
    const Case cases[] = {
        { "bad-crc.zip", "project.json", "" },
        { "bad-crc.zip", "Audio/Take 1.wav", "Audio/Take 1.wav is damaged" },
        { "stored-sizes.zip", "Audio/Take 1.wav", "Audio/Take 1.wav is damaged" },
        { "local-signature.zip", "Audio/Take 1.wav", "Audio/Take 1.wav is damaged" },
        { "deflate-over.zip", "long.txt", "long.txt is longer than it says" },
        { "deflate-under.zip", "long.txt", "long.txt is longer than it says" },
        { "deflate-huge.zip", "long.txt", "long.txt is longer than it says" },
        { "deflate-cut.zip", "long.txt", "long.txt is cut short or damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.file) + ": " + c.entry);
        const auto directory = readZipDirectory (folder / c.file, kPackageLimit);
        const auto entry = findZipEntry (directory, "", *splitEntryPath (c.entry));
        ASSERT_TRUE (entry.has_value());
        EXPECT_TRUE (refusedWith (c.error, [&] { extractZipEntry (folder / c.file, *entry); }));
    }

    // An entry whose offsets point past the file's end.
    auto entry = readZipDirectory (folder / "stored.zip", kPackageLimit).entries.at (1);
    // Ten bytes before the end cannot hold a local header, so the range check refuses before any
    // data is read.
    entry.localHeaderOffset = fs::file_size (folder / "stored.zip") - 10;
    EXPECT_TRUE (refusedWith ("the archive range is outside the file", [&] { extractZipEntry (folder / "stored.zip", entry); }));
}

// The virtual memory of this process, from /proc.
std::uint64_t virtualMemoryBytes()
{
    // The VmSize line reads "VmSize:" and then a count in kB. substr (7) drops the key, stoull
    // skips the spaces and stops at " kB", and the value is scaled to bytes.
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmSize:", 0) == 0)
            return std::stoull (line.substr (7)) * 1024;

    // 0 when the line is absent, which would leave the child only 512 MiB of address space.
    return 0;
}

TEST (ZipReader, AnEntryThatLiesAboutItsSizeCostsOnlyWhatItHolds)
{
    const auto folder = readerFixtures();
    const auto archive = folder / "deflate-huge.zip"; // 1.2 MB of text declared as 3.9 GB
    const auto entry = readZipDirectory (archive, kPackageLimit).entries.at (0);
    // The directory says 3,900,000,000 bytes while the deflated data holds about 1.2 MB.
    ASSERT_EQ (entry.uncompressedSize, 3'900'000'000u);

    // In a child whose address space has room for the real output but not the declared size.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The address space is capped at its current size plus 512 MiB. Room for the real output
        // remains, but an allocation of the declared 3.9 GB fails with bad_alloc.
        const rlimit limit { virtualMemoryBytes() + (std::uint64_t (512) << 20), RLIM_INFINITY };
        ::setrlimit (RLIMIT_AS, &limit);

        try
        {
            // Exit codes: 0 for the expected refusal, 1 when extraction accepted the entry, 2 for
            // bad_alloc, 3 for any other message.
            extractZipEntry (archive, entry);
            ::_exit (1);
        }
        catch (const std::bad_alloc&)
        {
            ::_exit (2);
        }
        catch (const std::exception& error)
        {
            ::_exit (std::string (error.what()) == "long.txt is longer than it says" ? 0 : 3);
        }
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // A child killed by a signal, for instance by the memory cap, fails here instead of reporting
    // an exit code.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "2: the declared size was allocated";
}

TEST (ZipReader, ACheckRefusesExactlyAsExtractionDoes)
{
    const auto folder = readerFixtures();

    const std::pair<const char*, const char*> cases[] = {
        { "stored.zip", "Audio/Take 1.wav" },
        { "deflated.zip", "Audio/Take 1.wav" },
        { "descriptors.zip", "stored-with-descriptor.bin" },
        { "bad-crc.zip", "Audio/Take 1.wav" },
        { "stored-sizes.zip", "Audio/Take 1.wav" },
        { "local-signature.zip", "Audio/Take 1.wav" },
        { "deflate-over.zip", "long.txt" },
        { "deflate-under.zip", "long.txt" },
        { "deflate-huge.zip", "long.txt" },
        { "deflate-cut.zip", "long.txt" },
    };

    // Gives the refusal text, or an empty string when the call returns, so the two calls can be
    // compared directly.
    const auto outcome = [] (auto&& call)
    {
        try
        {
            call();
        }
        catch (const std::exception& error)
        {
            return std::string (error.what());
        }
        return std::string();
    };

    for (const auto& [file, name] : cases)
    {
        SCOPED_TRACE (std::string (file) + ": " + name);
        const auto directory = readZipDirectory (folder / file, kPackageLimit);
        const auto entry = findZipEntry (directory, "", *splitEntryPath (name));
        ASSERT_TRUE (entry.has_value());
        // When checkZipEntry does not throw, the inner expectation requires it to report true.
        // Both the check and the extraction then give the same empty outcome.
        EXPECT_EQ (outcome ([&] { EXPECT_TRUE (checkZipEntry (folder / file, *entry)); }),
                   outcome ([&] { extractZipEntry (folder / file, *entry); }));
    }

    // A stop asked for is answered before anything is read.
    const auto directory = readZipDirectory (folder / "deflated.zip", kPackageLimit);
    // The stop callback already answers true, so the check returns false instead of reading the
    // entry.
    EXPECT_FALSE (checkZipEntry (folder / "deflated.zip", directory.entries.at (0), [] { return true; }));
}

// Every refusal that names an entry, for an entry whose name holds a right-to-left override
// (U+202E): on screen the name is isolated (U+2066 … U+2069), so that it reverses nothing of the
// phrase after it; the message itself, which the receiver answers a sender with, keeps the name
// exactly as the archive has it.
TEST (ZipReader, AnEntrysNameIsIsolatedOnScreenAndKeptAsItIsInTheMessage)
{
    const auto folder = testFolder();
    ASSERT_TRUE (run (fixtureScript() + " named " + shellQuoted (folder)));
    // U+202E is RIGHT-TO-LEFT OVERRIDE, which would reverse the text shown after it.
    const std::string named = "\u202Etake.wav";

    struct Case
    {
        const char* file;
        bool extracted; // refused when the entry is read, not when the directory is
        std::string before;
        std::string name;
        std::string after;
    };

    const Case cases[] = {
        { "named-link.zip", false, "it holds a link: ", named, "" },
        { "named-outside.zip", false, "an entry would land outside its folder: ", "../" + named, "" },
        { "named-twice.zip", false, "two entries are called ", "\u202ETAKE.WAV", "" },
        { "named-bad-crc.zip", true, "", named, " is damaged" },
        { "named-stored-sizes.zip", true, "", named, " is damaged" },
        { "named-local-signature.zip", true, "", named, " is damaged" },
        { "named-deflate-over.zip", true, "", named, " is longer than it says" },
        { "named-deflate-cut.zip", true, "", named, " is cut short or damaged" },
    };

    // The message and the shown text of the call's refusal.
    const auto refusal = [] (auto&& call) -> std::pair<std::string, std::string>
    {
        try
        {
            call();
        }
        catch (const quillmere::FormatError& error)
        {
            return { error.what(), error.shownText() };
        }
        return { "(accepted)", "(accepted)" };
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto archive = folder / c.file;
        // U+2066 is LEFT-TO-RIGHT ISOLATE and U+2069 is POP DIRECTIONAL ISOLATE. Only the name
        // inside the shown text is wrapped, while what() keeps the text unwrapped.
        const std::pair<std::string, std::string> expected { c.before + c.name + c.after,
                                                             c.before + "\u2066" + c.name + "\u2069" + c.after };

        if (! c.extracted)
        {
            EXPECT_EQ (refusal ([&] { readZipDirectory (archive, kPackageLimit); }), expected);
            continue;
        }

        const auto directory = readZipDirectory (archive, kPackageLimit);
        // The entry is found by its exact name, because splitEntryPath would refuse the ../ form
        // and lookup folds case.
        const auto entry = std::find_if (directory.entries.begin(), directory.entries.end(),
                                         [&] (const ZipEntry& e) { return e.name == c.name; });
        ASSERT_NE (entry, directory.entries.end());
        EXPECT_EQ (refusal ([&] { extractZipEntry (archive, *entry); }), expected);
        EXPECT_EQ (refusal ([&] { checkZipEntry (archive, *entry); }), expected);
    }
}

// The peaks are measured in a child process (PeakMemory.h); 16 MiB is room for the reader's
// own buffers.
TEST (ZipReader, AnExtractedEntryIsHeldOnceAndACheckedOneNotAtAll)
{
    constexpr std::int64_t kMiB = 1'048'576;
    const auto folder = testFolder();
    const auto archive = folder / "zeros.zip";
    // 256 MiB of zeros deflate to a small archive, so memory spent comes from output, not from
    // reading compressed data.
    ASSERT_TRUE (run ("python3 -c " + shellQuoted (std::string ("import sys, zipfile\n"
                                                   "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                   "    z.writestr('zeros.bin', bytes(256 * 1048576))\n"))
                      + " " + shellQuoted (archive)));
    const auto entry = readZipDirectory (archive, kPackageLimit).entries.at (0);

    const auto extracted = quillmere::peakmemory::peakGrowthOf ([&] { return std::to_string (extractZipEntry (archive, entry).size()); });
    ASSERT_TRUE (extracted.measured);
    EXPECT_EQ (extracted.result, std::to_string (256 * kMiB));
    if (quillmere::peakmemory::kPeaksAreTheProgramsOwn)
    {
        // An extracted entry may cost its 256 MiB once plus 16 MiB of buffers. A second copy of
        // the output would exceed this.
        EXPECT_LE (extracted.bytes, (256 + 16) * kMiB) << extracted.bytes / kMiB << " MiB";
    }

    const auto checked = quillmere::peakmemory::peakGrowthOf ([&] { return checkZipEntry (archive, entry) ? "checked" : "stopped"; });
    ASSERT_TRUE (checked.measured);
    EXPECT_EQ (checked.result, "checked");
    if (quillmere::peakmemory::kPeaksAreTheProgramsOwn)
    {
        // A check reads the entry without keeping it, so it stays within the buffers' 16 MiB.
        EXPECT_LE (checked.bytes, 16 * kMiB) << checked.bytes / kMiB << " MiB";
    }
}

TEST (ZipReader, FifosDevicesAndFoldersAreRefusedWithoutBlocking)
{
    const auto folder = testFolder();
    const auto fifo = folder / "pipe.zip";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);

    ZipEntry entry;
    entry.name = "x";
    // Non-zero sizes, so extraction would try to read if the file were opened.
    entry.compressedSize = entry.uncompressedSize = 1;

    // /dev/zero is a character device that would yield bytes without end. The FIFO would block a
    // plain open, and a folder or missing file cannot be read at all. All four give the same
    // refusal from every function.
    for (const auto& path : std::vector<fs::path> { fifo, fs::path ("/dev/zero"), folder, folder / "missing.zip" })
    {
        SCOPED_TRACE (path.string());
        EXPECT_TRUE (refusedWith ("the file can't be opened", [&] { readZipDirectory (path, kPackageLimit); }));
        EXPECT_TRUE (refusedWith ("the file can't be opened", [&] { extractZipEntry (path, entry); }));
        EXPECT_TRUE (refusedWith ("the file can't be opened", [&] { readFileBytes (path); }));
        EXPECT_TRUE (refusedWith ("the file can't be opened", [&] { readFileBytes (path, 100); }));
    }
}

TEST (ZipReader, FileReadsAreWholeBoundedAndExact)
{
    const auto folder = testFolder();
    const auto file = folder / "bytes.bin";
    std::string content;

    // Each value i * 7 is truncated to its low byte when stored as a char.
    for (int i = 0; i < 300'000; ++i)
        content.push_back (static_cast<char> (i * 7));

    writeText (file, content);
    EXPECT_EQ (readFileBytes (file), std::vector<std::uint8_t> (content.begin(), content.end()));
    // The limit is inclusive: a bound equal to the size passes and one byte less is refused.
    EXPECT_EQ (readFileBytes (file, content.size()).size(), content.size());
    EXPECT_TRUE (refusedWith ("it is too large", [&] { readFileBytes (file, content.size() - 1); }));

    writeText (folder / "empty.bin", "");
    EXPECT_TRUE (readFileBytes (folder / "empty.bin", 0).empty());

    // The file is opened once, and its size is taken then, which the shrink case below relies on.
    const RegularFile open (file);
    ASSERT_TRUE (open.isOpen());
    EXPECT_EQ (readFileRange (open, 299'990, 10), std::vector<std::uint8_t> (content.end() - 10, content.end()));
    // A zero-length read at the exact end is allowed, while one starting past the end is refused
    // even with length 0.
    EXPECT_TRUE (readFileRange (open, 300'000, 0).empty());
    EXPECT_TRUE (refusedWith ("the archive range is outside the file", [&] { readFileRange (open, 299'990, 11); }));
    EXPECT_TRUE (refusedWith ("the archive range is outside the file", [&] { readFileRange (open, 300'001, 0); }));
    // Offset 1 plus the largest length would wrap around in 64 bits. The range is still refused as
    // outside the file.
    EXPECT_TRUE (refusedWith ("the archive range is outside the file",
                              [&] { readFileRange (open, 1, std::numeric_limits<std::uint64_t>::max()); }));

    // The file shrinks after its size was taken.
    fs::resize_file (file, 1000);
    // The range 500 to 1500 was inside the size taken at open, but the file now has only 1000
    // bytes. The short read is reported as cut short, not as a bad range.
    EXPECT_TRUE (refusedWith ("the archive is cut short", [&] { readFileRange (open, 500, 1000); }));
}

} // namespace
