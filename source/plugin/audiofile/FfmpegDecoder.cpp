// The FFmpeg side of the compressed-audio decoder: an I/O context over the open file, the
// allow-list of demuxers and decoders, and the conversion of decoded frames to float.
#include "plugin/audiofile/FfmpegDecoder.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace quillmere::plugin
{

namespace
{

// The I/O buffer FFmpeg reads through; probing reads at most a few of these.
constexpr int kIoBufferBytes = 64 * 1024;

// Decoded output beyond this many channels is refused as unusable, as every other reader does.
constexpr int kMaxChannels = 64;

// The mov demuxer lists several names; a match on the whole list is what tells it apart.
constexpr const char* kMovDemuxer = "mov,mp4,m4a,3gp,3g2,mj2";

struct FileCursor
{
    const RegularFile* file = nullptr;
    std::int64_t position = 0;
};

int readPacket (void* opaque, std::uint8_t* buffer, int size)
{
    auto& cursor = *static_cast<FileCursor*> (opaque);

    if (size <= 0)
        return 0;

    const auto got = cursor.file->readAt (cursor.position, buffer, static_cast<std::size_t> (size));

    if (got == 0)
        return AVERROR_EOF;

    cursor.position += static_cast<std::int64_t> (got);
    return static_cast<int> (got);
}

std::int64_t seekTo (void* opaque, std::int64_t offset, int whence)
{
    auto& cursor = *static_cast<FileCursor*> (opaque);
    const auto size = cursor.file->size();

    if ((whence & AVSEEK_SIZE) != 0)
        return size;

    std::int64_t base = 0;

    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = cursor.position; break;
        case SEEK_END: base = size; break;
        default: return AVERROR (EINVAL);
    }

    // Offsets come from fields in the file: refuse what would wrap or fall before the start.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
        return AVERROR (EINVAL);

    cursor.position = base + offset;
    return cursor.position;
}

// Every attempt of a demuxer to open another file or URL (external data references, for
// one) is refused: the decoder reads the one file it was given and nothing else.
int refuseOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

struct IoContextDeleter
{
    void operator() (AVIOContext* context) const noexcept
    {
        if (context != nullptr)
            av_freep (&context->buffer);

        avio_context_free (&context);
    }
};

struct FormatContextDeleter
{
    void operator() (AVFormatContext* context) const noexcept { avformat_close_input (&context); }
};

struct CodecContextDeleter
{
    void operator() (AVCodecContext* context) const noexcept { avcodec_free_context (&context); }
};

struct PacketDeleter
{
    void operator() (AVPacket* packet) const noexcept { av_packet_free (&packet); }
};

struct FrameDeleter
{
    void operator() (AVFrame* frame) const noexcept { av_frame_free (&frame); }
};

// The uncompressed codecs an AIFF or AIFC file may name ("NONE", "twos", "sowt", "raw ",
// "in24", "in32", "fl32", "fl64"); A-law, µ-law and the compressed AIFC codecs are not read.
bool isAiffPcmCodec (AVCodecID id) noexcept
{
    switch (id)
    {
        case AV_CODEC_ID_PCM_S8:    case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32BE: case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F64BE:
            return true;
        default:
            return false;
    }
}

bool isAllowedCodec (AVCodecID id, FfmpegContainers containers) noexcept
{
    switch (containers)
    {
        case FfmpegContainers::mp3Only:  return id == AV_CODEC_ID_MP3;
        case FfmpegContainers::flacOnly: return id == AV_CODEC_ID_FLAC;
        case FfmpegContainers::aiffOnly: return isAiffPcmCodec (id);
        case FfmpegContainers::mp4AdtsOrMp3: break;
    }

    return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_ALAC || id == AV_CODEC_ID_MP3;
}

// The one demuxer a single-kind decode uses without probing; none for the probed kinds.
const char* fixedDemuxerName (FfmpegContainers containers) noexcept
{
    switch (containers)
    {
        case FfmpegContainers::mp3Only:  return "mp3";
        case FfmpegContainers::flacOnly: return "flac";
        case FfmpegContainers::aiffOnly: return "aiff";
        case FfmpegContainers::mp4AdtsOrMp3: break;
    }

    return nullptr;
}

bool isAllowedDemuxer (const AVInputFormat* format, FfmpegContainers containers) noexcept
{
    if (format == nullptr || format->name == nullptr)
        return false;

    if (const auto* fixed = fixedDemuxerName (containers))
        return std::strcmp (format->name, fixed) == 0;

    return std::strcmp (format->name, kMovDemuxer) == 0 || std::strcmp (format->name, "aac") == 0
        || std::strcmp (format->name, "mp3") == 0;
}

bool isConvertible (int format) noexcept
{
    switch (static_cast<AVSampleFormat> (format))
    {
        case AV_SAMPLE_FMT_U8:  case AV_SAMPLE_FMT_U8P:
        case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP:
            return true;
        default:
            return false;
    }
}

// One sample as float: floats as they are, doubles narrowed, integers moved to the top of
// a 32-bit word and scaled by 2^-31 (so 8-bit unsigned is first made signed).
float sampleAt (const std::uint8_t* base, std::size_t index, AVSampleFormat format) noexcept
{
    constexpr float kScale = 1.0f / 2147483648.0f;

    switch (format)
    {
        case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P:
            return static_cast<float> ((static_cast<int> (base[index]) - 128) * (1 << 24)) * kScale;
        case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P:
        {
            std::int16_t value;
            std::memcpy (&value, base + index * sizeof value, sizeof value);
            return static_cast<float> (static_cast<std::int32_t> (value) * 65536) * kScale;
        }
        case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
        {
            std::int32_t value;
            std::memcpy (&value, base + index * sizeof value, sizeof value);
            return static_cast<float> (value) * kScale;
        }
        case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP:
        {
            float value;
            std::memcpy (&value, base + index * sizeof value, sizeof value);
            return value;
        }
        case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP:
        {
            double value;
            std::memcpy (&value, base + index * sizeof value, sizeof value);
            return static_cast<float> (value);
        }
        default:
            return 0.0f;
    }
}

// One channel of a frame as float, with the format decided once for the whole run.
template <AVSampleFormat format>
void convertRun (const std::uint8_t* base, std::size_t first, std::size_t stride, std::size_t frames, float* out) noexcept
{
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = sampleAt (base, first + i * stride, format);
}

void convertChannel (const std::uint8_t* base, std::size_t first, std::size_t stride, std::size_t frames,
                     AVSampleFormat format, float* out) noexcept
{
    switch (format)
    {
        case AV_SAMPLE_FMT_U8:  case AV_SAMPLE_FMT_U8P:  convertRun<AV_SAMPLE_FMT_U8> (base, first, stride, frames, out); break;
        case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: convertRun<AV_SAMPLE_FMT_S16> (base, first, stride, frames, out); break;
        case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: convertRun<AV_SAMPLE_FMT_S32> (base, first, stride, frames, out); break;
        case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: convertRun<AV_SAMPLE_FMT_FLT> (base, first, stride, frames, out); break;
        case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: convertRun<AV_SAMPLE_FMT_DBL> (base, first, stride, frames, out); break;
        default: std::fill_n (out, frames, 0.0f); break;
    }
}

void appendFrame (const AVFrame& frame, std::vector<std::vector<float>>& channels)
{
    const auto format = static_cast<AVSampleFormat> (frame.format);
    const auto frames = static_cast<std::size_t> (frame.nb_samples);
    const auto channelCount = channels.size();
    const bool planar = av_sample_fmt_is_planar (format) != 0;

    for (std::size_t c = 0; c < channelCount; ++c)
    {
        auto& channel = channels[c];
        const auto first = channel.size();
        channel.resize (first + frames);
        float* out = channel.data() + first;

        if (planar && format == AV_SAMPLE_FMT_FLTP)
            std::memcpy (out, frame.extended_data[c], frames * sizeof (float));
        else if (planar)
            convertChannel (frame.extended_data[c], 0, 1, frames, format, out);
        else
            convertChannel (frame.extended_data[0], c, channelCount, frames, format, out);
    }
}

// The duration the container states, in seconds, when it states one.
std::optional<double> statedSeconds (const AVFormatContext& format, const AVStream& stream)
{
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        return static_cast<double> (format.duration) / AV_TIME_BASE;

    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.den > 0)
        return static_cast<double> (stream.duration) * av_q2d (stream.time_base);

    return std::nullopt;
}

