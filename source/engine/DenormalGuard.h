// Flushes denormal floats to zero for the lifetime of a scope. Filter states and smoothers
// decay through subnormal values, and each operation on one costs about a hundred times
// more on x86; the processor flushes them for the host's render, but the preview worker
// and tests call the engine directly.
#pragma once

#include <cstdint>

namespace quillmere
{

// Sets the flush-to-zero and denormals-are-zero bits of the SSE control register and
// restores the caller's register on exit. Any thread; cheap enough for every block.
class DenormalGuard
{
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();

    DenormalGuard (const DenormalGuard&) = delete;
    DenormalGuard& operator= (const DenormalGuard&) = delete;

    // The current SSE control and status register, for checks.
    static std::uint32_t controlWord() noexcept;

private:
    std::uint32_t savedControlWord = 0;
};

} // namespace quillmere
