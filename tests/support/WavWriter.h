#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{

/** How a test WAV file stores its samples. */
enum class WavEncoding
{
    int16,   // integer PCM, 16 bits
    int24,   // integer PCM, 24 bits
    float32  // IEEE float, 32 bits
};

/** One vector of samples per channel, all of the same length (the number of frames). */
using Channels = std::vector<std::vector<float>>;

/** `frames` samples start, start + step, start + 2 × step, ... */
std::vector<float> ramp (std::int64_t frames, float start, float step);

/** `frames` samples of `value`. (Seeded noise: WhiteNoise.h.) */
std::vector<float> constant (std::int64_t frames, float value);

/** The value a reader that scales to ±1 gets back for `sample` once it was stored with `encoding`:
    integers round to the nearest step of 2^-(bits-1) and clip to [-1, 1 − step]; floats are kept. */
float storedValue (float sample, WavEncoding encoding);

/** The bytes of a plain RIFF WAV file ("fmt " chunk with format 1 for integers or 3 for floats, then
    the "data" chunk) holding `channels` at `sampleRate`. Any number of channels from 1, any length
    from 0 frames. */
std::vector<std::uint8_t> wavBytes (const Channels& channels, int sampleRate, WavEncoding encoding);

/** Writes wavBytes to `path`, replacing what was there; throws std::runtime_error when it cannot. */
void writeWav (const std::string& path, const Channels& channels, int sampleRate,
               WavEncoding encoding = WavEncoding::float32);

/** Writes `bytes` to `path` as they are (for damaged or hand-made files). */
void writeFileBytes (const std::string& path, const std::vector<std::uint8_t>& bytes);

/** The bytes of the file at `path`; empty when it can't be read. */
std::vector<std::uint8_t> readFileBytes (const std::string& path);

} // namespace testsupport
