// An export of every kind (mix, six parts with their rooms, dry, new room and original room: 25
// float files) of a three-minute six-part result at 44100 Hz, beside the same room engine rendering
// the same frames with the same taps without writing anything. Both count the frames rendered (the
// track and the longest room's tail), so their ratio is the share of the export's time that is not
// rendering: the original-room copies, the WAV writing and the moves into place. "rtf" is seconds of
// track per second of wall time.
#include "bench/support/RatioReporter.h"
#include "processor/Exporter.h"
#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "rooms/IrLibrary.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/roompackmaker/DemoRooms.h"
#include "tools/roompackmaker/PackMaker.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{
constexpr int rate = 44100;
// 180 * 44100 = 7938000 frames, kept in 64 bits like the offsets and the per-iteration products
// computed from it.
constexpr std::int64_t frames = 180 * rate;
// Entry p is the room of part p, so the list needs at least kStemCount entries. The same ids tell
// makePack which rooms to build.
const char* const rooms[] = { "Halls/Vocal Hall", "Plates/Classic Plate", "Halls/Ballroom",
                              "Plates/Pop Plate", "Halls/Banquet Hall", "Plates/Mix Plate" };

// The set-up both benchmarks share. `home` is declared first, so it is in place before the
// constructor body reads XDG_DATA_DIRS and is destroyed after the other members.
struct World
{
    testsupport::IsolatedHome home;
    testsupport::TemporaryFolder temp;
    std::shared_ptr<rev::StemSource> result;
    rev::SourceScene scene;

    World()
    {
        const std::filesystem::path system = std::getenv ("XDG_DATA_DIRS");
        std::filesystem::create_directories (system / "Quorvane Labs" / "Sonavel" / "Rooms");
        roompack::makePack (roompack::demoRecipe(), { rate, 0, { std::begin (rooms), std::end (rooms) }, 2 },
                            rev::IrLibrary::packPath().string());
        // The library is first asked for here only once the pack has been written, and before an
        // engine needs its rooms.
        rev::IrLibrary::instance();

        const auto folder = temp.path() + "/result";
        testsupport::ResultFolder maker (folder);
        // The source and every part get the same rate and length, so one frame count holds for the
        // whole result.
        maker.source (rate, frames);
        for (const auto& key : rev::kStemKeys)
            maker.part (key.key, rate, frames);
        maker.meta ("{}");
        juce::String error;
        result = rev::StemSource::loadResults (juce::File (folder), error);
        if (result == nullptr)
            throw std::runtime_error (error.toStdString());
        for (int p = 0; p < rev::kStemCount; ++p)
            scene.setRoomId (p, rooms[p]);
    }

    juce::File exportFolder() const { return juce::File (temp.path() + "/export"); }
};

// Built at the first call, which each benchmark makes before its timed loop, so making the pack
// and the result folder is not measured. It lives until the process exits.
World& world()
{
    static World w;
    return w;
}

/** Frames an export renders: the track and the longest room's tail (from a prepared engine). */
std::int64_t renderedFrames (rev::RoomEngine& engine)
{
    // The tail is known only after waitForRooms. A longest tail of 2.5 s, if under the exporter's
    // limit, adds 110250 frames and gives 8048250; a longer one counts only up to maxTailSeconds.
    return frames + static_cast<std::int64_t> (std::min (engine.longestTail(), rev::Exporter::maxTailSeconds) * rate);
}

