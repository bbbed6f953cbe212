// Loads the embedded Inter fonts and picks a fallback family and style when one cannot load.
#include "ui/InterfaceFont.h"

#include "InterFontData.h"
#include "ui/FallbackTypeface.h"

#include <array>
#include <vector>

namespace quillmere::plugin
{
namespace
{
    struct EmbeddedFont
    {
        const char* data;
        int size;
        int openTypeWeight; // what a face standing in for a missing character should match
    };

    // Index = weight 0..3; the heaviest weight (4) uses the ExtraBold file as weight 3 does.
    const std::array<EmbeddedFont, 4> kEmbeddedFonts { {
        { interFonts::InterRegular_otf, interFonts::InterRegular_otfSize, 400 },
        { interFonts::InterMedium_otf, interFonts::InterMedium_otfSize, 500 },
        { interFonts::InterSemiBold_otf, interFonts::InterSemiBold_otfSize, 600 },
        { interFonts::InterExtraBold_otf, interFonts::InterExtraBold_otfSize, 800 },
    } };

    int embeddedIndexFor (int weight)
    {
        if (weight == 4)
            return 3;
        return weight >= 0 && weight <= 3 ? weight : 0;
    }

    const juce::StringArray& installedFallbackStyles()
    {
        static const juce::StringArray styles = juce::Font::findAllTypefaceStyles (uiFontFamily());
        return styles;
    }
} // namespace

juce::Typeface::Ptr uiTypeface (int weight)
{
    static const std::array<juce::Typeface::Ptr, 4> typefaces = [] {
        std::array<juce::Typeface::Ptr, 4> loaded;
        for (size_t i = 0; i < loaded.size(); ++i)
        {
            const auto& font = kEmbeddedFonts[i];
            if (auto inter = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size))
                loaded[i] = new FallbackTypeface (inter, font.data, (size_t) font.size, font.openTypeWeight);
        }
        return loaded;
    }();
    return typefaces[(size_t) embeddedIndexFor (weight)];
}

juce::Font uiFont (float height, int weight)
{
    if (auto typeface = uiTypeface (weight))
        return juce::Font (typeface).withHeight (height);

    return juce::Font (uiFontFamily(), uiFontStyle (weight), height);
}

juce::String uiFontFamily()
{
    static const juce::String family = [] {
        for (auto candidate : { ".AppleSystemUIFont", "Helvetica Neue" })
            if (! juce::Font::findAllTypefaceStyles (candidate).isEmpty())
                return juce::String (candidate);

        // JUCE names its default sans-serif family by a placeholder; the typeface behind it
        // carries the installed family's real name.
        const juce::Font placeholder (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
        if (auto typeface = placeholder.getTypefacePtr())
            if (typeface->getName().isNotEmpty())
                return typeface->getName();
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return family;
}

juce::String uiFontStyle (int weight)
{
    return uiFontStyleAmong (weight, installedFallbackStyles());
}

juce::String uiFontStyleAmong (int weight, const juce::StringArray& installedStyles)
{
    static const std::array<std::vector<const char*>, 5> kCandidates { {
        { "Regular", "Roman" },
        { "Medium", "Regular" },
        { "Semibold", "SemiBold", "Medium", "Bold" },
        { "Bold", "Semibold" },
        { "Heavy", "Black", "Bold" },
    } };

    const auto installed = [&installedStyles] (const juce::String& style) {
        return installedStyles.contains (style, true);
    };

    // A weight outside 0..4 has no style of its own.
    if (weight < 0 || weight >= (int) kCandidates.size())
        return {};

    for (auto* candidate : kCandidates[(size_t) weight])
        if (installed (candidate))
            return candidate;

    if (installed ("Regular"))
        return "Regular";
    return installedStyles.isEmpty() ? juce::String() : installedStyles[0];
}

} // namespace quillmere::plugin
