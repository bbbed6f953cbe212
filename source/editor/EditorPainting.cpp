// What the editor draws itself: background, header lines, mode badge and footer beneath the
// widgets; the toast, status cards, drag highlight and status strip over the waveform.
#include "editor/QuillmereEditor.h"

#include "ui/InterfaceFont.h"
#include "ui/ReadingOrderText.h"
#include "ui/Theme.h"
#include "ui/TrackedText.h"

#include "plugin/platform/Utf8Text.h"

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{

namespace
{
// How long a toast stays fully visible, and when it has faded out, in seconds.
constexpr double kToastLifeSeconds = 3.0;

// The separator that joins the header's detail parts and the footer's items; an empty list joins
// to an empty string, and a single part stands alone.
const juce::String kSeparator = juce::String::fromUTF8 ("  ·  ");

juce::String joined (const juce::StringArray& parts)
{
    return parts.joinIntoString (kSeparator);
}
} // namespace

// Readings come from JUCE's high-resolution millisecond counter, so only differences between two
// readings mean anything, as in the toast's age.
double QuillmereEditor::nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

juce::String QuillmereEditor::formatKilohertz (double rateHz)
{
    // The negated comparison also catches zero, negative and NaN rates, which all show as a dash.
    if (! (rateHz > 0.0))
        return juce::String::fromUTF8 ("–");
    const double k = rateHz / 1000.0;
    const double whole = std::round (k);
    // A rate a few hertz off a whole kilohertz still reads as that kilohertz.
    const auto number = std::abs (k - whole) < 0.01 ? juce::String (static_cast<juce::int64> (whole)) : juce::String (k, 1);
    return number + " kHz";
}

void QuillmereEditor::paint (juce::Graphics& g)
{
    const auto& style = theme();
    g.fillAll (style.background);

    // Title and the project's name block.
    const auto header = headerArea.toFloat();
    const auto column = headerTextColumn();
    g.setColour (style.ink);
    // The title's box runs from the header's left edge to the start of the text column, so it gets
    // at most the 140 px the column leaves it.
    drawTrackedText (g, "QUILLMERE", { header.getX(), column.getY(), column.getX() - header.getX(), column.getHeight() },
                     uiFont (13.0f, 4), 4.0f, juce::Justification::centredLeft);

    // A missing project name is dimmed, matching the "No project" placeholder that headerNameLine
    // draws in its place.
    g.setColour (mirror.projectName.empty() ? style.inkTertiary : style.ink);
    headerNameLine().draw (g);

    if (const auto detail = headerDetailText(); detail.isNotEmpty())
    {
        g.setFont (uiFont (12.0f, 0));
        g.setColour (style.inkSecondary);
        auto column = headerTextColumn();
        // The detail takes the column's lower 45%, below the 55% that headerNameLine gives the
        // name, so the two lines stack without overlapping.
        column.removeFromTop (0.55f * column.getHeight());
        drawLineOfText (g, detail, column, juce::Justification::topLeft, true);
    }

    // The selected region's playback mode and letter over the source row.
    if (const auto* region = selectedRegion())
    {
        auto badgeFont = uiFont (11.0f, 2);
        // The kerning factor is relative to the font's height, so dividing by the height gives
        // about 1.2 px between letters; the max of 1 guards against a zero height.
        badgeFont = badgeFont.withExtraKerningFactor (1.2f / std::max (badgeFont.getHeight(), 1.0f));
        g.setFont (badgeFont);
        g.setColour (style.inkTertiary);
        const auto source = sourcePanelArea.toFloat();
        g.drawText (region->parameters.playbackMode == PlaybackMode::grain ? "GRAIN" : "LOOP",
                    juce::Rectangle<float> (source.getX(), source.getY(), 60.0f, 24.0f),
                    juce::Justification::centredLeft, false);
        // Clamping keeps the letter within A to D and the colour index within the first four
        // entries, whatever the slot holds.
        const int slot = std::clamp (static_cast<int> (region->slot), 0, 3);
        g.setFont (uiFont (11.0f, 4));
        g.setColour (style.regionColours[static_cast<std::size_t> (slot)]);
        g.drawText (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + slot)),
                    juce::Rectangle<float> (source.getX() + 56.0f, source.getY(), 12.0f, 24.0f),
                    juce::Justification::centredLeft, false);
    }

    // Divider between the knob panels, and the footer's rule.
    g.setColour (style.outline);
    // The divider sits 8.5 px left of the sound panel, inside the gap of up to 16 px that resized
    // leaves between the panels, and is trimmed 4 px at the top and 8 px at the bottom.
    g.fillRect (juce::Rectangle<float> (static_cast<float> (soundPanelArea.getX()) - 8.5f,
                                        static_cast<float> (soundPanelArea.getY() + 4), 1.0f,
                                        static_cast<float> (std::max (soundPanelArea.getHeight() - 12, 0))));
    g.fillRect (footerArea.getX(), footerArea.getY(), footerArea.getWidth(), 1);

    g.setFont (uiFont (12.0f, 0));
    g.setColour (style.inkSecondary);
    footerLine().draw (g);
    g.setColour (style.inkTertiary);
    // The footer's left side holds footerLine's text and the right side holds the version, so both
    // share the footer's area.
    g.drawText ("Quillmere " JucePlugin_VersionString, footerArea, juce::Justification::centredRight, true);
}

