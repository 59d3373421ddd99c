/*
 * Checks how an impulse response is cut into 512-sample partitions, and how many slots a convolver
 * state gets for it. Random, mono and channel-less buffers go through the partition builders, and
 * the resulting counts, offsets and storage sizes are compared with values worked out by hand. No
 * audio is processed here, so a failure points at the partition layout or the sizing rules rather
 * than at the convolution.
 */
#include "tests/roomengine/ConvolverFixture.h"

#include <gtest/gtest.h>

using namespace convolvertest;

namespace
{
struct SplitCase
{
    const char* name;
    double rate;
    int samples;
    int headCount;
    int tailCount; // 0: no tail set
};

// A partly filled last partition counts as a whole one: 20000 samples need 40, split 31 + 9 at
// 44100 Hz and 33 + 7 at 48000 Hz.
const SplitCase kSplitCases[] = {
    { "one sample", 44100, 1, 1, 0 },
    { "one full partition", 44100, 512, 1, 0 },
    { "one sample into a second partition", 44100, 513, 2, 0 },
    { "exactly the head", 44100, 31 * 512, 31, 0 },
    { "one sample past the head", 44100, 31 * 512 + 1, 31, 1 },
    { "long at 44100 Hz", 44100, 20000, 31, 9 },
    { "long at 48000 Hz", 48000, 20000, 33, 7 },
};
} // namespace

TEST (PartitionSet, HeadHoldsUpToMPartitionsAndTailTheRest)
{
    for (const auto& c : kSplitCases)
    {
        SCOPED_TRACE (c.name);
        const int m = rev::PartitionedConvolver::headPartitionsFor (c.rate);
        const auto sets = rev::buildHeadAndTail (randomIr (c.samples, 1), m);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_NE (sets.head, nullptr);
        EXPECT_EQ (sets.head->firstPartition, 0u);
        EXPECT_EQ (sets.head->count, c.headCount);
        // The head records the length of the whole response, not of its own share: 20000 here,
        // although 31 partitions cover only 15872 samples.
        EXPECT_EQ (sets.head->irLength, static_cast<uint32_t> (c.samples));
        EXPECT_EQ (sets.head->real.size(), static_cast<size_t> (c.headCount) * 1032);
        if (c.tailCount == 0)
        {
            EXPECT_EQ (sets.tail, nullptr);
            continue;
        }
        ASSERT_NE (sets.tail, nullptr);
        // The tail keeps its position within the whole response; its numbering doesn't restart at
        // 0.
        EXPECT_EQ (sets.tail->firstPartition, static_cast<uint32_t> (m));
        EXPECT_EQ (sets.tail->count, c.tailCount);
    }
}

TEST (PartitionSet, HeadPartitionsAndCrossfadeBlocksFollowTheSampleRate)
{
    EXPECT_EQ (rev::PartitionedConvolver::headPartitionsFor (44100), 31);
    EXPECT_EQ (rev::PartitionedConvolver::crossfadeBlocksFor (44100), 3);
    EXPECT_EQ (rev::PartitionedConvolver::headPartitionsFor (48000), 33);
    EXPECT_EQ (rev::PartitionedConvolver::crossfadeBlocksFor (48000), 4);
    EXPECT_EQ (rev::PartitionedConvolver::headPartitionsFor (8000), 8);
    EXPECT_EQ (rev::PartitionedConvolver::crossfadeBlocksFor (8000), 2);
}

TEST (PartitionSet, RangesAreClampedToTheResponse)
{
    const auto ir = randomIr (5 * 512, 2); // five partitions
    struct RangeCase { const char* name; int first, count, expectFirst, expectCount; };
    // A count of -1 means up to the end, so 2 to 4 gives 3 partitions. A start of 9 is pulled back
    // to 5, one past the last partition, which leaves nothing to hold.
    const RangeCase cases[] = {
        { "all the rest", 2, -1, 2, 3 },
        { "count past the end", 3, 10, 3, 2 },
        { "first past the end", 9, 4, 5, 0 },
        { "nothing asked", 1, 0, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto set = rev::buildPartitions (ir, c.first, c.count);
        EXPECT_EQ (set->firstPartition, static_cast<uint32_t> (c.expectFirst));
        EXPECT_EQ (set->count, c.expectCount);
        EXPECT_EQ (set->real.size(), static_cast<size_t> (c.expectCount) * 1032);
    }
}

TEST (PartitionSet, MonoResponseFeedsBothChannelsAndNoChannelsGiveZeros)
{
    // 700 samples fill one partition and 188 samples of a second.
    juce::AudioBuffer<float> mono (1, 700);
    for (int i = 0; i < 700; ++i)
        mono.setSample (0, i, static_cast<float> ((i * 37) % 11) - 5.0f);
    const auto set = rev::buildPartitions (mono, 0, -1);
    ASSERT_EQ (set->count, 2);
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < rev::PartitionSet::kBins; ++b)
        {
            EXPECT_EQ (set->realOf (1, k)[b], set->realOf (0, k)[b]);
            EXPECT_EQ (set->imagOf (1, k)[b], set->imagOf (0, k)[b]);
        }

    // The length still sets the count without any channels: 1500 samples make 3 partitions.
    const juce::AudioBuffer<float> none (0, 1500);
    const auto empty = rev::buildPartitions (none, 0, -1);
    EXPECT_EQ (empty->count, 3);
    for (float v : empty->real)
        ASSERT_EQ (v, 0.0f);
}

TEST (ConvolverState, SlotsCoverTheResponseWithRoomToSpare)
{
    EXPECT_EQ (rev::ConvolverState::slotsFor (0), 8);
    EXPECT_EQ (rev::ConvolverState::slotsFor (1), 1 + 0 + 8);
    // 20000 samples make 40 partitions; the middle term is 10 here but 0 for a single partition.
    EXPECT_EQ (rev::ConvolverState::slotsFor (20000), 40 + 10 + 8);
    const rev::ConvolverState state (3);
    EXPECT_EQ (state.real.size(), 3u * 1032);
    EXPECT_EQ (state.earlySet, std::vector<int> (3, -1));
}
