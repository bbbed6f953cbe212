// Linux layer: the receiver's TCP sockets over POSIX calls. Every send passes MSG_NOSIGNAL:
// a peer that leaves early must fail one write, never raise SIGPIPE, whose default action
// would end the host. The process's SIGPIPE disposition belongs to the host and is never
// touched. One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tsl
{

class StreamSocket
{
public:
    enum class Wait
    {
        ready,
        timedOut,
        failed,
    };

    enum class ReadKind
    {
        data,
        endOfStream,
        wouldBlock,
        error,
    };

    struct ReadResult
    {
        ReadKind kind = ReadKind::error;
        std::size_t count = 0; // bytes read, for ReadKind::data
    };

    StreamSocket() = default;
    ~StreamSocket();

    StreamSocket (StreamSocket&& other) noexcept;
    StreamSocket& operator= (StreamSocket&& other) noexcept;
    StreamSocket (const StreamSocket&) = delete;
    StreamSocket& operator= (const StreamSocket&) = delete;

    // A non-blocking listener bound to the dotted IPv4 address on a port the system picks,
    // so that accepting under a mutex never blocks. None when any step fails.
    static std::optional<StreamSocket> listenOn (const std::string& address);

    // The next waiting connection, non-blocking and close-on-exec, or none.
    std::optional<StreamSocket> accept();

    bool isOpen() const noexcept { return descriptor >= 0; }
    int localPort() const;

    // Waits up to timeoutMs; a signal that interrupts the wait resumes it with the time left.
    Wait waitReadable (int timeoutMs) const;
    Wait waitWritable (int timeoutMs) const;

    // Reads what is there, up to maxBytes, without waiting for more.
    ReadResult read (void* buffer, std::size_t maxBytes);

    // Sends without waiting; returns the bytes taken, or -1 (a peer gone, a full buffer).
    ssize_t send (const void* data, std::size_t size);

    // The peer's dotted IPv4 address, empty when unknown.
    std::string peerAddress() const;

    // No more bytes from this side; the peer reads the end of the stream.
    void shutdownWrite();
    void close();

private:
    explicit StreamSocket (int fd) noexcept : descriptor (fd) {}
    Wait waitFor (short events, int timeoutMs) const;

    int descriptor = -1;
};

} // namespace tsl
