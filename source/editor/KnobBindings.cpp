// What each knob reads and writes: a host parameter when the host sees the parameter, else
// the project through Session::modify; plus the hints that explain an inactive knob, the
// link of grain length and spawn rate through the overlap, and switching tempo sync.
#include "editor/QuillmereEditor.h"

#include "model/ParameterChoices.h"
#include "model/ParameterText.h"
#include "model/TempoTiming.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace quillmere::plugin
{

namespace
{
using P = SynthesisParameter;

// The value of a host parameter in parameter units: its normalised value through its range,
// snapped, plus the offset of a choice parameter whose choices the host counts from 0.
double plainValueOf (const juce::RangedAudioParameter& h, double offset)
{
    const auto& range = h.getNormalisableRange();
    const auto v = std::clamp (h.getValue(), 0.0f, 1.0f);
    return static_cast<double> (range.snapToLegalValue (range.convertFrom0to1 (v))) + offset;
}

// The normalised position of the legal value nearest to a value in parameter units.
float normalisedFor (const juce::RangedAudioParameter& h, double value, double offset)
{
    const auto& range = h.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (value - offset)));
}

bool isOverlapLinked (const RegionParameters& r, bool grain, P p)
{
    if (! grain)
        return false;
    const auto link = sizeRateLinkOf (r.overlapMode);
    return (link == SizeRateLink::rateFollowsSize && p == P::grainDensity)
           || (link == SizeRateLink::sizeFollowsRate && p == P::grainSize);
}

juce::String switchHint (const char* effect)
{
    return juce::String ("Switch ") + effect + " on to use it.";
}

juce::String lfoHint (int lfo, double target, const RegionParameters& r)
{
    const auto t = lfoTargetOf (target);
    if (t == LfoTarget::off)
        return "Choose what LFO " + juce::String (lfo) + " moves first.";
    // In loop mode an LFO can reach only the pitch, the cutoff and the level.
    if (r.playbackMode == PlaybackMode::grain || t == LfoTarget::pitch || t == LfoTarget::cutoff
        || t == LfoTarget::level)
        return {};
    return "In LOOP, LFO " + juce::String (lfo) + " moves only PITCH, CUTOFF or LEVEL.";
}
} // namespace

//==============================================================================
KnobBinding QuillmereEditor::bindingFor (SynthesisParameter p)
{
    KnobBinding binding;
    binding.parameter = p;
    const auto* selected = selectedRegion();
    binding.region = isRegionParameter (p) && selected != nullptr ? static_cast<int> (selected->slot) : -1;

    if (auto* h = hostParameterFor (p))
    {
        const double offset = hostValueOffset (p);
        binding.value = [h, offset] { return plainValueOf (*h, offset); };
        binding.setValue = [this, h, p, offset] (double x) {
            if (disabledHint (p).isNotEmpty())
                return;
            h->setValueNotifyingHost (normalisedFor (*h, x, offset));
        };
        binding.beginGesture = [h] { h->beginChangeGesture(); };
        binding.endGesture = [h] { h->endChangeGesture(); };
    }
    else
    {
        binding.value = [this, p] { return mirror.project.parameter (p); };
        binding.setValue = [this, p] (double x) {
            if (disabledHint (p).isNotEmpty())
                return;
            session.modify ([p, x] (ProjectState& project) { project.setParameter (p, x); });
        };
    }

    if (p == P::grainSize || p == P::grainDensity)
    {
        const auto isLinked = [this, p] { return isOverlapLinked (selectedParameters(), inGrainMode(), p); };
        binding.isLinked = isLinked;

        binding.value = [this, p, isLinked, plain = binding.value] {
            if (! isLinked())
                return plain();
            const auto t = linkedTiming();
            return p == P::grainSize ? constrainValue (P::grainSize, t.length)
                                     : constrainValue (P::grainDensity, 1.0 / std::max (1e-4, t.interval));
        };
        binding.setValue = [this, p] (double x) { setLinkedValue (p, x); };

        // The gesture opened by a drag is closed on the parameter it was opened on, even when
        // the link changes in between.
        auto gestureTarget = std::make_shared<juce::RangedAudioParameter*> (nullptr);
        binding.beginGesture = [this, p, isLinked, gestureTarget] {
            *gestureTarget = hostParameterFor (isLinked() ? P::grainOverlap : p);
            if (*gestureTarget != nullptr)
                (*gestureTarget)->beginChangeGesture();
        };
        binding.endGesture = [gestureTarget] {
            if (*gestureTarget != nullptr)
                (*gestureTarget)->endChangeGesture();
            *gestureTarget = nullptr;
        };
    }

    binding.isEnabled = [this, p] { return isActive (p); };
    binding.canEdit = [this, p] { return isActive (p); };
    binding.hint = [this, p] { return disabledHint (p); };
    binding.showHint = [this, p] { showToast (disabledHint (p)); };

    if (syncParameterFor (p) || rateParameterForSync (p))
    {
        binding.syncState = [this, p] { return syncStateFor (p); };
        // The click handler of the knob finishes before anything changes; what the toggle
        // reads (the mirror, the engine's tempo) is read on delivery, and a toggle delivered
        // after the editor closed does nothing.
        binding.toggleSync = [this, p] {
            juce::Component::SafePointer<QuillmereEditor> editor (this);
            juce::MessageManager::callAsync ([editor, p] {
                if (auto* target = editor.getComponent())
                    target->toggleSync (p);
            });
        };
    }
    return binding;
}

