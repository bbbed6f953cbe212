// The knob rows of the chosen pages, the rebuild that keeps the knobs that stay, the page
// switches, and the effect and layer dots.
#include "editor/QuillmereEditor.h"

#include "model/ParameterText.h"
#include "model/TempoTiming.h"

#include <algorithm>

namespace quillmere::plugin
{

namespace
{
// Each entry holds an effect's colour as channels from 0 to 1, plus a pointer to its switch in
// GlobalParameters. One table therefore drives both the dots and the ON chip's state.
struct EffectStyle
{
    float red, green, blue;
    bool GlobalParameters::*projectSwitch;
};

// The index in this table equals the effect page: 0 layers, 1 drive, 2 chorus, 3 diffuse, 4 delay,
// 5 reverb.
constexpr std::array<EffectStyle, 6> kEffects { {
    { 0.96f, 0.77f, 0.19f, &GlobalParameters::layersOn },
    { 1.0f, 0.36f, 0.2f, &GlobalParameters::driveOn },
    { 0.18f, 0.8f, 0.44f, &GlobalParameters::chorusOn },
    { 0.62f, 0.7f, 0.86f, &GlobalParameters::diffusionOn },
    { 0.24f, 0.48f, 0.96f, &GlobalParameters::delayOn },
    { 0.63f, 0.36f, 0.9f, &GlobalParameters::reverbOn },
} };

const std::array<juce::Colour, 6>& effectColours()
{
    // The opaque colours are built once, on the first call, and every later call returns the same
    // array.
    static const auto colours = [] {
        std::array<juce::Colour, 6> made;
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = juce::Colour::fromFloatRGBA (kEffects[i].red, kEffects[i].green, kEffects[i].blue, 1.0f);
        return made;
    }();
    return colours;
}

// The ON chip's fill: the effect's colour dimmed so that its white label reads (each channel
// divided by 1.35, truncated).
juce::Colour darkened (juce::Colour colour)
{
    // The factor is 1/1.35. For example, a red of 255 gives 188.89, which truncates to 188. Alpha
    // is kept as it is.
    const auto scale = [] (juce::uint8 channel) { return static_cast<juce::uint8> (channel * 0.7407407); };
    return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), colour.getAlpha());
}
} // namespace

//==============================================================================
SynthesisParameter QuillmereEditor::displayedParameter (SynthesisParameter p) const
{
    const auto s = syncParameterFor (p);
    // The synced variant is shown only when all four conditions hold: the parameter has a sync
    // partner, the tempo is on, the parameter is not the follower of the overlap link, and it is
    // currently synced. In every other case the free rate is shown.
    if (s && mirror.project.global.tempoOn && syncEligible (p) && isSynced (p, selectedParameters(), mirror.project.global))
        return *s;
    return p;
}

std::vector<SynthesisParameter> QuillmereEditor::sourceRowParameters() const
{
    // The lambda reads the mirror when the row is built, so each rebuild shows the current sync
    // state.
    return pages.sourceRow (selectedRegion(), [this] (SynthesisParameter p) { return displayedParameter (p); });
}

std::vector<SynthesisParameter> QuillmereEditor::soundRowParameters() const
{
    return pages.soundRow (inGrainMode(), [this] (SynthesisParameter p) { return displayedParameter (p); });
}

// A knob is reused only when both its parameter and its region slot match. Region -1 stands for a
// global parameter or no selection. Selecting another region therefore rebuilds its region knobs,
// whose bindings hold that region's slot.
void QuillmereEditor::syncKnobRow (std::vector<std::unique_ptr<Knob>>& row, const std::vector<SynthesisParameter>& list)
{
    const auto* selected = selectedRegion();
    std::vector<std::unique_ptr<Knob>> newRow;
    newRow.reserve (list.size());

    for (const auto p : list)
    {
        const int region = isRegionParameter (p) && selected != nullptr ? static_cast<int> (selected->slot) : -1;
        const auto kept = std::find_if (row.begin(), row.end(), [p, region] (const std::unique_ptr<Knob>& knob) {
            // A knob that has already been moved into the new row is null. If a parameter appears
            // twice in the list, the second entry finds no match and gets a new knob.
            return knob != nullptr && knob->binding.parameter == p && knob->binding.region == region;
        });
        if (kept != row.end())
        {
            // The same parameter of the same region: the knob stays, with its drag and gesture.
            (*kept)->refresh();
            newRow.push_back (std::move (*kept));
            continue;
        }
        auto knob = std::make_unique<Knob>();
        // A new knob gets its binding before it joins the editor as a child.
        knob->setBinding (bindingFor (p));
        knob->setVisible (true);
        addChildComponent (*knob);
        newRow.push_back (std::move (knob));
    }

    // Knobs no longer wanted go with the old row; a Component removes itself from its parent.
    row.swap (newRow);
}

