// Wrapping a name in a directional isolate that nothing inside it can leave, and taking those
// isolates out again for records that no one lays out.
#include "model/DirectionIsolate.h"

#include "model/Utf8Text.h"

#include <algorithm>
#include <vector>

namespace quillmere
{
namespace
{
    // U+2066 LEFT-TO-RIGHT ISOLATE and U+2069 POP DIRECTIONAL ISOLATE in UTF-8.
    constexpr std::string_view kLeftToRightIsolate = "\xE2\x81\xA6";
    constexpr std::string_view kPopIsolate = "\xE2\x81\xA9";

    // What ends a paragraph, and with it every isolate: U+000A, U+000D, U+001C–U+001E, U+0085
    // and U+2029, in UTF-8.
    bool endsParagraph (std::string_view character)
    {
        return character == "\n" || character == "\r" || character == "\x1C" || character == "\x1D"
            || character == "\x1E" || character == "\xC2\x85" || character == "\xE2\x80\xA9";
    }

    // U+2066, U+2067 and U+2068 open an isolate; U+2069 ends one. All four share their first
    // two bytes in UTF-8.
    bool opensIsolate (std::string_view text, std::size_t at)
    {
        return text.substr (at, 2) == "\xE2\x81" && at + 2 < text.size()
            && (unsigned char) text[at + 2] >= 0xA6 && (unsigned char) text[at + 2] <= 0xA8;
    }
} // namespace

bool isDirectionControl (char32_t c) noexcept
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string isolatedName (std::string_view name)
{
    const auto valid = toValidUtf8 (name);
    const std::string_view text (valid);

    std::string isolated (kLeftToRightIsolate);
    isolated.reserve (valid.size() + 2 * kPopIsolate.size());
    int open = 0;
    for (std::size_t at = 0; at < text.size();)
    {
        const auto length = (std::size_t) std::max (utf8SequenceLength (text, at), 1);
        if (endsParagraph (text.substr (at, length)))
        {
            // A paragraph's end would end the isolate with it: inside a sentence it reads as a space.
            isolated += ' ';
            at += length;
            continue;
        }
        if (opensIsolate (text, at))
            ++open;
        else if (text.substr (at, length) == kPopIsolate)
        {
            if (open == 0)
            {
                at += length;
                continue;
            }
            --open;
        }
        isolated.append (text.substr (at, length));
        at += length;
    }

    for (; open >= 0; --open)
        isolated.append (kPopIsolate);
    return isolated;
}

std::string withoutNameIsolates (std::string_view text)
{
    // First the pairs to leave out, at their byte positions, in order: a name's isolate opens
    // where no isolate is open, or inside another name's isolate (a reason that names an entry,
    // itself set apart inside a sentence).
    struct OpenIsolate
    {
        std::size_t at;
        bool aroundName;
    };
    std::vector<OpenIsolate> open;
    std::vector<std::size_t> leftOut;

    for (std::size_t at = 0; at < text.size();)
    {
        const auto length = (std::size_t) std::max (utf8SequenceLength (text, at), 1);
        const auto character = text.substr (at, length);

        if (endsParagraph (character))
            open.clear();
        else if (opensIsolate (text, at))
            open.push_back ({ at, (open.empty() || open.back().aroundName) && character == kLeftToRightIsolate });
        else if (character == kPopIsolate && ! open.empty())
        {
            if (open.back().aroundName)
                leftOut.insert (leftOut.end(), { open.back().at, at });
            open.pop_back();
        }

        at += length;
    }

    std::sort (leftOut.begin(), leftOut.end());
    std::string kept;
    kept.reserve (text.size());
    std::size_t from = 0;
    for (const auto at : leftOut)
    {
        kept.append (text.substr (from, at - from));
        from = at + kPopIsolate.size(); // all four isolate marks are three bytes long
    }
    kept.append (text.substr (from));
    return kept;
}

} // namespace quillmere
