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
// sent before the whole request was read is followed by a drain, so the sender reads the
// answer instead of a reset.
void handleConnection (Receiver& receiver, StreamSocket& socket);

// "HTTP/1.1 <status> Result", the fixed headers, and the JSON on one line.
void writeJsonResponse (StreamSocket& socket, int status, const Json& json);

// Writes every byte, waiting at most 1000 ms for writability before each write; stops
// silently when the peer is gone or stops reading.
void writeAll (StreamSocket& socket, std::string_view text);

// 1 to 12 decimal digits; anything else throws HttpError 400 "Invalid Content-Length".
std::int64_t parseContentLength (std::string_view text);

} // namespace tsl
