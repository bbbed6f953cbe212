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
    constexpr char32_t kLeftToRightIsolate = 0x2066, kRightToLeftIsolate = 0x2067, kFirstStrongIsolate = 0x2068,
                       kPopIsolate = 0x2069, kPopEmbedding = 0x202C;
    constexpr char32_t kLeftToRightMark = 0x200E, kRightToLeftMark = 0x200F;

    bool fitsFriBidi (std::u32string_view text)
    {
        return text.size() <= (std::size_t) std::numeric_limits<FriBidiStrIndex>::max();
    }

    // The line in visual order as a left-to-right paragraph, or none when FriBidi refuses it.
    std::optional<std::u32string> reordered (std::u32string_view logical)
    {
        if (! fitsFriBidi (logical))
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

    bool isIsolateStart (char32_t c)
    {
        return c >= kLeftToRightIsolate && c <= kFirstStrongIsolate;
    }

    // The isolate a first-strong isolate at `at` in `paragraph` becomes: right to left when the
    // first strong letter inside it, nested isolates aside, is right to left.
    char32_t resolvedIsolate (std::u32string_view paragraph, std::size_t at)
    {
        int depth = 0;
        for (auto i = at + 1; i < paragraph.size(); ++i)
        {
            const auto c = paragraph[i];
            if (isIsolateStart (c))
                ++depth;
            else if (c == kPopIsolate && depth-- == 0)
                break;
            else if (depth == 0)
            {
                const auto type = fribidi_get_bidi_type (c);
                if (type == FRIBIDI_TYPE_LTR)
                    return kLeftToRightIsolate;
                if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL)
                    return kRightToLeftIsolate;
            }
        }
        return kLeftToRightIsolate;
    }

    // The embeddings, overrides and isolates open after `line`, given those open before it,
    // innermost last, by the rules that match their ends.
    void followOpenControls (std::u32string& open, std::u32string_view line)
    {
        for (const auto c : line)
        {
            if ((c >= 0x202A && c <= 0x202B) || (c >= 0x202D && c <= 0x202E) || isIsolateStart (c))
                open += c;
            else if (c == kPopEmbedding && ! open.empty() && ! isIsolateStart (open.back()))
                open.pop_back(); // an end of embedding never reaches past an isolate
            else if (c == kPopIsolate)
            {
                // An end of isolate closes everything opened inside it; with no isolate open, nothing.
                const auto isolate = std::find_if (open.rbegin(), open.rend(), isIsolateStart);
                if (isolate != open.rend())
                    open.erase ((std::size_t) (open.rend() - isolate) - 1);
            }
        }
    }

    // The mark that carries on the direction of the last thing drawn in `logical`, a line as
    // it is read: a right-to-left mark when its last character, blanks and controls aside,
    // resolves right to left. An isolate ended before it counts as what it stands in, at the
    // level of the text around it: the cut then lies in that text, not in the isolate.
    char32_t markContinuing (std::u32string_view logical)
    {
        if (logical.empty() || ! fitsFriBidi (logical))
            return kLeftToRightMark;

        const auto length = (FriBidiStrIndex) logical.size();
        const auto* characters = reinterpret_cast<const FriBidiChar*> (logical.data());
        std::vector<FriBidiCharType> types (logical.size());
        std::vector<FriBidiBracketType> brackets (logical.size());
        std::vector<FriBidiLevel> levels (logical.size());
        fribidi_get_bidi_types (characters, length, types.data());
        fribidi_get_bracket_types (characters, length, types.data(), brackets.data());
        FriBidiParType direction = FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex (types.data(), brackets.data(), length, &direction, levels.data()) == 0)
            return kLeftToRightMark;

        for (auto i = logical.size(); i-- > 0;)
            if (logical[i] == kPopIsolate
                || (! isDirectionControl (logical[i]) && fribidi_get_bidi_type (logical[i]) != FRIBIDI_TYPE_WS))
                return (levels[i] & 1) != 0 ? kRightToLeftMark : kLeftToRightMark;
        return kLeftToRightMark;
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

std::vector<std::u32string> visualLines (const std::vector<ReadingLine>& paragraphLines)
{
    // A first-strong isolate takes its direction from the whole paragraph, not from the line it
    // is drawn on: each is set to the isolate it resolves to before the lines are ordered.
    std::u32string paragraph;
    for (const auto& line : paragraphLines)
        paragraph += line.text;
    for (std::size_t i = 0; i < paragraph.size(); ++i)
        if (paragraph[i] == kFirstStrongIsolate)
            paragraph[i] = resolvedIsolate (paragraph, i);

    std::vector<std::u32string> lines;
    lines.reserve (paragraphLines.size());
    std::u32string open;
    std::size_t lineStart = 0;
    for (const auto& line : paragraphLines)
    {
        const auto text = std::u32string_view (paragraph).substr (lineStart, line.text.size());
        lineStart += line.text.size();
        auto logical = open;
        logical += text;
        followOpenControls (open, text);

        if (line.ellipsisDots > 0)
        {
            // The mark after the dots holds them to the run they end, so they stand after the
            // last character kept in reading order, whichever way that run reads.
            const auto mark = markContinuing (logical);
            logical.append ((std::size_t) line.ellipsisDots, kEllipsisDot);
            logical += mark;
        }

        auto drawn = mayReorder (logical) ? reordered (logical).value_or (logical) : std::move (logical);
        drawn.erase (std::remove_if (drawn.begin(), drawn.end(),
                                     [] (char32_t c) { return c == kLigatureFill || isDirectionControl (c); }),
                     drawn.end());
        lines.push_back (std::move (drawn));
    }
    return lines;
}

} // namespace quillmere::plugin
