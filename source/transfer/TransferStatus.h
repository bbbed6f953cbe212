// The status texts a pairing session shows, said once: the request handler writes them and
// the transfer panel reads its phase from them, so a changed word changes both sides.
#pragma once

#include <string>
#include <string_view>

namespace tsl
{

inline constexpr std::string_view kWaitingStatus = "Waiting for sender...";
inline constexpr std::string_view kSenderConnectedStatus = "Sender connected. Ready to receive.";
inline constexpr std::string_view kVerifyingStatus = "Verifying...";
inline constexpr std::string_view kImportingStatus = "Importing...";
inline constexpr std::string_view kReceivedStatus = "Received";
inline constexpr std::string_view kAlreadyInLibraryStatus = "Already in library";
inline constexpr std::string_view kCancelledStatus = "Receive cancelled";
inline constexpr std::string_view kExpiredStatus = "Pairing expired. Start Receive again.";

// "Receiving " + the display name + "...", or "Receiving artifact..." without a name. Any thread.
std::string receivingStatus (std::string_view displayName);

// Where a transfer stands, as its status text says.
enum class TransferPhase
{
    none,      // no text at all
    waiting,   // waiting for a sender, or one connected and not yet sending
    receiving, // the body is arriving
    opening,   // what arrived is being verified or imported
    finished,  // received, or already in the library
    failed,    // any other text: the message of a failure, or a session that ended
};

// Any thread.
TransferPhase phaseOfStatus (std::string_view status);

} // namespace tsl
