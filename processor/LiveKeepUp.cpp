/*
 * Judges from running counter totals whether Live keeps up. Each tick turns the totals into
 * increases since the last call, stores them in a ring when blocks ran, sums that ring and passes
 * the sums to judge, which sets or clears the verdict.
 */
#include "processor/LiveKeepUp.h"

#include <algorithm>

namespace rev
{
namespace
{
    constexpr std::int64_t slowStepsJudged = 43;
    constexpr int ticksWithUnderrunsJudged = 6;
    constexpr int quietTicksToClear = 20;
} // namespace

LiveKeepUp::Tick LiveKeepUp::tick (const LiveCounters& counters)
{
    Tick found;
    if (counters.blocks < previous.blocks || counters.slowSteps < previous.slowSteps
        || counters.underruns < previous.underruns)
    {
        emptyWindow();
        // Taking over the lower totals lets the next tick count from the restart; the verdict
        // itself stays.
        previous = counters;
        return found;
    }

    const auto blocks = counters.blocks - previous.blocks;
    const Record increase { static_cast<std::int32_t> (blocks), counters.underruns - previous.underruns,
                            static_cast<std::int32_t> (counters.slowSteps - previous.slowSteps),
                            counters.slowStepMs - previous.slowStepMs };
    // Updated even when no blocks ran, so the increases of an idle tick are dropped, not carried
    // into the next.
    previous = counters;
    if (blocks > 0)
    {
        window[static_cast<std::size_t> (windowIndex)] = increase;
        windowIndex = (windowIndex + 1) % windowLength;
        windowCount = std::min (windowCount + 1, windowLength);
    }

    std::int64_t slowSteps = 0;
    double slowStepMs = 0.0;
    for (int i = 0; i < windowCount; ++i)
    {
        const auto& record = window[static_cast<std::size_t> (i)];
        slowSteps += record.slowSteps;
        slowStepMs += record.slowStepMs;
        found.blocks += record.blocks;
        found.underruns += record.underruns;
    }
    // For example, 43 slow steps totalling 1100 ms average 25.6 ms, a ratio of about 1.10.
    if (slowSteps >= slowStepsJudged)
        found.ratio = slowStepMs / static_cast<double> (slowSteps) / hopMs;

    if (blocks > 0)
        judge (found, slowSteps);
    return found;
}

void LiveKeepUp::judge (const Tick& found, std::int64_t slowSteps)
{
    const bool slowSteppers = slowSteps >= slowStepsJudged && found.ratio >= 1.0;
    const bool underrunning = windowCount >= ticksWithUnderrunsJudged && found.blocks > 0
                              && 2 * found.underruns >= found.blocks;
    if (slowSteppers || underrunning)
    {
        liveSlow = true;
        slowClearCount = 0;
    }
    else if (liveSlow && slowClearCount++ >= quietTicksToClear - 1)
    {
        // Reached on the 20th quiet judged tick, when the count reads 19 before its increment; a
        // slow tick in between sets it back to 0.
        liveSlow = false;
    }
}

void LiveKeepUp::emptyWindow()
{
    window = {};
    windowCount = 0;
    windowIndex = 0;
}

void LiveKeepUp::clear()
{
    emptyWindow();
    previous = {};
    liveSlow = false;
    slowClearCount = 0;
}

} // namespace rev
