#pragma once

#include "roomengine/IrShape.h"
#include "roomengine/RoomSource.h"
#include "roomengine/ShapedIr.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rev
{

class RoomEngine;

/** The one background thread per process ("Sonavel rooms", normal priority) that builds every room
    engine's rooms. It watches each registered engine's scene, and when a part's room version
    changed (at most every 25 ms per part, 250 ms while the size changes) it loads the room's samples,
    shapes them for the part's settings (rev::shapeIr), cuts them into convolution partitions and
    hands them to the part's chain through its pending slot; a newer update replaces one the audio
    thread has not taken yet, which is freed here. It keeps the 24 most recently used shaped rooms by
    their settings text, publishes each part's shaped room for the views and frees whatever the audio
    threads hand back. A part whose room cannot be built (the room source or the shaping throws, or
    memory runs out) keeps the room it has, record 0x0505 is logged and the thread goes on.

    Threads: instance, registerWithInstance, wake and unregisterEngine from any thread but the audio thread
    (unregisterEngine waits for a pass over that engine to end). Lock order: the instance mutex,
    then the render lock, then the list lock. */
class IrRenderThread : public juce::Thread
{
public:
    static constexpr int cacheSize = 24;
    static constexpr double buildIntervalMs = 25;
    static constexpr double sizeBuildIntervalMs = 250;
    static constexpr int idleWaitMs = 12;

    static constexpr int stopTimeoutMs = 4000;

    /** The process-wide thread, made and started on first use; never null. Any thread; the pointer
        stays valid only while an engine is registered (a release may end an idle thread), so an
        engine registers through registerWithInstance. */
    static IrRenderThread* instance();

    /** Registers `engine` with the process-wide thread, making and starting it first when there is
        none: one step under the instance mutex, so a release on another thread can never end the
        thread in between. Returns the thread. Any thread but the audio thread. */
    static IrRenderThread* registerWithInstance (RoomEngine* engine);

    /** Ends the process-wide thread when no engine is registered with it any more (the release of
        the shared services when the last processor goes); one that still serves an engine keeps
        running. The thread is asked to stop and given stopTimeoutMs; one that has not ended by then
        is never killed: the log records it (0x0A47) and it is left to the late-work layer
        (platform::finishLater, which keeps a plug-in's module loaded for it), which waits for it
        and deletes it. The next instance call makes a new one. */
    static void releaseInstance();

    /** Waits for the thread to end; reached only once it has. */
    ~IrRenderThread() override;

    void unregisterEngine (RoomEngine* engine);
    /** Makes the thread look at its engines at once. */
    void wake() { notify(); }

    void run() override;

    /** One pass over an engine's six parts; true when something was published. Render thread, under
        the render lock. */
    bool renderEngine (RoomEngine& engine);

    /** Frees what the engine's audio thread handed back. */
    static void drainRetired (RoomEngine& engine);

    /** The settings text that keys the shaped-room cache: the identifier, "|" and each of size,
        decay, length, attack, early/late, damping and bass decay with three decimals, "|1.000" or
        "|0.000" for reverse, then "@" and the rate with one decimal. */
    static juce::String cacheKey (const juce::String& id, const IrShape& shape, double sampleRate);

    /** Where rooms come from (the room library by default). Waits for a running pass. */
    void setRoomSource (std::shared_ptr<RoomSource> source);

    /** Seam for tests: replaces the high-resolution millisecond counter (nullptr restores it). */
    static void setMillisecondCounterForTesting (double (*counter)());

    /** Seam for tests: holds the render lock, so no pass runs while the returned lock lives. Release
        it before destroying an engine. */
    std::unique_lock<std::mutex> holdForTesting() { return std::unique_lock<std::mutex> (renderLock); }

    /** Counters for tests and benchmarks. */
    struct Counts
    {
        std::uint64_t passes = 0;    // thread-body loops finished
        std::uint64_t shaped = 0;    // rooms shaped (cache misses that loaded samples)
        std::uint64_t cacheHits = 0;
        std::uint64_t published = 0; // updates put into pending slots
        std::uint64_t replaced = 0;  // untaken updates freed by a newer one
    };
    Counts counts() const;
    /** The cache's keys, most recently used first. Waits for a running pass. */
    std::vector<juce::String> cacheKeys();

private:
    IrRenderThread();

    /** The process-wide thread, made on first use. Under the instance mutex. */
    static IrRenderThread* madeInstance();
    /** Asks the thread to stop and waits up to `timeoutMs` (-1: without end); true once it ended. */
    bool stopWithin (int timeoutMs);
    void registerEngine (RoomEngine* engine);

    std::shared_ptr<const ShapedIr> shapedRoom (const juce::String& id, const IrShape& shape, double sampleRate);
    bool renderPart (RoomEngine& engine, int part, double sampleRate, int headPartitions);
    /** renderPart; when building throws, logs the failure and leaves the part's room as it was. */
    bool renderPartKeepingOldRoom (RoomEngine& engine, int part, double sampleRate, int headPartitions);

    std::mutex listLock;
    std::vector<RoomEngine*> engines;
    std::mutex renderLock;
    std::vector<std::pair<juce::String, std::shared_ptr<const ShapedIr>>> cache;
    std::shared_ptr<RoomSource> rooms;
    std::atomic<std::uint64_t> passes { 0 }, shaped { 0 }, hits { 0 }, published { 0 }, replaced { 0 };
};

} // namespace rev
