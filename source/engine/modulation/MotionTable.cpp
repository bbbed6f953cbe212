// Resampling a recorded gesture into the motion table the audio thread plays.
#include "engine/modulation/MotionTable.h"

#include "model/MotionRecording.h"

namespace quillmere
{

MotionTable makeMotionTable (const MotionRecording& recording) noexcept
{
    // 1 / 1024 exactly, so point i sits at i / 1024 of the duration without a division.
    constexpr double kPointSpacing = 0.0009765625;

    MotionTable table;
    for (int i = 0; i < MotionTable::kPointCount; ++i)
    {
        const auto position = recording.positionAt (recording.duration * kPointSpacing * i);
        table.x[static_cast<std::size_t> (i)] = static_cast<float> (position.x);
        table.y[static_cast<std::size_t> (i)] = static_cast<float> (position.y);
    }
    table.duration = recording.duration;
    return table;
}

} // namespace quillmere
