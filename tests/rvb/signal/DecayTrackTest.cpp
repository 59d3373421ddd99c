#include "rvb/signal/DecayTrackSteps.h"
#include "tests/rvb/signal/DecayParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using decayparts::fs;
using decayparts::Part;

TEST (DecayTrack, SilentOrEmptyPartsGiveTheEmptyTrack)
{
    Part silent (3, { 0.5 }, 3, { { 0, 3 } });
    silent.roomLeft = silent.roomRight = decayparts::decayingNoise (3, 1);
    silent.roomLeft.resize (silent.dryLeft.size());
    silent.roomRight.resize (silent.dryLeft.size());
    for (const auto& track : { silent.track(),
                               rvb::decayTrack (Part::reader (silent.dryLeft, silent.dryRight), Part::reader (silent.roomLeft, silent.roomRight), 0, fs,
                                                nullptr, {}) })
    {
        EXPECT_EQ (track.start, 0);
        EXPECT_EQ (track.hop, 0);
        EXPECT_TRUE (track.t60.empty());
    }
}

// 6 s is under 2.75 windows of 131072 frames: half windows, the wider regulariser and the cut.
TEST (DecayTrack, ShortTrackIsMeasured)
{
    const Part part (6, { 0.8 }, 6, {});
    const auto track = part.track();
    ASSERT_EQ (track.t60.size(), 60u);
    for (size_t b = 0; b < track.t60.size(); ++b)
        EXPECT_NEAR (track.t60[b], 0.8, 0.08) << "block " << b;
}

// In short mode frames start while a hop (a quarter of the half window) is left: none in 16384 frames.
TEST (DecayTrack, TrackOfAQuarterWindowHasOnlyZeros)
{
    Part part (1, { 0.5 }, 1, {});
    for (auto* channel : { &part.dryLeft, &part.dryRight, &part.roomLeft, &part.roomRight })
        channel->resize (16384);
    const auto track = part.track();
    EXPECT_DOUBLE_EQ (track.start, 0.05);
    EXPECT_DOUBLE_EQ (track.hop, 0.1);
    EXPECT_EQ (track.t60, std::vector<float> (4, 0.0f));
}

// The flag is read before every frame of both passes: raised while the section pass reads its
// first frame, it still empties the result.
TEST (DecayTrack, ARaisedCancelFlagGivesTheEmptyTrack)
{
    const Part part (6, { 0.8 }, 6, {});
    const auto slidingFrames = static_cast<int> (rvb::frameLayout (static_cast<int64_t> (part.dryLeft.size()), fs).starts.size());
    struct Case
    {
        const char* name;
        int raiseAtRoomRead;  // 0: raised before the call; -1: never
        bool empty;
    };
    const Case cases[] = {
        { "raised before the call", 0, true },
        { "raised in the sliding pass", 3, true },
        { "raised at the section pass's first frame", slidingFrames + 1, true },
        { "never raised", -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> cancel { c.raiseAtRoomRead == 0 };
        int reads = 0;
        const auto room = Part::reader (part.roomLeft, part.roomRight);
        const rvb::SignalReader counting = [&] (int64_t start, int32_t count, float* l, float* r) {
            if (++reads == c.raiseAtRoomRead)
                cancel = true;
            room (start, count, l, r);
        };
        const auto track = part.track (&cancel, counting);
        EXPECT_EQ (track.t60.empty(), c.empty);
        EXPECT_EQ (track.hop, c.empty ? 0.0 : 0.1);
        if (c.raiseAtRoomRead > 0)
        {
            EXPECT_EQ (reads, c.raiseAtRoomRead);
        }
    }
}

// A long part's block pass (the dry levels read before any frame) stops within a few hundred
// blocks of the flag, rather than reading the whole part first.
TEST (DecayTrack, TheBlockPassStopsSoonAfterTheCancelFlagRises)
{
    constexpr double rate = 8000;
    constexpr int64_t blocks = 20000; // over half an hour of 100 ms blocks
    constexpr int64_t frames = blocks * 800;
    std::atomic<bool> cancel { false };
    int64_t dryReads = 0;
    const rvb::SignalReader dry = [&] (int64_t, int32_t count, float* l, float* r) {
        if (++dryReads == 10)
            cancel = true;
        std::fill (l, l + count, 0.1f);
        std::fill (r, r + count, 0.1f);
    };
    const rvb::SignalReader room = [] (int64_t, int32_t count, float* l, float* r) {
        std::fill (l, l + count, 0.0f);
        std::fill (r, r + count, 0.0f);
    };
    const auto track = rvb::decayTrack (dry, room, frames, rate, &cancel, {});
    EXPECT_TRUE (track.t60.empty());
    EXPECT_LE (dryReads, 10 + 300) << "a few hundred blocks after the flag at most";
}
