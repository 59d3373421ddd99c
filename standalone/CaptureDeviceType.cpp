/*
 * Offers an audio output device that needs no hardware: it calls the audio callback at real-time
 * pace and writes what it renders to a file. The device type hands its file to each device it
 * creates. Opening a device creates the stream, starting it runs a thread that renders, writes and
 * waits block by block, and closing it stops that thread before the stream goes. A lock guards the
 * callback pointer between the thread and the controlling calls.
 */
#include "standalone/CaptureDeviceType.h"

#include <cstdlib>

namespace rev
{
namespace
{
    /** The output device of CaptureDeviceType: two channels, 44.1 or 48 kHz, blocks of 128 to 1024. */
    class CaptureDevice : public juce::AudioIODevice, private juce::Thread
    {
    public:
        explicit CaptureDevice (juce::File file)
            : juce::AudioIODevice (CaptureDeviceType::deviceName, CaptureDeviceType::typeName),
              juce::Thread ("capture device"),
              output (std::move (file))
        {
        }

        // Stops the thread while the members that run() uses still exist.
        ~CaptureDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512, 1024 }; }
        int getDefaultBufferSize() override { return 512; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate, int bufferSize) override
        {
            // Reopening first ends any running playback, so the rate, block size and stream below
            // are not changed under the thread.
            close();
            // An unsupported request is replaced, not refused: 96000 Hz becomes 48000 Hz, and a
            // block size of 300 becomes 512. Callers read the values in use from the getters.
            rate = getAvailableSampleRates().contains (sampleRate) ? sampleRate : 48000.0;
            blockSize = getAvailableBufferSizes().contains (bufferSize) ? bufferSize : getDefaultBufferSize();
            activeOutputs = outputChannels;
            // Drops channels above the second. With no channels requested the highest bit is -1
            // and nothing is cleared.
            activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
            // An existing file is appended to, not truncated, so a later open continues after the
            // earlier audio.
            stream = output.createOutputStream();
            if (stream == nullptr)
                return "The capture file " + output.getFullPathName() + " cannot be written.";
            isOpenNow = true;
            return {};
        }

        void close() override
        {
            // Must come before the stream is released, because run() writes to it without a null
            // check.
            stop();
            stream = nullptr;
            isOpenNow = false;
        }

        bool isOpen() override { return isOpenNow; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            if (! isOpenNow || newCallback == nullptr)
                return;
            stop();
            // The callback prepares before it is published and before the thread starts, so its
            // first block cannot arrive ahead of this call.
            newCallback->audioDeviceAboutToStart (this);
            {
                const juce::ScopedLock lock (callbackLock);
                callback = newCallback;
            }
            startThread (juce::Thread::Priority::high);
        }

        void stop() override
        {
            // Wakes the thread from its wait, so stopping need not last a whole block. With the
            // thread ended, no block can reach the callback after audioDeviceStopped.
            stopThread (2000);
            juce::AudioIODeviceCallback* old = nullptr;
            {
                const juce::ScopedLock lock (callbackLock);
                // Taking the pointer out under the lock leaves null behind, so a second stop()
                // notifies nobody. The notification itself runs outside the lock.
                std::swap (old, callback);
            }
            if (old != nullptr)
                old->audioDeviceStopped();
        }

        bool isPlaying() override { return isThreadRunning(); }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        void run() override
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::HeapBlock<float> interleaved (2 * static_cast<size_t> (blockSize));
            // One block in milliseconds: 512 frames at 48000 Hz last about 10.67 ms.
            const auto blockMs = 1000.0 * blockSize / rate;
            auto due = juce::Time::getMillisecondCounterHiRes();
            while (! threadShouldExit())
            {
                // Clearing each time means silence is written when there is no callback or it
                // leaves the buffer untouched.
                block.clear();
                {
                    const juce::ScopedLock lock (callbackLock);
                    if (callback != nullptr)
                        callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2, blockSize, {});
                }
                // The file holds raw interleaved 32-bit floats without a header. It has two
                // channels even if one is inactive, which is then written as zeros.
                for (int i = 0; i < blockSize; ++i)
                    for (int c = 0; c < 2; ++c)
                        interleaved[2 * i + c] = activeOutputs[c] ? block.getSample (c, i) : 0.0f;
                // Eight bytes per frame, so a block of 512 frames adds 4096 bytes.
                stream->write (interleaved.get(), sizeof (float) * 2 * static_cast<size_t> (blockSize));
                stream->flush();

                // Real time: the next block is due one block's length after this one was.
                due += blockMs;
                // Waiting towards an absolute due time keeps rounding from adding up: the cast
                // cuts 10.67 ms to 10, and the next wait makes up the difference. A device up to
                // 20 blocks late (about 213 ms at 512 frames and 48000 Hz) catches up by skipping
                // waits; beyond that the schedule restarts from now.
                const auto aheadMs = due - juce::Time::getMillisecondCounterHiRes();
                if (aheadMs > 0)
                    wait (static_cast<int> (aheadMs));
                else if (aheadMs < -20 * blockMs)
                    due = juce::Time::getMillisecondCounterHiRes(); // a stalled machine: no catch-up burst
            }
        }

        juce::File output;
        std::unique_ptr<juce::FileOutputStream> stream;
        juce::CriticalSection callbackLock;
        juce::AudioIODeviceCallback* callback = nullptr;
        juce::BigInteger activeOutputs;
        double rate = 48000.0;
        int blockSize = 512;
        bool isOpenNow = false;
    };
} // namespace

CaptureDeviceType::CaptureDeviceType (juce::File outputFile)
    : juce::AudioIODeviceType (typeName), output (std::move (outputFile))
{
}

std::unique_ptr<CaptureDeviceType> CaptureDeviceType::fromEnvironment()
{
    const char* path = std::getenv (fileVariable);
    // A relative path is refused like an unset variable, since juce::File expects an absolute one.
    if (path == nullptr || ! juce::File::isAbsolutePath (path))
        return nullptr;
    return std::make_unique<CaptureDeviceType> (juce::File (path));
}

juce::StringArray CaptureDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : juce::StringArray (deviceName);
}

int CaptureDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // There are no inputs, hence -1; the single output has index 0.
    return forInput ? -1 : 0;
}

int CaptureDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* CaptureDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    // An empty name selects the only device, and an unknown one gives null. The caller owns the
    // returned device.
    if (outputDeviceName.isNotEmpty() && outputDeviceName != deviceName)
        return nullptr;
    return new CaptureDevice (output);
}
} // namespace rev
