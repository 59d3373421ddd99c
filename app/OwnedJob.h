#pragma once

#include <atomic>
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
    10 seconds for the function to return: then the thread is joined, or, when the function ignores
    the flag, detached to finish on its own. Everything the function needs it captures by value or
    through shared pointers, because a detached thread outlives its owner; it reaches the message
    thread by posting an asynchronous call. The function must not throw.

    stop() and the destructor run on the owner's thread and may block for up to 10 seconds; the owner
    must not hold a lock the function needs while it stops the job. */
class OwnedJob
{
public:
    using Function = std::function<void (const std::atomic<bool>& cancel)>;

    /** Starts the thread. Throws std::system_error ("thread constructor failed") when the system
        cannot create one; nothing then runs. */
    OwnedJob (std::string name, Function function);
    ~OwnedJob();

    OwnedJob (const OwnedJob&) = delete;
    OwnedJob& operator= (const OwnedJob&) = delete;

    /** Sets the cancel flag, waits up to stopTimeoutMs for the function to return, then joins the
        thread or detaches it. Does nothing more once the thread was joined or detached. */
    void stop();

    /** The job's full name (the operating system may hold a shortened one). */
    const std::string& getName() const { return name; }

    static constexpr int stopTimeoutMs = 10000;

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
    std::shared_ptr<State> state;
    std::thread thread;
};

} // namespace rev
