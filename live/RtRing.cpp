/*
 * Passes audio through a circular buffer with one index for writing and one for reading. write and
 * writeZeros share produce, while read and skip take samples out; each handles at most what fits
 * or is held and returns that count. Samples are copied before the index moves, so the other side
 * doesn't reach a slot too early.
 */
#include "live/RtRing.h"

#include <algorithm>

namespace rev
{

void RtRing::reset (int channels, int newCapacity)
{
    // Both indices move here, so neither side may be running. Storage of unchanged shape keeps its
    // old samples, out of reach while the ring is empty.
    readIndex.store (0);
    writeIndex.store (0);
    size = std::max (newCapacity, 1);
    if (storage.getNumChannels() != channels || storage.getNumSamples() != size)
    {
        storage.setSize (channels, size);
        storage.clear();
    }
}

int RtRing::held() const
{
    // Equal indices mean empty. With size 8, write index 2 and read index 6, -4 + 8 gives 4 held.
    const int held = writeIndex.load() - readIndex.load();
    return held < 0 ? held + size : held;
}

template <typename Copy>
int RtRing::produce (int n, Copy&& copy)
{
    const int count = std::min (n, freeSlots());
    if (count <= 0)
        return 0;

    const int start = writeIndex.load();
    // A run past the end is copied in two parts: size 8, start 6 and count 5 give 2 slots, then 3
    // from slot 0.
    const int first = std::min (count, size - start);
    copy (start, 0, first);
    if (count > first)
        copy (0, first, count - first);
    writeIndex.store ((start + count) % size);
    return count;
}

int RtRing::write (const float* const* source, int n)
{
    return produce (n, [&] (int at, int from, int length) {
        for (int c = 0; c < storage.getNumChannels(); ++c)
            storage.copyFrom (c, at, source[c] + from, length);
    });
}

int RtRing::writeZeros (int n)
{
    return produce (n, [&] (int at, int, int length) {
        for (int c = 0; c < storage.getNumChannels(); ++c)
            storage.clear (c, at, length);
    });
}

int RtRing::read (float* const* destination, int channelCount, int n)
{
    const int count = std::min (n, held());
    if (count <= 0)
        return 0;

    const int start = readIndex.load();
    const int first = std::min (count, size - start);
    for (int c = 0; c < channelCount; ++c)
    {
        const float* channel = storage.getReadPointer (c);
        std::copy (channel + start, channel + start + first, destination[c]);
        std::copy (channel, channel + (count - first), destination[c] + first);
    }
    readIndex.store ((start + count) % size);
    return count;
}

int RtRing::skip (int n)
{
    const int count = std::min (n, held());
    if (count > 0)
        readIndex.store ((readIndex.load() + count) % size);
    return std::max (count, 0);
}

} // namespace rev
