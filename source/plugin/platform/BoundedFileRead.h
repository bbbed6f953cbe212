// Reading a whole file into memory with an upper bound, for files whose size a caller cannot
// trust: the bound holds whatever size was recorded for the file earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillmere::plugin
{

// The file's whole content, or none when the path is not a regular file (links followed;
// FIFOs and devices are refused without blocking), cannot be read, holds more than maxBytes,
// or changes size while it is read. Allocates at most maxBytes. Any thread.
std::optional<std::vector<std::uint8_t>> readFileBytesAtMost (const std::filesystem::path& file, std::int64_t maxBytes);

} // namespace quillmere::plugin
