// Identifiers: text form, parsing and random drawing from many threads at once.
#include "model/Uuid.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{

// Every hex digit appears in each half, reversed in the second, so a swapped byte or nibble shows
// in the text form.
const Uuid kSample { { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                       0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10 } };

TEST (Uuid, WritesUpperCaseGroupsAndReadsEitherCase)
{
    EXPECT_EQ (kSample.toString(), "01234567-89AB-CDEF-FEDC-BA9876543210");
    EXPECT_EQ (Uuid::parse ("01234567-89AB-CDEF-FEDC-BA9876543210"), kSample);
    EXPECT_EQ (Uuid::parse ("01234567-89ab-cdef-fedc-ba9876543210"), kSample);
    EXPECT_EQ (Uuid::parse ("01234567-89aB-CdEf-FeDc-bA9876543210"), kSample);
    EXPECT_EQ (Uuid {}.toString(), "00000000-0000-0000-0000-000000000000");
}

TEST (Uuid, RefusesEveryOtherForm)
{
    const char* const refused[] = {
        "",
        "01234567-89AB-CDEF-FEDC-BA987654321",              // 35 characters
        "01234567-89AB-CDEF-FEDC-BA98765432100",            // 37 characters
        "0123456-789AB-CDEF-FEDC-BA9876543210",             // a dash moved
        "01234567-89AB-CDEF-FEDCB-A9876543210",             // a dash moved
        "01234567-89AB-CDEF-FEDC-BA987654321g",             // not a digit
        "01234567-89AB-CDEF-FEDC-BA98765432+1",             // a sign
        "01234567089AB-CDEF-FEDC-BA9876543210",             // a digit for a dash
        "0123456789ABCDEFFEDCBA9876543210XXXX",             // no dashes
        "{01234567-89AB-CDEF-FEDC-BA9876543210}",           // braces
        "{1234567-89AB-CDEF-FEDC-BA987654321}",             // braces within 36 characters
        " 01234567-89AB-CDEF-FEDC-BA9876543210",            // a leading space
        " 1234567-89AB-CDEF-FEDC-BA9876543210",             // a space within 36 characters
        "01234567-89AB-CDEF-FEDC-BA987654321 ",             // a trailing space
        "0x234567-89AB-CDEF-FEDC-BA9876543210",
    };

    for (const auto* text : refused)
        EXPECT_FALSE (Uuid::parse (text).has_value()) << '"' << text << '"';

    // A 36-character string whose last character is NUL. The explicit length keeps the NUL, which
    // a plain C string would cut off at 35 characters.
    EXPECT_FALSE (Uuid::parse (std::string ("01234567-89AB-CDEF-FEDC-BA987654321\0", 36)).has_value());
}

TEST (Uuid, RandomIdsFromManyThreadsAreDistinctVersionFourIds)
{
    constexpr int kThreads = 16;
    constexpr int kPerThread = 2000;

    std::vector<std::vector<Uuid>> drawn (kThreads);
    // Holds every thread until all have arrived, so the calls to Uuid::random overlap as much as
    // possible.
    std::latch startTogether (kThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([&, t]
        {
            startTogether.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i)
                drawn[static_cast<std::size_t> (t)].push_back (Uuid::random());
        });

    for (auto& thread : threads)
        thread.join();

    std::set<std::string> texts;

    for (const auto& ids : drawn)
    {
        for (const auto& id : ids)
        {
            const auto text = id.toString();
            ASSERT_EQ (text.size(), 36u);
            // Position 14 starts the third group and must hold version 4. Position 19 starts the
            // fourth group and must hold a variant digit from 8 to B.
            EXPECT_EQ (text[14], '4') << text;
            EXPECT_NE (std::string ("89AB").find (text[19]), std::string::npos) << text;
            EXPECT_EQ (Uuid::parse (text), id);
            texts.insert (text);
        }
    }

    // The set drops repeats, so a size of 32000 means no two threads or draws produced the same
    // identifier.
    EXPECT_EQ (texts.size(), static_cast<std::size_t> (kThreads * kPerThread));
}

} // namespace
} // namespace quillmere
