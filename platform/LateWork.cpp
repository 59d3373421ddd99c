/*
 * Runs handed-over work on joinable threads, listed in one registry under one mutex. A thread
 * marks its entry in its last locked step, then notifies; a later finishLater or waitForLateWork
 * joins it and erases the entry. An empty list therefore means no late work is left, and only then
 * does leaveMain return normally.
 */
#include "platform/LateWork.h"

#include "platform/ModulePin.h"
#include "platform/ThreadName.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace rev::platform
{
namespace
{
    constexpr const char* lateThreadName = "Sonavel late work";

    struct LateThread
    {
        std::thread thread;
        bool returned = false; // under Registry::mutex
    };

    struct Registry
    {
        std::mutex mutex;
        std::condition_variable changed;
        // A list, since each running thread keeps a reference to its entry, which must survive
        // other entries coming and going.
        std::list<LateThread> threads;

        /** Joins the threads whose work has returned (they are at most ending); mutex held. */
        void joinReturned()
        {
            for (auto it = threads.begin(); it != threads.end();)
            {
                if (! it->returned)
                {
                    ++it;
                    continue;
                }
                // Joining under the mutex cannot deadlock: a thread sets `returned` in its last
                // hold of it.
                it->thread.join();
                it = threads.erase (it);
            }
        }
    };

    std::atomic<Registry*> madeRegistry { nullptr };

    /** Made on first use and never destroyed, so that a late thread ending during the process's exit
        still finds it. */
    Registry& registry()
    {
        static Registry* const made = []
        {
            auto* fresh = new Registry();
            madeRegistry = fresh;
            return fresh;
        }();
        return *made;
    }
} // namespace

bool finishLater (std::function<void()> work)
{
    pinThisModule();
    auto& late = registry();
    // Held until the thread object is stored, so that the new thread cannot mark an entry that has
    // no thread to join yet.
    const std::lock_guard<std::mutex> held (late.mutex);
    late.joinReturned();
    auto& entry = late.threads.emplace_back();
    try
    {
        entry.thread = std::thread ([&late, &entry, work = std::move (work)]() mutable
        {
            setCurrentThreadName (lateThreadName);
            work();
            work = nullptr; // what it holds goes before the thread counts as done
            {
                const std::lock_guard<std::mutex> done (late.mutex);
                entry.returned = true;
            }
            late.changed.notify_all();
        });
    }
    catch (const std::system_error&)
    {
        late.threads.pop_back();
        return false;
    }
    return true;
}

bool waitForLateWork (std::chrono::milliseconds timeout)
{
    auto* late = madeRegistry.load();
    // Without a registry no work was handed over; asking does not make one.
    if (late == nullptr)
        return true;
    std::unique_lock<std::mutex> held (late->mutex);
    late->changed.wait_for (held, timeout, [late]
    {
        for (const auto& entry : late->threads)
            if (! entry.returned)
                return false;
        return true;
    });
    // The wait's result is not needed: after a time-out, unfinished entries stay in the list and
    // give false.
    late->joinReturned();
    return late->threads.empty();
}

int leaveMain (int status, std::chrono::milliseconds timeout)
{
    if (waitForLateWork (timeout))
        return status;
    std::fflush (nullptr);
    std::quick_exit (status);
}

} // namespace rev::platform
