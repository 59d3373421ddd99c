#include "analysis/EngineProgress.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST (EngineProgress, FractionNeverFallsAndLaterEventsSetTheRate)
{
    rev::EngineProgress progress;
    progress.onProgressEvent (0.5f, -1.0, 1000.0);
    // The first event only notes its time: no rate yet, so the display follows the fraction alone.
    progress.shownFraction (1000.0, 0.0, -1.0);
    const float afterFirst = progress.shownFraction (2000.0, 0.0, -1.0);
    EXPECT_NEAR (afterFirst, 0.5f * (1.0f - std::exp (-4.0f)), 1e-4);

    progress.onProgressEvent (0.4f, -1.0, 2000.0);
    EXPECT_FLOAT_EQ (progress.fraction(), 0.5f);

    // The first rise gives rate 0.1 per 1000 ms and step 0.1; the display may run ahead of the
    // fraction by at most 1.5 steps.
    progress.onProgressEvent (0.6f, -1.0, 3000.0);
    EXPECT_FLOAT_EQ (progress.fraction(), 0.6f);
    float shown = 0.0f;
    for (double now = 3000.0; now <= 60000.0; now += 1000.0)
        shown = progress.shownFraction (now, 0.0, -1.0);
    EXPECT_NEAR (shown, 0.6f + 1.5f * 0.1f, 1e-3);
}

TEST (EngineProgress, EstimateDrivesTheDisplayWhenTheEngineGivesNoTime)
{
    // No engine time, an estimate of 10 s: after 4 s the target is 0.4 and the display closes
    // (1 - e^(-gap/500)) of the distance, but never more than 3 × gap / total in one step.
    rev::EngineProgress progress;
    const double start = 5000.0;
    EXPECT_FLOAT_EQ (progress.shownFraction (start + 3900.0, start, 10.0), 0.0f);  // first call: no gap
    const float shown = progress.shownFraction (start + 4000.0, start, 10.0);
    const double byEasing = (1.0 - std::exp (-100.0 / 500.0)) * 0.4;
    const double byCap = 3.0 * 0.1 / 10.0;
    EXPECT_NEAR (shown, std::min (byEasing, byCap), 1e-6);

    for (double now = start + 4000.0; now < start + 60000.0; now += 1000.0)
        EXPECT_LE (progress.shownFraction (now, start, 10.0), 0.995f);
    progress.complete();
    EXPECT_FLOAT_EQ (progress.shownFraction (start + 61000.0, start, 10.0), 1.0f);
}

TEST (EngineProgress, RemainingTimeCountsDownAndEasesToTheEnginesFigure)
{
    rev::EngineProgress progress;
    EXPECT_EQ (progress.remainingSeconds (0.0), -1.0);

    progress.onProgressEvent (0.1f, 30.0, 1000.0);
    EXPECT_DOUBLE_EQ (progress.remainingSeconds (1000.0), 30.0);
    EXPECT_DOUBLE_EQ (progress.remainingSeconds (2000.0), 29.0);  // counted down with the engine's figure

    // A new, much lower figure: the shown value moves towards it with a 2 s time constant.
    progress.onProgressEvent (0.5f, 10.0, 2000.0);
    const double shown = progress.remainingSeconds (3000.0);
    const double previous = 29.0 - 1.0;
    EXPECT_NEAR (shown, previous + (1.0 - std::exp (-0.5)) * (9.0 - previous), 1e-9);
    // A gap longer than 2 s counts as 2 s.
    const double later = progress.remainingSeconds (13000.0);
    const double previous2 = shown - 2.0;
    EXPECT_NEAR (later, previous2 + (1.0 - std::exp (-1.0)) * (0.0 - previous2), 1e-9);
}

} // namespace
