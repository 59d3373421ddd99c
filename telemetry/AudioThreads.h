#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace rev::telem
{

/** The audio threads seen in this process, for the telemetry session marker: 16 slots written round
    robin. The audio path adds its thread (wait-free, no allocation); the service reads `count` and
    the slots. */
struct AudioThreads
{
    std::array<std::atomic<std::uint64_t>, 16> slots {};
    std::atomic<std::uint32_t> writeCounter { 0 };
    std::atomic<std::uint32_t> count { 0 };

    void add (std::uint64_t threadId) noexcept
    {
        const auto slot = (writeCounter.fetch_add (1) + 1) & 15u;
        slots[slot].store (threadId);
        count.fetch_add (1);
    }
};

/** The process-wide table. */
extern AudioThreads audioThreads;

} // namespace rev::telem
