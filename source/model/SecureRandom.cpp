// Linux layer over getrandom(2).
#include "model/SecureRandom.h"

#include <cerrno>
#include <system_error>

#include <sys/random.h>

namespace quillmere
{

void fillSecureRandom (void* buffer, std::size_t size)
{
    auto* next = static_cast<unsigned char*> (buffer);
    auto remaining = size;

    // A read may be cut short by a signal or, for large requests, by the kernel's limit
    // per call; both simply continue where they stopped.
    while (remaining > 0)
    {
        const auto got = ::getrandom (next, remaining, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            throw std::system_error (errno, std::generic_category(), "secure random unavailable");
        }

        next += got;
        remaining -= static_cast<std::size_t> (got);
    }
}

} // namespace quillmere
