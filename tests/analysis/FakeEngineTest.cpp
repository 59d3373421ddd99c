// The stand-in engine is a shell script, and each command of its body is a process of its own. The
// application ends an engine by killing its process alone; whatever the stand-in started must end
// with it, or it would go on writing into the test's folders after the test has removed them.
#include "app/ChildProcess.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using testsupport::FakeEngine;

/** Whether the process has ended: gone, or a zombie that its new parent has yet to collect. */
bool ended (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    if (! std::getline (stat, text))
        return true;
    const auto nameEnd = text.rfind (')');
    return nameEnd == std::string::npos || nameEnd + 2 >= text.size() || text[nameEnd + 2] == 'Z' || text[nameEnd + 2] == 'X';
}

bool within (std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

std::vector<pid_t> pidsIn (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trim());
    std::vector<pid_t> pids;
    for (const auto& line : lines)
        if (line.isNotEmpty())
            pids.push_back (line.getIntValue());
    return pids;
}
} // namespace

TEST (FakeEngine, NothingItsBodyStartedOutlivesTheRun)
{
    struct Case
    {
        const char* name;
        const char* end;   // how the body ends, when the run is not killed first
        bool killed;
    };
    const Case cases[] = {
        { "killed as the application kills an engine", "sleep 60", true },
        { "ended by itself", "exit 3", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const testsupport::TemporaryFolder temporary;
        const juce::File folder (temporary.path());
        const auto pidFile = folder.getChildFile ("pids");
        ASSERT_TRUE (pidFile.create());
        const auto pids = "'" + pidFile.getFullPathName() + "'";
        // A command of the script's own and one of a background subshell's, each still running.
        const FakeEngine engine (folder.getChildFile ("engine"),
                                 "( sleep 60 & echo $! >> " + pids + "; wait ) &\n"
                                 "echo $! >> " + pids + "\n"
                                 "while [ \"$(wc -l < " + pids + ")\" -lt 2 ]; do sleep 0.01; done\n"
                                 + c.end + "\n");
        rev::childproc::Child run;
        ASSERT_TRUE (rev::childproc::spawn (run, { engine.program().getFullPathName(), "--out", folder.getFullPathName() }));
        ASSERT_TRUE (within (std::chrono::seconds (20), [&] { return pidsIn (pidFile).size() == 2; }));
        if (c.killed)
        {
            rev::childproc::reapOrKill (run);
        }
        else
        {
            ASSERT_TRUE (rev::childproc::waitFor (run, 20000));
            EXPECT_EQ (run.exitCode(), 3);
            rev::childproc::reapOrKill (run);
        }
        const auto started = pidsIn (pidFile);
        EXPECT_TRUE (within (std::chrono::seconds (10), [&] { return std::all_of (started.begin(), started.end(), ended); }));
        for (const auto pid : started)
            if (! ended (pid))
                ::kill (pid, SIGKILL); // a failed run leaves nothing either
    }
}