//==============================================================================
juce::String QuillmereEditor::disabledHint (SynthesisParameter p) const
{
    const auto& g = mirror.project.global;
    const auto r = selectedParameters();

    if (const auto s = syncParameterFor (p); s && g.tempoOn && syncEligible (p) && isSynced (p, r, g))
        return "Synced: " + juce::String::fromUTF8 (shortCaption (*s).c_str()) + " turns in divisions of the beat.";
    if (rateParameterForSync (p) && ! g.tempoOn)
        return "Turn the tempo on to sync to it.";

    switch (p)
    {
        case P::grainPosition:
            return r.playbackMode == PlaybackMode::grain && scanModeOf (r.scanMode) != ScanMode::off
                     ? juce::String ("Turn Scan off to adjust the grain position.")
                     : juce::String();
        case P::filterCutoff:
        case P::filterResonance:
            return g.filterType == FilterType::off && g.filterEnvelope == 0.0
                     ? juce::String ("Choose LP, BP or HP to use the filter.")
                     : juce::String();
        case P::filterAttack:
        case P::filterDecay:
        case P::filterSustain:
        case P::filterRelease:
            return g.filterEnvelope == 0.0 ? juce::String ("Turn F. ENV up or down to use the envelope.") : juce::String();
        case P::delayTime:
        case P::delayFeedback:
        case P::delayMix:
        case P::delaySync:
            return g.delayOn ? juce::String() : switchHint ("DELAY");
        case P::reverbSize:
        case P::reverbDecay:
        case P::reverbMix:
            return g.reverbOn ? juce::String() : switchHint ("REVERB");
        case P::driveAmount:
        case P::driveMix:
            return g.driveOn ? juce::String() : switchHint ("DRIVE");
        case P::chorusRate:
        case P::chorusDepth:
        case P::chorusMix:
        case P::chorusVoices:
            return g.chorusOn ? juce::String() : switchHint ("CHORUS");
        case P::diffusionAmount:
        case P::diffusionSize:
            return g.diffusionOn ? juce::String() : switchHint ("DIFFUSE");
        case P::scanRate:
        case P::scanSync:
            return scanModeOf (r.scanMode) == ScanMode::off ? juce::String ("Choose a SCAN mode first.") : juce::String();
        case P::grainSync:
            return sizeRateLinkOf (r.overlapMode) == SizeRateLink::rateFollowsSize ? juce::String ("SPAWN RATE follows LENGTH while they're linked.")
                                                : juce::String();
        case P::grainSizeSync:
            return sizeRateLinkOf (r.overlapMode) == SizeRateLink::sizeFollowsRate ? juce::String ("LENGTH follows SPAWN RATE while they're linked.")
                                                : juce::String();
        case P::lfo1Shape:
        case P::lfo1Rate:
        case P::lfo1Depth:
        case P::lfo1Sync:
            return lfoHint (1, r.lfo1Target, r);
        case P::lfo2Shape:
        case P::lfo2Rate:
        case P::lfo2Depth:
        case P::lfo2Sync:
            return lfoHint (2, r.lfo2Target, r);
        case P::pitchRoot:
        {
            const auto scale = pitchScaleOf (r.grainPitchMode);
            // A melodic pattern without a scale still has a key.
            const bool hasKey = (scale >= PitchScale::chromatic && scale <= PitchScale::pentatonic)
                                || (scale == PitchScale::off
                                    && pitchBehaviourOf (r.pitchBehavior) == PitchBehaviour::melodic);
            return hasKey ? juce::String() : juce::String ("Choose a key in SCALE first.");
        }
        case P::pitchRange:
        case P::pitchVariation:
            return pitchBehaviourOf (r.pitchBehavior) == PitchBehaviour::fixed ? juce::String ("Choose a BEHAVIOR other than FIXED first.")
                                                  : juce::String();
        default:
            return {};
    }
}

