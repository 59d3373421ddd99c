#pragma once

#include "analysis/EngineProcess.h"
#include "analysis/ProcessOptions.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rev
{

/** How fast the installed sonavel_engine runs on this computer, and what that means for the time an
    analysis will take.

    The model (seconds per network window, load and warm-up times, resampling, writing and measuring
    costs, launch time, silent-window shares, learned sustain factors) is measured on a background
    thread, "Sonavel speed test", by running the engine's device probe and then, on a fast enough
    device, its benchmark. It is kept as JSON in the setting "engineSpeed", with the history of
    finished analyses that corrects the estimates. A new engine build, a moved engine, or the start
    or end of the CPU-only period changes the engine stamp and so sends the model back through the
    probe.

    One shared instance per process (instance / releaseInstance). Threads: the message thread calls
    measureIfNeeded, stop, the estimates and recordRun; the measuring thread runs the engine. The
    model lock guards the model and the history and is held only for copies and arithmetic, never
    while an engine runs; the engine's own lock lets stop kill the engine the thread is reading. The
    two are never held together. The first instance call reads the settings and may scan the
    analysis cache on the calling thread. */
class EngineSpeed : public juce::Thread
{
public:
    struct Model
    {
        juce::String stamp;    // engine stamp the model was measured for
        juce::String device;   // compute device as the engine reports it
        juce::String adapter;  // its adapter, trimmed
        std::int32_t sepChunk = 588800;  // window sizes and hops in frames at 44100 Hz
        std::int32_t derChunk = 261120;
        std::int32_t sepHop = 441728;
        std::int32_t derHop = 195968;
        double sepLoad = 0.0;  // seconds
        double sepWarmup = 0.0;
        double sepPerWindow = 0.0;
        double derLoad = 0.0;
        double derWarmup = 0.0;
        double derPerWindow = 0.0;
        double resamplePerMinute = 0.0;
        double writePerPartMinute = 0.0;
        double measurePerPart = 0.0;
        double launch = 0.4;
        double silentMix = 0.12;    // share of silent de-reverb windows, mix runs
        double silentSingle = 0.08; // the same, single-part runs
        double sepSustain = 0.0;    // learned ratio of real to benchmarked window time; 0 = not learned
        double derSustain = 0.0;
        bool valid = false;         // can give estimates; derived, never stored
        bool provisional = false;   // from the device probe, not from a benchmark
    };

    /** One finished analysis. */
    struct Run
    {
        double audio = 0.0;  // seconds of source audio
        double rate = 44100.0;
        std::int32_t parts = 1;
        bool single = false;
        double actual = 0.0; // seconds the analysis took
    };

    static constexpr const char* settingKey = "engineSpeed";

    /** What the setting "engineSpeed" holds. */
    struct Stored
    {
        Model model;
        std::vector<Run> runs;
    };

    /** Reads the text of the setting "engineSpeed": nullopt when it is no JSON object (the defaults
        stand). A number that is missing or no finite number takes the field's default; a run without
        positive audio and actual seconds is left out; `valid` says whether the windows, hops and
        seconds per window make estimates possible. Pure; any thread. */
    static std::optional<Stored> readStored (const juce::String& storedText);

    /** Loads the model and the history from the settings (defaults when absent or unreadable); with
        a valid model also seeds an empty history from the analysis cache and learns missing sustain
        factors from it. Does not start the thread. */
    EngineSpeed();

    /** Stops the thread (killing the engine it runs) and waits up to 5 s. */
    ~EngineSpeed() override;

    /** The shared instance, created on first use. */
    static std::shared_ptr<EngineSpeed> instance();

    /** Drops the shared instance, as the last processor instance goes; the object is destroyed once
        no caller holds it any more. */
    static void releaseInstance();

    /** The installed engine's path, "|", its modification time in ms and "|cpu" while the CPU-only
        setting applies; empty when no engine is found. */
    static juce::String engineStamp();

    /** Starts the measuring thread (low priority) when the model is not valid, was measured for
        another stamp, or is a probe result fast enough to be benchmarked. Returns at once. */
    void measureIfNeeded();

    /** Stops a running measurement: the engine is killed and nothing of the run is stored. Returns
        when the thread has ended or after 3 s. */
    void stop();

    /** Writes the model and the history to the setting "engineSpeed". */
    void save();

    /** The two measuring steps of the thread, on the calling thread: the device probe (fills a
        provisional model) and the benchmark (fills a measured one). True when the model was
        replaced. */
    bool probe();
    bool benchmark();

    /** Estimated seconds of an analysis with `options` of `audioSeconds` of audio at `sampleRate`
        (44100 when unknown), corrected by the history; -1 when there is no estimate. */
    double estimateSeconds (const ProcessOptions& options, double audioSeconds, double sampleRate);

    /** The "--prior" text for the engine; empty when there is no estimate. */
    juce::String describeEstimate (const ProcessOptions& options, double audioSeconds, double sampleRate);

    /** Learns from a finished analysis (its folder's "meta.json" and the seconds the job took) and
        saves. */
    void recordRun (const juce::File& folder, double actualSeconds);

    /** The uncorrected estimate of the current model; -1 without audio or without a valid model. */
    double rawEstimate (std::int32_t parts, bool single, double audioSeconds, double sampleRate);

    /** Sustain learning from a "timing" object of a meta.json. */
    void learnSustain (const juce::var& timing);

    /** The history and sustain learning from the finished results in the analysis cache. */
    void seedHistoryFromCache();
    void learnSustainFromCache();

    /** Keeps the six newest runs of each class (single or mix, by audio length). */
    void trimHistory();

    /** Copies, taken under the model lock. */
    Model currentModel() const;
    std::vector<Run> runs() const;

    /** Test seams: the probe's time limit (15000 ms) and the benchmark's arguments ("--benchmark"). */
    void setProbeLimitMs (std::uint32_t limitMs) { probeLimitMs = limitMs; }
    void setBenchmarkArguments (const juce::StringArray& arguments) { benchmarkArguments = arguments; }

private:
    void run() override;
    double rawEstimateLocked (std::int32_t parts, bool single, double audioSeconds, double sampleRate) const;
    double correctionLocked (double estimate) const;
    void learnSustainLocked (const juce::var& timing);
    void trimHistoryLocked();
    /** Runs the engine with `arguments` after the program (and "--device cpu" while the CPU-only
        setting applies) and returns the first JSON object it printed that is `wanted`; nullopt when
        there was none, it could not be started, a line outgrew the reader's limit or the thread was
        asked to exit. */
    std::optional<juce::var> engineEvent (const juce::StringArray& arguments, std::optional<std::uint32_t> limitMs,
                                          const std::function<bool (const juce::var&)>& wanted);

    juce::CriticalSection modelLock;
    Model model;
    std::vector<Run> history;
    EngineProcess engine;
    std::atomic<std::uint32_t> probeLimitMs { 15000 };
    juce::StringArray benchmarkArguments { "--benchmark" };
};

} // namespace rev