void QuillmereEditor::paintOverChildren (juce::Graphics& g)
{
    // Everything else lies in the status overlay beneath the chips; an open transfer panel
    // covers that overlay, and the toast still shows above it.
    if (transferPanel != nullptr)
        paintToast (g);
}

// When the transfer panel is open, paintOverChildren draws the toast instead, so returning here
// keeps it from being drawn twice.
void QuillmereEditor::paintStatusLayers (juce::Graphics& g)
{
    if (transferPanel != nullptr)
        return;

    paintToast (g);

    const auto& style = theme();
    const auto wave = waveformArea.toFloat();
    const float X = wave.getX(), Y = wave.getY(), W = wave.getWidth(), H = wave.getHeight();

    if (const auto card = statusCard())
    {
        // The card is at most 620 px wide, with 20 px of margin on each side in a narrower
        // waveform.
        const float cw = std::min (620.0f, W - 40.0f);
        const float cx = X + W / 2.0f - cw / 2.0f;
        // The title's top is 75 px above the waveform's middle, and the body runs from 30 to 70 px
        // below that top.
        const float ty = Y + H / 2.0f - 75.0f;

        // The empty project's card has no background: its chips complete it.
        if (card->backgroundHeight > 0.0f)
        {
            g.setColour (style.scrim);
            // The scrim reaches 16 px past the text on each side; its vertical extent comes from
            // the card's own two figures.
            g.fillRoundedRectangle (cx - 16.0f, ty - card->backgroundAbove, std::max (cw + 32.0f, 0.0f),
                                    card->backgroundHeight, 12.0f);
        }

        g.setColour (style.marks);
        g.setFont (uiFont (20.0f, 2));
        drawLineOfText (g, card->title, juce::Rectangle<float> (cx, ty, cw, 30.0f), juce::Justification::centred, true);

        g.setColour (style.labels);
        g.setFont (uiFont (12.0f, 0));
        drawFittedText (g, card->body, { juce::roundToInt (cx), juce::roundToInt (ty + 30.0f), juce::roundToInt (cw), 40 },
                        juce::Justification::centredTop, 2, 1.0f);
    }

    if (dragHover)
    {
        // An alpha of 0x1F is about 12% opacity; the 3 px outline is inset 1.5 px so that its
        // whole stroke stays inside the waveform.
        g.setColour (style.regionColours[0].withAlpha ((juce::uint8) 0x1F));
        g.fillRoundedRectangle (wave, 14.0f);
        g.setColour (style.regionColours[0].withAlpha ((juce::uint8) 0xFF));
        g.drawRoundedRectangle (X + 1.5f, Y + 1.5f, std::max (W - 3.0f, 0.0f), std::max (H - 3.0f, 0.0f), 14.0f, 3.0f);
    }

    if (const auto status = statusStrip())
    {
        // The strip is inset 12 px from the waveform's edges and is at most 30 px tall.
        const juce::Rectangle<float> strip (X + 12.0f, Y + 12.0f, std::max (W - 24.0f, 0.0f),
                                            std::min (std::max (H - 24.0f, 0.0f), 30.0f));
        g.setColour (style.scrim);
        g.fillRoundedRectangle (strip, 8.0f);
        g.setColour (status->colour);
        g.setFont (uiFont (12.0f, 1));
        drawFittedText (g, status->text,
                        { juce::roundToInt (strip.getX()) + 10, juce::roundToInt (strip.getY()),
                          std::max (juce::roundToInt (strip.getWidth()) - 20, 0), juce::roundToInt (strip.getHeight()) },
                        juce::Justification::centredLeft, 1);
    }
}

