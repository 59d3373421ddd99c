#pragma once

#include "engine/Args.h"
#include "engine/PartList.h"
#include "engine/ProgressPlan.h"
#include "engine/TimingModel.h"
#include "rvb/SoundUnit.h"
#include "rvb/signal/RoomMeasure.h"
#include "rvb/signal/Stereo.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rvb { class Resampler; }

namespace engine
{

/** What one part writer task hands back. */
struct PartDone
{
    rvb::RoomMeasure room;
    double measureSeconds = 0.0;  // forming the 44.1 kHz room signal and measuring it
    double writeSeconds = 0.0;    // from the end of the wait for the back-conversion to both files written
};

/** The figures the separation stage leaves for "meta.json"; all 0 in single mode. */
struct SeparationFigures
{
    double loadSeconds = 0.0;
    double separateSeconds = 0.0;
    int64_t windows = 0;
    double secondsPerWindow = 0.0;
};

/** The figures the de-reverb stage leaves for "meta.json". */
struct DereverbFigures
{
    double loadSeconds = 0.0;
    double seconds = 0.0;
    int64_t windows = 0;
    int64_t silentWindows = 0;
};

/** What the de-reverb stage starts and the write stage collects. The background tasks hold
    references to the signals, so the futures are declared last: they are destroyed first, and
    destroying them waits for every task before any signal goes away. */
struct PartResults
{
    std::unique_ptr<rvb::Resampler> toInputRate;
    std::string residualPart;                              // the part that takes the residual, or empty
    std::map<std::string, rvb::Stereo> partsAtInputRate;
    std::map<std::string, rvb::Stereo> partsWithResidual;
    rvb::Stereo rest;

    std::shared_future<double> backConversion;             // its own run time in seconds
    std::vector<std::future<PartDone>> parts;              // part order

    PartResults();
    ~PartResults();
};

/** One analysis run: its settings, signals, plan and figures, owned by runAnalysis and touched by
    the stages on the thread that runs it. */
struct AnalysisRun
{
    explicit AnalysisRun (const Args& arguments);

    const Args& args;
    PartList list;
    ProgressPlan plan;
    TimingModel timing;

    rvb::Stereo input;     // at the file's own rate
    int inputRate = 0;
    rvb::Stereo working;   // at 44100 Hz
    double readSeconds = 0.0;

    std::map<std::string, rvb::Stereo> separated;          // 44100 Hz, by part name
    std::vector<std::vector<rvb::SoundUnit>> units;        // per listed part; empty in overlap mode
    std::string deviceName;                                // of the first network built
    SeparationFigures separation;
    DereverbFigures dereverb;

    int64_t inputFrames() const noexcept { return input.frames(); }
};

inline constexpr int workingRate = 44100;

void readInput (AnalysisRun& run);
void runSeparation (AnalysisRun& run);
/** De-reverbs every part and starts the back-conversion and the part writers into `results`. */
void runDereverb (AnalysisRun& run, PartResults& results);
/** Collects the tasks, writes "rest.wav", "meta.json" and the done event. */
void runWriteStage (AnalysisRun& run, PartResults& results, double startSeconds);

} // namespace engine
