// POSIX side of StreamSocket.
#include "transfer/StreamSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tsl
{
namespace
{

// Room for a burst of senders while the receiver serves one connection at a time.
constexpr int kListenBacklog = 64;

} // namespace

// Closes the descriptor if this object still owns one.
StreamSocket::~StreamSocket()
{
    close();
}

// The source is left holding -1, so its destructor closes nothing and each descriptor has a single
// owner.
StreamSocket::StreamSocket (StreamSocket&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1))
{
}

StreamSocket& StreamSocket::operator= (StreamSocket&& other) noexcept
{
    // Without this guard, a self-move would close the very descriptor it is meant to keep.
    if (this != &other)
    {
        close();
        descriptor = std::exchange (other.descriptor, -1);
    }
    return *this;
}

// Port 0 lets the kernel pick a free port; localPort reads it back afterwards. inet_pton accepts
// only dotted IPv4 text, so a host name fails here. On any early return the local listener's
// destructor closes the socket.
std::optional<StreamSocket> StreamSocket::listenOn (const std::string& address)
{
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (::inet_pton (AF_INET, address.c_str(), &local.sin_addr) != 1)
        return std::nullopt;

    StreamSocket listener (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (! listener.isOpen())
        return std::nullopt;

    if (::bind (listener.descriptor, reinterpret_cast<const sockaddr*> (&local), sizeof local) != 0
        || ::listen (listener.descriptor, kListenBacklog) != 0)
        return std::nullopt;

    return listener;
}

// EINTR retries the call. EAGAIN, meaning no connection is waiting, and any other error both give
// none. The flags are passed explicitly because the accepted socket does not take them from the
// listener.
std::optional<StreamSocket> StreamSocket::accept()
{
    for (;;)
    {
        const int fd = ::accept4 (descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return StreamSocket (fd);
        if (errno != EINTR)
            return std::nullopt;
    }
}

int StreamSocket::localPort() const
{
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::getsockname (descriptor, reinterpret_cast<sockaddr*> (&local), &length) != 0)
        return 0;
    // The port is stored in network byte order; 0 is returned when the query fails.
    return ntohs (local.sin_port);
}

StreamSocket::Wait StreamSocket::waitFor (short events, int timeoutMs) const
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once. If a signal arrives at 30 ms of a 100 ms wait, the next poll
    // waits only the 70 ms that are left.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        pollfd entry { descriptor, events, 0 };
        const int result = ::poll (&entry, 1, static_cast<int> (left > 0 ? left : 0));

        if (result > 0)
            return (entry.revents & POLLNVAL) != 0 ? Wait::failed : Wait::ready;
        if (result == 0)
            return Wait::timedOut;
        if (errno != EINTR)
            return Wait::failed;
    }
}

StreamSocket::Wait StreamSocket::waitReadable (int timeoutMs) const
{
    return waitFor (POLLIN, timeoutMs);
}

StreamSocket::Wait StreamSocket::waitWritable (int timeoutMs) const
{
    return waitFor (POLLOUT, timeoutMs);
}

StreamSocket::ReadResult StreamSocket::read (void* buffer, std::size_t maxBytes)
{
    for (;;)
    {
        const auto got = ::recv (descriptor, buffer, maxBytes, 0);
        if (got > 0)
            return { ReadKind::data, static_cast<std::size_t> (got) };
        if (got == 0)
            return { ReadKind::endOfStream, 0 };
        if (errno == EINTR)
            continue;
        // On a non-blocking socket, no data yet is reported as wouldBlock rather than as an error,
        // so the caller can wait and try again.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return { ReadKind::wouldBlock, 0 };
        return { ReadKind::error, 0 };
    }
}

ssize_t StreamSocket::send (const void* data, std::size_t size)
{
    for (;;)
    {
        const auto sent = ::send (descriptor, data, size, MSG_NOSIGNAL);
        // Only an interrupted send is retried; EAGAIN comes back as -1 with errno set, for the
        // caller to wait until writable.
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

std::string StreamSocket::peerAddress() const
{
    sockaddr_in peer {};
    socklen_t length = sizeof peer;
    // A peer that is not IPv4 gives an empty address.
    if (::getpeername (descriptor, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sin_family != AF_INET)
        return {};

    char text[INET_ADDRSTRLEN] {};
    if (::inet_ntop (AF_INET, &peer.sin_addr, text, sizeof text) == nullptr)
        return {};
    return text;
}

void StreamSocket::shutdownWrite()
{
    if (descriptor >= 0)
        ::shutdown (descriptor, SHUT_WR);
}

void StreamSocket::close()
{
    // The descriptor is swapped to -1 before it is closed, so a second close, or the destructor,
    // does nothing.
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}

} // namespace tsl
