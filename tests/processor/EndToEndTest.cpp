/*
 * Plays a separated source through the complete processor and checks the sound it gives sample by
 * sample. Two cases drive the processor with a player's device callbacks and capture the output in
 * a WAV file; the third calls processBlock directly with a host play head. What is expected comes
 * from a second room engine run on a copy of the same scene, from the source's own mix, or from
 * the host input, and is compared after a shift of kDelay frames. Settings and rooms have to be in
 * place before that scene is copied, and the source published before the first block is played.
 */
#include "processor/Exporter.h"
#include "roomengine/RoomEngine.h"
#include "scene/PartParam.h"
#include "tests/processor/AudioPathFixtures.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/WhiteNoise.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiopath;
using rev::PartRow;

namespace
{
constexpr int kBlock = 512;
constexpr int kDelay = 23;  // the output stage's look-ahead at 44.1 kHz

/** A sound card that is never opened: it only tells the player its rate, block size and channels. */
class SilentDevice : public juce::AudioIODevice
{
public:
    SilentDevice() : juce::AudioIODevice ("test device", "test") {}
    juce::StringArray getOutputChannelNames() override { return { "left", "right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { kRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kBlock }; }
    int getDefaultBufferSize() override { return kBlock; }
    // An empty string is how JUCE reports that opening succeeded.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return kRate; }
    int getCurrentBitDepth() override { return 32; }
    // A bit mask, not a count: 3 sets bits 0 and 1, so the player sees two active outputs. The 0
    // for the inputs matches the null input pointer that PlayerRig passes.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

/** Writes stereo blocks into a 32-bit float WAV file and reads the whole file back. */
class WavCapture
{
public:
    // FileOutputStream goes to the end of an existing file, so each capture needs a path that is
    // not in use yet. The writer owns the stream only if it was created; until then the unique_ptr
    // keeps it, which is why release() depends on a non-null writer.
    explicit WavCapture (const juce::File& wavFile) : file (wavFile)
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        writer.reset (wav.createWriterFor (stream.get(), kRate, 2, 32, {}, 0));
        if (writer != nullptr)
            stream.release();
    }

    // Needs ok() to be true, so it cannot be called after readBack(), which gives up the writer.
    void write (const float* const* channels, int n) { writer->writeFromFloatArrays (channels, 2, n); }

    juce::AudioBuffer<float> readBack()
    {
        // Destroying the writer completes the WAV header and closes the file; a reader opened
        // earlier could see a wrong length.
        writer.reset();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        juce::AudioBuffer<float> all (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&all, 0, all.getNumSamples(), 0, true, true);
        return all;
    }

    bool ok() const { return writer != nullptr; }

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** A room engine on a copy of the processor's scene, holding the same rooms. */
struct ReferenceEngine
{
    // The scene is copied once, so later changes to the processor's scene don't reach this engine:
    // build it after setUpScene and loadRooms. The wait asks every 5 ms whether the rooms have
    // arrived and ends after 20 s at the latest, so a load that never finishes cannot hang the
    // test.
    explicit ReferenceEngine (const SonavelProcessor& processor)
    {
        rev::Exporter::copyScene (processor.scene, scene);
        engine = std::make_unique<rev::RoomEngine> (&scene);
        engine->prepare (kBlock, kRate);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! engine->takeCurrentRooms() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Declared before the engine, which is given its address, so that it is destroyed after the
    // engine.
    rev::SourceScene scene;
    std::unique_ptr<rev::RoomEngine> engine;
};

/** A result folder whose source is the sum of every part's dry signal and room and the rest, as an
    analysis that changes nothing leaves it. */
std::shared_ptr<const rev::StemSource> identityResult (const std::string& folder, std::int64_t frames)
{
    testsupport::ResultFolder result (folder);
    testsupport::Channels sum (2, std::vector<float> ((size_t) frames, 0.0f));
    // Raised before each use, so every channel of every piece has its own noise: the first piece
    // gets seeds 101 and 102, the next 103 and 104. A swapped or missing piece therefore changes
    // the sum instead of going unnoticed.
    unsigned seed = 100;
    const auto piece = [&] (const std::string& name)
    {
        testsupport::Channels channels (2);
        for (int c = 0; c < 2; ++c)
        {
            channels[(size_t) c] = testsupport::whiteNoise (frames, ++seed);
            for (std::int64_t k = 0; k < frames; ++k)
            {
                // Scaled before it is added, so the piece's file and its share of the sum hold the
                // same values.
                channels[(size_t) c][(size_t) k] *= 0.04f;
                sum[(size_t) c][(size_t) k] += channels[(size_t) c][(size_t) k];
            }
        }
        result.wav (name, channels, static_cast<int> (kRate));
    };
    for (const auto& stem : rev::kStemKeys)
    {
        piece ("dry_" + std::string (stem.key) + ".wav");
        piece ("room_" + std::string (stem.key) + ".wav");
    }
    piece ("rest.wav");
    // Written last, because the sum is complete only when the rest has been added too.
    result.wav ("source.wav", sum, static_cast<int> (kRate));
    result.meta ("{}");
    juce::String error;
    // The error text is dropped; callers test the returned pointer for null.
    return rev::StemSource::loadResults (juce::File (folder), error);
}

/** A player with a standalone processor, fed by a device callback that the test calls block by
    block; the processor is prepared as soon as it is attached. */
class PlayerRig
{
public:
    // The device comes first: the player then knows the rate and block size, and setProcessor can
    // prepare the processor at once.
    explicit PlayerRig (SonavelProcessor& processorToPlay)
    {
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&processorToPlay);
    }

    // Detaches the processor while it still exists. The rig must therefore be declared after the
    // processor it plays.
    ~PlayerRig()
    {
        player.setProcessor (nullptr);
        player.audioDeviceStopped();
    }

    /** Plays `blocks` blocks into a WAV file; returns what the file holds. */
    juce::AudioBuffer<float> play (int blocks, const juce::File& wavFile)
    {
        WavCapture capture (wavFile);
        EXPECT_TRUE (capture.ok());
        juce::AudioBuffer<float> out (2, kBlock);
        for (int block = 0; block < blocks; ++block)
        {
            out.clear();
            player.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, kBlock, {});
            capture.write (out.getArrayOfReadPointers(), kBlock);
        }
        return capture.readBack();
    }

private:
    SilentDevice device;
    juce::AudioProcessorPlayer player;
};

// Compares played frame i with expected frame i - delay, so with a delay of 23 the first pair is
// 23 and 0. The first `delay` played frames are skipped, and the shorter range ends the
// comparison; with no overlap the result is 0.
float largestError (const juce::AudioBuffer<float>& played, const juce::AudioBuffer<float>& expected, int delay)
{
    float largest = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = delay; i < played.getNumSamples() && i - delay < expected.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (played.getSample (c, i) - expected.getSample (c, i - delay)));
    return largest;
}

/** A processor's scene settings for the cases. */
void setUpScene (SonavelProcessor& processor, bool identity)
{
    // The expected signals pass through no output stage, so the limiter must not shape the
    // samples; only its delay remains, which kDelay makes up for.
    setGlobal (processor, "limiter", 0.0f);
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        // Each part gets other values, so that mixed-up parts show: part 2 has mix 50 and, without
        // identity, level -6. With identity the mix still varies, but the new rooms are switched
        // off below.
        setParam (processor, part, PartRow::mix, 30.0f + 10.0f * part);
        setParam (processor, part, PartRow::origRoom, identity ? 100.0f : 20.0f);
        setParam (processor, part, PartRow::level, identity ? 0.0f : -3.0f * part);
    }
    if (identity)
        setGlobal (processor, "roomson", 0.0f);
}
} // namespace

