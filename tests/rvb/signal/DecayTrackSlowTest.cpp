#include "tests/rvb/signal/DecayParts.h"

#include <gtest/gtest.h>

using decayparts::Part;

namespace
{
void expectWithin (const rvb::DecayTrack& track, size_t from, size_t to, double t60, double tolerance)
{
    for (size_t b = from; b < to; ++b)
        EXPECT_NEAR (track.t60[b], t60, tolerance * t60) << "block " << b;
}
} // namespace

TEST (DecayTrack, FollowsTwoRoomsAndLeavesGapsEmpty)
{
    // 0.6 s for the first 15 s, 1.5 s after; the dry signal pauses from 26 to 28 s.
    const Part part (30, { 0.6, 1.5 }, 15, { { 26, 28 } });
    const auto track = part.track();
    ASSERT_EQ (track.t60.size(), 300u);
    EXPECT_DOUBLE_EQ (track.start, 0.05);
    EXPECT_DOUBLE_EQ (track.hop, 0.1);

    // One change of value, near 15 s.
    size_t changes = 0, changeBlock = 0;
    for (size_t b = 1; b < 260; ++b)
        if (track.t60[b] != track.t60[b - 1])
        {
            ++changes;
            changeBlock = b;
        }
    EXPECT_EQ (changes, 1u);
    EXPECT_NEAR (static_cast<double> (changeBlock), 150.0, 15.0);
    expectWithin (track, 0, 130, 0.6, 0.1);
    expectWithin (track, 170, 263, 1.5, 0.1);
    // The gap, after its 0.25 s hold, is empty; the track after it has a value again.
    for (size_t b = 263; b < 280; ++b)
        EXPECT_EQ (track.t60[b], 0.0f) << "block " << b;
    EXPECT_GT (track.t60[290], 0.0f);
}
