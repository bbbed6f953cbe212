// UTF-8 validation, the ISO-8859-1 fallback and wide-text conversion.
#include "model/Utf8Text.h"

#include <cstdint>

namespace quillmere
{

namespace
{
    // A continuation byte has the form 10xxxxxx, so masking the top two bits must leave 0x80; 0xBF
    // passes and 0xC3 does not.
    constexpr bool isContinuation (unsigned char b) noexcept
    {
        return (b & 0xC0) == 0x80;
    }

    // Encodes one code point in 1 to 4 bytes, chosen by its size; for example 0xE9 gives 0xC3 then
    // 0x80 | 0x29 = 0xA9. Callers pass only values up to 0x10FFFF that are not surrogates.
    void appendCodePoint (std::string& out, std::uint32_t c)
    {
        if (c < 0x80)
        {
            out.push_back (static_cast<char> (c));
        }
        else if (c < 0x800)
        {
            out.push_back (static_cast<char> (0xC0 | (c >> 6)));
            out.push_back (static_cast<char> (0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back (static_cast<char> (0xE0 | (c >> 12)));
            out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3F)));
            out.push_back (static_cast<char> (0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back (static_cast<char> (0xF0 | (c >> 18)));
            out.push_back (static_cast<char> (0x80 | ((c >> 12) & 0x3F)));
            out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3F)));
            out.push_back (static_cast<char> (0x80 | (c & 0x3F)));
        }
    }
} // namespace

int utf8SequenceLength (std::string_view text, std::size_t position) noexcept
{
    if (position >= text.size())
        return 0;

    const auto lead = static_cast<unsigned char> (text[position]);

    int length = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t smallest = 0;

    // The lead byte fixes the length and the payload bits it carries. The value smallest is the
    // least code point that needs this length, so an encoding longer than needed is refused below.
    // A stray continuation byte or 0xF8..0xFF as a lead gives 0.
    if (lead < 0x80)                { return 1; }
    else if ((lead & 0xE0) == 0xC0) { length = 2; codePoint = lead & 0x1Fu; smallest = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0Fu; smallest = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }
    else                            { return 0; }

    // The remaining length is checked before any continuation byte is read, so a sequence cut
    // short at the end of the text counts as invalid.
    if (text.size() - position < static_cast<std::size_t> (length))
        return 0;

    for (int i = 1; i < length; ++i)
    {
        const auto b = static_cast<unsigned char> (text[position + static_cast<std::size_t> (i)]);

        if (! isContinuation (b))
            return 0;

        codePoint = (codePoint << 6) | (b & 0x3Fu);
    }

    // For example C0 80 decodes to 0, below 0x80, and is refused as overlong. ED A0 80 decodes to
    // the surrogate 0xD800, and F4 90 80 80 decodes to 0x110000, above the limit.
    if (codePoint < smallest || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;

    return length;
}

bool isValidUtf8 (std::string_view text) noexcept
{
    std::size_t position = 0;

    // Steps sequence by sequence, and a single 0 length makes the whole text invalid; the empty
    // text never enters the loop.
    while (position < text.size())
    {
        const auto length = utf8SequenceLength (text, position);

        if (length == 0)
            return false;

        position += static_cast<std::size_t> (length);
    }

    return true;
}

std::string toValidUtf8 (std::string_view text)
{
    if (isValidUtf8 (text))
        return std::string (text);

    std::string out;
    // Each input byte becomes the code point of the same value, which takes one byte below 0x80
    // and two above, so twice the input length always suffices.
    out.reserve (text.size() * 2);

    for (const auto c : text)
        appendCodePoint (out, static_cast<unsigned char> (c));

    return out;
}

std::string toUtf8 (std::wstring_view text)
{
    static_assert (sizeof (wchar_t) == 4, "wide text is UTF-32 on this platform");

    constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

    std::string out;
    // One byte per character is only a starting size; characters above 0x7F grow the string.
    out.reserve (text.size());

    for (const auto w : text)
    {
        const auto c = static_cast<std::uint32_t> (w);
        // Negative values cast to large unsigned numbers, so they fail the first test along with
        // anything above 0x10FFFF.
        const auto isCodePoint = c <= 0x10FFFF && ! (c >= 0xD800 && c <= 0xDFFF);
        appendCodePoint (out, isCodePoint ? c : kReplacementCharacter);
    }

    return out;
}

} // namespace quillmere
