// Sonavel's LV2 and VST3 leave a host's process as they found it: a plain host of our own
// (plugin_state_host, ProcessStateHost.cpp) records the process-wide state a module can touch, loads
// and unloads the module in one case, and checks that every item is as before, that its own FFTW
// still plans and gives the same values, and that no thread of the module's is left; and a host that
// exits with an instance alive, run under valgrind's memcheck, which must find no error. Each case
// runs in a process of its own, so that a crash fails the case and not the test program.
#include "tests/live/LiveModelFixture.h"
#include "tests/plugin/PluginHost.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ScopedEnvironment.h"

#include "platform/ProgramSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int skipped = 4;

/** The machine-wide Models folder (through XDG_DATA_DIRS) with the Live model, shared by the cases. */
class LiveModelFolder
{
public:
    LiveModelFolder()
    {
        const auto models = fs::path (folder.path()) / "Quorvane Labs" / "Sonavel" / "Models";
        fs::create_directories (models);
        modelmaker::writeLiveModel (livetest::identityDefaultFraming(), (models / "rt.vxm").string());
    }

    const std::string& dataDirs() const { return folder.path(); }

private:
    testsupport::TemporaryFolder folder;
};

struct CaseRun
{
    std::optional<int> status;
    std::string output;
    std::string memcheckReport; // under memcheck only
};

/** Runs one case of the state host with a fresh home and XDG folders (no tuning profile yet); under
    valgrind's memcheck when `valgrind` names it, where an error makes the exit status 99. */
CaseRun runCase (const std::string& format, const std::string& bundle, const std::string& which, const std::string& display,
                 const LiveModelFolder& models, const std::string& valgrind = {})
{
    const testsupport::TemporaryFolder home;
    const auto in = [&] (const char* name) { return (fs::path (home.path()) / name).string(); };
    for (const auto* name : { "config", "data", "cache", "state" })
        fs::create_directories (in (name));
    const auto report = fs::path (home.path()) / "memcheck.log";
    std::vector<std::string> command { PLUGIN_STATE_HOST, format, bundle, which, display };
    if (! valgrind.empty())
        command.insert (command.begin(), { valgrind, "--tool=memcheck", "--error-exitcode=99", "--leak-check=no",
                                           "--log-file=" + report.string(), "--suppressions=" SONAVEL_MEMCHECK_SUPPRESSIONS });
    testsupport::BackgroundProgram host (command.front(), { command.begin() + 1, command.end() },
                                         { "HOME=" + home.path(), "XDG_CONFIG_HOME=" + in ("config"), "XDG_DATA_HOME=" + in ("data"),
                                           "XDG_CACHE_HOME=" + in ("cache"), "XDG_STATE_HOME=" + in ("state"),
                                           "XDG_DATA_DIRS=" + models.dataDirs() },
                                         fs::path (home.path()) / "host.log");
    CaseRun run;
    run.status = host.exitStatus (valgrind.empty() ? 60s : 600s);
    host.stop (1s);
    run.output = host.output();
    run.memcheckReport = testsupport::BackgroundProgram::readFile (report);
    return run;
}

/** Every case for one format: scan, an instance in the default mode, and one with Live on that goes
    while it tunes; each with and without an X display. */
void checkEveryCase (const std::string& format, const std::string& bundle)
{
    const LiveModelFolder models;
    for (const auto* which : { "scan", "default", "live" })
    {
        for (const auto* display : { "none", "display" })
        {
            SCOPED_TRACE (format + " " + which + " " + display);
            const auto run = runCase (format, bundle, which, display, models);
            ASSERT_TRUE (run.status.has_value()) << "the host hung:\n" << run.output;
            if (*run.status == skipped)
            {
                std::printf ("%s", run.output.c_str());
                continue;
            }
            EXPECT_EQ (*run.status, 0) << run.output;
            EXPECT_NE (run.output.find ("the host's FFTW plans"), std::string::npos) << run.output;
        }
    }
}

TEST (PluginLeavesTheHostAsItFoundIt, Lv2InEveryCase)
{
    checkEveryCase ("lv2", plugintest::lv2Bundle().path);
}

TEST (PluginLeavesTheHostAsItFoundIt, Vst3InEveryCase)
{
    checkEveryCase ("vst3", plugintest::vst3Bundle().path);
}

// A host may quit by calling exit() with an instance still alive: the module's threads (rooms,
// capture, the framework's timer, Live, telemetry) and the host's audio thread go on while the
// process's exit handlers run, and one of the host's lingers after the module's static objects have
// gone; every object those threads use must still be there. A race, so each format runs more than
// once.
TEST (PluginLeavesTheHostAsItFoundIt, HostThatExitsWithAnInstanceAliveRunsCleanUnderMemcheck)
{
    const auto valgrind = rev::platform::findOnPath ("valgrind").string();
    if (valgrind.empty())
        GTEST_SKIP() << "valgrind is not installed (Debian package valgrind)";
    constexpr int runsPerFormat = 2;
    const LiveModelFolder models;
    for (const auto& [format, bundle] : { std::pair { "lv2", plugintest::lv2Bundle().path }, std::pair { "vst3", plugintest::vst3Bundle().path } })
    {
        for (int round = 1; round <= runsPerFormat; ++round)
        {
            SCOPED_TRACE (std::string (format) + " run " + std::to_string (round));
            const auto run = runCase (format, bundle, "exit", "display", models, valgrind);
            ASSERT_TRUE (run.status.has_value()) << "the host hung:\n" << run.output << run.memcheckReport;
            if (*run.status == skipped)
                GTEST_SKIP() << run.output;
            EXPECT_EQ (*run.status, 0) << run.output << run.memcheckReport;
            EXPECT_NE (run.output.find ("the host's exit handler lingered"), std::string::npos) << run.output;
            EXPECT_TRUE (std::regex_search (run.memcheckReport, std::regex ("ERROR SUMMARY: 0 errors"))) << run.memcheckReport;
        }
    }
}

} // namespace
