/*
 * Runs one background thread that turns scene settings into rooms the audio side can convolve
 * with. Each pass copies the engine list and, for each part whose room version differs from the
 * last one built, reads the settings into an IrShape, finds or makes the shaped room, cuts it into
 * partitions and swaps an update into the chain's pending slot. The render lock is held for the
 * whole pass, which guards the cache and the room source. Ownership of the thread itself goes
 * through the instance mutex: engines register and unregister under it, and a release ends only a
 * thread whose engine list is empty.
 */
#include "roomengine/IrRenderThread.h"

#include "app/DiagnosticLog.h"
#include "app/OwnedJob.h"
#include "platform/LateWork.h"
#include "roomengine/IrShaping.h"
#include "roomengine/LibraryRooms.h"
#include "roomengine/PartitionSet.h"
#include "roomengine/RoomEngine.h"
#include "rvb/signal/SampleRate.h"
#include "session/ServiceRelease.h"
#include "platform/ModulePin.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace rev
{

namespace
{
/** A part's room could not be built: the part, and 1 when memory ran out (0 for other failures). */
constexpr std::uint16_t roomBuildFailedRecord = 0x0505;

// Written only under the instance mutex, by madeInstance and releaseInstance.
std::atomic<IrRenderThread*> theInstance { nullptr };
std::atomic<double (*)()> testCounter { nullptr };

std::mutex& instanceMutex()
{
    static auto* mutex = platform::makeForModuleLife<std::mutex>(); // outlives the thread it guards
    return *mutex;
}

double nowMs()
{
    if (auto* counter = testCounter.load())
        return counter();
    return juce::Time::getMillisecondCounterHiRes();
}

// The values are read one at a time, so a change arriving midway can mix old and new settings.
// renderPart reads the version before calling this, so a version raised in the meantime still
// differs from the one recorded and the part is built again.
IrShape shapeOf (const SourceScene& scene, int part)
{
    std::array<float, kPartParamCount> values {};
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = scene.values[static_cast<size_t> (part)][row].load (std::memory_order_relaxed);
    return IrShape::fromPartValues (values);
}
} // namespace

//==============================================================================
IrRenderThread* IrRenderThread::instance()
{
    const std::lock_guard<std::mutex> held (instanceMutex());
    return madeInstance();
}

IrRenderThread* IrRenderThread::registerWithInstance (RoomEngine* engine)
{
    const std::lock_guard<std::mutex> held (instanceMutex());
    auto* thread = madeInstance();
    thread->registerEngine (engine);
    return thread;
}

IrRenderThread* IrRenderThread::madeInstance()
{
    if (auto* existing = theInstance.load (std::memory_order_acquire))
        return existing;
    auto* made = new IrRenderThread();
    made->startThread (juce::Thread::Priority::normal);
    theInstance.store (made, std::memory_order_release);
    registerServiceRelease (&IrRenderThread::releaseInstance);
    return made;
}

void IrRenderThread::releaseInstance()
{
    // A unique_lock, because it must be let go before the wait below: a stop can take up to
    // stopTimeoutMs, and unregisterEngine and new registrations need this mutex meanwhile.
    std::unique_lock<std::mutex> held (instanceMutex());
    auto* existing = theInstance.load (std::memory_order_acquire);
    if (existing == nullptr)
        return;
    bool idle = false;
    {
        const std::lock_guard<std::mutex> list (existing->listLock);
        idle = existing->engines.empty();
    }
    if (! idle)
        return;
    // Cleared before unlocking, so that the next caller makes a new thread and cannot be handed
    // the one that is ending.
    theInstance.store (nullptr, std::memory_order_release);
    held.unlock();
    if (existing->stopWithin (stopTimeoutMs))
    {
        delete existing;
        return;
    }
    diag::logIntegers (OwnedJob::leftRunningRecord, { stopTimeoutMs });
    // The thread runs this module's code: the late-work layer pins the module before the host can
    // unload it, then waits for the thread and frees it. Without a thread to give, it is never freed.
    platform::finishLater ([existing]
    {
        existing->stopWithin (-1);
        delete existing;
    });
}

// The flag is set before the notify, so a thread sleeping in its idle wait wakes and sees it. run
// tests the flag only between passes, so a pass under way is finished first and the wait can last
// that long.
bool IrRenderThread::stopWithin (int timeoutMs)
{
    signalThreadShouldExit();
    notify();
    return waitForThreadToExit (timeoutMs);
}

IrRenderThread::IrRenderThread() : juce::Thread ("Sonavel rooms"), rooms (std::make_shared<LibraryRooms>()) {}

IrRenderThread::~IrRenderThread()
{
    // Reached only once the thread has ended (releaseInstance keeps a thread that did not stop).
    stopWithin (-1);
}

void IrRenderThread::registerEngine (RoomEngine* engine)
{
    {
        const std::lock_guard<std::mutex> list (listLock);
        engines.push_back (engine);
    }
    notify();
}

void IrRenderThread::unregisterEngine (RoomEngine* engine)
{
    // Under the instance mutex: a release on another thread must not find the list empty and end
    // the thread before this call has let go of the thread's own locks.
    const std::lock_guard<std::mutex> instanceHeld (instanceMutex());
    // A pass works on raw pointers in its own copy of the list, so erasing the entry is not
    // enough: holding the render lock waits for that pass, and later copies no longer contain the
    // engine.
    const std::lock_guard<std::mutex> render (renderLock);
    const std::lock_guard<std::mutex> list (listLock);
    engines.erase (std::remove (engines.begin(), engines.end(), engine), engines.end());
}

// A null source is allowed: its generation then counts as 0 and a cache miss gives no room.
void IrRenderThread::setRoomSource (std::shared_ptr<RoomSource> source)
{
    const std::lock_guard<std::mutex> render (renderLock);
    rooms = std::move (source);
}

void IrRenderThread::setMillisecondCounterForTesting (double (*counter)())
{
    testCounter.store (counter);
}

// The counters are loaded one after another, so during a pass they need not belong to the same
// moment.
IrRenderThread::Counts IrRenderThread::counts() const
{
    return { passes.load(), shaped.load(), hits.load(), published.load(), replaced.load() };
}

std::vector<juce::String> IrRenderThread::cacheKeys()
{
    const std::lock_guard<std::mutex> render (renderLock);
    std::vector<juce::String> keys;
    for (const auto& entry : cache)
        keys.push_back (entry.first);
    return keys;
}

//==============================================================================
void IrRenderThread::run()
{
    std::vector<RoomEngine*> copy;
    while (! threadShouldExit())
    {
        bool any = false;
        {
            const std::lock_guard<std::mutex> render (renderLock);
            {
                // Held only for the copy, so registering an engine does not have to wait for a
                // whole pass of building.
                const std::lock_guard<std::mutex> list (listLock);
                copy = engines;
            }
            for (auto* engine : copy)
                any = renderEngine (*engine) || any;
        }
        passes.fetch_add (1);
        // Waits only after a pass that published nothing. A part held back by its build interval
        // counts as nothing done, so it is looked at again after 12 ms at the latest, or sooner on
        // a notify.
        if (! any)
            wait (idleWaitMs);
    }
}

bool IrRenderThread::renderEngine (RoomEngine& engine)
{
    // Comes before the early return, so handed-back objects are freed even while the engine has no
    // sample rate or scene.
    drainRetired (engine);
    const double sr = engine.sampleRate();
    if (sr <= 0 || engine.scene() == nullptr)
        return false;
    auto& book = engine.render;
    if (! rvb::sameSampleRate (sr, book.rateSeen))
    {
        book.rateSeen = sr;
        // -1 stands for "not built", so all parts are built again at the new rate although their
        // scene versions have not moved.
        book.versionBuilt.fill (-1);
    }
    const int generation = rooms != nullptr ? rooms->packGeneration() : 0;
    if (generation != book.generationSeen)
    {
        book.generationSeen = generation;
        book.versionBuilt.fill (-1);
    }
    const int heads = PartitionedConvolver::headPartitionsFor (sr);
    bool any = false;
    // The call stands left of the ||, so it runs for each part even after an earlier one has
    // published.
    for (int part = 0; part < kStemCount; ++part)
        any = renderPartKeepingOldRoom (engine, part, sr, heads) || any;
    return any;
}

bool IrRenderThread::renderPartKeepingOldRoom (RoomEngine& engine, int part, double sr, int headPartitions)
{
    // One failing room must not end the thread that builds every engine's rooms. The part's version
    // counts as built, so the same failure is not retried on every pass; its next change builds again.
    try
    {
        return renderPart (engine, part, sr, headPartitions);
    }
    catch (const std::bad_alloc&)
    {
        diag::logIntegers (roomBuildFailedRecord, { part, 1 });
    }
    catch (...)
    {
        diag::logIntegers (roomBuildFailedRecord, { part, 0 });
    }
    return false;
}

bool IrRenderThread::renderPart (RoomEngine& engine, int part, double sr, int headPartitions)
{
    const SourceScene& scene = *engine.scene();
    auto& book = engine.render;
    const auto p = static_cast<size_t> (part);
    const int version = scene.roomVersion[p].load (std::memory_order_acquire);
    if (version == book.versionBuilt[p])
        return false;
    // Read once, so both intervals are judged and booked against the same instant.
    const double now = nowMs();
    // Returning before versionBuilt is written keeps the change pending for a later pass.
    if (now - book.lastBuildMs[p] < buildIntervalMs)
        return false;
    const float size = scene.values[p][PartRow::size].load (std::memory_order_relaxed);
    const float sizeBuilt = book.sizeBuilt[p];
    // A new size must wait 250 ms from the last size build, except for the first one (sizeBuilt is
    // 0). If 110 is built at 1000 ms and the size moves to 120 at 1060 ms, the part waits until
    // 1250 ms and then builds whatever size is set. Other changes to the part wait with it.
    if (! (size == sizeBuilt || sizeBuilt == 0 || now - book.lastSizeBuildMs[p] >= sizeBuildIntervalMs))
        return false;
    if (size != sizeBuilt)
    {
        book.sizeBuilt[p] = size;
        book.lastSizeBuildMs[p] = now;
    }
    // Booked before any work that can throw, which is what stops renderPartKeepingOldRoom from
    // meeting the same failure on every pass.
    book.lastBuildMs[p] = now;
    book.versionBuilt[p] = version;

    const juce::String id = scene.roomId (part);
    const IrShape shape = shapeOf (scene, part);
    std::shared_ptr<const ShapedIr> room;
    if (id.isNotEmpty())
        room = shapedRoom (id, shape, sr);

    // An update goes out even without a room: with no identifier or a failed load it is marked
    // empty, and the part's published room becomes null.
    auto update = std::make_unique<IrUpdate>();
    update->sampleRate = sr;
    update->version = version;
    update->empty = room == nullptr;
    if (room != nullptr)
    {
        const int samples = room->samples.getNumSamples();
        auto sets = buildHeadAndTail (room->samples, headPartitions);
        update->head = std::move (sets.head);
        update->tail = std::move (sets.tail);
        update->irLength = samples;
        // Larger convolver state is allocated here, and only when the chain's present state has
        // too few slots for this length.
        if (engine.chain (part).convolver.stateSlots() < partitionCount (samples))
            update->state = std::make_unique<ConvolverState> (ConvolverState::slotsFor (samples));
    }
    // The slot takes ownership of the new update. A non-null result was never taken by the audio
    // thread, so it belongs to this thread and is deleted here; acquire and release order make
    // each update's contents visible to whoever gets it.
    if (auto* untaken = engine.chain (part).pending.exchange (update.release(), std::memory_order_acq_rel))
    {
        delete untaken;
        replaced.fetch_add (1);
    }
    engine.setRoomIr (part, std::move (room));
    published.fetch_add (1);
    return true;
}

std::shared_ptr<const ShapedIr> IrRenderThread::shapedRoom (const juce::String& id, const IrShape& shape, double sr)
{
    const juce::String key = cacheKey (id, shape, sr);
    const auto found = std::find_if (cache.begin(), cache.end(), [&key] (const auto& entry) { return entry.first == key; });
    if (found != cache.end())
    {
        // Moves the hit to the front and shifts the ones before it back by one: A B C with a hit
        // on C becomes C A B.
        std::rotate (cache.begin(), found, found + 1);
        hits.fetch_add (1);
        return cache.front().second;
    }
    if (rooms == nullptr)
        return nullptr;
    double irRate = 0;
    const auto samples = rooms->load (id, irRate);
    // A failed load is not cached, so the next build asks the source again.
    if (samples == nullptr || samples->getNumSamples() == 0 || irRate <= 0)
        return nullptr;
    auto room = std::make_shared<const ShapedIr> (shapeIr (*samples, irRate, sr, shape));
    shaped.fetch_add (1);
    cache.insert (cache.begin(), { key, room });
    // The new room went in at the front, so the entry dropped here is the least recently used; its
    // samples live on while anyone else holds the shared pointer.
    if (cache.size() > static_cast<size_t> (cacheSize))
        cache.resize (static_cast<size_t> (cacheSize));
    return room;
}

void IrRenderThread::drainRetired (RoomEngine& engine)
{
    engine.freeRetired();
}

juce::String IrRenderThread::cacheKey (const juce::String& id, const IrShape& shape, double sampleRate)
{
    juce::String key (id);
    for (const float value : { shape.size, shape.decay, shape.length, shape.attackMs, shape.earlyLate, shape.damping,
                               shape.bassDecay })
        key << "|" << juce::String (static_cast<double> (value), 3);
    key << (shape.reverse ? "|1.000" : "|0.000");
    key << "@" << juce::String (sampleRate, 1);
    return key;
}

} // namespace rev
