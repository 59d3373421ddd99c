#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace rev
{

/** A lock-free ring of several channels between one producer and one consumer. Of its capacity C
    one slot always stays empty, so it holds at most C − 1 samples and a full ring differs from an
    empty one. Each side copies its samples first, in at most two runs at the wrap, and only then
    publishes its new index with a sequentially consistent store; the other side loads that index
    before touching the samples. `reset` allocates and must not overlap either side; the rest never
    allocates, locks or waits. */
class RtRing
{
public:
    /** Empties the ring; gives it `channels` × `newCapacity` samples of storage unless it has exactly
        that shape already (new storage is zero). */
    void reset (int channels, int newCapacity);

    int capacity() const { return size; }
    int channels() const { return storage.getNumChannels(); }

    /** Samples the ring holds; free slots a writer may fill. Either side. */
    int held() const;
    int freeSlots() const { return size - held() - 1; }

    /** Producer: copies min(n, free slots) samples of each channel and publishes them; returns how
        many. `source` has one pointer per channel of the ring. */
    int write (const float* const* source, int n);

    /** Producer: the same with zeros. */
    int writeZeros (int n);

    /** Consumer: copies min(n, held) samples of each of the first `channelCount` channels into
        `destination` and frees them; returns how many. */
    int read (float* const* destination, int channelCount, int n);

    /** Consumer: frees min(n, held) samples without copying them; returns how many. */
    int skip (int n);

    /** The indices, for tests and for callers that must know where the sides stand. */
    int readPosition() const { return readIndex.load(); }
    int writePosition() const { return writeIndex.load(); }

private:
    template <typename Copy>
    int produce (int n, Copy&& copy);

    int size = 1;
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    juce::AudioBuffer<float> storage;
};

} // namespace rev
