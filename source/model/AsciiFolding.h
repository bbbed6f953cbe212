// Case changes of ASCII letters only: folding for names and hexadecimal digits that compare
// without regard to case, and upper case for a capital; other bytes, UTF-8 included, stay as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace quillmere
{

// Any thread.
constexpr char foldedAscii (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}

// Any thread. The upper-case form of an ASCII letter; other bytes stay as they are.
constexpr char upperAscii (char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char> (c - 'a' + 'A') : c;
}

// Any thread.
inline std::string foldedAscii (std::string_view text)
{
    std::string folded (text);

    for (auto& c : folded)
        c = foldedAscii (c);

    return folded;
}

} // namespace quillmere