// Collects decoded frames, enforcing one rate and channel count and the frame limit. The
// channels grow with what has been decoded; a stated duration only sizes them within
// what the file itself could hold.
class Collector
{
public:
    Collector (FfmpegDecoding& out, const FfmpegLimits& limits, std::optional<double> stated, std::int64_t fileBytes)
        : result (out), maxSeconds (limits.maxSeconds), statedDuration (stated), fileSize (fileBytes) {}

    // Returns decoded to carry on, or the outcome that ends the decode.
    FfmpegOutcome take (const AVFrame& frame)
    {
        if (frame.nb_samples <= 0)
            return FfmpegOutcome::decoded;

        const int rate = frame.sample_rate;
        const int channels = frame.ch_layout.nb_channels;

        if (result.channels.empty())
        {
            if (rate <= 0 || channels <= 0 || channels > kMaxChannels || ! isConvertible (frame.format))
                return FfmpegOutcome::unusableFormat;

            result.sampleRate = rate;
            result.channels.resize (static_cast<std::size_t> (channels));
            reserveForStatedDuration();
        }
        else if (rate != result.sampleRate || channels != static_cast<int> (result.channels.size()))
        {
            return FfmpegOutcome::formatChanged;
        }
        else if (! isConvertible (frame.format))
        {
            return FfmpegOutcome::unreadableFrame;
        }

        appendFrame (frame, result.channels);

        // The same test as the length check of the other readers, so that a caller's
        // checkAudioLength on these frames refuses them too.
        if (static_cast<double> (result.channels.front().size()) / rate > maxSeconds)
            return FfmpegOutcome::tooLong;

        return FfmpegOutcome::decoded;
    }

private:
    // One allocation of the expected size spares the copies and fresh pages of a growing
    // buffer. The stated duration is only a hint: it is capped by the limit, and by a
    // generous ratio of decoded to compressed bytes, so that a header alone cannot ask for
    // much more memory than its own file justifies. Past either cap the channels just grow.
    void reserveForStatedDuration()
    {
        if (! statedDuration.has_value())
            return;

        const double channelCount = static_cast<double> (result.channels.size());
        const double byFile = static_cast<double> (fileSize) * kMaxExpansion / (channelCount * sizeof (float));
        const double expected = std::min ({ *statedDuration * result.sampleRate + 8192.0,
                                            maxSeconds * result.sampleRate + 8192.0, byFile });

        if (! (expected > 0.0 && expected < 0x1p40))
            return;

        try
        {
            for (auto& channel : result.channels)
                channel.reserve (static_cast<std::size_t> (expected));
        }
        catch (const std::bad_alloc&)
        {
            // Growing as frames arrive still works, or fails with the decode's own error.
        }
    }

