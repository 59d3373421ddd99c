#pragma once

#include <array>
#include <cstdint>

namespace rev
{

/** The Live de-reverb's counters as one housekeeping tick reads them. */
struct LiveCounters
{
    std::int64_t blocks = 0;        // real-time blocks played on time
    std::int64_t slowSteps = 0;     // de-reverb steps longer than 1 ms
    std::int32_t underruns = 0;
    double slowStepMs = 0.0;        // total time of the slow steps
};

/** Whether this computer keeps up with Live: a window of the counters' increases over the last eight
    ticks in which real-time blocks ran, and the verdict drawn from it. A tick finds the computer too
    slow when the window holds at least 43 slow steps that take at least a hop (1024 samples at
    44100 Hz) on average, or at least six ticks with half as many underruns as blocks or more; the
    verdict then holds until 20 judged ticks in a row have not confirmed it.

    Message thread only (the processor's timer). */
class LiveKeepUp
{
public:
    /** The duration of one hop of the network, 1024 samples at 44100 Hz, in ms. */
    static constexpr double hopMs = 23.219954648526077;
    static constexpr int windowLength = 8;

    /** What one tick found, for the verdict's record. */
    struct Tick
    {
        double ratio = 0.0;                 // average slow step ÷ hop, 0 below 43 slow steps
        std::int64_t underruns = 0, blocks = 0;   // sums over the window
    };

    /** One tick while Live runs and is not tuning. Counters below their previous values (the
        de-reverb was restarted) empty the window and judge nothing; otherwise their increases
        join the window when blocks ran, and only then is the verdict judged. */
    Tick tick (const LiveCounters& counters);

    /** Live is off: empties the window, forgets the previous counters and the verdict. */
    void clear();

    bool liveSlow = false;
    int windowCount = 0;

private:
    struct Record
    {
        std::int32_t blocks = 0, underruns = 0, slowSteps = 0;
        double slowStepMs = 0.0;
    };

    void emptyWindow();
    void judge (const Tick& found, std::int64_t slowSteps);

    std::array<Record, windowLength> window {};
    int windowIndex = 0;
    LiveCounters previous;
    int slowClearCount = 0;
};

} // namespace rev
