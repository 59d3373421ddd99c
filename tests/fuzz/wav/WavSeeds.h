#pragma once

// WAV files built byte by byte for the seed makers: one of every layout readWav takes.
#include "tests/fuzz/Seeds.h"

namespace fuzzseeds
{
inline void putLittle (Bytes& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back (uint8_t (value >> (8 * i)));
}

/** A chunk with its real size, padded to an even length as RIFF wants. */
inline void putChunk (Bytes& bytes, const char* type, const Bytes& body)
{
    putText (bytes, type);
    putLittle (bytes, body.size(), 4);
    bytes.insert (bytes.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        bytes.push_back (0);
}

struct WavLayout
{
    uint16_t tag;      // 1 integer PCM, 3 IEEE float
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bits;
    bool extensible = false;
};

/** Frame after frame of a short ramp; float layouts also get one NaN and one infinity. */
inline Bytes wavSamples (const WavLayout& layout, int frames)
{
    Bytes samples;
    const int count = frames * layout.channels;
    for (int i = 0; i < count; ++i)
    {
        const double value = (i % 17) / 17.0 - 0.5;
        if (layout.tag == 3)
        {
            const double special = i == 3 ? __builtin_nan ("") : i == 5 ? __builtin_inf() : value;
            uint64_t raw = 0;
            if (layout.bits == 32)
            {
                const auto f = float (special);
                std::memcpy (&raw, &f, 4);
            }
            else
                std::memcpy (&raw, &special, 8);
            putLittle (samples, raw, layout.bits / 8);
        }
        else
            putLittle (samples, uint64_t (int64_t (value * double (1ll << (layout.bits - 1)))), layout.bits / 8);
    }
    return samples;
}

/** A whole WAV file: "fmt ", the chunks in `before`, then "data" (with `dataSize` written in its
    header when given, as a streaming writer leaves it). */
inline Bytes wavFile (const WavLayout& layout, int frames, const Bytes& before = {}, int64_t dataSize = -1)
{
    Bytes format;
    putLittle (format, layout.extensible ? 0xFFFE : layout.tag, 2);
    putLittle (format, layout.channels, 2);
    putLittle (format, layout.sampleRate, 4);
    const uint32_t blockAlign = layout.channels * layout.bits / 8u;
    putLittle (format, layout.sampleRate * blockAlign, 4);
    putLittle (format, blockAlign, 2);
    putLittle (format, layout.bits, 2);
    if (layout.extensible)
    {
        putLittle (format, 22, 2);
        putLittle (format, layout.bits, 2);
        putLittle (format, layout.channels == 1 ? 4 : 3, 4);
        // The sub-format GUID: the format tag, then the rest of the standard GUID.
        putLittle (format, layout.tag, 4);
        format.insert (format.end(), { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 });
    }
    Bytes body;
    putText (body, "WAVE");
    putChunk (body, "fmt ", format);
    body.insert (body.end(), before.begin(), before.end());
    const auto samples = wavSamples (layout, frames);
    putText (body, "data");
    putLittle (body, dataSize >= 0 ? uint64_t (dataSize) : samples.size(), 4);
    body.insert (body.end(), samples.begin(), samples.end());

    Bytes file;
    putChunk (file, "RIFF", body);
    return file;
}

/** One file of every layout the reader takes, with the chunks and sizes it has to walk past. */
inline std::vector<Seed> wavSeeds()
{
    Bytes list;
    putChunk (list, "LIST", { 'I', 'N', 'F', 'O', 'x' });
    putChunk (list, "fact", { 16, 0, 0, 0 });
    return {
        { "pcm8-mono.wav", wavFile ({ 1, 1, 8000, 8 }, 16) },
        { "pcm16-stereo-list.wav", wavFile ({ 1, 2, 44100, 16 }, 12, list) },
        { "pcm24-stereo.wav", wavFile ({ 1, 2, 48000, 24 }, 10) },
        { "pcm32-mono.wav", wavFile ({ 1, 1, 96000, 32 }, 8) },
        { "pcm16-six.wav", wavFile ({ 1, 6, 48000, 16 }, 6) },
        { "float32-extensible.wav", wavFile ({ 3, 2, 48000, 32, true }, 8) },
        { "float64-stereo.wav", wavFile ({ 3, 2, 22050, 64 }, 6) },
        { "pcm16-streaming.wav", wavFile ({ 1, 2, 44100, 16 }, 8, {}, 0xFFFFFFFF) },
    };
}

} // namespace fuzzseeds
