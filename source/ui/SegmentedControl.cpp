// Painting, label fitting and selection of the segmented control.
#include "ui/SegmentedControl.h"

#include "ui/InterfaceFont.h"
#include "ui/Theme.h"
#include "ui/TrackedText.h"

#include <cmath>

namespace quillmere::plugin
{
namespace
{
    // Letter spacing in pixels per character, counted into each label's width; fittedLabels drops
    // it to 0 once the labels have to shrink.
    constexpr float kTracking = 0.6f;
    constexpr float kDotSize = 5.0f;
    constexpr float kDotSpace = 9.0f;     // the dot and its gap before the label
    constexpr float kSegmentInset = 3.0f; // between the track and a segment's pill
    constexpr float kLabelMargin = 12.0f; // what a label leaves free of its segment's width
    // The lower bound for a shrunk label font, as a fraction of its unshrunk height; labels that
    // still do not fit at this size overflow their segment.
    constexpr float kSmallestShrink = 0.72f;
} // namespace

SegmentedControl::SegmentedControl()
    : colour (theme().accent)
{
}

void SegmentedControl::setSegments (const juce::StringArray& newSegments)
{
    segments = newSegments;
    repaint();
}

void SegmentedControl::setSelected (int index)
{
    if (selected == index)
        return;
    selected = index;
    repaint();
}

void SegmentedControl::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void SegmentedControl::setCompact()
{
    compact = true;
    repaint();
}

void SegmentedControl::setSegmentColours (const juce::Array<juce::Colour>& colours)
{
    if (colours == dotColours)
        return;
    dotColours = colours;
    repaint();
}

int SegmentedControl::segmentIndexAt (float x, float width, int count)
{
    // Written as `! (width > 0.0f)` so that a NaN width also returns 0.
    if (count <= 0 || ! (width > 0.0f))
        return 0;
    // Each segment is width / count wide. For example, x = 130 in a 300 px control with 3 segments
    // gives trunc (130 / 100) = 1, so the second segment. A negative x or an x past the right edge
    // is clamped into 0..count − 1 on the next line.
    const double position = std::trunc ((double) x / ((double) width / count));
    return (int) juce::jlimit (0.0, (double) (count - 1), position);
}

bool SegmentedControl::showsDot (int index) const
{
    // dotColours may be shorter than segments; a missing entry and a fully transparent one both
    // mean no dot.
    return juce::isPositiveAndBelow (index, dotColours.size()) && dotColours[index].getAlpha() != 0;
}

std::pair<juce::Font, float> SegmentedControl::fittedLabels() const
{
    auto font = uiFont (compact ? 11.0f : 13.0f, 2);
    const int count = segments.size();
    if (count == 0)
        return { font, kTracking };

    const float segmentWidth = (float) getWidth() / (float) count;
    float widest = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto& label = segments[i];
        // Measured the same way paint measures a label, plus the dot and its gap for a dotted
        // segment, so the widest label decides the font for all of them.
        const float width = font.getStringWidthFloat (label) + kTracking * (float) label.length()
                            + (showsDot (i) ? kDotSpace : 0.0f);
        widest = std::max (widest, width);
    }

    // Example: 3 segments in 240 px leave 80 − 12 = 68 px. A widest label of 85 px at height 13
    // shrinks to max (9.36, 13 × 68 / 85 = 10.4) = 10.4. A widest label of 130 px would give 6.8,
    // so it stops at 9.36 and overflows. The `widest > 0` test keeps the division defined.
    if (widest > segmentWidth - kLabelMargin && widest > 0.0f)
    {
        const float height = font.getHeight();
        const float shrunk = juce::jlimit (0.1f, 10000.0f,
                                           std::max (kSmallestShrink * height,
                                                     height * (segmentWidth - kLabelMargin) / widest));
        if (shrunk != height)
            font = font.withHeight (shrunk);
        // Shrunk labels lose their tracking, which saves a little more width.
        return { font, 0.0f };
    }
    return { font, kTracking };
}

// Recomputed on each call; no fitted font is cached.
juce::Font SegmentedControl::labelFont() const
{
    return fittedLabels().first;
}

float SegmentedControl::labelTracking() const
{
    return fittedLabels().second;
}

void SegmentedControl::mouseDown (const juce::MouseEvent& e)
{
    // An empty or disabled control ignores clicks; a click on the already selected segment changes
    // nothing and calls no onChange.
    if (segments.isEmpty() || ! isEnabled())
        return;
    const int index = segmentIndexAt (e.position.x, (float) getWidth(), segments.size());
    if (index == selected)
        return;
    selected = index;
    repaint();
    // Last, because the owner may delete the control from inside the callback.
    if (onChange)
        onChange (index);
}

void SegmentedControl::paint (juce::Graphics& g)
{
    const auto& t = theme();
    const bool enabled = isEnabled();
    // A disabled control draws everything at 40 % opacity and shows no selected pill.
    const float opacity = enabled ? 1.0f : 0.4f;
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (t.controlFill.withMultipliedAlpha (opacity));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    const int count = segments.size();
    if (count == 0)
        return;

    const float segmentWidth = w / (float) count;
    const auto [font, tracking] = fittedLabels();
    // Text on the selected pill uses onAccent over the theme's accent colour and onColour over any
    // other colour.
    const auto labelColourSelected = colour == t.accent ? t.onAccent : t.onColour;

    for (int i = 0; i < count; ++i)
    {
        // Each segment's pill is its slot inset by 3 px on every side; sizes are floored at 0 so a
        // tiny control gets no negative rectangle.
        const juce::Rectangle<float> area (kSegmentInset + (float) i * segmentWidth, kSegmentInset,
                                           std::max (segmentWidth - 2.0f * kSegmentInset, 0.0f),
                                           std::max (h - 2.0f * kSegmentInset, 0.0f));
        const bool isSelected = i == selected && enabled;
        if (isSelected)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
        }

        const auto& label = segments[i];
        auto labelArea = area;
        auto justification = juce::Justification::centred;
        if (showsDot (i))
        {
            const float labelWidth = font.getStringWidthFloat (label) + tracking * (float) label.length();
            // Centres the dot and the label as one group. For example, with a centre at 50 and a
            // 40 px label, the dot starts at 50 − 49 / 2 = 25.5 and the label at 34.5.
            const float dotX = area.getCentreX() - (labelWidth + kDotSpace) / 2.0f;
            g.setColour (dotColours[i].withMultipliedAlpha (opacity));
            // The area's top sits at kSegmentInset, so adding it puts the dot on the area's
            // vertical centre in component coordinates.
            g.fillEllipse (dotX, area.getHeight() / 2.0f + kSegmentInset - kDotSize / 2.0f, kDotSize, kDotSize);
            // Left-justified at a fixed x so the label starts right after the dot; the 2 px slack
            // keeps the measured width from cutting off the text.
            labelArea = { dotX + kDotSpace, kSegmentInset, std::max (labelWidth + 2.0f, 0.0f), area.getHeight() };
            justification = juce::Justification::centredLeft;
        }

        g.setColour ((isSelected ? labelColourSelected : t.inkSecondary).withMultipliedAlpha (opacity));
        drawTrackedText (g, label, labelArea, font, tracking, justification);
    }
}

} // namespace quillmere::plugin
