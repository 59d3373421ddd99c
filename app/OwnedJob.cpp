#include "app/OwnedJob.h"

#include "app/DiagnosticLog.h"
#include "platform/LateWork.h"
#include "platform/ThreadName.h"

#include <chrono>
#include <system_error>

namespace rev
{
namespace
{
    std::atomic<bool> failNextStart { false };

    /** What the thread owns: released on the worker thread once `finished` has been announced. */
    struct ThreadPart
    {
        std::string name;
        OwnedJob::Function function;
        std::shared_ptr<OwnedJob::State> state;
    };

    /** Hands a thread that may still run to the late-work layer, which joins it; detached (in a
        module the layer has pinned already) only when no thread is left to join it. */
    void leaveToFinish (std::thread&& thread)
    {
        auto joiner = std::make_shared<std::thread> (std::move (thread));
        if (! platform::finishLater ([joiner] { joiner->join(); }))
            joiner->detach();
    }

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

OwnedJob::OwnedJob (std::string jobName, Function function, int stopTimeout)
    : name (std::move (jobName)), stopTimeoutMs (stopTimeout), state (std::make_shared<State>())
{
    auto part = std::make_unique<ThreadPart> (ThreadPart { name, std::move (function), state });
    try
    {
        if (failNextStart.exchange (false))
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        thread = std::thread (runJob, std::move (part));
    }
    catch (const std::system_error& e)
    {
        throw std::system_error (e.code(), "thread constructor failed");
    }
}

std::unique_ptr<OwnedJob> OwnedJob::startOrNull (std::string jobName, Function function, int stopTimeout)
{
    try
    {
        return std::make_unique<OwnedJob> (std::move (jobName), std::move (function), stopTimeout);
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
}

OwnedJob::~OwnedJob()
{
    stop();
}

bool OwnedJob::stop()
{
    state->cancel.store (true);
    if (! thread.joinable())
        return ! isRunning();
    if (thread.get_id() == std::this_thread::get_id())
    {
        // The function let go of the job's last owner: it is returning already, but cannot join itself.
        leaveToFinish (std::move (thread));
        return true;
    }

    bool finished;
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        finished = state->condition.wait_for (lock, std::chrono::milliseconds (stopTimeoutMs),
                                              [this] { return state->finished; });
    }
    if (finished)
    {
        thread.join();
        return true;
    }
    leaveToFinish (std::move (thread));
    diag::logIntegers (leftRunningRecord, { stopTimeoutMs });
    return false;
}

bool OwnedJob::isRunning() const
{
    const std::lock_guard<std::mutex> lock (state->mutex);
    return ! state->finished;
}

void OwnedJob::failNextStartForTesting()
{
    failNextStart.store (true);
}

} // namespace rev