void QuillmereEditor::rebuildKnobPages()
{
    // The rows are synced first, so that layoutKnobs below places the knobs that were just made.
    syncKnobRow (sourceKnobs, sourceRowParameters());
    syncKnobRow (soundKnobs, soundRowParameters());

    const bool grain = inGrainMode();
    // Page 0 (TONE) shows the filter control, page 4 (NOTES) the root chip, page 5 (TEMPO) the
    // sync and tempo controls, and page 3 (FX) the effect controls.
    filterControl.setVisible (pages.soundPage == 0);
    rootChip.setVisible (pages.soundPage == 4);
    syncChip.setVisible (pages.soundPage == 5);
    tempoControl.setVisible (pages.soundPage == 5);
    effectControl.setVisible (pages.soundPage == 3);
    effectOnChip.setVisible (pages.soundPage == 3);
    // The layer controls appear only when the effect page is exactly 0. An out-of-range effect
    // page shows the reverb and hides them.
    layerControl.setVisible (pages.soundPage == 3 && pages.effectPage == 0);
    layerOnChip.setVisible (pages.soundPage == 3 && pages.effectPage == 0);
    // The new seed chip shows only on the PITCH page in grain mode.
    newSeedChip.setVisible (grain && pages.sourcePage == 2);
    sourcePageControl.setVisible (grain);

    // The controls receive the raw indices, without any clamping.
    effectControl.setSelected (pages.effectPage);
    layerControl.setSelected (pages.layerPage);
    sourcePageControl.setSelected (pages.sourcePage);
    soundPageControl.setSelected (pages.soundPage);

    updateEffectIndicators();
    layoutKnobs();
    repaint();
}

//==============================================================================
void QuillmereEditor::sourcePageChanged (int index)
{
    // Each page change stores the index without checking it. KnobPageState gives a defined row for
    // any value.
    pages.sourcePage = index;
    rebuildKnobPages();
}

void QuillmereEditor::soundPageChanged (int index)
{
    pages.soundPage = index;
    rebuildKnobPages();
}

void QuillmereEditor::effectPageChanged (int index)
{
    pages.effectPage = index;
    rebuildKnobPages();
}

void QuillmereEditor::layerPageChanged (int index)
{
    pages.layerPage = index;
    rebuildKnobPages();
}

void QuillmereEditor::updateEffectIndicators()
{
    const auto& g = mirror.project.global;
    const auto& colours = effectColours();

    juce::Array<juce::Colour> effectDots;
    for (std::size_t i = 0; i < kEffects.size(); ++i)
        effectDots.add (g.*(kEffects[i].projectSwitch) ? colours[i] : juce::Colours::transparentBlack);
    effectControl.setSegmentColours (effectDots);

    // A page outside the list shows reverb, as its knobs do.
    effectOnChip.setOn (g.*(kEffects[pages.shownEffect()].projectSwitch));
    // The chip's colour index is clamped into the table, so page 7 takes the reverb's colour.
    effectOnChip.setColour (darkened (colours[static_cast<std::size_t> (std::clamp (pages.effectPage, 0, 5))]));

    juce::Array<juce::Colour> layerDots;
    for (const bool on : g.layerSwitches)
        layerDots.add (on ? colours[0] : juce::Colours::transparentBlack);
    layerControl.setSegmentColours (layerDots);

    // shownLayer is used here, so the chip switches the same layer the row shows.
    layerOnChip.setOn (g.layerSwitches[pages.shownLayer()]);
    layerOnChip.setColour (darkened (colours[0]));
}

} // namespace quillmere::plugin
