// The receiver's sessions, listener and accept loop.
#include "transfer/Receiver.h"

#include "transfer/LocalInterfaces.h"
#include "transfer/RandomHex.h"
#include "transfer/TransferChecks.h"
#include "transfer/TransferProtocol.h"

#include <sys/stat.h>

namespace tsl
{
namespace
{

// startSession refuses a new session once 16 live ones are held; ended sessions are dropped before
// the count is taken, so they never count against it.
constexpr int kMaxSessions = 16;
// Sessions last from 1 second up to 600 seconds (10 minutes); startSession rejects anything
// outside that range.
constexpr int kMaxExpirySeconds = 600;
// Bounds how long each pass of run holds the mutex while polling the listener, and so how long
// startSession on another thread can wait for it.
constexpr int kAcceptWaitMs = 10;
constexpr int kIdlePauseMs = 20;

void log (const juce::String& message)
{
    juce::Logger::writeToLog (message);
}

} // namespace

// The thread starts before any session exists; with no listener open, each pass only drops ended
// sessions and pauses.
Receiver::Receiver (std::function<void()> step) : juce::Thread ("Tessalune LAN Sync"), verifyingStep (std::move (step))
{
    startThread();
}

// The thread is stopped first so that no request is still writing into the transfer folder when it
// is deleted; calling this on the receiver thread would wait for itself.
Receiver::~Receiver()
{
    stopThread (-1);

    std::lock_guard lock (mutex);
    if (transferDir != juce::File() && transferDir.isDirectory())
        transferDir.deleteRecursively();
    listener.reset();
}

// Only a weak reference is kept, so the receiver is destroyed when the last holder lets go. The
// static mutex makes two first callers share one instance.
std::shared_ptr<Receiver> Receiver::shared()
{
    static std::mutex creation;
    static std::weak_ptr<Receiver> current;

    std::lock_guard lock (creation);
    auto receiver = current.lock();
    if (receiver == nullptr)
    {
        receiver = std::make_shared<Receiver>();
        current = receiver;
    }
    return receiver;
}

std::shared_ptr<Session> Receiver::startSession (const std::string& address, std::vector<Adapter> adapters, int expirySeconds)
{
    require (isPrivateIPv4 (address), "Select a private local-network interface");

    const auto interfaces = listLocalInterfaces();
    require (std::any_of (interfaces.begin(), interfaces.end(), [&] (const LocalInterface& i) { return i.address == address; }),
             "Local interface is no longer available");

    require (! adapters.empty() && expirySeconds >= 1 && expirySeconds <= kMaxExpirySeconds, "Invalid session configuration");

    auto session = std::make_shared<Session>();
    session->id = randomHex (16);
    session->token = randomHex (32);
    session->interfaceAddress = address;
    session->adapters = std::move (adapters);
    // The cast comes before the multiply: 600 seconds times 1'000'000'000 overflows a 32-bit int
    // but fits easily in 64 bits.
    session->deadline = monotonicNanos() + static_cast<std::int64_t> (expirySeconds) * 1'000'000'000;

    std::lock_guard lock (mutex);
    // A session cancelled a moment ago must not hold the listener on its address until the
    // thread's next pass: choosing another network cancels and reopens at once.
    dropEndedSessions();
    require (static_cast<int> (sessions.size()) < kMaxSessions, "Too many Receive sessions");

    // A listener is only ever open on one address, and every live session shares its port.
    if (listener.has_value())
    {
        require (listenAddress == address, "Another instance is receiving on a different interface. Cancel it first.");
    }
    else
    {
        listener = StreamSocket::listenOn (address);
        require (listener.has_value(), "Cannot listen on this interface. Check the DAW's firewall permission.");
        port = listener->localPort();
        listenAddress = address;

        // The transfer folder outlives listener restarts and is created only when missing, so its
        // name stays the same while it exists.
        if (transferDir == juce::File() || ! transferDir.isDirectory())
        {
            const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("tslsync-" + juce::String (randomHex (16)));
            // Incoming files are private to this user: the shared temporary folder is not.
            require (folder.createDirectory().wasOk() && ::chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0,
                     "Cannot create transfer directory");
            transferDir = folder;
        }

        log ("LAN Sync listening on " + juce::String (address) + ":" + juce::String (port));
    }

    session->port = port;
    sessions.emplace (session->id, session);
    log ("LAN Sync session created (expires in " + juce::String (expirySeconds) + "s)");
    return session;
}

// Needs no receiver and takes no lock: the session is only flagged, and it is removed later by
// dropEndedSessions.
void Receiver::cancelSession (const std::shared_ptr<Session>& session)
{
    if (session == nullptr)
        return;

    session->cancelled.store (true);
    session->setStatus (std::string (kCancelledStatus), 0, 0);
}

int Receiver::listeningPort() const
{
    std::lock_guard lock (mutex);
    return port;
}

// The shared pointer keeps the session alive for the request even if a later pass drops it from
// the map.
std::shared_ptr<Session> Receiver::findLiveSession (const std::string& id) const
{
    std::lock_guard lock (mutex);
    const auto found = sessions.find (id);
    if (found == sessions.end() || found->second->hasEnded())
        return nullptr;
    return found->second;
}

juce::File Receiver::incomingFolder() const
{
    std::lock_guard lock (mutex);
    return transferDir;
}

// When the last session ends the listener closes and the port reads 0 again, so the next
// startSession may listen on another address.
void Receiver::dropEndedSessions()
{
    std::erase_if (sessions, [] (const auto& entry) { return entry.second->hasEnded(); });

    if (sessions.empty() && listener.has_value())
    {
        listener.reset();
        port = 0;
        listenAddress.clear();
        log ("LAN Sync listener stopped");
    }
}

void Receiver::run()
{
    while (! threadShouldExit())
    {
        std::optional<StreamSocket> connection;
        {
            std::lock_guard lock (mutex);
            dropEndedSessions();

            // The accept is non-blocking, so the lock is held for at most the 10 ms wait plus one
            // accept call.
            if (listener.has_value() && listener->waitReadable (kAcceptWaitMs) == StreamSocket::Wait::ready)
                connection = listener->accept();
        }

        if (connection.has_value() && isPrivateIPv4 (connection->peerAddress()))
        {
            // The whole request runs outside the lock. Continuing skips the pause so that
            // connections waiting in the backlog are taken at once.
            handleConnection (*this, *connection);
            continue;
        }

        // A peer outside the private ranges is closed without a reply.
        connection.reset();
        wait (kIdlePauseMs);
    }

    // Every holder of a session sees it cancelled once the thread has ended.
    std::lock_guard lock (mutex);
    for (auto& entry : sessions)
        entry.second->cancelled.store (true);
    listener.reset();
    sessions.clear();
}

} // namespace tsl
