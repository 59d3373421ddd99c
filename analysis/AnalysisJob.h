#pragma once

#include "analysis/EngineProcess.h"
#include "analysis/EngineProgress.h"
#include "analysis/HeadTailLog.h"
#include "analysis/ProcessOptions.h"
#include "platform/OwnFolder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rev
{

/** Runs sonavel_engine once for one analysis folder and one set of processing options, on a thread
    of its own ("Sonavel analysis"), and hands the outcome to its owner on the message thread.

    The folder holds "source.wav" before the job starts; the application reaches it from its cache
    root down, every folder as itself (AnalysisCache::openFolder), and a folder that cannot be reached
    so fails the run (error 203) before the engine starts; the engine writes its part files and
    "meta.json" beside it, every output line goes to "engine.log", and a first attempt that failed
    on the engine's own device choice is retried once with the CPU forced (its log kept as
    "engine.first.log"; "engineCpuOnly" then remembers for seven days that this engine build needs
    the CPU). Every failure becomes a sentence with an error code (101 missing, 102 couldn't start,
    103 the engine reported an error, 104 stopped unexpectedly, 110 stopped responding, 111 a line
    of output too long to read, 112 the job's own thread failed, out of memory for one).

    What the engine prints costs bounded memory and disk: a line is read up to
    EngineProcess::maxLineBytes (a longer one ends the run), and "engine.log" keeps its first and its
    last logHeadBytes and logTailBytes (HeadTailLog).

    Owner protocol (message thread): construct; set estimateSeconds and prior from the speed model
    when it has an estimate; set startMs to the millisecond counter; startThread at low priority.
    The owner may call cancel and watchdog at any time and destroy the job at any time; the
    destructor cancels and stops the thread (waiting up to 10 s). Exactly one Result is delivered
    per run, unless the job is destroyed first.

    Threads: run and the engine reader on the job's thread; cancel, watchdog, the progress accessors
    and stage on the message thread (any thread is safe). The engine process is only waited on or
    signalled under its own lock, so a process id that was already collected is never signalled. */
class AnalysisJob : public juce::Thread
{
public:
    struct Result
    {
        bool ok = false;          // the engine printed "done" and "meta.json" is a file in the folder
        bool cancelled = false;   // the run ended because the owner cancelled it
        juce::String message;     // failure sentence with " (error N)"; empty on success and cancel
        juce::File folder;
        double seconds = 0.0;     // run start to the end of the engine (both attempts); 0 when it never started or was cancelled
    };

    struct EngineLookup
    {
        juce::StringArray command;  // the engine's path, or empty
        juce::String error;         // the failure message (error 101), empty when found
    };

    using ResultCallback = std::function<void (const Result&)>;

    /** Does not start the thread. `onResult` may be empty. */
    AnalysisJob (const juce::File& folder, const ProcessOptions& options, ResultCallback onResult);
    ~AnalysisJob() override;

    // Set by the owner before it starts the thread.
    juce::String prior;             // passed as "--prior" when not empty
    double estimateSeconds = -1.0;  // the owner's estimate of the whole run; -1 = none
    std::uint32_t startMs = 0;      // millisecond counter when the owner started the job; 0 = not set

    const juce::File folder;
    const ProcessOptions options;

    std::atomic<std::uint32_t> lastOutputMs { 0 };  // counter at the engine's last event line; 0 = not set
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> stalled { false };

    /** Cancels the run: the engine is collected or killed and the thread asked to exit; the result
        then arrives as cancelled, also when the engine had not started yet. */
    void cancel();

    /** The stall check of the owner's timer: when the run is under way (thread running, not
        cancelled, not already stalled, some output time noted) and the engine has printed no event
        line for `timeoutSeconds` (bytes without a line feed, and lines that are not events, do not
        count), marks the run stalled, collects or kills the engine and writes diagnostic record 523.
        The run then fails with error 110. True when it marked the run.

        A run whose thread has ended without delivering its result (it died) is ended here instead:
        the engine is collected or killed and the result fails with error 112. */
    bool watchdog (double timeoutSeconds);

    /** The installed engine: $SONAVEL_ENGINE when set (a relative value counts from the working
        folder), then "Engine/sonavel_engine" in the machine-wide support folder, then in the
        user's; the first that exists and is not a folder. */
    static EngineLookup findEngine();

    /** True while "engineCpuOnly" names the installed engine's build and has not expired. */
    static bool cpuOnlyApplies();

    /** The engine arguments of one run, without "--device": the program, "--input", "--out", the
        mode and parts, "--strength", and "--prior" when `prior` is not empty. */
    static juce::StringArray engineCommand (const juce::String& program, const juce::File& folder,
                                            const ProcessOptions& options, const juce::String& prior);

    /** The label the views show for an engine stage word. */
    static juce::String stageLabel (const juce::String& stageWord);

    /** 32-bit FNV-1a of the text's UTF-8 bytes; 0 for an empty text, 2 for a hash below 3. */
    static std::uint32_t textHash (const juce::String& text);

    /** Smoothed remaining seconds, or -1 when the engine has reported none. */
    double estimateRemaining();

    /** The progress fraction to display, 0 to 1. */
    float smoothedProgress();

    /** The engine's fraction, never lowered; 1 after a successful run. */
    float progress() const { return progressState.fraction(); }

    /** The engine's last stage word ("start" before any). */
    juce::String stage() const;

    /** Called with each line the engine prints before it is handled, on the job's thread. Seam for
        tests: what it throws ends the run as a failing allocation would. */
    std::function<void (const std::string&)> onLineForTesting;

    static constexpr std::size_t logHeadBytes = 1 << 20;
    static constexpr std::size_t logTailBytes = 1 << 20;

    static constexpr const char* cpuOnlyKey = "engineCpuOnly";
    static constexpr std::int64_t cpuOnlyPeriodMs = 604800000;  // 7 days

private:
    struct Attempt
    {
        juce::String errorText;
        bool done = false;
        bool deviceFailure = false;
        bool lineTooLong = false;
    };

    void run() override;
    void runJob();
    void failByException (const juce::String& sentence);
    bool runEngine (const juce::StringArray& command, Result& result, Attempt& attempt);
    void handleLine (const std::string& bytes, Attempt& attempt);
    void appendLogLine (const juce::String& text);
    void appendToLog (const std::string& bytes);
    void finish (Result result);
    void logOutcome (double startedMs, int outcome, int code, int exitCode, const juce::String& errorText);
    void deleteOutputs();
    void rememberCpuOnly();

    ResultCallback onResult;
    // The analysis folder, opened from its cache root down when the run starts (job thread only).
    platform::OwnFolder opened;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    EngineProcess engine;
    EngineProgress progressState;
    HeadTailLog engineLog { logHeadBytes, logTailBytes };
    std::atomic<bool> resultPosted { false };
    juce::CriticalSection stageLock;
    juce::String stageWord { "start" };
};

} // namespace rev
