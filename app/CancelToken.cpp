/*
 * cancel() sets the flag and takes the action out under one lock, so a repeated call does not run
 * it again.
 */
#include "app/CancelToken.h"

namespace rev::updatecheck
{

void CancelToken::cancel()
{
    std::function<void()> action;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cancelled = true;
        action.swap (onCancel);
    }
    if (action)
        action();
}

bool CancelToken::isCancelled()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return cancelled;
}

} // namespace rev::updatecheck
