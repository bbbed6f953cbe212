// Identifier drawing, parsing and formatting.
#include "model/Uuid.h"

#include "model/SecureRandom.h"

namespace quillmere
{

namespace
{
    // Positions of the dashes in the 36-character text: groups of 8, 4, 4, 4 and 12 digits put
    // them at 8, 13, 18 and 23.
    constexpr bool isDashPosition (std::size_t i) noexcept
    {
        return i == 8 || i == 13 || i == 18 || i == 23;
    }

    // The same dashes counted in bytes, two digits per byte: they come before bytes 4, 6, 8 and
    // 10.
    constexpr bool hasDashBefore (std::size_t byteIndex) noexcept
    {
        return byteIndex == 4 || byteIndex == 6 || byteIndex == 8 || byteIndex == 10;
    }

    constexpr int hexDigitValue (char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
} // namespace

Uuid Uuid::random()
{
    Uuid id;
    fillSecureRandom (id.bytes.data(), id.bytes.size());

    // These fixed bits leave 122 of the 128 bits random.
    id.bytes[6] = static_cast<std::uint8_t> ((id.bytes[6] & 0x0F) | 0x40); // version 4
    id.bytes[8] = static_cast<std::uint8_t> ((id.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return id;
}

std::optional<Uuid> Uuid::parse (std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;

    Uuid id;
    std::size_t byteIndex = 0;
    std::size_t i = 0;

    // Each dash position is checked and skipped, and two digits are read per byte. Thirty-six
    // characters less four dashes leave 32 digits, which makes exactly 16 bytes.
    while (i < text.size())
    {
        if (isDashPosition (i))
        {
            if (text[i] != '-')
                return std::nullopt;

            ++i;
            continue;
        }

        // Groups have even lengths, so a pair never straddles a dash.
        const auto high = hexDigitValue (text[i]);
        const auto low = hexDigitValue (text[i + 1]);

        if (high < 0 || low < 0 || byteIndex >= id.bytes.size())
            return std::nullopt;

        // For example "a7" gives 10 × 16 + 7 = 167.
        id.bytes[byteIndex++] = static_cast<std::uint8_t> (high * 16 + low);
        i += 2;
    }

    if (byteIndex != id.bytes.size())
        return std::nullopt;

    return id;
}

std::string Uuid::toString() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";

    std::string text;
    text.reserve (36);

    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (hasDashBefore (i))
            text.push_back ('-');

        // The high nibble is written first, so byte 167 becomes "A7".
        text.push_back (kDigits[bytes[i] >> 4]);
        text.push_back (kDigits[bytes[i] & 0x0F]);
    }

    return text;
}

} // namespace quillmere
