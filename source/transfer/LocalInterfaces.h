// The local network as the receiver sees it: the interfaces a phone can reach this computer
// on, the address of the default route, and the private-address test. Any thread.
#pragma once

#include "transfer/TransferRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl
{

// Up Ethernet and Wi-Fi interfaces with a private IPv4 address, one entry per address, in
// the order the system lists them. Empty on any failure.
std::vector<LocalInterface> listLocalInterfaces();

// The dotted IPv4 address this computer would send from over its default route, found by
// connecting a UDP socket (which sends nothing) to 192.0.2.1 port 9 and asking for its local
// address. None on any failure, or when the system leaves the address unset (0.0.0.0).
std::optional<std::string> defaultRouteAddress();

// Dotted decimal with exactly four parts, no leading zeros, in 10/8, 172.16/12 or 192.168/16.
bool isPrivateIPv4 (std::string_view text);

} // namespace tsl
