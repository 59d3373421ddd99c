#include "telemetry/ProcessFacts.h"

#include <fstream>
#include <limits>
#include <sstream>

#include <sys/utsname.h>
#include <unistd.h>

namespace rev::telem
{

namespace
{
/** "btime" of /proc/stat: the boot time in seconds since 1970; 0 when missing. */
std::int64_t bootTimeSeconds()
{
    std::ifstream stat ("/proc/stat");
    std::string key;
    while (stat >> key)
    {
        if (key == "btime")
        {
            std::int64_t seconds = 0;
            stat >> seconds;
            return seconds;
        }
        stat.ignore (std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

/** Field 22 of /proc/self/stat: the start time in clock ticks after boot; -1 when unreadable. */
std::int64_t startTicksAfterBoot()
{
    std::ifstream stat ("/proc/self/stat");
    std::string line;
    std::getline (stat, line);
    // The command name (field 2) may hold blanks; the fields after it follow its closing bracket.
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields (line.substr (close + 2));
    std::string field;
    for (int index = 3; fields >> field; ++index)
        if (index == 22)
            return std::stoll (field);
    return -1;
}
} // namespace

std::string osDescription()
{
    utsname names {};
    if (uname (&names) != 0)
        return "Linux";
    return std::string ("Linux ") + names.release;
}

std::int64_t processLaunchMs()
{
    const auto boot = bootTimeSeconds();
    const auto ticks = startTicksAfterBoot();
    const auto ticksPerSecond = sysconf (_SC_CLK_TCK);
    if (boot <= 0 || ticks < 0 || ticksPerSecond <= 0)
        return 0;
    return boot * 1000 + ticks * 1000 / ticksPerSecond;
}

} // namespace rev::telem
