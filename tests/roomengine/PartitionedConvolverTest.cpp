#include "tests/roomengine/ConvolverFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace convolvertest;

namespace
{
constexpr int kM = 31; // head partitions at 44100 Hz
constexpr int kX = 3;  // crossfade blocks at 44100 Hz
constexpr int kHeadSamples = kM * kBlock;
constexpr double kTolerance = 1e-5;

/** Where a load made inside block `block` (after `into` samples of it) takes effect: the next block. */
int switchBlockStart (int block) { return (block + 1) * kBlock; }

/** The reference of a stream whose head changed from `oldIr` to `newIr` at the block starting at
    `switchAt`, with the tail part given by `tail` (per channel, added as is). */
std::vector<double> headSwitchReference (const Stream& s, int channel, const juce::AudioBuffer<float>& oldIr,
                                         const juce::AudioBuffer<float>& newIr, int switchAt)
{
    const auto x = s.input (channel);
    const auto a = oldHeadWeight (static_cast<int> (x.size()), switchAt);
    std::vector<double> b (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        b[i] = 1.0 - a[i];
    std::vector<double> y (x.size(), 0.0);
    convolveAdd (y, weighted (x, a), oldIr, channel, 0, kHeadSamples);
    convolveAdd (y, weighted (x, b), newIr, channel, 0, kHeadSamples);
    return y;
}

/** The tail part of a plain convolution: partitions from the head on, applied to all input. */
void addTail (std::vector<double>& y, const std::vector<double>& x, const juce::AudioBuffer<float>& ir, int channel)
{
    convolveAdd (y, x, ir, channel, kHeadSamples);
}

/** Drains the retired ring until it stays empty, letting the convolver push what waited outside it;
    returns how many objects were freed. */
int drainAll (rev::PartitionedConvolver& convolver)
{
    int total = 0;
    for (;;)
    {
        float sample[1] = { 0.0f };
        convolver.process (sample, sample, 0);
        const int freed = convolver.drainRetired();
        if (freed == 0)
            return total;
        total += freed;
    }
}
} // namespace

TEST (PartitionedConvolver, MatchesDirectConvolutionForEveryResponseLength)
{
    for (int length : { 1, 511, 512, 513, 5000, 20000 })
    {
        SCOPED_TRACE (length);
        const auto ir = randomIr (length, static_cast<unsigned> (length));
        auto convolver = playing (ir);
        Stream s (26000, 7);
        s.feedUntil (*convolver, 26000);
        for (int c = 0; c < 2; ++c)
        {
            std::vector<double> y (26000, 0.0);
            convolveAdd (y, s.input (c), ir, c);
            EXPECT_LT (relativeError (s.output (c), y), kTolerance) << "channel " << c;
        }
    }
}

TEST (PartitionedConvolver, UnitImpulseReproducesTheInputWhateverTheStretches)
{
    juce::AudioBuffer<float> unit (2, 1);
    unit.setSample (0, 0, 1.0f);
    unit.setSample (1, 0, 1.0f);
    for (int maxStretch : { 1, 7, 64, 512, 700 })
    {
        SCOPED_TRACE (maxStretch);
        auto convolver = playing (unit);
        Stream s (3000, 11, maxStretch);
        s.feedUntil (*convolver, 3000);
        double worst = 0;
        for (int i = 0; i < 3000; ++i)
        {
            worst = std::max (worst, static_cast<double> (std::abs (s.left[static_cast<size_t> (i)] - s.inLeft[static_cast<size_t> (i)])));
            worst = std::max (worst, static_cast<double> (std::abs (s.right[static_cast<size_t> (i)] - s.inRight[static_cast<size_t> (i)])));
        }
        EXPECT_LT (worst, 1e-6);
    }
}

TEST (PartitionedConvolver, HeadChangeInsideABlockBindsEachBlockToItsHead)
{
    const auto oldIr = randomIr (20000, 21);
    const auto newIr = withRandomSpan (oldIr, 0, kHeadSamples, 22); // new head, same tail
    auto convolver = playing (oldIr);
    Stream s (30000, 23);
    s.feedUntil (*convolver, 20 * kBlock + 200);
    load (*convolver, cut (newIr, kM));
    s.feedUntil (*convolver, 30000);

    const int switchAt = switchBlockStart (20);
    for (int c = 0; c < 2; ++c)
    {
        auto y = headSwitchReference (s, c, oldIr, newIr, switchAt);
        addTail (y, s.input (c), oldIr, c);
        EXPECT_LT (relativeError (s.output (c), y), kTolerance) << "channel " << c;
    }
    EXPECT_NEAR (convolver->tailCorrelation(), 1.0f, 1e-6f);
}

TEST (PartitionedConvolver, NewTailCrossfadesOverXBlocksWithCorrelatedGains)
{
    const auto full = randomIr (20000, 31);
    const auto headOnly = truncated (full, kHeadSamples);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> oldIr, newIr;
        float rhoLow, rhoHigh; // after the crossfade's first block
        bool matchesThroughout;
    };
    const Case cases[] = {
        { "identical tails", full, withRandomSpan (full, 0, 0, 1), 1.0f - 1e-6f, 1.0f, true },
        { "uncorrelated tails", full, withRandomSpan (full, kHeadSamples, 20000, 32), 0.0f, 0.15f, false },
        { "tail removed", full, headOnly, 0.0f, 0.0f, false },
        { "tail added", headOnly, full, 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto convolver = playing (c.oldIr);
        // Past M blocks of input, so that the tails sound when they change.
        Stream s (24000, 33);
        s.feedUntil (*convolver, 39 * kBlock + 300);
        load (*convolver, cut (c.newIr, kM));
        const int switchAt = switchBlockStart (39);
        s.feedUntil (*convolver, switchAt + 1);
        EXPECT_GE (convolver->tailCorrelation(), c.rhoLow);
        EXPECT_LE (convolver->tailCorrelation(), c.rhoHigh);
        s.feedUntil (*convolver, 24000);

        const int fadeEnd = switchAt + kX * kBlock;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = s.input (ch);
            std::vector<double> before (x.size(), 0.0), after (x.size(), 0.0);
            convolveAdd (before, x, c.oldIr, ch);
            convolveAdd (after, x, c.newIr, ch); // the heads are the same
            EXPECT_LT (relativeError (s.output (ch), before, 0, switchAt), kTolerance);
            EXPECT_LT (relativeError (s.output (ch), after, fadeEnd), kTolerance);
            if (c.matchesThroughout)
                EXPECT_LT (relativeError (s.output (ch), after), kTolerance);
            else
                EXPECT_GT (relativeError (s.output (ch), after, fadeEnd - kBlock, fadeEnd), 1e-3)
                    << "the crossfade ended before its last block";
        }
    }
}

