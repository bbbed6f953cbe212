// The engine's one source of randomness: a 64-bit xorshift generator. Every engine is built
// with seed 0, so one sound and one input always render the same output.
#pragma once

#include <cstdint>

namespace quillmere
{

// Plain state, trivially copyable; every operation is allocation-free and noexcept.
struct Xorshift64
{
    std::uint64_t state = 0;

    // Advances the state by one step (s ^= s >> 12; s ^= s << 25; s ^= s >> 27).
    void step() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
    }

    // One uniform draw u in [0, 1): advance, then scramble the state with a multiply and
    // keep the top 53 bits, so every double in the grid is reachable.
    double next() noexcept
    {
        step();
        return static_cast<double> ((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    }

    // A signed draw 2u - 1 in [-1, 1).
    double nextSigned() noexcept { return 2.0 * next() - 1.0; }
};

} // namespace quillmere
