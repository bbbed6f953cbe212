// What the editor draws itself: the header and footer texts, the cards per source status, the
// drag highlight, the status strip, the toast and its fade, what an open transfer panel
// hides, and the veils drawn beneath the chips they belong with; and the look-and-feel JUCE's
// own windows draw with while it is open. Pixels are read from snapshots; a veil's colour is
// checked by compositing it over the same snapshot taken without the status layer.
#include "EditorFixture.h"

#include "ui/InterfaceFont.h"
#include "ui/InterfaceLookAndFeel.h"
#include "ui/Theme.h"

namespace quillmere::plugin::test
{
namespace
{

juce::Image snapshotOf (EditorTestView e)
{
    return e.editor.createComponentSnapshot (e.editor.getLocalBounds(), true, 1.0f);
}

// The same window with the status layer left out: what lies beneath the veils.
juce::Image withoutStatusLayer (EditorTestView e)
{
    e.statusOverlay.setVisible (false);
    auto image = snapshotOf (e);
    e.statusOverlay.setVisible (true);
    return image;
}

TEST (EditorPainting, FormatKilohertz)
{
    const std::pair<double, const char*> cases[] {
        { 48000.0, "48 kHz" },    { 44100.0, "44.1 kHz" }, { 44056.0, "44.1 kHz" }, { 47995.0, "48 kHz" },
        { 96000.0, "96 kHz" },    { 22050.0, "22.1 kHz" }, { 0.0, "\xE2\x80\x93" },   { -1.0, "\xE2\x80\x93" },
        { 8000.0, "8 kHz" },      { 44990.0, "45 kHz" },
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ (EditorTestView::formatKilohertz (rate), juce::String::fromUTF8 (expected)) << rate;
}

TEST (EditorPainting, HeaderAndFooterTexts)
{
    EditorHarness harness;
    auto e = harness.editorView();
    EXPECT_EQ (e.headerDetailText(), "");
    EXPECT_EQ (e.footerText(), juce::String::fromUTF8 ("Project: none  ·  12 voices"));

    harness.loadAudio (shortWav());
    harness.modify ([] (ProjectState& project) { project.preset = PresetReference { "id", "Glass Rain" }; });
    EXPECT_EQ (e.headerDetailText(), juce::String::fromUTF8 ("\u2066short.wav\u2069  ·  \u2066Glass Rain\u2069"));
    EXPECT_EQ (e.footerText(),
               juce::String::fromUTF8 ("Project: \u2066short\u2069  ·  48 kHz source in a 48 kHz host  ·  12 voices  ·  0 grains"));
}

// The painted glyphs of a line, left to right, each with the character it draws.
std::vector<PaintedGlyph> paintedLeftToRight (const juce::GlyphArrangement& line)
{
    auto glyphs = paintedGlyphs (line);
    std::stable_sort (glyphs.begin(), glyphs.end(), [] (const auto& a, const auto& b) { return a.left < b.left; });
    return glyphs;
}

// What a line reads, left to right, blanks aside.
juce::String seenIn (const juce::GlyphArrangement& line)
{
    juce::String drawn;
    for (const auto& glyph : paintedLeftToRight (line))
        drawn += juce::String::charToString (glyph.character);
    return drawn;
}

juce::Image drawnAlone (const juce::GlyphArrangement& line, juce::Point<int> size)
{
    juce::Image image (juce::Image::ARGB, size.x, size.y, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    line.draw (g);
    return image;
}

// A Latin name's footer is drawn exactly as JUCE draws the same text; a Hebrew
// name keeps its place in the footer's sentence ("48" to the right of every Hebrew letter, the
// name read from its right); at the smallest window the header keeps the name's beginning.
TEST (EditorPainting, NamesKeepTheirPlaceInTheHeaderAndFooter)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    const juce::Point<int> size (e.editor.getWidth(), e.editor.getHeight());
    {
        juce::Image asJuceDrawsIt (juce::Image::ARGB, size.x, size.y, true);
        juce::Graphics g (asJuceDrawsIt);
        g.setColour (juce::Colours::black);
        g.setFont (uiFont (12.0f, 0));
        g.drawText (juce::String::fromUTF8 ("Project: short  \xC2\xB7  48 kHz source in a 48 kHz host  \xC2\xB7  12 voices  \xC2\xB7  0 grains"),
                    e.footerArea, juce::Justification::centredLeft, true);
        EXPECT_EQ (differingPixels (drawnAlone (e.footerLine(), size), asJuceDrawsIt), 0);
    }

    // A right-to-left name reads from its right and "48" comes after it, also when its letters
    // read the same both ways, which without its marks would let the sentence be reordered.
    for (const auto& c : kRightToLeftNames)
    {
        harness.loadAudio (makeWav (testHome() / "fixtures" / (std::string (c.name) + ".wav"), 1.0));
        SCOPED_TRACE (juce::String::fromUTF8 (c.name));
        const auto footer = e.footerLine();
        EXPECT_TRUE (seenIn (footer).startsWith ("Project:" + juce::String::fromUTF8 (c.drawn) + juce::String::fromUTF8 ("\xC2\xB7" "48kHz")))
            << seenIn (footer);
        const auto glyphs = paintedLeftToRight (footer);
        const auto firstFour = std::find_if (glyphs.begin(), glyphs.end(), [] (const auto& glyph) { return glyph.character == '4'; });
        ASSERT_NE (firstFour, glyphs.end());
        for (const auto& glyph : glyphs)
            if (glyph.character >= 0x0590)
            {
                EXPECT_GT (firstFour->left, glyph.right) << "\"48\" comes after the name";
            }
    }

    // At the smallest window the header keeps the name's beginning, "..." after its last kept
    // letter: the Hebrew reads from the right, so the ellipsis stands on its left.
    e.editor.setSize (888, 634);
    harness.loadAudio (makeWav (testHome() / "fixtures" / "Take 2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9E\xD7\x95\xD7\xAA.wav", 1.0));
    const auto drawn = seenIn (e.headerNameLine());
    EXPECT_TRUE (drawn.startsWith ("Take2...")) << drawn << ": the name is shortened at this width";
    EXPECT_TRUE (drawn.containsChar (0x05E9)) << drawn;
    EXPECT_FALSE (drawn.containsChar (0x05EA)) << drawn << ": the name's last letter is cut, not its first";
}

// The title keeps the header's first 140 px; the project's name and the detail line beneath it
// begin right beside it, in from the window's edge by as much as the header is. Each line is
// found on the pixels as what changes when its text alone changes.
TEST (EditorPainting, NameAndDetailLinesBeginBesideTheTitle)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    ASSERT_GT (e.headerArea.getX(), 0) << "a header at the window's edge cannot show its offset";
    constexpr int kTitleWidth = 140;
    const int columnLeft = e.headerArea.getX() + kTitleWidth;
    const auto header = e.headerArea.withRight (e.importChip.getX());
    const auto before = snapshotOf (e);

    struct Case
    {
        const char* line;
        std::function<void()> change; // writes the mirror as the Session would report it
    };
    const Case cases[] = {
        { "name", [&] { e.mirror.projectName = "Tape Loop"; } },
        { "detail", [&] { e.mirror.source->name = "Tape Loop.wav"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto mirror = e.mirror;
        c.change();
        const auto after = snapshotOf (e);
        e.mirror = mirror;

        int left = header.getRight(), changed = 0;
        for (int y = header.getY(); y < header.getBottom(); ++y)
            for (int x = header.getX(); x < header.getRight(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    left = std::min (left, x);
                    ++changed;
                }
        ASSERT_GT (changed, 0) << "the line never changed";
        EXPECT_GE (left, columnLeft) << "drawn inside the title's column";
        EXPECT_LE (left, columnLeft + 3) << "not left-aligned beside the title";
    }
}

TEST (EditorPainting, CardPerSourceStatus)
{
    EditorHarness harness;
    auto e = harness.editorView();
    const auto locate = juce::String::fromUTF8 ("The regions and the sound are kept. Locate the audio to play them.");

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* title; // null: no card
        const char* body;
        float backgroundHeight;
    };
    const Case cases[] {
        { "no source", [] {}, "Load a Quillmere project",
          "Share a project from Quillmere on iPhone or iPad (More \xE2\x80\xBA Share Project), then load the .quillmere file here, or drop it on the plugin.",
          0.0f },
        { "missing, described",
          [&] {
              harness.session().loadProject (makeProjectFolder (testHome() / "cards" / "Described.quillmere", true), {});
              harness.settle();
          },
          "Source audio missing: \xE2\x80\x9C\u2066" "gone.wav\u2069\xE2\x80\x9D", locate.toRawUTF8(), 138.0f },
        { "missing, undescribed",
          [&] {
              harness.session().loadProject (makeProjectFolder (testHome() / "cards" / "Bare.quillmere", false), {});
              harness.settle();
          },
          "This project has no source audio", locate.toRawUTF8(), 138.0f },
        { "ready", [&] { harness.loadAudio (shortWav()); }, nullptr, nullptr, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        const auto card = e.statusCard();
        ASSERT_EQ (card.has_value(), c.title != nullptr);
        if (! card)
            continue;
        EXPECT_EQ (card->title, juce::String::fromUTF8 (c.title));
        EXPECT_EQ (card->body, juce::String::fromUTF8 (c.body));
        EXPECT_EQ (card->backgroundHeight, c.backgroundHeight);

        // Waveform (20, 64, 1020, 352): the card is 620 wide from x 220, its title at y 165.
        const auto with = snapshotOf (e);
        const auto without = withoutStatusLayer (e);
        const juce::Point<int> insideBackground (300, 290);
        const auto expected = c.backgroundHeight > 0.0f
                                ? over (theme().scrim, without.getPixelAt (insideBackground.x, insideBackground.y))
                                : without.getPixelAt (insideBackground.x, insideBackground.y);
        EXPECT_TRUE (near (with.getPixelAt (insideBackground.x, insideBackground.y), expected, 2));
    }
}

TEST (EditorPainting, LoadingCardWhileBusy)
{
    EditorHarness harness;
    auto e = harness.editorView();
    // Long enough, and at another rate, that its load outlasts a few checks.
    const auto slow = makeWav (testHome() / "fixtures" / "slow.wav", 60.0, 44100.0, 2);
    harness.loadAudio (shortWav());
    harness.session().loadAudio (slow);
    const auto card = e.statusCard();
    const bool stillBusy = harness.session().isBusy();
    if (stillBusy)
    {
        ASSERT_TRUE (card.has_value());
        EXPECT_EQ (card->title, juce::String::fromUTF8 ("Loading\xE2\x80\xA6"));
        EXPECT_EQ (card->body, "Reading the project, decoding its source and preparing it at the host's sample rate.");
        EXPECT_EQ (card->backgroundHeight, 82.0f);
    }
    harness.settle();
    EXPECT_FALSE (e.statusCard().has_value());
}

TEST (EditorPainting, VeilsLieBeneathTheChipsTheyBelongWith)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // A project whose audio is missing: the card's scrim reaches over LOCATE AUDIO…, whose
    // fill must still be the chip's own accent.
    harness.session().loadProject (makeProjectFolder (testHome() / "veils" / "Lost.quillmere", true), {});
    harness.settle();
    ASSERT_TRUE (pumpUntil ([&] { return e.locateAudioChip.isVisible() && e.statusCard().has_value(); }))
        << "the missing audio's card and LOCATE AUDIO never showed";
    const auto chip = e.locateAudioChip.getBounds(); // (450, 262, 160, 36)
    auto image = snapshotOf (e);
    EXPECT_EQ (image.getPixelAt (chip.getX() + 12, chip.getCentreY()), e.locateAudioChip.colour);
    EXPECT_EQ (e.locateAudioChip.colour, theme().accent);

    // A saved project's notice stays in the strip; the perform chips beneath it keep their ink.
    harness.loadAudio (shortWav());
    const auto target = testHome() / "veils" / "Saved.quillmere";
    harness.session().exportProject (target, true);
    ASSERT_TRUE (pumpUntil ([&] { return ! harness.session().isSaving() && ! e.mirror.noticeText.empty(); }));
    ASSERT_TRUE (e.statusStrip().has_value());
    EXPECT_EQ (e.statusStrip()->colour, theme().marks);

    // Perform mode shows these chips.
    for (auto* performChip : { &e.latchChip, &e.recordChip, &e.mappingChip })
        performChip->setVisible (true);
    image = snapshotOf (e);
    const auto latch = e.latchChip.getBounds();
    const auto inkPixels = inkBounds (image, latch, [] (juce::Colour c) { return near (c, theme().ink, 24); });
    EXPECT_FALSE (inkPixels.isEmpty());
    // The strip still shows beside the chips: at its left end the scrim lies over the waveform.
    const auto without = withoutStatusLayer (e);
    const juce::Point<int> stripLeft (e.waveformArea.getX() + 14, e.waveformArea.getY() + 26);
    EXPECT_TRUE (near (image.getPixelAt (stripLeft.x, stripLeft.y), over (theme().scrim, without.getPixelAt (stripLeft.x, stripLeft.y)), 2));
}

TEST (EditorPainting, StatusStripFollowsTheTextShown)
{
    EditorHarness harness;
    auto e = harness.editorView();
    EXPECT_FALSE (e.statusStrip().has_value());

    const auto notAudio = testHome() / "fixtures" / "noise.wav";
    std::ofstream (notAudio) << "this is no audio";
    harness.session().loadAudio (notAudio);
    harness.settle();
    ASSERT_TRUE (e.statusStrip().has_value());
    EXPECT_EQ (e.statusStrip()->colour, theme().error);
    EXPECT_EQ (e.statusStrip()->text, juce::String::fromUTF8 (e.mirror.errorText.c_str()));

    const auto image = snapshotOf (e);
    const auto errorPixels = inkBounds (image, { 30, 76, 600, 30 }, [] (juce::Colour c) { return near (c, theme().error, 40); });
    EXPECT_FALSE (errorPixels.isEmpty());
}

TEST (EditorPainting, DragHighlight)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    e.dragHover = true;
    const auto with = snapshotOf (e);
    const auto without = withoutStatusLayer (e);
    const auto centre = e.waveformArea.getCentre();
    EXPECT_TRUE (near (with.getPixelAt (centre.x, centre.y),
                       over (theme().regionColours[0].withAlpha ((juce::uint8) 0x1F), without.getPixelAt (centre.x, centre.y)), 2));
    const auto edge = with.getPixelAt (e.waveformArea.getX() + 1, centre.y);
    EXPECT_TRUE (near (edge, theme().regionColours[0], 8));
}

TEST (EditorPainting, ToastFadesAndLiesAboveAnOpenTransferPanel)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.session().loadProject (makeProjectFolder (testHome() / "toast" / "Lost.quillmere", true), {});
    harness.settle();

    e.showToast ("Imported");
    const auto bounds = e.toastBounds();
    EXPECT_EQ (bounds.getY(), static_cast<float> (e.waveformArea.getBottom() - 70));
    EXPECT_EQ (bounds.getHeight(), 36.0f);
    const juce::Point<int> pill (juce::roundToInt (bounds.getX() + 6.0f), juce::roundToInt (bounds.getCentreY()));

    // Fully visible until 2.5 s, gone after 3 s, and in between somewhere on the way (the
    // snapshot takes a moment, so the exact alpha of the fade is not pinned).
    const auto pillAt = [&] (double age) {
        e.toastStart = EditorTestView::nowSeconds() - age;
        return snapshotOf (e).getPixelAt (pill.x, pill.y);
    };
    const auto saved = e.toastText;
    e.toastText.clear();
    const auto beneath = snapshotOf (e).getPixelAt (pill.x, pill.y);
    e.toastText = saved;
    const auto full = over (theme().marks.withAlpha ((juce::uint8) juce::roundToInt (255 * 0.92)), beneath);

    EXPECT_TRUE (near (pillAt (1.0), full, 3));
    const auto fading = pillAt (2.75);
    EXPECT_FALSE (near (fading, full, 3));
    EXPECT_FALSE (near (fading, beneath, 3));
    EXPECT_TRUE (near (pillAt (3.5), beneath, 0));

    // The timer clears a toast older than 3 s.
    e.toastStart = EditorTestView::nowSeconds() - 3.5;
    ASSERT_TRUE (pumpUntil ([&] { return e.toastText.isEmpty(); }));

    // An open panel covers the card, but the toast still shows over it.
    auto panel = std::make_unique<juce::Component>();
    e.editor.addAndMakeVisible (*panel);
    e.transferPanel = std::move (panel);
    e.editor.resized();
    EXPECT_EQ (e.transferPanel->getBounds(), e.editor.getLocalBounds());
    e.showToast ("Imported");
    const auto with = snapshotOf (e);
    const auto without = withoutStatusLayer (e);
    const juce::Point<int> card (300, 290);
    EXPECT_EQ (with.getPixelAt (card.x, card.y), without.getPixelAt (card.x, card.y));
    e.toastText.clear();
    const auto noToast = snapshotOf (e);
    EXPECT_TRUE (near (with.getPixelAt (pill.x, pill.y),
                       over (theme().marks.withAlpha ((juce::uint8) juce::roundToInt (255 * 0.92)), noToast.getPixelAt (pill.x, pill.y)), 3));
    e.transferPanel.reset();
}

// JUCE's file chooser, menus and alert windows take their fonts from the default look-and-feel:
// while an editor is open that is the interface's, one for every open editor, and the host's
// comes back when the last editor closes.
TEST (EditorPainting, JucesOwnWindowsDrawInTheInterfaceTypefaceWhileAnEditorIsOpen)
{
    juce::LookAndFeel_V4 hostDefault;
    juce::LookAndFeel::setDefaultLookAndFeel (&hostDefault);
    const auto current = [] { return &juce::LookAndFeel::getDefaultLookAndFeel(); };
    {
        EditorHarness first;
        auto* shared = current();
        EXPECT_NE (dynamic_cast<InterfaceLookAndFeel*> (shared), nullptr);
        EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), uiTypeface (0));
        {
            EditorHarness second;
            EXPECT_EQ (current(), shared);
        }
        EXPECT_EQ (current(), shared) << "the first editor is still open";
        EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), uiTypeface (0));
    }
    EXPECT_EQ (current(), &hostDefault);
    EXPECT_NE (juce::Font (15.0f).getTypefacePtr(), uiTypeface (0));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace
} // namespace quillmere::plugin::test