// One pass sums a tail for several blocks ahead: a new tail or a larger state that arrives at any
// block of such a pass must not let sums of the old one play on.
TEST (PartitionedConvolver, ChangesAtEveryBlockOfATailPassTakeEffect)
{
    const auto oldIr = randomIr (20000, 71);
    const auto newIr = withRandomSpan (oldIr, kHeadSamples, 20000, 72);
    const int slots = rev::ConvolverState::slotsFor (20000);
    for (int loadBlock = 39; loadBlock < 43; ++loadBlock)
    {
        SCOPED_TRACE (loadBlock);
        auto convolver = playing (oldIr);
        Stream s (26000, 73);
        s.feedUntil (*convolver, loadBlock * kBlock + 100);
        load (*convolver, cut (newIr, kM));
        s.feedUntil (*convolver, loadBlock * kBlock + 200);
        convolver->applyState (std::make_unique<rev::ConvolverState> (slots + 7 + loadBlock));
        s.feedUntil (*convolver, 26000);

        const int switchAt = switchBlockStart (loadBlock);
        const int fadeEnd = switchAt + kX * kBlock;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = s.input (ch);
            std::vector<double> before (x.size(), 0.0), after (x.size(), 0.0);
            convolveAdd (before, x, oldIr, ch);
            convolveAdd (after, x, newIr, ch);
            EXPECT_LT (relativeError (s.output (ch), before, 0, switchAt), kTolerance);
            EXPECT_LT (relativeError (s.output (ch), after, fadeEnd), kTolerance);
        }
    }
}

