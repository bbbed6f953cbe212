// The process's receiving end of phone transfers: one listening socket on a private IPv4
// address and the pairing sessions opened on it. Its thread accepts one connection at a
// time and handles its single request (TransferProtocol.h).
#pragma once

#include "transfer/PairingSession.h"
#include "transfer/StreamSocket.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tsl
{

// Threads: the receiver thread ("Tessalune LAN Sync") runs the accept loop, every request,
// every transfer and every import. The message thread calls shared, startSession,
// cancelSession and Session::snapshot. `mutex` guards the listener, the sessions, the
// listening address and port and the transfer folder; it is held while accepting (at most
// 10 ms a pass) and while a request looks up its session, never while a request runs.
// Messages go to JUCE's logger only.
class Receiver : private juce::Thread
{
public:
    // Starts the thread at once. Prefer shared(), which keeps one receiver per process. Only
    // tests pass verifyingStep, to hold a request while its upload is verified.
    explicit Receiver (std::function<void()> verifyingStep = {});

    // Asks the thread to stop and waits for it without a time limit, deletes the transfer
    // folder and closes the listener. The request in hand notices the stop within about
    // 100 ms wherever it is: reading, hashing, checking the package's entries or waiting for
    // the library lock; only a copy into the library that has begun runs to its end (the
    // package's size at disk speed). A stopped import files nothing. Never call it on the
    // receiver thread.
    ~Receiver() override;

    // The process-wide receiver, created on first use and alive as long as someone holds it.
    // Any thread.
    static std::shared_ptr<Receiver> shared();

    // Opens a pairing session on a private local address, listening there first when no
    // session is live. Ended sessions are dropped first, so they never block it. Throws Error with a finished sentence; a session that fails a check is
    // never inserted. Message thread (any thread but the receiver's).
    std::shared_ptr<Session> startSession (const std::string& address, std::vector<Adapter> adapters, int expirySeconds);

    // Marks the session cancelled without waiting for the receiver thread, which drops it on
    // its next pass. A null session is ignored. Any thread.
    static void cancelSession (const std::shared_ptr<Session>& session);

    // The listening port, 0 while no listener is open. Any thread.
    int listeningPort() const;

    // For the request handler, on the receiver thread:
    // the live session of that id, or null when it is unknown, cancelled or expired;
    std::shared_ptr<Session> findLiveSession (const std::string& id) const;
    // the folder that holds incoming files;
    juce::File incomingFolder() const;
    // whether the receiver is shutting down;
    bool isStopping() const { return threadShouldExit(); }
    // what is called at every block of an upload's checksum, before the stop is asked (empty
    // but in tests).
    const std::function<void()> verifyingStep;

private:
    void run() override;
    void dropEndedSessions(); // with mutex held

    mutable std::mutex mutex;
    std::optional<StreamSocket> listener;
    std::map<std::string, std::shared_ptr<Session>> sessions;
    std::string listenAddress;
    int port = 0;
    juce::File transferDir;
};

} // namespace tsl
