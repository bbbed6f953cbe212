// Linux layer: the name the receiver gives itself to senders, from gethostname.
#include "transfer/NetworkHostName.h"

#include <unistd.h>

namespace tsl
{

std::string localHostName()
{
    // HOST_NAME_MAX is 64 on Linux; the extra byte keeps a cut-off name terminated.
    char name[256] {};
    if (::gethostname (name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace tsl
