/*
 * Puts a plug-in processor into chosen states by writing its fields directly, calls one step of
 * its Live path and checks the resulting fields and diagnostic records. Control goes from
 * updateLiveDereverb, which loads the model and turns Live on or off, to timerCallback, which
 * watches the de-reverb's counters and serves restarts. On the audio side, handOffLive moves
 * blocks through the rings, and requestModeSwitch followed by applyModeFade crosses between Studio
 * and Live. Where records are checked, nextSequence has to be read before the call under test,
 * because recordsSince looks from that point on.
 */
#include "ara/host/DocumentController.h"
#include "processor/SonavelProcessor.h"
#include "scene/PartParam.h"
#include "scene/RoomChoice.h"
#include "tests/processor/LiveModeFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AraTestHost.h"
#include "tests/support/RunningThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using processortest::LiveMode;
using processortest::livePlugInTakenAsPrepared;
using processortest::makeProcessor;
using processortest::nextSequence;
using processortest::recordsSince;
using processortest::setPlainValue;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Live control

TEST_F (LiveMode, TheStandaloneApplicationNeverEnablesLiveAndOnlyReportsTheLatency)
{
    // The model file is there, so Live staying off below comes from the standalone processor and
    // not from a failed load.
    writeModel();
    auto processor = makeProcessor (true);
    processor->session.quality = 0;
    processor->prepared = true;
    const auto sequence = nextSequence();

    processor->updateLiveDereverb();

    EXPECT_FALSE (processor->liveRequested.load());
    EXPECT_FALSE (processor->liveDereverb.modelReady.load());
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_TRUE (recordsSince (sequence, 0x0109).empty());
    EXPECT_TRUE (recordsSince (sequence, 0x0106).empty());
}

TEST_F (LiveMode, BoundWithoutStreamingIsNotAllowedWithStreamingLiveRunsUntilStudioIsChosen)
{
    writeModel();
    const rev::ara::Factory factory { "Sonavel", [] (rev::ara::HostInterface& host, const juce::String& name)
    {
        return std::make_unique<rev::ara::DocumentController> (host, name);
    } };
    testsupport::AraTestHost host (factory);
    auto processor = livePlugInTakenAsPrepared();
    host.bind (*processor, {});
    ASSERT_TRUE (processor->isBoundToARA());
    processor->updateLiveDereverb();
    EXPECT_FALSE (processor->liveRequested.load());
    EXPECT_FALSE (processor->liveDereverb.modelReady.load());

    // Binding without streaming switched the session to Studio; the user picks Live again.
    EXPECT_EQ (processor->session.quality, 1);
    processor->session.quality = 0;
    processor->hostStreams = true;
    auto sequence = nextSequence();
    processor->updateLiveDereverb();
    EXPECT_TRUE (processor->liveRequested.load());
    EXPECT_TRUE (processor->liveDereverb.running.load());
    EXPECT_EQ (processor->getLatencySamples(), 11776);
    // The first number follows liveRequested: 1 here, 0 once Studio is chosen below. The 0x0106
    // record starts with the new latency in samples, 11776 and then 0.
    EXPECT_EQ (recordsSince (sequence, 0x0109), std::vector<std::string> { "D 0x0109 1 1 1" });
    EXPECT_EQ (recordsSince (sequence, 0x0106), std::vector<std::string> { "D 0x0106 11776 1" });

    // Asked again with nothing changed: only the latency is reported.
    sequence = nextSequence();
    processor->updateLiveDereverb();
    EXPECT_TRUE (recordsSince (sequence, 0x0109).empty());

    // Leaving Live must also take the reported latency back to 0, or the host would go on
    // compensating for a delay that Studio does not have.
    processor->session.quality = 1;
    sequence = nextSequence();
    processor->updateLiveDereverb();
    EXPECT_FALSE (processor->liveRequested.load());
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (recordsSince (sequence, 0x0109), std::vector<std::string> { "D 0x0109 0 1 1" });
    EXPECT_EQ (recordsSince (sequence, 0x0106), std::vector<std::string> { "D 0x0106 0 0" });
}

