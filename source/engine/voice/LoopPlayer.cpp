// Scheduling, splicing and mixing of the loop player's segments.
#include "engine/voice/LoopPlayer.h"

#include "engine/voice/SpliceSearch.h"
#include "model/ParameterCatalog.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{

// Segments last about 42 ms: long enough for low notes, short enough that the pitch change
// does not smear transients. Never below 64 samples at very low sample rates.
constexpr double kHalfSegmentSeconds = 0.021;
constexpr std::int64_t kMinSegmentSamples = 64;
// The attack of a segment started on an onset, so the transient keeps its edge.
constexpr double kFastStartSeconds = 0.001;
// How quickly older segments give way when an onset starts a new one.
constexpr double kCutFadeSeconds = 0.002;
// The time the segments take to take over from the reader, or to hand back to it.
constexpr double kBlendSeconds = 0.012;

std::int64_t truncatedAtLeastOne (double x) noexcept
{
    return std::max<std::int64_t> (1, toInt64Saturating (std::trunc (x)));
}

} // namespace

LoopPlayer::LoopPlayer (const SourceAnalysis* sourceAnalysis, double sampleRate) noexcept
    : analysis (sourceAnalysis)
{
    buildAllWindowTables();
    hann = windowLookup (kShapeHann);

    segmentSamples = std::max (kMinSegmentSamples,
                               toInt64Saturating (2.0 * std::trunc (kHalfSegmentSeconds * sampleRate)));
    halfSegment = segmentSamples / 2;
    fastStartSamples = truncatedAtLeastOne (kFastStartSeconds * sampleRate);
    fadeOutSamples = truncatedAtLeastOne (kCutFadeSeconds * sampleRate);
    blendStep = static_cast<float> (1.0 / std::max (1.0, kBlendSeconds * sampleRate));
}

void LoopPlayer::clear (bool resetBlend) noexcept
{
    for (auto& s : segments)
    {
        s.active = false;
        s.remaining = 0;
    }
    lastStarted = -1;
    previousPosition = -1.0;
    lastOnset = -1;
    untilNextSegment = 0;

    if (resetBlend)
        blendAmount = ratio != 1.0 ? 1.0f : 0.0f;
}

void LoopPlayer::setBounds (std::int64_t start, std::int64_t end) noexcept
{
    for (auto& s : segments)
        if (s.active)
            s.reader.setBounds (start, end);
}

int LoopPlayer::activeSegmentCount() const noexcept
{
    int count = 0;
    for (const auto& s : segments)
        if (s.active)
            ++count;
    return count;
}

LoopSegment* LoopPlayer::firstInactiveSegment() noexcept
{
    for (auto& s : segments)
        if (! s.active)
            return &s;
    return nullptr;
}

std::int64_t LoopPlayer::nextEvent (const LoopReader& reader) const noexcept
{
    auto samples = std::min (reader.samplesToLoopEnd(), std::max<std::int64_t> (1, untilNextSegment));

    const auto rate = reader.getRate();
    const auto position = reader.getPosition();
    if (analysis != nullptr && rate > 0.0)
    {
        const auto onset = analysis->nextOnsetAfter (position);
        if (onset && static_cast<double> (*onset) < reader.loopEnd())
        {
            const auto untilOnset = toInt64Saturating (std::ceil ((static_cast<double> (*onset) - position) / rate));
            samples = std::min (samples, std::max<std::int64_t> (1, untilOnset));
        }
    }

    return samples;
}

void LoopPlayer::cutAtNextOnset (LoopSegment& s) const noexcept
{
    // A segment ends before the next onset rather than smearing it; the segment that the
    // onset itself starts takes over there.
    const auto rate = s.reader.getRate();
    if (analysis == nullptr || ! (rate > 0.0))
        return;

    const auto position = s.reader.getPosition();
    const auto onset = analysis->nextOnsetAfter (position);
    if (! onset)
        return;

    const auto distance = toInt64Saturating (std::ceil ((static_cast<double> (*onset) - position) / rate));
    if (distance < s.remaining)
    {
        s.remaining = std::max<std::int64_t> (1, distance);
        s.fadeOutLength = std::min (distance, fadeOutSamples);
    }
}

void LoopPlayer::schedule (const LoopReader& reader) noexcept
{
    const auto b = reader.getPosition();
    const auto r = reader.getRate();
    const bool previousKnown = previousPosition >= 0.0;

    // The reader wrapped (or restarted): the same onset may be crossed again.
    if (previousKnown && previousPosition > b)
        lastOnset = -1;

    if (analysis != nullptr)
    {
        // The stretch the reader covered since the last schedule; without one, the last
        // sample or two, so a restart right on an onset counts as crossing it.
        const auto reach = 2.0 * r + 1.0;
        const auto a = previousKnown && previousPosition <= b
                           ? previousPosition
                           : std::max (static_cast<double> (reader.regionStart() - 1), b - reach);

        const auto& onsets = analysis->onsets;
        const auto after = std::upper_bound (onsets.begin(), onsets.end(), b,
                                             [] (double x, std::int64_t onset) { return x < static_cast<double> (onset); });
        if (after != onsets.begin())
        {
            const auto d = *(after - 1);
            const auto onsetFrame = static_cast<double> (d);
            if (onsetFrame > a && b - onsetFrame <= reach && d != lastOnset)
            {
                for (auto& s : segments)
                {
                    if (s.active && s.remaining > fadeOutSamples)
                    {
                        s.remaining = fadeOutSamples;
                        s.fadeOutLength = fadeOutSamples;
                    }
                }

                untilNextSegment = halfSegment;
                lastOnset = d;

                // With all four slots still fading, the onset starts nothing: the cuts above
                // free them within a few milliseconds.
                if (auto* s = firstInactiveSegment())
                {
                    s->reader = reader;
                    s->reader.setRate (r * ratio);
                    s->reader.placeAt (onsetFrame);
                    s->counter = 0;
                    s->remaining = segmentSamples;
                    s->fadeOutLength = 0;
                    s->fastStart = true;
                    s->active = true;
                    cutAtNextOnset (*s);
                    lastStarted = static_cast<int> (s - segments.data());
                }

                previousPosition = b;
                return;
            }
        }
    }

    if (untilNextSegment < 1)
    {
        // The very first segment starts halfway through its window, so that the overlap of
        // two is complete from the first sample.
        if (lastStarted < 0)
            startRegularSegment (reader, halfSegment);
        startRegularSegment (reader, 0);
        untilNextSegment = halfSegment;
    }

    previousPosition = b;
}

