// One request per connection: the head read byte by byte, the checks in their fixed order,
// the body streamed into a private incoming file, checked and handed to an adapter.
#include "transfer/TransferProtocol.h"

#include "transfer/Receiver.h"
#include "transfer/NetworkHostName.h"
#include "transfer/RandomHex.h"
#include "transfer/TransferChecks.h"
#include "transfer/TransferStatus.h"

#include "model/AsciiFolding.h"
#include "model/FormatError.h"
#include "plugin/platform/AppFolders.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tsl
{
namespace
{

// Carries the HTTP status to answer with. handle() catches it before any other exception, so its
// status is kept; any other exception is answered 422, or 410 when it is Stopped.
class HttpError : public Error
{
public:
    HttpError (int statusCode, const std::string& message) : Error (message), status (statusCode) {}
    int status;
};

// Monotonic nanoseconds. The head must be complete within 5 s of the Connection's construction.
// The idle deadline is pushed 5 s ahead by every byte or chunk that arrives.
constexpr std::int64_t kNanosPerMs = 1'000'000;
constexpr std::int64_t kHeadTimeoutNs = 5'000 * kNanosPerMs;
constexpr std::int64_t kIdleTimeoutNs = 5'000 * kNanosPerMs;
// A head, its closing CR LF CR LF included, holds at most this many bytes.
constexpr std::size_t kMaxHeadBytes = 8'192;
// Every wait is cut into steps this long so that a stopping receiver or a cancelled session
// is noticed quickly.
constexpr int kWaitStepMs = 100;
// Used by writeAll as the longest wait for writability before each send.
constexpr int kWriteWaitMs = 1'000;
// How long the unread rest of a refused request is read and thrown away, so that closing
// the socket sends a FIN after the answer rather than a reset that would destroy it.
constexpr std::int64_t kDrainNs = 2'000 * kNanosPerMs;
// The body is read in steps of at most 64 KiB, and the session's progress is updated after each
// one.
constexpr std::size_t kBodyChunkBytes = 65'536;
constexpr std::size_t kFileBufferBytes = 16'384;
// 2^40 bytes, the upper size bound passed to parseManifest; the matching adapter's maxBytes is
// checked afterwards.
constexpr std::int64_t kManifestSizeLimit = std::int64_t { 1 } << 40;

// Counts drains for the whole process. It is only ever counted, so relaxed ordering is enough.
std::atomic<std::uint64_t> drainCount { 0 };

// Printable ASCII plus CR and LF; tab and every other control or high byte makes readHead answer
// 400 "Invalid header".
bool isHeadByte (unsigned char c)
{
    return c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E);
}

// Strips spaces and tabs at both ends: " abc " gives "abc", and text of blanks only gives "".
std::string trimmed (std::string_view text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of (" \t");
    return std::string (text.substr (first, last - first + 1));
}

// With dropEmpty false, empty fields are kept, so a request line with a double space splits into
// four parts and fails the three-part check. With true, "/v1//session/" gives ["v1", "session"].
// Empty text gives [""] or [] respectively.
std::vector<std::string> split (std::string_view text, char separator, bool dropEmpty)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const auto end = std::min (text.find (separator, start), text.size());
        if (! dropEmpty || end > start)
            parts.emplace_back (text.substr (start, end - start));
        if (end == text.size())
            return parts;
        start = end + 1;
    }
}

// CR LF, a bare CR and a bare LF each end a line.
std::vector<std::string> headLines (std::string_view head)
{
    // The head ends in CR LF CR LF, so its last two terminators add empty lines, which parseHead
    // skips: "A\r\nB\r\n\r\n" gives ["A", "B", ""].
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < head.size(); ++i)
    {
        const char c = head[i];
        if (c == '\r' || c == '\n')
        {
            lines.push_back (line);
            line.clear();
            // A CR directly followed by LF counts as a single terminator, so CR LF does not add an
            // extra empty line.
            if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n')
                ++i;
        }
        else
        {
            line += c;
        }
    }
    if (! line.empty())
        lines.push_back (line);
    return lines;
}

