#pragma once

#include <atomic>
#include <cstdint>

namespace rev::telem
{

/** The exit code of the last engine run that failed without an error text or a stall, and when it
    was noted (high-resolution milliseconds; 0 = empty). The analysis job writes both; the error
    report of a code-104 message takes and clears them. Any thread. */
struct EngineExit
{
    std::atomic<std::int32_t> exitCode { 0 };
    std::atomic<std::int64_t> notedMs { 0 };

    void note (std::int32_t code, std::int64_t nowMs)
    {
        exitCode.store (code);
        notedMs.store (nowMs);
    }
};

/** The process-wide slot. */
extern EngineExit lastEngineExit;

} // namespace rev::telem
