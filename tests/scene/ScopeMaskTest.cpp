/*
 * Checks how a list of time ranges is tidied and then turned into a gain per frame. Assigning a
 * list drops ranges that are too short, sorts the rest and joins close neighbours. The gain
 * function then reads the stored ranges through a pair of pointers and fades in before each start
 * and out after each end. An empty list means full gain from 0 up to the length, not silence.
 */
#include "scene/ScopeMask.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{
using Ranges = std::vector<rev::ScopeMask::Range>;

std::string describe (const Ranges& ranges)
{
    std::ostringstream text;
    for (const auto& range : ranges)
        text << "[" << range.start << ", " << range.end << "] ";
    return text.str();
}

// Asks for a single frame, so the hop of 0.0 plays no part. The -1 lies outside the gain's 0 to 1
// and would show up if the frame were not written.
float gainAt (const rev::ScopeMask& mask, double seconds, double lengthSeconds)
{
    float gain = -1.0f;
    rev::ScopeMask::gainAt (mask.ranges.data(), mask.ranges.data() + mask.ranges.size(), &gain, 1, seconds, 0.0,
                            lengthSeconds);
    return gain;
}
} // namespace

TEST (ScopeMask, AssignDropsShortRangesSortsAndJoinsNeighbours)
{
    struct Case
    {
        const char* name;
        Ranges given;
        Ranges expected;
    };
    // Dropping has to come before joining. In "a dropped range joins nothing" the middle range
    // lasts 0.5 ms; if it stayed, the gaps of 0.01 s and 0.0195 s would both close and give one
    // range from 0 to 2.
    const Case cases[] = {
        { "a gap of 0.02 s joins", { { 0, 1 }, { 1.02, 2 } }, { { 0, 2 } } },
        { "a gap of 0.03 s does not", { { 0, 1 }, { 1.03, 2 } }, { { 0, 1 }, { 1.03, 2 } } },
        { "half a millisecond is dropped", { { 0, 0.0005 } }, {} },
        { "one millisecond is kept", { { 5, 5.001 } }, { { 5, 5.001 } } },
        { "out of order", { { 2, 3 }, { 0, 1 } }, { { 0, 1 }, { 2, 3 } } },
        { "nested", { { 0, 3 }, { 1, 2 } }, { { 0, 3 } } },
        { "a join keeps the larger end", { { 1, 2 }, { 0, 5 }, { 4, 4.5 } }, { { 0, 5 } } },
        { "a dropped range joins nothing", { { 0, 1 }, { 1.01, 1.0105 }, { 1.03, 2 } }, { { 0, 1 }, { 1.03, 2 } } },
        { "nothing", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::ScopeMask mask;
        // A modifiable copy, so the const case table stays as written.
        auto list = c.given;
        mask.assign (list);
        ASSERT_EQ (mask.ranges.size(), c.expected.size()) << describe (mask.ranges);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (mask.ranges[i].start, c.expected[i].start);
            EXPECT_DOUBLE_EQ (mask.ranges[i].end, c.expected[i].end);
        }
    }
}

TEST (ScopeMask, GainRisesAndFallsOverTwelveMillisecondsAroundEachRange)
{
    rev::ScopeMask oneRange;
    Ranges list { { 1, 2 } };
    oneRange.assign (list);
    const rev::ScopeMask noRanges;
    // Closer than assign leaves neighbours, so that their edges overlap.
    rev::ScopeMask twoRanges;
    twoRanges.ranges = { { 1, 2 }, { 2.01, 3 } };

    struct Case
    {
        const char* name;
        const rev::ScopeMask& mask;
        double seconds;
        double length;
        float gain;
    };
    // The edge is a raised cosine, not a straight line. At 2.004 s the first range is 8 ms from
    // the end of its 12 ms fall, which gives 0.5 - 0.5 * cos (pi * 2 / 3) = 0.75. The second range
    // is halfway up its rise at 0.5. The result is the larger of the two, not their sum of 1.25.
    const Case cases[] = {
        { "well before", oneRange, 0.5, 10.0, 0.0f },
        { "edge begins", oneRange, 0.988, 10.0, 0.0f },
        { "edge middle", oneRange, 0.994, 10.0, 0.5f },
        { "start", oneRange, 1.0, 10.0, 1.0f },
        { "inside", oneRange, 1.5, 10.0, 1.0f },
        { "end", oneRange, 2.0, 10.0, 1.0f },
        { "falling middle", oneRange, 2.006, 10.0, 0.5f },
        { "falling ends", oneRange, 2.012, 10.0, 0.0f },
        { "after", oneRange, 2.5, 10.0, 0.0f },
        { "at the length, inside a range", oneRange, 1.5, 1.5, 0.0f },
        { "no ranges: 0 s", noRanges, 0.0, 10.0, 1.0f },
        { "no ranges: just before the length", noRanges, 9.9999, 10.0, 1.0f },
        { "no ranges: the length", noRanges, 10.0, 10.0, 0.0f },
        { "no ranges: before 0", noRanges, -0.001, 10.0, 0.0f },
        { "neighbours: the larger edge wins", twoRanges, 2.004, 10.0, 0.75f },
        { "neighbours: second range", twoRanges, 2.5, 10.0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (gainAt (c.mask, c.seconds, c.length), c.gain, 1e-4);
    }
}

TEST (ScopeMask, GainOfManyFramesFollowsTheHop)
{
    rev::ScopeMask mask;
    Ranges list { { 0.1, 0.2 }, { 0.5, 0.6 } };
    mask.assign (list);
    const int count = 100;
    std::vector<float> gains (count, -1.0f);
    // Frame i lies at -0.05 + i * 0.01 s, so the first frames come before 0. Frames 14, 26, 54 and
    // 66 fall on the edges, for example frame 14 at 0.09 s.
    rev::ScopeMask::gainAt (mask.ranges.data(), mask.ranges.data() + mask.ranges.size(), gains.data(), count, -0.05,
                            0.01, 0.9);
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (gains[static_cast<std::size_t> (i)], gainAt (mask, -0.05 + i * 0.01, 0.9));
    }
    EXPECT_FLOAT_EQ (gains[20], 1.0f);  // 0.15 s
    EXPECT_FLOAT_EQ (gains[40], 0.0f);  // 0.35 s
    EXPECT_FLOAT_EQ (gains[99], 0.0f);  // 0.94 s, past the length
}
