#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engine
{

/** An analysis run's stage plan: each stage's share of the overall fraction, the estimate of the
    remaining time and the throttle state of the progress events. One per run, touched only by the
    thread that runs the analysis. */
struct ProgressPlan
{
    struct Span
    {
        double start = 0.0;  // fraction of the whole run before this stage
        double span = 0.0;   // this stage's share of the whole run
    };

    /** Stage keys with their weights, in run order; each key gets start S/W and span w/W. */
    explicit ProgressPlan (const std::vector<std::pair<std::string, double>>& weights);

    std::function<double()> remaining;  // seconds still to go; empty until the timing model is set
    double startSeconds;                // steady-clock seconds at which the run started
    std::map<std::string, Span> stages;
    double lastOverall = 0.0;           // overall fraction of the last event sent
    double lastSentSeconds = 0.0;       // steady-clock seconds of the last event sent
};

} // namespace engine
