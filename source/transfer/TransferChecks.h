// The checks a transfer makes, shared by the request handler and the project receiver: the
// text and format tests used on every request, the manifest, the checksum of a received
// file, and the JSON and failure helpers they are written with. Any thread.
#pragma once

#include "transfer/TransferError.h"
#include "transfer/TransferRecords.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsl
{

bool isHex (std::string_view text, std::size_t count);
bool isUuid (std::string_view text);

// Compares every byte whatever the first difference, so the time taken tells an attacker
// only the length.
bool constantTimeEquals (std::string_view a, std::string_view b);

// Well-formed UTF-8 of at most 65536 bytes without a zero byte. Throws Error "Invalid text
// size" or "Invalid UTF-8 text".
std::string textFromUtf8 (const void* bytes, std::size_t length);

// A JSON object from text of at most byteLimit bytes nesting at most 32 levels; the nesting
// is counted before parsing so that deep input never reaches the parser. Throws Error
// "Metadata is too large", "Metadata is too deeply nested", "Invalid JSON" or "Invalid JSON
// object".
Json parseMetadata (std::string_view text, std::size_t byteLimit);

// The manifest's checks in their fixed order, the first failure winning; sizes must lie in
// 1..sizeLimit. Throws Error with the check's message.
Manifest parseManifest (std::string_view text, std::int64_t sizeLimit);

// The SHA-256 of the whole file as 64 lower-case hex digits. Anything but a readable regular
// file (a FIFO would block the receiver thread) fails with Error "Cannot read transfer".
// stopRequested, when given, is asked after every 1 MiB block (the last, shorter one too);
// once it answers true the hash ends with Stopped.
std::string sha256File (const std::filesystem::path& file, const std::function<bool()>& stopRequested = {});

// An object with the keys in the given order.
Json makeObject (std::initializer_list<std::pair<std::string, Json>> members);

// Throws Error (message) when the condition is false.
void require (bool condition, const std::string& message);

} // namespace tsl
