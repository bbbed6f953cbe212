// What a knob shows and edits: one sound parameter, its region slot, and the callables through
// which the knob reads, writes, describes and tempo-syncs it. The editor fills it.
#pragma once

#include "model/ParameterCatalog.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace quillmere::plugin
{

// A copyable record; every callable is called on the message thread.
struct KnobBinding
{
    SynthesisParameter parameter = SynthesisParameter::speed;
    int region = -1; // region slot 0..3 (A..D); −1 for a project-wide parameter

    std::function<double()> value;         // in parameter units; empty: the knob keeps its own
    std::function<void (double)> setValue;
    // True when the value derives from others and must keep refreshing during a drag.
    std::function<bool()> isLinked;
    std::function<void()> beginGesture;    // opens a host change gesture
    std::function<void()> endGesture;
    std::function<bool()> isEnabled;       // the parameter is in effect; empty = true
    std::function<bool()> canEdit;         // the knob accepts changes; empty = true
    std::function<juce::String()> hint;    // why the knob is inactive
    std::function<void()> showHint;        // an inactive knob was tapped
    // Empty result: no tempo-sync switch; else whether sync is on.
    std::function<std::optional<bool>()> syncState;
    std::function<void()> toggleSync;
};

} // namespace quillmere::plugin