// The test keeps its own reference to the source, because the request holds just a raw pointer to
// it. Playback is requested before the first callback, so block 0 starts at source frame 0, as the
// reference does.
TEST (EndToEnd, StandalonePlaysWhatARoomEngineRendersDelayedByTheOutputStage)
{
    testsupport::TemporaryFolder folder;
    const auto source = resultSource (folder.path() + "/result", 2 * 44100);
    ASSERT_NE (source, nullptr);
    auto processor = makeProcessor (true);
    PlayerRig rig (*processor);
    EXPECT_EQ (processor->sampleRate, kRate);
    setUpScene (*processor, false);
    ASSERT_TRUE (loadRooms (*processor, 0b111111u, 0.5));
    processor->session.source.publish (std::shared_ptr<const rev::StemSource> (source));
    processor->playRequested = true;

    ReferenceEngine reference (*processor);
    // Rounds down to 172 blocks, or 88064 of the 88200 frames, so playback stays inside the source
    // and isPlaying is still true at the end.
    const int blocks = 2 * 44100 / kBlock;
    const auto played = rig.play (blocks, juce::File (folder.path()).getChildFile ("played.wav"));
    ASSERT_EQ (played.getNumSamples(), blocks * kBlock);

    juce::AudioBuffer<float> expected (2, blocks * kBlock);
    rev::RoomBlock request;
    request.source = source.get();
    for (int block = 0; block < blocks; ++block)
    {
        request.position = block * kBlock;
        reference.engine->process (request, expected, block * kBlock, kBlock, nullptr);
    }
    // Two silent signals would match as well, so the reference must be audible.
    EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.05f);
    EXPECT_LT (largestError (played, expected, kDelay), 1e-6f);
    EXPECT_TRUE (processor->isPlaying.load());
}

