// JUCE strings as UTF-32 code points and back, for the text layout that works on characters.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace quillmere::plugin
{

inline std::u32string utf32Of (const juce::String& text)
{
    std::u32string characters;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        characters += (char32_t) c.getAndAdvance();
    return characters;
}

inline juce::String stringOf (const std::u32string& characters)
{
    static_assert (sizeof (juce::CharPointer_UTF32::CharType) == sizeof (char32_t));
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (characters.c_str())));
}

} // namespace quillmere::plugin
