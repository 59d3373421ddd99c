#include "analysis/ffmpeg/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace rev
{
namespace
{
constexpr int ioBufferBytes = 65536;
constexpr int maxChannels = 64;
constexpr int maxSampleRate = 768000;

/** The stream a decoder reads, with its length taken once: a juce::FileInputStream asks the file
    system for the length by name, and the audio import removes the name of its temporary files
    while their readers still read them. */
struct Source
{
    juce::InputStream& stream;
    int64_t length;
};

int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    auto& stream = static_cast<Source*> (opaque)->stream;
    const int got = stream.read (buffer, size);
    if (got < 0)
        return AVERROR (EIO);
    return got == 0 ? AVERROR_EOF : got;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto& stream = static_cast<Source*> (opaque)->stream;
    const auto total = static_cast<Source*> (opaque)->length;
    if ((whence & AVSEEK_SIZE) != 0)
        return total >= 0 ? total : AVERROR (ENOSYS);
    whence &= ~AVSEEK_FORCE;
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
    {
        if (total < 0)
            return AVERROR (ENOSYS);
        target += total;
    }
    else if (whence != SEEK_SET)
        return AVERROR (EINVAL);
    if (target < 0 || ! stream.setPosition (target))
        return AVERROR (EIO);
    return target;
}

/** The demuxer may not open other files or URLs (an MP4 "dref" could name one). */
int refuseNestedOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

bool isSupportedSampleFormat (int format)
{
    switch (av_get_packed_sample_fmt ((AVSampleFormat) format))
    {
        case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_DBL:
            return true;
        default:
            return false;
    }
}

template <typename Sample, typename Convert>
void deinterleave (const AVFrame& frame, juce::AudioBuffer<float>& out, Convert convert)
{
    const int channels = out.getNumChannels();
    const bool planar = av_sample_fmt_is_planar ((AVSampleFormat) frame.format) != 0;
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* dest = out.getWritePointer (channel);
        const auto* source = reinterpret_cast<const Sample*> (planar ? frame.extended_data[channel] : frame.extended_data[0]);
        const int step = planar ? 1 : channels;
        const int first = planar ? 0 : channel;
        for (int i = 0; i < frame.nb_samples; ++i)
            dest[i] = convert (source[first + i * step]);
    }
}

/** Copies a decoded frame into `out` (resized to the frame) as floats from -1 to 1. */
void toFloat (const AVFrame& frame, juce::AudioBuffer<float>& out)
{
    out.setSize (out.getNumChannels(), frame.nb_samples, false, false, true);
    switch (av_get_packed_sample_fmt ((AVSampleFormat) frame.format))
    {
        case AV_SAMPLE_FMT_U8:  deinterleave<uint8_t> (frame, out, [] (uint8_t v) { return (float) (v - 128) / 128.0f; }); break;
        case AV_SAMPLE_FMT_S16: deinterleave<int16_t> (frame, out, [] (int16_t v) { return (float) v / 32768.0f; }); break;
        case AV_SAMPLE_FMT_S32: deinterleave<int32_t> (frame, out, [] (int32_t v) { return (float) ((double) v / 2147483648.0); }); break;
        case AV_SAMPLE_FMT_S64: deinterleave<int64_t> (frame, out, [] (int64_t v) { return (float) ((double) v / 9223372036854775808.0); }); break;
        case AV_SAMPLE_FMT_FLT: deinterleave<float> (frame, out, [] (float v) { return v; }); break;
        case AV_SAMPLE_FMT_DBL: deinterleave<double> (frame, out, [] (double v) { return (float) v; }); break;
        default: out.clear(); break;
    }
}

