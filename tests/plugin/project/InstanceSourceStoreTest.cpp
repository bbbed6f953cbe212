// Tests of the instance-source store: names of copies, reuse, clean-up of leftovers and
// links, refusals that leave nothing behind and carry the system's reason for the step that
// failed, and writers racing for one fingerprint.
#include "model/FormatError.h"
#include "plugin/platform/SystemFailure.h"
#include "plugin/project/InstanceSourceStore.h"

#include "plugin/ToolFixtures.h"

#include "plugin/DurabilityRecorder.h"
#include "plugin/ShrinkingReads.h"
#include "plugin/platform/RegularFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace quillmere::plugin;

using Bytes = std::vector<std::uint8_t>;

Bytes someBytes (std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    Bytes bytes (count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t> (generator());
    return bytes;
}

// The SHA-256 text as the system's sha256sum computes it: an oracle outside this code.
std::string sha256sumOf (const fs::path& path)
{
    const auto command = "sha256sum '" + path.string() + "'";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (::popen (command.c_str(), "r"), ::pclose);
    std::array<char, 65> digits {};
    if (pipe == nullptr || std::fread (digits.data(), 1, 64, pipe.get()) != 64)
        return {};
    return std::string (digits.data(), 64);
}

std::vector<std::string> entryNames (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

// The FormatError text of a call, or "" when it does not throw one.
template <typename Call>
std::string formatErrorOf (Call&& call)
{
    try
    {
        call();
    }
    catch (const quillmere::FormatError& error)
    {
        EXPECT_EQ (error.kind, quillmere::FormatError::Kind::malformed);
        return error.what();
    }
    return {};
}

class InstanceSourceStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device device;
        root = fs::temp_directory_path() / ("quillmere-store-test-" + std::to_string (device()));
        store = root / "Instance Sources";
        fs::create_directories (root);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    fs::path root;
    fs::path store;
};

// A power cut must never leave a cut copy under a fingerprint the store trusts: the copy is
// flushed, then its temporary folder, then the folder is renamed into place and the store
// folder flushed. A failed flush or rename fails the store with its existing sentence.
TEST_F (InstanceSourceStoreTest, TheCopyIsFlushedBeforeItsFolderIsRenamedIntoPlace)
{
    std::vector<std::string> calls;
    StoredSource stored;
    {
        const quillmere::durability::DurabilityRecorder recorder;
        stored = storeSourceBytes (store, someBytes (1000, 1), "Kick.aif");
        calls = recorder.calls (store);
    }

    ASSERT_EQ (calls.size(), 4u);
    EXPECT_TRUE (calls[0].starts_with ("fsync <base>/.") && calls[0].ends_with ("/Kick.aif")) << calls[0];
    EXPECT_EQ (calls[1] + "/Kick.aif", calls[0]);
    EXPECT_EQ (calls[2], "rename " + calls[1].substr (6) + " -> <base>/" + stored.fingerprint);
    EXPECT_EQ (calls[3], "fsync <base>");

    struct Case
    {
        int failingCall;
        std::string message;
        bool placed; // the complete copy's folder is in place
    };

    const Case cases[] = {
        { 0, "the source audio couldn't be kept", false },
        { 1, "the source audio couldn't be kept", false },
        // A failed rename is tried again, as when a competing writer is in the way.
        { 2, "", true },
        { 3, "the source audio couldn't be kept", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failingCall);
        std::error_code ignored;
        fs::remove_all (store, ignored);
        const quillmere::durability::DurabilityRecorder recorder (c.failingCall);
        EXPECT_EQ (formatErrorOf ([&] { storeSourceBytes (store, someBytes (1000, 1), "Kick.aif"); }), c.message);

        // Nothing half-made is left behind.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator (store))
            left.push_back (entry.path().filename().string());
        EXPECT_EQ (left, c.placed ? std::vector<std::string> { stored.fingerprint } : std::vector<std::string> {});
    }
}

TEST_F (InstanceSourceStoreTest, StoringTheSameBytesAgainReusesTheCopyAndWritesNothing)
{
    const auto bytes = someBytes (5000, 1);
    const auto first = storeSourceBytes (store, bytes, "Kick.aif");

    EXPECT_EQ (quillmere::toolfixtures::readBytes (first.path), bytes);
    EXPECT_EQ (first.path, store / first.fingerprint / "Kick.aif");
    EXPECT_EQ (first.sha256, sha256sumOf (first.path));
    EXPECT_EQ (first.fingerprint, first.sha256.substr (0, 32));
    EXPECT_EQ (first.byteCount, 5000);
    EXPECT_EQ (first.name, "Kick.aif");

    // Mark the copy: a second store that wrote anything would overwrite or add to it.
    quillmere::toolfixtures::writeBytes (first.path, { 'k', 'e', 'p', 't' });

    const auto second = storeSourceBytes (store, bytes, "Other name");
    EXPECT_EQ (second.path, first.path);
    EXPECT_EQ (second.name, "Other name");
    EXPECT_EQ (quillmere::toolfixtures::readBytes (first.path), (Bytes { 'k', 'e', 'p', 't' }));
    EXPECT_EQ (entryNames (store), std::vector<std::string> { first.fingerprint });
    EXPECT_EQ (entryNames (store / first.fingerprint), std::vector<std::string> { "Kick.aif" });
}

TEST_F (InstanceSourceStoreTest, CopiesKeepTheirSafeNameWithWavAddedOnlyWithoutADot)
{
    struct Case
    {
        std::string name;
        std::string expectedFileName;
    };

    const Case cases[] = {
        { "Kick.aif", "Kick.aif" },
        { "Loop", "Loop.wav" },
        { "", "Untitled.wav" },
        { "../../up/and away", "-..-up-and away" },
        { std::string (100, 'x') + ".aif", std::string (80, 'x') + ".wav" },
        { "Grüße.flac", "Grüße.flac" },
    };

    std::uint32_t seed = 10;

    for (const auto& c : cases)
    {
        const auto stored = storeSourceBytes (store, someBytes (100, ++seed), c.name);
        EXPECT_EQ (stored.path, store / stored.fingerprint / c.expectedFileName) << c.name;
        EXPECT_TRUE (fs::is_regular_file (stored.path)) << c.name;
    }
}

TEST_F (InstanceSourceStoreTest, StoringAFileHashesItAndNamesItAfterTheFileWhenNoNameIsGiven)
{
    const auto source = root / "My Loop.aiff";
    const auto bytes = someBytes (3 * 1048576 + 17, 2);
    quillmere::toolfixtures::writeBytes (source, bytes);

    const auto stored = storeSourceFile (store, source, "");
    EXPECT_EQ (stored.sha256, sha256sumOf (source));
    EXPECT_EQ (stored.byteCount, static_cast<std::int64_t> (bytes.size()));
    EXPECT_EQ (stored.name, "My Loop.aiff");
    EXPECT_EQ (stored.path, store / stored.fingerprint / "My Loop.aiff");
    EXPECT_EQ (quillmere::toolfixtures::readBytes (stored.path), bytes);

    const auto named = storeSourceFile (store, source, "Renamed");
    EXPECT_EQ (named.path, stored.path);
    EXPECT_EQ (named.name, "Renamed");
}

TEST_F (InstanceSourceStoreTest, WhatAlreadyLiesAtTheFingerprintIsReusedOrCleared)
{
    const auto bytes = someBytes (700, 3);
    const auto fingerprint = storeSourceBytes (root / "scratch", bytes, "x").fingerprint;
    const auto finalFolder = store / fingerprint;

    // A copy under another name is the copy.
    fs::create_directories (finalFolder);
    quillmere::toolfixtures::writeBytes (finalFolder / "Other.flac", { 1, 2, 3 });
    EXPECT_EQ (storeSourceBytes (store, bytes, "Kick.aif").path, finalFolder / "Other.flac");
    fs::remove_all (finalFolder);

    // Only leftovers whose names begin with ".": cleared and replaced.
    fs::create_directories (finalFolder / ".123");
    quillmere::toolfixtures::writeBytes (finalFolder / ".123" / "Kick.aif", { 9 });
    quillmere::toolfixtures::writeBytes (finalFolder / ".hidden.wav", { 9 });
    const auto stored = storeSourceBytes (store, bytes, "Kick.aif");
    EXPECT_EQ (stored.path, finalFolder / "Kick.aif");
    EXPECT_EQ (entryNames (finalFolder), std::vector<std::string> { "Kick.aif" });
    EXPECT_EQ (quillmere::toolfixtures::readBytes (stored.path), bytes);
    EXPECT_EQ (entryNames (store), std::vector<std::string> { fingerprint });
}

TEST_F (InstanceSourceStoreTest, ALinkAtTheFingerprintIsRemovedAsALinkNeverFollowed)
{
    const auto bytes = someBytes (900, 4);
    const auto fingerprint = storeSourceBytes (root / "scratch", bytes, "x").fingerprint;

    // A folder elsewhere whose hidden entry a followed link would delete.
    const auto elsewhere = root / "elsewhere";
    fs::create_directories (elsewhere / ".keep");
    quillmere::toolfixtures::writeBytes (elsewhere / ".keep" / "precious", { 1 });

    for (const auto& target : { elsewhere, root / "missing" })
    {
        fs::create_directories (store);
        fs::create_directory_symlink (target, store / fingerprint);

        const auto stored = storeSourceBytes (store, bytes, "Loop");
        EXPECT_EQ (stored.path, store / fingerprint / "Loop.wav") << target;
        EXPECT_FALSE (fs::is_symlink (store / fingerprint)) << target;
        EXPECT_EQ (quillmere::toolfixtures::readBytes (stored.path), bytes);
        EXPECT_TRUE (fs::exists (elsewhere / ".keep" / "precious"));

        fs::remove_all (store);
    }
}

TEST_F (InstanceSourceStoreTest, FindingTakesOnlyFingerprintsAndTheFirstVisibleRegularFile)
{
    const auto bytes = someBytes (1200, 5);
    const auto stored = storeSourceBytes (store, bytes, "Kick.aif");
    auto upper = stored.fingerprint;
    std::transform (upper.begin(), upper.end(), upper.begin(), [] (char c) { return static_cast<char> (std::toupper (c)); });

    // Traps that a plain join would find: a regular file directly in the store and one
    // beside it, a folder outside, and folders named by near-fingerprints.
    quillmere::toolfixtures::writeBytes (store / "stray.wav", { 1 });
    quillmere::toolfixtures::writeBytes (root / "private.txt", { 2 });
    fs::create_directories (root / "x");
    quillmere::toolfixtures::writeBytes (root / "x" / "secret.wav", { 3 });

    const std::string digits31 (31, 'a'), digits33 (33, 'a'), nonHex = "g" + std::string (31, 'a');
    for (const auto& folder : { digits31, digits33, nonHex })
    {
        fs::create_directories (store / folder);
        quillmere::toolfixtures::writeBytes (store / folder / "copy.wav", { 4 });
    }

    struct Case
    {
        std::string fingerprint;
        bool found;
    };

    const Case cases[] = {
        { "", false },
        { ".", false },
        { "..", false },
        { "../x", false },
        { "/x", false },
        { (root / "x").string(), false },
        { digits31, false },
        { digits33, false },
        { nonHex, false },
        { stored.fingerprint, true },
        { upper, true },
    };

    for (const auto& c : cases)
    {
        const auto found = findStoredSource (store, c.fingerprint);
        EXPECT_EQ (found.has_value(), c.found) << c.fingerprint;
        if (found.has_value())
        {
            EXPECT_EQ (*found, stored.path);
        }
    }

    EXPECT_FALSE (findStoredSource ({}, stored.fingerprint).has_value());

    // Hidden entries, folders and FIFOs are never the copy; a regular file after them is.
    const auto finalFolder = store / stored.fingerprint;
    fs::remove (stored.path);
    quillmere::toolfixtures::writeBytes (finalFolder / ".partial.wav", { 5 });
    fs::create_directories (finalFolder / "sub");
    ASSERT_EQ (::mkfifo ((finalFolder / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE (findStoredSource (store, stored.fingerprint).has_value());
    quillmere::toolfixtures::writeBytes (finalFolder / "Real.wav", { 6 });
    EXPECT_EQ (findStoredSource (store, stored.fingerprint), finalFolder / "Real.wav");
}

// A load's new copy stays unconfirmed until the load keeps it. Discarding removes it, unless
// someone else found it meanwhile (and so took it over) or the folder at its name is no
// longer the one that was made.
TEST_F (InstanceSourceStoreTest, ANewCopyIsDiscardedOnlyWhenNobodyElseTookIt)
{
    const auto bytes = someBytes (3000, 7);
    const std::vector<std::string> marked { kUnconfirmedCopyMarker, "Kick.wav" };
    const std::vector<std::string> ordinary { "Kick.wav" };

    struct Case
    {
        const char* what;
        std::function<void (NewStoredCopy&, const StoredSource&)> then;
        std::vector<std::string> left; // in the fingerprint's folder afterwards; empty when gone
    };

    const std::vector<Case> cases {
        { "discarded", [] (NewStoredCopy& copy, const StoredSource&) { copy.discard(); }, {} },
        { "destroyed unkept", [] (NewStoredCopy& copy, const StoredSource&) { const NewStoredCopy last (std::move (copy)); }, {} },
        { "kept", [] (NewStoredCopy& copy, const StoredSource&) { copy.keep(); copy.discard(); }, ordinary },
        { "found meanwhile",
          [this] (NewStoredCopy& copy, const StoredSource& stored) {
              EXPECT_EQ (findStoredSource (store, stored.fingerprint), stored.path);
              copy.discard();
          },
          ordinary },
        { "stored again meanwhile",
          [this, &bytes] (NewStoredCopy& copy, const StoredSource& stored) {
              NewStoredCopy second;
              EXPECT_EQ (storeSourceBytes (store, bytes, "Other.wav", &second).path, stored.path);
              EXPECT_FALSE (second.isHeld());
              copy.discard();
          },
          ordinary },
        { "replaced by another new copy",
          [this] (NewStoredCopy& copy, const StoredSource& stored) {
              // Another writer's unconfirmed folder at the same name, after this one went.
              fs::rename (store / stored.fingerprint, root / "moved");
              fs::create_directory (store / stored.fingerprint);
              quillmere::toolfixtures::writeBytes (store / stored.fingerprint / "Kick.wav", { 1 });
              quillmere::toolfixtures::writeBytes (store / stored.fingerprint / kUnconfirmedCopyMarker, {});
              copy.discard();
              EXPECT_EQ (entryNames (root / "moved"), (std::vector<std::string> { kUnconfirmedCopyMarker, "Kick.wav" }));
          },
          marked },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::error_code ignored;
        fs::remove_all (store, ignored);
        fs::remove_all (root / "moved", ignored);

        NewStoredCopy copy;
        const auto stored = storeSourceBytes (store, bytes, "Kick.wav", &copy);
        ASSERT_TRUE (copy.isHeld());
        EXPECT_EQ (entryNames (store / stored.fingerprint), marked);

        c.then (copy, stored);
        EXPECT_FALSE (copy.isHeld());

        if (c.left.empty())
        {
            EXPECT_FALSE (fs::exists (store / stored.fingerprint));
        }
        else
        {
            EXPECT_EQ (entryNames (store / stored.fingerprint), c.left);
        }

        // Nothing is left aside: besides its lock file, the store holds the fingerprint's
        // folder or nothing.
        auto names = entryNames (store);
        std::erase (names, std::string (kStoreLockName));
        EXPECT_EQ (names, c.left.empty() ? std::vector<std::string> {} : std::vector<std::string> { stored.fingerprint });
    }

    // Without a request, or when the copy exists, nothing is unconfirmed.
    fs::remove_all (store);
    const auto plainCopy = storeSourceBytes (store, bytes, "Kick.wav");
    EXPECT_EQ (entryNames (store / plainCopy.fingerprint), ordinary);
}

TEST_F (InstanceSourceStoreTest, SourcesThatCannotBeReadAreRefusedWithoutBlocking)
{
    const auto fifo = root / "pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    fs::create_directories (root / "folder.wav");

    // A FIFO without a writer or /dev/zero would hang a blind open or read: the CTest time-out
    // catches that.
    for (const fs::path& path : { root / "missing.wav", fifo, fs::path ("/dev/zero"), root / "folder.wav", fs::path() })
    {
        EXPECT_EQ (formatErrorOf ([&] { storeSourceFile (store, path, ""); }), "the source audio can't be read") << path;
        EXPECT_EQ (formatErrorOf ([&] { storeSource (store, std::string (64, 'a'), 1, "x", path); }),
                   "the source audio can't be read") << path;
    }

    EXPECT_FALSE (fs::exists (store) && ! fs::is_empty (store));
}

TEST_F (InstanceSourceStoreTest, ACopyThatDoesNotMatchItsSha256IsRefusedAndLeavesNothing)
{
    const auto bytes = someBytes (2000, 6);
    const auto source = root / "Changing.wav";
    quillmere::toolfixtures::writeBytes (source, bytes);
    const auto otherSha256 = storeSourceBytes (root / "scratch", someBytes (2000, 7), "x").sha256;
    const auto realSha256 = sha256sumOf (source);

    struct Case
    {
        std::string sha256;
        SourceOrigin origin;
    };

    auto upperReal = realSha256;
    std::transform (upperReal.begin(), upperReal.end(), upperReal.begin(), [] (char c) { return static_cast<char> (std::toupper (c)); });

    const Case cases[] = {
        { otherSha256, source },
        { otherSha256, std::span<const std::uint8_t> (bytes) },
        { "", source },
        { realSha256.substr (0, 63), source },
        { realSha256 + "0", source },
        { realSha256.substr (0, 32), std::span<const std::uint8_t> (bytes) },
        { "../../" + realSha256.substr (6), std::span<const std::uint8_t> (bytes) },
        { "z" + realSha256.substr (1), source },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (formatErrorOf ([&] { storeSource (store, c.sha256, 2000, "x", c.origin); }),
                   "the source audio couldn't be kept") << c.sha256;
        EXPECT_TRUE (! fs::exists (store) || fs::is_empty (store)) << c.sha256;
        EXPECT_TRUE (fs::exists (root / "Changing.wav"));
    }

    // The one digest of any case that is right: kept under the lower-case fingerprint.
    const auto stored = storeSource (store, upperReal, 2000, "x", source);
    EXPECT_EQ (stored.sha256, realSha256);
    EXPECT_EQ (stored.path, store / realSha256.substr (0, 32) / "x.wav");
}

// A save tells a full disk or an unwritable folder from the reason a refusal carries, so the
// reason must be the system's own for the step that failed: the store folder's when it cannot
// be made (its temporary folder then fails only for want of it), and none when the failure set
// no errno, whatever an earlier call left there.
TEST_F (InstanceSourceStoreTest, ARefusalCarriesTheReasonOfTheStepThatFailed)
{
    const auto bytes = someBytes (1000, 9);

    // A file of a page whose reads end after a few bytes, as of a file that shrank after it was
    // opened: a copy cut short, with no errno from the read.
    const auto shortFile = root / "Shrinking.wav";
    quillmere::toolfixtures::writeBytes (shortFile, someBytes (4096, 10));
    {
        const quillmere::fixtures::ShrunkFile shrunk (100);
        std::array<char, 4096> buffer {};
        ASSERT_EQ (RegularFile (shortFile).readAt (0, buffer.data(), buffer.size()), 100u) << "the reads are not cut";
    }

    struct Case
    {
        const char* what;
        std::function<void()> store;
        std::error_code cause;
    };

    const Case cases[] = {
        // mkdir finds the link itself at the store folder's name; inside it, the path leads
        // nowhere.
        { "the store folder is a link to nowhere",
          [&] {
              fs::create_directory_symlink (root / "missing" / "deeper", store);
              storeSourceBytes (store, bytes, "Kick.wav");
          },
          std::make_error_code (std::errc::file_exists) },
        { "the copy is cut short, which sets no errno",
          [&] {
              const quillmere::fixtures::ShrunkFile shrunk (100);
              errno = ENOSPC; // left by an earlier failure
              storeSource (store, std::string (64, 'a'), 4096, "Shrinking.wav", shortFile);
          },
          {} },
        { "the copy's flush finds no space",
          [&] {
              const quillmere::durability::DurabilityRecorder recorder (0, ENOSPC);
              storeSourceBytes (store, bytes, "Kick.wav");
          },
          std::make_error_code (std::errc::no_space_on_device) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::error_code ignored;
        fs::remove_all (store, ignored);

        std::string message;
        std::error_code cause;

        try
        {
            c.store();
        }
        catch (const quillmere::FormatError& error)
        {
            message = error.what();
            cause = systemCauseOf (error);
        }

        EXPECT_EQ (message, "the source audio couldn't be kept");
        EXPECT_EQ (cause, c.cause) << cause.message();
        EXPECT_TRUE (! fs::exists (store) || fs::is_empty (store));
    }
}

TEST_F (InstanceSourceStoreTest, WithoutAStoreFolderNothingIsWritten)
{
    const auto bytes = someBytes (10, 8);
    EXPECT_EQ (formatErrorOf ([&] { storeSourceBytes ({}, bytes, "Kick.aif"); }), kNoStoreFolderMessage);
}

TEST_F (InstanceSourceStoreTest, WritersRacingForOneFingerprintShareOneCopy)
{
    constexpr int kWriters = 8;

    for (std::uint32_t round = 0; round < 6; ++round)
    {
        const auto bytes = someBytes (200000 + round, 100 + round);
        std::vector<fs::path> paths (kWriters);
        std::vector<std::string> errors (kWriters);
        std::atomic<int> waiting { kWriters };
        std::vector<std::thread> writers;

        for (int i = 0; i < kWriters; ++i)
        {
            writers.emplace_back ([&, i]
            {
                for (--waiting; waiting.load() > 0;)
                    std::this_thread::yield();

                try
                {
                    paths[std::size_t (i)] = storeSourceBytes (store, bytes, "Writer " + std::to_string (i)).path;
                }
                catch (const std::exception& error)
                {
                    errors[std::size_t (i)] = error.what();
                }
            });
        }

        for (auto& writer : writers)
            writer.join();

        for (int i = 0; i < kWriters; ++i)
        {
            EXPECT_EQ (errors[std::size_t (i)], "") << round;
            EXPECT_EQ (paths[std::size_t (i)], paths[0]) << round;
        }

        EXPECT_EQ (quillmere::toolfixtures::readBytes (paths[0]), bytes);
        EXPECT_EQ (entryNames (paths[0].parent_path()).size(), 1u);

        for (const auto& name : entryNames (store))
            EXPECT_NE (name.front(), '.') << "temporary folder left: " << name;

        EXPECT_EQ (entryNames (store).size(), round + 1);
    }
}

} // namespace
