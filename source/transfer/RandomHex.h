// Random identifiers for sessions, tokens and temporary names. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace tsl
{

// 2 × byteCount lower-case hex digits from the system's cryptographic generator.
// Throws Error "Secure random unavailable".
std::string randomHex (std::size_t byteCount);

} // namespace tsl
