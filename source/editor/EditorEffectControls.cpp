// The ON chips of the FX page: each flips a host switch, the chosen effect's or the chosen
// layer's. The dots and ON states follow once the Session has pulled the switch back into
// the project, one refresh later.
#include "editor/QuillmereEditor.h"

#include "engine/host/HostParameterTable.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quillmere::plugin
{

namespace
{
// By effect page: LAYERS, DRIVE, CHORUS, DIFFUSE, DELAY, REVERB.
constexpr std::array<std::string_view, 6> kEffectSwitchIds { "layers", "drive", "chorus", "diffusion", "delay", "reverb" };
// By layer page: MAIN, AIR, BODY, SHIMMER.
constexpr std::array<std::string_view, 4> kLayerSwitchIds { "layerMain", "layerAir", "layerBody", "layerShimmer" };

juce::RangedAudioParameter* hostSwitch (const HostParameterSet& parameters, std::string_view id) noexcept
{
    for (const auto& row : hostParameterTable())
        if (row.id == id)
            return parameters.parameter (row.hostIndex);
    return nullptr;
}

// Reads the switch afresh rather than the mirror: the project catches up only on the
// Session's next pull, and two quick clicks must still leave the switch as it was.
void flip (juce::RangedAudioParameter* hostSwitchParameter)
{
    if (hostSwitchParameter == nullptr)
        return;
    hostSwitchParameter->beginChangeGesture();
    hostSwitchParameter->setValueNotifyingHost (hostSwitchParameter->getValue() >= 0.5f ? 0.0f : 1.0f);
    hostSwitchParameter->endChangeGesture();
}
} // namespace

void QuillmereEditor::effectOnClicked()
{
    flip (hostSwitch (processor.hostParameters(), kEffectSwitchIds[pages.shownEffect()]));
}

void QuillmereEditor::layerOnClicked()
{
    flip (hostSwitch (processor.hostParameters(), kLayerSwitchIds[pages.shownLayer()]));
}

} // namespace quillmere::plugin
