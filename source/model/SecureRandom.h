// Random bytes from the operating system's cryptographic generator, for identifiers and
// tokens that must be unpredictable and never repeat between processes or threads.
#pragma once

#include <cstddef>

namespace quillmere
{

// Fills the buffer with bytes from the kernel's cryptographic generator. Blocks only
// until the kernel's pool is first initialised, early at boot. Throws std::system_error
// when the generator cannot be read; there is deliberately no weaker fallback. Any thread.
void fillSecureRandom (void* buffer, std::size_t size);

} // namespace quillmere
