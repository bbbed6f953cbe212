// Path and file-name helpers for Linux, where a path is bytes.
#include "model/FileNames.h"

#include "model/AsciiFolding.h"
#include "model/Utf8Text.h"

#include <array>

namespace quillmere
{

namespace
{
    // Control bytes, DEL and the nine characters that Windows refuses in a name, "/" among them,
    // count as unsafe; every byte at 0x80 or above passes, so the lead and continuation bytes of
    // UTF-8 are never touched.
    constexpr bool isUnsafeByte (unsigned char b) noexcept
    {
        if (b < 0x20 || b == 0x7F)
            return true;

        constexpr std::string_view kForbidden = "\"*/:<>?\\|";
        return kForbidden.find (static_cast<char> (b)) != std::string_view::npos;
    }
} // namespace

std::filesystem::path pathFromUtf8 (std::string_view text)
{
    return std::filesystem::path (toValidUtf8 (text));
}

std::string fileNameUtf8 (const std::filesystem::path& path)
{
    return toValidUtf8 (path.filename().native());
}

std::string stemUtf8 (const std::filesystem::path& path)
{
    const std::string_view text = path.native();

    // Both separators are searched, so "C:\takes\kick.wav" read on Linux still gives the component
    // "kick.wav".
    const auto lastSeparator = text.find_last_of ("/\\");
    const auto component = lastSeparator == std::string_view::npos ? text : text.substr (lastSeparator + 1);

    if (component == "." || component == "..")
        return std::string (component);

    // "take.wav" gives "take" and "a.b.wav" gives "a.b"; a dot at position 0, as in ".hidden",
    // starts no extension, so the whole component is the stem.
    const auto lastDot = component.rfind ('.');
    const auto stem = (lastDot == std::string_view::npos || lastDot == 0) ? component : component.substr (0, lastDot);
    return toValidUtf8 (stem);
}

std::string safeFileName (std::string_view text, std::size_t maxBytes)
{
    auto name = toValidUtf8 (text);

    // Byte for byte: every byte replaced is ASCII, so multi-byte characters stay whole.
    for (auto& c : name)
        if (isUnsafeByte (static_cast<unsigned char> (c)))
            c = '-';

    if (name.size() > maxBytes)
    {
        std::size_t kept = 0;

        // Shortens to whole characters only. With maxBytes 4, "aé€" (1 + 2 + 3 bytes) keeps "a",
        // then "é" for 3 bytes, and stops because "€" would reach 6. A length of 0 also stops the
        // walk, so it cannot loop in place.
        while (kept < name.size())
        {
            const auto length = static_cast<std::size_t> (utf8SequenceLength (name, kept));

            if (length == 0 || kept + length > maxBytes)
                break;

            kept += length;
        }

        name.resize (kept);
    }

    // Leading and trailing spaces and dots go: " ..mix. " becomes "mix". A name made only of them,
    // or left empty by the cut, becomes "Untitled".
    const auto first = name.find_first_not_of (" .");

    if (first == std::string::npos)
        return "Untitled";

    const auto last = name.find_last_not_of (" .");
    const auto trimmed = std::string_view (name).substr (first, last - first + 1);

    std::string result;
    result.reserve (trimmed.size() + 1);

    // "con.txt" becomes "_con.txt"; the "_" is the one byte allowed beyond maxBytes.
    if (isReservedDeviceName (trimmed))
        result.push_back ('_');

    result.append (trimmed);
    return result;
}

bool isReservedDeviceName (std::string_view name) noexcept
{
    // Only the part before the first dot counts, with its trailing spaces dropped, so "nul .txt"
    // and "Aux" both match.
    auto base = name.substr (0, name.find ('.'));

    while (! base.empty() && base.back() == ' ')
        base.remove_suffix (1);

    std::array<char, 4> upper {};

    if (base.size() == 3)
    {
        for (std::size_t i = 0; i < 3; ++i)
            upper[i] = upperAscii (base[i]);

        const std::string_view word (upper.data(), 3);
        return word == "CON" || word == "PRN" || word == "AUX" || word == "NUL";
    }

    if (base.size() == 4)
    {
        for (std::size_t i = 0; i < 4; ++i)
            upper[i] = upperAscii (base[i]);

        const std::string_view prefix (upper.data(), 3);
        const auto digit = upper[3];
        // Any digit from '0' to '9' is accepted, so "COM0" and "lpt9" are both reserved.
        return (prefix == "COM" || prefix == "LPT") && digit >= '0' && digit <= '9';
    }

    return false;
}

bool isSafeFileName (std::string_view name) noexcept
{
    if (name.empty() || name == "." || name == "..")
        return false;

    // The view is built with length 4 so that it holds the NUL; a plain literal would end at it
    // and leave NUL unchecked.
    return name.find_first_of (std::string_view ("\0/:\\", 4)) == std::string_view::npos;
}

} // namespace quillmere
