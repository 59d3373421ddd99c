#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rev::childproc
{

/** Handle of one child process with a pipe on its standard output, held by value by its owner.

    Use: spawn; read stdoutFd until end of file; waitFor (or one's own polling); read the outcome;
    reapOrKill, which destructors and cancellation call as well. The handle has no lock: an owner
    whose watchdog may kill the child on another thread serialises spawn and reapOrKill with a
    mutex of its own. The owner closes nothing itself; only reapOrKill closes stdoutFd.

    Empty: pid -1. Running: after a successful spawn. Reaped: once a wait collected the child (its pid
    is then neither waited on nor signalled again). Empty again after reapOrKill. */
struct Child
{
    std::int32_t pid = -1;
    std::int32_t stdoutFd = -1;  // read end of the output pipe; blocking
    std::int32_t status = 0;     // the wait status word; 0 until the child has been collected
    bool reaped = false;

    /** True when the child was collected and ended through exit; a child that a signal ended, or
        one that was not collected, never counts as a clean exit. */
    bool exitedNormally() const;

    /** The exit code when exitedNormally, else -1. */
    int exitCode() const;

    /** The number of the signal that ended the collected child, else 0. */
    int terminatingSignal() const;
};

/** Where a child's standard error goes: the application's own, or nowhere ("/dev/null"). */
enum class ErrorOutput
{
    shared,
    discarded
};

/** Starts a program. `arguments` holds the program's absolute path (used as it is, no search along
    PATH, no shell) and then its arguments. The child gets the application's environment, standard
    input at end of file, standard output on a pipe whose read end is stdoutFd, and standard error
    as `errors` says; it inherits no other descriptor. A child the handle still holds is reaped or
    killed first. Returns false, with the handle empty and no descriptor left open, when the list is
    empty or the program cannot be started. */
bool spawn (Child& child, const juce::StringArray& arguments, ErrorOutput errors = ErrorOutput::shared);

/** Collects the child if it has ended, otherwise kills it (SIGKILL) and collects it once it is gone
    (waiting at most reapAfterKillMs); closes stdoutFd and empties the handle. Safe on an empty
    handle. */
void reapOrKill (Child& child);

/** Waits at most `timeoutMs` for the child to end, polling every 5 ms. True when nothing is left to
    wait for (the child was collected, none is attached, or the wait call failed), false on
    time-out. */
bool waitFor (Child& child, std::uint32_t timeoutMs = 5000);

constexpr int reapAfterKillMs = 1000;

} // namespace rev::childproc
