// Sonavel's LV2 in jalv's console host, which asks for no editor, on a JACK server of its own
// (dummy driver) and a private X display, as a console session or a batch render runs it; and the
// same under valgrind's memcheck. Skipped with a message where jalv, jackd or valgrind is not
// installed (Debian packages jalv, jackd2, valgrind) or where the JACK server cannot start.
#include "tests/plugin/JackServer.h"
#include "tests/plugin/PluginHost.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/XvfbDisplay.h"

#include "platform/ProgramSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::BackgroundProgram;
using plugintest::JackServer;

/** jalv, and what runs it with its output line by line and looks at the JACK server. */
struct ConsoleTools
{
    std::string jalv = rev::platform::findOnPath ("jalv").string();
    std::string jackLsp = rev::platform::findOnPath ("jack_lsp").string();
    std::string stdbuf = rev::platform::findOnPath ("stdbuf").string(); // coreutils

    bool installed() const { return ! jalv.empty() && ! jackLsp.empty() && ! stdbuf.empty(); }

    /** Whether the plug-in's ports are on the server: jalv registers them once it has made the
        plug-in, whose display is guarded from then on. */
    bool pluginRuns (const JackServer& jack) const
    {
        return testsupport::runProgram (jackLsp, { "-s", jack.name(), "Sonavel:" }).out.find ("Sonavel:") != std::string::npos;
    }

    /** jalv with Sonavel's LV2 on `jack`, its output in `log`; `wrapper` (a program and its
        arguments) runs it when given. */
    std::unique_ptr<BackgroundProgram> startJalv (const JackServer& jack, const std::string& display, const fs::path& log,
                                                  const std::vector<std::string>& wrapper = {}) const
    {
        const auto lv2 = plugintest::lv2Bundle();
        std::vector<std::string> arguments { "-oL" };
        arguments.insert (arguments.end(), wrapper.begin(), wrapper.end());
        arguments.insert (arguments.end(), { jalv, lv2.lv2Uri });
        return std::make_unique<BackgroundProgram> (stdbuf, arguments,
                                                    std::vector<std::string> { "DISPLAY=" + display, "JACK_DEFAULT_SERVER=" + jack.name(),
                                                                               "LV2_PATH=" + fs::path (lv2.path).parent_path().string() },
                                                    log);
    }
};

#define SKIP_WITHOUT_CONSOLE_HOST(tools, display, jack) \
    if (! (tools).installed()) \
        GTEST_SKIP() << "jalv or jackd is not installed (Debian packages jalv, jackd2)"; \
    if (! (display)->available()) \
        GTEST_SKIP() << (display)->whyNot(); \
    if (! (jack).running()) \
        GTEST_SKIP() << (jack).whyNot()

TEST (ConsoleHostTest, JalvWithoutAnEditorOutlivesTheXServerThePlugInConnectedTo)
{
    const ConsoleTools tools;
    auto display = std::make_unique<testsupport::XvfbDisplay>();
    const testsupport::TemporaryFolder folder;
    JackServer jack (folder.path());
    SKIP_WITHOUT_CONSOLE_HOST (tools, display, jack);

    // Loaded, run and unloaded once with the display, then again to lose it.
    for (const bool loseDisplay : { false, true })
    {
        SCOPED_TRACE (loseDisplay ? "losing the display" : "keeping the display");
        auto host = tools.startJalv (jack, display->display(), fs::path (folder.path()) / "jalv.log");
        ASSERT_TRUE (host->started());
        ASSERT_TRUE (testsupport::waitUntil ([&] { return tools.pluginRuns (jack) || host->exitStatus (0ms); }, 60s)) << host->output();
        ASSERT_FALSE (host->exitStatus (500ms)) << host->output();

        if (loseDisplay)
        {
            display.reset(); // the X server stops
            EXPECT_FALSE (host->exitStatus (3s)) << "the host ended with the X server:\n" << host->output();
        }
        host->closeInput();
        const auto status = host->exitStatus (20s);
        ASSERT_TRUE (status.has_value()) << host->output();
        EXPECT_EQ (*status, 0) << host->output();
    }

    jack.stop();
    EXPECT_FALSE (JackServer::registryNames (jack.name())) << "the server's entry stayed in JACK's registry";
}

TEST (ConsoleHostTest, JalvRunsTheLv2UnderMemcheckWithoutAnError)
{
    const auto valgrind = rev::platform::findOnPath ("valgrind").string();
    if (valgrind.empty())
        GTEST_SKIP() << "valgrind is not installed (Debian package valgrind)";
    const ConsoleTools tools;
    auto display = std::make_unique<testsupport::XvfbDisplay>();
    const testsupport::TemporaryFolder folder;
    JackServer jack (folder.path());
    SKIP_WITHOUT_CONSOLE_HOST (tools, display, jack);

    const auto log = fs::path (folder.path()) / "memcheck.log";
    auto host = tools.startJalv (jack, display->display(), fs::path (folder.path()) / "jalv.log",
                                 { valgrind, "--tool=memcheck", "--leak-check=full", "--error-exitcode=99",
                                   "--log-file=" + log.string(), "--suppressions=" SONAVEL_MEMCHECK_SUPPRESSIONS });
    ASSERT_TRUE (host->started());
    ASSERT_TRUE (testsupport::waitUntil ([&] { return tools.pluginRuns (jack) || host->exitStatus (0ms); }, 300s)) << host->output();
    // The plug-in plays at the server's pace for a while before jalv quits and unloads it.
    EXPECT_FALSE (host->exitStatus (2s)) << host->output();
    host->closeInput();
    const auto status = host->exitStatus (300s);
    const auto report = BackgroundProgram::readFile (log);
    ASSERT_TRUE (status.has_value()) << host->output() << report;
    EXPECT_EQ (*status, 0) << host->output() << report;
    EXPECT_TRUE (std::regex_search (report, std::regex ("ERROR SUMMARY: 0 errors"))) << report;
}

} // namespace
