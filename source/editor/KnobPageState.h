// The knob pages the musician chose (source, sound, effect, layer) and which parameters the two
// knob rows show for them.
#pragma once

#include "model/GrainRegion.h"
#include "model/ParameterCatalog.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace quillmere::plugin
{

// Message thread only. A page is the index of its segment. The page controls hand on only
// indices they show, but an index out of range still gives a defined row, so nothing has to
// guard what it hands on: a source page outside 0..3 reads as MAIN, a sound page outside 0..5
// shows no knobs, an effect page outside 0..5 (below as above) reads as REVERB, and a layer
// page reads as the nearest layer (below 0 MAIN, above 3 SHIMMER).
struct KnobPageState
{
    int sourcePage = 0; // MAIN, CLOUD, PITCH, MORE: grain mode only
    int soundPage = 0;  // TONE, LFO 1, LFO 2, FX, NOTES, TEMPO
    int effectPage = 0; // LAYERS, DRIVE, CHORUS, DIFFUSE, DELAY, REVERB, inside FX
    int layerPage = 0;  // MAIN, AIR, BODY, SHIMMER, inside LAYERS

    // The parameter a row shows in place of a rate that has a tempo-synced variant.
    using DisplayedParameter = std::function<SynthesisParameter (SynthesisParameter)>;

    // The upper row for the selected region (none without one): a loop's six knobs, or the
    // source page's in grain mode, PITCH adding the setting of the chosen pitch behaviour.
    std::vector<SynthesisParameter> sourceRow (const GrainRegion* selected, const DisplayedParameter& displayed) const;
    // The lower row; FX adds stereo spread in grain mode, and gain last.
    std::vector<SynthesisParameter> soundRow (bool grain, const DisplayedParameter& displayed) const;

    // The effect the ON chip switches, 0 (layers) to 5 (reverb): a page outside the first five
    // is the reverb, the last effect.
    std::size_t shownEffect() const noexcept;
    // The layer the layer ON chip switches and the layer row shows, 0 to 3.
    std::size_t shownLayer() const noexcept;
};

} // namespace quillmere::plugin
