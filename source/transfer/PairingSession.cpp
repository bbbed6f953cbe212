// The pairing session's status and URL.
#include "transfer/PairingSession.h"

#include <chrono>

namespace tsl
{

std::string Session::pairingUrl() const
{
    return "tslsync://pair?v=1&host=" + interfaceAddress + "&port=" + std::to_string (port) + "&session=" + id
         + "&token=" + token;
}

SessionStatus Session::snapshot() const
{
    SessionStatus copy;
    {
        // The guarded fields are copied in one locked section, so the snapshot never mixes two
        // updates; the end checks below need no lock.
        std::lock_guard lock (mutex);
        copy.status = status;
        copy.lastArtifactId = lastArtifactId;
        copy.bytesDone = bytesDone;
        copy.bytesTotal = bytesTotal;
        copy.importedCount = importedCount;
        copy.duplicate = duplicate;
    }

    // Cancellation wins over expiry when both hold; either way the copied status is replaced,
    // while progress and import counts keep their last values.
    if (cancelled.load())
    {
        copy.ended = true;
        copy.status = kCancelledStatus;
    }
    else if (hasExpired())
    {
        copy.ended = true;
        copy.status = kExpiredStatus;
    }
    return copy;
}

void Session::setStatus (const std::string& text, std::int64_t done, std::int64_t total)
{
    std::lock_guard lock (mutex);
    status = text;
    bytesDone = done;
    bytesTotal = total;
}

bool Session::hasExpired() const
{
    // Reaching the deadline exactly already counts as expired.
    return monotonicNanos() >= deadline;
}

std::int64_t monotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Session::hasEnded() const
{
    // Reads no guarded field, so it never takes the mutex.
    return cancelled.load() || hasExpired();
}

} // namespace tsl
