// Case folding of ASCII letters only, for names and hexadecimal digits that compare without
// regard to case; other bytes, UTF-8 included, stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::plugin
{

// Any thread.
inline std::string foldedAscii (std::string_view text)
{
    std::string folded (text);

    for (auto& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return folded;
}

} // namespace quillmere::plugin
