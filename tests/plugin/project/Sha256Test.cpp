// SHA-256 of bytes and files against sha256sum, at the padding and block boundaries.
#include "plugin/project/Sha256.h"

#include "plugin/ToolFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace quillmere::plugin;
namespace fs = std::filesystem;

// The process id in the name keeps concurrent test runs apart, and leftovers from an earlier run
// are removed first.
fs::path scratchFolder (const std::string& name)
{
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch"
                      / ("Sha256-" + name + "-" + std::to_string (getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

std::string sha256sumOf (const fs::path& file)
{
    // The path is wrapped in single quotes for the shell. A path holding a single quote would
    // break the command.
    const auto command = "sha256sum -b '" + file.string() + "'";
    auto* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return {};

    // 65 zeroed bytes hold the 64 hex digits with room to spare. Only the count actually read is
    // returned, so a failed command gives a short string that the size assertion catches.
    char text[65] = {};
    const auto read = std::fread (text, 1, 64, pipe);
    pclose (pipe);
    return std::string (text, read);
}

std::string patternBytes (std::size_t size)
{
    std::string bytes (size, '\0');
    // (i * 131) & 0xff alone would repeat every 256 bytes. The i / 251 term shifts the pattern as
    // i grows, so blocks of a long input differ.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char ((i * 131 + i / 251 + 17) & 0xff);
    return bytes;
}

TEST (Sha256, BytesAndFilesAgreeWithSha256sumAtEveryBoundary)
{
    const auto folder = scratchFolder ("table");

    struct Case
    {
        const char* name;
        std::string bytes;
    };

    // Padding appends 0x80 and an 8-byte length. At 55 bytes that makes exactly 64, one block. At
    // 56 it spills into a second block. The two largest cases sit at and just past 1,048,576
    // bytes, the block size named for reading files.
    const Case cases[] = {
        { "empty", {} },
        { "abc", "abc" },
        { "55 bytes: one block, length fits", patternBytes (55) },
        { "56 bytes: length needs a second block", patternBytes (56) },
        { "63 bytes", patternBytes (63) },
        { "64 bytes: one whole block", patternBytes (64) },
        { "one file block", patternBytes (1'048'576) },
        { "one file block and a byte", patternBytes (1'048'577) },
    };

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);

        const auto file = folder / ("input-" + std::to_string (i));
        quillmere::toolfixtures::writeText (file, c.bytes);

        const auto expected = sha256sumOf (file);
        ASSERT_EQ (expected.size(), 64u);

        EXPECT_EQ (toHex (sha256OfBytes (c.bytes.data(), c.bytes.size())), expected);
        // sha256OfFile already gives hex text, while sha256OfBytes gives a digest that toHex
        // converts.
        EXPECT_EQ (sha256OfFile (file), expected);
    }

    fs::remove_all (folder);
}

TEST (Sha256, StandardDigestsOfTheEmptyMessageAndAbc)
{
    EXPECT_EQ (toHex (sha256OfBytes ("", 0)),
               "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (toHex (sha256OfBytes ("abc", 3)),
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST (Sha256, PiecesOfAnySizeHashLikeTheWhole)
{
    const auto bytes = patternBytes (5000);
    const auto whole = sha256OfBytes (bytes.data(), bytes.size());

    // Piece sizes straddle the 64-byte block and the 55/56 padding edge, so buffered partial
    // blocks are joined across many update calls.
    for (const std::size_t piece : { 1u, 7u, 55u, 63u, 64u, 65u, 129u, 4999u })
    {
        SCOPED_TRACE (piece);
        Sha256 hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            hash.update (bytes.data() + at, std::min (piece, bytes.size() - at));
        EXPECT_EQ (hash.finish(), whole);
    }
}

// The running hash takes the processor's SHA instructions where it has them; the portable
// compression function, padded here by hand, must give the same digests on any processor.
TEST (Sha256, PortableCompressionAgreesWithTheRunningHash)
{
    for (const std::size_t length : { 0u, 55u, 56u, 64u, 1000u, 100000u })
    {
        SCOPED_TRACE (length);
        auto message = patternBytes (length);
        const auto expected = sha256OfBytes (message.data(), message.size());

        // Hand padding: one 0x80 byte, zeros until the length is 56 mod 64, then the bit count as
        // 8 big-endian bytes. For example, 56 bytes become 57, are padded to 120, and end at 128,
        // two blocks.
        const std::uint64_t bits = std::uint64_t (length) * 8u;
        message.push_back (char (0x80));
        while (message.size() % 64 != 56)
            message.push_back ('\0');
        for (int shift = 56; shift >= 0; shift -= 8)
            message.push_back (char ((bits >> shift) & 0xff));

        // SHA-256's standard initial hash values.
        std::array<std::uint32_t, 8> words { 0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                             0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u };
        for (std::size_t at = 0; at < message.size(); at += 64)
            sha256Transform (words, reinterpret_cast<const std::uint8_t*> (message.data() + at));

        Sha256Digest digest {};
        // Each 32-bit word is written most significant byte first, as the SHA-256 output order
        // requires.
        for (std::size_t i = 0; i < 8; ++i)
            for (std::size_t j = 0; j < 4; ++j)
                digest[4 * i + j] = std::uint8_t (words[i] >> (24 - 8 * j));

        EXPECT_EQ (digest, expected);
    }
}

TEST (Sha256, FilesThatCannotBeReadGiveNone)
{
    const auto folder = scratchFolder ("unreadable");

    // A path that does not exist gives nullopt rather than an exception.
    EXPECT_EQ (sha256OfFile (folder / "missing.wav"), std::nullopt);
    // A folder opens for reading on Linux but every read fails.
    EXPECT_EQ (sha256OfFile (folder), std::nullopt);

    fs::remove_all (folder);
}

TEST (Sha256, FingerprintIsTheFirst32Characters)
{
    const auto text = toHex (sha256OfBytes ("abc", 3));
    // 32 hex characters, the first half of the 64-digit digest.
    EXPECT_EQ (fingerprintOf (text), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ (fingerprintOf (text), text.substr (0, 32));
}

} // namespace
