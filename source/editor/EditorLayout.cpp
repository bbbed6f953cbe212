// Where everything goes: the window's strips, the header and toolbar rows, and the knob rows
// of the current pages.
#include "editor/QuillmereEditor.h"

#include <algorithm>

namespace quillmere::plugin
{

namespace
{
using Rect = juce::Rectangle<int>;

// The area left after strips have been taken from its top and bottom. Taking more than is
// left takes what is left, so a window too small for every strip leaves the last ones short
// and never a negative size.
struct RemainingArea
{
    Rect area;

    Rect takeTop (int n)
    {
        const int taken = std::min (n, area.getHeight());
        const Rect strip (area.getX(), area.getY(), area.getWidth(), taken);
        area.setTop (area.getY() + taken);
        return strip;
    }

    Rect takeBottom (int n)
    {
        const int taken = std::min (n, area.getHeight());
        const Rect strip (area.getX(), area.getBottom() - taken, area.getWidth(), taken);
        area.setHeight (area.getHeight() - taken);
        return strip;
    }
};

Rect withoutTop (Rect r, int n)
{
    return { r.getX(), r.getY() + n, r.getWidth(), std::max (r.getHeight() - n, 0) };
}

// Lays a row of widths out from one end of a span: each takes what is left when less than it
// asks for, so the row shrinks from its far end.
struct RowCursor
{
    int position;  // the next free pixel (from the left) or the end of the free span (from the right)
    int remaining;

    int take (int n)
    {
        const int taken = std::min (remaining, n);
        remaining -= taken;
        return taken;
    }
};
} // namespace

void QuillmereEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int contentWidth = std::max (w - 40, 0);

    RemainingArea remaining { Rect (20, 0, contentWidth, std::max (h, 0)) };
    headerArea = remaining.takeTop (64);
    footerArea = remaining.takeBottom (30);
    keyboardArea = keysShown ? withoutTop (remaining.takeBottom (72), 8) : Rect();

    const auto panels = remaining.takeBottom (196);
    const int panelY = panels.getY() + 8;
    const int panelHeight = std::max (panels.getHeight() - 8, 0);
    const int sourceWidth = std::max (std::min (contentWidth, contentWidth / 2 - 8), 0);
    const int panelGap = std::min (contentWidth - sourceWidth, 16);
    sourcePanelArea = { 20, panelY, sourceWidth, panelHeight };
    soundPanelArea = { 20 + sourceWidth + panelGap, panelY, contentWidth - sourceWidth - panelGap, panelHeight };

    toolbarArea = withoutTop (remaining.takeBottom (44), 4);
    const auto rest = remaining.area;
    waveformArea = { rest.getX(), rest.getY(), rest.getWidth(), std::max (rest.getHeight() - 4, 0) };

    // Header chips, from the right edge leftwards: the leftmost shrink first.
    {
        const int rowY = headerArea.getY() + 16;
        const int rowHeight = std::max (std::max (headerArea.getHeight() - 16, 0) - 12, 0);
        RowCursor row { headerArea.getRight(), headerArea.getWidth() };
        for (auto [chip, width] : { std::pair { &saveProjectChip, 112 }, std::pair { &loadProjectChip, 112 },
                                    std::pair { &loadAudioChip, 104 }, std::pair { &presetsChip, 88 },
                                    std::pair { &importChip, 178 } })
        {
            const int taken = row.take (width);
            row.position -= taken;
            chip->setBounds (row.position, rowY, taken, rowHeight);
            row.position -= row.take (8);
        }
    }

    waveformView.setBounds (waveformArea);

    // The empty state's chips, below the middle of the waveform where the card's text ends.
    {
        const int top = waveformArea.getY() + waveformArea.getHeight() / 2 + 22;
        const int cx = waveformArea.getX() + waveformArea.getWidth() / 2;
        emptyLoadProjectChip.setBounds (cx - 157, top, 150, 36);
        emptyLoadAudioChip.setBounds (cx + 13, top, 130, 36);
        locateAudioChip.setBounds (cx - 80, top, 160, 36);
    }

    // Perform chips over the waveform's top right corner.
    {
        const int top = waveformArea.getY() + 12;
        const int r = waveformArea.getRight();
        motionChip.setBounds (r - 96, top, 84, 28);
        latchChip.setBounds (r - 180, top, 76, 28);
        recordChip.setBounds (r - 264, top, 76, 28);
        mappingChip.setBounds (r - 332, top, 60, 28);
    }

