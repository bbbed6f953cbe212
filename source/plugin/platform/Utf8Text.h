// Text held as UTF-8 bytes (the model's names, messages and labels) as JUCE strings. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace quillmere::plugin
{

// The bytes as UTF-8 with their length, so an embedded NUL neither ends the text early nor is
// read past.
inline juce::String fromUtf8 (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

} // namespace quillmere::plugin
