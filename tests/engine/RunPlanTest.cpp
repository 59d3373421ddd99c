/*
 * Checks the arithmetic that plans a run: how many model windows cover a length of audio, which
 * parts are made and how many seconds remain. The window counts for overlap 0 return in the timing
 * tests, where 180 s at 44100 frames a second gives 18 separator and 41 de-reverb windows. Those
 * tests write the timing model's fields directly to place it in the middle of a run. Where the
 * current time matters, a settable variable stands in for the steady clock.
 */
#include "engine/ModelSource.h"
#include "engine/PartList.h"
#include "engine/SteadyClock.h"
#include "engine/TimingModel.h"
#include "engine/WindowEstimate.h"

#include <gtest/gtest.h>

#include <stdexcept>

using engine::dereverbWindow;
using engine::estimateWindowCount;
using engine::separatorWindow;

TEST (WindowEstimate, NominalJoinAndOverlapGrids)
{
    struct Case { const char* name; int64_t frames; engine::NominalWindow nominal; int overlap; int64_t windows; };
    // Overlap 0 or less uses the join grid: one window, then one more for each hop begun, so
    // 588801 frames need 1 + ceil(1 / 441728) = 2. Overlap n steps by window / n; 1000000 frames
    // at n = 2 gain 294400 mirrored frames at each end, and 1588800 / 294400 rounds up to 6. The
    // 588800-frame rows have no mirroring: n = 4 gives 588800 / 147200 = 4.
    const Case cases[] = {
        { "sep empty", 0, separatorWindow, 0, 0 },
        { "sep one window", 588800, separatorWindow, 0, 1 },
        { "sep one more", 588801, separatorWindow, 0, 2 },
        { "sep two exactly", 588800 + 441728, separatorWindow, 0, 2 },
        { "sep two plus one", 588800 + 441728 + 1, separatorWindow, 0, 3 },
        { "sep 180 s", 180 * 44100, separatorWindow, 0, 18 },
        { "der one window", 261120, dereverbWindow, 0, 1 },
        { "der one more", 261121, dereverbWindow, 0, 2 },
        { "der two exactly", 261120 + 195968, dereverbWindow, 0, 2 },
        { "der two plus one", 261120 + 195968 + 1, dereverbWindow, 0, 3 },
        { "der 180 s", 180 * 44100, dereverbWindow, 0, 41 },
        { "negative overlap is the join", 588801, separatorWindow, -3, 2 },
        { "sep n1 window", 588800, separatorWindow, 1, 1 },
        { "sep n2 window", 588800, separatorWindow, 2, 2 },
        { "sep n4 window", 588800, separatorWindow, 4, 4 },
        { "sep n1 1e6", 1000000, separatorWindow, 1, 2 },
        { "sep n2 1e6", 1000000, separatorWindow, 2, 6 },
        { "sep n4 1e6", 1000000, separatorWindow, 4, 13 },
        { "der n1 1e6", 1000000, dereverbWindow, 1, 4 },
        { "der n2 1e6", 1000000, dereverbWindow, 2, 10 },
        { "der n4 1e6", 1000000, dereverbWindow, 4, 22 },
        { "overlap empty", 0, dereverbWindow, 4, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (estimateWindowCount (c.frames, c.nominal, c.overlap), c.windows);
    }
}

TEST (WindowEstimate, OverlapLargerThanTheWindowIsRefused)
{
    using engine::ModelRole;
    // The limit is the window itself: overlap 261120 still steps by one frame, while with 261121
    // window / overlap would round down to zero. Zero and negative values pass because they select
    // the join grid.
    EXPECT_NO_THROW (engine::checkOverlapOption (ModelRole::dereverb, 261120, dereverbWindow.window));
    EXPECT_NO_THROW (engine::checkOverlapOption (ModelRole::dereverb, 0, dereverbWindow.window));
    EXPECT_NO_THROW (engine::checkOverlapOption (ModelRole::dereverb, -3, dereverbWindow.window));
    EXPECT_THROW (engine::checkOverlapOption (ModelRole::dereverb, 261121, dereverbWindow.window), std::runtime_error);
    EXPECT_THROW (engine::checkOverlapOption (ModelRole::separator, 588801, separatorWindow.window), std::runtime_error);
}

TEST (WindowEstimate, DefaultJoinFitsTheModelsWindow)
{
    struct Case { const char* name; int window; engine::NominalWindow nominal; int hop, fade; };
    // The fade is at most half the window, rounded down, and the hop at most what the fade leaves:
    // 5 frames give a fade of 2 and a hop of 5 - 2 = 3. In the first row 261120 - 26112 = 235008
    // exceeds the nominal hop, so 195968 stands.
    const Case cases[] = {
        { "nominal de-reverb window: the nominal hop, not the window less the fade", 261120, dereverbWindow, 195968, 26112 },
        { "nominal separator window", 588800, separatorWindow, 441728, 58880 },
        { "short window: half fade, half hop", 16384, dereverbWindow, 8192, 8192 },
        { "odd window: the hop takes the odd frame", 5, separatorWindow, 3, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto join = engine::defaultJoin (c.window, c.nominal);
        EXPECT_EQ (join.hop, c.hop);
        EXPECT_EQ (join.fade, c.fade);
    }
}

TEST (PartList, MixKeepsFixedOrderAndSingleKeepsTheStem)
{
    engine::Args args;
    // The repeated bass is listed once, and vocals comes first although bass was asked for first.
    args.stems = { "bass", "vocals", "bass" };
    auto list = engine::choosePartList (args);
    EXPECT_EQ (list.names, (std::vector<std::string> { "vocals", "bass" }));
    EXPECT_TRUE (list.mix);
    EXPECT_TRUE (list.rest);

    args.stems.clear();
    list = engine::choosePartList (args);
    // An empty selection means six parts, not none, and turns rest off.
    EXPECT_EQ (list.size(), 6u);
    EXPECT_FALSE (list.rest);

    args.mode = "single";
    args.stem = "piano";
    args.stems = { "vocals" };
    list = engine::choosePartList (args);
    EXPECT_EQ (list.names, (std::vector<std::string> { "piano" }));
    EXPECT_FALSE (list.mix);
    EXPECT_FALSE (list.rest);
}

TEST (TimingModel, PriorsOverrideOnlyWithPositiveValues)
{
    struct Case { const char* name; std::map<std::string, double> prior; double sep, silentfrac; };
    // A sep prior must be above zero to replace 0.4. silentfrac is clamped to the range 0 to 0.9
    // instead, so a plain 0 is accepted and -0.5 becomes 0.
    const Case cases[] = {
        { "none", {}, 0.4, 0.1 },
        { "zero sep", { { "sep", 0.0 } }, 0.4, 0.1 },
        { "negative sep", { { "sep", -1.0 } }, 0.4, 0.1 },
        { "positive sep", { { "sep", 0.9 } }, 0.9, 0.1 },
        { "silentfrac high", { { "silentfrac", 2.0 } }, 0.4, 0.9 },
        { "silentfrac negative", { { "silentfrac", -0.5 } }, 0.4, 0.0 },
        { "silentfrac zero", { { "silentfrac", 0.0 } }, 0.4, 0.0 },
        { "unknown key", { { "speed", 9.0 } }, 0.4, 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine::Args args;
        args.prior = c.prior;
        const auto model = engine::TimingModel::forRun (args, true, 6, 180 * 44100);
        EXPECT_DOUBLE_EQ (model.sep, c.sep);
        EXPECT_DOUBLE_EQ (model.silentfrac, c.silentfrac);
        EXPECT_EQ (model.sepWindows, 18);
        EXPECT_EQ (model.partWindows, std::vector<int64_t> (6, 41));
    }
}

namespace
{
double fakeNow = 0.0;
double fakeClock() { return fakeNow; }

// Installs the fake clock for one test's scope, starting at 1000. The destructor also runs when a
// test returns early, so the fake does not reach the next test.
struct FakeClock
{
    FakeClock() { fakeNow = 1000.0; engine::setSteadySecondsForTesting (fakeClock); }
    ~FakeClock() { engine::setSteadySecondsForTesting (nullptr); }
};
} // namespace

TEST (TimingModel, RemainingSecondsFollowsThePhases)
{
    FakeClock clock;
    engine::Args args;
    auto model = engine::TimingModel::forRun (args, true, 6, 180 * 44100);

    // Before anything ran: separator load and windows, de-reverb load, six parts with 10% silent
    // windows (llround(0.9 * 41) = 37 active, 4 silent), the measurement and the write.
    const double parts = 6 * (37 * 0.15 + 4 * 0.003);
    EXPECT_NEAR (model.remainingSeconds(), 0.5 + 18 * 0.4 + 0.15 + parts + 0.3 + 0.3, 1e-9);

    // Separating at the prior rate, half done.
    model.phase = 1;
    model.sepLoaded = true;
    model.sepStart = fakeNow;
    model.sepFraction = 0.5;
    // The separator's load time has dropped out, and 18 * 0.5 = 9 windows remain at 0.4 s.
    EXPECT_NEAR (model.remainingSeconds(), 9 * 0.4 + 0.15 + parts + 0.3 + 0.3, 1e-9);

    // A measured separator twice as slow as its prior doubles the de-reverb estimate too.
    model.sepMeasured = 0.8;
    model.sepRate = 0.8;
    // Only the active windows slow down, from 0.15 to 0.3 s; silent ones stay at 0.003 s.
    const double slow = 6 * (37 * 0.3 + 4 * 0.003);
    // The measured rate gains weight with the windows done, up to full weight at 20. Here 9 / 20 =
    // 0.45, so a window counts as 0.45 * 0.8 + 0.55 * 0.4 = 0.58 s.
    const double w = std::min (9.0 / 20.0, 1.0);
    EXPECT_NEAR (model.remainingSeconds(), 9 * (w * 0.8 + (1 - w) * 0.4) + 0.15 + slow + 0.3 + 0.3, 1e-9);

    // Writing, half done: only the rest of the write is left, and a mix of fewer parts writes twice.
    model.phase = 3;
    model.writeFraction = 0.5;
    EXPECT_NEAR (model.remainingSeconds(), 0.5 * 0.3, 1e-12);
    // Both vectors hold one entry per part, so they shrink together.
    model.partWindows.resize (2);
    model.partSilent.resize (2);
    EXPECT_NEAR (model.remainingSeconds(), 0.5 * 0.3 * 2, 1e-12);
}

TEST (TimingModel, RemainingIsNeverNegativeAndLearnsFromParts)
{
    FakeClock clock;
    engine::Args args;
    args.mode = "single";
    auto model = engine::TimingModel::forRun (args, false, 1, 261120 * 4);
    model.phase = 2;
    model.derLoaded = true;
    model.partSilent = { 0 };
    model.partStart = fakeNow;
    fakeNow += 100.0;  // far slower than any prior
    model.partFraction = 0.9;
    EXPECT_GE (model.remainingSeconds(), 0.0);

    // Finishing the only part moves currentPart past the end, which leaves just the measurement
    // and the write. In single mode one part does not double the write time.
    model.finishPart (0, fakeNow);
    EXPECT_EQ (model.currentPart, 1u);
    EXPECT_EQ (model.derWindowsDone, model.partWindows[0]);
    EXPECT_NEAR (model.remainingSeconds(), 0.3 + 0.3, 1e-9);
}

TEST (TimingModel, SeparationRateIsSmoothed)
{
    engine::Args args;
    auto model = engine::TimingModel::forRun (args, true, 6, 180 * 44100);
    model.sepStart = 10.0;
    model.sampleSeparation (1.0 / 18.0, 11.0);   // first window after 1 s
    // The first sample replaces the prior rate outright; smoothing starts with the second.
    EXPECT_NEAR (model.sepRate, 1.0, 1e-9);
    model.sampleSeparation (1.5 / 18.0, 11.2);   // half a window: no sample
    EXPECT_NEAR (model.sepRate, 1.0, 1e-9);
    // Timed from the last accepted sample at 11.0, not from the ignored call at 11.2, so this
    // window took 2 s and the rate becomes 0.85 + 0.3 = 1.15.
    model.sampleSeparation (2.0 / 18.0, 13.0);   // next window after 2 s
    EXPECT_NEAR (model.sepRate, 0.85 * 1.0 + 0.15 * 2.0, 1e-9);
    EXPECT_DOUBLE_EQ (model.sepFraction, 2.0 / 18.0);
}
