// What the grain engine reports after each block (playheads, grains, held notes, load) and
// the grain budget that adapts to the measured load.
#include "engine/GrainEngine.h"

#include "model/ParameterCatalog.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quillmere
{
namespace
{

// Stored in a playhead word to mean none; readers test for any value below 0.
constexpr std::int64_t kNone = -1;
// The pan of the latest grain travels in 16 bits: -1..1 as a signed count of 1/32767.
constexpr double kPanScale = 32767.0;
// The length field is the upper 32 bits of the shape word.
constexpr std::uint64_t kMaxPackedLength = 0xFFFFFFFFull;

std::uint64_t packFloats (float high, float low) noexcept
{
    // The high float goes in the upper 32 bits. bit_cast keeps the exact bits, so a NaN stays a
    // NaN and marks none.
    return static_cast<std::uint64_t> (std::bit_cast<std::uint32_t> (high)) << 32
           | static_cast<std::uint64_t> (std::bit_cast<std::uint32_t> (low));
}

float highFloat (std::uint64_t word) noexcept
{
    // The inverse of packFloats for the upper half.
    return std::bit_cast<float> (static_cast<std::uint32_t> (word >> 32));
}

float lowFloat (std::uint64_t word) noexcept
{
    // The inverse of packFloats for the lower half.
    return std::bit_cast<float> (static_cast<std::uint32_t> (word & 0xFFFFFFFFull));
}

// Length (samples) in the upper half, then the pan as 16 bits and the reversed flag. The
// pan is masked to its 16 bits: a negative pan must not spill over the length.
std::uint64_t packGrain (const LatestGrain& grain) noexcept
{
    // The length is clamped to 0..2^32-1 so it fits above the pan. A negative length packs as 0.
    const auto length = static_cast<std::uint64_t> (std::clamp<std::int64_t> (grain.length, 0,
                                                                             static_cast<std::int64_t> (kMaxPackedLength)));
    // A NaN pan packs as centre. Pan -0.5 gives -16383.5, truncated toward zero to -16383, which
    // as 16 unsigned bits is 49153.
    const double pan = std::isnan (grain.pan) ? 0.0 : std::clamp (grain.pan, -1.0, 1.0);
    const auto panBits = static_cast<std::uint64_t> (static_cast<std::uint16_t> (static_cast<std::int16_t> (pan * kPanScale)));
    // Layout: length in bits 32..63, pan in 16..31, reversed in bit 0.
    return length << 32 | panBits << 16 | (grain.reversed ? 1u : 0u);
}

std::int64_t packedLength (std::uint64_t word) noexcept
{
    // The shift is unsigned and the length at most 2^32-1, so the result is never negative.
    return static_cast<std::int64_t> (word >> 32);
}

float packedPan (std::uint64_t word) noexcept
{
    // Reinterpreting the 16 bits as signed restores the sign: 49153 reads back as -16383, about
    // -0.49998.
    const auto bits = static_cast<std::int16_t> (static_cast<std::uint16_t> ((word >> 16) & 0xFFFF));
    return static_cast<float> (static_cast<double> (bits) / kPanScale);
}

std::int64_t framesOf (double position) noexcept
{
    // Floors, then converts with saturation; anything below 0 becomes 0. 1234.9 gives 1234, and a
    // position of -0.5 shows frame 0, not none.
    return std::max<std::int64_t> (0, toInt64Saturating (std::floor (position)));
}

} // namespace

//==============================================================================
void GrainEngine::finishBlock() noexcept
{
    bool anyVoiceActive = false;
    for (const auto* voices : { &regionVoices, &noteVoices })
        for (const auto& voice : *voices)
            anyVoiceActive = anyVoiceActive || voice.isActive();
    // Set while any voice is active or any effect still rings.
    sounding.store (effectsRinging() || anyVoiceActive, std::memory_order_relaxed);

    for (int region = 0; region < kRegionVoiceCount; ++region)
    {
        auto& words = regionDisplay[static_cast<std::size_t> (region)];
        const auto& regionVoice = regionVoices[static_cast<std::size_t> (region)];
        const bool regionActive = regionVoice.isActive();

        // The region voice shows first; otherwise the note on this region that began last.
        std::optional<double> playhead;
        // The region voice's loop playhead takes precedence; notes fill in only when it gives
        // none.
        if (regionActive && regionVoice.playbackMode() == PlaybackMode::loop)
            playhead = regionVoice.loopPosition();

        // A region's grain count adds its region voice to every active note voice on that region.
        std::int64_t grains = regionActive ? regionVoice.grainCloud().activeGrainCount() : 0;
        // The region voice's cloud is shown when that cloud is enabled; otherwise the latest
        // note's cloud is used below.
        const GrainVoice* shown = regionActive && regionVoice.grainCloud().isEnabled() ? &regionVoice : nullptr;

        const GrainVoice* latestLoopNote = nullptr;
        std::uint64_t latestLoopOrder = 0;
        const GrainVoice* latestCloudNote = nullptr;
        std::uint64_t latestCloudOrder = 0;
        for (int index = 0; index < kNoteVoiceCount; ++index)
        {
            const auto& slot = allocator.slot (index);
            const auto& voice = noteVoices[static_cast<std::size_t> (index)];
            // The allocator's slot says which region a note voice plays.
            if (slot.region != region || ! voice.isActive())
                continue;

            grains += voice.grainCloud().activeGrainCount();

            // startOrder picks the note that began last. The comparison is strict, so on a tie the
            // lower slot index wins.
            if (voice.playbackMode() == PlaybackMode::loop && voice.loopPosition().has_value()
                && (latestLoopNote == nullptr || slot.startOrder > latestLoopOrder))
            {
                latestLoopNote = &voice;
                latestLoopOrder = slot.startOrder;
            }

            if (voice.grainCloud().isEnabled() && (latestCloudNote == nullptr || slot.startOrder > latestCloudOrder))
            {
                latestCloudNote = &voice;
                latestCloudOrder = slot.startOrder;
            }
        }

        // Used only when the region voice gave no playhead.
        if (! playhead.has_value() && latestLoopNote != nullptr)
            playhead = latestLoopNote->loopPosition();
        if (shown == nullptr)
            shown = latestCloudNote;

        words.playhead.store (playhead.has_value() ? framesOf (*playhead) : kNone, std::memory_order_relaxed);
        words.activeGrains.store (grains, std::memory_order_relaxed);

        // With no cloud shown, the scan and the placement are cleared. The spawn counter and the
        // last grain's extent and shape keep their old values.
        if (shown == nullptr)
        {
            words.scanPosition.store (-1.0, std::memory_order_relaxed);
            words.grainPlacement.store (kNoGrainPlacement, std::memory_order_relaxed);
            continue;
        }

        const auto scan = shown->scanPositionForDisplay();
        words.scanPosition.store (scan.has_value() ? *scan : -1.0, std::memory_order_relaxed);

        const auto& cloud = shown->grainCloud();
        const auto& latest = cloud.latestGrain();
        // The grain words are rewritten only when the shown cloud spawned since the last block, so
        // the view can tell a new grain by the changed counter.
        if (latest.spawnCounter != words.spawnCounter.load (std::memory_order_relaxed))
        {
            words.spawnCounter.store (latest.spawnCounter, std::memory_order_relaxed);
            words.grainExtent.store (packFloats (static_cast<float> (latest.span), static_cast<float> (latest.centre)),
                                     std::memory_order_relaxed);
            words.grainShape.store (packGrain (latest), std::memory_order_relaxed);
        }

        // The placement is written every block, so position and jitter follow the settings even
        // without a new grain.
        words.grainPlacement.store (packFloats (static_cast<float> (cloud.settings().position),
                                                static_cast<float> (cloud.settings().positionJitter)),
                                    std::memory_order_relaxed);
    }

    // activeSlot is clamped like the region getters. This reads back the playhead word stored
    // earlier in this call.
    const auto activeRegion = static_cast<std::size_t> (std::clamp (activeSlot, 0, kRegionVoiceCount - 1));
    activePlayhead.store (regionDisplay[activeRegion].playhead.load (std::memory_order_relaxed),
                          std::memory_order_relaxed);

    // Stored even when it is 0 or not finite; displayedTempo filters such values out.
    lastTempo.store (blockTempo, std::memory_order_relaxed);

    // The held notes travel as two words, so a reader may combine halves from two blocks.
    const auto held = allocator.heldNotes();
    heldLow.store (held.low, std::memory_order_relaxed);
    heldHigh.store (held.high, std::memory_order_relaxed);
}

//==============================================================================
void GrainEngine::updateLoad (std::int64_t numSamples, double seconds) noexcept
{
    std::int64_t grains = 0;
    for (const auto* voices : { &regionVoices, &noteVoices })
        for (const auto& voice : *voices)
            grains += voice.grainCloud().activeGrainCount();
    activeGrains.store (grains, std::memory_order_relaxed);
    // The peak only grows.
    peakGrains.store (std::max (grains, peakGrains.load (std::memory_order_relaxed)), std::memory_order_relaxed);

    const auto maximum = maxBudget();
    // Starts from the smaller of the maximum and the adaptive budget, so a lowered maximum takes
    // effect at once.
    auto budget = std::min (maximum, adaptiveBudget);

    // A block of zero samples skips measurement and keeps the budget.
    const double audioSeconds = static_cast<double> (numSamples) / rate;
    if (audioSeconds > 0.0)
    {
        // 512 samples at 48 kHz is about 0.0107 s. Taking 0.008 s is a load of 0.75, above 0.65,
        // so 640 drops to 560. At a load of 0.3, 640 grows by 40 to 680, capped by the maximum. At
        // 48, 48/16 is 3, so the step of 4 applies.
        const double blockLoad = seconds / audioSeconds;
        load.store (blockLoad, std::memory_order_relaxed);
        peakLoad.store (std::max (peakLoad.load (std::memory_order_relaxed), blockLoad), std::memory_order_relaxed);

        // Sheds an eighth while the audio thread is short of time, and grows back by a
        // sixteenth (at least 4 grains) once there is room again.
        if (blockLoad > kHighLoad)
            budget = std::max (kMinGrainBudget, budget * 7 / 8);
        else if (blockLoad < kLowLoad && budget < maximum)
            budget = std::min (maximum, budget + std::max<std::int64_t> (4, budget / 16));
    }

    // renderSegment reads this in real time; the display word shows the same value.
    adaptiveBudget = budget;
    displayedBudget.store (budget, std::memory_order_relaxed);
}

void GrainEngine::setMaxGrainBudget (std::int64_t maximum) noexcept
{
    // A maximum of 10 is raised to 48.
    const auto budget = std::max (kMinGrainBudget, maximum);
    maxGrainBudget.store (budget, std::memory_order_relaxed);
    // While grains sound, the displayed budget waits for the next updateLoad instead.
    if (activeGrains.load (std::memory_order_relaxed) == 0)
        displayedBudget.store (budget, std::memory_order_relaxed);
}

//==============================================================================
std::optional<double> GrainEngine::playbackPosition() const noexcept
{
    const auto samples = playbackSamples.load (std::memory_order_relaxed);
    // -1, written while stopped, means none.
    if (samples < 0)
        return std::nullopt;
    return static_cast<double> (samples) / rate;
}

std::optional<double> GrainEngine::displayedTempo() const noexcept
{
    const auto tempo = lastTempo.load (std::memory_order_relaxed);
    // A tempo of 0 (tempo off) or a non-finite one shows none.
    if (std::isfinite (tempo) && tempo > 0.0)
        return tempo;
    return std::nullopt;
}

GrainEngine::LoadStatistics GrainEngine::loadStatistics() const noexcept
{
    return { activeGrains.load (std::memory_order_relaxed), displayedBudget.load (std::memory_order_relaxed),
             peakGrains.load (std::memory_order_relaxed), load.load (std::memory_order_relaxed),
             peakLoad.load (std::memory_order_relaxed) };
}

bool GrainEngine::isSounding() const noexcept
{
    return sounding.load (std::memory_order_relaxed);
}

GrainEngine::RegionDisplayState GrainEngine::regionDisplayState (int region) const noexcept
{
    // A region outside 0..3 reads the nearest slot's words.
    const auto& words = regionDisplay[static_cast<std::size_t> (std::clamp (region, 0, kRegionVoiceCount - 1))];

    RegionDisplayState state;
    // Negative sentinels in the words become absent optionals.
    if (const auto playhead = words.playhead.load (std::memory_order_relaxed); playhead >= 0)
        state.playhead = playhead;
    if (const auto scan = words.scanPosition.load (std::memory_order_relaxed); scan >= 0.0)
        state.scanPosition = scan;
    state.activeGrains = words.activeGrains.load (std::memory_order_relaxed);
    state.spawnCounter = words.spawnCounter.load (std::memory_order_relaxed);

    const auto extent = words.grainExtent.load (std::memory_order_relaxed);
    state.latestGrainSpan = highFloat (extent);
    state.latestGrainCentre = lowFloat (extent);

    const auto shape = words.grainShape.load (std::memory_order_relaxed);
    state.latestGrainPan = packedPan (shape);
    state.latestGrainReversed = (shape & 1u) != 0;
    // The packed length is in samples, so it is divided by the rate to give seconds.
    state.latestGrainSeconds = static_cast<double> (packedLength (shape)) / rate;

    const auto placement = words.grainPlacement.load (std::memory_order_relaxed);
    // kNoGrainPlacement puts NaN in both halves, so testing the high float decides for both
    // values.
    if (! std::isnan (highFloat (placement)))
    {
        state.grainPosition = highFloat (placement);
        state.positionJitter = lowFloat (placement);
    }
    return state;
}

std::optional<std::int64_t> GrainEngine::activeSlotPlayhead() const noexcept
{
    const auto playhead = activePlayhead.load (std::memory_order_relaxed);
    // kNone, or any negative word, means no playhead.
    if (playhead < 0)
        return std::nullopt;
    return playhead;
}

HeldNoteMasks GrainEngine::heldNoteMasks() const noexcept
{
    return { heldLow.load (std::memory_order_relaxed), heldHigh.load (std::memory_order_relaxed) };
}

} // namespace quillmere
