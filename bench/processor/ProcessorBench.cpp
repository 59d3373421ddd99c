// SonavelProcessor::processBlock in the standalone transport, 512-frame blocks at 44.1 kHz, a
// six-part processed result looping over 8 s, every part through a 2-s room, limiter on: beside
// rev::RoomEngine::process alone (the processor's own engine, driven directly) on the same requests,
// so that the ratio is the cost of the path around the engine (transport, published values, output
// stage, meter). Then rev::OutputStage::process alone over the same blocks: "block_share" is the
// share of a block's duration it takes on one core. On a shared machine run it with
// --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true: the first benchmark of a
// run is measured slower than the others.
#include "app/RunningStandalone.h"
#include "bench/support/RatioReporter.h"
#include "processor/OutputStage.h"
#include "processor/SonavelProcessor.h"
#include "roomengine/IrRenderThread.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"

#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockFrames = 512;
constexpr std::int64_t trackFrames = 8 * 44100;
constexpr double blockSeconds = blockFrames / rate;

/** The same decaying stereo noise for every room identifier. */
class BenchRooms : public rev::RoomSource
{
public:
    BenchRooms()
    {
        const int samples = static_cast<int> (2.0 * rate);
        auto ir = std::make_shared<juce::AudioBuffer<float>> (2, samples);
        std::mt19937 random (7);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                ir->setSample (c, i, noise (random) * std::pow (10.0f, -3.0f * static_cast<float> (i) / static_cast<float> (samples)));
        room = ir;
    }
    int packGeneration() override { return 1; }
    Samples load (const juce::String&, double& sampleRate) override
    {
        sampleRate = rate;
        return room;
    }

private:
    Samples room;
};

void waitForRooms (rev::RoomEngine& engine)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! engine.takeCurrentRooms())
    {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error ("the rooms never arrived");
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

struct World
{
    testsupport::IsolatedHome home;
    testsupport::TemporaryFolder temp;
    std::shared_ptr<const rev::StemSource> result;
    std::unique_ptr<SonavelProcessor> processor;

    World()
    {
        juce::MessageManager::getInstance();
        rev::IrRenderThread::instance()->setRoomSource (std::make_shared<BenchRooms>());
        const auto folder = temp.path() + "/result";
        testsupport::ResultFolder maker (folder);
        maker.source (static_cast<int> (rate), trackFrames);
        for (const auto& key : rev::kStemKeys)
            maker.part (key.key, static_cast<int> (rate), trackFrames);
        maker.meta ("{}");
        juce::String error;
        result = rev::StemSource::loadResults (juce::File (folder), error);
        if (result == nullptr)
            throw std::runtime_error (error.toStdString());

        rev::runningStandalone = true;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<SonavelProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->prepareToPlay (rate, blockFrames);
        for (int part = 0; part < rev::kStemCount; ++part)
            processor->scene.setRoomId (part, "Bench/Room " + juce::String (part));
        waitForRooms (processor->roomEngine);
        processor->session.source.publish (std::shared_ptr<const rev::StemSource> (result));
        processor->loopStartSeconds = 0.0;
        processor->loopEndSeconds = static_cast<double> (trackFrames) / rate;
        processor->playRequested = true;

        // Warm up: the first blocks take the rooms into the convolvers and fill their history.
        juce::AudioBuffer<float> buffer (2, blockFrames);
        juce::MidiBuffer midi;
        for (int block = 0; block < static_cast<int> (4.0 * rate / blockFrames); ++block)
            processor->processBlock (buffer, midi);
    }
};

World& world()
{
    static World instance;
    return instance;
}

void setCounters (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockFrames);
    state.counters["block_share"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ProcessBlock (benchmark::State& state)
{
    auto& processor = *world().processor;
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state);
}

void RoomEngineAlone (benchmark::State& state)
{
    // The processor's own engine, scene and rooms, driven directly.
    auto& w = world();
    auto& engine = w.processor->roomEngine;
    juce::AudioBuffer<float> buffer (2, blockFrames);
    rev::RoomBlock request;
    request.source = w.result.get();
    request.mask = w.processor->session.scopeMask.current().get();
    double position = 0;
    for (auto _ : state)
    {
        // The same requests as the looping transport makes (the loop end falls on a block edge
        // rarely; the engine's cost does not depend on it).
        request.position = position;
        engine.process (request, buffer, 0, blockFrames, nullptr);
        position += blockFrames;
        if (position >= static_cast<double> (trackFrames))
            position -= static_cast<double> (trackFrames);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state);
}

void OutputStageAlone (benchmark::State& state)
{
    rev::OutputStage stage;
    stage.prepare (rate, 2);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockFrames; ++i)
            buffer.setSample (c, i, noise (random));
    const juce::AudioBuffer<float> input (buffer);
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        stage.process (buffer, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setCounters (state);
}
} // namespace

BENCHMARK (ProcessBlock)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (RoomEngineAlone)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (OutputStageAlone)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

int main (int argc, char** argv)
{
    const int code = benchsupport::runWithRatios (argc, argv, { { "ProcessBlock", "RoomEngineAlone" },
                                                                { "OutputStageAlone", "RoomEngineAlone" } });
    world().processor.reset();
    rev::IrRenderThread::releaseInstance();
    juce::MessageManager::deleteInstance();
    return code;
}
