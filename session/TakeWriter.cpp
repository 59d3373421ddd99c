/*
 * Carries captured audio from the audio thread to a file through a two-channel ring. Frames enter
 * in `write` and leave in `writePending`, which the time-slice thread calls while the writer is
 * registered. The destructor unregisters first, then drains the rest itself, so the ring has one
 * reader at a time.
 */
#include "session/TakeWriter.h"

namespace rev
{

TakeWriter::TakeWriter (juce::AudioFormatWriter* fileWriter, juce::TimeSliceThread& writerThread, int bufferFrames)
    : thread (writerThread), writer (fileWriter), ring (2, std::max (1, bufferFrames)), fifo (std::max (1, bufferFrames))
{
    ring.clear();
    thread.addTimeSliceClient (this);
}

TakeWriter::~TakeWriter()
{
    thread.removeTimeSliceClient (this);
    while (writePending() > 0)
    {
    }
    writer.reset();
}

bool TakeWriter::write (const float* const* channels, int frames) noexcept
{
    if (frames <= 0)
        return true;
    if (fifo.getFreeSpace() < frames)
        return false;
    // The frames become readable only when this scope ends, after both channels are copied.
    const auto scope = fifo.write (frames);
    for (int channel = 0; channel < 2; ++channel)
    {
        if (scope.blockSize1 > 0)
            ring.copyFrom (channel, scope.startIndex1, channels[channel], scope.blockSize1);
        // The part past the ring's end continues at its beginning.
        if (scope.blockSize2 > 0)
            ring.copyFrom (channel, scope.startIndex2, channels[channel] + scope.blockSize1, scope.blockSize2);
    }
    return true;
}

int TakeWriter::useTimeSlice()
{
    // Zero asks for another call at once while frames keep coming.
    return writePending() > 0 ? 0 : pollMs;
}

int TakeWriter::writePending()
{
    const int ready = fifo.getNumReady();
    if (ready <= 0 || writer == nullptr)
        return 0;
    const auto scope = fifo.read (ready);
    const auto writeSpan = [this] (int start, int count) {
        if (count <= 0)
            return;
        const float* const channels[] = { ring.getReadPointer (0, start), ring.getReadPointer (1, start) };
        writer->writeFromFloatArrays (channels, 2, count);
    };
    writeSpan (scope.startIndex1, scope.blockSize1);
    writeSpan (scope.startIndex2, scope.blockSize2);
    return ready;
}

} // namespace rev
