// The phase a status text stands for.
#include "transfer/TransferStatus.h"

namespace tsl
{
namespace
{

// Every progress text begins with this, whatever name follows.
constexpr std::string_view kReceivingPrefix = "Receiving";

} // namespace

// With a display name of "Song" this gives "Receiving Song...".
std::string receivingStatus (std::string_view displayName)
{
    if (displayName.empty())
        return std::string (kReceivingPrefix) + " artifact...";

    std::string text (kReceivingPrefix);
    text.append (" ").append (displayName).append ("...");
    return text;
}

// Any text that begins with "Receiving", whatever follows, reads as receiving. The cancelled and
// expired texts match no case here, so they read as failed.
TransferPhase phaseOfStatus (std::string_view status)
{
    if (status.empty())
        return TransferPhase::none;
    if (status == kWaitingStatus || status == kSenderConnectedStatus)
        return TransferPhase::waiting;
    if (status.starts_with (kReceivingPrefix))
        return TransferPhase::receiving;
    if (status == kVerifyingStatus || status == kImportingStatus)
        return TransferPhase::opening;
    if (status == kReceivedStatus || status == kAlreadyInLibraryStatus)
        return TransferPhase::finished;
    return TransferPhase::failed;
}

} // namespace tsl
