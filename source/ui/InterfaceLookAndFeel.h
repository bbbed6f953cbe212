// The look-and-feel JUCE's own windows (its file chooser, popup menus, alert windows) draw with
// while an editor is open: JUCE's standard one, with text in the interface typeface.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere::plugin
{

// JUCE's standard look-and-feel whose default sans-serif font is the interface typeface with
// its per-character fallback, so that a file named "音の森.wav" is not drawn as boxes. Fonts
// named after another family keep JUCE's choice.
class InterfaceLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

// While one of these lives, one shared InterfaceLookAndFeel is JUCE's default look-and-feel:
// JUCE's own windows take their fonts from the default, not from the editor that opened them.
// A host may open several editors in one process; they share the look-and-feel, and when the
// last one goes the default that was in place before the first is restored, unless something
// else has been made the default in between.
// Message thread only.
class DefaultInterfaceLookAndFeel final
{
public:
    DefaultInterfaceLookAndFeel();
    ~DefaultInterfaceLookAndFeel();

    DefaultInterfaceLookAndFeel (const DefaultInterfaceLookAndFeel&) = delete;
    DefaultInterfaceLookAndFeel& operator= (const DefaultInterfaceLookAndFeel&) = delete;
};

} // namespace quillmere::plugin
