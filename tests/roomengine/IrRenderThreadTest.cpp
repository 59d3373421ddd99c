/*
 * Drives the render thread through one long sequence of edge cases, then, in a second test,
 * through a stop that times out. Scene changes and engine rates go in; the updates in the parts'
 * pending slots, the cache keys and the thread's counters come out and are checked. Clocks moved
 * by hand stand in for real time, so build limits of 25 and 250 ms can be met exactly, while
 * waitPasses waits in real time for the thread to look. The steps share one World and build on
 * each other's state, so their order matters.
 */
#include "roomengine/IrRenderThread.h"
#include "roomengine/LibraryRooms.h"
#include "roomengine/RoomEngine.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "tests/roomengine/RoomFixtures.h"
#include "platform/LateWork.h"
#include "tests/support/RunningThreads.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "tools/roompackmaker/PackMaker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <thread>

using rev::IrRenderThread;
using rev::PartRow;

namespace
{
constexpr const char* kPackRoom = "Rooms/Drum Room";
// The part of a cache key after the room's identifier: eight shape values with three decimals,
// reverse last as 0 or 1, then the engine rate with one decimal.
constexpr const char* kDefaultSuffix = "|100.000|100.000|100.000|0.000|0.000|0.000|100.000|0.000@48000.0";

// Written by the test and read through renderNow by the render thread, hence atomic. Time stands
// still for the thread's build limits until advance() moves it.
std::atomic<double> renderClock { 1000.0 };
double renderNow() { return renderClock.load(); }
std::atomic<std::uint32_t> libraryClock { 100000 };
std::uint32_t libraryNow() { return libraryClock.load(); }

/** The real rooms, with a gate that can stop the render thread inside a load until the test lets it
    go, to catch it in the middle of a build. */
class GatedRooms : public rev::LibraryRooms
{
public:
    Samples load (const juce::String& id, double& sampleRate) override
    {
        {
            // The lock covers the gate alone and ends before the real load, so close() and open()
            // do not have to wait for a file to be read. While the gate is shut, the wait gives
            // the mutex back, which lets open() get in.
            std::unique_lock<std::mutex> held (mutex);
            if (closed)
            {
                inside = true;
                changed.notify_all();
                changed.wait (held, [this] { return ! closed; });
            }
        }
        return LibraryRooms::load (id, sampleRate);
    }

