/*
 * Builds WAV files in memory for tests and moves byte vectors to and from disk. `wavBytes` lays
 * down a 44-byte header, then the samples frame by frame, with each number passing through one
 * little-endian writer. The integer rounding is shared with `storedValue`, so the value a test
 * expects back and the bytes in the file come from the same calculation. `writeWav` only joins the
 * building to the writing.
 */
#include "tests/support/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport
{
namespace
{
    int bitsOf (WavEncoding encoding)
    {
        return encoding == WavEncoding::int16 ? 16 : encoding == WavEncoding::int24 ? 24 : 32;
    }

    // Rounds to the nearest step, with halves going away from zero. At 16 bits the scale is 32768:
    // 0.5 gives 16384, -1.0 gives -32768, and 1.0 would give 32768, so it is clipped to 32767.
    std::int32_t integerSample (float sample, int bits)
    {
        const double scale = std::ldexp (1.0, bits - 1);
        const double rounded = std::round (static_cast<double> (sample) * scale);
        // The clamp has to come before the cast, because converting a double outside the range of
        // int32 is undefined.
        return static_cast<std::int32_t> (std::clamp (rounded, -scale, scale - 1.0));
    }

    void putLittleEndian (std::vector<std::uint8_t>& bytes, std::uint64_t value, int size)
    {
        // Shifting gives the low byte first whatever the machine's own byte order; bits above
        // `size` bytes are dropped.
        for (int i = 0; i < size; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    }

    // `text` must have at least four characters; the terminator is not written.
    void putText (std::vector<std::uint8_t>& bytes, const char* text)
    {
        bytes.insert (bytes.end(), text, text + 4);
    }

    void putSample (std::vector<std::uint8_t>& bytes, float sample, WavEncoding encoding)
    {
        if (encoding == WavEncoding::float32)
        {
            // Copies the bit pattern; a numeric cast would turn 0.5 into 0.
            std::uint32_t bits = 0;
            std::memcpy (&bits, &sample, sizeof bits);
            putLittleEndian (bytes, bits, 4);
            return;
        }
        const int bitCount = bitsOf (encoding);
        // A negative sample keeps its two's complement bits through the cast: -1 at 24 bits
        // becomes FF FF FF.
        putLittleEndian (bytes, static_cast<std::uint32_t> (integerSample (sample, bitCount)), bitCount / 8);
    }
} // namespace

std::vector<float> ramp (std::int64_t frames, float start, float step)
{
    std::vector<float> samples (static_cast<std::size_t> (frames));
    // Each value is computed from its index, so rounding errors do not add up along the ramp.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = start + step * static_cast<float> (i);
    return samples;
}

std::vector<float> constant (std::int64_t frames, float value)
{
    return std::vector<float> (static_cast<std::size_t> (frames), value);
}

float storedValue (float sample, WavEncoding encoding)
{
    if (encoding == WavEncoding::float32)
        return sample;
    const int bits = bitsOf (encoding);
    return static_cast<float> (integerSample (sample, bits) / std::ldexp (1.0, bits - 1));
}

std::vector<std::uint8_t> wavBytes (const Channels& channels, int sampleRate, WavEncoding encoding)
{
    if (channels.empty())
        throw std::invalid_argument ("a WAV file needs at least one channel");
    // Equal lengths keep `channel[frame]` in range in the sample loop below.
    const auto frames = channels.front().size();
    for (const auto& channel : channels)
        if (channel.size() != frames)
            throw std::invalid_argument ("every channel of a WAV file needs the same length");

    const auto channelCount = static_cast<std::uint32_t> (channels.size());
    const auto bytesPerSample = static_cast<std::uint32_t> (bitsOf (encoding) / 8);
    const auto blockAlign = channelCount * bytesPerSample;
    const auto dataBytes = static_cast<std::uint64_t> (frames) * blockAlign;

    std::vector<std::uint8_t> bytes;
    bytes.reserve (static_cast<std::size_t> (44 + dataBytes + 1));
    putText (bytes, "RIFF");
    // The RIFF size counts all that follows its own field, padding included. Three mono int24
    // frames make 9 data bytes and one pad byte: the size is 46 and the file has 54 bytes.
    putLittleEndian (bytes, 36 + dataBytes + (dataBytes & 1), 4);
    putText (bytes, "WAVE");
    putText (bytes, "fmt ");
    putLittleEndian (bytes, 16, 4);
    putLittleEndian (bytes, encoding == WavEncoding::float32 ? 3 : 1, 2);
    putLittleEndian (bytes, channelCount, 2);
    putLittleEndian (bytes, static_cast<std::uint32_t> (sampleRate), 4);
    putLittleEndian (bytes, static_cast<std::uint64_t> (sampleRate) * blockAlign, 4);
    putLittleEndian (bytes, blockAlign, 2);
    putLittleEndian (bytes, bytesPerSample * 8, 2);
    putText (bytes, "data");
    // Unlike the RIFF size, this one leaves out the pad byte.
    putLittleEndian (bytes, dataBytes, 4);
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (const auto& channel : channels)
            putSample (bytes, channel[frame], encoding);
    // RIFF chunks are aligned to even lengths, so odd data gets one zero byte.
    if ((dataBytes & 1) != 0)
        bytes.push_back (0);
    return bytes;
}

void writeWav (const std::string& path, const Channels& channels, int sampleRate, WavEncoding encoding)
{
    writeFileBytes (path, wavBytes (channels, sampleRate, encoding));
}

void writeFileBytes (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    // Closing flushes the buffer, so the check after it also catches errors that appear only then,
    // such as a full disk.
    out.close();
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}

std::vector<std::uint8_t> readFileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::vector<std::uint8_t> (std::istreambuf_iterator<char> (in), {});
}

} // namespace testsupport