    // Toolbar: regions and their switches from the left, transport from the right, the mode
    // in the middle.
    {
        const int top = toolbarArea.getY() + (toolbarArea.getHeight() - 32) / 2;
        RowCursor row { toolbarArea.getX(), toolbarArea.getWidth() };
        const auto placeFromLeft = [&] (juce::Component& component, int width) {
            const int taken = row.take (width);
            component.setBounds (row.position, top, taken, 32);
            row.position += taken;
        };
        const auto gapFromLeft = [&] (int width) { row.position += row.take (width); };

        for (auto& chip : regionChips)
        {
            placeFromLeft (chip, 32);
            gapFromLeft (4);
        }
        placeFromLeft (addRegionChip, 32);
        gapFromLeft (14);
        placeFromLeft (muteChip, 32);
        gapFromLeft (4);
        placeFromLeft (soloChip, 32);

        int right = toolbarArea.getRight();
        const auto placeFromRight = [&] (juce::Component& component, int width) {
            const int taken = row.take (width);
            right -= taken;
            component.setBounds (right, top, taken, 32);
        };
        const auto gapFromRight = [&] (int width) { right -= row.take (width); };
        placeFromRight (keysChip, 64);
        gapFromRight (8);
        placeFromRight (playChip, 72);
        gapFromRight (8);
        placeFromRight (performChip, 84);

        modeControl.setBounds (toolbarArea.getCentreX() - 100, top, 200, 32);
    }

    soundPageControl.setBounds (soundPanelArea.getX(), soundPanelArea.getY(), soundPanelArea.getWidth(), 24);
    sourcePageControl.setBounds (sourcePanelArea.getX() + 72, sourcePanelArea.getY(), 250, 24);

    keyboard.setBounds (keyboardArea);
    statusOverlay.setBounds (getLocalBounds());

    layoutKnobs();

    if (transferPanel != nullptr)
    {
        transferPanel->setBounds (0, 0, w, h);
        transferPanel->toFront (false);
    }
}

void QuillmereEditor::layoutKnobs()
{
    constexpr int kKnobWidth = 66;
    constexpr int kKnobHeight = 68;
    constexpr int kKnobPitch = 70;

    const bool grain = inGrainMode();

    // Knob i goes to the upper row while i < firstRowCount, else to the lower one.
    const auto placeRow = [&] (std::vector<std::unique_ptr<Knob>>& knobs, Rect panel, int firstRowCount) {
        for (std::size_t i = 0; i < knobs.size(); ++i)
        {
            const int index = static_cast<int> (i);
            const bool upper = index < firstRowCount;
            const int k = upper ? index : index - firstRowCount;
            knobs[i]->setBounds (panel.getX() + 16 + kKnobPitch * k, panel.getY() + (upper ? 30 : 104), kKnobWidth,
                                 kKnobHeight);
        }
    };

    placeRow (sourceKnobs, sourcePanelArea, grain ? 5 : 3);
    newSeedChip.setBounds (sourcePanelArea.getRight() - 76, sourcePanelArea.getY(), 68, 24);

    const auto p = soundPanelArea;
    switch (pages.soundPage)
    {
        case 0:
            placeRow (soundKnobs, p, 2);
            for (std::size_t i = 0; i < std::min<std::size_t> (2, soundKnobs.size()); ++i)
                soundKnobs[i]->setTopLeftPosition (p.getX() + 158 + kKnobPitch * static_cast<int> (i), p.getY() + 30);
            filterControl.setBounds (p.getX() + 16, p.getY() + 60, 132, 26);
            break;

        case 1:
        case 2:
            placeRow (soundKnobs, p, 3);
            break;

        case 3:
        {
            const int e = p.getRight();
            const int f = p.getX() + 16;
            const int h = grain ? e - 82 : e - 8;
            effectOnChip.setBounds (h - 52, p.getY() + 32, 52, 26);
            effectControl.setBounds (f, p.getY() + 32, std::max (effectOnChip.getX() - f - 8, 0), 26);
            int rowY = p.getY() + 66;
            if (pages.effectPage == 0)
            {
                layerControl.setBounds (f, p.getY() + 66, std::max (std::min (h - f - 60, 280), 0), 24);
                layerOnChip.setBounds (layerControl.getRight() + 8, p.getY() + 66, 52, 24);
                rowY = p.getY() + 96;
            }
            for (std::size_t i = 0; i < soundKnobs.size(); ++i)
            {
                auto& knob = *soundKnobs[i];
                if (knob.binding.parameter == SynthesisParameter::stereoSpread)
                    knob.setBounds (e - 74, p.getY() + 30, kKnobWidth, kKnobHeight);
                else if (i + 1 == soundKnobs.size())
                    knob.setBounds (e - 74, grain ? p.getY() + 104 : rowY, kKnobWidth, kKnobHeight);
                else
                    knob.setBounds (f + kKnobPitch * static_cast<int> (i), rowY, kKnobWidth, kKnobHeight);
            }
            break;
        }

        case 4:
            placeRow (soundKnobs, p, 4);
            rootChip.setBounds (p.getX() + 16, p.getY() + 134, 90, 30);
            break;

        case 5:
            tempoControl.setBounds (p.getX() + 16, p.getY() + 38, 288, 32);
            syncChip.setBounds (tempoControl.getRight() + 12, p.getY() + 38, 72, 32);
            placeRow (soundKnobs, p, 0);
            break;

        default:
            break;
    }
}

} // namespace quillmere::plugin