bool QuillmereEditor::syncEligible (SynthesisParameter p) const
{
    // The parameter that follows the other through the overlap cannot follow the tempo too.
    return ! isOverlapLinked (selectedParameters(), inGrainMode(), p);
}

std::optional<bool> QuillmereEditor::syncStateFor (SynthesisParameter p) const
{
    const auto q = rateParameterForSync (p).value_or (p);
    const auto& g = mirror.project.global;
    if (! g.tempoOn || ! syncEligible (q))
        return std::nullopt;
    return isSynced (q, selectedParameters(), g);
}

//==============================================================================
QuillmereEditor::LinkedTiming QuillmereEditor::linkedTiming() const
{
    const auto& g = mirror.project.global;
    const std::optional<double> tempo = g.tempoOn ? std::optional<double> (currentTempo()) : std::nullopt;
    const auto timing = selectedParameters().grainTiming (tempo, beatsPerBar (meterIndex (g.metronomeMeter)));
    return { timing.intervalSeconds, timing.lengthSeconds };
}

void QuillmereEditor::setLinkedValue (SynthesisParameter p, double x)
{
    if (disabledHint (p).isNotEmpty())
        return;

    if (! isOverlapLinked (selectedParameters(), inGrainMode(), p))
    {
        if (auto* h = hostParameterFor (p))
            h->setValueNotifyingHost (normalisedFor (*h, x, hostValueOffset (p)));
        else
            session.modify ([p, x] (ProjectState& project) { project.setParameter (p, x); });
        return;
    }

    const auto t = linkedTiming();
    const double overlap = p == P::grainSize ? x / std::max (1e-4, t.interval) : x * t.length;
    const double v = constrainValue (P::grainOverlap, overlap);
    // The gesture is the one beginGesture opened on grainOverlap.
    if (auto* h = hostParameterFor (P::grainOverlap))
        h->setValueNotifyingHost (normalisedFor (*h, v, 0.0));
    else
        session.modify ([v] (ProjectState& project) { project.setParameter (P::grainOverlap, v); });
}

void QuillmereEditor::setParameterValue (SynthesisParameter p, double v)
{
    if (auto* h = hostParameterFor (p))
    {
        h->beginChangeGesture();
        h->setValueNotifyingHost (normalisedFor (*h, v, hostValueOffset (p)));
        h->endChangeGesture();
        return;
    }
    session.modify ([p, v] (ProjectState& project) { project.setParameter (p, v); });
}

//==============================================================================
void QuillmereEditor::toggleSync (SynthesisParameter p)
{
    if (const auto rate = rateParameterForSync (p))
        p = *rate;
    const auto s = syncParameterFor (p);
    const auto& g = mirror.project.global;
    if (! s || ! g.tempoOn || ! syncEligible (p) || (! isActive (p) && ! isActive (*s)))
        return;

    // The selected region's length, when there is one and audio to measure it by.
    std::optional<double> regionSeconds;
    if (const auto* region = selectedRegion(); region != nullptr && mirror.audio != nullptr)
        regionSeconds = static_cast<double> (std::max<std::int64_t> (1, mirror.audio->frameCount()))
                      / mirror.audio->sampleRate * (region->end - region->start);

    const double tempo = currentTempo();
    const double beats = beatsPerBar (meterIndex (g.metronomeMeter));
    const auto r = selectedParameters();
    const auto& project = mirror.project;

    if (isSynced (p, r, g))
    {
        // Off: a free value of the division's length first, then the division cleared. The
        // spawn rate's division stays; only its switch goes off.
        if (const auto seconds = syncedSecondsFor (*s, project.parameter (*s), tempo, beats))
            if (const auto v = valueForCycleSeconds (p, *seconds, regionSeconds))
                setParameterValue (p, *v);
        setParameterValue (p == P::grainDensity ? P::spawnSync : *s, 0.0);
    }
    else
    {
        // On: the division nearest in length to what plays now; the free value stays for
        // when sync goes off again.
        const auto cycle = cycleSeconds (p, project.parameter (p), regionSeconds);
        setParameterValue (*s, nearestSyncDivision (*s, cycle, tempo, beats));
        if (p == P::grainDensity)
            setParameterValue (P::spawnSync, 1.0);
    }
}

} // namespace quillmere::plugin
