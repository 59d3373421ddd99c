#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace rev
{

/** Writes a captured take to its file without the audio thread ever waiting: `write` copies the
    frames into a ring (a single-producer, single-consumer FIFO of atomics) and returns at once,
    waking no one; the capture thread polls the ring every `pollMs` and writes what it finds to the
    file. (The framework's threaded writer signals its thread on every block, which locks a mutex on
    the audio thread.)

    Threads: construct and destroy on the message thread; `write` from one thread at a time (the
    audio thread); the file writer is used only on `thread` and, after the client is removed, by the
    destructor, which writes out what the ring still holds and closes the file. */
class TakeWriter : private juce::TimeSliceClient
{
public:
    static constexpr int pollMs = 5;

    /** Takes ownership of `fileWriter` (at least one channel); `bufferFrames` is the ring's size in
        frames; joins `thread`, which must be running for the ring to empty. */
    TakeWriter (juce::AudioFormatWriter* fileWriter, juce::TimeSliceThread& thread, int bufferFrames);
    ~TakeWriter() override;

    TakeWriter (const TakeWriter&) = delete;
    TakeWriter& operator= (const TakeWriter&) = delete;

    /** Hands `frames` frames of two channels to the ring; false when it has no room for all of them
        (nothing is taken then). Never allocates or waits. */
    bool write (const float* const* channels, int frames) noexcept;

private:
    int useTimeSlice() override;
    /** Writes what the ring holds to the file; the number of frames written. */
    int writePending();

    juce::TimeSliceThread& thread;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> ring;
    juce::AbstractFifo fifo;
};

} // namespace rev
