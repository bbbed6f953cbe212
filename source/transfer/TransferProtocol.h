// The receiver's request handler: one HTTP/1.1 request per connection, answered with one
// JSON response. Receiver thread only.
#pragma once

#include "transfer/StreamSocket.h"
#include "transfer/TransferRecords.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tsl
{

class Receiver;

// Reads one request from an accepted connection, answers it and leaves the socket to be
// closed by the caller. Never throws; every failure becomes an error answer, and an answer
// sent before the whole request was read is followed by a drain of up to 2 s, so the sender
// reads the answer instead of a reset. A peer whose head stalled (silence, a trickle past the
// head's 5 s, the end of its stream) has nothing in flight and is closed at once; a head
// refused for the bytes it holds (too large, a bad byte) is still drained. An import the
// receiver's stop ended is answered 410 "Receiver closed".
void handleConnection (Receiver& receiver, StreamSocket& socket);

// How many drains have started in this process. Any thread; for tests.
std::uint64_t drainsStarted();

// "HTTP/1.1 <status> Result", the fixed headers, and the JSON on one line.
void writeJsonResponse (StreamSocket& socket, int status, const Json& json);

// Writes every byte, waiting at most 1000 ms for writability before each write; stops
// silently when the peer is gone or stops reading.
void writeAll (StreamSocket& socket, std::string_view text);

// 1 to 12 decimal digits; anything else throws HttpError 400 "Invalid Content-Length".
std::int64_t parseContentLength (std::string_view text);

} // namespace tsl
