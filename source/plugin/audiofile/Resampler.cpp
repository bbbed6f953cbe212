// Sample-rate conversion with libsoxr: one resampler per channel, driven over the whole
// channel in chunks.
#include "plugin/audiofile/Resampler.h"

#include "plugin/audiofile/AudioFileError.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace quillmere::plugin
{

namespace
{

constexpr std::int64_t kMaxResampleFrames = 0x1FFFFFFF;

// Feeding the resampler in chunks gives the same samples as one call over the whole
// channel, several times faster and without its large intermediate buffers.
constexpr std::size_t kChunkFrames = 65536;

struct ResamplerDeleter
{
    void operator() (soxr_t resampler) const noexcept { soxr_delete (resampler); }
};

using ResamplerHandle = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter>;

// Converts one channel into `output`, which holds the wanted length, zero-filled. Returns
// false when the resampler reports an error.
bool resampleChannel (const std::vector<float>& input, std::vector<float>& output,
                      double sourceRate, double targetRate,
                      const soxr_io_spec_t& ioSpec, const soxr_quality_spec_t& qualitySpec,
                      const soxr_runtime_spec_t& runtimeSpec)
{
    soxr_error_t error = nullptr;
    ResamplerHandle resampler (soxr_create (sourceRate, targetRate, 1, &error, &ioSpec, &qualitySpec, &runtimeSpec));
    if (error != nullptr || resampler == nullptr)
        return false;

    std::size_t consumed = 0;
    std::size_t delivered = 0;

    while (delivered < output.size())
    {
        const auto chunk = std::min (kChunkFrames, input.size() - consumed);
        // A null input tells the resampler that the channel has ended, so it flushes.
        const float* in = chunk > 0 ? input.data() + consumed : nullptr;
        std::size_t used = 0;
        std::size_t made = 0;

        error = soxr_process (resampler.get(), in, chunk, &used, output.data() + delivered,
                              output.size() - delivered, &made);
        if (error != nullptr)
            return false;

        consumed += used;
        delivered += made;

        // Flushed and nothing more to come: a short delivery leaves zeros at the end.
        if (chunk == 0 && made == 0)
            break;
    }

    return true;
}

} // namespace

std::shared_ptr<AudioSampleData> resampleToRate (std::shared_ptr<AudioSampleData> data, double targetRate)
{
    if (data == nullptr || ! (targetRate > 0.0) || targetRate == data->sampleRate)
        return data;

    const auto frames = data->frameCount();

    if (frames > kMaxResampleFrames)
        throw AudioFileError ("This sample is too long to convert to the host's sample rate.");

    const double sourceRate = data->sampleRate;
    const double exactFrames = static_cast<double> (frames) * targetRate / sourceRate;

    // A source rate of 0, or a target so far above the source that the length cannot be
    // held, is no conversion the resampler can make.
    if (! std::isfinite (exactFrames) || exactFrames > 0x1p62)
        throw AudioFileError ("This file couldn't be read as audio.");

    // std::nearbyint rounds halves to even in the default rounding mode.
    const auto outFrames = std::max (static_cast<std::int64_t> (std::nearbyint (exactFrames)), std::int64_t { 1 });

    auto converted = std::make_shared<AudioSampleData>();
    converted->name = data->name;
    converted->sampleRate = targetRate;
    converted->channels.resize (data->channels.size());

    // Very high quality in 32-bit float, on this thread only: a host does not expect an
    // OpenMP pool from inside a plug-in.
    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto qualitySpec = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtimeSpec = soxr_runtime_spec (1);

    for (std::size_t c = 0; c < data->channels.size(); ++c)
    {
        const auto& input = data->channels[c];
        auto& output = converted->channels[c];

        // Zero-filled, so a delivery that falls short leaves silence at the end.
        output.resize (static_cast<std::size_t> (outFrames));

        if (! resampleChannel (input, output, sourceRate, targetRate, ioSpec, qualitySpec, runtimeSpec))
            throw AudioFileError ("This file couldn't be read as audio.");
    }

    data.reset();
    return converted;
}

} // namespace quillmere::plugin
