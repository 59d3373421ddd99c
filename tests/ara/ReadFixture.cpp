/*
 * Lets tests start a worker's copy of the host's audio and see how it ends. A source is added and
 * shared, readHostAudio starts the copy, and the helpers then run the message loop on the test's
 * own thread, because a read's completion arrives there as a message; a test that only sleeps
 * never sees its read complete. One helper works from a second thread, for tests that block this
 * one.
 */
#include "tests/ara/ReadFixture.h"

#include "app/DiagnosticLog.h"
#include "tests/support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <random>
#include <thread>

namespace testsupport
{

Audio noise (int channels, std::int64_t frames, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Audio audio ((std::size_t) channels);
    for (auto& channel : audio)
        for (std::int64_t i = 0; i < frames; ++i)
            channel.push_back (uniform (random));
    return audio;
}

Audio readWavFile (const juce::File& file, double* sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    Audio audio ((std::size_t) buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio[(std::size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return audio;
}

bool logHolds (const std::string& text)
{
    // The lock covers the whole search, since other threads may add lines meanwhile. The added
    // newline ties the match to the end of a line: "0 30" does not match a line ending in "0 302".
    const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
    for (const auto& line : rev::diag::logMemory().recentLines)
        if (line.text.find (text + "\n") != std::string::npos)
            return true;
    return false;
}

ReadFixture::ReadFixture()
{
    juce::MessageManager::getInstance();
}

rev::SonavelAudioSource& ReadFixture::shared (Audio audio, std::optional<juce::String> name, double sampleRate)
{
    rev::ara::AudioSource* made = nullptr;
    host.edit ([&] { made = &host.addSource (std::move (audio), sampleRate, std::move (name)); });
    host.grantAccess (*made);
    return dynamic_cast<rev::SonavelAudioSource&> (*made);
}

bool ReadFixture::waitForRead (const rev::SonavelAudioSource& source)
{
    return pumpMessagesUntil ([&] { return ! source.busy.load(); }, 20000);
}

void ReadFixture::deliverFor (int ms)
{
    pumpMessagesUntil ([] { return false; }, ms);
}

bool ReadFixture::readToEnd (rev::SonavelAudioSource& source)
{
    controller.readHostAudio (source);
    return waitForRead (source);
}

std::future<void> ReadFixture::resumeWhenCancelled (const rev::SonavelAudioSource& source)
{
    // Fetched before the thread starts, so the lambda never touches source, which the host may
    // destroy while it waits. Without a current task the loop ends at once and the reads resume.
    auto task = rev::SonavelDocumentController::taskOf (source);
    return std::async (std::launch::async, [this, task] {
        while (task != nullptr && ! task->cancelled.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        host.resumeReads();
    });
}

} // namespace testsupport
