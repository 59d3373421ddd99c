#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace telemetrytest
{

/** The lines a service under test writes through its `logFn`, which takes a plain function:
    `keepServiceLine` keeps them, `takeServiceLines` hands over (and forgets) what was kept. */
inline std::mutex serviceLinesMutex;
inline std::vector<std::string> keptServiceLines;

inline void keepServiceLine (const std::string& text)
{
    const std::lock_guard<std::mutex> held (serviceLinesMutex);
    keptServiceLines.push_back (text);
}

/** The kept lines that start with `prefix`, sorted; all kept lines are forgotten. */
inline std::vector<std::string> takeServiceLines (const std::string& prefix)
{
    const std::lock_guard<std::mutex> held (serviceLinesMutex);
    std::vector<std::string> lines;
    for (const auto& line : keptServiceLines)
        if (line.rfind (prefix, 0) == 0)
            lines.push_back (line);
    keptServiceLines.clear();
    std::sort (lines.begin(), lines.end());
    return lines;
}

} // namespace telemetrytest
