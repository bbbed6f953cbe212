// Makes a file look as if it shrank after it was opened: while a limit is set, every
// positioned read in this test program ends at that byte. Include it in one file of a test
// program only; it replaces the C library's pread for the whole program.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace quillmere::fixtures
{

inline std::atomic<std::int64_t> readLimit { -1 };

// Sets the limit for its lifetime.
struct ShrunkFile
{
    explicit ShrunkFile (std::int64_t bytes) { readLimit = bytes; }
    ~ShrunkFile() { readLimit = -1; }
    ShrunkFile (const ShrunkFile&) = delete;
    ShrunkFile& operator= (const ShrunkFile&) = delete;
};

} // namespace quillmere::fixtures

extern "C" ssize_t pread (int descriptor, void* destination, size_t count, off_t offset)
{
    using Pread = ssize_t (*) (int, void*, size_t, off_t);
    static const auto realPread = reinterpret_cast<Pread> (dlsym (RTLD_NEXT, "pread"));
    const auto limit = quillmere::fixtures::readLimit.load();

    if (limit >= 0)
    {
        if (offset >= limit)
            return 0;

        count = std::min<size_t> (count, static_cast<size_t> (limit - offset));
    }

    return realPread (descriptor, destination, count, offset);
}
