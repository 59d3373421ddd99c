// Sonavel's VST3 and LV2 in Ardour 7, through its headless Lua session tool (ardour7-lua) with the
// dummy audio backend, on a private X display. Ardour is large and not among the setup's packages:
// the tests skip with a message where it is not installed (Debian package ardour).
#include "tests/plugin/PluginHost.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TiedChild.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path luaTool = "/usr/bin/ardour7-lua";
const fs::path vst3Scanner = "/usr/lib/ardour7/ardour-vst3-scanner";

/** A session with one track (flexible I/O, as a script makes it) and Sonavel on it; prints the
    plug-in's controls, then waits `hold` seconds with the session running before it closes. */
std::string sessionScript (const plugintest::Bundle& bundle, const fs::path& session, int holdSeconds)
{
    const bool lv2 = ! bundle.lv2Uri.empty();
    return "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
           "AudioEngine:set_sample_rate (48000)\n"
           "AudioEngine:start (false)\n"
           "create_session (\"" + session.string() + "\", \"sonavel\", 48000)\n"
           "local track = Session:new_audio_track (2, 2, nil, 1, \"t\", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()\n"
           "local plugin = ARDOUR.LuaAPI.new_plugin (Session, \"" + (lv2 ? bundle.lv2Uri : std::string ("Sonavel")) + "\", "
           + (lv2 ? "ARDOUR.PluginType.LV2" : "ARDOUR.PluginType.VST3") + ", \"\")\n"
           "assert (not plugin:isnil (), \"no Sonavel\")\n"
           "track:add_processor_by_index (plugin, 0, nil, true)\n"
           "local insert = plugin:to_insert ():to_automatable ()\n"
           "for parameter in insert:all_automatable_params ():iter () do\n"
           "  local control = insert:automation_control (parameter, false)\n"
           "  if not control:isnil () then print (\"control \" .. control:name () .. \" \" .. control:get_value ()) end\n"
           "end\n"
           "io.stdout:flush ()\n"
           "ARDOUR.LuaAPI.usleep (" + std::to_string (holdSeconds) + " * 1000000)\n"
           "close_session ()\n"
           "print (\"closed\")\n"
           "quit ()\n";
}

class ArdourHostTest : public ::testing::TestWithParam<plugintest::Bundle>
{
protected:
    void SetUp() override
    {
        if (! fs::exists (luaTool) || ! fs::exists (vst3Scanner))
            GTEST_SKIP() << "Ardour's Lua session tool is not installed (Debian package ardour)";
        // Ardour finds a user's VST3 plug-ins in ~/.vst3 once its scanner has described them.
        const auto home = fs::path (std::getenv ("HOME"));
        fs::create_directories (home / ".vst3");
        fs::remove (home / ".vst3" / "Sonavel.vst3");
        fs::create_directory_symlink (plugintest::vst3Bundle().path, home / ".vst3" / "Sonavel.vst3");
        environment.set ("LD_LIBRARY_PATH", "/usr/lib/ardour7");
        const auto scan = testsupport::runProgram (vst3Scanner.string(), { "-f", "-q", (home / ".vst3" / "Sonavel.vst3").string() });
        environment.set ("LD_LIBRARY_PATH", std::nullopt);
        ASSERT_EQ (scan.status, 0) << scan.err;
        environment.set ("LV2_PATH", fs::path (plugintest::lv2Bundle().path).parent_path().string());
    }

    /** Runs the script in the Lua tool with DISPLAY set to `display`; when `stopDisplay` is given it
        is called once the plug-in's controls are out. Returns how the tool ended and what it
        printed. */
    testsupport::ProgramRun runSession (const std::string& script, const std::function<void()>& stopDisplay = {})
    {
        const auto scriptFile = folder.path() / fs::path ("session.lua");
        std::ofstream (scriptFile) << script;
        const auto log = folder.path() / fs::path ("session.log");
        const pid_t child = testsupport::spawnTiedChild ({ luaTool.string(), scriptFile.string() }, testsupport::currentEnvironment(),
                                                         { { -1, "/dev/null", O_RDONLY }, { -1, log.string(), O_WRONLY | O_CREAT | O_TRUNC }, { 1 } });
        testsupport::ProgramRun run;
        if (child < 0)
            return run;

        const auto output = [&] {
            std::ifstream in (log);
            return std::string { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        };
        int status = 0;
        bool stopped = false;
        for (const auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;)
        {
            if (::waitpid (child, &status, WNOHANG) == child)
            {
                run.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                run.out = output();
                return run;
            }
            if (stopDisplay && ! stopped && output().find ("control") != std::string::npos)
            {
                stopDisplay();
                stopped = true;
            }
            std::this_thread::sleep_for (50ms);
        }
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
        run.out = output() + "\n(killed after two minutes)";
        return run;
    }

    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder folder;
};

INSTANTIATE_TEST_SUITE_P (Formats, ArdourHostTest, ::testing::Values (plugintest::vst3Bundle(), plugintest::lv2Bundle()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_P (ArdourHostTest, TheSessionOutlivesTheXServerThePlugInConnectedToAndClosesCleanly)
{
    auto display = std::make_unique<testsupport::XvfbDisplay>();
    if (! display->available())
        GTEST_SKIP() << display->whyNot();
    environment.set ("DISPLAY", display->display());
    const auto run = runSession (sessionScript (GetParam(), folder.path() / fs::path ("session"), 3), [&] { display.reset(); });
    EXPECT_EQ (run.status, 0) << run.out;
    EXPECT_NE (run.out.find ("closed"), std::string::npos) << run.out;
}

TEST_P (ArdourHostTest, TheVst3sControlsShowThePlugInsValues)
{
    // Ardour 7 shows an LV2 property only once Ardour has set it itself; the README sends Ardour
    // users to the VST3 for that reason.
    if (! GetParam().lv2Uri.empty())
        GTEST_SKIP() << "Ardour 7 shows LV2 properties only as it set them";
    const auto run = runSession (sessionScript (GetParam(), folder.path() / fs::path ("session"), 0));
    ASSERT_EQ (run.status, 0) << run.out;
    // Normalised values: "Vocals Mix" at its default 11 % and the output limiter on.
    std::map<std::string, double> values; // "control <name> <value>", the name may hold blanks
    for (const auto& line : testsupport::linesOf (run.out))
        if (line.rfind ("control ", 0) == 0 && line.find_last_of (' ') > 8)
            values[line.substr (8, line.find_last_of (' ') - 8)] = std::stod (line.substr (line.find_last_of (' ') + 1));
    ASSERT_EQ (values.count ("Vocals Mix"), 1u) << run.out;
    EXPECT_NEAR (values["Vocals Mix"], 0.3865, 1e-3);
    EXPECT_EQ (values["Output limiter"], 1.0);
}

} // namespace
