#pragma once

#include "app/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rev
{

/** One run of sonavel_engine as a child process, with the lock that serialises starting, polling,
    killing and collecting it. The analysis job and the speed test each own one.

    Every wait on the process and every signal sent to it happens under `lock`, and a collected
    process is never signalled: its id may already belong to another process. So the reading thread,
    a watchdog and a cancel on other threads may all act on it at any time. Reading the output needs
    no lock. The lock is recursive; callers may hold it around start to make a cancel check and the
    start one step. */
class EngineProcess
{
public:
    EngineProcess() = default;
    ~EngineProcess();

    EngineProcess (const EngineProcess&) = delete;
    EngineProcess& operator= (const EngineProcess&) = delete;

    /** Starts `command` (absolute program path first, then the arguments; no shell) with the
        application's environment and a pipe on its standard output, after releasing any earlier
        process. False when it cannot be started. */
    bool start (const juce::StringArray& command);

    enum class Poll
    {
        running,
        ended,   // collected now or earlier, or nothing is attached
        failed   // the wait call failed
    };

    /** One wait that does not block. */
    Poll poll();

    /** Collects the process if it has ended, else sends it SIGKILL. Nothing for a process that was
        already collected or when none is attached. */
    void reapOrKill();

    /** Polls every 5 ms for at most `timeoutMs`; true when nothing is left to wait for. */
    bool waitForExit (std::uint32_t timeoutMs);

    /** The exit status of a process that exited normally; 128 + the signal's number for one that a
        signal ended (as a shell reports it); 0 for one that was not collected. */
    int exitCode();

    /** Kills the process if it still runs, closes the pipe and empties the handle. */
    void release();

    /** Id of the process; -1 when none has been started. */
    std::int32_t pid();

    enum class ReadEnd
    {
        ended,        // the output ended and the process was collected (or its wait failed)
        stopped,      // `stopRequested` returned true
        timedOut,     // the deadline passed
        lineTooLong   // a line grew past maxLineBytes without its line feed
    };

    /** The longest line readLines holds, line feed excluded: no event of the engine comes near it. */
    static constexpr std::size_t maxLineBytes = 1 << 20;

    /** What becomes of bytes after the last line feed when the output ends. */
    enum class LastLine
    {
        drop,
        deliver  // handed to onLine as a line of its own, unless empty
    };

    /** Reads the standard output until it has ended and the process has exited (polling every 5 ms
        for a process that closed its output but runs on), until `stopRequested` returns true
        (checked at least every 50 ms, also while the process prints nothing), until `timeoutMs`
        has passed since the call, or until a line outgrows maxLineBytes (the process is then left
        as it is: the caller ends it). Each complete line, without its line feed, goes to `onLine`;
        at most maxLineBytes are held for the line being read, so no output can make it grow
        further. */
    ReadEnd readLines (const std::function<void (const std::string&)>& onLine,
                       const std::function<bool()>& stopRequested,
                       std::optional<std::uint32_t> timeoutMs = std::nullopt,
                       LastLine lastLine = LastLine::drop);

    /** Serialises starting with cancelling and killing. */
    juce::CriticalSection lock;

private:
    childproc::Child child;
};

} // namespace rev
