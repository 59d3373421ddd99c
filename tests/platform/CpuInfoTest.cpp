/*
 * Builds small imitation processor trees in a temporary folder and checks that cores are counted
 * by distinct pairs of package and core, then asks the running machine for its own count and
 * brand.
 */
#include "platform/CpuInfo.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// One entry of the tree; a negative package or core leaves that file unwritten, so the entry can't
// be read whole.
struct Cpu
{
    std::string name;
    int package, core;
};

void writeTopology (const fs::path& root, const std::vector<Cpu>& cpus)
{
    for (const auto& cpu : cpus)
    {
        const auto topology = root / cpu.name / "topology";
        fs::create_directories (topology);
        if (cpu.package >= 0)
            std::ofstream (topology / "physical_package_id") << cpu.package << "\n";
        if (cpu.core >= 0)
            std::ofstream (topology / "core_id") << cpu.core << "\n";
    }
}
} // namespace

TEST (CpuInfo, PhysicalCoresAreDistinctCoresPerPackage)
{
    struct Case
    {
        const char* name;
        std::vector<Cpu> cpus;
        int expected;
    };
    // In the second case cpu0 and cpu2 share the pair 0/0, cpu1 and cpu3 the pair 0/1, so four
    // entries give 2. In the last, cpufreq has both files but still must not count.
    const Case cases[] = {
        { "no topology", {}, 0 },
        { "two threads per core", { { "cpu0", 0, 0 }, { "cpu1", 0, 1 }, { "cpu2", 0, 0 }, { "cpu3", 0, 1 } }, 2 },
        { "two packages reuse core ids", { { "cpu0", 0, 0 }, { "cpu1", 1, 0 } }, 2 },
        { "unreadable entries are skipped", { { "cpu0", 0, 0 }, { "cpu1", -1, 3 }, { "cpufreq", 0, 9 } }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::TemporaryFolder folder;
        writeTopology (folder.path(), c.cpus);
        EXPECT_EQ (rev::platform::physicalCoreCountIn (folder.path()), c.expected);
    }
}

TEST (CpuInfo, ThisMachineHasCoresAndAName)
{
    EXPECT_GE (rev::platform::physicalCoreCount(), 1);
    EXPECT_FALSE (rev::platform::processorBrand().empty());
}