// Returns -1 for any other character, '=' included, which is how misplaced padding is refused.
int base64Value (char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet, whole four-character groups, "=" only at the end of the last group;
// no white space anywhere.
std::optional<std::vector<unsigned char>> decodeBase64 (std::string_view text)
{
    // Empty text passes and decodes to zero bytes, so a missing manifest header is refused by the
    // later text and manifest checks rather than here.
    if (text.size() % 4 != 0)
        return std::nullopt;

    std::vector<unsigned char> bytes;
    bytes.reserve (text.size() / 4 * 3);

    for (std::size_t group = 0; group < text.size(); group += 4)
    {
        // Padding is looked for only in the last group. "QQ=A" has no '=' at position 3, so
        // padding stays 0 and the '=' at position 2 fails base64Value.
        const bool last = group + 4 == text.size();
        int padding = 0;
        if (last && text[group + 3] == '=')
            padding = text[group + 2] == '=' ? 2 : 1;

        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
        {
            // Padded positions count as zero bits instead of being looked up: "QQ==" gives 16 and
            // 16 followed by two zeros, and its top byte is 65, one byte.
            const int value = k >= 4 - padding ? 0 : base64Value (text[group + static_cast<std::size_t> (k)]);
            if (value < 0)
                return std::nullopt;
            bits = (bits << 6) | static_cast<std::uint32_t> (value);
        }

        // The 24 collected bits hold up to three bytes; one padding character keeps two of them,
        // two keep one.
        bytes.push_back (static_cast<unsigned char> (bits >> 16));
        if (padding < 2)
            bytes.push_back (static_cast<unsigned char> (bits >> 8));
        if (padding < 1)
            bytes.push_back (static_cast<unsigned char> (bits));
    }
    return bytes;
}

// Segments are the path's non-empty parts; header names are folded to lower case and their values
// trimmed.
struct Request
{
    std::string method;
    std::vector<std::string> segments;
    std::map<std::string, std::string> headers;

    // Expects a lower-case name. Returns null when the header is absent, otherwise a pointer that
    // is valid while this Request lives.
    const std::string* header (const std::string& name) const
    {
        const auto found = headers.find (name);
        return found == headers.end() ? nullptr : &found->second;
    }
};

// The incoming file: private to this user, written through a 16 KiB buffer, deleted on every
// way out of the handler.
class IncomingFile
{
public:
    // O_EXCL makes the open fail when the path already exists; mode 0600 keeps the file to its
    // owner. On any failure the stream stays null, isOpen() is false and the caller answers 507.
    explicit IncomingFile (std::filesystem::path where) : path (std::move (where))
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        stream = ::fdopen (fd, "wb");
        if (stream == nullptr)
        {
            ::close (fd);
            return;
        }
        // Full buffering with a 16 KiB buffer, so the 64 KiB body chunks reach the file in a few
        // large writes.
        std::setvbuf (stream, nullptr, _IOFBF, kFileBufferBytes);
    }

    // Runs on every exit, thrown ones included, so no incoming file outlives its handler.
    ~IncomingFile() { discard(); }

    // Closes and deletes the file; the handler calls it before answering, so that a sender
    // holding its answer finds nothing of the transfer left behind.
    void discard()
    {
        // Can be called repeatedly: the stream is nulled after closing, and a failed remove is
        // ignored.
        if (stream != nullptr)
            std::fclose (stream);
        stream = nullptr;
        std::error_code ignored;
        std::filesystem::remove (path, ignored);
    }

    IncomingFile (const IncomingFile&) = delete;
    IncomingFile& operator= (const IncomingFile&) = delete;

    bool isOpen() const { return stream != nullptr; }

    // Needs an open stream that has not been finished. A short write returns false, which the
    // handler answers 507 "Disk is full".
    bool write (const void* data, std::size_t size)
    {
        return std::fwrite (data, 1, size, stream) == size;
    }

    // Flushes and closes; false when anything written did not reach the file.
    bool finish()
    {
        // Flushing first surfaces errors held in the buffer; the fclose result counts too, since
        // closing can report a write failure of its own. After this the stream is null, so
        // discard() only removes the file.
        const bool flushed = std::fflush (stream) == 0 && std::ferror (stream) == 0;
        const bool closed = std::fclose (stream) == 0;
        stream = nullptr;
        return flushed && closed;
    }

    // Read after finish() by sha256File and by the adapter's import.
    const std::filesystem::path path;

private:
    std::FILE* stream = nullptr;
};

