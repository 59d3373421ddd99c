#pragma once

#include <fstream>
#include <string>

namespace benchsupport
{

/** The processor's model name from /proc/cpuinfo, or "unknown". */
inline std::string cpuModel()
{
    std::ifstream info ("/proc/cpuinfo");
    for (std::string line; std::getline (info, line);)
        if (line.rfind ("model name", 0) == 0)
            return line.substr (line.find (':') + 2);
    return "unknown";
}

} // namespace benchsupport
