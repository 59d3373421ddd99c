/*
 * Checks the sound that rooms go on giving after playback stops, and how it obeys the part and
 * global settings. RingingRooms plays a burst through a standalone processor and stops it; its
 * later blocks hold the tails. Most tests build two such processors alike, change the settings of
 * one or both and compare the outputs sample by sample, starting after the gain ramps have ended.
 * The others work on tailRemaining, tailBuffer and renderTails directly.
 */
#include "scene/PartParam.h"
#include "tests/processor/AudioPathFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace audiopath;
using rev::PartRow;

namespace
{
constexpr int kBlock = 512;

/** A standalone processor whose rooms on the parts in `parts` ring after it played a burst on
    those parts and was stopped; the limiter is off and "mix" is 50 % on every part. */
struct RingingRooms
{
    // `parts` is a bit mask, bit 0 for part 0, so 0b11 means the first two parts. The source is
    // published after the rooms are loaded, and playback starts last.
    explicit RingingRooms (unsigned parts = 1u)
    {
        processor->prepareToPlay (kRate, kBlock);
        setGlobal (*processor, "limiter", 0.0f);
        for (int part = 0; part < rev::kStemCount; ++part)
            setParam (*processor, part, PartRow::mix, 50.0f);
        rooms = loadRooms (*processor, parts, 0.5);
        processor->session.source.publish (burstSource (folder.path() + "/burst", 2 * 44100, 8192, parts));
        processor->playRequested = true;
        // 20 blocks of 512 are 10240 samples, more than the 8192 passed to burstSource.
        for (int block = 0; block < 20; ++block)
            runBlock (*processor, kBlock);
        processor->playRequested = false;
    }

    /** The next `blocks` blocks of the stopped processor, one after the other (left, then right). */
    std::vector<float> ringOut (int blocks)
    {
        std::vector<float> left, right;
        for (int block = 0; block < blocks; ++block)
        {
            const auto out = runBlock (*processor, kBlock);
            left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + kBlock);
            right.insert (right.end(), out.getReadPointer (1), out.getReadPointer (1) + kBlock);
        }
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    // Declared before the processor and therefore destroyed after it, so the files behind the
    // published source outlive their user.
    testsupport::TemporaryFolder folder;
    std::unique_ptr<SonavelProcessor> processor = makeProcessor (true);
    // A constructor cannot use ASSERT, so the outcome of loading is kept here and the tests check
    // it first.
    bool rooms = false;
};

// The range excludes `to` and is cut at the end of `x`; an empty range gives 0.
float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
} // namespace

