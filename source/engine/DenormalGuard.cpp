// Scoped flush-to-zero for the engine's render.
#include "engine/DenormalGuard.h"

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define QUILLMERE_HAS_SSE_CONTROL 1
#else
 #define QUILLMERE_HAS_SSE_CONTROL 0
#endif

namespace quillmere
{

namespace
{
constexpr std::uint32_t kFlushToZero = 0x8000u;      // FTZ, bit 15 of MXCSR
constexpr std::uint32_t kDenormalsAreZero = 0x0040u; // DAZ, bit 6 of MXCSR
}

std::uint32_t DenormalGuard::controlWord() noexcept
{
#if QUILLMERE_HAS_SSE_CONTROL
    return _mm_getcsr();
#else
    return 0;
#endif
}

DenormalGuard::DenormalGuard() noexcept
    : savedControlWord (controlWord())
{
#if QUILLMERE_HAS_SSE_CONTROL
    _mm_setcsr (savedControlWord | kFlushToZero | kDenormalsAreZero);
#endif
}

DenormalGuard::~DenormalGuard()
{
#if QUILLMERE_HAS_SSE_CONTROL
    _mm_setcsr (savedControlWord);
#endif
}

} // namespace quillmere