TEST (PartitionedConvolver, EmptyLoadDrainsHeadsFadesTheTailAndFallsIdle)
{
    for (int length : { 5000, 20000 })
    {
        SCOPED_TRACE (length);
        const auto ir = randomIr (length, 41);
        auto convolver = playing (ir);
        const int switchAt = switchBlockStart (35); // past M blocks, so that the tail sounds
        const int total = switchAt + (kM + 6) * kBlock;
        Stream s (total, 43);
        // Silence after the switch block, so that output after the drain could only come from kept history.
        std::fill (s.inLeft.begin() + switchAt + kBlock, s.inLeft.end(), 0.0f);
        std::fill (s.inRight.begin() + switchAt + kBlock, s.inRight.end(), 0.0f);
        s.left = s.inLeft;
        s.right = s.inRight;

        s.feedUntil (*convolver, 35 * kBlock + 77);
        convolver->load (nullptr, nullptr, nullptr);
        s.feedUntil (*convolver, switchAt + kM * kBlock);
        EXPECT_FALSE (convolver->isIdle()) << "heads still bound to input";
        s.feedUntil (*convolver, switchAt + (kM + 2) * kBlock);
        EXPECT_TRUE (convolver->isIdle());

        // Loading the room again plays no history: the input is silent, so must the output be.
        load (*convolver, cut (ir, kM));
        s.feedUntil (*convolver, total);

        for (int c = 0; c < 2; ++c)
        {
            const auto x = s.input (c);
            const auto a = oldHeadWeight (total, switchAt);
            std::vector<double> y (x.size(), 0.0), tail (x.size(), 0.0);
            convolveAdd (y, weighted (x, a), ir, c, 0, kHeadSamples);
            addTail (tail, x, ir, c);
            for (int i = switchAt; i < total; ++i)
            {
                // The tail fades out with equal-power gains: nothing correlates with a missing tail.
                const double h = std::min (1.0, (i - switchAt + 1.0) / (kX * kBlock));
                tail[static_cast<size_t> (i)] *= (1.0 - h) / std::sqrt (h * h + (1.0 - h) * (1.0 - h));
            }
            for (size_t i = 0; i < y.size(); ++i)
                y[i] += tail[i];
            EXPECT_LT (relativeError (s.output (c), y), kTolerance) << "channel " << c;
            for (int i = switchAt + (kM + 1) * kBlock; i < total; ++i)
                ASSERT_EQ (s.output (c)[static_cast<size_t> (i)], 0.0f) << "sample " << i;
        }
    }
}

TEST (PartitionedConvolver, EmptyLoadWithoutAnyStateFallsIdle)
{
    rev::PartitionedConvolver convolver;
    convolver.prepare (kRate, kM, kX);
    convolver.load (nullptr, nullptr, nullptr);
    EXPECT_FALSE (convolver.isIdle());
    std::vector<float> left (100, 1.0f), right (100, 1.0f);
    convolver.process (left.data(), right.data(), 100);
    convolver.process (left.data(), right.data(), 100);
    EXPECT_TRUE (convolver.isIdle());
    EXPECT_EQ (left, std::vector<float> (100, 0.0f));
}

TEST (PartitionedConvolver, TwoLoadsBeforeTheNextBlockRetireTheFirstUnused)
{
    const auto a = randomIr (20000, 51);
    const auto b = withRandomSpan (a, 0, kHeadSamples, 52);
    const auto c = withRandomSpan (a, 0, kHeadSamples, 53);
    auto convolver = playing (a);
    convolver->drainRetired();
    Stream s (24000, 54);
    s.feedUntil (*convolver, 12 * kBlock + 5);
    load (*convolver, cut (b, kM));
    load (*convolver, cut (c, kM));
    EXPECT_EQ (convolver->drainRetired(), 3) << "b's head and tail, and c's state (no larger than b's)";
    s.feedUntil (*convolver, 24000);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto y = headSwitchReference (s, ch, a, c, switchBlockStart (12));
        addTail (y, s.input (ch), a, ch);
        EXPECT_LT (relativeError (s.output (ch), y), kTolerance);
    }
}

TEST (PartitionedConvolver, LargerStateKeepsTheHistoryAndSmallerIsRetired)
{
    const auto ir = randomIr (20000, 61);
    const int slots = rev::ConvolverState::slotsFor (20000);
    for (int newSlots : { slots + 20, slots - 5, slots })
    {
        SCOPED_TRACE (newSlots);
        auto convolver = playing (ir);
        convolver->drainRetired();
        Stream s (30000, 62);
        s.feedUntil (*convolver, 45 * kBlock + 100); // history fills every slot
        convolver->applyState (std::make_unique<rev::ConvolverState> (newSlots));
        EXPECT_EQ (convolver->stateSlots(), std::max (slots, newSlots));
        EXPECT_EQ (convolver->drainRetired(), 1) << "the state not kept";
        s.feedUntil (*convolver, 30000);
        for (int c = 0; c < 2; ++c)
        {
            std::vector<double> y (30000, 0.0);
            convolveAdd (y, s.input (c), ir, c);
            EXPECT_LT (relativeError (s.output (c), y), kTolerance);
        }
    }
}

TEST (PartitionedConvolver, ResetDropsTheHistory)
{
    const auto ir = randomIr (20000, 71);
    auto convolver = playing (ir);
    Stream s (26000, 72);
    const int resetAt = 17 * kBlock + 123;
    s.feedUntil (*convolver, resetAt);
    convolver->reset();
    s.feedUntil (*convolver, 26000);
    for (int c = 0; c < 2; ++c)
    {
        auto x = s.input (c);
        std::fill (x.begin(), x.begin() + resetAt, 0.0);
        std::vector<double> y (x.size(), 0.0);
        convolveAdd (y, x, ir, c);
        EXPECT_LT (relativeError (s.output (c), y, resetAt), kTolerance);
    }
}

