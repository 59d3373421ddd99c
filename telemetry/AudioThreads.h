#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace rev::telem
{

/** The audio threads seen in this process, for the telemetry session marker: 16 slots of system
    thread ids (0 = empty), written round robin. The audio path adds its thread wait-free; the
    service reads `version` and the slots. */
struct AudioThreads
{
    std::array<std::atomic<std::int64_t>, 16> slots {};
    std::atomic<int> cursor { 0 };
    std::atomic<int> version { 0 };

    /** Adds `threadId` unless it is 0 or already listed: 16 comparisons, then one fetch-and-add of
        `cursor` (slot = old cursor mod 16, overwriting the oldest once all are used), one store and
        one increment of `version`. No lock, no allocation. */
    void note (std::int64_t threadId) noexcept;
};

/** The process-wide table. */
extern AudioThreads audioThreads;

/** audioThreads.note of the calling thread's system id. Called on every audio block; wait-free. */
void noteAudioThread() noexcept;

} // namespace rev::telem