/** One decoding pass over the stream, from its beginning. */
class Decoder
{
public:
    explicit Decoder (Source streamAndLength) : source (streamAndLength) {}

    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    /** Finds the AAC or ALAC stream and opens its decoder; false when there is none. */
    bool open()
    {
        if (! source.stream.setPosition (0))
            return false;
        auto* buffer = static_cast<uint8_t*> (av_malloc (ioBufferBytes));
        if (buffer == nullptr)
            return false;
        io = avio_alloc_context (buffer, ioBufferBytes, 0, &source, readFromStream, nullptr, seekInStream);
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = refuseNestedOpen;
        format->format_whitelist = av_strdup ("mov,aac");
        format->codec_whitelist = av_strdup ("aac,alac");
        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false; // avformat_open_input freed the context

        // The first AAC or ALAC track. (av_find_best_stream would pass over an ADTS stream, whose
        // rate and channels are only known once its first packet is parsed.)
        for (unsigned i = 0; i < format->nb_streams && streamIndex < 0; ++i)
        {
            const auto* candidate = format->streams[i]->codecpar;
            if (candidate->codec_type == AVMEDIA_TYPE_AUDIO
                && (candidate->codec_id == AV_CODEC_ID_AAC || candidate->codec_id == AV_CODEC_ID_ALAC))
                streamIndex = (int) i;
        }
        if (streamIndex < 0)
            return false;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = (int) i == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

        const auto* parameters = format->streams[streamIndex]->codecpar;
        const auto* decoder = avcodec_find_decoder (parameters->codec_id);
        if (decoder == nullptr)
            return false;
        codec = avcodec_alloc_context3 (decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (codec == nullptr || packet == nullptr || frame == nullptr
            || avcodec_parameters_to_context (codec, parameters) < 0)
            return false;
        codec->pkt_timebase = format->streams[streamIndex]->time_base;
        return avcodec_open2 (codec, decoder, nullptr) >= 0;
    }

    /** Decodes the next frame that holds samples into `current()`; false at the end of the
        stream. Packets the decoder refuses are skipped; a read error ends the stream. */
    bool next()
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (codec, frame);
            if (received >= 0)
            {
                if (frame->nb_samples > 0)
                    return true;
                continue;
            }
            if (received != AVERROR (EAGAIN) || draining)
                return false;

            if (av_read_frame (format, packet) < 0)
            {
                draining = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet (codec, packet);
            av_packet_unref (packet);
        }
    }

    const AVFrame& current() const { return *frame; }

    /** The track's length in frames at `rate` as an MP4 file states it (after its edit list), or
        -1. The decoder itself only drops the priming frames at the start, not the padding at the
        end of the last packet. */
    int64_t statedFrames (int rate) const
    {
        const auto* track = format->streams[streamIndex];
        if (std::strncmp (format->iformat->name, "mov", 3) != 0 || track->duration == AV_NOPTS_VALUE
            || track->duration <= 0)
            return -1;
        return av_rescale_q (track->duration, track->time_base, AVRational { 1, rate });
    }

private:
    Source source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool draining = false;
};

/** What the first decoded frame of a stream says. */
struct Layout
{
    int channels = 0;
    int rate = 0;
    int sampleFormat = -1;
};

/** Opens `decoder` and decodes its first frame; its layout, or none when there is no frame or it has
    a layout no reader takes. */
std::optional<Layout> firstLayout (Decoder& decoder)
{
    if (! decoder.open() || ! decoder.next())
        return std::nullopt;
    const auto& first = decoder.current();
    const Layout layout { first.ch_layout.nb_channels, first.sample_rate, first.format };
    if (layout.channels < 1 || layout.channels > maxChannels || layout.rate < 1 || layout.rate > maxSampleRate
        || ! isSupportedSampleFormat (layout.sampleFormat))
        return std::nullopt;
    return layout;
}

class FfmpegReader final : public juce::AudioFormatReader
{
public:
    explicit FfmpegReader (juce::InputStream* source) : juce::AudioFormatReader (source, "MPEG-4 audio file") {}

    ~FfmpegReader() override
    {
        decoder.reset(); // before the base reader deletes the stream it reads
    }

