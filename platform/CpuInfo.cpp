/*
 * Reads the processor's name and core count from the text files Linux keeps under /proc and /sys.
 * physicalCoreCount tries the topology first and turns to the count of hardware threads when that
 * yields no core.
 */
#include "platform/CpuInfo.h"

#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <utility>

namespace rev::platform
{
namespace
{
    bool readNumber (const std::filesystem::path& file, long& value)
    {
        std::ifstream in (file);
        return static_cast<bool> (in >> value);
    }
} // namespace

std::string processorBrand()
{
    std::ifstream info ("/proc/cpuinfo");
    for (std::string line; std::getline (info, line);)
    {
        if (line.rfind ("model name", 0) != 0)
            continue;

        const auto colon = line.find (':');
        if (colon == std::string::npos)
            continue;

        const auto start = line.find_first_not_of (" \t", colon + 1);
        return start == std::string::npos ? std::string ("unknown") : line.substr (start);
    }
    return "unknown";
}

int physicalCoreCountIn (const std::filesystem::path& cpuFolder)
{
    // Has to match the whole name, so cpu12 counts and neighbours such as cpufreq do not.
    static const std::regex cpuName ("cpu[0-9]+");
    // Core numbers can repeat between packages, hence the pair. Two hardware threads of one core
    // give the same pair and count once, so 8 logical processors with two threads per core yield
    // 4.
    std::set<std::pair<long, long>> cores;
    std::error_code error;

    // With the error code, a missing folder gives an empty loop and so 0 instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator (cpuFolder, error))
    {
        if (! std::regex_match (entry.path().filename().string(), cpuName))
            continue;

        long package = 0, core = 0;
        const auto topology = entry.path() / "topology";
        if (readNumber (topology / "physical_package_id", package) && readNumber (topology / "core_id", core))
            cores.emplace (package, core);
    }
    return static_cast<int> (cores.size());
}

int physicalCoreCount()
{
    if (const int cores = physicalCoreCountIn ("/sys/devices/system/cpu"); cores > 0)
        return cores;

    const auto threads = static_cast<int> (std::thread::hardware_concurrency());
    return threads > 0 ? threads : 1;
}

} // namespace rev::platform
