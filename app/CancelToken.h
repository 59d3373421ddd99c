#pragma once

#include <functional>
#include <mutex>

namespace rev::updatecheck
{

/** Cancels one request in flight. The worker registers `onCancel` (an action that aborts its request)
    while the request runs; cancel() may come from any thread at any time, marks the token and runs
    the action once, outside the lock, so that the action may block on the network layer. A token
    once cancelled stays cancelled. */
struct CancelToken
{
    bool cancelled = false;           // guarded by mutex
    std::mutex mutex;
    std::function<void()> onCancel;   // guarded by mutex; empty when nothing is in flight

    void cancel();

    bool isCancelled();
};

} // namespace rev::updatecheck