    /** Decodes the whole stream once to learn its exact length and layout. */
    bool prepare()
    {
        length = input->getTotalLength();
        Decoder counter ({ *input, length });
        const auto layout = firstLayout (counter);
        if (! layout)
            return false;
        channels = layout->channels;
        rate = layout->rate;
        sampleFormat = layout->sampleFormat;

        juce::int64 total = 0;
        do
        {
            if (! matchesLayout (counter.current()))
                break;
            total += counter.current().nb_samples;
        }
        while (counter.next());
        if (const auto stated = counter.statedFrames (rate); stated > 0)
            total = std::min (total, (juce::int64) stated);

        numChannels = (unsigned int) channels;
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = total;
        pending.setSize (channels, 0);
        return restart();
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (startSampleInFile < pendingStart && ! restart())
            return false;

        while (numSamples > 0)
        {
            const auto pendingEnd = pendingStart + pending.getNumSamples();
            if (startSampleInFile >= pendingEnd)
            {
                if (! decodeNext())
                    break;
                continue;
            }
            const int offset = (int) (startSampleInFile - pendingStart);
            const int count = (int) std::min<juce::int64> (numSamples, pendingEnd - startSampleInFile);
            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                if (destChannels[channel] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;
                if (channel < channels)
                    std::copy_n (pending.getReadPointer (channel, offset), count, dest);
                else
                    std::fill_n (dest, count, 0.0f);
            }
            startOffsetInDestBuffer += count;
            startSampleInFile += count;
            numSamples -= count;
        }

        // The stream ended before the length the first pass counted (it changed underneath).
        for (int channel = 0; channel < numDestChannels && numSamples > 0; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer, numSamples, 0.0f);
        return true;
    }

private:
    bool matchesLayout (const AVFrame& frame) const
    {
        return frame.ch_layout.nb_channels == channels && frame.sample_rate == rate && frame.format == sampleFormat;
    }

    bool restart()
    {
        decoder.reset();
        auto fresh = std::make_unique<Decoder> (Source { *input, length });
        if (! fresh->open())
            return false;
        decoder = std::move (fresh);
        pendingStart = 0;
        pending.setSize (channels, 0, false, false, true);
        return true;
    }

    /** Moves on to the next decoded frame; false at the end, or where the layout changes (the
        first pass stopped counting there too). */
    bool decodeNext()
    {
        pendingStart += pending.getNumSamples();
        pending.setSize (channels, 0, false, false, true);
        if (decoder == nullptr || ! decoder->next() || ! matchesLayout (decoder->current()))
            return false;
        toFloat (decoder->current(), pending);
        return true;
    }

    std::unique_ptr<Decoder> decoder;
    juce::AudioBuffer<float> pending;   // the last decoded frame
    juce::int64 pendingStart = 0;       // its first frame's place in the stream
    int channels = 0, rate = 0, sampleFormat = -1;
    juce::int64 length = -1;            // of the stream, in bytes
};
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat() : juce::AudioFormat ("MPEG-4 audio file", ".m4a .mp4 .aac")
{
    // Damaged files are an expected input here and are reported as no reader; FFmpeg's own
    // messages would only flood standard error. The level is process-wide; nothing else sets it.
    static std::once_flag quiet;
    std::call_once (quiet, [] { av_log_set_level (AV_LOG_QUIET); });
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

void FfmpegAudioFormat::install()
{
    AudioImport::setPlatformDecoder ([]() -> juce::AudioFormat* { return new FfmpegAudioFormat(); });
}

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths() { return {}; }
bool FfmpegAudioFormat::canDoStereo() { return true; }
bool FfmpegAudioFormat::canDoMono() { return true; }
bool FfmpegAudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<FfmpegReader> (sourceStream);
    if (reader->prepare())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

std::optional<AudioImport::Header> FfmpegAudioFormat::readHeader (juce::InputStream& stream)
{
    Decoder decoder ({ stream, stream.getTotalLength() });
    const auto layout = firstLayout (decoder);
    if (! layout)
        return std::nullopt;
    const auto stated = decoder.statedFrames (layout->rate);
    return AudioImport::Header { static_cast<double> (layout->rate), layout->channels, stated > 0 ? stated : -1 };
}

juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace rev
