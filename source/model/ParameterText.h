// The texts of every sound parameter: display names, knob captions and labels, lists of
// choices and value read-outs with units, plus the words of the filter type, the playback
// mode and the four effect layers. Message and host threads only: these may allocate.
#pragma once

#include "model/ParameterCatalog.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{

// Every text is UTF-8. Besides ASCII the texts use "×", "±", "−" (the minus sign, in
// semitone texts only; other negative numbers carry the ASCII hyphen-minus), "→" and "♯".
// A parameter outside 0..97 has empty names and lists and its value reads as a percentage.

// The long Title Case name that names host parameters and knobs ("Grain Length").
std::string displayName (SynthesisParameter p);
// The upper-case caption drawn above a knob ("LENGTH").
std::string shortCaption (SynthesisParameter p);
// The caption with the knob's owner in front ("AIR LEVEL", "LFO 1 RATE"); a sync
// parameter shares the label of the rate knob it replaces.
std::string knobLabel (SynthesisParameter p);

// The long list of choices of a choice parameter, index = stored value; empty otherwise.
std::vector<std::string> choicesFor (SynthesisParameter p);
// The same list in the short form used by value read-outs.
std::vector<std::string> shortChoicesFor (SynthesisParameter p);
// The short choice that a value selects: rounded, saturated, then clamped into the list.
std::string choiceText (SynthesisParameter p, double value);

// The value with its unit, formatted in the "C" locale whatever the process locale is.
// The value is shown as it is (not constrained); a text never exceeds 63 bytes.
std::string valueText (SynthesisParameter p, double value);
// A time in seconds as "12.3 ms", "456 ms" or "1.23 s".
std::string timeText (double seconds);

// Filter type 0..3 as its JSON key and its display name; any other number gives those of 0.
std::string filterTypeKey (int filterType);
std::string filterTypeName (int filterType);
// The filter type of an exact, case-sensitive key.
std::optional<int> filterTypeFromKey (std::string_view key);

// "grain" for 1, "loop" for any other value.
std::string playbackModeKey (int playbackMode);
// 0 for "loop", 1 for "grain", none for any other text (case-sensitive).
std::optional<int> playbackModeFromKey (std::string_view key);

inline constexpr int kLayerCount = 4;

// The four effect layers: MAIN, AIR, BODY, SHIMMER.
const std::array<std::string_view, kLayerCount>& layerNames() noexcept;
// The three parameters of each layer, in the order pitch, level, width.
const std::array<std::array<SynthesisParameter, 3>, kLayerCount>& layerParameters() noexcept;

} // namespace quillmere
