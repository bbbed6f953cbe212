// Keeping the project and the 97 host parameters in step: host automation pulled into the
// project, and the project written back to the host after each change.
#include "plugin/session/Session.h"

#include "model/ParameterText.h"
#include "model/ScopeExit.h"

#include <algorithm>

namespace quillmere::plugin
{
namespace
{

template <typename Value>
bool assignIfDifferent (Value& target, Value value) noexcept
{
    if (target == value)
        return false;
    target = value;
    return true;
}

// Writes one host value into the project; true only when the project changed. A value that
// the project cannot hold (a region parameter with no region) or that constrains to what is
// already there changes nothing, so it is not reported again on every tick.
bool writeHostValue (ProjectState& state, const HostParameterInfo& row, double value) noexcept
{
    switch (row.kind)
    {
        case kHostKindParameter:
        {
            const double before = state.parameter (row.parameter);
            state.setParameter (row.parameter, value);
            const double after = state.parameter (row.parameter);
            // Written so that a NaN that the write replaced counts as a change.
            return ! (before == after);
        }

        case kHostKindFilterType:
            return assignIfDifferent (state.global.filterType, filterTypeFromValue (value));

        case kHostKindLayerSwitch:
        {
            const auto layer = static_cast<std::size_t> (std::clamp (row.layer, 0, kLayerCount - 1));
            return assignIfDifferent (state.global.layerSwitches[layer], value >= 0.5);
        }

        default:
            if (auto* onOff = hostSwitchField (state.global, row.kind))
                return assignIfDifferent (*onOff, value >= 0.5);
            return false;
    }
}


} // namespace

Session::HostValues Session::readHostValues() const noexcept
{
    HostValues values {};
    hostParameters.readValues (values);
    return values;
}

bool Session::applyHostParameters (std::span<const float, kHostParameterCount> values)
{
    if (pendingHostWrites > 0)
        return false;

    // One snapshot taken before any write: every row compares with the project as it was.
    const auto sound = project.snapshot();
    bool changed = false;

    for (const auto& row : hostParameterTable())
    {
        const double value = values[static_cast<std::size_t> (row.hostIndex)];

        if (! nearlyEqual (value, hostParameterValue (sound, row)))
            changed = writeHostValue (project, row, value) || changed;
    }

    if (changed)
        ++revision;

    return changed;
}

void Session::pullHostParameters()
{
    bool changed = false;
    {
        const std::scoped_lock lock (stateMutex);
        changed = applyHostParameters (readHostValues());
    }

    if (changed)
        sendChangeMessage();
}

void Session::pushHostParameters()
{
    // Lowered however this ends, or one failed write-back would stop the timer's pulls for good.
    const ScopeExit lowerCount ([this] {
        const std::scoped_lock lock (stateMutex);
        --pendingHostWrites;
    });

    // One write-back at a time, each with the project as it is now: an older project can
    // never land in the host after a newer one.
    const std::scoped_lock writeLock (hostWriteMutex);

    SoundSnapshot sound;
    {
        const std::scoped_lock lock (stateMutex);
        sound = project.snapshot();
    }

    hostParameters.writeValues (sound);
}

} // namespace quillmere::plugin
