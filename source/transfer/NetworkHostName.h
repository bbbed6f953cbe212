// The name this computer has on the local network, which the receiver gives senders. Any
// thread.
#pragma once

#include <string>

namespace tsl
{

// This computer's network host name, empty when the system will not say.
std::string localHostName();

} // namespace tsl
