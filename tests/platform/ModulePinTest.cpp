// What a module keeps for its life (platform::makeForModuleLife) is given back as a host unloads it,
// and never as the process exits with it loaded, when its threads may still run. A module of the
// tests' own (module_pin_guest) says on standard output when its kept object goes; a host
// (module_pin_host) loads it and leaves it one way, each in a process of its own.
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct LeaveCase
{
    const char* how;
    std::vector<std::string> lines; // the host's and the module's output, in order
};

void checkCases (const std::vector<LeaveCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        const auto run = testsupport::runProgram (MODULE_PIN_HOST, { MODULE_PIN_GUEST, c.how });
        EXPECT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (testsupport::linesOf (run.out), c.lines) << run.err;
    }
}

TEST (ModulePin, AHostsUnloadGivesBackWhatAModuleNeverPinnedKept)
{
    checkCases ({
        { "unload", { "released", "unloaded" } },
        { "pinned-unload", { "unloaded" } },
    });
}

TEST (ModulePin, TheProcessEndingWithTheModuleLoadedGivesBackNothing)
{
    checkCases ({
        { "exit", { "exiting" } },
        { "return", { "exiting" } },
        { "quick-exit", { "exiting" } },
        { "reload-exit", { "released", "unloaded", "exiting" } }, // only the first load was unloaded
    });
}
} // namespace
