// The cryptographic random layer fills exactly the buffer it is given, of any size.
#include "model/SecureRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace quillmere
{
namespace
{

constexpr std::uint8_t kGuard = 0xA5;

TEST (SecureRandom, FillsSingleBytesAndLeavesTheNeighboursAlone)
{
    std::set<int> seen;

    for (int draw = 0; draw < 400; ++draw)
    {
        std::array<std::uint8_t, 3> buffer { kGuard, kGuard, kGuard };
        fillSecureRandom (&buffer[1], 1);

        EXPECT_EQ (buffer[0], kGuard);
        EXPECT_EQ (buffer[2], kGuard);
        seen.insert (buffer[1]);
    }

    // 400 uniform draws miss more than half of the 256 values with negligible chance.
    EXPECT_GT (seen.size(), 128u);
}

TEST (SecureRandom, FillsALargeBufferToItsLastByte)
{
    constexpr std::size_t kSize = 4096;
    std::vector<std::uint8_t> first (kSize + 2, 0), second (kSize + 2, 0);
    first.front() = first.back() = second.front() = second.back() = kGuard;

    fillSecureRandom (first.data() + 1, kSize);
    fillSecureRandom (second.data() + 1, kSize);

    EXPECT_EQ (first.front(), kGuard);
    EXPECT_EQ (first.back(), kGuard);
    EXPECT_NE (first, second);

    // A short read left unfilled would leave a run of zeros; no 64-byte block of random
    // bytes is all zero in practice.
    for (std::size_t block = 0; block < kSize; block += 64)
    {
        const auto begin = first.begin() + 1 + static_cast<std::ptrdiff_t> (block);
        EXPECT_TRUE (std::any_of (begin, begin + 64, [] (std::uint8_t b) { return b != 0; }))
            << "block at " << block;
    }

    const std::set<std::uint8_t> values (first.begin() + 1, first.end() - 1);
    EXPECT_GT (values.size(), 240u);
}

TEST (SecureRandom, AnEmptyRequestDoesNothing)
{
    std::uint8_t byte = kGuard;
    fillSecureRandom (&byte, 0);
    EXPECT_EQ (byte, kGuard);
}

} // namespace
} // namespace quillmere
