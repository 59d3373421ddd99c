/*
 * Builds the inputs the audio path tests need and pushes blocks through a processor. The source
 * builders write WAV files or a whole result folder to disk and open them again through
 * rev::StemSource, so the tests read real files. Rooms take another way: loadRooms hands a
 * FakeRooms to the shared render thread, sets the room ids, wakes the thread and polls the
 * processor until they arrive. All noise is seeded, so each run sees the same samples.
 */
#include "tests/processor/AudioPathFixtures.h"

#include "roomengine/IrRenderThread.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/WavWriter.h"
#include "tests/support/WhiteNoise.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace audiopath
{

// The seeds are 11 and 12, so the two channels differ from each other but repeat from run to run.
FakeRooms::FakeRooms (double seconds)
{
    const auto frames = static_cast<int> (seconds * kRate);
    auto samples = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    for (int c = 0; c < 2; ++c)
    {
        const auto noise = testsupport::whiteNoise (frames, 11u + static_cast<unsigned> (c));
        // e^-6.9 is about 0.001, so the noise has fallen by 60 dB at 80 % of the length and ends
        // lower still.
        for (int k = 0; k < frames; ++k)
            samples->setSample (c, k, static_cast<float> (0.3 * noise[(size_t) k] * std::exp (-6.9 * k / (0.8 * frames))));
    }
    room = samples;
}

// An empty id gives no room and leaves `sampleRate` untouched; other ids share one buffer.
rev::RoomSource::Samples FakeRooms::load (const juce::String& id, double& sampleRate)
{
    if (id.isEmpty())
        return nullptr;
    sampleRate = kRate;
    return room;
}

bool loadRooms (SonavelProcessor& processor, unsigned parts, double seconds)
{
    rev::IrRenderThread::instance()->setRoomSource (std::make_shared<FakeRooms> (seconds));
    // With `parts` 0b000101, parts 0 and 2 get "fake room 0" and "fake room 2"; the others get an
    // empty id, which clears any room set before.
    for (int part = 0; part < rev::kStemCount; ++part)
        processor.scene.setRoomId (part, (parts >> part) & 1u ? "fake room " + juce::String (part) : juce::String());
    rev::IrRenderThread::instance()->wake();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (std::chrono::steady_clock::now() < until)
    {
        if (processor.roomEngine.takeCurrentRooms())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

void setParam (SonavelProcessor& processor, int part, int row, float plainValue)
{
    auto* parameter = processor.parameterListeners->partParam (part, row);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void setGlobal (SonavelProcessor& processor, const char* id, float plainValue)
{
    // The id must name an existing parameter, because the pointer is used unchecked.
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

std::shared_ptr<const rev::StemSource> rampSource (const testsupport::TemporaryFolder& folder, std::int64_t frames,
                                                   float step)
{
    // The file name is fixed, so two sources open at once need two folders.
    const auto file = folder.path() + "/ramp.wav";
    testsupport::writeWav (file, { testsupport::ramp (frames, 0.0f, step), testsupport::ramp (frames, 0.0f, -step) },
                           static_cast<int> (kRate));
    juce::String error;
    return rev::StemSource::openSource (juce::File (file), error);
}

std::shared_ptr<const rev::StemSource> resultSource (const std::string& folder, std::int64_t frames)
{
    testsupport::ResultFolder result (folder);
    result.source (static_cast<int> (kRate), frames);
    for (const auto& stem : rev::kStemKeys)
        result.part (stem.key, static_cast<int> (kRate), frames);
    result.meta ("{}");
    juce::String error;
    return rev::StemSource::loadResults (juce::File (folder), error);
}

std::shared_ptr<const rev::StemSource> burstSource (const std::string& folder, std::int64_t frames,
                                                    std::int64_t burstFrames, unsigned parts)
{
    testsupport::ResultFolder result (folder);
    result.source (static_cast<int> (kRate), frames);
    const testsupport::Channels silence (2, std::vector<float> (static_cast<size_t> (frames), 0.0f));
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        const auto& stem = rev::kStemKeys[(size_t) part];
        // Starting from a silent copy leaves zeros after the burst; `burstFrames` must not exceed
        // `frames`, or the loop would write past the end.
        auto dry = silence;
        if ((parts >> part) & 1u)
            for (int c = 0; c < 2; ++c)
            {
                // Part 0 uses seeds 3 and 4, part 1 uses 5 and 6, so no two channels carry the
                // same noise.
                const auto noise = testsupport::whiteNoise (burstFrames, 3u + static_cast<unsigned> (c + 2 * part));
                for (std::int64_t k = 0; k < burstFrames; ++k)
                    dry[(size_t) c][(size_t) k] = 0.2f * noise[(size_t) k];
            }
        result.wav ("dry_" + std::string (stem.key) + ".wav", dry, static_cast<int> (kRate));
        result.wav ("room_" + std::string (stem.key) + ".wav", silence, static_cast<int> (kRate));
    }
    result.meta ("{}");
    juce::String error;
    return rev::StemSource::loadResults (juce::File (folder), error);
}

juce::AudioBuffer<float> runBlock (SonavelProcessor& processor, int n, int channels)
{
    juce::AudioBuffer<float> buffer (channels, n);
    // A new AudioBuffer holds undefined samples, and a plug-in would take them as its input.
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

// Gives 0 when `from` is at or past the end of the buffer.
float peakFrom (const juce::AudioBuffer<float>& buffer, int from)
{
    float peak = 0;
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
        for (int i = from; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (buffer.getSample (c, i)));
    return peak;
}

} // namespace audiopath