    // Clearing `inside` makes the next waitInside() wait for a load that arrives after this call,
    // not one caught by an earlier closing.
    void close() { const std::lock_guard<std::mutex> held (mutex); closed = true; inside = false; }
    void open() { const std::lock_guard<std::mutex> held (mutex); closed = false; changed.notify_all(); }
    bool waitInside()
    {
        std::unique_lock<std::mutex> held (mutex);
        // False after 20 seconds without a load, so a thread that does not reach the gate fails
        // the test instead of hanging it.
        return changed.wait_for (held, std::chrono::seconds (20), [this] { return inside; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false, inside = false;
};

/** Lets the render thread finish `n` more passes (the first may have started before a change). */
void waitPasses (int n = 2)
{
    auto* thread = IrRenderThread::instance();
    // With 10 passes counted and n = 2 this waits for 12: pass 11 may have read the scene before
    // the change, pass 12 starts after it. On a time-out it simply returns, and the checks that
    // follow show what is missing.
    const auto start = thread->counts().passes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (thread->counts().passes < start + static_cast<std::uint64_t> (n) && std::chrono::steady_clock::now() < deadline)
    {
        thread->wake();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Load and store are two separate steps, which holds up because the test's main thread is the sole
// writer of this clock.
void advance (double ms) { renderClock = renderClock.load() + ms; }

/** One engine on one scene and what the test needs to watch its parts. */
struct World
{
    testsupport::TemporaryFolder folder;
    std::string importedRoom;
    // Declared before the engine, which keeps a pointer to it, so that the engine is destroyed
    // first.
    rev::SourceScene scene;
    std::unique_ptr<rev::RoomEngine> engine;
    std::shared_ptr<GatedRooms> rooms = std::make_shared<GatedRooms>();

    /** Takes the part's pending update off its slot (as the audio thread would); its version, or -1
        when the slot was empty; `empty` tells whether it carried no room. */
    int take (int part, bool* empty = nullptr)
    {
        // The exchange hands ownership to the caller and leaves the slot free, so the update must
        // be read before it is deleted below.
        auto* update = engine->chain (part).pending.exchange (nullptr);
        if (update == nullptr)
            return -1;
        const int version = update->version;
        if (empty != nullptr)
            *empty = update->empty;
        delete update;
        return version;
    }

    // Serves two ends: clearing the slots before a step, so that old updates are not mistaken for
    // new ones, and counting how many parts were published.
    int takeAll()
    {
        int taken = 0;
        for (int p = 0; p < rev::kStemCount; ++p)
            taken += take (p) >= 0 ? 1 : 0;
        return taken;
    }

    std::vector<juce::String> keysOf (const juce::String& id)
    {
        std::vector<juce::String> keys;
        for (const auto& key : IrRenderThread::instance()->cacheKeys())
            if (key.startsWith (id + "|"))
                keys.push_back (key);
        return keys;
    }

    bool cached (const juce::String& key)
    {
        const auto keys = IrRenderThread::instance()->cacheKeys();
        return std::find (keys.begin(), keys.end(), key) != keys.end();
    }

    // Built from the scene's present values, so it names the room the part should have now,
    // whether or not it has been built. Together with cached() this shows a change that is still
    // held back: the key exists, the cache entry does not.
    juce::String keyOf (int part, double rate = 48000.0)
    {
        std::array<float, rev::kPartParamCount> values {};
        for (size_t row = 0; row < values.size(); ++row)
            values[row] = scene.values[static_cast<size_t> (part)][row].load();
        return IrRenderThread::cacheKey (scene.roomId (part), rev::IrShape::fromPartValues (values), rate);
    }

    /** Changes a part's row, moves the clock on and lets the thread look. */
    void change (int part, int row, float value, double clockMs = 30)
    {
        // The default of 30 ms lies beyond the 25 ms limit between builds of one part, so such a
        // change is due at once; the steps that test the limits pass smaller values.
        scene.setValue (part, row, value);
        advance (clockMs);
        waitPasses();
    }
};

struct Step
{
    const char* name;
    std::function<void (World&)> run;
};

// Run in this order on a single World. The third step needs the pack room that the second found
// empty, later ones need the engine prepared at 48000 Hz, and the last one destroys the engine, so
// a new step that uses it belongs before that.
const Step kSteps[] = {
    { "a fresh engine that is never prepared gets nothing",
      [] (World& w)
      {
          const auto published = IrRenderThread::instance()->counts().published;
          waitPasses (3);
          EXPECT_EQ (w.takeAll(), 0);
          EXPECT_EQ (IrRenderThread::instance()->counts().published, published);
      } },
    { "after prepare (512, 48000) the next pass publishes six updates, empty ones for parts without a room",
      [] (World& w)
      {
          w.engine->prepare (512, 48000.0);
          waitPasses();
          bool empty[6] {};
          // A part without a room gets an update too, marked empty, so all six slots must hold a
          // version; -1 would mean nothing was published.
          for (int p = 0; p < 6; ++p)
              EXPECT_GE (w.take (p, &empty[p]), 0) << "part " << p;
          EXPECT_TRUE (empty[0]) << "the pack is not there yet";
          EXPECT_FALSE (empty[1]) << "the imported file";
          for (int p = 2; p < 6; ++p)
              EXPECT_TRUE (empty[p]);
      } },
    { "a new pack generation publishes every part again: a room that could not load now does, a cached key comes from the cache",
      [] (World& w)
      {
          roompack::makePack (roompack::demoRecipe(), { 48000, 1.0, { kPackRoom }, 2 }, rev::IrLibrary::packPath().string());
          libraryClock = libraryClock.load() + 5000;
          ASSERT_TRUE (rev::IrLibrary::instance().loadPack());
          const auto before = IrRenderThread::instance()->counts();
          advance (30);
          waitPasses();
          bool empty[6] {};
          for (int p = 0; p < 6; ++p)
              EXPECT_GE (w.take (p, &empty[p]), 0) << "part " << p;
          EXPECT_FALSE (empty[0]);
          EXPECT_FALSE (empty[1]);
          const auto after = IrRenderThread::instance()->counts();
          // The four parts without a room publish empty updates that count neither as shaped nor
          // as cache hits, so each counter rises by exactly one although six updates go out.
          EXPECT_EQ (after.shaped, before.shaped + 1) << "only the pack room is shaped";
          EXPECT_EQ (after.cacheHits, before.cacheHits + 1) << "the imported room comes from the cache";
      } },
    { "the default key text",
      [] (World& w)
      {
          EXPECT_TRUE (w.keyOf (0).endsWith (kDefaultSuffix)) << w.keyOf (0);
          EXPECT_EQ (w.keyOf (0), juce::String (kPackRoom) + kDefaultSuffix);
          EXPECT_TRUE (w.cached (w.keyOf (0)));
      } },
    { "toggling reverse builds a new key; toggling back hits the cache",
      [] (World& w)
      {
          const auto before = IrRenderThread::instance()->counts();
          w.change (0, PartRow::reverse, 1);
          EXPECT_TRUE (w.keyOf (0).endsWith ("|1.000@48000.0"));
          EXPECT_TRUE (w.cached (w.keyOf (0)));
          w.change (0, PartRow::reverse, 0);
          const auto after = IrRenderThread::instance()->counts();
          EXPECT_EQ (after.shaped, before.shaped + 1);
          EXPECT_EQ (after.cacheHits, before.cacheHits + 1);
          // A cache hit moves its entry to the front, so the default key leads again, ahead of the
          // reversed room that was built after it.
          EXPECT_EQ (IrRenderThread::instance()->cacheKeys().front(), juce::String (kPackRoom) + kDefaultSuffix);
      } },
    { "two updates before the audio thread runs: only the second is taken, the first freed by the thread",
      [] (World& w)
      {
          // With the slot empty, the first change fills it and the second replaces that one
          // update, so `replaced` rises by exactly one.
          w.takeAll();
          const auto before = IrRenderThread::instance()->counts();
          w.change (0, PartRow::decay, 110);
          w.change (0, PartRow::decay, 120);
          EXPECT_EQ (IrRenderThread::instance()->counts().replaced, before.replaced + 1);
          EXPECT_EQ (w.take (0), w.scene.roomVersion[0].load());
      } },
    { "decay 100.0001 and 100.0004 share one shaped room",
      [] (World& w)
      {
          // Floats near 150 lie about 0.000015 apart, so the two values differ and count as a
          // change, yet both are written as 150.000 in the key and meet in the same cache entry.
          w.change (0, PartRow::decay, 150.0001f);
          const auto before = IrRenderThread::instance()->counts();
          w.change (0, PartRow::decay, 150.0004f);
          const auto after = IrRenderThread::instance()->counts();
          EXPECT_EQ (after.shaped, before.shaped);
          EXPECT_EQ (after.cacheHits, before.cacheHits + 1);
          EXPECT_TRUE (w.keyOf (0).contains ("|150.000|"));
      } },
    { "repeated decay changes build at most every 25 ms; other parts are not delayed",
      [] (World& w)
      {
          w.takeAll();
          w.change (0, PartRow::decay, 160, 30);
          EXPECT_GE (w.take (0), 0) << "built at once";
          // Set before part 0's next change, so that the same passes see both parts: part 0 is
          // held back while part 1 has no recent build and goes through.
          w.scene.setValue (1, PartRow::decay, 130);
          w.change (0, PartRow::decay, 161, 10);
          EXPECT_EQ (w.take (0), -1) << "10 ms after the last build";
          EXPECT_EQ (w.take (1), w.scene.roomVersion[1].load()) << "another part is not held back";
          w.change (0, PartRow::decay, 162, 10);
          EXPECT_EQ (w.take (0), -1) << "20 ms after the last build";
          // Counted from the build of 160, the clock stood at 10 ms for 161 and 20 ms for 162. At
          // 26 ms the limit has passed and 162 is built; 161 was skipped altogether.
          advance (6);
          waitPasses();
          EXPECT_EQ (w.take (0), w.scene.roomVersion[0].load()) << "26 ms: the newest value";
          EXPECT_TRUE (w.keyOf (0).contains ("|162.000|"));
      } },
    { "a dragged size builds at most every 250 ms and its final value is built",
      [] (World& w)
      {
          // Moves past the 250 ms limit first, so that the drag starts with nothing held back from
          // earlier steps.
          advance (300);
          waitPasses();
          w.takeAll();
          int builds = 0;
          // Twenty steps of 20 ms. If size 101 is built at 20 ms, the next build is due at 270 ms,
          // which step 14 reaches at 280 ms. Size 120 arrives at 400 ms, only 120 ms later, so it
          // still waits when the loop ends.
          for (int k = 1; k <= 20; ++k)
          {
              w.change (0, PartRow::size, 100.0f + k, 20);
              builds += w.take (0) >= 0 ? 1 : 0;
          }
          EXPECT_GE (builds, 1);
          EXPECT_LE (builds, 2) << "400 ms of dragging";
          EXPECT_FALSE (w.cached (w.keyOf (0))) << "the final value is not built yet";
          advance (260);
          waitPasses();
          EXPECT_EQ (w.take (0), w.scene.roomVersion[0].load());
          EXPECT_TRUE (w.cached (w.keyOf (0)));
          EXPECT_EQ (IrRenderThread::instance()->cacheKeys().front(), w.keyOf (0));
      } },
    { "a change during a build causes a second build",
      [] (World& w)
      {
          w.takeAll();
          // The gate must shut before the change, or the build could run through before the test
          // catches it.
          w.rooms->close();
          w.scene.setValue (0, PartRow::damping, 33);
          advance (30);
          IrRenderThread::instance()->wake();
          ASSERT_TRUE (w.rooms->waitInside());
          // The build of 33 is stopped inside its load by now, so 34 comes too late for it and has
          // to lead to a build of its own.
          w.scene.setValue (0, PartRow::damping, 34);
          w.rooms->open();
          waitPasses();
          EXPECT_TRUE (w.keyOf (0).contains ("|34.000|"));
          // The clock has not moved since the first build, so 34 is still held back after two
          // passes; the 30 ms below release it.
          EXPECT_FALSE (w.cached (w.keyOf (0))) << "not within 25 ms of the first build";
          advance (30);
          waitPasses();
          EXPECT_TRUE (w.cached (w.keyOf (0)));
          EXPECT_EQ (w.take (0), w.scene.roomVersion[0].load());
      } },
    { "the 25th key pushes out the least recently used; using an entry moves it to the front",
      [] (World& w)
      {
          std::vector<juce::String> keys;
          // Twenty-four different keys fill the cache and push out what earlier steps left. keys[k
          // - 1] belongs to early/late k.
          for (int k = 1; k <= 24; ++k)
          {
              w.change (0, PartRow::earlyLate, static_cast<float> (k));
              keys.push_back (w.keyOf (0));
          }
          EXPECT_EQ (IrRenderThread::instance()->cacheKeys().size(), 24u);
          EXPECT_TRUE (w.cached (keys.front()));
          // The order from newest to oldest was 24 down to 1 and becomes 1, 24 down to 2. Adding
          // 25 then drops 2, which is keys[1], while keys[0] and keys[2] stay.
          w.change (0, PartRow::earlyLate, 1); // used again: now the newest
          w.change (0, PartRow::earlyLate, 25); // the 25th: pushes out the oldest, early/late 2
          EXPECT_EQ (IrRenderThread::instance()->cacheKeys().size(), 24u);
          EXPECT_TRUE (w.cached (keys[0]));
          EXPECT_FALSE (w.cached (keys[1]));
          EXPECT_TRUE (w.cached (keys[2]));
      } },
    { "44100 to 48000 Hz rebuilds all six with keys at 48000.0; 48000 to 48000.3 Hz rebuilds nothing",
      [] (World& w)
      {
          w.takeAll();
          w.engine->prepare (512, 44100.0);
          advance (30);
          waitPasses();
          EXPECT_EQ (w.takeAll(), 6);
          EXPECT_TRUE (w.cached (w.keyOf (0, 44100.0)));
          w.engine->prepare (512, 48000.0);
          advance (30);
          waitPasses();
          EXPECT_EQ (w.takeAll(), 6);
          EXPECT_TRUE (IrRenderThread::instance()->cacheKeys().front().endsWith ("@48000.0"));
          w.engine->prepare (512, 48000.3);
          advance (30);
          // The clock is past the 25 ms limit and the thread gets three passes, so empty slots
          // mean that the small rate change was ignored, not that its builds are still waiting.
          waitPasses (3);
          EXPECT_EQ (w.takeAll(), 0);
      } },
    { "destroying an engine while one of its parts is being built waits for that pass",
      [] (World& w)
      {
          w.rooms->close();
          w.scene.setValue (0, PartRow::damping, 77);
          advance (30);
          IrRenderThread::instance()->wake();
          ASSERT_TRUE (w.rooms->waitInside());
          std::atomic<bool> destroyed { false };
          // The reset blocks until the pass is over, and the pass is stopped at the gate. Done on
          // the test's own thread it would wait forever, since that thread also has to open the
          // gate.
          std::thread owner ([&] { w.engine.reset(); destroyed = true; });
          std::this_thread::sleep_for (std::chrono::milliseconds (100));
          EXPECT_FALSE (destroyed.load());
          w.rooms->open();
          owner.join();
          EXPECT_TRUE (destroyed.load());
      } },
};
} // namespace

TEST (IrRenderThread, EdgeCasesWithTheRoomLibraryAndAMadePack)
{
    // One library per process (ctest runs each test alone); the pack appears only in the third step.
    const testsupport::IsolatedHome home;
    const auto machineFolder = std::filesystem::path (home.path()) / "system" / "Quorvane Labs" / "Sonavel";
    std::filesystem::create_directories (machineFolder / "Rooms");
    ASSERT_EQ (rev::IrLibrary::packPath(), machineFolder / "Rooms" / "rooms.vxm");
    rev::IrLibrary::setMillisecondCounterForTesting (&libraryNow);
    ASSERT_FALSE (rev::IrLibrary::instance().loadPack());
    // Both clocks are in place before the engine registers, so its builds are timed by the
    // hand-moved clock from the start.
    IrRenderThread::setMillisecondCounterForTesting (&renderNow);

    World w;
    // Set before the engine exists, so that its parts' rooms pass through the gate from the first
    // load on.
    IrRenderThread::instance()->setRoomSource (w.rooms);
    w.importedRoom = w.folder.path() + "/imported room.wav";
    const auto room = roomfixtures::decayingRoom (24000, 48000.0, 0.3, 50, 7);
    testsupport::writeWav (w.importedRoom, { { room.getReadPointer (0), room.getReadPointer (0) + 24000 },
                                             { room.getReadPointer (1), room.getReadPointer (1) + 24000 } }, 48000);
    w.scene.setRoomId (0, kPackRoom);
    w.scene.setRoomId (1, "file:" + juce::String (w.importedRoom));
    w.engine = std::make_unique<rev::RoomEngine> (&w.scene);

    for (const auto& step : kSteps)
    {
        SCOPED_TRACE (step.name);
        step.run (w);
        // A failed ASSERT inside a step returns from that lambda alone. The loop has to stop
        // itself, because later steps rely on the state this one should have left.
        if (HasFatalFailure())
            break;
    }
    // A step that failed early may have left the gate shut; the thread would then stay inside its
    // load and the engine's destruction would wait for it without end.
    w.rooms->open();
    w.engine.reset();
    IrRenderThread::setMillisecondCounterForTesting (nullptr);
    IrRenderThread::releaseInstance();
}

// A room thread that misses its stop time-out (here kept out of its pass by the render lock) runs
// this module's code on: it goes to the late-work layer, which keeps a plug-in's module loaded for it,
// waits for it and frees it, instead of being left to run on its own.
TEST (IrRenderThread, AThreadThatMissesItsStopTimeOutIsLeftToTheLateWorkLayer)
{
    auto* thread = IrRenderThread::instance();
    ASSERT_TRUE (testsupport::waitForThreadsNamed ("Sonavel rooms", 1));
    // Taken as a baseline, since late-work threads from elsewhere in the process may already be
    // running.
    const int lateBefore = testsupport::threadsNamed ("Sonavel late work");
    {
        const auto held = thread->holdForTesting();
        // Past its idle wait (12 ms) the thread waits for the lock at the start of its next pass.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        std::thread ([] { IrRenderThread::releaseInstance(); }).join(); // waits out the stop time-out
        EXPECT_TRUE (testsupport::waitForThreadsNamed ("Sonavel late work", lateBefore + 1));
        EXPECT_EQ (testsupport::threadsNamed ("Sonavel rooms"), 1);
    }
    // The render lock is given back at the end of the block above; until then the thread could not
    // get through its pass and stop.
    EXPECT_TRUE (rev::platform::waitForLateWork (std::chrono::seconds (5)));
    EXPECT_TRUE (testsupport::waitForThreadsNamed ("Sonavel rooms", 0));
}