void LoopPlayer::startRegularSegment (const LoopReader& reader, std::int64_t offset) noexcept
{
    auto* s = firstInactiveSegment();
    if (s == nullptr)
        return;

    const auto b = reader.getPosition();
    const auto r = reader.getRate();
    const auto f = ratio * r;

    // Read at f, the segment meets the reader at the peak of its window.
    auto e = b + (1.0 - ratio) * r * static_cast<double> (halfSegment - offset);

    if (offset == 0 && lastStarted >= 0 && analysis != nullptr)
    {
        const auto& previous = segments[static_cast<std::size_t> (lastStarted)];
        if (previous.active)
            e += static_cast<double> (findSplicePoint (*analysis, previous.reader.getPosition(), e,
                                                       static_cast<double> (halfSegment) * f,
                                                       static_cast<double> (halfSegment / 2) * r,
                                                       reader.regionStart(), reader.regionEnd()));
    }

    // Shortly after an onset, a segment that would start before it starts on it instead,
    // so the transient is not heard twice.
    const auto onsetFrame = static_cast<double> (lastOnset);
    if (lastOnset >= 0 && e < onsetFrame && b >= onsetFrame
        && static_cast<double> (segmentSamples) * r > b - onsetFrame)
        e = onsetFrame;

    // A segment slower than the reader must not reach the next onset before the reader
    // does, or the transient would sound twice.
    if (analysis != nullptr && r > f)
    {
        const auto next = analysis->nextOnsetAfter (b);
        if (next && static_cast<double> (*next) < reader.loopEnd())
        {
            const auto n = static_cast<double> (*next);
            e = std::min (e, n - (n - b) * f / r - 1.0);
        }
    }

    s->reader = reader;
    s->reader.setRate (f);
    s->reader.placeAt (e);
    s->counter = offset;
    s->remaining = segmentSamples - offset;
    s->fadeOutLength = 0;
    s->fastStart = false;
    s->active = true;
    cutAtNextOnset (*s);
    lastStarted = static_cast<int> (s - segments.data());
}

void LoopPlayer::mix (int n, float* readerLeft, float* readerRight, float* sumLeft, float* sumRight,
                      float* segmentLeft, float* segmentRight) noexcept
{
    if (n <= 0)
        return;

    untilNextSegment -= n;

    std::fill_n (sumLeft, n, 0.0f);
    std::fill_n (sumRight, n, 0.0f);

    const auto& window = *hann.table;
    const auto length = static_cast<double> (segmentSamples);
    for (auto& s : segments)
    {
        if (! s.active)
            continue;

        const auto count = static_cast<int> (std::min<std::int64_t> (s.remaining, n));
        s.reader.render (count, segmentLeft, segmentRight);

        for (int i = 0; i < count; ++i)
        {
            float gain;
            if (s.fastStart && s.counter < halfSegment)
                gain = static_cast<float> (std::min (1.0, static_cast<double> (s.counter + 1)
                                                              / static_cast<double> (fastStartSamples)));
            else
                gain = window.read (static_cast<double> (kWindowTableLastIndex) * static_cast<double> (s.counter) / length);

            // A cut segment ramps to exactly 0 on its last sample.
            if (s.fadeOutLength > 0 && s.fadeOutLength >= s.remaining)
                gain *= static_cast<float> (static_cast<double> (s.remaining - 1) / static_cast<double> (s.fadeOutLength));

            sumLeft[i] += segmentLeft[i] * gain;
            sumRight[i] += segmentRight[i] * gain;
            ++s.counter;
            --s.remaining;
        }

        if (s.remaining < 1)
            s.active = false;
    }

    const float target = ratio != 1.0 ? 1.0f : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        blendAmount = blendAmount < target ? std::min (target, blendAmount + blendStep)
                                           : std::max (target, blendAmount - blendStep);

        // At 0 the reader's samples pass untouched, bit for bit.
        if (blendAmount > 0.0f)
        {
            readerLeft[i] = blendAmount * sumLeft[i] + (1.0f - blendAmount) * readerLeft[i];
            readerRight[i] = blendAmount * sumRight[i] + (1.0f - blendAmount) * readerRight[i];
        }
    }

    if (blendAmount == 0.0f && ratio == 1.0)
        clear (false);
}

} // namespace quillmere
