/*
 * These tests start the probe program through childproc::spawn and check what the Child handle
 * reports about it. The usual path is spawn, read stdoutFd to its end, waitFor, look at the exit
 * state, then reapOrKill, which must come last because it resets the handle. The tests of hanging
 * children skip the reading, since that output never ends. Descriptor counts and pids taken along
 * the way show whether anything is left behind.
 */
#include "app/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace rev;
using namespace std::chrono;

namespace
{
juce::StringArray probe (std::initializer_list<const char*> arguments)
{
    // Element 0 is the program itself, so the probe finds its mode in argv[1].
    juce::StringArray list { SONAVEL_CHILD_PROBE };
    for (const auto* a : arguments)
        list.add (juce::String::fromUTF8 (a));
    return list;
}

std::string readToEnd (int fd)
{
    std::string text;
    char buffer[4096];
    // A pipe reports its end only once all its writing ends are closed, so this blocks until the
    // child has ended. It must not be used on a child that hangs.
    for (ssize_t n; (n = ::read (fd, buffer, sizeof buffer)) > 0;)
        text.append (buffer, static_cast<size_t> (n));
    return text;
}

int openDescriptorCount()
{
    int count = 0;
    // The iterator's own descriptor is counted too. It is there in each call, so only differences
    // between two counts mean anything.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++count;
    return count;
}

bool processExists (int pid)
{
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists, so
    // false means that the child was also collected.
    return ::kill (pid, 0) == 0 || errno != ESRCH;
}

/** Runs the probe to its end and returns its output, collected. */
std::string runToEnd (childproc::Child& child, const juce::StringArray& arguments)
{
    EXPECT_TRUE (childproc::spawn (child, arguments));
    // Reading comes before waiting: a child that fills the pipe blocks in its write and would not
    // end while nobody reads.
    auto output = readToEnd (child.stdoutFd);
    EXPECT_TRUE (childproc::waitFor (child));
    return output;
}
} // namespace

TEST (ChildProcess, StartsNothingWithoutArguments)
{
    childproc::Child child;
    EXPECT_FALSE (childproc::spawn (child, {}));
    EXPECT_EQ (child.pid, -1);
    EXPECT_EQ (child.stdoutFd, -1);
}

TEST (ChildProcess, AProgramThatCannotStartLeavesNoDescriptorOpen)
{
    const auto before = openDescriptorCount();
    // A missing file, a name without a slash, a file that is normally not executable, and a
    // folder.
    for (const char* program : { "/nonexistent/program", "relative-program-name", "/etc/hostname", "/tmp" })
    {
        SCOPED_TRACE (program);
        childproc::Child child;
        EXPECT_FALSE (childproc::spawn (child, { program }));
        EXPECT_EQ (child.pid, -1);
        EXPECT_EQ (child.stdoutFd, -1);
    }
    EXPECT_EQ (openDescriptorCount(), before);
}

