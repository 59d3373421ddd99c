#pragma once

#include "rvb/signal/Stereo.h"

#include <cstdint>
#include <string>

namespace rvb
{

/** Reads a WAV file into a stereo buffer and returns its sample rate in `sampleRate`.

    Accepts integer PCM of 8, 16, 24 and 32 bits and IEEE float of 32 and 64 bits, plain or in the
    extensible layout. Keeps the first two channels (a mono file feeds both) and does no resampling.
    A file without audio data, or with less than one whole frame, gives an empty buffer.

    Sizes in the file are never trusted beyond what the file holds: a chunk that claims more bytes
    than are left reads what is there, so nothing is allocated beyond the file's own size.

    Infinite and NaN samples of a float file come back as 0, so every sample handed out is finite.

    Throws std::runtime_error with a plain message: "can't open <path>", "<path> is not a WAV
    file", "<path>: unsupported WAV layout", "<path>: unsupported sample rate <rate> Hz" (outside
    minSampleRate..maxSampleRate) or "<path>: unsupported sample format". Any thread; no shared state. */
Stereo readWav (const std::string& path, int& sampleRate);

/** readWav that also says how many samples of the file were not finite and were read as 0 (a mono
    file's sample counts once, though it feeds both channels). */
Stereo readWav (const std::string& path, int& sampleRate, int64_t& nonFiniteSamples);

/** Writes `audio` as a two-channel 32-bit float WAV file with a plain 44-byte header.

    The samples go into "<path>.part.wav" first, which is renamed over `path` only when every byte
    was written, so `path` is never seen half written and an earlier file there stays intact when
    the write fails; a failed write removes the side file. `audio.right` must be as long as
    `audio.left`. Samples are written bit for bit (no clipping).

    Throws std::runtime_error: "can't write <path>.part.wav" when the side file can't be created,
    "can't write <path>" when a write or the rename fails, or when the buffer holds more than
    maxWavFrames frames (its sizes would not fit the header). Any thread; no shared state. */
void writeWav (const std::string& path, const Stereo& audio, int sampleRate);

/** Fails as writeWav would fail to create its side file for `path` ("can't write <path>.part.wav"),
    so that a folder that can't take the file is found before the audio exists. Creates the side
    file and removes it again: leaves nothing behind. */
void checkWavWritable (const std::string& path);

/** Fails as writeWav would fail for a buffer of `frames` frames that doesn't fit the header's sizes
    ("can't write <path>"); does nothing for one that fits. */
void checkWavFrames (const std::string& path, int64_t frames);

/** The most frames a two-channel float WAV file can hold: its RIFF size, 36 + 8 x frames, is 32 bits. */
inline constexpr int64_t maxWavFrames = (0xFFFFFFFFll - 36) / 8;

namespace detail
{
/** writeWav with another frame limit, so that the refusal of long buffers can be tried without
    gigabytes of samples. */
void writeWavUpTo (const std::string& path, const Stereo& audio, int sampleRate, int64_t maxFrames);
} // namespace detail

} // namespace rvb