    // Float bytes a compressed byte may decode to before the hint is not trusted: well
    // above the lowest bit rates of AAC, and far above FLAC's and ALAC's.
    static constexpr double kMaxExpansion = 256.0;

    FfmpegDecoding& result;
    double maxSeconds;
    std::optional<double> statedDuration;
    std::int64_t fileSize;
};

} // namespace

FfmpegDecoding decodeWithFfmpeg (const RegularFile& file, FfmpegContainers containers, const FfmpegLimits& limits)
{
    FfmpegDecoding result;

    if (! file.isOpen())
        return result;

    FileCursor cursor { &file, 0 };

    auto* ioBuffer = static_cast<unsigned char*> (av_malloc (kIoBufferBytes));

    if (ioBuffer == nullptr)
        return result;

    std::unique_ptr<AVIOContext, IoContextDeleter> io (
        avio_alloc_context (ioBuffer, kIoBufferBytes, 0, &cursor, readPacket, nullptr, seekTo));

    if (io == nullptr)
    {
        av_free (ioBuffer);
        return result;
    }

    const AVInputFormat* demuxer = nullptr;

    if (const auto* fixed = fixedDemuxerName (containers))
    {
        demuxer = av_find_input_format (fixed);
    }
    else if (av_probe_input_buffer2 (io.get(), &demuxer, "", nullptr, 0, 0) < 0)
    {
        demuxer = nullptr;
    }

    if (! isAllowedDemuxer (demuxer, containers))
        return result;

    AVFormatContext* rawFormat = avformat_alloc_context();

    if (rawFormat == nullptr)
        return result;

    rawFormat->pb = io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    rawFormat->io_open = refuseOpen;

    AVDictionary* options = nullptr;

    // The edit list is applied by our own trim, from the same boxes, exactly once.
    if (std::strcmp (demuxer->name, kMovDemuxer) == 0)
        av_dict_set (&options, "ignore_editlist", "1", 0);

    const int opened = avformat_open_input (&rawFormat, nullptr, demuxer, &options);
    av_dict_free (&options);

    if (opened < 0)
        return result; // avformat_open_input has freed the context

    std::unique_ptr<AVFormatContext, FormatContextDeleter> format (rawFormat);

    const AVStream* stream = nullptr;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        auto* candidate = format->streams[i];

        if (stream == nullptr && candidate->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = candidate;
        else
            candidate->discard = AVDISCARD_ALL;
    }

    if (stream == nullptr)
    {
        result.outcome = FfmpegOutcome::noAudioStream;
        return result;
    }

    if (! isAllowedCodec (stream->codecpar->codec_id, containers))
        return result;

    const auto stated = statedSeconds (*format, *stream);

    if (limits.refuseLongStatedDuration && stated.has_value() && *stated > limits.maxSeconds)
    {
        result.outcome = FfmpegOutcome::tooLong;
        return result;
    }

    const AVCodec* codec = avcodec_find_decoder (stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder (avcodec_alloc_context3 (codec));

    if (codec == nullptr || decoder == nullptr || avcodec_parameters_to_context (decoder.get(), stream->codecpar) < 0)
    {
        result.outcome = FfmpegOutcome::unusableFormat;
        return result;
    }

    // Priming and padding stay in the output: the caller's trim removes them once.
    decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    decoder->thread_count = 1;

    if (avcodec_open2 (decoder.get(), codec, nullptr) < 0)
    {
        result.outcome = FfmpegOutcome::unusableFormat;
        return result;
    }

    std::unique_ptr<AVPacket, PacketDeleter> packet (av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame (av_frame_alloc());

    if (packet == nullptr || frame == nullptr)
    {
        result.outcome = FfmpegOutcome::readFailed;
        result.errorCode = AVERROR (ENOMEM);
        return result;
    }

    Collector collector (result, limits, stated, file.size());

    // Takes every frame the decoder has ready; an error is returned, not thrown.
    const auto drain = [&] (int& decodeError) -> FfmpegOutcome
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (decoder.get(), frame.get());

            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return FfmpegOutcome::decoded;

            if (received < 0)
            {
                decodeError = received;
                return FfmpegOutcome::decoded;
            }

            const auto outcome = collector.take (*frame);
            av_frame_unref (frame.get());

            if (outcome != FfmpegOutcome::decoded)
                return outcome;
        }
    };

    // An error in a packet is held until the next packet proves it was not the last one:
    // a file cut inside its final frame then still yields everything before the cut.
    int pendingError = 0;

    for (;;)
    {
        const int read = av_read_frame (format.get(), packet.get());

        if (read == AVERROR_EOF)
            break;

        // A demuxer that meets the end of the file inside a packet header reports an error
        // (ADTS gives EIO, MP4 "partial file"): that is a cut file, and it ends here.
        if (read < 0 && avio_feof (format->pb) != 0)
            break;

        if (read < 0)
        {
            result.outcome = FfmpegOutcome::readFailed;
            result.errorCode = read;
            return result;
        }

        if (packet->stream_index != stream->index)
        {
            av_packet_unref (packet.get());
            continue;
        }

        if (pendingError != 0)
        {
            result.outcome = FfmpegOutcome::readFailed;
            result.errorCode = pendingError;
            return result;
        }

        const int sent = avcodec_send_packet (decoder.get(), packet.get());
        av_packet_unref (packet.get());

        if (sent < 0 && sent != AVERROR (EAGAIN))
            pendingError = sent;

        const auto outcome = drain (pendingError);

        if (outcome != FfmpegOutcome::decoded)
        {
            result.outcome = outcome;
            return result;
        }
    }

    // Flush: a failure here belongs to the last packet and drops only what it held.
    int flushError = 0;

    if (avcodec_send_packet (decoder.get(), nullptr) >= 0)
    {
        const auto outcome = drain (flushError);

        if (outcome != FfmpegOutcome::decoded)
        {
            result.outcome = outcome;
            return result;
        }
    }

    result.outcome = FfmpegOutcome::decoded;
    return result;
}

} // namespace quillmere::plugin
