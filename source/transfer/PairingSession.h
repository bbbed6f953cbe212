// One pairing session: the id and token a phone learns from the QR code, the adapters it may
// send to, and the status the transfer panel polls.
#pragma once

#include "transfer/TransferRecords.h"
#include "transfer/TransferStatus.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tsl
{

struct SessionStatus
{
    std::string status;
    std::string lastArtifactId;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    int importedCount = 0;
    bool duplicate = false;
    bool ended = false; // cancelled or expired; status then says which
};

// Shared between the receiver thread (which handles requests) and the message thread (which
// polls snapshot and may cancel). The fields above `mutex` are fixed once the session is
// handed out; `cancelled` is atomic so that cancelling never waits for the receiver thread.
struct Session
{
    std::string id;               // 32 lower-case hex digits
    std::string token;            // 64 lower-case hex digits
    std::string interfaceAddress; // dotted IPv4
    int port = 0;
    std::int64_t deadline = 0;    // monotonic nanoseconds (monotonicNanos)
    std::vector<Adapter> adapters;
    std::atomic<bool> cancelled { false };

    mutable std::mutex mutex; // guards the fields below
    std::string status { kWaitingStatus };
    std::string lastArtifactId;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    int importedCount = 0; // every import, duplicate or not
    bool duplicate = false;

    // "tslsync://pair?v=1&host=…&port=…&session=…&token=…"; every part is digits, dots
    // or hex, so nothing needs escaping. Any thread.
    std::string pairingUrl() const;

    // The guarded fields in one copy; an ended session reports "Receive cancelled" or
    // "Pairing expired. Start Receive again." even before the receiver drops it. Any thread.
    SessionStatus snapshot() const;

    // Any thread.
    void setStatus (const std::string& text, std::int64_t done, std::int64_t total);

    // Cancelled, or the monotonic clock has reached the deadline. Any thread.
    bool hasEnded() const;
    bool hasExpired() const;
};

// The monotonic clock in nanoseconds: session deadlines never move with the wall clock.
std::int64_t monotonicNanos();

} // namespace tsl