TEST (EndToEnd, WithoutNewRoomsAndWithTheOriginalRoomsAnIdentityAnalysisGivesBackTheSource)
{
    testsupport::TemporaryFolder folder;
    const auto source = identityResult (folder.path() + "/result", 44100);
    ASSERT_NE (source, nullptr);
    auto processor = makeProcessor (true);
    PlayerRig rig (*processor);
    setUpScene (*processor, true);
    processor->session.source.publish (std::shared_ptr<const rev::StemSource> (source));
    processor->playRequested = true;
    const int blocks = 44100 / kBlock;
    const auto played = rig.play (blocks, juce::File (folder.path()).getChildFile ("played.wav"));

    juce::AudioBuffer<float> mix (2, blocks * kBlock);
    source->readMix (0, blocks * kBlock, mix.getWritePointer (0), mix.getWritePointer (1));
    // After the gain ramps (30 ms) from the prepared state.
    float largest = 0;

    // 30 ms are 1323 frames at 44.1 kHz; starting at mix frame 1400 leaves 77 to spare. The first
    // pair is played frame 1423 and mix frame 1400.
    for (int c = 0; c < 2; ++c)
        for (int i = 1400 + kDelay; i < blocks * kBlock; ++i)
            largest = std::max (largest, std::abs (played.getSample (c, i) - mix.getSample (c, i - kDelay)));
    EXPECT_LT (largest, 1e-5f);
}

// Runs the same blocks twice with a new processor each time. Without a take the output must equal
// the reference engine's; with one it must equal the host input, delayed by the same 23 frames.
TEST (EndToEnd, PlugInPlaysTheProcessedSourceAtTheHostPositionAndPassesItsInputDuringATake)
{
    testsupport::TemporaryFolder folder;
    const auto source = resultSource (folder.path() + "/result", 2 * 44100);
    ASSERT_NE (source, nullptr);
    for (const bool receivingTake : { false, true })
    {
        SCOPED_TRACE (receivingTake ? "a take is being received" : "no take");
        auto processor = makeProcessor (false);
        processor->prepareToPlay (kRate, kBlock);
        setUpScene (*processor, false);
        ASSERT_TRUE (loadRooms (*processor, 0b111111u, 0.5));
        processor->session.source.publish (std::shared_ptr<const rev::StemSource> (source));
        processor->session.sourceStart = 0.25;
        if (receivingTake)
            processor->session.recordTake (true); // the first playing block starts the take
        TestPlayHead head;
        processor->setPlayHead (&head);
        ReferenceEngine reference (*processor);

        const int blocks = 80;
        const std::int64_t hostStart = 30000;
        juce::AudioBuffer<float> played (2, blocks * kBlock), input (2, blocks * kBlock), expected (2, blocks * kBlock);
        for (int c = 0; c < 2; ++c)
        {
            const auto noise = testsupport::whiteNoise (blocks * kBlock, 77u + (unsigned) c);
            for (int i = 0; i < blocks * kBlock; ++i)
                input.setSample (c, i, 0.1f * noise[(size_t) i]);
        }
        rev::RoomBlock request;
        request.source = source.get();
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            const std::int64_t host = hostStart + block * kBlock;
            head.info.setIsPlaying (true);
            head.info.setTimeInSamples (host);
            // processBlock overwrites its buffer, so the reference needs a second, untouched copy
            // of the input.
            juce::AudioBuffer<float> buffer (2, kBlock), hostInput (2, kBlock);
            for (int c = 0; c < 2; ++c)
            {
                buffer.copyFrom (c, 0, input, c, block * kBlock, kBlock);
                hostInput.copyFrom (c, 0, input, c, block * kBlock, kBlock);
            }
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                played.copyFrom (c, block * kBlock, buffer, c, 0, kBlock);

            // Host time less the source's start, in frames: the first block is at 30000 - 11025 =
            // 18975. The last one ends at 59935, still inside the 88200 frames of the source.
            request.position = (static_cast<double> (host) / kRate - 0.25) * kRate;
            request.hostInput = &hostInput;
            juce::AudioBuffer<float> rendered (2, kBlock);
            reference.engine->process (request, rendered, 0, kBlock, nullptr);
            for (int c = 0; c < 2; ++c)
                expected.copyFrom (c, block * kBlock, rendered, c, 0, kBlock);
        }
        // The play head is destroyed before the processor, so it is detached here.
        processor->setPlayHead (nullptr);
        // The reported position is the start of the last block, not its end: host frame 70448,
        // about 1.3475 s into the source.
        EXPECT_NEAR (processor->playheadSeconds.load(), (hostStart + (blocks - 1) * kBlock) / kRate - 0.25, 1e-9);
        EXPECT_LT (largestError (played, receivingTake ? input : expected, kDelay), 1e-6f);
        if (! receivingTake)
            EXPECT_GT (largestError (played, input, kDelay), 0.01f); // not the input
    }
}
