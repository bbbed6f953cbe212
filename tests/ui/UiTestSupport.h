// Shared helpers of the interface tests: a JUCE GUI environment for the whole program,
// synthetic mouse events, snapshots and pixel measurements. No window is ever put on the
// desktop: components are painted into images and fed events directly.
#pragma once

#include "ui/FallbackTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace quillmere::plugin::test
{

class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

inline ::testing::Environment* const kJuceGuiEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);

struct Mouse
{
    juce::Point<float> position;
    juce::ModifierKeys mods {};
    std::optional<juce::Point<float>> downAt {}; // the press position; defaults to position
    int clicks = 1;
    bool dragged = false;
};

inline juce::MouseEvent mouseEvent (juce::Component& component, const Mouse& m)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), m.position, m.mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             m.downAt.value_or (m.position), now, m.clicks, m.dragged);
}

inline const juce::ModifierKeys kLeft { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys kShiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

inline juce::MouseWheelDetails wheel (float deltaX, float deltaY, bool reversed = false)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

inline juce::Image snapshot (juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

// How many pixels of two pictures of one size differ. Pictures of different sizes fail the test
// instead: comparing only their overlap would call a cropped picture equal to the whole, and the
// count they get is one no expectation of equality accepts.
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
    {
        ADD_FAILURE() << "compared pictures differ in size: " << a.getWidth() << "x" << a.getHeight() << " and "
                      << b.getWidth() << "x" << b.getHeight();
        return std::numeric_limits<int>::max();
    }

    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

// The bounding box of the pixels inside `within` that `isInk` accepts; empty when none.
template <typename Predicate>
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> within, Predicate isInk)
{
    within = within.getIntersection (image.getBounds());
    int left = within.getRight(), top = within.getBottom(), right = within.getX(), bottom = within.getY();
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = std::min (left, x);
                top = std::min (top, y);
                right = std::max (right, x + 1);
                bottom = std::max (bottom, y + 1);
            }
    if (right <= left || bottom <= top)
        return {};
    return { left, top, right - left, bottom - top };
}

// Pixels close to a colour: text is anti-aliased, so "ink" is any pixel within a tolerance of
// the text colour after compositing over what lies beneath it.
inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// What a translucent colour painted over another leaves, computed independently of JUCE's
// renderer: straight-alpha "over" compositing, rounded to 8 bits.
inline juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    const double ta = top.getAlpha() / 255.0, ba = bottom.getAlpha() / 255.0;
    const double a = ta + ba * (1.0 - ta);
    if (a <= 0.0)
        return juce::Colour (0u);
    const auto channel = [&] (juce::uint8 t, juce::uint8 b) {
        return (juce::uint8) juce::roundToInt ((t * ta + b * ba * (1.0 - ta)) / a);
    };
    return juce::Colour (channel (top.getRed(), bottom.getRed()), channel (top.getGreen(), bottom.getGreen()),
                         channel (top.getBlue(), bottom.getBlue()), (juce::uint8) juce::roundToInt (a * 255.0));
}

// A glyph as the renderer is asked to paint it: the character the interface typeface draws for
// it, where, and in what font. A typeface that reorders a line leaves JUCE pairing each glyph
// with the character stored at its place, so what a line reads is taken from the drawing.
struct PaintedGlyph
{
    juce::juce_wchar character;
    float left, right, baseline;
    float height, horizontalScale;
};

// Right-to-left names and how each reads when drawn left to right: among them names whose letters
// read the same both ways, which move nothing themselves and so hide a sentence reordered
// around them, and a lone Arabic letter and Arabic-Indic digit.
struct RightToLeftName
{
    const char* name;
    const char* drawn;
};
inline constexpr RightToLeftName kRightToLeftNames[] = {
    { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9" }, // שלום
    { "\xD7\x91", "\xD7\x91" },                                                // ב
    { "\xD7\x90\xD7\x91\xD7\x90", "\xD7\x90\xD7\x91\xD7\x90" },                        // אבא
    { "\xD7\x90\xD7\x9E\xD7\x90", "\xD7\x90\xD7\x9E\xD7\x90" },                        // אמא
    { "\xD8\xB9", "\xEF\xBB\x89" },                                            // ع, in its form standing alone
    { "\xD9\xA3", "\xD9\xA3" },                                                // ٣
};

// Takes down the glyphs drawn through it, and nothing else.
class GlyphRecorder final : public juce::LowLevelGraphicsContext
{
public:
    struct Drawn
    {
        int glyph;
        juce::Font font;
        float x, y;
    };
    std::vector<Drawn> drawn;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        drawn.push_back ({ glyphNumber, font, transform.getTranslationX(), transform.getTranslationY() });
    }
    void setFont (const juce::Font& newFont) override { font = newFont; }
    const juce::Font& getFont() override { return font; }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override {}
    void addTransform (const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { -100000, -100000, 200000, 200000 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const juce::FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}

private:
    juce::Font font;
};

// The glyphs `arrangement` paints, in its order; blanks are never painted.
inline std::vector<PaintedGlyph> paintedGlyphs (juce::GlyphArrangement arrangement)
{
    std::vector<PaintedGlyph> glyphs;
    GlyphRecorder recorder;
    juce::Graphics g (recorder);
    for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
    {
        const auto& glyph = arrangement.getGlyph (i);
        const auto before = recorder.drawn.size();
        glyph.draw (g);
        if (recorder.drawn.size() == before)
            continue;
        const auto& drawn = recorder.drawn.back();
        glyphs.push_back ({ FallbackTypeface::characterOfGlyph (drawn.glyph), glyph.getLeft(), glyph.getRight(), drawn.y,
                            drawn.font.getHeight(), drawn.font.getHorizontalScale() });
    }
    return glyphs;
}

// Counts the repaints a component asks for: with a cached image in place, JUCE reports every
// repaint of a visible component to it, even with no window. The component owns the counter.
struct RepaintCounter : public juce::CachedComponentImage
{
    int count = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
};

inline RepaintCounter& countRepaints (juce::Component& component)
{
    component.setVisible (true);
    auto* counter = new RepaintCounter;
    component.setCachedComponentImage (counter);
    return *counter;
}

} // namespace quillmere::plugin::test