TEST (RoomTails, TailsFollowTheSettingsOfThePartsAfterPlaybackStops)
{
    using Change = std::function<void (SonavelProcessor&)>;
    const auto none = [] (SonavelProcessor&) {};
    struct Case
    {
        const char* name;
        unsigned parts;
        Change change, reference;
        float ratio;        // of the changed tail to the reference once the ramps are done
    };
    // Set to 50 % or 100 %, a part's tail is the same, and 25 % gives half of it. In the solo case
    // the reference mutes part 1 instead, which must sound the same as soloing part 0.
    const Case cases[] = {
        { "mix 50 % rings at room gain 1", 1u, none, [] (SonavelProcessor& p) { setParam (p, 0, PartRow::mix, 100.0f); }, 1.0f },
        { "mix 25 % rings at half", 1u, [] (SonavelProcessor& p) { setParam (p, 0, PartRow::mix, 25.0f); }, none, 0.5f },
        { "all rooms off: no tail", 1u, [] (SonavelProcessor& p) { setGlobal (p, "roomson", 0.0f); }, none, 0.0f },
        { "compare fades the tails", 1u, [] (SonavelProcessor& p) { setGlobal (p, "compare", 1.0f); }, none, 0.0f },
        { "a soloed part silences the others", 0b11u, [] (SonavelProcessor& p) { setParam (p, 0, PartRow::solo, 1.0f); },
          [] (SonavelProcessor& p) { setParam (p, 1, PartRow::mute, 1.0f); }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RingingRooms changed (c.parts), reference (c.parts);
        ASSERT_TRUE (changed.rooms && reference.rooms);
        c.change (*changed.processor);
        c.reference (*reference.processor);
        const auto a = changed.ringOut (6), b = reference.ringOut (6);
        const size_t half = a.size() / 2;
        // A silent reference would let the comparison pass without showing anything.
        ASSERT_GT (peakOf (b, 0, half), 1e-3f);
        // The ramps last 30 ms (1323 samples); the output stage delays by 23.
        for (size_t i = 1400; i < half; ++i)
        {
            // The comparison starts at 1400, past 1323 + 23 = 1346. The right channel follows the
            // left in the same vector, hence the offset `half`.
            ASSERT_NEAR (a[i], c.ratio * b[i], 1e-5f + 1e-4f * std::abs (b[i])) << "left " << i;
            ASSERT_NEAR (a[half + i], c.ratio * b[half + i], 1e-5f + 1e-4f * std::abs (b[half + i])) << "right " << i;
        }
        if (c.ratio == 0.0f)
            EXPECT_GT (peakOf (a, 0, 200), 1e-4f); // faded, not cut
    }
}

// Guards the solo case above: if part 1 did not ring audibly, soloing and muting would agree for
// no reason.
TEST (RoomTails, TheSoloCaseDiffersFromAllPartsRinging)
{
    RingingRooms soloed (0b11u), both (0b11u);
    ASSERT_TRUE (soloed.rooms && both.rooms);
    setParam (*soloed.processor, 0, PartRow::solo, 1.0f);
    const auto a = soloed.ringOut (4), b = both.ringOut (4);
    float difference = 0;
    for (size_t i = 1400; i < a.size() / 2; ++i)
        difference = std::max (difference, std::abs (a[i] - b[i]));
    EXPECT_GT (difference, 1e-3f);
}

TEST (RoomTails, TheLastPieceOfATailResetsTheEngine)
{
    RingingRooms ringing;
    ASSERT_TRUE (ringing.rooms);
    // Fewer than the 512 samples of a block, so the tail runs out in the middle of the next one.
    ringing.processor->tailRemaining = 300;
    const auto first = runBlock (*ringing.processor, kBlock);
    // Skips the 23 samples by which the output stage delays.
    EXPECT_GT (peakFrom (first, 23), 1e-3f);
    EXPECT_EQ (ringing.processor->tailRemaining, 0);
    const auto second = runBlock (*ringing.processor, kBlock);
    EXPECT_EQ (peakFrom (second, 23), 0.0f);
    // Nothing rings any more, even when the tails are armed again.
    ringing.processor->tailRemaining = 1000;
    // Re-arming the counter makes the engine render again; silence shows that its stored sound was
    // cleared and not just hidden.
    EXPECT_LT (peakFrom (runBlock (*ringing.processor, kBlock), 23), 1e-6f);
}

TEST (RoomTails, ReplacingFillsChannelZeroWithTheLeftTailAndTheOthersWithTheRight)
{
    RingingRooms ringing;
    ASSERT_TRUE (ringing.rooms);
    juce::AudioBuffer<float> four (4, kBlock);
    four.clear();
    ringing.processor->renderTails (four, kBlock, false);
    // A reference, so after the second renderTails call it shows the new tail and not the one
    // compared here.
    const auto& tail = ringing.processor->tailBuffer;
    float leftRightDifference = 0;
    for (int i = 0; i < kBlock; ++i)
    {
        ASSERT_EQ (four.getSample (0, i), tail.getSample (0, i));
        for (int channel = 1; channel < 4; ++channel)
            ASSERT_EQ (four.getSample (channel, i), tail.getSample (1, i));
        leftRightDifference = std::max (leftRightDifference, std::abs (tail.getSample (0, i) - tail.getSample (1, i)));
    }
    // With equal channels the check of which tail goes where would prove nothing.
    EXPECT_GT (leftRightDifference, 1e-4f);

    // Adding puts the tail on top of what the block holds.
    juce::AudioBuffer<float> held (2, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            held.setSample (c, i, 0.25f);
    ringing.processor->renderTails (held, kBlock, true);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ (held.getSample (1, i), 0.25f + ringing.processor->tailBuffer.getSample (1, i));
}
