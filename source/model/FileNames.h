// Conversions between model text and file-system paths, and file names made safe for
// every platform a project package may travel to.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere
{

// A Linux path is a string of bytes: the path whose bytes are toValidUtf8 of the text.
std::filesystem::path pathFromUtf8 (std::string_view text);

// The last component of the path as UTF-8; a name that is not UTF-8 reads as ISO-8859-1.
std::string fileNameUtf8 (const std::filesystem::path& path);

// The last component without its extension, as UTF-8. Both "/" and "\" separate
// components, so a name written on Windows still yields its own stem; ":" is an ordinary
// character of a Linux name. The extension starts at the last "." unless that dot opens
// the component; "." and ".." are their own stems.
std::string stemUtf8 (const std::filesystem::path& path);

// Arbitrary text made into one file name of at most maxBytes bytes (one more when "_" has
// to be put in front of a device name), "Untitled" when nothing usable is left.
std::string safeFileName (std::string_view text, std::size_t maxBytes);

// Windows device names (CON, PRN, AUX, NUL, COM0..9, LPT0..9), also with an extension or
// trailing spaces. They stay reserved here because packages are opened on Windows too.
bool isReservedDeviceName (std::string_view name) noexcept;

// Vets one path component read from a package: not empty, not "." or "..", and free of
// NUL, "/", ":" and "\".
bool isSafeFileName (std::string_view name) noexcept;

} // namespace quillmere
