// Sonavel's LV2 in jalv's console host, which asks for no editor, on a JACK server of its own
// (dummy driver) and a private X display, as a console session or a batch render runs it. Skipped
// with a message where jalv or jackd is not installed (Debian packages jalv, jackd2).
#include "tests/plugin/PluginHost.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/XvfbDisplay.h"

#include "platform/ProgramSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/** A program started in the background with extra environment variables, its standard input on a
    pipe that stays open until closeInput, its output and errors in a file. Asked to end (SIGTERM),
    then killed, and reaped when the object goes, unless it has ended. */
class BackgroundProgram
{
public:
    BackgroundProgram (const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const fs::path& logFile)
        : log (logFile)
    {
        int input[2];
        if (::pipe2 (input, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
        posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        std::vector<std::string> args { program };
        args.insert (args.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env (environment);
        for (char** variable = environ; *variable != nullptr; ++variable)
            env.emplace_back (*variable); // the first of two equal names wins
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        pid_t child = -1;
        if (::posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
            pid = child;
        posix_spawn_file_actions_destroy (&actions);
        ::close (input[0]);
        inputFd = input[1];
    }

    ~BackgroundProgram()
    {
        closeInput();
        if (pid <= 0 || exitStatus (0ms))
            return;
        // A JACK server killed outright leaves its entry in the machine-wide server registry in
        // /dev/shm, which holds eight; asked to end, it takes its entry out.
        ::kill (pid, SIGTERM);
        if (exitStatus (5s))
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }

    bool started() const { return pid > 0; }

    /** Ends standard input (a console host takes that as its cue to quit). */
    void closeInput()
    {
        if (inputFd >= 0)
            ::close (inputFd);
        inputFd = -1;
    }

    /** The exit status (or 128 + signal) once the program has ended, waiting at most `timeout`. */
    std::optional<int> exitStatus (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (! ended)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
                ended = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for (20ms);
        }
        return ended;
    }

    std::string output() const
    {
        std::ifstream in (log);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

private:
    fs::path log;
    pid_t pid = -1;
    int inputFd = -1;
    std::optional<int> ended;
};

/** Waits up to `timeout` for `ready`, checking every 50 ms. */
template <typename Condition>
bool waitFor (Condition ready, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! ready())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (50ms);
    }
    return true;
}

TEST (ConsoleHostTest, JalvWithoutAnEditorOutlivesTheXServerThePlugInConnectedTo)
{
    const auto jalv = rev::platform::findOnPath ("jalv").string();
    const auto jackd = rev::platform::findOnPath ("jackd").string();
    const auto jackLsp = rev::platform::findOnPath ("jack_lsp").string();
    const auto stdbuf = rev::platform::findOnPath ("stdbuf").string(); // coreutils
    if (jalv.empty() || jackd.empty() || jackLsp.empty() || stdbuf.empty())
        GTEST_SKIP() << "jalv or jackd is not installed (Debian packages jalv, jackd2)";
    auto display = std::make_unique<testsupport::XvfbDisplay>();
    if (! display->available())
        GTEST_SKIP() << display->whyNot();

    const auto folder = fs::temp_directory_path() / ("sonavel-console-host-" + std::to_string (::getpid()));
    fs::create_directories (folder);
    // One name for every run: a run that was killed leaves its server's registry entry behind, and
    // JACK reclaims a dead server's entry only for a server of the same name.
    const std::string server = "sonavel-console-test";
    // The server accepts clients once its socket is there (a killed run's socket goes first).
    const auto socket = fs::path ("/dev/shm") / ("jack_" + server + "_" + std::to_string (::getuid()) + "_0");
    std::error_code ignored;
    fs::remove (socket, ignored);
    BackgroundProgram jack (jackd, { "-n", server, "-d", "dummy", "-r", "48000", "-p", "256" },
                            { "JACK_NO_AUDIO_RESERVATION=1" }, folder / "jackd.log");
    ASSERT_TRUE (jack.started());
    ASSERT_TRUE (waitFor ([&] { return fs::exists (socket) || jack.exitStatus (0ms).has_value(); }, 20s) && ! jack.exitStatus (0ms))
        << jack.output();

    const auto lv2 = plugintest::lv2Bundle();
    // jalv's output goes to a file; line by line, so that the test sees the plug-in start.
    BackgroundProgram host (stdbuf, { "-oL", jalv, lv2.lv2Uri },
                            { "DISPLAY=" + display->display(), "JACK_DEFAULT_SERVER=" + server,
                              "LV2_PATH=" + fs::path (lv2.path).parent_path().string() },
                            folder / "jalv.log");
    ASSERT_TRUE (host.started());
    // jalv registers the plug-in's ports once it has made the plug-in, whose display is guarded from
    // then on; before that, an X server that stops would only race the plug-in's start.
    const auto pluginRuns = [&] {
        return testsupport::runProgram (jackLsp, { "-s", server, "Sonavel:" }).out.find ("Sonavel:") != std::string::npos;
    };
    ASSERT_TRUE (waitFor ([&] { return pluginRuns() || host.exitStatus (0ms); }, 60s)) << host.output();
    ASSERT_FALSE (host.exitStatus (500ms)) << host.output();

    display.reset(); // the X server stops
    EXPECT_FALSE (host.exitStatus (3s)) << "the host ended with the X server:\n" << host.output();

    host.closeInput();
    const auto status = host.exitStatus (20s);
    ASSERT_TRUE (status.has_value()) << host.output();
    EXPECT_EQ (*status, 0) << host.output();
    fs::remove_all (folder);
}

} // namespace
