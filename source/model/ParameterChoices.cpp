// The one reading of a stored choice value.
#include "model/ParameterChoices.h"

namespace quillmere
{
namespace
{

// The integer part of a value within 0..count, else 0. The comparison comes first, so the
// cast never sees a value it cannot hold.
template <typename Choice>
Choice choiceOf (double stored, int count) noexcept
{
    if (! (stored >= 0.0 && stored < static_cast<double> (count)))
        return static_cast<Choice> (0);
    return static_cast<Choice> (static_cast<int> (stored));
}

} // namespace

ScanMode scanModeOf (double stored) noexcept { return choiceOf<ScanMode> (stored, 4); }
LfoTarget lfoTargetOf (double stored) noexcept { return choiceOf<LfoTarget> (stored, 10); }
LfoShape lfoShapeOf (double stored) noexcept { return choiceOf<LfoShape> (stored, 6); }
SizeRateLink sizeRateLinkOf (double stored) noexcept { return choiceOf<SizeRateLink> (stored, 3); }
PitchBehaviour pitchBehaviourOf (double stored) noexcept { return choiceOf<PitchBehaviour> (stored, 5); }
PitchScale pitchScaleOf (double stored) noexcept { return choiceOf<PitchScale> (stored, 8); }

} // namespace quillmere
