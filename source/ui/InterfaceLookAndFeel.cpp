// Makes the interface typeface JUCE's default font for as long as an editor is open.
#include "ui/InterfaceLookAndFeel.h"

#include "ui/InterfaceFont.h"

#include <memory>

namespace quillmere::plugin
{
namespace
{
    // The interface's weight for JUCE's bold text (titles of alert windows, headings).
    constexpr int kBoldWeight = 3;

    struct SharedDefault
    {
        int holders = 0;
        std::unique_ptr<InterfaceLookAndFeel> lookAndFeel;
        juce::WeakReference<juce::LookAndFeel> previous; // may go while ours is the default
    };

    SharedDefault& sharedDefault()
    {
        static SharedDefault shared;
        return shared;
    }

    // JUCE keeps the typeface it found for a font description ("<Sans-Serif>", "Bold") and the
    // glyph shapes rendered from it, whatever the look-and-feel that chose it; after a change of
    // default they would go on drawing the old face. Clearing reaches no further: the lines that
    // Graphics::drawText, drawFittedText, drawSingleLineText and drawMultiLineText lay out stay in
    // a cache private to JUCE (the last 128 of each call), keyed by font description, text and
    // area, with the glyph numbers and typeface of their layout. A line laid out before a change
    // is replayed in the old face whenever the same text is drawn in the same font and place,
    // until newer lines push it out; nothing outside JUCE can empty that cache.
    void forgetChosenTypefaces()
    {
        juce::Typeface::clearTypefaceCache();
    }
} // namespace

juce::Typeface::Ptr InterfaceLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto typeface = uiTypeface (font.isBold() ? kBoldWeight : 0))
            return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

DefaultInterfaceLookAndFeel::DefaultInterfaceLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& shared = sharedDefault();
    if (shared.holders++ > 0)
        return;

    shared.previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    shared.lookAndFeel = std::make_unique<InterfaceLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (shared.lookAndFeel.get());
    forgetChosenTypefaces();
}

DefaultInterfaceLookAndFeel::~DefaultInterfaceLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& shared = sharedDefault();
    if (--shared.holders > 0)
        return;

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == shared.lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (shared.previous.get());
    forgetChosenTypefaces();
    shared.lookAndFeel.reset();
    shared.previous = nullptr;
}

} // namespace quillmere::plugin
