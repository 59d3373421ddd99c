/*
 * Records audio thread ids in a fixed process-wide table without making the caller wait.
 */
#include "telemetry/AudioThreads.h"

#include <unistd.h>

namespace rev::telem
{

AudioThreads audioThreads;

void AudioThreads::note (std::int64_t threadId) noexcept
{
    if (threadId == 0)
        return;
    for (const auto& slot : slots)
        if (slot.load (std::memory_order_relaxed) == threadId)
            return;
    const auto old = cursor.fetch_add (1);
    slots[(unsigned) old % slots.size()].store (threadId);
    // Raised after the store, so a reader that sees the new version finds the id.
    version.fetch_add (1);
}

void noteAudioThread() noexcept
{
    audioThreads.note ((std::int64_t) ::gettid());
}

} // namespace rev::telem
