// Which knobs the two rows show for the selected region's mode and the chosen pages, the
// rebuild that keeps the knobs that stay, the page switches, and the effect and layer dots.
#include "editor/QuillmereEditor.h"

#include "model/ParameterChoices.h"
#include "model/ParameterText.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{

namespace
{
using P = SynthesisParameter;

struct EffectStyle
{
    float red, green, blue;
    bool GlobalParameters::*projectSwitch;
};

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
    const auto scale = [] (juce::uint8 channel) { return static_cast<juce::uint8> (channel * 0.7407407); };
    return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), colour.getAlpha());
}

int clampedIndex (int index, int last)
{
    return std::clamp (index, 0, last);
}
} // namespace

//==============================================================================
SynthesisParameter QuillmereEditor::displayedParameter (SynthesisParameter p) const
{
    const auto s = syncParameterFor (p);
    if (s && mirror.project.global.tempoOn && syncEligible (p) && isSynced (p, selectedParameters(), mirror.project.global))
        return *s;
    return p;
}

std::vector<SynthesisParameter> QuillmereEditor::sourceRowParameters() const
{
    const auto* region = selectedRegion();
    if (region == nullptr)
        return {};
    const auto d = [this] (P p) { return displayedParameter (p); };

    if (region->parameters.playbackMode != PlaybackMode::grain)
        return { P::transpose, d (P::speed), P::regionLevel, P::loopFadeIn, P::loopFadeOut, P::loopCrossfade };

    switch (sourcePage)
    {
        case 1:
            return { P::scanMode, d (P::scanRate), P::grainTimingJitter, P::grainReverse };
        case 2:
        {
            std::vector<P> list { P::transpose, P::grainPitchJitter, P::pitchBehavior, P::grainPitchMode,
                                  P::pitchRoot,  P::pitchRange,       P::pitchVariation };
            // The one setting that belongs to the chosen behaviour.
            switch (pitchBehaviourOf (region->parameters.pitchBehavior))
            {
                case PitchBehaviour::flow: list.push_back (P::pitchDirection); break;
                case PitchBehaviour::melodic: list.push_back (P::pitchStability); break;
                case PitchBehaviour::motif: list.push_back (P::motifLength); break;
                default: break;
            }
            return list;
        }
        case 3:
            return { P::overlapMode,    P::grainOverlap, P::grainPitchMask, P::scanRetrigger,
                     P::pitchRetrigger, P::pitchSeed,    P::chaos,          P::motionSmoothing };
        default:
            return { d (P::grainSize), P::grainSizeVariation, d (P::grainDensity), P::grainPosition,
                     P::grainPositionJitter, P::grainAttack, P::grainRelease, P::grainShape, P::regionLevel,
                     P::grainLevelVariation };
    }
}

std::vector<SynthesisParameter> QuillmereEditor::soundRowParameters() const
{
    const auto d = [this] (P p) { return displayedParameter (p); };
    switch (soundPage)
    {
        case 0:
            return { P::filterCutoff, P::filterResonance, P::filterEnvelope, P::filterAttack,
                     P::filterDecay,  P::filterSustain,   P::filterRelease };
        case 1:
            return { P::lfo1Target, P::lfo1Shape, P::lfo1Depth, d (P::lfo1Rate), P::lfo1Retrigger };
        case 2:
            return { P::lfo2Target, P::lfo2Shape, P::lfo2Depth, d (P::lfo2Rate), P::lfo2Retrigger };
        case 3:
        {
            std::vector<P> list;
            switch (effectPage)
            {
                case 0:
                {
                    const auto& layer = layerParameters()[static_cast<std::size_t> (clampedIndex (layerPage, 3))];
                    list.assign (layer.begin(), layer.end());
                    break;
                }
                case 1: list = { P::driveAmount, P::driveMix }; break;
                case 2: list = { P::chorusRate, P::chorusDepth, P::chorusMix, P::chorusVoices }; break;
                case 3: list = { P::diffusionAmount, P::diffusionSize }; break;
                case 4: list = { d (P::delayTime), P::delayFeedback, P::delayMix }; break;
                default: list = { P::reverbSize, P::reverbDecay, P::reverbMix }; break;
            }
            if (inGrainMode())
                list.push_back (P::stereoSpread);
            list.push_back (P::gain);
            return list;
        }
        case 4:
            return { P::noteAttack, P::noteDecay, P::noteSustain, P::noteRelease };
        case 5:
            return { P::tempoSource, P::chaos, P::motionSmoothing };
        default:
            return {};
    }
}

void QuillmereEditor::syncKnobRow (std::vector<std::unique_ptr<Knob>>& row, const std::vector<SynthesisParameter>& list)
{
    const auto* selected = selectedRegion();
    std::vector<std::unique_ptr<Knob>> newRow;
    newRow.reserve (list.size());

    for (const auto p : list)
    {
        const int region = isRegionParameter (p) && selected != nullptr ? static_cast<int> (selected->slot) : -1;
        const auto kept = std::find_if (row.begin(), row.end(), [p, region] (const std::unique_ptr<Knob>& knob) {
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
    syncKnobRow (sourceKnobs, sourceRowParameters());
    syncKnobRow (soundKnobs, soundRowParameters());

    const bool grain = inGrainMode();
    filterControl.setVisible (soundPage == 0);
    rootChip.setVisible (soundPage == 4);
    syncChip.setVisible (soundPage == 5);
    tempoControl.setVisible (soundPage == 5);
    effectControl.setVisible (soundPage == 3);
    effectOnChip.setVisible (soundPage == 3);
    layerControl.setVisible (soundPage == 3 && effectPage == 0);
    layerOnChip.setVisible (soundPage == 3 && effectPage == 0);
    newSeedChip.setVisible (grain && sourcePage == 2);
    sourcePageControl.setVisible (grain);

    effectControl.setSelected (effectPage);
    layerControl.setSelected (layerPage);
    sourcePageControl.setSelected (sourcePage);
    soundPageControl.setSelected (soundPage);

    updateEffectIndicators();
    layoutKnobs();
    repaint();
}

//==============================================================================
void QuillmereEditor::sourcePageChanged (int index)
{
    sourcePage = index;
    rebuildKnobPages();
}

void QuillmereEditor::soundPageChanged (int index)
{
    soundPage = index;
    rebuildKnobPages();
}

void QuillmereEditor::effectPageChanged (int index)
{
    effectPage = index;
    rebuildKnobPages();
}

void QuillmereEditor::layerPageChanged (int index)
{
    layerPage = index;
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
    const auto shownEffect = static_cast<std::size_t> (effectPage >= 0 && effectPage <= 4 ? effectPage : 5);
    effectOnChip.setOn (g.*(kEffects[shownEffect].projectSwitch));
    effectOnChip.setColour (darkened (colours[static_cast<std::size_t> (clampedIndex (effectPage, 5))]));

    juce::Array<juce::Colour> layerDots;
    for (const bool on : g.layerSwitches)
        layerDots.add (on ? colours[0] : juce::Colours::transparentBlack);
    layerControl.setSegmentColours (layerDots);

    layerOnChip.setOn (g.layerSwitches[static_cast<std::size_t> (clampedIndex (layerPage, 3))]);
    layerOnChip.setColour (darkened (colours[0]));
}

} // namespace quillmere::plugin