// Handles one request on one connection. readHead feeds parseHead, which sets session and
// requestFullyRead; one endpoint method answers. Any throw is turned into an answer by handle(),
// which then drains unless the request was read whole or the head stalled.
class Connection
{
public:
    // idleDeadline starts equal to headDeadline, so the first wait is bounded by the same instant
    // as the head as a whole.
    Connection (Receiver& r, StreamSocket& s)
        : receiver (r), socket (s), headDeadline (monotonicNanos() + kHeadTimeoutNs), idleDeadline (headDeadline)
    {
    }

    // The catch order matters: HttpError and Stopped both derive from Error, and a generic handler
    // placed first would answer them 422.
    void handle()
    {
        try
        {
            respond();
        }
        catch (const HttpError& error)
        {
            fail (error.status, error.what());
        }
        catch (const Stopped& stopped)
        {
            // Raised when sha256File's stop callback answers true, or by an import that the
            // receiver's stop ended.
            fail (410, stopped.what());
        }
        catch (const quillmere::FormatError& error)
        {
            // The sender is answered with a name from its archive as the archive has it; the
            // status the interface shows has the name set apart from the words around it.
            fail (422, error.what(), error.shownText());
        }
        catch (const std::exception& error)
        {
            // Error from textFromUtf8, parseManifest or an adapter's import lands here and reaches
            // the sender with its own message.
            fail (422, error.what());
        }
        catch (...)
        {
            // Anything not derived from std::exception gets a fixed message.
            fail (422, "Transfer failed");
        }

        // A peer that went quiet (or away) before its head was complete has nothing in
        // flight: waiting for the rest would only keep the next sender waiting.
        if (! requestFullyRead && ! headStalled)
            drain();
    }

private:
    // Routes "GET /v1/session/<id>" to the session information and "POST
    // /v1/session/<id>/artifact" to the upload; parseHead has already checked the first three
    // segments.
    void respond()
    {
        const auto request = parseHead (readHead());
        if (request.method == "GET" && request.segments.size() == 3)
            answerSessionInformation (request);
        else if (request.method == "POST" && request.segments.size() == 4 && request.segments[3] == "artifact")
            receiveArtifact (request);
        else
            throw HttpError (404, "Unknown endpoint");
    }

    // Reads one byte at a time so that not one byte past the head is consumed; the body stays in
    // the socket for readSome.
    std::string readHead()
    {
        std::string head;
        while (! head.ends_with ("\r\n\r\n"))
        {
            // Checked before each byte is added, so a head reaching 8192 bytes without its
            // terminator is refused 431. headStalled is still false here, so this refusal is
            // drained.
            if (head.size() > kMaxHeadBytes - 1)
                throw HttpError (431, "Request headers too large");

            // Until a byte arrives, every way out is a stall: silence, a trickle, the end of
            // the stream or a stopping receiver.
            headStalled = true;
            // headDeadline is absolute: a trickle of bytes keeps pushing idleDeadline ahead but
            // never this one.
            if (monotonicNanos() >= headDeadline)
                throw HttpError (408, "Header timed out");

            // May throw 408 or 410; headStalled is true then, so handle() closes without draining.
            waitForBytes();

            unsigned char byte = 0;
            const auto got = socket.read (&byte, 1);
            // A wakeup with nothing to read loops back through the deadline check.
            if (got.kind == StreamSocket::ReadKind::wouldBlock)
                continue;
            if (got.kind != StreamSocket::ReadKind::data)
                throw HttpError (400, "Transfer interrupted");
            // Cleared only when a byte arrives, so a refusal for the head's content (a bad byte,
            // too large) is still drained.
            headStalled = false;

            idleDeadline = monotonicNanos() + kIdleTimeoutNs;
            if (! isHeadByte (byte))
                throw HttpError (400, "Invalid header");
            head += static_cast<char> (byte);
        }
        return head;
    }

