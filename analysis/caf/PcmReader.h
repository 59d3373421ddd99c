#pragma once

#include "analysis/caf/Info.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace rev::caf
{

/** Reads the linear PCM samples of a CAF file as 32-bit floats.

    Made by the audio import from a stream and the description rev::caf::readChunks gathered from it,
    when `supports` holds. Owns the stream (through the base reader, which deletes it). Used by one
    thread at a time, like every juce::AudioFormatReader. Samples are converted in passes of at most
    8192 frames through one byte buffer that only grows, so steady reading allocates nothing.
*/
class PcmReader final : public juce::AudioFormatReader
{
public:
    /** Takes ownership of `stream`. Precondition: supports (info). */
    PcmReader (juce::InputStream* stream, Info info);
    ~PcmReader() override;

    /** True for "lpcm" with 8/16/24/32-bit integers or 32/64-bit floats, frames packed and
        interleaved (bytes per packet = bytes per sample x channels) and one frame per packet. */
    static bool supports (const Info& info) noexcept;

    /** Frames past the end read as zeros, and so does a destination channel the file lacks; a
        short stream read gives zeros for the missing bytes. False only when the stream can't be
        positioned. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    Info info;
    int bytesPerSample;
    int frameBytes;
    std::vector<uint8_t> buffer;
};

} // namespace rev::caf
