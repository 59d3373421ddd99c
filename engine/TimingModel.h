#pragma once

#include "engine/Args.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine
{

/** An analysis run's timing priors and measurements, from which the remaining time is estimated.
    One per run, touched only by the thread that runs the analysis. Seconds on the steady clock. */
struct TimingModel
{
    // Priors: overridden by the application's measurements through "--prior".
    double sep = 0.4;        // seconds per separator window
    double der = 0.15;       // seconds per de-reverb window
    double silent = 0.003;   // seconds per silent window passed through
    double sepload = 0.5;    // seconds to obtain the separator model and build its network
    double derload = 0.15;   // the same for the de-reverb model
    double measure = 0.3;    // all room measurements together
    double write = 0.3;      // the write stage
    double silentfrac = 0.1; // share of a part's windows taken as silent until they are counted

    bool mix = false;
    int64_t sepWindows = 0;
    std::vector<int64_t> partWindows;
    std::vector<int64_t> partSilent;  // -1 while not counted

    int phase = 0;                    // 0 loading, 1 separating, 2 de-reverb, 3 writing
    bool sepLoaded = false;
    bool derLoaded = false;
    double sepStart = 0.0;
    double sepFraction = 0.0;
    double partStart = 0.0;
    double partFraction = 0.0;
    double writeFraction = 0.0;
    double derSeconds = 0.0;
    uint64_t currentPart = 0;
    int64_t derWindowsDone = 0;
    double sepRate = 0.0;
    double sampleTime = 0.0;
    double sampleWindows = 0.0;
    double sepMeasured = 0.0;

    /** The set-up of a run: nominal window counts for `frames` at 44100 Hz, then the priors of `args`. */
    static TimingModel forRun (const Args& args, bool mixMode, size_t partCount, int64_t frames);

    /** Windows of part `index` that run through the network; the rest count as silent. */
    int64_t activeWindows (size_t index) const;

    /** Seconds still to go, never negative. Reads the steady clock. */
    double remainingSeconds() const;

    /** Feeds the separation's progress into the smoothed seconds per separator window. */
    void sampleSeparation (double fraction, double now);

    /** Books a finished part (de-reverbed or passed through) and moves on to the next. */
    void finishPart (size_t index, double now);
};

/** `field` takes the prior of `key` when `args` holds one above 0; otherwise it keeps its value. */
void applyPrior (const Args& args, const std::string& key, double& field);

} // namespace engine
