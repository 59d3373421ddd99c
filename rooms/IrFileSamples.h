#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>

namespace rev
{

/** The decoded start of an impulse-response file the user imported: what the library analyses and
    the sample cache keeps. A plain value, owned by whoever decoded it. */
struct IrFileSamples
{
    juce::AudioBuffer<float> samples; // one channel for a mono file, else the file's first two
    double sampleRate = 0;            // Hz

    /** The lowest and highest rates accepted, those a room pack may hold. */
    static constexpr double lowestRate = 1;
    static constexpr double highestRate = 1000000;

    /** trunc(`maxSeconds` × `rate`) frames at most, `available` at most, and never more than a
        buffer can hold; 0 for nothing available. */
    static int framesToLoad (std::int64_t available, double rate, double maxSeconds) noexcept;

    /** The first frames of `reader`, at most trunc(`maxSeconds` × rate), decoded block by block so
        that the memory taken follows what the file holds rather than what its header claims (the
        decoding stops at the first block that comes back short). Nothing when the rate lies outside
        1 to 1,000,000 Hz, the file holds no frame or the memory runs out. Any thread; blocks on the
        reader's input. */
    static std::optional<IrFileSamples> decode (juce::AudioFormatReader& reader, double maxSeconds);
};

} // namespace rev
