#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rev
{

/** A short piece of background work on a thread of its own, owned by the object that started it
    (through a unique pointer, so that replacing or resetting the pointer stops the job).

    The thread starts in the constructor, is named after the job ("Sonavel import") and runs the
    function with a read-only cancel flag. stop() (and the destructor) sets the flag and waits up to
    the job's stop time-out (10 seconds unless given) for the function to return: then the thread is
    joined, or, when the function has not returned, left to finish on its own through the late-work
    layer (platform::finishLater, which keeps a plug-in's module loaded for it) and record 0x0A47
    (the time-out in ms) is logged. A thread is never killed. Everything the function needs it
    captures by value or through shared pointers, because a detached thread outlives its owner; it
    reaches the message thread by posting an asynchronous call. The function must not throw.

    stop() and the destructor run on the owner's thread and may block for up to the time-out; the
    owner must not hold a lock the function needs while it stops the job. When the last owner of the
    job is let go on the job's own thread (a function that holds its owner through a shared pointer),
    the thread is left to the late-work layer at once, which joins it as it ends. */
class OwnedJob
{
public:
    using Function = std::function<void (const std::atomic<bool>& cancel)>;

    /** Starts the thread. Throws std::system_error ("thread constructor failed") when the system
        cannot create one; nothing then runs. */
    OwnedJob (std::string name, Function function, int stopTimeoutMs = defaultStopTimeoutMs);
    ~OwnedJob();

    /** The constructor's job, or null when the system has no thread to give. */
    static std::unique_ptr<OwnedJob> startOrNull (std::string name, Function function,
                                                  int stopTimeoutMs = defaultStopTimeoutMs);

    OwnedJob (const OwnedJob&) = delete;
    OwnedJob& operator= (const OwnedJob&) = delete;

    /** Sets the cancel flag, waits up to the stop time-out for the function to return, then joins
        the thread (true) or leaves it to finish (false). Once the thread was joined or detached it only
        tells whether the function has returned. */
    bool stop();

    /** True until the function has returned. Any thread. */
    bool isRunning() const;

    /** The job's full name (the operating system may hold a shortened one). */
    const std::string& getName() const { return name; }

    static constexpr int defaultStopTimeoutMs = 10000;
    static constexpr std::uint16_t leftRunningRecord = 0x0A47;

    /** Seam for tests: the next job's constructor fails as if the system had no thread to give. */
    static void failNextStartForTesting();

    /** Shared by the job and its thread; lives until the later of the two lets go. */
    struct State
    {
        std::atomic<bool> cancel { false };
        std::mutex mutex;
        std::condition_variable condition;
        bool finished = false; // guarded by mutex
    };

private:
    std::string name;
    int stopTimeoutMs;
    std::shared_ptr<State> state;
    std::thread thread;
};

} // namespace rev