TEST (ChildProcess, ReadsWhatTheChildPrintsAndHowItEnded)
{
    struct Case { const char* name; juce::StringArray arguments; std::string output; bool clean; int exitCode; int signal; };
    const Case cases[] = {
        { "prints", probe ({ "print", "hello", "second line" }), "hello\nsecond line\n", true, 0, 0 },
        { "arguments pass untouched, no shell", probe ({ "print", "a b; echo $HOME > x", "'q' \"w\" `e` *" }), "a b; echo $HOME > x\n'q' \"w\" `e` *\n", true, 0, 0 },
        { "exit status", probe ({ "exit", "3" }), "", false, 3, 0 },
        { "killed by a signal is no clean exit", probe ({ "signal" }), "", false, -1, SIGTERM },
        { "standard input is at its end", probe ({ "stdin" }), "0\n", true, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        childproc::Child child;
        EXPECT_EQ (runToEnd (child, c.arguments), c.output);
        EXPECT_TRUE (child.reaped);
        // Clean needs both halves: "exit 3" ends normally but with status 3, and SIGTERM gives no
        // exit status at all, so exitCode is -1.
        EXPECT_EQ (child.exitedNormally() && child.exitCode() == 0, c.clean);
        if (c.signal == 0)
            EXPECT_EQ (child.exitCode(), c.exitCode);
        else
            EXPECT_EQ (child.exitCode(), -1);
        EXPECT_EQ (child.terminatingSignal(), c.signal);
        childproc::reapOrKill (child);
        EXPECT_EQ (child.pid, -1);
    }
}

TEST (ChildProcess, TheChildInheritsOnlyItsPipeAndTheStandardDescriptors)
{
    // A descriptor opened without close-on-exec, as other code in the process may do.
    const int leaky = ::open ("/dev/null", O_RDONLY);
    // A number below 3 would be a standard descriptor, which the child is meant to have, and the
    // test would prove nothing.
    ASSERT_GE (leaky, 3);
    childproc::Child child;
    // The probe leaves out the descriptor it lists the folder with. The pipe is its descriptor 1,
    // so a second copy of the pipe or the leaky descriptor would show up as a further number.
    EXPECT_EQ (runToEnd (child, probe ({ "fds" })), "0 1 2\n");
    childproc::reapOrKill (child);
    ::close (leaky);
}

TEST (ChildProcess, AHangingChildIsKilledAndCollected)
{
    childproc::Child child;
    ASSERT_TRUE (childproc::spawn (child, probe ({ "hang" })));
    // Kept aside because reapOrKill sets the handle's pid to -1.
    const auto pid = child.pid;
    const auto descriptorsWithChild = openDescriptorCount();

    EXPECT_FALSE (childproc::waitFor (child, 100));
    childproc::reapOrKill (child);

    EXPECT_EQ (child.pid, -1);
    EXPECT_EQ (child.stdoutFd, -1);
    EXPECT_FALSE (child.reaped);
    // The first count was taken with the read end of the pipe open; closing that one makes the
    // difference.
    EXPECT_EQ (openDescriptorCount(), descriptorsWithChild - 1);
    EXPECT_FALSE (processExists (pid)); // not even a zombie is left
}

TEST (ChildProcess, WaitingGivesUpAfterItsTimeOut)
{
    childproc::Child child;
    ASSERT_TRUE (childproc::spawn (child, probe ({ "hang" })));
    const auto start = steady_clock::now();
    EXPECT_FALSE (childproc::waitFor (child, 200));
    const auto waited = steady_clock::now() - start;
    // The lower bound leaves 5 ms for rounding; the upper one leaves room for a busy machine yet
    // stays far below the default wait of five seconds.
    EXPECT_GE (waited, milliseconds (195));
    EXPECT_LT (waited, milliseconds (1000));
    childproc::reapOrKill (child);
}

TEST (ChildProcess, SpawningOverARunningChildKillsItFirst)
{
    childproc::Child child;
    ASSERT_TRUE (childproc::spawn (child, probe ({ "hang" })));
    const auto first = child.pid;
    // The handle still holds the hanging child here, so this spawn has to get rid of it before it
    // stores the new pid and pipe.
    EXPECT_EQ (runToEnd (child, probe ({ "print", "next" })), "next\n");
    EXPECT_NE (child.pid, first);
    EXPECT_FALSE (processExists (first));
    childproc::reapOrKill (child);
}

TEST (ChildProcess, ReapOrKillOnACollectedChildOnlyClosesAndResets)
{
    childproc::Child child;
    runToEnd (child, probe ({ "print", "x" }));
    ASSERT_TRUE (child.reaped);
    childproc::reapOrKill (child);
    EXPECT_EQ (child.pid, -1);
    EXPECT_EQ (child.stdoutFd, -1);
    EXPECT_EQ (child.status, 0);
    EXPECT_FALSE (child.reaped);

    childproc::reapOrKill (child); // and on an empty handle nothing happens
    // With no child there is nothing to wait for, which counts as success.
    EXPECT_TRUE (childproc::waitFor (child));
}
