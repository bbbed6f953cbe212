// The status texts a session shows, byte for byte, and the phase the panel reads from each.
#include "transfer/TransferStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using tsl::TransferPhase;

TEST (TransferStatus, everyTextTheSessionShowsHasItsPhase)
{
    struct Case
    {
        std::string text;
        std::string written; // the text as the code writes it
        TransferPhase phase;
    };
    // The longest display name a manifest may carry, in characters of two bytes each.
    std::string longestName;
    for (int i = 0; i < 256; ++i)
        longestName += "\xC3\xA9";

    const Case cases[] = {
        { "Waiting for sender...", std::string (tsl::kWaitingStatus), TransferPhase::waiting },
        { "Sender connected. Ready to receive.", std::string (tsl::kSenderConnectedStatus), TransferPhase::waiting },
        { "Receiving Night...", tsl::receivingStatus ("Night"), TransferPhase::receiving },
        { "Receiving artifact...", tsl::receivingStatus (""), TransferPhase::receiving },
        { "Receiving " + longestName + "...", tsl::receivingStatus (longestName), TransferPhase::receiving },
        { "Verifying...", std::string (tsl::kVerifyingStatus), TransferPhase::opening },
        { "Importing...", std::string (tsl::kImportingStatus), TransferPhase::opening },
        { "Received", std::string (tsl::kReceivedStatus), TransferPhase::finished },
        { "Already in library", std::string (tsl::kAlreadyInLibraryStatus), TransferPhase::finished },
        { "Receive cancelled", std::string (tsl::kCancelledStatus), TransferPhase::failed },
        { "Pairing expired. Start Receive again.", std::string (tsl::kExpiredStatus), TransferPhase::failed },
        // Failures show their own message; some begin like a progress text but are none.
        { "Receiver closed", "Receiver closed", TransferPhase::failed },
        { "Transfer timed out", "Transfer timed out", TransferPhase::failed },
        { "Checksum mismatch. Please send again.", "Checksum mismatch. Please send again.", TransferPhase::failed },
        { "Received project could not be saved", "Received project could not be saved", TransferPhase::failed },
        { "", "", TransferPhase::none },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.written, c.text);
        EXPECT_EQ (tsl::phaseOfStatus (c.text), c.phase) << c.text;
    }
}

} // namespace
