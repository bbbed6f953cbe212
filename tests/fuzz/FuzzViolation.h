// What a fuzz body does when one of its rules breaks, apart from the bodies so that the
// replay program can set it without the readers' headers.
#pragma once

#include <cstdlib>

namespace quillmere::fuzz
{

// The fuzzer needs a crash to keep the input; a replay records a failure naming the input.
inline void abortOnViolation (const char*)
{
    std::abort();
}

inline void (*reportViolation) (const char* rule) = abortOnViolation;

} // namespace quillmere::fuzz
