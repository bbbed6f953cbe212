// JUCE's own windows while an editor's look-and-feel is the default: the file list of its file
// chooser draws "音.wav" with the letter, not Inter's box, and a Latin name exactly as Inter
// alone does; holders share one look-and-feel, and the previous default comes back after the last
// unless another has been made the default meanwhile.
#include "ui/FallbackTypeface.h"
#include "ui/InterfaceFont.h"
#include "ui/InterfaceLookAndFeel.h"

#include "UiTestSupport.h"
#include "WaitFor.h"

#include <limits>
#include <memory>

namespace quillmere::plugin
{
namespace
{

using quillmere::test::pumpUntil;

juce::Typeface::Ptr interAlone()
{
    const auto* fallback = dynamic_cast<const FallbackTypeface*> (uiTypeface (0).get());
    return fallback != nullptr ? fallback->primaryTypeface() : nullptr;
}

// An oracle: JUCE's standard look-and-feel drawing its default font in the given typeface.
class FixedTypefaceLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    explicit FixedTypefaceLookAndFeel (juce::Typeface::Ptr face) : typeface (std::move (face)) {}

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
            return typeface;
        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    }

private:
    juce::Typeface::Ptr typeface;
};

// Makes an oracle the default for a scope; JUCE keeps the typeface chosen for a font name until
// its cache is cleared.
class ScopedDefault
{
public:
    explicit ScopedDefault (juce::LookAndFeel& lookAndFeel) : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedDefault()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (previous);
        juce::Typeface::clearTypefaceCache();
    }

private:
    juce::LookAndFeel* previous;
};

// A fresh folder holding one empty file of the given name; gone with the object.
struct FolderWithFile
{
    explicit FolderWithFile (const juce::String& name)
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmere-lnf", {}, false);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (folder.getChildFile (name).create());
    }
    ~FolderWithFile() { folder.deleteRecursively(); }

    juce::File folder;
};

constexpr int kComparedWidth = 260; // the icon and the name, left-aligned in every row

// The list JUCE's file chooser shows over `folder`, painted by whatever is the default
// look-and-feel. JUCE keeps every line it lays out, by font description, text and position, for
// later paints; each paint here gets a width of its own so that none replays another's line.
juce::Image fileList (const juce::File& folder)
{
    static int width = 300;
    juce::TimeSliceThread thread ("file list");
    thread.startThread();
    juce::DirectoryContentsList contents (nullptr, thread);
    contents.setDirectory (folder, false, true);
    EXPECT_TRUE (pumpUntil ([&] { return ! contents.isStillLoading() && contents.getNumFiles() == 1; }))
        << "the folder was never listed";

    // A list makes its rows when shown and told of its content, not while it paints; it never
    // goes on the desktop.
    juce::FileListComponent list (contents);
    list.setVisible (true);
    list.setSize (++width, 60);
    list.updateContent();
    return test::snapshot (list).getClippedImage ({ 0, 0, kComparedWidth, 60 });
}

TEST (InterfaceLookAndFeel, jucesFileListDrawsNamesInTheInterfaceTypeface)
{
    ASSERT_NE (interAlone(), nullptr);
    constexpr int kUnbounded = std::numeric_limits<int>::max();
    // How many pixels the list may differ by from the same list drawn by Inter alone: none where
    // Inter has every letter; where it lacks some, well over a few, for letters stand where Inter
    // would draw its missing-glyph boxes.
    struct Case
    {
        const char* name;
        int fewestPixelsUnlikeInterAlone;
        int mostPixelsUnlikeInterAlone;
    };
    const Case cases[] = {
        { "\xE9\x9F\xB3.wav", 41, kUnbounded }, // 音.wav
        { "\xE9\x9F\xB3\xE3\x81\xAE\xE6\xA3\xAE.wav", 41, kUnbounded }, // 音の森.wav
        { "Tape Loop 03.wav", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const FolderWithFile fixture (juce::String::fromUTF8 (c.name));

        juce::Image withFallback, boxes, installed;
        {
            FixedTypefaceLookAndFeel oracle (uiTypeface (0));
            const ScopedDefault scope (oracle);
            withFallback = fileList (fixture.folder);
        }
        {
            FixedTypefaceLookAndFeel oracle (interAlone());
            const ScopedDefault scope (oracle);
            boxes = fileList (fixture.folder);
        }
        {
            const DefaultInterfaceLookAndFeel editorDefault;
            installed = fileList (fixture.folder);
        }

        EXPECT_EQ (test::differingPixels (installed, withFallback), 0) << "not drawn in the interface typeface";
        const int unlikeInterAlone = test::differingPixels (installed, boxes);
        EXPECT_GE (unlikeInterAlone, c.fewestPixelsUnlikeInterAlone) << "drawn as Inter's missing-glyph boxes";
        EXPECT_LE (unlikeInterAlone, c.mostPixelsUnlikeInterAlone) << "text Inter covers is not drawn as Inter draws it";
    }
}

TEST (InterfaceLookAndFeel, holdersShareItAndThePreviousDefaultComesBack)
{
    juce::LookAndFeel_V4 hostDefault;
    juce::LookAndFeel::setDefaultLookAndFeel (&hostDefault);
    juce::Typeface::clearTypefaceCache();
    const auto defaultTypeface = [] (int styleFlags) { return juce::Font (14.0f, styleFlags).getTypefacePtr(); };
    const auto hostTypeface = defaultTypeface (juce::Font::plain);

    auto first = std::make_unique<DefaultInterfaceLookAndFeel>();
    auto* shared = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (dynamic_cast<InterfaceLookAndFeel*> (shared), nullptr);
    EXPECT_EQ (defaultTypeface (juce::Font::plain), uiTypeface (0));
    EXPECT_EQ (defaultTypeface (juce::Font::bold), uiTypeface (3));
    {
        const DefaultInterfaceLookAndFeel second;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared) << "one holder is still open";
    EXPECT_EQ (defaultTypeface (juce::Font::plain), uiTypeface (0));

    first.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &hostDefault);
    EXPECT_NE (defaultTypeface (juce::Font::plain), uiTypeface (0)) << "the interface typeface outlived its holders";
    EXPECT_EQ (defaultTypeface (juce::Font::plain)->getName(), hostTypeface->getName());

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// A host or another plug-in in the same process may make its own look-and-feel the default while
// an editor is open; closing the editor must not take that away and put back an older one.
TEST (InterfaceLookAndFeel, aDefaultSetWhileAHolderLivesOutlastsIt)
{
    juce::LookAndFeel_V4 hostDefault, setMeanwhile;
    juce::LookAndFeel::setDefaultLookAndFeel (&hostDefault);

    auto holder = std::make_unique<DefaultInterfaceLookAndFeel>();
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), uiTypeface (0)); // now in JUCE's typeface cache
    juce::LookAndFeel::setDefaultLookAndFeel (&setMeanwhile);
    holder.reset();

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &setMeanwhile);
    EXPECT_NE (juce::Font (14.0f).getTypefacePtr(), uiTypeface (0)) << "the interface typeface outlived its holder";

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace
} // namespace quillmere::plugin
