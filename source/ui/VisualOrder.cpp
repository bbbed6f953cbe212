// The visual order of a line through GNU FriBidi's bidirectional algorithm and Arabic shaping.
#include "ui/VisualOrder.h"

#include "model/DirectionIsolate.h"

#include <algorithm>
#include <fribidi.h>
#include <limits>

namespace quillmere::plugin
{
namespace
{
    // The line in visual order as a left-to-right paragraph, or none when FriBidi refuses it.
    std::optional<std::u32string> reordered (std::u32string_view logical)
    {
        if (logical.size() > (std::size_t) std::numeric_limits<FriBidiStrIndex>::max())
            return std::nullopt;

        // The interface reads left to right, so every line is a left-to-right paragraph: a file
        // name such as "שלום.wav" keeps ".wav" on the right, where a paragraph direction taken from
        // its first letter would draw "wav." at the far left.
        static_assert (sizeof (FriBidiChar) == sizeof (char32_t));
        std::u32string visual (logical.size(), U'\0');
        FriBidiParType direction = FRIBIDI_PAR_LTR;
        if (fribidi_log2vis (reinterpret_cast<const FriBidiChar*> (logical.data()), (FriBidiStrIndex) logical.size(),
                             &direction, reinterpret_cast<FriBidiChar*> (visual.data()), nullptr, nullptr, nullptr)
            == 0)
            return std::nullopt;
        return visual;
    }

    // The embeddings, overrides and isolates open after `line`, given those open before it,
    // innermost last, by the rules that match their ends.
    void followOpenControls (std::u32string& open, std::u32string_view line)
    {
        const auto isIsolateStart = [] (char32_t c) { return c >= 0x2066 && c <= 0x2068; };
        for (const auto c : line)
        {
            if ((c >= 0x202A && c <= 0x202B) || (c >= 0x202D && c <= 0x202E) || isIsolateStart (c))
                open += c;
            else if (c == 0x202C && ! open.empty() && ! isIsolateStart (open.back()))
                open.pop_back(); // an end of embedding never reaches past an isolate
            else if (c == 0x2069)
            {
                // An end of isolate closes everything opened inside it; with no isolate open, nothing.
                const auto isolate = std::find_if (open.rbegin(), open.rend(), isIsolateStart);
                if (isolate != open.rend())
                    open.erase ((std::size_t) (open.rend() - isolate) - 1);
            }
        }
    }
} // namespace

bool mayReorder (std::u32string_view text)
{
    // One table look-up per character keeps most lines, which are Latin, away from the algorithm.
    return std::any_of (text.begin(), text.end(), [] (char32_t character) {
        const auto type = fribidi_get_bidi_type (character);
        // Arabic-Indic digits lack the right-to-left bit, yet the algorithm orders their runs.
        return FRIBIDI_IS_RTL (type) || FRIBIDI_IS_EXPLICIT (type) || FRIBIDI_IS_ARABIC (type);
    });
}

std::optional<std::u32string> visualOrder (std::u32string_view logical)
{
    if (! mayReorder (logical))
        return std::nullopt;

    auto visual = reordered (logical);
    if (! visual.has_value() || *visual == logical)
        return std::nullopt;
    return visual;
}

std::vector<std::u32string> visualLines (const std::vector<std::u32string>& paragraphLines)
{
    std::vector<std::u32string> lines;
    lines.reserve (paragraphLines.size());
    std::u32string open;
    for (const auto& line : paragraphLines)
    {
        auto logical = open + line;
        followOpenControls (open, line);

        auto drawn = mayReorder (logical) ? reordered (logical).value_or (logical) : std::move (logical);
        drawn.erase (std::remove_if (drawn.begin(), drawn.end(),
                                     [] (char32_t c) { return c == kLigatureFill || isDirectionControl (c); }),
                     drawn.end());
        lines.push_back (std::move (drawn));
    }
    return lines;
}

} // namespace quillmere::plugin
