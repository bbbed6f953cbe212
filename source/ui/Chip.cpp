// Painting and mouse handling of the pill button.
#include "ui/Chip.h"

#include "ui/InterfaceFont.h"
#include "ui/Theme.h"
#include "ui/TrackedText.h"

#include <cmath>

namespace quillmere::plugin
{
namespace
{
    // Letter spacing shared by drawing and by the width measurement in paint, so the measured
    // label width matches what is drawn.
    constexpr float kLabelTracking = 0.6f;
    constexpr float kIconGap = 6.0f;
} // namespace

// Starts in the accent colour, so a filled chip's label uses onAccent until setColour picks
// another colour.
Chip::Chip()
    : colour (theme().accent), font (uiFont (13.0f, 2))
{
}

void Chip::setText (const juce::String& newText)
{
    text = newText;
    setName (newText);
    repaint();
}

void Chip::setStyle (int newStyle)
{
    style = newStyle;
    repaint();
}

void Chip::setOn (bool shouldBeOn)
{
    // Repeating the current state does not repaint.
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    repaint();
}

void Chip::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void Chip::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void Chip::setIcon (juce::Path newIcon)
{
    icon = std::move (newIcon);
    repaint();
}

bool Chip::isFilled() const
{
    // Style 1 and any value other than 0 or 2 are never filled.
    return style == 2 || (style == 0 && on);
}

void Chip::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void Chip::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void Chip::mouseDown (const juce::MouseEvent&)
{
    // pressed is set and the repaint asked for before the callback, since the callback may delete
    // the chip.
    pressed = true;
    repaint();
    // isEnabled also looks at the parents: a chip inside a disabled control is disabled.
    if (isEnabled() && onPress)
        onPress();
}

void Chip::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    // Coordinates are relative to the chip, so a release after dragging outside falls outside
    // these bounds and fires no click.
    const bool inside = e.x >= 0 && e.y >= 0 && e.x < getWidth() && e.y < getHeight();
    if (isEnabled() && inside && onClick)
        onClick();
}

void Chip::paint (juce::Graphics& g)
{
    const auto& t = theme();
    // One pixel less than the size, drawn from 0.5, keeps the pill inside the component; a corner
    // radius of h/2 makes the ends fully round.
    const float w = (float) std::max (getWidth() - 1, 0);
    const float h = (float) std::max (getHeight() - 1, 0);
    const bool filled = isFilled();
    const bool enabled = isEnabled();

    auto fill = filled ? colour : t.controlFill;
    if (pressed)
        fill = fill.interpolatedWith (t.marks, 0.15f);
    else if (isMouseOver() && ! filled)
        fill = fill.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (fill.getAlpha() * 1.6f)));
    if (! enabled)
        fill = fill.withMultipliedAlpha (0.5f);

    g.setColour (fill);
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, h / 2.0f);

    // A filled chip's label uses onAccent only when the colour is exactly the theme accent, and
    // onColour for any other colour.
    auto textColour = ! filled ? t.ink : (colour == t.accent ? t.onAccent : t.onColour);
    if (! enabled)
        textColour = t.inkDisabled;
    g.setColour (textColour);

    if (icon.isEmpty())
    {
        drawTrackedText (g, text, { 0.5f, 0.5f, w, h }, font, kLabelTracking, juce::Justification::centred);
        return;
    }

    // Icon, gap and label are centred as one group (std::round takes halves away from zero). Below 11 px of height the icon size would
    // be zero or negative, and a negative square mirrors the icon outside the chip: no icon then.
    const float iconSize = std::round (std::min (h - 10.0f, 12.0f));
    const float labelWidth = trackedFont (font, kLabelTracking).getStringWidthFloat (text);
    const float groupWidth = (iconSize > 0.0f ? iconSize + kIconGap : 0.0f) + labelWidth;
    // w / 2 + 0.5 is the pill's centre; with w = 99 and a 60 px group, x0 = 49.5 + 0.5 - 30 = 20.
    const float x0 = std::round (w / 2.0f + 0.5f - groupWidth / 2.0f);
    float labelX = x0;
    if (iconSize > 0.0f)
    {
        const float y0 = std::round (h / 2.0f + 0.5f - iconSize / 2.0f);
        const juce::Rectangle<float> square (x0, y0, iconSize, iconSize);
        // Scaled to fit the square with its proportions kept, centred in it.
        g.fillPath (icon, icon.getTransformToScaleToFit (square, true, juce::Justification::centred));
        labelX = x0 + iconSize + kIconGap;
    }
    // The label box is 2 px wider than the measured label.
    drawTrackedText (g, text, { labelX, 0.5f, std::max (labelWidth + 2.0f, 0.0f), h }, font, kLabelTracking,
                     juce::Justification::centredLeft);
}

juce::Path qrIcon()
{
    juce::Path path;
    for (auto [x, y] : { std::pair { 0.0f, 0.0f }, { 5.5f, 0.0f }, { 0.0f, 5.5f } })
    {
        // Three nested squares under even-odd filling: the outer one is filled, the middle one cut
        // out and the innermost dot filled again.
        path.addRectangle (x, y, 3.5f, 3.5f);
        path.addRectangle (x + 0.8f, y + 0.8f, 1.9f, 1.9f);
        path.addRectangle (x + 1.3f, y + 1.3f, 0.9f, 0.9f);
    }
    // Five 1.1-unit modules checker the lower right quadrant; the last ends at 7.9 + 1.1 = 9.
    for (auto [x, y] : { std::pair { 5.5f, 5.5f }, { 7.9f, 5.5f }, { 6.7f, 6.7f }, { 5.5f, 7.9f }, { 7.9f, 7.9f } })
        path.addRectangle (x, y, 1.1f, 1.1f);
    path.setUsingNonZeroWinding (false);
    // The 9-unit grid is mapped onto the unit square.
    path.applyTransform (juce::AffineTransform::scale (1.0f / 9.0f));
    return path;
}

} // namespace quillmere::plugin
