#pragma once

#include "app/DiagnosticLog.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

/** The sequence number the diagnostic log gives its next line. */
inline std::uint64_t nextLogSequence()
{
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    return rev::diag::logMemory().nextSequence;
}

/** The log's lines from sequence `from` on whose message starts with `prefix`, without time stamp
    and line end. */
inline std::vector<std::string> logLinesSince (std::uint64_t from, const std::string& prefix)
{
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    std::vector<std::string> lines;
    for (const auto& line : rev::diag::logMemory().recentLines)
    {
        if (line.sequence < from)
            continue;
        auto text = line.text.substr (line.text.find ("  ") + 2);
        text.erase (text.find_last_not_of ("\r\n") + 1);
        if (text.rfind (prefix, 0) == 0)
            lines.push_back (text);
    }
    return lines;
}

} // namespace testsupport