// The source name, then the preset name, each direction-isolated. With neither, the result is
// empty and paint draws no detail line.
juce::String QuillmereEditor::headerDetailText() const
{
    juce::StringArray parts;
    if (mirror.source)
        parts.add (isolated (fromUtf8 (mirror.source->name)));
    if (mirror.project.preset)
        parts.add (isolated (fromUtf8 (mirror.project.preset->name)));
    return joined (parts);
}

juce::String QuillmereEditor::footerText() const
{
    juce::StringArray items;
    items.add ("Project: " + (mirror.projectName.empty() ? juce::String ("none") : isolated (fromUtf8 (mirror.projectName))));
    // For example, "44.1 kHz source in a 48 kHz host"; the item is left out while no audio is
    // loaded.
    if (mirror.audio != nullptr)
        items.add (formatKilohertz (mirror.audio->sampleRate) + " source in a " + formatKilohertz (session.hostRate())
                   + " host");
    // The engine always runs twelve note voices, whatever plays.
    items.add ("12 voices");
    // The grain count appears only while the engine host has a current engine.
    if (const auto* engine = processor.engineHost().currentEngine())
        items.add (juce::String (engine->loadStatistics().activeGrains) + " grains");
    return joined (items);
}

// The top and the height use the same offsets as the header chips' row in resized, so text and
// chips line up. The right edge reads importChip's bounds, so it depends on resized having placed
// the chips first.
juce::Rectangle<float> QuillmereEditor::headerTextColumn() const
{
    // The title takes up to 140 px on the left; the column runs from there to the chips.
    const auto header = headerArea.toFloat();
    const float height = static_cast<float> (std::max (std::max (headerArea.getHeight() - 16, 0) - 12, 0));
    const float left = header.getX() + std::min (header.getWidth(), 140.0f);
    return { left, header.getY() + 16.0f, std::max (static_cast<float> (importChip.getX()) - 8.0f - left, 0.0f), height };
}

juce::GlyphArrangement QuillmereEditor::headerNameLine() const
{
    // The upper part of the header's column.
    const auto column = headerTextColumn();
    const auto text = mirror.projectName.empty() ? juce::String ("No project") : isolated (fromUtf8 (mirror.projectName));
    // The name is aligned to the bottom of the upper 55%, so it sits directly above the detail
    // line.
    return lineOfText (uiFont (15.0f, 2), text, column.withHeight (0.55f * column.getHeight()), juce::Justification::bottomLeft,
                       true);
}

juce::GlyphArrangement QuillmereEditor::footerLine() const
{
    return lineOfText (uiFont (12.0f, 0), footerText(), footerArea.toFloat(), juce::Justification::centredLeft, true);
}

// The checks run in order: busy, then no source, then missing source. The first one that holds
// picks the card, so a load in progress hides a missing-audio card.
std::optional<QuillmereEditor::StatusCard> QuillmereEditor::statusCard() const
{
    if (session.isBusy())
        return StatusCard { juce::String::fromUTF8 ("Loading…"),
                            "Reading the project, decoding its source and preparing it at the host's sample rate.", 6.0f, 82.0f };
    if (mirror.sourceStatus == SourceStatus::none)
        return StatusCard { "Load a Quillmere project",
                            juce::String::fromUTF8 ("Share a project from Quillmere on iPhone or iPad (More › Share "
                                                    "Project), then load the .quillmere file here, or drop it on the plugin.") };
    if (mirror.sourceStatus == SourceStatus::missing)
        return StatusCard { mirror.source ? juce::String::fromUTF8 ("Source audio missing: “") + isolated (fromUtf8 (mirror.source->name))
                                                + juce::String::fromUTF8 ("”")
                                          : juce::String ("This project has no source audio"),
                            "The regions and the sound are kept. Locate the audio to play them.", 8.0f, 138.0f };
    return std::nullopt;
}

