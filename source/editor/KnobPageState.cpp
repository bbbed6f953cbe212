// Which knobs the two rows show for the selected region's mode and the chosen pages.
#include "editor/KnobPageState.h"

#include "model/ParameterChoices.h"
#include "model/ParameterText.h"

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{

namespace
{
using P = SynthesisParameter;
} // namespace

// Without a selected region the row is empty. In loop mode the row is fixed and the source page
// plays no part. In grain mode the source page picks the row. Only rates that have a tempo-synced
// variant pass through d, so a synced region shows its division knob in that place.
std::vector<SynthesisParameter> KnobPageState::sourceRow (const GrainRegion* region, const DisplayedParameter& d) const
{
    if (region == nullptr)
        return {};

    // Any mode other than grain takes this row, so a source page chosen in grain mode is kept and
    // shows again when the region returns to grain.
    if (region->parameters.playbackMode != PlaybackMode::grain)
        return { P::transpose, d (P::speed), P::regionLevel, P::loopFadeIn, P::loopFadeOut, P::loopCrossfade };

    switch (sourcePage)
    {
        case 1:
            return { P::scanMode, d (P::scanRate), P::grainTimingJitter, P::grainReverse };
        case 2:
        {
            // The seven pitch knobs are always shown. The switch below adds at most one more, so
            // the row has eight knobs for flow, melodic or motif and seven for any other
            // behaviour.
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
        // This case covers page 0 and any page outside 1..3, so a page of -1 or 7 shows MAIN.
        default:
            return { d (P::grainSize), P::grainSizeVariation, d (P::grainDensity), P::grainPosition,
                     P::grainPositionJitter, P::grainAttack, P::grainRelease, P::grainShape, P::regionLevel,
                     P::grainLevelVariation };
    }
}

// The row does not depend on the selected region. The grain flag only matters on the FX page.
std::vector<SynthesisParameter> KnobPageState::soundRow (bool grain, const DisplayedParameter& d) const
{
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
            // Case 0 copies the list of the layer that shownLayer clamps to, so a layer page of 9
            // shows layer 3. The default case covers page 5 and any page out of range, in line
            // with shownEffect.
            switch (effectPage)
            {
                case 0:
                {
                    const auto& layer = layerParameters()[shownLayer()];
                    list.assign (layer.begin(), layer.end());
                    break;
                }
                case 1: list = { P::driveAmount, P::driveMix }; break;
                case 2: list = { P::chorusRate, P::chorusDepth, P::chorusMix, P::chorusVoices }; break;
                case 3: list = { P::diffusionAmount, P::diffusionSize }; break;
                case 4: list = { d (P::delayTime), P::delayFeedback, P::delayMix }; break;
                default: list = { P::reverbSize, P::reverbDecay, P::reverbMix }; break;
            }
            // For example, DRIVE in grain mode gives driveAmount, driveMix, stereoSpread and gain,
            // four knobs; in loop mode it gives three.
            if (grain)
                list.push_back (P::stereoSpread);
            list.push_back (P::gain);
            return list;
        }
        case 4:
            return { P::noteAttack, P::noteDecay, P::noteSustain, P::noteRelease };
        case 5:
            return { P::tempoSource, P::chaos, P::motionSmoothing };
        // A negative sound page or one above 5 shows no knobs.
        default:
            return {};
    }
}

std::size_t KnobPageState::shownEffect() const noexcept
{
    // For example, effect page 2 gives 2, while -1 or 9 gives 5, which matches the default case of
    // soundRow.
    return static_cast<std::size_t> (effectPage >= 0 && effectPage <= 4 ? effectPage : 5);
}

std::size_t KnobPageState::shownLayer() const noexcept
{
    // For example, layer page -2 gives 0 and 7 gives 3, so the result can always index the four
    // layers.
    return static_cast<std::size_t> (std::clamp (layerPage, 0, 3));
}

} // namespace quillmere::plugin
