// rev::RoomEngine rendering six present parts through 3-s stereo rooms (decaying noise), with
// four-band part and room EQs and the transient shapers on, at 44.1 kHz in blocks of 512 and 128
// and at 48 kHz in blocks of 64, 128 and 512. The peer is six juce::dsp::Convolution at zero latency
// on the same rooms (as the engine plays them, shaped and normalised) and the same part signals.
// "audio_s" is seconds of audio rendered per second (the real-time factor); "core_share" seconds of
// one core spent per second of audio. Also the time from a decay change to the published update of
// a 3-s room, beside rev::shapeIr alone on the same room.
#include "bench/support/RatioReporter.h"
#include "roomengine/IrRenderThread.h"
#include "roomengine/IrShaping.h"
#include "roomengine/RoomEngine.h"
#include "scene/PartParam.h"
#include "session/MappedWav.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace
{
// At 44.1 kHz a room is 132300 samples and a track 352800 frames, so a track is longer than the
// room and the reverb can fill up before the play position jumps back to the start.
constexpr double roomSeconds = 3.0;
constexpr double trackSeconds = 8.0;

// Each sample is Gaussian noise times 10^(-3 i / samples), which falls by 60 dB over the whole
// length: the factor is 1 at the start, about 0.032 halfway and close to 0.001 at the end. The
// channels are drawn one after the other from the same generator, so left and right differ. A
// fixed seed gives the same room on each call.
juce::AudioBuffer<float> decayingNoise (double rate, double seconds, unsigned seed)
{
    const int samples = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> ir (2, samples);
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            ir.setSample (c, i, noise (random) * std::pow (10.0f, -3.0f * static_cast<float> (i) / static_cast<float> (samples)));
    return ir;
}

/** Six 3-s rooms, one per identifier "Bench/Room N", at the rate asked for. */
class BenchRooms : public rev::RoomSource
{
public:
    explicit BenchRooms (double rate) : rate (rate) {}
    int packGeneration() override { return 0; }
    Samples load (const juce::String& id, double& sampleRate) override
    {
        // The number at the end of the identifier is both the key of the map and the offset of the
        // seed: "Bench/Room 3" gives n = 3 and seed 103. Identifiers that end in the same number
        // share one room.
        const auto n = static_cast<unsigned> (id.getTrailingIntValue());
        auto& room = rooms[n];
        // A room is built on its first request only. Later requests hand out the same shared
        // buffer, so callers must treat it as read-only, which its const type enforces.
        if (room == nullptr)
            room = std::make_shared<const juce::AudioBuffer<float>> (decayingNoise (rate, roomSeconds, 100 + n));
        // Set on every call, also when the room was already there, because the caller reads the
        // rate from here.
        sampleRate = rate;
        return room;
    }

private:
    double rate;
    std::map<unsigned, Samples> rooms;
};

// The shift moves the three lower bands and leaves the shelf where it is. fillScene passes p for a
// part and 50 + p for its room, so part 2 gets its low cut at 62 Hz and its room at 112 Hz, and no
// two of the twelve EQs share a low cut frequency.
rev::Eq fourBands (float shift)
{
    // Value-initialised first, so bands after the four set here keep their defaults.
    rev::Eq eq {};
    eq[0] = rev::usedBand (rev::EqType::lowCut, 60.0f + shift, 0.0f, 0.7f, 24);
    eq[1] = rev::usedBand (rev::EqType::bell, 400.0f + shift, -3.0f, 1.2f, 24);
    eq[2] = rev::usedBand (rev::EqType::bell, 2500.0f + shift, 2.5f, 0.9f, 24);
    eq[3] = rev::usedBand (rev::EqType::highShelf, 8000.0f, -4.0f, 0.7f, 24);
    return eq;
}

/** A processed source of six parts of noise, written once per rate into a temporary folder. */
struct Track
{
    // Used for its unique path only: the constructor turns that path into a folder. It is declared
    // first, so it is destroyed after the readers and buffers.
    juce::TemporaryFile folderFile;
    std::shared_ptr<rev::StemSource> source = std::make_shared<rev::StemSource>();
    // The same dry noise as in the files, kept in memory for runJuce, which convolves it without
    // going through the readers.
    std::vector<juce::AudioBuffer<float>> dry;

    explicit Track (double rate)
    {
        const auto folder = folderFile.getFile();
        folder.createDirectory();
        const int frames = static_cast<int> (trackSeconds * rate);
        // Writes one stereo 32-bit file and returns a mapped reader on it, or throws with the
        // reader's error text, so that a benchmark can't run on a source with an empty slot.
        const auto write = [&] (const juce::String& name, const juce::AudioBuffer<float>& audio)
        {
            const auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            // Destroying the writer completes the WAV header and closes the stream. This has to
            // come before the file is mapped, or the reader could see a wrong length.
            writer.reset();
            juce::String error;
            auto reader = rev::openMappedWav (file, error);
            if (reader == nullptr)
                throw std::runtime_error (error.toStdString());
            return reader;
        };
        // One generator serves all thirteen buffers and runs on from one to the next, so no two
        // are alike. The fixed seed and the fixed order of calls give runEngine and runJuce the
        // same dry signals at the same rate; changing the order below changes the signals.
        std::mt19937 random (9);
        std::uniform_real_distribution<float> d (-0.3f, 0.3f);
        const auto noise = [&]
        {
            juce::AudioBuffer<float> audio (2, frames);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    audio.setSample (c, i, d (random));
            return audio;
        };
        source->folder = folder;
        source->sampleRate = rate;
        source->length = frames;
        source->sourceReader = write ("source.wav", noise());
        for (int p = 0; p < 6; ++p)
        {
            // The buffer is stored before it is written, so that the file and the copy in memory
            // hold the same samples.
            dry.push_back (noise());
            // Slots alternate between dry and room: part p has its dry signal at 2p and its room
            // at 2p + 1, so part 2 uses slots 4 and 5.
            source->partReaders[static_cast<size_t> (p * 2)] = write ("dry" + juce::String (p) + ".wav", dry.back());
            source->partReaders[static_cast<size_t> (p * 2 + 1)] = write ("room" + juce::String (p) + ".wav", noise());
            source->present[static_cast<size_t> (p)] = true;
        }
        source->processed = true;
    }

    // TemporaryFile deletes a single file, not a folder with content, so the WAV files are removed
    // here.
    ~Track() { folderFile.getFile().deleteRecursively(); }
};

void fillScene (rev::SourceScene& scene)
{
    for (int p = 0; p < 6; ++p)
    {
        // These identifiers must end in the part's number, since BenchRooms picks the room by it.
        // Each part thus gets a room of its own, and runJuce asks for the same six.
        scene.setRoomId (p, "Bench/Room " + juce::String (p));
        scene.setValue (p, rev::PartRow::mix, 30);
        scene.setValue (p, rev::PartRow::origRoom, 20);
        scene.setValue (p, rev::PartRow::preDelay, 12);
        scene.setValue (p, rev::PartRow::duck, 30);
        scene.setValue (p, rev::PartRow::tAttack, 40);
        scene.setValue (p, rev::PartRow::tSustain, 30);
        scene.setPartEq (p, fourBands (static_cast<float> (p)));
        scene.setRoomEq (p, fourBands (50.0f + static_cast<float> (p)));
    }
}

/** Takes updates until every part plays the room of its current version. */
void waitForRooms (rev::RoomEngine& engine, const rev::SourceScene& scene)
{
    // Each failed try sleeps for 1 ms, so the wait lasts at least a minute before it gives up with
    // an exception.
    for (int tries = 0; tries < 60000; ++tries)
    {
        bool ready = true;
        for (int p = 0; p < 6; ++p)
        {
            // No block is processed while this waits, so the updates are taken here by hand. It is
            // called for each part on every pass, also after an earlier part turned out not to be
            // ready. Parts without a room have to match their version too.
            engine.takePendingIr (p);
            ready = ready && engine.loadedRoomVersion (p) == scene.roomVersion[static_cast<size_t> (p)].load();
        }
        if (ready)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    throw std::runtime_error ("the rooms never arrived");
}

void setAudioCounters (benchmark::State& state, double rate, int block)
{
    // With blocks of 512 at 44.1 kHz, 1000 iterations are 11.61 s of audio. If they took 0.1 s,
    // audio_s is about 116 and core_share, its inverse, about 0.0086.
    const double audioSeconds = static_cast<double> (state.iterations()) * block / rate;
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["core_share"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The order of the setup matters: the room source is in place and the scene filled before the
// engine is prepared, and the rooms have arrived before the first block. The benchmark library may
// call this function several times while it looks for an iteration count, and each call sets
// everything up anew, outside the timed loop.
void runEngine (benchmark::State& state, double rate, int block)
{
    // Replaces the source of an earlier benchmark, whose rooms may have been made at another rate.
    // Here the rooms are at the rate the engine is prepared for.
    rev::IrRenderThread::instance()->setRoomSource (std::make_shared<BenchRooms> (rate));
    const Track track (rate);
    rev::SourceScene scene;
    fillScene (scene);
    rev::RoomEngine engine (&scene);
    engine.prepare (block, rate);
    waitForRooms (engine, scene);
    juce::AudioBuffer<float> out (2, block);
    rev::RoomBlock what;
    what.source = track.source.get();
    // The last position from which a whole block can still be read. With 352800 frames and blocks
    // of 512 this is 352288: the last block starts at 352256, and the step after it goes back to
    // 0.
    const auto length = track.source->length - block;
    std::int64_t position = 0;
    const auto step = [&]
    {
        what.position = static_cast<double> (position);
        engine.process (what, out, 0, block, nullptr);
        position = position + block > length ? 0 : position + block;
    };
    // At 44.1 kHz and blocks of 512 this is 258 + 1 blocks, or 132608 frames, just over the 132300
    // of the room. The + 1 makes up for the division rounding down.
    for (int i = 0; i < static_cast<int> (roomSeconds * rate) / block + 1; ++i)
        step(); // every partition at work
    for (auto _ : state)
    {
        step();
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    setAudioCounters (state, rate, block);
}

// Each part has a convolution of its own, and their outputs are summed into one stereo mix. The
// position moves through the track just as in runEngine.
void runJuce (benchmark::State& state, double rate, int block)
{
    const Track track (rate);
    BenchRooms rooms (rate);
    std::vector<std::unique_ptr<juce::dsp::Convolution>> convolutions;
    for (int p = 0; p < 6; ++p)
    {
        double irRate = 0;
        const auto raw = rooms.load ("Bench/Room " + juce::String (p), irRate);
        // The default shape is used, and the same function that DecayChangeToUpdate_3s is measured
        // against does the work.
        auto shaped = rev::shapeIr (*raw, irRate, rate, {});
        auto convolution = std::make_unique<juce::dsp::Convolution>();
        // The response arrives already shaped, so trimming and normalising are off; either would
        // make it differ from the shaped room.
        convolution->loadImpulseResponse (std::move (shaped.samples), rate, juce::dsp::Convolution::Stereo::yes,
                                          juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        convolution->prepare ({ rate, static_cast<juce::uint32> (block), 2 });
        convolutions.push_back (std::move (convolution));
    }
    juce::AudioBuffer<float> io (2, block), mix (2, block);
    // The block refers to the memory of io, so one context serves all parts: each copy into io
    // changes what the next process call reads. io must not be resized after this.
    juce::dsp::AudioBlock<float> audio (io);
    juce::dsp::ProcessContextReplacing<float> context (audio);
    const int length = static_cast<int> (track.source->length) - block;
    int position = 0;
    const auto step = [&]
    {
        // The parts are added to the mix, so without this the blocks before would pile up in it.
        mix.clear();
        for (int p = 0; p < 6; ++p)
        {
            io.copyFrom (0, 0, track.dry[static_cast<size_t> (p)], 0, position, block);
            io.copyFrom (1, 0, track.dry[static_cast<size_t> (p)], 1, position, block);
            convolutions[static_cast<size_t> (p)]->process (context);
            mix.addFrom (0, 0, io, 0, 0, block);
            mix.addFrom (1, 0, io, 1, 0, block);
        }
        position = position + block > length ? 0 : position + block;
    };
    const int roomSamples = static_cast<int> (roomSeconds * rate);
    // JUCE takes up a loaded response while it processes, so the loop keeps stepping until the
    // last convolution reports at least half the room, 66150 samples at 44.1 kHz.
    for (int i = 0; convolutions.back()->getCurrentIRSize() < roomSamples / 2; ++i)
    {
        if (i > 200000)
            throw std::runtime_error ("JUCE's convolution never took the room");
        step();
        // Gives up the rest of the time slice on each turn and sleeps for a full millisecond on
        // every 64th, which leaves the loading thread time to run.
        juce::Thread::sleep (i % 64 == 0 ? 1 : 0);
    }
    // One room length plus one second: 258 + 86 blocks of 512 at 44.1 kHz. This fills the
    // convolution's history and leaves time for JUCE's cross-fade to the new response to end
    // before timing starts.
    for (int i = 0; i < roomSamples / block + static_cast<int> (rate) / block; ++i)
        step();
    for (auto _ : state)
    {
        step();
        benchmark::DoNotOptimize (mix.getReadPointer (0));
    }
    setAudioCounters (state, rate, block);
}

/** From a decay change on the scene to the part's update in its pending slot (a 3-s room at
    44.1 kHz, shaped anew each time: no cache hit). */
void runDecayChange (benchmark::State& state)
{
    constexpr double rate = 44100;
    rev::IrRenderThread::instance()->setRoomSource (std::make_shared<BenchRooms> (rate));
    rev::SourceScene scene;
    scene.setRoomId (0, "Bench/Room 0");
    rev::RoomEngine engine (&scene);
    engine.prepare (512, rate);
    waitForRooms (engine, scene);
    // Rises by 1 before each use, so the eight iterations run from 121 to 128 and no value comes
    // twice.
    float decay = 120;
    for (auto _ : state)
    {
        decay += 1.0f;
        std::this_thread::sleep_for (std::chrono::milliseconds (30)); // past the 25 ms build interval
        // Taken after the sleep, so the forced pause isn't part of the result.
        const auto start = std::chrono::steady_clock::now();
        scene.setValue (0, rev::PartRow::decay, decay);
        rev::IrRenderThread::instance()->wake();
        // The slot is polled every 200 microseconds, so the measured time can be too long by about
        // that much plus the delay of waking up. That is little beside work in the range of
        // milliseconds.
        while (engine.chain (0).pending.load() == nullptr)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Counts only because main registers this benchmark with UseManualTime.
        state.SetIterationTime (took.count());
        // Empties the slot. Otherwise the wait of the next iteration would end at once on this
        // update.
        engine.takePendingIr (0);
    }
    state.SetItemsProcessed (state.iterations());
}

// Goes through the same room and the same decays, 121 to 128, as runDecayChange, but calls the
// shaping directly. The difference between the two is what the thread, the wake-up and the
// publishing add.
void runShapeAlone (benchmark::State& state)
{
    constexpr double rate = 44100;
    BenchRooms rooms (rate);
    double irRate = 0;
    // Loaded outside the loop, so making the noise isn't timed.
    const auto raw = rooms.load ("Bench/Room 0", irRate);
    float decay = 120;
    for (auto _ : state)
    {
        rev::IrShape shape;
        shape.decay = (decay += 1.0f);
        auto shaped = rev::shapeIr (*raw, irRate, rate, shape);
        benchmark::DoNotOptimize (shaped.samples.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations());
}

std::string name (const char* what, double rate, int block)
{
    // The integer division drops the tenths of a kilohertz: 44100 becomes 441, then 44, which
    // gives "RoomEngine6_44k_block512".
    return std::string (what) + "_" + std::to_string (static_cast<int> (rate / 100) / 10) + "k_block" + std::to_string (block);
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // Each entry becomes one engine run and one JUCE run with equal rate and block size, and the
    // two names are kept as a pair for the ratio.
    const std::pair<double, int> runs[] = { { 44100, 512 }, { 44100, 128 }, { 48000, 64 }, { 48000, 128 }, { 48000, 512 } };
    for (const auto& [rate, block] : runs)
    {
        const auto engine = name ("RoomEngine6", rate, block);
        const auto juce = name ("JuceConvolution6", rate, block);
        // Structured bindings can't be captured directly before C++20, hence the copies by init
        // capture. They also outlive the loop, which matters because the benchmarks run later, in
        // runWithRatios.
        benchmark::RegisterBenchmark (engine.c_str(), [rate = rate, block = block] (benchmark::State& s) { runEngine (s, rate, block); })
            ->MinWarmUpTime (0.2);
        benchmark::RegisterBenchmark (juce.c_str(), [rate = rate, block = block] (benchmark::State& s) { runJuce (s, rate, block); })
            ->MinWarmUpTime (0.2);
        pairs.emplace_back (engine, juce);
    }
    // The iterations are fixed at eight for both, so both shape the same eight decays.
    benchmark::RegisterBenchmark ("DecayChangeToUpdate_3s", runDecayChange)->UseManualTime()->Iterations (8)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("ShapeIrAlone_3s", runShapeAlone)->Iterations (8)->Unit (benchmark::kMillisecond);
    pairs.emplace_back ("DecayChangeToUpdate_3s", "ShapeIrAlone_3s");
    const int status = benchsupport::runWithRatios (argc, argv, pairs);
    // Comes after the last benchmark, since the engine runs use the instance. The status is saved
    // first and returned after the release.
    rev::IrRenderThread::releaseInstance();
    return status;
}
