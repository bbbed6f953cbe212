// Linux layer: the usable local interfaces from getifaddrs, and the address of the default
// route; and the private-address test that picks them. The kind of an interface comes
// from its AF_PACKET entry (ARPHRD_ETHER, which Wi-Fi reports too), never from
// /sys/class/net, which shows the devices of another network namespace.
#include "transfer/LocalInterfaces.h"

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace tsl
{

bool isPrivateIPv4 (std::string_view text)
{
    int parts[4] {};
    int count = 0;
    std::size_t start = 0;

    for (;;)
    {
        const auto end = std::min (text.find ('.', start), text.size());
        const auto part = text.substr (start, end - start);

        if (count == 4 || part.empty() || part.size() > 3 || ! std::all_of (part.begin(), part.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (part.size() > 1 && part.front() == '0')
            return false;

        int value = 0;
        for (const auto c : part)
            value = value * 10 + (c - '0');
        if (value > 255)
            return false;

        parts[count++] = value;
        if (end == text.size())
            break;
        start = end + 1;
    }

    if (count != 4)
        return false;

    return parts[0] == 10
        || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31)
        || (parts[0] == 192 && parts[1] == 168);
}

std::vector<LocalInterface> listLocalInterfaces()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
        return {};

    std::set<std::string> ethernetNames;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET && entry->ifa_name != nullptr)
            if (reinterpret_cast<const sockaddr_ll*> (entry->ifa_addr)->sll_hatype == ARPHRD_ETHER)
                ethernetNames.insert (entry->ifa_name);

    std::vector<LocalInterface> interfaces;
    constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr)
            continue;
        if ((entry->ifa_flags & kUp) != kUp || ethernetNames.count (entry->ifa_name) == 0)
            continue;

        char text[INET_ADDRSTRLEN] {};
        const auto& address = reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr;
        if (::inet_ntop (AF_INET, &address, text, sizeof text) != nullptr && isPrivateIPv4 (text))
            interfaces.push_back ({ entry->ifa_name, text });
    }

    ::freeifaddrs (list);
    return interfaces;
}

std::optional<std::string> defaultRouteAddress()
{
    const int probe = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return std::nullopt;

    // 192.0.2.1 is a documentation address (TEST-NET-1): nothing answers there, and connecting
    // a datagram socket only chooses a route and a source address; no packet leaves.
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons (9);
    target.sin_addr.s_addr = htonl (0xC0000201u);

    std::optional<std::string> address;
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::connect (probe, reinterpret_cast<const sockaddr*> (&target), sizeof target) == 0
        && ::getsockname (probe, reinterpret_cast<sockaddr*> (&local), &length) == 0
        && local.sin_family == AF_INET && local.sin_addr.s_addr != htonl (INADDR_ANY))
    {
        char text[INET_ADDRSTRLEN] {};
        if (::inet_ntop (AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
            address = text;
    }

    ::close (probe);
    return address;
}

} // namespace tsl
