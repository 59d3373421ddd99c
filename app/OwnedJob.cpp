#include "app/OwnedJob.h"

#include "platform/ThreadName.h"

#include <chrono>
#include <system_error>

namespace rev
{
namespace
{
    /** What the thread owns: released on the worker thread once `finished` has been announced. */
    struct ThreadPart
    {
        std::string name;
        OwnedJob::Function function;
        std::shared_ptr<OwnedJob::State> state;
    };

    void runJob (std::unique_ptr<ThreadPart> part)
    {
        platform::setCurrentThreadName (part->name);
        if (part->function)
            part->function (part->state->cancel);
        {
            const std::lock_guard<std::mutex> lock (part->state->mutex);
            part->state->finished = true;
        }
        part->state->condition.notify_all();
        part.reset();
    }
} // namespace

OwnedJob::OwnedJob (std::string jobName, Function function)
    : name (std::move (jobName)), state (std::make_shared<State>())
{
    auto part = std::make_unique<ThreadPart> (ThreadPart { name, std::move (function), state });
    try
    {
        thread = std::thread (runJob, std::move (part));
    }
    catch (const std::system_error& e)
    {
        throw std::system_error (e.code(), "thread constructor failed");
    }
}

OwnedJob::~OwnedJob()
{
    stop();
}

void OwnedJob::stop()
{
    state->cancel.store (true);
    if (! thread.joinable())
        return;

    bool finished;
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        finished = state->condition.wait_for (lock, std::chrono::milliseconds (stopTimeoutMs),
                                              [this] { return state->finished; });
    }
    if (finished)
        thread.join();
    else
        thread.detach();
}

} // namespace rev