TEST (PartitionedConvolver, AudioThreadCallsNeitherAllocateNorFree)
{
    const auto a = randomIr (20000, 81);
    const auto b = randomIr (30000, 82);
    auto convolver = playing (a);
    auto next = cut (b, kM);
    auto larger = std::make_unique<rev::ConvolverState> (200);
    auto again = cut (a, kM);
    Stream s (50000, 83, 300);
    s.feedUntil (*convolver, 5000); // FFT engines may set themselves up on first use

    testsupport::AllocationCounter counter;
    s.feedUntil (*convolver, 9000);
    load (*convolver, std::move (next));
    s.feedUntil (*convolver, 20000);
    convolver->applyState (std::move (larger));
    s.feedUntil (*convolver, 25000);
    load (*convolver, std::move (again));
    convolver->reset();
    s.feedUntil (*convolver, 30000);
    convolver->load (nullptr, nullptr, nullptr);
    s.feedUntil (*convolver, 50000); // past M blocks: the heads have drained
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_TRUE (convolver->isIdle());
}

TEST (PartitionedConvolver, FullRetiredRingLosesNothingAndFreesNothingOnTheAudioThread)
{
    // A low rate keeps the sets small: M = 8, X = 2; responses of 9 partitions have a tail.
    constexpr double rate = 8000;
    rev::PartitionedConvolver convolver;
    convolver.prepare (rate, rev::PartitionedConvolver::headPartitionsFor (rate),
                       rev::PartitionedConvolver::crossfadeBlocksFor (rate));
    constexpr int loads = 300;
    std::vector<Loaded> prepared;
    for (int i = 0; i < loads; ++i)
        prepared.push_back (cut (randomIr (8 * kBlock + 1, static_cast<unsigned> (100 + i)), convolver.headPartitions()));

    std::vector<float> left (100), right (100);
    {
        testsupport::AllocationCounter counter;
        for (auto& sets : prepared)
        {
            load (convolver, std::move (sets));
            convolver.process (left.data(), right.data(), 100);
        }
        convolver.load (nullptr, nullptr, nullptr);
        for (int i = 0; i < 60 && ! convolver.isIdle(); ++i)
            convolver.process (left.data(), right.data(), 100);
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (counter.frees(), 0u);
    }
    ASSERT_TRUE (convolver.isIdle());
    // Every head, tail and state came back except the one state the convolver keeps.
    EXPECT_EQ (drainAll (convolver), 3 * loads - 1);
    EXPECT_GT (convolver.stateSlots(), 0);
}

TEST (PartitionedConvolver, ARenderThreadDrainingWhileTheRingOverflowsGetsEveryObjectOnce)
{
    // The audio side retires objects in bursts far faster than the drainer empties the ring, so
    // objects keep waiting outside it and are pushed again while the drainer frees what it took.
    constexpr double rate = 8000;
    rev::PartitionedConvolver convolver;
    convolver.prepare (rate, rev::PartitionedConvolver::headPartitionsFor (rate),
                       rev::PartitionedConvolver::crossfadeBlocksFor (rate));
    constexpr int rounds = 4, loadsPerRound = 200;
    std::atomic<bool> done { false };
    std::atomic<int> freedByDrainer { 0 };
    std::thread drainer ([&] {
        while (! done.load())
        {
            // Let the ring fill, then drain as fast as the objects are pushed from the waiting list.
            std::this_thread::sleep_for (std::chrono::microseconds (300));
            for (int spin = 0; spin < 2000 && ! done.load(); ++spin)
                freedByDrainer += convolver.drainRetired();
        }
    });
    std::vector<float> left (100), right (100);
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<Loaded> prepared;
        for (int i = 0; i < loadsPerRound; ++i)
            prepared.push_back (cut (randomIr (8 * kBlock + 1, static_cast<unsigned> (round * 1000 + i)),
                                     convolver.headPartitions()));
        for (auto& sets : prepared)
        {
            load (convolver, std::move (sets));
            convolver.process (left.data(), right.data(), 100);
        }
    }
    convolver.load (nullptr, nullptr, nullptr);
    for (int i = 0; i < 60 && ! convolver.isIdle(); ++i)
        convolver.process (left.data(), right.data(), 100);
    done.store (true);
    drainer.join();
    ASSERT_TRUE (convolver.isIdle());
    EXPECT_EQ (freedByDrainer.load() + drainAll (convolver), 3 * rounds * loadsPerRound - 1);
}
