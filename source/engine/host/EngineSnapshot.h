// What other threads hand to the audio thread about a sound: the sound itself, the X/Y
// performance, and the host parameter values seen when the two were taken.
#pragma once

#include "engine/host/HostParameterTable.h"
#include "model/PerformanceState.h"
#include "model/SoundSnapshot.h"

#include <array>
#include <type_traits>

namespace quillmere
{

// Published whole by the session and copied whole on the audio thread, so it is fixed-size
// and trivially copyable. The default is what an engine host starts from: the default sound
// with no region, the default performance and host values of 0.
struct EngineSnapshot
{
    SoundSnapshot sound;
    PerformanceState performance;
    // In host order, plain units. The audio thread compares each block's host values with
    // these to tell a host change from one the project already made.
    std::array<float, kHostParameterCount> hostValues {};
};

static_assert (std::is_trivially_copyable_v<EngineSnapshot>);

} // namespace quillmere
