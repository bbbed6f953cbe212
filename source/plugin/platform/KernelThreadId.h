// The kernel's id of the calling thread, as shown by ps, top and gdb.
#pragma once

#include <cstdint>

namespace quillmere::plugin
{

// Any thread.
std::uint64_t kernelThreadId() noexcept;

} // namespace quillmere::plugin
