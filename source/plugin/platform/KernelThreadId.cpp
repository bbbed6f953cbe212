// Linux: gettid.
#include "plugin/platform/KernelThreadId.h"

#include <unistd.h>

namespace quillmere::plugin
{

std::uint64_t kernelThreadId() noexcept
{
    // gettid cannot fail, and its positive pid_t survives the widening cast unchanged.
    return static_cast<std::uint64_t> (gettid());
}

} // namespace quillmere::plugin
