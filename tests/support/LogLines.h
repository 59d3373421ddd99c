#pragma once

#include "app/DiagnosticLog.h"

#include <cstdint>
#include <mutex>

namespace testsupport
{

/** How many lines of the diagnostic log's recent memory carry record `code` (for tests that link
    the application's services). */
inline int logLinesWithCode (std::uint16_t code)
{
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    int count = 0;
    for (const auto& line : rev::diag::logMemory().recentLines)
        count += line.code == code ? 1 : 0;
    return count;
}

} // namespace testsupport