// Returns once the engine has taken its current rooms. `prepare` has to come first, and
// `longestTail` is read only afterwards. The 5 ms sleep leaves the processor to the threads that
// do the work.
void waitForRooms (rev::RoomEngine& engine)
{
    while (! engine.takeCurrentRooms())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

void ExportAllKinds (benchmark::State& state)
{
    auto& w = world();
    std::int64_t rendered = 0;
    for (auto _ : state)
    {
        rev::Exporter::Request request;
        request.folder = w.exportFolder();
        request.baseName = "Bench";
        request.mix = request.parts = request.dry = request.newRoom = request.originalRoom = true;
        request.floatFormat = true;
        rev::Exporter exporter (w.result, w.scene, request, {});
        exporter.startThread();
        // The export runs on its own thread, so the loop waits for its end here; polling adds
        // about 2 ms at most to an iteration.
        while (exporter.isThreadRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        // The check and the deletion stay out of the measured time. 25 files are one mix and four
        // kinds for each of six parts; the folder goes so that the next iteration starts without
        // it.
        state.PauseTiming();
        if (w.exportFolder().getNumberOfChildFiles (juce::File::findFiles) != 25)
            state.SkipWithError ("the export did not write 25 files");
        w.exportFolder().deleteRecursively();
        state.ResumeTiming();
    }
    {
        // A separate engine with the same scene, block size and rate supplies the tail length,
        // outside the timed loop.
        rev::RoomEngine engine (&w.scene);
        engine.prepare (rev::Exporter::blockFrames, rate);
        waitForRooms (engine);
        rendered = renderedFrames (engine);
    }
    state.SetItemsProcessed (state.iterations() * rendered);
    // Only the track counts here, not the tail: two iterations are 360 s of track, so 90 s of wall
    // time would give 4.
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations() * frames) / rate,
                                                benchmark::Counter::kIsRate);
}

void EngineRenderOnly (benchmark::State& state)
{
    auto& w = world();
    std::int64_t rendered = 0;
    for (auto _ : state)
    {
        // Building the engine, preparing it and waiting for its rooms all count in the measured
        // time.
        rev::RoomEngine engine (&w.scene);
        engine.prepare (rev::Exporter::blockFrames, rate);
        waitForRooms (engine);
        rendered = renderedFrames (engine);

        juce::AudioBuffer<float> mix (2, rev::Exporter::blockFrames);
        // Three stereo buffers for each part, 18 for six parts. The taps keep pointers into this
        // vector, so it must not be resized after they are set.
        std::vector<juce::AudioBuffer<float>> buffers (3 * rev::kStemCount, juce::AudioBuffer<float> (2, rev::Exporter::blockFrames));
        rev::RoomTaps taps;
        for (size_t i = 0; i < buffers.size(); ++i)
            taps.buffers[i] = &buffers[i];
        rev::ScopeMask mask;
        rev::RoomBlock block;
        block.source = w.result.get();
        block.mask = &mask;
        // One block runs without taps and is followed by a reset before the counted render begins
        // at position 0. It is timed but not part of `rendered`.
        engine.process (block, mix, 0, rev::Exporter::blockFrames, nullptr);
        engine.reset();
        for (std::int64_t off = 0; off < rendered; off += rev::Exporter::blockFrames)
        {
            // The last block may be short: with 10 full blocks and 100 frames over, the eleventh
            // call gets n = 100.
            const int n = static_cast<int> (std::min<std::int64_t> (rev::Exporter::blockFrames, rendered - off));
            // Emptied before each block, so nothing of the previous one is left, not even beyond n
            // in a short last block.
            for (auto& b : buffers)
                b.clear();
            block.position = static_cast<double> (off);
            engine.process (block, mix, 0, n, &taps);
            benchmark::DoNotOptimize (mix.getReadPointer (0));
        }
    }
    state.SetItemsProcessed (state.iterations() * rendered);
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations() * frames) / rate,
                                                benchmark::Counter::kIsRate);
}
} // namespace

// Wall time is used because the export works on another thread while this one sleeps, so this
// thread's processor time would miss it. Two fixed iterations keep the long run bounded.
BENCHMARK (ExportAllKinds)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);
BENCHMARK (EngineRenderOnly)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (2);

int main (int argc, char** argv)
{
    const int code = benchsupport::runWithRatios (argc, argv, { { "ExportAllKinds", "EngineRenderOnly" } });
    // Released while main is still running, before static objects such as the shared World are
    // destroyed.
    rev::IrRenderThread::releaseInstance();
    return code;
}