TEST_F (LiveMode, AModelThatFailsToLoadLeavesLiveOffAndIsTriedAgain)
{
    std::ofstream (models / "rt.vxm") << "not a model";
    auto processor = livePlugInTakenAsPrepared();
    auto sequence = nextSequence();
    processor->updateLiveDereverb();
    EXPECT_EQ (recordsSince (sequence, 0x0107), std::vector<std::string> { "D 0x0107 1 603" });
    EXPECT_FALSE (processor->liveRequested.load());
    EXPECT_FALSE (processor->liveDereverb.modelReady.load());

    // A missing file gives the same record as an unreadable one. The second record also shows that
    // a failure is not remembered: the next call tries to load again.
    fs::remove (models / "rt.vxm");
    sequence = nextSequence();
    processor->updateLiveDereverb();
    EXPECT_EQ (recordsSince (sequence, 0x0107), std::vector<std::string> { "D 0x0107 1 603" });

    // The same processor recovers as soon as a good file is in the folder; it needs no new
    // instance and no new preparation.
    writeModel();
    sequence = nextSequence();
    processor->updateLiveDereverb();
    EXPECT_TRUE (recordsSince (sequence, 0x0107).empty());
    EXPECT_TRUE (processor->liveRequested.load());
}

TEST_F (LiveMode, TheModelsStrengthTableIsKeptByIndexAndTellsWhetherXhighExists)
{
    struct Case { const char* name; std::optional<std::string> xhigh; bool available; };
    const Case cases[] = { { "with xhigh", "1.3", true }, { "without xhigh", std::nullopt, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto recipe = livetest::identityDefaultFraming();
        // The recipe holds the strengths as text. 0.25, 0.5 and 0.75 are exact in binary, so the
        // table can be compared without a tolerance; 1.3 is not, and has to come out as the float
        // nearest to it.
        recipe.strengths = { "0.25", "0.5", "0.75" };
        recipe.xhigh = c.xhigh;
        writeModel (recipe);
        auto processor = livePlugInTakenAsPrepared();
        // The model and its strength table are loaded even for a processor that is not prepared,
        // so modelReady says nothing about whether audio can run.
        processor->prepared = false;
        processor->updateLiveDereverb();
        ASSERT_TRUE (processor->liveDereverb.modelReady.load());
        EXPECT_EQ (processor->liveDereverb.xhighAvailable.load(), c.available);
        const auto& table = processor->liveStrengths;
        EXPECT_EQ (table.values[0], 0.25f);
        EXPECT_EQ (table.values[1], 0.5f);
        EXPECT_EQ (table.values[2], 0.75f);
        // Index 3 is xhigh. Without it the entry is marked absent, and values[3] is then not
        // checked because it carries no meaning.
        EXPECT_EQ (table.present[3], c.available);
        if (c.available)
        {
            EXPECT_EQ (table.values[3], 1.3f);
        }
    }
}

TEST_F (LiveMode, LiveForAPartWithoutARoomGivesItItsDefaultRoomThroughTheHostParameters)
{
    writeModel();
    auto processor = livePlugInTakenAsPrepared();
    processor->prepared = false;
    const int part = 2;
    processor->session.options.stem = part;
    // An empty room id is the state that makes updateLiveDereverb step in. The mix and
    // original-room values set next are the user's, and both give way to the defaults of the room
    // that is chosen.
    processor->scene.setRoomId (part, {});
    setPlainValue (*processor, part, rev::PartRow::mix, 50.0f);
    setPlainValue (*processor, part, rev::PartRow::origRoom, 40.0f);

    processor->updateLiveDereverb();

    const auto defaults = rev::partRoomDefaults (part);
    EXPECT_TRUE (processor->liveRequested.load());
    EXPECT_EQ (processor->scene.roomId (part), defaults.room);
    EXPECT_FLOAT_EQ (processortest::partValue (*processor, part, rev::PartRow::mix), defaults.mix);
    // The original room goes from 40 to 0, which shows that the parameter was really written and
    // did not just happen to hold the right value.
    EXPECT_FLOAT_EQ (processortest::partValue (*processor, part, rev::PartRow::origRoom), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Housekeeping timer

namespace
{
/** A Live processor whose de-reverb counters the test sets before each tick. */
class LiveTimer : public LiveMode
{
protected:
    // liveRequested is set by hand, with no model loaded and no preparation, so the counters hold
    // just what tick() puts there. The base class is constructed first, which puts the test's
    // environment in place before the processor exists.
    LiveTimer() : processor (makeProcessor (false)) { processor->liveRequested = true; }

    // The arguments are running totals and not increments: timerCallback judges the difference
    // from the totals it saw before. A test therefore has to pass growing values to simulate
    // progress.
    void tick (std::int64_t blocks, std::int32_t underruns, std::int64_t slowSteps = 0, std::int64_t slowMicros = 0)
    {
        auto& d = processor->liveDereverb;
        d.onTimeBlocks = blocks;
        d.underrunCount = underruns;
        d.slowSteps = slowSteps;
        d.slowStepMicros = slowMicros;
        processor->timerCallback();
    }

    bool slow() const { return processor->liveSlowShared.load(); }

    // Declared in the derived class, so it is destroyed before the fixture restores the
    // environment and removes the folder.
    std::unique_ptr<SonavelProcessor> processor;
};
} // namespace

TEST_F (LiveTimer, FiftySlowStepsAveragingTwentyFiveMillisecondsAreTooSlow)
{
    const auto sequence = nextSequence();
    // 50 steps that took 1,250,000 microseconds together average 25 ms. One tick is enough for
    // this verdict, and it needs no underruns.
    tick (100, 0, 50, 50 * 25000);
    EXPECT_TRUE (slow());
    EXPECT_EQ (recordsSince (sequence, 0x010C), std::vector<std::string> { "D 0x010C 1 108 0 100 0" });
}

TEST_F (LiveTimer, HalfAsManyUnderrunsAsBlocksOverSixTicksAreTooSlowUntilTwentyQuietTicks)
{
    std::int64_t blocks = 0;
    std::int32_t underruns = 0;
    // Five ticks give 250 underruns in 500 blocks, already a ratio of one half, yet no verdict.
    // The sixth tick brings it, with 300 in 600.
    for (int i = 0; i < 5; ++i)
        tick (blocks += 100, underruns += 50);
    EXPECT_FALSE (slow());
    auto sequence = nextSequence();
    tick (blocks += 100, underruns += 50);
    EXPECT_TRUE (slow());
    // The third and fourth numbers are the window's underruns and blocks: 6 * 50 = 300 and 6 * 100
    // = 600.
    EXPECT_EQ (recordsSince (sequence, 0x010C), std::vector<std::string> { "D 0x010C 1 0 300 600 0" });

    // A tick without blocks judges nothing and does not count as quiet.
    tick (blocks, underruns);
    for (int i = 0; i < 19; ++i)
        tick (blocks += 100, underruns);
    // The empty tick and the 19 quiet ones make 20. Had the empty one counted as quiet, the
    // verdict would already be gone here.
    EXPECT_TRUE (slow());
    sequence = nextSequence();
    tick (blocks += 100, underruns);
    EXPECT_FALSE (slow());
    // Twenty quiet ticks played 2000 blocks, but the record says 800: the window keeps the last
    // eight ticks of 100 blocks, and the underruns have long left it.
    EXPECT_EQ (recordsSince (sequence, 0x010C), std::vector<std::string> { "D 0x010C 0 0 0 800 0" });
}

TEST_F (LiveTimer, CountersThatGoBackOrATuningDeReverbJudgeNothing)
{
    tick (100, 0, 50, 50 * 25000);
    ASSERT_TRUE (slow());

    // The de-reverb was restarted: the window empties and the verdict stands this tick.
    tick (10, 0, 0, 0);
    EXPECT_TRUE (slow());
    // The block total fell from 100 to 10, so a difference would be negative. The window is
    // emptied and 10 becomes the new starting point.
    EXPECT_EQ (processor->liveKeepUp.windowCount, 0);

    // While it tunes, the counters are not representative.
    processor->liveDereverb.tuning = true;
    // These totals would be far too slow if they were judged: one underrun for every two blocks
    // and steps of 30 ms on average.
    tick (100000, 50000, 1000, 1000 * 30000);
    EXPECT_EQ (processor->liveKeepUp.windowCount, 0);
    processor->liveDereverb.tuning = false;

    // Counting goes on from the values seen before the tuning.
    tick (110, 0, 0, 0);
    // From 10 to 110 is one ordinary tick of 100 blocks. Had the 100000 seen during tuning been
    // remembered, 110 would look like another restart and the window would stay empty.
    EXPECT_EQ (processor->liveKeepUp.windowCount, 1);
    EXPECT_TRUE (slow());

    // Live off clears the verdict.
    processor->liveRequested = false;
    // Clearing does not wait for twenty quiet ticks here: a verdict about Live has no meaning once
    // Live is off.
    tick (210, 0);
    EXPECT_FALSE (slow());
}

TEST_F (LiveTimer, UnderrunsAreReportedAtMostOnceASecondAndOnlyOnChange)
{
    auto sequence = nextSequence();
    for (int i = 0; i < 3; ++i)
        tick (0, 5);
    EXPECT_TRUE (recordsSince (sequence, 0x010A).empty());
    tick (0, 5);
    // Four ticks make up the second. The record gives the underruns since the last report and then
    // the total, 5 and 5 here; further down it is 7 - 5 = 2 and 7.
    EXPECT_EQ (recordsSince (sequence, 0x010A), std::vector<std::string> { "D 0x010A 5 5 0" });

    sequence = nextSequence();
    // Four ticks with an unchanged total reach the next reporting point and write nothing. The
    // change to 7 then has to wait for the fourth tick after it.
    for (int i = 0; i < 4; ++i)
        tick (0, 5);
    for (int i = 0; i < 3; ++i)
        tick (0, 7);
    EXPECT_TRUE (recordsSince (sequence, 0x010A).empty());
    tick (0, 7);
    EXPECT_EQ (recordsSince (sequence, 0x010A), std::vector<std::string> { "D 0x010A 2 7 0" });
}

TEST_F (LiveTimer, TheTuningIsReportedOncePerLivePeriod)
{
    auto& d = processor->liveDereverb;
    d.tuning = true;
    d.tuneOutcome = 2;
    d.workerCount = 3;
    d.tuneMillis = 40;
    auto sequence = nextSequence();
    tick (0, 0);
    EXPECT_TRUE (recordsSince (sequence, 0x010B).empty());

    d.tuning = false;
    tick (0, 0);
    tick (0, 0);
    // The numbers are the worker count, the outcome and the milliseconds, in that order. The
    // second tick adds no record, although the de-reverb's fields still hold the same result.
    EXPECT_EQ (recordsSince (sequence, 0x010B), std::vector<std::string> { "D 0x010B 3 2 40" });

    processor->liveRequested = false;
    // The timer has to see Live off once for a new period to begin. Without this tick the flag
    // would be back on before anyone looked, and no second report would follow.
    tick (0, 0);
    processor->liveRequested = true;
    sequence = nextSequence();
    tick (0, 0);
    EXPECT_EQ (recordsSince (sequence, 0x010B), std::vector<std::string> { "D 0x010B 3 2 40" });
}

TEST_F (LiveMode, ARestartRequestIsServedWithinOneTickWithProcessingSuspended)
{
    writeModel();
    auto processor = livePlugInTakenAsPrepared();
    processor->updateLiveDereverb();
    ASSERT_TRUE (processor->liveRequested.load());
    auto& d = processor->liveDereverb;
    d.owedSamples = 1000;
    d.restartRequested = true;

    int restarts = 0;
    // The hook runs in the middle of the restart. By then processing is suspended, so the audio
    // thread cannot touch the rings, and both the request and the debt of 1000 samples are already
    // cleared.
    processor->duringLiveRestartForTesting = [&]
    {
        ++restarts;
        EXPECT_TRUE (processor->isSuspended());
        EXPECT_FALSE (d.restartRequested.load());
        EXPECT_EQ (d.owedSamples, 0);
    };
    const auto sequence = nextSequence();
    processor->timerCallback();
    EXPECT_EQ (restarts, 1);
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_EQ (recordsSince (sequence, 0x0108), std::vector<std::string> { "D 0x0108" });

    // The request was used up by the first tick; were it still set, every tick would suspend the
    // audio again.
    processor->timerCallback();
    EXPECT_EQ (restarts, 1);
}

// A host that never releases its resources (the LV2 wrapper never does) may unload the module as soon
// as the processor is gone: the de-reverb's thread, tuning here, has ended by then.
TEST_F (LiveMode, TheProcessorsDestructorStopsTheDeReverbWhileItTunes)
{
    writeModel();
    auto processor = livePlugInTakenAsPrepared();
    auto& tuning = processor->liveDereverb.tuningEnvironment;
    tuning.physicalCores = 8; // several worker counts to measure
    std::atomic<bool> measuring { false };
    // Replaces the tuning's idle wait. It tells the test that measuring has begun, and its 5 ms
    // pauses keep the tuning going long enough for the destructor to meet it half-way. The flag is
    // captured by reference, so it has to outlive the de-reverb's thread.
    tuning.idleMs = [&measuring] (double)
    {
        measuring = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    };
    processor->updateLiveDereverb();
    ASSERT_TRUE (processor->liveRequested.load());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! measuring && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (measuring.load()) << "the tuning never started";

    // The destructor has to stop and join the thread itself, since nothing here releases the
    // resources first.
    processor.reset();
    EXPECT_EQ (testsupport::threadsNamed ("Sonavel realtime de-reverb"), 0);
}

// ---------------------------------------------------------------------------------------------
// Hand-off

namespace
{
constexpr int blockLength = 512;
constexpr int standByLength = 2000;

/** A plug-in processor whose de-reverb has rings and a stand-by delay but no thread: the test plays
    the de-reverb's side. The delay line holds 1000 + j at position j, the input block is −1 − i. */
std::unique_ptr<SonavelProcessor> handOffProcessor()
{
    auto processor = makeProcessor (false);
    auto& d = processor->liveDereverb;
    // Two channels go in and four come out: the reference pair followed by the de-reverbed pair.
    // The test values lie in separate ranges (negative, 1000, 10000 and 20000 upwards), so a
    // single sample tells which buffer it was read from.
    d.inputRing.reset (2, 8192);
    d.outputRing.reset (4, 8192);
    d.delayLine.setSize (2, standByLength);
    for (int j = 0; j < standByLength; ++j)
        for (int channel = 0; channel < 2; ++channel)
            d.delayLine.setSample (channel, j, 1000.0f + (float) j);
    d.sampleRate = 44100.0;
    d.running = true;
    processor->hostInput.setSize (2, blockLength);
    for (int i = 0; i < blockLength; ++i)
        for (int channel = 0; channel < 2; ++channel)
            processor->hostInput.setSample (channel, i, -1.0f - (float) i);
    return processor;
}

/** Puts `count` samples into the output ring: reference 10000 + k, de-reverbed 20000 + k. */
void deliver (rev::RealtimeDereverb& d, int count)
{
    std::vector<float> reference (static_cast<std::size_t> (count)), dry (reference.size());
    for (int k = 0; k < count; ++k)
    {
        reference[static_cast<std::size_t> (k)] = 10000.0f + (float) k;
        dry[static_cast<std::size_t> (k)] = 20000.0f + (float) k;
    }
    const float* channels[] = { reference.data(), reference.data(), dry.data(), dry.data() };
    // A ring that is too small would take fewer samples and shift every number expected later, so
    // the whole amount must have gone in.
    ASSERT_EQ (d.outputRing.write (channels, count), count);
}
} // namespace

TEST (LiveHandOff, WithoutARunningDeReverbTheInputPlaysDryWithoutRoom)
{
    auto processor = handOffProcessor();
    processor->liveDereverb.running = false;
    processor->handOffLive (blockLength, false);
    for (int i = 0; i < blockLength; i += 37)
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (processor->liveDry.getSample (channel, i), -1.0f - (float) i);
            EXPECT_EQ (processor->liveReference.getSample (channel, i), -1.0f - (float) i);
            EXPECT_EQ (processor->liveRoom.getSample (channel, i), 0.0f);
        }
    // Nothing is queued while the de-reverb is not running: with no thread to empty it, the ring
    // would fill up and hold stale input at the next start.
    EXPECT_EQ (processor->liveDereverb.inputRing.held(), 0);
}

TEST (LiveHandOff, AShortRingIsFilledFromTheStandByDelayAndOwed)
{
    struct Case { const char* name; bool settling; int underruns; };
    const Case cases[] = { { "settled", false, 1 }, { "settling", true, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = handOffProcessor();
        auto& d = processor->liveDereverb;
        d.settling = c.settling;
        deliver (d, 100);

        processor->handOffLive (blockLength, false);

        const auto& reference = processor->liveReference;
        const auto& dry = processor->liveDry;
        const auto& room = processor->liveRoom;
        // The ring's 100 samples come first, so index 99 is the last delivered one. The room is
        // the reference minus the dry signal: 10099 - 20099 = -10000.
        EXPECT_EQ (reference.getSample (1, 99), 10099.0f);
        EXPECT_EQ (dry.getSample (1, 99), 20099.0f);
        EXPECT_EQ (room.getSample (1, 99), -10000.0f);
        // From index 100 on, the stand-by delay supplies both signals at the same position, 1000 +
        // 100. Being equal, they leave a room of 0.
        EXPECT_EQ (reference.getSample (0, 100), 1100.0f);
        EXPECT_EQ (dry.getSample (1, 511), 1511.0f);
        EXPECT_EQ (room.getSample (0, 511), 0.0f);
        // 512 - 100 = 412 samples were played from the delay. The network will still deliver them,
        // too late, so they are owed and must be skipped later to keep the latency constant.
        EXPECT_EQ (d.owedSamples, 412);
        EXPECT_EQ (d.underrunCount.load(), c.underruns);
        EXPECT_EQ (d.onTimeBlocks.load(), c.settling ? 0 : 1);
        EXPECT_EQ (d.inputRing.held(), blockLength);
        EXPECT_EQ (d.delayPos, blockLength);
        // The input overwrites the delay line after the old samples were read: position 511 gave
        // 1511 to the output above and now holds -512.
        EXPECT_EQ (d.delayLine.getSample (0, 0), -1.0f);
        EXPECT_EQ (d.delayLine.getSample (1, 511), -512.0f);
        EXPECT_FALSE (d.restartRequested.load());
    }
}

TEST (LiveHandOff, WhatIsOwedIsSkippedOnlyTogetherWithAWholeBlock)
{
    struct Case { int held; float first; std::int64_t owedAfter; int heldAfter; };
    // Skipping 412 and playing 512 takes 924 samples. With 924 or 1500 held, playback starts at
    // 10000 + 412 and leaves 0 or 576. With 923, one too few, the ring is left alone, the delay
    // plays, and the debt grows to 412 + 512 = 924.
    const Case cases[] = { { 924, 10412.0f, 0, 0 }, { 1500, 10412.0f, 0, 576 }, { 923, 1000.0f, 924, 923 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.held);
        auto processor = handOffProcessor();
        auto& d = processor->liveDereverb;
        d.owedSamples = 412;
        deliver (d, c.held);

        processor->handOffLive (blockLength, false);

        EXPECT_EQ (processor->liveReference.getSample (0, 0), c.first);
        EXPECT_EQ (processor->liveReference.getSample (0, 511), c.first + 511.0f);
        EXPECT_EQ (d.owedSamples, c.owedAfter);
        EXPECT_EQ (d.outputRing.held(), c.heldAfter);
    }
}

TEST (LiveHandOff, TheStrengthIsLookedUpByIndex)
{
    rev::LiveStrengths withoutXhigh;
    withoutXhigh.values = { 0.3f, 0.4f, 0.8f, 0.0f };
    withoutXhigh.present = { true, true, true, false };
    auto withXhigh = withoutXhigh;
    withXhigh.values[3] = 1.3f;
    withXhigh.present[3] = true;
    auto withoutMedium = withoutXhigh;
    withoutMedium.present[1] = false;

    struct Case { const char* name; rev::LiveStrengths table; int strength; bool ready, xhigh; float expected; };
    // The index is first held within 0 to 3, so -4 reads as low and 9 as xhigh. Index 3 needs the
    // availability flag too, otherwise high is played. An absent entry or a model that is not
    // ready gives 1.0.
    const Case cases[] = {
        { "low", withoutXhigh, 0, true, false, 0.3f },
        { "xhigh without it plays high", withoutXhigh, 3, true, false, 0.8f },
        { "xhigh", withXhigh, 3, true, true, 1.3f },
        { "xhigh not available", withXhigh, 3, true, false, 0.8f },
        { "a name missing from the table", withoutMedium, 1, true, false, 1.0f },
        { "no ready model", withXhigh, 0, false, false, 1.0f },
        { "below the range", withoutXhigh, -4, true, false, 0.3f },
        { "above the range", withXhigh, 9, true, true, 1.3f },
    };
    auto processor = handOffProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->liveStrengths = c.table;
        processor->session.liveStrength = c.strength;
        processor->liveDereverb.modelReady = c.ready;
        processor->liveDereverb.xhighAvailable = c.xhigh;
        processor->handOffLive (blockLength, false);
        EXPECT_EQ (processor->liveDereverb.strength.load(), c.expected);
    }
}

// The audio thread reads the options' part and strength from atomics that the session publishes
// wherever its options change.
TEST (LiveHandOff, TheSessionPublishesItsPartAndStrengthForTheLivePath)
{
    auto processor = handOffProcessor();
    auto& session = processor->session;
    juce::ValueTree tree ("SESSION");
    tree.setProperty ("options", "single bass medium", nullptr);
    session.restoreState (tree);
    EXPECT_EQ (session.livePart.load(), 2);
    EXPECT_EQ (session.liveStrength.load(), 1);

    // Changing the tree alone publishes nothing; the atomics follow when restoreState reads the
    // options again. Medium is 1 and xhigh 3, the same indices as in the strength table.
    tree.setProperty ("options", "single piano xhigh", nullptr);
    session.restoreState (tree);
    EXPECT_EQ (session.livePart.load(), 4);
    EXPECT_EQ (session.liveStrength.load(), 3);
}

TEST (LiveHandOff, OverflowAndFourSecondsOwedAskForARestart)
{
    {
        SCOPED_TRACE ("more than four seconds owed");
        auto processor = handOffProcessor();
        auto& d = processor->liveDereverb;
        // The limit is 4 * 44100 = 176400 samples. The ring is empty, so the first block adds 512
        // and lands exactly on it, which is still allowed; the second goes past it.
        d.owedSamples = 4 * 44100 - blockLength;
        processor->handOffLive (blockLength, false);
        EXPECT_FALSE (d.restartRequested.load());
        processor->handOffLive (blockLength, false);
        EXPECT_TRUE (d.restartRequested.load());
    }
    {
        SCOPED_TRACE ("an input ring that cannot take the block");
        auto processor = handOffProcessor();
        auto& d = processor->liveDereverb;
        // A ring of 700 holds 699 samples. The first block of 512 fits; of the second just 187 do,
        // and that loss asks for the restart. The debt of 1024 samples is far too small to be the
        // cause.
        d.inputRing.reset (2, 700);
        processor->handOffLive (blockLength, false);
        EXPECT_FALSE (d.restartRequested.load());
        processor->handOffLive (blockLength, false);
        EXPECT_TRUE (d.restartRequested.load());
        EXPECT_EQ (d.inputRing.held(), 699);
    }
}

TEST (LiveHandOff, AnOfflineBlockWaitsForTheStepLockOnlySoLong)
{
    // A step lock that is never let go: the offline block gives up waiting, owes what the network
    // did not deliver and returns.
    auto processor = handOffProcessor();
    processor->liveDereverb.busy = true;
    // A thread cannot be joined with a time limit, so the promise reports the end of the block and
    // a hang becomes a failure after ten seconds.
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread offlineBlock ([&processor, &done] {
        processor->handOffLive (blockLength, true);
        done.set_value();
    });
    if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        offlineBlock.detach();
        (void) processor.release(); // the spinning block still uses it
        FAIL() << "the offline block still waits for the step lock";
    }
    offlineBlock.join();
    EXPECT_EQ (processor->liveDereverb.owedSamples, blockLength);
    EXPECT_EQ (processor->liveDry.getSample (0, 0), 1000.0f) << "the stand-by delay filled the block";
}

TEST (LiveHandOff, OneSecondOnTimeEndsTheSettling)
{
    auto processor = handOffProcessor();
    auto& d = processor->liveDereverb;
    d.settling = true;
    // At this rate one second is exactly four blocks of 512. The 8000 samples delivered cover them
    // all, so no underrun gets in the way.
    d.sampleRate = 2048.0;
    deliver (d, 8000);
    for (int block = 0; block < 3; ++block)
        processor->handOffLive (blockLength, false);
    EXPECT_TRUE (d.settling.load());
    processor->handOffLive (blockLength, false);
    EXPECT_FALSE (d.settling.load());
    // The three blocks played while settling are not counted; the fourth ends the settling first
    // and then counts as on time.
    EXPECT_EQ (d.onTimeBlocks.load(), 1);
    EXPECT_EQ (d.underrunCount.load(), 0);
}

TEST (LiveHandOff, BlocksAndFadesAllocateNothingOnceTheBuffersHaveGrown)
{
    auto processor = handOffProcessor();
    auto& d = processor->liveDereverb;
    // This block grows the buffers and leaves 512 samples owed, so the loop starts by skipping
    // them.
    processor->handOffLive (blockLength, false);
    processor->liveRequested = true;
    processor->requestModeSwitch (true);
    juce::AudioBuffer<float> buffer (2, blockLength);
    deliver (d, 3000);

    testsupport::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        // The blocks shrink from 512 to 505 and so fit the grown buffers. After the first four,
        // 446 of the 3000 samples are left, so the fifth runs short: the full path and the
        // stand-by path are both measured.
        processor->handOffLive (blockLength - block, false);
        processor->applyModeFade (buffer, blockLength);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Mode fade

namespace
{
/** Runs blocks of ones through the switch request and the fade until the fade is idle again (or
    `limit` samples) and returns the gains of channel 0; `reverseAt` samples in, the request is
    taken back. */
std::vector<float> fadeGains (SonavelProcessor& processor, bool toLive, int block, int reverseAt = -1, int limit = 40000)
{
    processor.liveRequested = toLive;
    std::vector<float> gains;
    juce::AudioBuffer<float> buffer (2, block);
    while ((int) gains.size() < limit)
    {
        // The size grows in whole blocks, so reverseAt has to be a multiple of the block length or
        // the reversal never happens.
        if ((int) gains.size() == reverseAt)
            processor.liveRequested = ! toLive;
        // Asked again before each block, which is how a reversal reaches a fade that is already
        // running. The idle check comes after it, because before the first request the fade is
        // idle as well.
        processor.requestModeSwitch (processor.liveRequested.load());
        if (processor.modeFadeState == SonavelProcessor::fadeIdle)
            break;
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, block);
        processor.applyModeFade (buffer, block);
        EXPECT_EQ (buffer.getSample (1, block - 1), buffer.getSample (0, block - 1));
        gains.insert (gains.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return gains;
}

/** Samples whose gain lies strictly between 0 and 1, and samples at 0. */
std::pair<int, int> fadingAndSilent (const std::vector<float>& gains)
{
    int fading = 0, silent = 0;
    for (const float g : gains)
    {
        fading += g > 0.0f && g < 1.0f ? 1 : 0;
        silent += g == 0.0f ? 1 : 0;
    }
    return { fading, silent };
}
} // namespace

TEST (ModeFade, StudioToLiveAtFortyEightKilohertz)
{
    auto processor = makeProcessor (false);
    processor->sampleRate = 48000.0;
    processor->liveDereverb.latency = 160;

    const auto gains = fadeGains (*processor, true, 80);

    // 960 samples out (the last at 0), 3840 + 160 held, 960 in (the last at 1).
    ASSERT_EQ (gains.size(), 960u + 4000u + 960u);
    // The gain steps down before the first sample is played, so that sample is already 1/960 below
    // full and the 960th is exactly 0.
    EXPECT_FLOAT_EQ (gains[0], 1.0f - 1.0f / 960.0f);
    EXPECT_GT (gains[958], 0.0f);
    EXPECT_EQ (gains[959], 0.0f);
    EXPECT_EQ (gains[959 + 4000], 0.0f);
    EXPECT_FLOAT_EQ (gains[960 + 4000], 1.0f / 960.0f);
    EXPECT_EQ (gains.back(), 1.0f);
    // Each ramp has 959 samples strictly between the ends. The silence is the last sample of the
    // way out plus the hold: 1 + 3840 + 160 = 4001.
    EXPECT_EQ (fadingAndSilent (gains), std::make_pair (959 + 959, 4001));
    EXPECT_TRUE (processor->liveActive);
    EXPECT_TRUE (processor->liveActiveShared.load());
}

TEST (ModeFade, LiveToStudioFadesOutAndInWithoutAHold)
{
    auto processor = makeProcessor (false);
    processor->sampleRate = 48000.0;
    processor->liveDereverb.latency = 160;
    processor->liveActive = true;
    processor->liveActiveShared = true;
    processor->tailRemaining = 5000;

    const auto gains = fadeGains (*processor, false, 64);

    // 960 out and 960 in, with a single silent sample between them. Studio has no latency to wait
    // for, so the switch takes place right at the zero.
    EXPECT_EQ (gains.size(), 1920u);
    EXPECT_EQ (fadingAndSilent (gains), std::make_pair (959 + 959, 1));
    EXPECT_FALSE (processor->liveActive);
    EXPECT_FALSE (processor->liveActiveShared.load());
    // The tail still counted for Live must not carry over into Studio.
    EXPECT_EQ (processor->tailRemaining, 0);
}

TEST (ModeFade, AReversalDuringTheFadeOutClimbsBackWithoutSwitching)
{
    auto processor = makeProcessor (false);
    processor->sampleRate = 48000.0;

    const auto gains = fadeGains (*processor, true, 80, 480);

    // After 480 of 960 steps the gain is 0.5, and the way back takes another 480. It never reaches
    // 0, the point at which the mode would change.
    EXPECT_FLOAT_EQ (gains[479], 0.5f);
    EXPECT_EQ (gains.size(), 960u);
    EXPECT_EQ (gains.back(), 1.0f);
    EXPECT_EQ (fadingAndSilent (gains).second, 0);
    EXPECT_FALSE (processor->liveActive);
    // Steps of 1/960 are not exact in binary, so the end of the climb has to be set to 1 exactly;
    // otherwise a tiny attenuation would remain.
    EXPECT_EQ (processor->modeFadeGain, 1.0);
}

TEST (ModeFade, WithoutChannelsOnlyTheGainAdvances)
{
    auto processor = makeProcessor (false);
    processor->sampleRate = 48000.0;
    processor->requestModeSwitch (true);
    juce::AudioBuffer<float> none (0, 0);
    // 480 of 960 steps bring the gain to one half although there is no sample to scale. If it
    // stood still, a host that sends empty buffers would never finish a switch.
    processor->applyModeFade (none, 480);
    EXPECT_NEAR (processor->modeFadeGain, 0.5, 1e-9);
}
