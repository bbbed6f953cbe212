// The grain engine's MIDI: notes, pedals, controllers and pitch bend into the note slots,
// and the note voices retuned and updated from their slots once per segment.
#include "engine/GrainEngine.h"

#include "engine/modulation/PitchPattern.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kPitchBend = 0xE0;

constexpr int kSustainPedal = 64;
constexpr int kAllSoundOff = 120;
constexpr int kResetAllControllers = 121;
constexpr int kAllNotesOff = 123;

constexpr double kBendRangeSemitones = 2.0;
constexpr double kBendCentre = 8192.0;
// The bend glides with this time constant, so a coarse controller does not step audibly.
constexpr double kBendGlideSeconds = 0.015;
constexpr double kBendSnapSemitones = 1.0e-4;

// A note plays at most four octaves from the root, and never beyond 1/16..16 of the
// region's own pitch once the region's transposition is added.
constexpr double kMaxNoteSemitones = 48.0;
constexpr double kMinNoteRatio = 1.0 / 16.0;
constexpr double kMaxNoteRatio = 16.0;

} // namespace

void GrainEngine::handleMidiMessage (std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                     bool fromKeyboard) noexcept
{
    const auto kind = static_cast<std::uint8_t> (status & 0xF0);

    if (kind == kNoteOff || (kind == kNoteOn && data2 == 0))
    {
        allocator.noteOff (data1);
        return;
    }

    if (kind == kNoteOn)
    {
        const int region = std::clamp (settings.global.activeSlot, 0, kRegionSlotCount - 1);
        if (! settings.regions[static_cast<std::size_t> (region)].present || data1 >= 128)
            return;

        std::uint32_t idleVoices = 0;
        for (int slot = 0; slot < kNoteVoiceCount; ++slot)
            if (! noteVoices[static_cast<std::size_t> (slot)].isActive())
                idleVoices |= 1u << slot;

        const int slot = allocator.chooseSlot (data1, region, idleVoices);
        ++startCounter;
        allocator.startNote (slot, data1, region, data2, startCounter);
        return;
    }

    if (kind == kControlChange)
    {
        switch (data1)
        {
            case kSustainPedal:
                allocator.setSustain (data2 >= 64, fromKeyboard);
                break;
            case kAllSoundOff:
            case kAllNotesOff:
                allocator.allNotesOff();
                break;
            case kResetAllControllers:
                bendTarget = 0.0;
                allocator.setSustain (false, false);
                break;
            default:
                break;
        }
        return;
    }

    if (kind == kPitchBend)
    {
        const auto value = static_cast<double> (static_cast<int> (data2) << 7 | static_cast<int> (data1));
        bendTarget = kBendRangeSemitones * std::clamp ((value - kBendCentre) / kBendCentre, -1.0, 1.0);
    }
}

bool GrainEngine::updateNoteVoices (int n) noexcept
{
    if (std::abs (bendTarget - bendSmoothed) >= kBendSnapSemitones)
        bendSmoothed += (bendTarget - bendSmoothed) * (1.0 - std::exp (-n / (kBendGlideSeconds * rate)));
    else
        bendSmoothed = bendTarget;

    const auto& global = settings.global;
    const MotionPlayer::Output noMotion {};
    bool anySounding = false;

    for (int index = 0; index < kNoteVoiceCount; ++index)
    {
        const auto& slot = allocator.slot (index);
        if (slot.note < 0)
            continue;

        const int region = std::clamp (slot.region, 0, kRegionSlotCount - 1);
        auto part = settings.regions[static_cast<std::size_t> (region)];

        const double semitones = std::clamp (static_cast<double> (slot.note - global.rootNote) + bendSmoothed,
                                             -kMaxNoteSemitones, kMaxNoteSemitones);
        const double ratio = std::clamp (std::exp2 (semitones / 12.0) * part.pitchRatio, kMinNoteRatio, kMaxNoteRatio);
        part.pitchRatio = ratio;
        part.grain.transpositionRatio = ratio;

        // The scale follows the played key: the pattern is rooted at this note's pitch class.
        const auto transpose = std::llround (part.parameters.transpose);
        const int pitchClass = static_cast<int> (((static_cast<std::int64_t> (slot.note) + transpose) % 12 + 12) % 12);
        part.grain.pattern = buildPitchPatternSettings (part.parameters, pitchClass);

        part.attackOverrideSamples = global.noteAttackSamples;
        part.releaseOverrideSamples = global.noteReleaseSamples;

        const float velocity = static_cast<float> (slot.velocity) / 127.0f;
        part.level *= velocity * velocity;

        // Note voices take no X/Y input.
        part.keyDown = slot.held || slot.sustained;
        part.touch.reset();
        part.motionTarget = false;

        auto& voice = noteVoices[static_cast<std::size_t> (index)];
        voice.retarget (part, settings);
        voice.setTempo (blockTempo, global.beatsPerBar);
        voice.updateBlock (false, false, allocator.takeRetrigger (index), noMotion);
        anySounding = anySounding || voice.isActive();
    }

    // A freed slot's voice has finished its release; any other counts as it stands.
    for (const auto& voice : noteVoices)
        anySounding = anySounding || voice.isActive();
    return anySounding;
}

} // namespace quillmere
