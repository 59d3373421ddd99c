/*
 * Turns interleaved PCM bytes into one float array per channel. `supports` decides whether a
 * description can be read, the constructor derives the frame size and length from it, and
 * `readSamples` then seeks, reads and converts pass by pass. Width, byte order and number type are
 * template parameters, so `converterFor` picks one specialised loop per call and the samples are
 * converted without further branching on format. The conversion relies on `supports` having held,
 * since nothing later checks the format again.
 */
#include "analysis/caf/PcmReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace rev::caf
{
namespace
{
constexpr int framesPerPass = 8192;
constexpr uint32_t floatFlag = 1;
constexpr uint32_t littleEndianFlag = 2;

/** One sample of `width` bytes as an unsigned number of that width, in the file's byte order. */
template <int width, bool little>
uint64_t rawSample (const uint8_t* bytes) noexcept
{
    uint64_t value = 0;
    // Takes the most significant byte first, so the bytes 34 12 of a little-endian 16-bit sample
    // give 0x1234.
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[little ? width - 1 - i : i];
    return value;
}

template <int width, bool little, bool isFloat>
float toFloat (const uint8_t* bytes) noexcept
{
    const auto raw = rawSample<width, little> (bytes);
    if constexpr (isFloat && width == 4)
        return std::bit_cast<float> ((uint32_t) raw);
    else if constexpr (isFloat)
        return (float) std::bit_cast<double> (raw);
    else
    {
        // Moving the sign bit up to bit 63 lets the arithmetic right shift copy it down. The
        // 24-bit value 0xC00000 becomes -4194304, and divided by 8388608 gives -0.5.
        constexpr int bits = width * 8;
        // Sign-extend the two's complement number of `bits` bits.
        const auto value = (int64_t) (raw << (64 - bits)) >> (64 - bits);
        // Divides as double because a float can't hold every 32-bit integer, so rounding happens
        // once. Results run from exactly -1 to just below 1.
        return (float) ((double) value / (double) (int64_t (1) << (bits - 1)));
    }
}

template <int width, bool little, bool isFloat>
void convertChannel (const uint8_t* source, int frameBytes, float* dest, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
        dest[i] = toFloat<width, little, isFloat> (source + (size_t) i * (size_t) frameBytes);
}

using Converter = void (*) (const uint8_t*, int, float*, int) noexcept;

template <bool little>
Converter converterFor (int bits, bool isFloat) noexcept
{
    if (isFloat)
        return bits == 64 ? convertChannel<8, little, true> : convertChannel<4, little, true>;
    switch (bits)
    {
        case 8:  return convertChannel<1, little, false>;
        case 16: return convertChannel<2, little, false>;
        case 24: return convertChannel<3, little, false>;
        // Stands for 32 bits, the one integer width left after `supports`.
        default: return convertChannel<4, little, false>;
    }
}
} // namespace

// `info` is declared before the two sizes, so it is already filled when they are computed from it.
PcmReader::PcmReader (juce::InputStream* stream, Info description)
    : juce::AudioFormatReader (stream, "CAF file"),
      info (std::move (description)),
      bytesPerSample ((int) info.bitsPerChannel / 8),
      frameBytes (bytesPerSample * (int) info.channelsPerFrame)
{
    sampleRate = info.sampleRate;
    numChannels = info.channelsPerFrame;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    // Integer division drops an incomplete last frame: 1003 bytes of 16-bit stereo give 250
    // frames.
    lengthInSamples = frameBytes > 0 ? info.dataSize / frameBytes : 0;
}

PcmReader::~PcmReader() = default;

bool PcmReader::supports (const Info& info) noexcept
{
    if (info.formatId != fourCc ("lpcm") || info.channelsPerFrame < 1 || info.channelsPerFrame > 64)
        return false;
    const auto bits = info.bitsPerChannel;
    const bool widthOk = (info.formatFlags & floatFlag) != 0 ? (bits == 32 || bits == 64)
                                                             : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    // Refuses padded samples: 24-bit stereo must have 6 bytes a packet, not 8.
    return widthOk && info.bytesPerPacket == bits / 8 * info.channelsPerFrame && info.framesPerPacket == 1;
}

bool PcmReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    // Also shortens `numSamples` to what the file holds, possibly to nothing.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    const bool little = (info.formatFlags & littleEndianFlag) != 0;
    const bool isFloat = (info.formatFlags & floatFlag) != 0;
    const auto convert = little ? converterFor<true> ((int) info.bitsPerChannel, isFloat)
                                : converterFor<false> ((int) info.bitsPerChannel, isFloat);

    for (int done = 0; done < numSamples;)
    {
        const int frames = std::min (framesPerPass, numSamples - done);
        const auto bytes = (size_t) frames * (size_t) frameBytes;
        if (buffer.size() < bytes)
            buffer.resize (bytes);
        // Seeks on every pass, so a short read can't shift the frames after it.
        if (! input->setPosition (info.dataOffset + (juce::int64) frameBytes * (startSampleInFile + done)))
            return false;
        const int got = std::max (0, input->read (buffer.data(), (int) bytes));
        // Clears what an earlier pass left in the buffer; zero bytes convert to silence in each
        // supported format.
        std::fill (buffer.begin() + got, buffer.begin() + (std::ptrdiff_t) bytes, uint8_t (0));

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;
            auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer + done;
            if (channel >= (int) numChannels)
                std::fill (dest, dest + frames, 0.0f);
            else
                convert (buffer.data() + (size_t) channel * (size_t) bytesPerSample, frameBytes, dest, frames);
        }
        done += frames;
    }
    return true;
}

} // namespace rev::caf