    // Polls in 100 ms steps, checking the receiver's stop and the idle deadline before each step;
    // it returns only when the socket is readable.
    void waitForBytes()
    {
        for (;;)
        {
            if (receiver.isStopping())
                throw HttpError (410, "Receiver closed");
            if (monotonicNanos() >= idleDeadline)
                throw HttpError (408, "Transfer timed out");

            const auto wait = socket.waitReadable (kWaitStepMs);
            if (wait == StreamSocket::Wait::failed)
                throw HttpError (400, "Transfer interrupted");
            if (wait == StreamSocket::Wait::ready)
                return;
        }
    }

    // The order of checks decides the answer: request line, version, session id format, headers,
    // transfer-encoding, session lookup and then the token.
    Request parseHead (const std::string& head)
    {
        const auto lines = headLines (head);
        // A head with no lines splits into [""], which fails the three-field check.
        const auto requestLine = split (lines.empty() ? std::string() : lines.front(), ' ', false);
        // Exactly three fields separated by single spaces, the protocol text matched case for
        // case.
        if (requestLine.size() != 3 || requestLine[0].empty() || requestLine[1].empty() || requestLine[2] != "HTTP/1.1")
            throw HttpError (400, "HTTP/1.1 required");

        Request request;
        request.method = requestLine[0];
        // Empty parts are dropped, so the leading slash and repeated slashes do not count as
        // segments.
        request.segments = split (requestLine[1], '/', true);

        if (request.segments.size() < 3 || request.segments[0] != "v1")
            throw HttpError (426, "Unsupported LAN Sync protocol version");
        // The session id must be 32 hex digits before any lookup is made.
        if (request.segments[1] != "session" || ! isHex (request.segments[2], 32))
            throw HttpError (404, "Unknown session");

        for (std::size_t i = 1; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            // Skips blank lines, including the empty lines the head's terminator produces.
            if (line.empty())
                continue;

            const auto colon = line.find (':');
            // A colon in the first position means an empty name.
            if (colon == std::string::npos || colon == 0)
                throw HttpError (400, "Invalid header");

            // Folding makes "Content-Length" into "content-length", which is what the lookups use.
            // Only lower-case letters, digits and hyphens may remain, so "Host :" fails on its
            // space.
            const auto name = quillmere::foldedAscii (line.substr (0, colon));
            if (name.find_first_not_of ("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
                throw HttpError (400, "Invalid header name");
            // The check runs after folding, so "Host" and "host" together are answered 400
            // "Duplicate header".
            if (! request.headers.emplace (name, trimmed (std::string_view (line).substr (colon + 1))).second)
                throw HttpError (400, "Duplicate header");
        }

        // Any Transfer-Encoding header is refused, whatever its value.
        if (request.header ("transfer-encoding") != nullptr)
            throw HttpError (400, "Chunked transfer is not supported; supply Content-Length");

        // A request that declares no body has been read whole with its head.
        const auto* length = request.header ("content-length");
        // True when there is no Content-Length or it is 1 to 12 zeros ("0", "000"). Any other
        // value, valid or not, counts as a body still in the socket, so a refusal from here on is
        // drained.
        requestFullyRead = length == nullptr || (! length->empty() && length->size() <= 12
                                                 && length->find_first_not_of ('0') == std::string::npos);

        // Kept in the member, so that from here on fail() also writes the session's status; a
        // wrong token below updates it too.
        session = receiver.findLiveSession (request.segments[2]);
        if (session == nullptr)
            throw HttpError (410, "Pairing expired or cancelled. Scan a new QR code.");

        const auto* authorization = request.header ("authorization");
        // A missing header is compared as empty text; the expected value is exactly "Bearer "
        // followed by the token.
        if (! constantTimeEquals (authorization != nullptr ? *authorization : std::string(), "Bearer " + session->token))
            throw HttpError (401, "Invalid pairing token");

        return request;
    }

    // A body must be absent or of zero length; parseContentLength answers malformed values 400.
    void answerSessionInformation (const Request& request)
    {
        if (const auto* length = request.header ("content-length"))
            if (parseContentLength (*length) != 0)
                throw HttpError (400, "Unexpected body");

        session->setStatus (std::string (kSenderConnectedStatus), 0, 0);

        auto capabilities = Json::array();
        // One capability per adapter, in the session's order, with the artifact version fixed at
        // 1.
        for (const auto& adapter : session->adapters)
            capabilities.push_back (makeObject ({ { "artifact_type", adapter.artifactType },
                                                  { "artifact_version", 1 },
                                                  { "max_bytes", adapter.maxBytes } }));

        // Integer division truncates, so 1.9 s left reports 1, and a deadline already past is
        // reported as 0.
        const auto secondsLeft = (session->deadline - monotonicNanos()) / 1'000'000'000;
        writeJsonResponse (socket, 200, makeObject ({ { "protocol", kProtocolId },
                                                      { "version", kProtocolVersion },
                                                      { "receiver_name", localHostName() },
                                                      { "expires_in", std::max<std::int64_t> (secondsLeft, 0) },
                                                      { "capabilities", capabilities } }));
    }

    // Every refusal before the body loop leaves requestFullyRead false, because the manifest size
    // and Content-Length are at least 1, so the body is drained after the answer. A refusal after
    // the loop is not drained.
    void receiveArtifact (const Request& request)
    {
        const auto* encoded = request.header ("x-tsl-manifest");
        // A missing header decodes as empty text and reaches textFromUtf8 and parseManifest, whose
        // Error handle() answers 422.
        const auto decoded = decodeBase64 (encoded != nullptr ? *encoded : std::string());
        if (! decoded.has_value())
            throw HttpError (400, "Invalid artifact manifest");

        const auto manifest = parseManifest (textFromUtf8 (decoded->data(), decoded->size()), kManifestSizeLimit);

        // The first adapter whose type matches the manifest is used.
        const auto adapter = std::find_if (session->adapters.begin(), session->adapters.end(),
                                           [&] (const Adapter& a) { return a.artifactType == manifest.artifactType; });
        if (adapter == session->adapters.end())
            throw HttpError (415, "Unsupported artifact type");
        // A size equal to maxBytes is accepted.
        if (adapter->maxBytes < manifest.size)
            throw HttpError (413, "Artifact exceeds receiver limit");

        const auto* length = request.header ("content-length");
        // The body length must be present and equal the declared size exactly.
        if (length == nullptr || parseContentLength (*length) != manifest.size)
            throw HttpError (400, "Size does not match manifest");

        // Only "100-continue", in any letter case, is accepted. The interim answer comes after
        // every check has passed, so a refused sender has not uploaded yet.
        if (const auto* expect = request.header ("expect"))
        {
            if (quillmere::foldedAscii (*expect) != "100-continue")
                throw HttpError (417, "Unsupported expectation");
            writeAll (socket, "HTTP/1.1 100 Continue\r\n\r\n");
        }

        // An empty File means there is no incoming folder to write to.
        const auto folder = receiver.incomingFolder();
        if (folder == juce::File())
            throw HttpError (507, "Cannot create incoming file");
        // A name of 16 random hex digits; O_EXCL refuses a name that is already taken.
        IncomingFile incoming (quillmere::plugin::pathFromFile (folder) / (randomHex (16) + ".incoming"));
        if (! incoming.isOpen())
            throw HttpError (507, "Cannot create incoming file");

        juce::Logger::writeToLog ("LAN Sync transfer started: " + juce::String (manifest.artifactType));

        const auto progressText = receivingStatus (manifest.displayName);
        std::vector<unsigned char> chunk (kBodyChunkBytes);
        std::int64_t received = 0;

        while (received < manifest.size)
        {
            // Never asks for more than the bytes still declared, so nothing past the body is read.
            // With a size of 100000 the reads ask for 65536 bytes and then 34464.
            const auto wanted = static_cast<std::size_t> (std::min<std::int64_t> (manifest.size - received, kBodyChunkBytes));
            const auto got = readSome (chunk.data(), wanted);
            if (! incoming.write (chunk.data(), got))
                throw HttpError (507, "Disk is full");
            received += static_cast<std::int64_t> (got);
            session->setStatus (progressText, received, manifest.size);
        }
        // Every declared byte is consumed, so a later failure needs no drain.
        requestFullyRead = true;

        // Closed before hashing, so the hash sees every byte written.
        if (! incoming.finish())
            throw HttpError (507, "Cannot save transfer");

        session->setStatus (std::string (kVerifyingStatus), manifest.size, manifest.size);
        // sha256File calls this after each 1 MiB block. The optional verifyingStep hook runs
        // first; true ends the hash with Stopped, which is answered 410.
        const auto stopVerifying = [this]
        {
            if (receiver.verifyingStep)
                receiver.verifyingStep();
            return receiver.isStopping();
        };
        if (sha256File (incoming.path, stopVerifying) != manifest.sha256)
            throw HttpError (422, "Checksum mismatch. Please send again.");

        // The session may have been cancelled or have expired during the upload or the hash; it is
        // checked so that nothing is imported into an ended session.
        if (session->hasEnded())
            throw HttpError (410, "Pairing session ended");

        session->setStatus (std::string (kImportingStatus), manifest.size, manifest.size);
        // The incoming file still exists during the import. It is removed right after, before the
        // answer; if the import throws, the destructor removes it.
        const auto result = adapter->import (quillmere::plugin::fileFromPath (incoming.path), manifest);
        incoming.discard();

        {
            // The result, the count and the final status change within one lock held on the
            // session's mutex.
            std::lock_guard lock (session->mutex);
            session->lastArtifactId = result.artifactId;
            session->duplicate = result.duplicate;
            ++session->importedCount;
            session->status = result.duplicate ? kAlreadyInLibraryStatus : kReceivedStatus;
        }

        juce::Logger::writeToLog ("LAN Sync verified and imported");
        writeJsonResponse (socket, 200, makeObject ({ { "protocol", kProtocolId },
                                                      { "version", kProtocolVersion },
                                                      { "artifact_id", result.artifactId },
                                                      { "status", result.duplicate ? "duplicate" : "imported" } }));
    }

    // Waits like waitForBytes and also stops when the session ends. The idle deadline moves 5 s
    // ahead after each read, and the count read is returned.
    std::size_t readSome (unsigned char* buffer, std::size_t maxBytes)
    {
        for (;;)
        {
            if (receiver.isStopping())
                throw HttpError (410, "Receiver closed");
            if (session->hasEnded())
                throw HttpError (410, "Pairing session ended");
            if (monotonicNanos() >= idleDeadline)
                throw HttpError (408, "Transfer timed out");

            const auto wait = socket.waitReadable (kWaitStepMs);
            if (wait == StreamSocket::Wait::failed)
                throw HttpError (400, "Transfer interrupted");
            if (wait == StreamSocket::Wait::timedOut)
                continue;

            const auto got = socket.read (buffer, maxBytes);
            if (got.kind == StreamSocket::ReadKind::wouldBlock)
                continue;
            if (got.kind != StreamSocket::ReadKind::data)
                throw HttpError (400, "Transfer interrupted");

            idleDeadline = monotonicNanos() + kIdleTimeoutNs;
            return got.count;
        }
    }

    // The sender always gets message; the session's status shows shownMessage when one is given.
    // Before the session lookup, no status is written.
    void fail (int status, const std::string& message, const std::string& shownMessage = {})
    {
        if (session != nullptr)
            session->setStatus (shownMessage.empty() ? message : shownMessage, 0, 0);

        writeJsonResponse (socket, status, makeObject ({ { "protocol", kProtocolId },
                                                         { "version", kProtocolVersion },
                                                         { "error", message } }));
    }

    // The answer is out, the rest of the request is not: stop sending, then read and discard
    // until the sender closes, so that our close carries no unread bytes (which would turn
    // it into a reset that can destroy the answer on the sender's side).
    void drain()
    {
        // shutdownWrite sends the end of our stream while reading continues. The loop ends at the
        // deadline, on the receiver's stop, on a failed wait, at the end of the stream or on an
        // error; data and wouldBlock keep it going.
        drainCount.fetch_add (1, std::memory_order_relaxed);
        socket.shutdownWrite();

        const auto deadline = monotonicNanos() + kDrainNs;
        std::array<unsigned char, 16'384> discard {};

        while (! receiver.isStopping())
        {
            // Whole milliseconds left: with 250 ms left, the waits are 100, 100 and then 50 ms.
            const auto left = (deadline - monotonicNanos()) / kNanosPerMs;
            if (left <= 0)
                return;

            const auto wait = socket.waitReadable (static_cast<int> (std::min<std::int64_t> (left, kWaitStepMs)));
            if (wait == StreamSocket::Wait::failed)
                return;
            if (wait == StreamSocket::Wait::timedOut)
                continue;

            const auto got = socket.read (discard.data(), discard.size());
            if (got.kind == StreamSocket::ReadKind::endOfStream || got.kind == StreamSocket::ReadKind::error)
                return;
        }
    }

    Receiver& receiver;
    StreamSocket& socket;
    const std::int64_t headDeadline;
    std::int64_t idleDeadline;
    // Null until parseHead finds a live session; fail() writes its status only once it is set.
    std::shared_ptr<Session> session; // once looked up
    bool requestFullyRead = false;
    bool headStalled = false; // the head ended waiting for a byte that never came
};

} // namespace

// A Connection is made for each call; apart from drainCount, nothing carries over from one
// connection to the next.
void handleConnection (Receiver& receiver, StreamSocket& socket)
{
    try
    {
        Connection (receiver, socket).handle();
    }
    catch (...)
    {
        // Only an allocation can fail here; the connection is simply closed.
    }
}

std::uint64_t drainsStarted()
{
    return drainCount.load (std::memory_order_relaxed);
}

// Compact, on one line, with non-ASCII kept as UTF-8. The replace handler turns invalid UTF-8 into
// U+FFFD instead of throwing.
void writeJsonResponse (StreamSocket& socket, int status, const Json& json)
{
    // Messages may carry text from files; a stray byte must not stop the answer.
    const auto body = json.dump (-1, ' ', false, Json::error_handler_t::replace);
    // The reason phrase is "Result" whatever the status; "Connection: close" matches one request
    // per connection, and Content-Length counts the body's bytes.
    writeAll (socket, "HTTP/1.1 " + std::to_string (status)
                          + " Result\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\n"
                            "Content-Length: "
                          + std::to_string (body.size()) + "\r\n\r\n" + body);
}

// A partial send continues from its offset. A wait that is not ready or a send of zero or fewer
// bytes ends the write without reporting it.
void writeAll (StreamSocket& socket, std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size())
    {
        if (socket.waitWritable (kWriteWaitMs) != StreamSocket::Wait::ready)
            return;
        const auto sent = socket.send (text.data() + offset, text.size() - offset);
        if (sent <= 0)
            return;
        offset += static_cast<std::size_t> (sent);
    }
}

std::int64_t parseContentLength (std::string_view text)
{
    // At most 12 digits keep the value below 10^12, well inside int64; leading zeros are allowed,
    // so "007" gives 7.
    if (text.empty() || text.size() > 12 || text.find_first_not_of ("0123456789") != std::string_view::npos)
        throw HttpError (400, "Invalid Content-Length");

    std::int64_t value = 0;
    for (const auto c : text)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace tsl