// The checks run in order: saving, then an error, then a notice, and each text keeps its own
// colour.
std::optional<QuillmereEditor::StatusStrip> QuillmereEditor::statusStrip() const
{
    const auto& style = theme();
    // The colour follows the text shown: an older error under "Saving project…" does not turn
    // the saving text red.
    if (session.isSaving())
        return StatusStrip { juce::String::fromUTF8 ("Saving project…"), style.marks };
    if (! mirror.errorText.empty())
        return StatusStrip { fromUtf8 (mirror.errorText), style.error };
    if (! mirror.noticeText.empty())
        return StatusStrip { fromUtf8 (mirror.noticeText), style.marks };
    return std::nullopt;
}

juce::Rectangle<float> QuillmereEditor::toastBounds() const
{
    const auto wave = waveformArea.toFloat();
    // The 58 px covers the check mark's 38 px lead and 16 px of right padding, plus slack. The
    // width is capped at 40 px under the waveform's width.
    const float width = std::min (wave.getWidth() - 40.0f, widthOfText (uiFont (13.0f, 1), toastText) + 58.0f);
    // The pill is 36 px tall, centred across the waveform, with its top 70 px above the waveform's
    // bottom.
    return { wave.getCentreX() - width / 2.0f, wave.getBottom() - 70.0f, width, 36.0f };
}

void QuillmereEditor::showToast (const juce::String& text)
{
    toastText = text;
    toastStart = nowSeconds();
    // Only the toast's area is repainted, grown by 2 px so that its anti-aliased edge is cleared
    // too.
    repaint (toastBounds().expanded (2.0f).getSmallestIntegerContainer());
}

void QuillmereEditor::paintToast (juce::Graphics& g)
{
    if (toastText.isEmpty())
        return;
    // Fully visible for 2.5 s, then fading out linearly until 3 s.
    const double f = std::clamp ((kToastLifeSeconds - (nowSeconds() - toastStart)) * 2.0, 0.0, 1.0);
    if (f <= 0.0)
        return;

    const auto& style = theme();
    const auto bounds = toastBounds();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    // The pill keeps 92% of the theme colour's own alpha, scaled by the fade.
    const auto pillAlpha = std::min (255, juce::roundToInt (style.marks.getAlpha() * 0.92 * f));
    g.setColour (style.marks.withAlpha ((juce::uint8) pillAlpha));
    g.fillRoundedRectangle (bounds, h / 2.0f);

    const auto inkAlpha = f >= 1.0 ? 255 : juce::roundToInt (f * 255.0);
    const auto ink = style.panel.withAlpha ((juce::uint8) inkAlpha);
    // With the 36 px pill, m is 14. The check runs from (19, 18) down to (24.3, 23.3), then up to
    // (33, 12.4), relative to the pill's corner.
    const float m = std::max (h - 22.0f, 0.0f);
    juce::Path check;
    check.startNewSubPath (x + 19.0f, y + 11.0f + m / 2.0f);
    check.lineTo (x + 19.0f + 0.38f * m, y + 11.0f + 0.88f * m);
    check.lineTo (x + 19.0f + m, y + 11.0f + 0.1f * m);
    g.setColour (ink);
    g.strokePath (check, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (uiFont (13.0f, 1));
    // The text starts h + 2 px in, past the check mark, and stops 16 px short of the pill's right
    // end.
    drawLineOfText (g, toastText,
                    juce::Rectangle<float> (x + h + 2.0f, y, std::max (std::max (w - (h + 2.0f), 0.0f) - 16.0f, 0.0f), h),
                    juce::Justification::centredLeft, true);
}

} // namespace quillmere::plugin
