// The visual order of a line through GNU FriBidi's bidirectional algorithm and Arabic shaping.
#include "ui/VisualOrder.h"

#include <algorithm>
#include <fribidi.h>
#include <limits>

namespace quillmere::plugin
{

std::optional<std::u32string> visualOrder (std::u32string_view logical)
{
    // Most lines are Latin: one table look-up per character keeps them away from the whole
    // algorithm, so they are drawn exactly as before.
    const bool anyRightToLeft = std::any_of (logical.begin(), logical.end(), [] (char32_t character)
                                             { return FRIBIDI_IS_RTL (fribidi_get_bidi_type (character)); });
    if (! anyRightToLeft || logical.size() > (std::size_t) std::numeric_limits<FriBidiStrIndex>::max())
        return std::nullopt;

    // The interface reads left to right, so every line is a left-to-right paragraph: a file
    // name such as "שלום.wav" keeps ".wav" on the right, where a paragraph direction taken from
    // its first letter would draw "wav." at the far left.
    static_assert (sizeof (FriBidiChar) == sizeof (char32_t));
    std::u32string visual (logical.size(), U'\0');
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (fribidi_log2vis (reinterpret_cast<const FriBidiChar*> (logical.data()), (FriBidiStrIndex) logical.size(),
                         &direction, reinterpret_cast<FriBidiChar*> (visual.data()), nullptr, nullptr, nullptr)
            == 0
        || visual == logical)
        return std::nullopt;
    return visual;
}

} // namespace quillmere::plugin
