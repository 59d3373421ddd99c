/*
 * Checks how WindowLoops cuts a stereo signal into windows, has them answered and joins the
 * answers into outputs as long as the input. FakeWindowRun plays the network: unless a test sets
 * respond, output 0 returns each window and output 1 returns it doubled, so the expected result
 * follows from the input alone. The joined, overlapped and unit loops are tested for window
 * placement and reassembly; the last group covers what they share on progress, cancelling, channel
 * lengths and timing.
 */
#include "rvb/net/WindowLoops.h"

#include "tests/rvb/net/FakeWindowRun.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
/** Left holds its own frame numbers, right their negatives less 1000: every fed sample says where
    it came from. */
rvb::Stereo ramp (int64_t frames)
{
    rvb::Stereo s;
    for (int64_t i = 0; i < frames; ++i)
    {
        s.left.push_back (static_cast<float> (i));
        // Right never reaches 0. Left does at frame 0, which then looks like silence, so only the
        // right channel can tell the two apart.
        s.right.push_back (-1000.0f - static_cast<float> (i));
    }
    return s;
}

rvb::Stereo noise (int64_t frames, unsigned seed)
{
    return { testsupport::whiteNoise (frames, seed), testsupport::whiteNoise (frames, seed + 1000) };
}

rvb::Stereo scaled (const rvb::Stereo& s, float factor)
{
    rvb::Stereo out = s;
    for (auto& v : out.left)
        v *= factor;
    for (auto& v : out.right)
        v *= factor;
    return out;
}

// The tolerance is there because overlapped frames are weighted sums divided by the summed weight,
// which rounds. A failed ASSERT leaves just this helper, not the calling test.
void expectNear (const rvb::Stereo& got, const rvb::Stereo& expected, float tolerance = 1e-5f)
{
    ASSERT_EQ (got.left.size(), expected.left.size());
    ASSERT_EQ (got.right.size(), expected.right.size());
    for (size_t i = 0; i < got.left.size(); ++i)
    {
        ASSERT_NEAR (got.left[i], expected.left[i], tolerance) << "left frame " << i;
        ASSERT_NEAR (got.right[i], expected.right[i], tolerance) << "right frame " << i;
    }
}

std::vector<float> firstFedSamples (const FakeWindowRun& fake)
{
    std::vector<float> starts;
    for (const auto& w : fake.fedLeft)
        starts.push_back (w[0]);
    return starts;
}

// A call that should have thrown but didn't yields "no error", so the comparison with the expected
// message fails.
std::string messageOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace

// ---- joined loop

TEST (JoinedLoop, PlacesWindowsSoTheLastEndsAtTheEnd)
{
    struct Case
    {
        const char* name;
        int64_t frames;
        int hop;
        std::vector<float> starts;
    };
    // The window is 16 frames here. Starts lie a hop apart, and the last window is moved back to
    // end on the final frame: with 30 frames and a hop of 4, starts 0 to 12 reach only frame 27,
    // so a fifth window starts at 30 - 16 = 14.
    const Case cases[] = {
        { "empty", 0, 8, {} },
        { "shorter than a window", 10, 8, { 0 } },
        { "one window", 16, 8, { 0 } },
        { "one frame more", 17, 8, { 0, 1 } },
        { "last window pulled back", 30, 4, { 0, 4, 8, 12, 14 } },
        { "hop fits exactly", 32, 8, { 0, 8, 16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeWindowRun fake;
        fake.loops().demixJoined (ramp (c.frames), { c.hop, 4 }, {});
        EXPECT_EQ (firstFedSamples (fake), c.starts);
        EXPECT_EQ (rvb::WindowLoops::joinedWindowCount (c.frames, 16, c.hop), static_cast<int64_t> (c.starts.size()));
        EXPECT_EQ (fake.runs, c.frames > 0 ? 1 : 0);
        for (size_t w = 0; w < fake.fedRight.size(); ++w)
            EXPECT_EQ (fake.fedRight[w][0], -1000.0f - c.starts[w]);
    }
}

// The mirror needs more than half a window, as n frames offer only n - 1 to mirror. With 9 frames,
// 9 + 8 = 17 fill the window of 16, and position 15 reads frame 2 x 8 - 15 = 1. With 8 frames, 8 +
// 7 = 15 would leave position 15 without a source.
TEST (JoinedLoop, ShortWindowTailIsMirrorOrSilence)
{
    struct Case
    {
        int64_t frames;
        std::vector<float> window;
    };
    const Case cases[] = {
        // more than half full: the content runs on into its mirror image, without its last sample
        { 9, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1 } },
        { 15, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 13 } },
        // half full or less: silence
        { 8, { 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        FakeWindowRun fake;
        const auto out = fake.loops().demixJoined (ramp (c.frames), { 8, 4 }, {});
        ASSERT_EQ (fake.fedLeft.size(), 1u);
        EXPECT_EQ (fake.fedLeft[0], c.window);
        // With one frame the left window is all zeros whatever the tail holds. The right channel
        // settles it: silence ends in 0, the mirrored tail of 9 frames in -1001.
        EXPECT_EQ (fake.fedRight[0][c.window.size() - 1], c.frames > 8 ? -1000.0f - c.window.back() : 0.0f);
        // Only the real content comes back, every frame with weight 1.
        EXPECT_EQ (out[0].left, ramp (c.frames).left);
        EXPECT_EQ (out[1].right, scaled (ramp (c.frames), 2).right);
    }
}

// Overlapping windows agree on every frame here, so dividing by the summed weight gives the input
// back whatever the weights are. This catches misplaced windows, but not a wrong fade shape;
// CrossfadeWeightsSumToOne looks at that.
TEST (JoinedLoop, WeightedWindowsGiveBackWhatTheNetworkGave)
{
    struct Case
    {
        const char* name;
        int64_t frames;
        rvb::Join join;
    };
    // With 43 frames and a hop of 12 the starts are 0, 12, 24 and 43 - 16 = 27, so the last two
    // windows share 13 frames, far more than the fade of 4.
    const Case cases[] = {
        { "hop and fade fill the window", 100, { 10, 6 } },
        { "windows overlap beyond the fade", 100, { 5, 3 } },
        { "fade of one frame", 57, { 15, 1 } },
        { "hop of one frame", 40, { 1, 15 } },
        { "last window pulled back", 43, { 12, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeWindowRun fake;
        const auto input = noise (c.frames, 7);
        const auto out = fake.loops().demixJoined (input, c.join, {});
        ASSERT_EQ (out.size(), 2u);
        expectNear (out[0], input);
        expectNear (out[1], scaled (input, 2));
    }
}

TEST (JoinedLoop, CrossfadeWeightsSumToOne)
{
    // hop + fade = chunk: window 0 fades out exactly where window 1 fades in. With window i
    // answering the constant i, each frame of the crossfade reads window 1's weight over the sum of
    // both, which is window 1's weight itself when the two add up to one.
    FakeWindowRun fake;
    fake.respond = [&] (int64_t i, const std::vector<float>&, const std::vector<float>&) {
        return FakeWindowRun::Outputs (2, std::vector<float> (32, static_cast<float> (i)));
    };
    const auto out = fake.loops().demixJoined (ramp (26), { 10, 6 }, {});
    ASSERT_EQ (fake.takes, 2);
    // Where one window stands alone its weight cancels out in the division, so the frame reads
    // exactly that window's constant.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (out[0].left[static_cast<size_t> (k)], 0.0f);
    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE (k);
        // The fade is sampled at the middle of each frame, so it hits neither 0 nor 1: window 1
        // rises from 0.5 / 6 to 5.5 / 6 over frames 10 to 15.
        EXPECT_FLOAT_EQ (out[0].left[static_cast<size_t> (10 + k)], (static_cast<float> (k) + 0.5f) / 6.0f);
        EXPECT_FLOAT_EQ (out[0].right[static_cast<size_t> (10 + k)], (static_cast<float> (k) + 0.5f) / 6.0f);
    }
    for (int k = 16; k < 26; ++k)
        EXPECT_EQ (out[0].left[static_cast<size_t> (k)], 1.0f);
}

// ---- overlapped loop

TEST (OverlappedLoop, PadsLongSignalsWithMirrorImagesAndCutsThemOff)
{
    // chunk 40, overlap 4: step 10, border 30; padding only when 2 x 30 < frames.
    struct Case
    {
        int64_t frames;
        bool padded;
    };
    for (const auto& c : { Case { 1, false }, Case { 10, false }, Case { 41, false }, Case { 60, false },
                           Case { 61, true }, Case { 200, true }, Case { 203, true } })
    {
        SCOPED_TRACE (c.frames);
        FakeWindowRun fake;
        fake.chunk = 40;
        const auto input = ramp (c.frames);
        const auto out = fake.loops().demix (input, 4, 4, {});

        // Padding adds 30 frames at each end. A window starts at every step inside the padded
        // signal, so the count rounds up: 61 frames become 121 and take 13 windows.
        const int64_t padded = c.frames + (c.padded ? 60 : 0);
        const int64_t windows = (padded + 9) / 10;
        EXPECT_EQ (rvb::WindowLoops::overlappedWindowCount (c.frames, 40, 4), windows);
        ASSERT_EQ (static_cast<int64_t> (fake.fedLeft.size()), windows);
        // Window i starts at 10 i of the padded signal; the padding mirrors frames 30, 29, ... 1.
        for (int64_t i = 0; i < windows; ++i)
        {
            const int64_t at = 10 * i - (c.padded ? 30 : 0);
            // Folds positions outside the input back into it. With 61 frames, window 0 is at -30
            // and reads frame 30, and window 12 is at 90 and reads 2 x 60 - 90 = 30.
            const float expected = static_cast<float> (at < 0 ? -at : (at >= c.frames ? 2 * (c.frames - 1) - at : at));
            EXPECT_EQ (fake.fedLeft[static_cast<size_t> (i)][0], expected) << "window " << i;
        }
        ASSERT_EQ (out[0].frames(), c.frames);
        ASSERT_EQ (out[0].right.size(), static_cast<size_t> (c.frames));
    }
}

TEST (OverlappedLoop, GivesBackWhatTheNetworkGaveWhereverAWindowWeighs)
{
    // A frame of weight 0 reads 0: without padding, the first frame when the first window's group
    // does not start the signal, and with an overlap of 1 every window's first frame as well.
    struct Case
    {
        const char* name;
        int64_t frames;
        int overlap, batch;
        std::vector<size_t> silentFrames;
    };
    // 41 frames with a step of 10 give 5 windows: one group with a batch of 8, two with 4, and
    // five with 1, the only one of the three where frame 0 keeps a weight. With an overlap of 1
    // the step is 40, so the windows at 0, 40 and 80 only touch, and no neighbour covers a first
    // frame of weight 0.
    const Case cases[] = {
        { "padded", 211, 4, 4, {} },
        { "padded, overlap 2", 150, 2, 3, {} },
        { "one window", 10, 4, 4, {} },
        { "one group, unpadded", 41, 4, 8, { 0 } },
        { "two groups, unpadded", 41, 4, 4, { 0 } },
        { "groups of one, unpadded", 41, 4, 1, {} },
        { "step of one frame", 90, 40, 4, {} },
        { "overlap 1", 100, 1, 4, { 0, 40, 80 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeWindowRun fake;
        fake.chunk = 40;
        const auto input = noise (c.frames, 11);
        auto expected = input;
        for (const size_t p : c.silentFrames)
            expected.left[p] = expected.right[p] = 0.0f;
        // The batch size comes before the overlap here, the reverse of their order in Case. Both
        // are ints, so a swap would compile.
        const auto out = fake.loops().demix (input, c.batch, c.overlap, {});
        ASSERT_EQ (out.size(), 2u);
        expectNear (out[0], expected);
        expectNear (out[1], scaled (expected, 2));
    }
}

// The fade covers a tenth of the window, rounded down, with both end values included: a window of
// 100 has 10 fade samples, so sample i is i / 9.
TEST (OverlappedLoop, EdgeFadeRampsFromExactlyZeroToExactlyOne)
{
    const auto shape = rvb::WindowLoops::edgeFadeShape (100);
    ASSERT_EQ (shape.size(), 100u);
    EXPECT_EQ (shape[0], 0.0f);
    EXPECT_EQ (shape[9], 1.0f);
    EXPECT_EQ (shape[99], 0.0f);
    for (size_t i = 0; i < 100; ++i)
    {
        EXPECT_EQ (shape[i], shape[99 - i]) << i;  // the two ends are mirror images
        if (i >= 10 && i < 90)
        {
            EXPECT_EQ (shape[i], 1.0f) << i;
        }
    }
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR (shape[i + 1] - shape[i], 1.0f / 9.0f, 1e-6f) << i;

    // A window of 40 fades over 4 samples: 0, 1/3, 2/3, 1. The vectors are compared exactly, and
    // in float 1 - e and 2 * e differ in the last bit, so the way 2/3 is written matters.
    const float e = 1.0f / 3.0f;
    std::vector<float> forty (40, 1.0f);
    for (const auto& [at, value] : { std::pair { 0, 0.0f }, { 1, e }, { 2, 1.0f - e }, { 37, 1.0f - e }, { 38, e }, { 39, 0.0f } })
        forty[static_cast<size_t> (at)] = value;
    EXPECT_EQ (rvb::WindowLoops::edgeFadeShape (40), forty);
    // 9 / 10 rounds down to 0, so this window has no fade at all.
    EXPECT_EQ (rvb::WindowLoops::edgeFadeShape (9), std::vector<float> (9, 1.0f));
}

// The step is the window length over the overlap: above 40 it would round down to 0, and an
// overlap of 0 would divide by zero.
TEST (OverlappedLoop, RefusesOverlapsTheWindowCannotStepBy)
{
    struct Case
    {
        int overlap, batch;
        const char* message;
    };
    const Case cases[] = {
        { 41, 4, "an overlap of 41 doesn't fit a window of 40 frames (1 to 40)" },
        { 0, 4, "an overlap of 0 doesn't fit a window of 40 frames (1 to 40)" },
        { -3, 4, "an overlap of -3 doesn't fit a window of 40 frames (1 to 40)" },
        { 4, 0, "a batch size of 0 is below 1" },
    };
    for (const auto& c : cases)
    {
        FakeWindowRun fake;
        fake.chunk = 40;
        EXPECT_EQ (messageOf ([&] { fake.loops().demix (ramp (100), c.batch, c.overlap, {}); }), c.message);
        EXPECT_EQ (fake.runs, 0);
    }
}

// ---- unit loop

TEST (UnitLoop, ListsWindowsUnitByUnit)
{
    std::vector<rvb::SoundUnit> units (5);
    const int64_t lengths[] = { 0, 10, 16, 17, 40 };
    for (size_t u = 0; u < units.size(); ++u)
        units[u].frames = lengths[u];
    // An entry reads: unit, start within the unit, frames of content, first window of its unit,
    // last window of its unit. The empty unit 0 gets none. Unit 3 has 17 frames, so its second
    // window starts at 17 - 16 = 1.
    const std::vector<rvb::UnitWindow> expected = {
        { 1, 0, 10, true, true },
        { 2, 0, 16, true, true },
        { 3, 0, 16, true, false },  { 3, 1, 16, false, true },
        { 4, 0, 16, true, false },  { 4, 8, 16, false, false }, { 4, 16, 16, false, false }, { 4, 24, 16, false, true },
    };
    EXPECT_EQ (rvb::WindowLoops::unitWindows (units, 16, 8), expected);
    // A hop of 0 would never advance, so it gives an empty list.
    EXPECT_TRUE (rvb::WindowLoops::unitWindows (units, 16, 0).empty());
}

TEST (UnitLoop, EmptyUnitListPassesTheInputThrough)
{
    FakeWindowRun fake;
    fake.outputs = 3;
    const auto input = noise (50, 2);
    int calls = 0;
    const auto out = fake.loops().demixUnits (input, {}, { 8, 4 }, [&] (double) { return ++calls, true; });
    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].left, input.left);
    EXPECT_EQ (out[0].right, input.right);
    EXPECT_EQ (out[2].left, std::vector<float> (50, 0.0f));
    EXPECT_EQ (out[1].right, std::vector<float> (50, 0.0f));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (fake.runs, 0);
}

TEST (UnitLoop, SpansFarApartRunAsOneSignalAndLandBackInPlace)
{
    // A unit shorter than a window sits at the window's end, silence before it. Output 1 answers
    // with each sample's window position, so it shows where each input frame was read from.
    FakeWindowRun fake;
    fake.respond = [] (int64_t, const std::vector<float>& left, const std::vector<float>& right) {
        FakeWindowRun::Outputs out (2);
        out[0] = left;
        out[0].insert (out[0].end(), right.begin(), right.end());
        for (int k = 0; k < 32; ++k)
            out[1].push_back (static_cast<float> (k));
        return out;
    };
    const auto input = ramp (120);
    // The two spans make 12 frames, so the window of 16 begins with 4 silent ones. Frame 5 lands
    // at position 4, frame 10 at 9, and frame 100 follows directly at 10.
    const rvb::SoundUnit unit { { { 5, 11 }, { 100, 106 } }, 12 };
    const auto out = fake.loops().demixUnits (input, { unit }, { 8, 4 }, {});

    ASSERT_EQ (fake.fedLeft.size(), 1u);
    EXPECT_EQ (fake.fedLeft[0], (std::vector<float> { 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 100, 101, 102, 103, 104, 105 }));
    EXPECT_EQ (fake.fedRight[0][4], -1005.0f);
    EXPECT_EQ (fake.fedRight[0][3], 0.0f);
    EXPECT_EQ (out[0].left, input.left);
    EXPECT_EQ (out[0].right, input.right);
    for (int64_t p = 0; p < 120; ++p)
    {
        float expected = 0;
        if (p >= 5 && p < 11)
            expected = static_cast<float> (4 + p - 5);
        if (p >= 100 && p < 106)
            expected = static_cast<float> (10 + p - 100);
        EXPECT_EQ (out[1].left[static_cast<size_t> (p)], expected) << p;
        // The right half of an answer starts at position 16. Comparing with 0 is enough to spot
        // frames outside the unit, as the lowest position read inside it is 4.
        EXPECT_EQ (out[1].right[static_cast<size_t> (p)], expected == 0 ? 0.0f : expected + 16) << p;
    }
}

// Output 0 equals the input inside the units and outside them, so only output 1 tells the two
// apart: doubled inside, silent outside.
TEST (UnitLoop, LongUnitsGiveBackWhatTheNetworkGaveInsideThemOnly)
{
    struct Case
    {
        const char* name;
        std::vector<rvb::SoundUnit> units;
        rvb::Join join;
    };
    const Case cases[] = {
        { "one long run", { { { { 10, 90 } }, 80 } }, { 8, 4 } },
        { "spans across windows", { { { { 3, 20 }, { 30, 31 }, { 40, 60 } }, 38 } }, { 10, 6 } },
        { "several units", { { { { 0, 5 } }, 5 }, { { { 20, 70 } }, 50 }, { { { 90, 100 } }, 10 } }, { 5, 11 } },
        { "up to the end", { { { { 60, 100 } }, 40 } }, { 12, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeWindowRun fake;
        const auto input = noise (100, 5);
        const auto out = fake.loops().demixUnits (input, c.units, c.join, {});
        auto inside = scaled (input, 0);
        for (const auto& unit : c.units)
            for (const auto& span : unit.spans)
                for (int64_t p = span.start; p < span.end; ++p)
                {
                    inside.left[static_cast<size_t> (p)] = 2 * input.left[static_cast<size_t> (p)];
                    inside.right[static_cast<size_t> (p)] = 2 * input.right[static_cast<size_t> (p)];
                }
        expectNear (out[0], input);
        expectNear (out[1], inside);
    }
}

TEST (UnitLoop, RefusesUnitsThatDoNotFitTheInput)
{
    struct Case
    {
        rvb::SoundUnit unit;
        const char* message;
    };
    // Messages count units from 0, and the good unit comes first. In the three span cases the
    // frame count matches the spans, even -5 for [9, 4), so only the bounds can be at fault.
    const Case cases[] = {
        { { { { 40, 51 } }, 11 }, "sound unit 1 has a span [40, 51) outside the input of 50 frames" },
        { { { { -1, 4 } }, 5 }, "sound unit 1 has a span [-1, 4) outside the input of 50 frames" },
        { { { { 9, 4 } }, -5 }, "sound unit 1 has a span [9, 4) outside the input of 50 frames" },
        { { { { 0, 4 }, { 10, 12 } }, 7 }, "sound unit 1 says 7 frames but its spans hold 6" },
    };
    for (const auto& c : cases)
    {
        FakeWindowRun fake;
        const rvb::SoundUnit good { { { 0, 10 } }, 10 };
        EXPECT_EQ (messageOf ([&] { fake.loops().demixUnits (noise (50, 1), { good, c.unit }, { 8, 4 }, {}); }), c.message);
        EXPECT_EQ (fake.runs, 0);
    }
}

// ---- all loops

TEST (WindowLoops, FramesOfNegligibleWeightComeOutSilent)
{
    // A fade far longer than the window keeps every weight below 1e-6.
    const rvb::Join join { 8, 100000000 };
    // By the ramp in CrossfadeWeightsSumToOne, a window of 16 reaches at most 15.5 / 100000000 =
    // 1.55e-7. Such a frame reads 0 instead of being divided by its tiny weight.
    const auto input = noise (24, 4);
    {
        FakeWindowRun fake;
        const auto out = fake.loops().demixJoined (input, join, {});
        EXPECT_EQ (out[0].left, std::vector<float> (24, 0.0f));
        EXPECT_EQ (out[0].right, std::vector<float> (24, 0.0f));
    }
    {
        FakeWindowRun fake;
        const auto out = fake.loops().demixUnits (input, { { { { 0, 20 } }, 20 } }, join, {});
        for (size_t p = 0; p < 24; ++p)
            EXPECT_EQ (out[0].left[p], p < 20 ? 0.0f : input.left[p]) << p;
    }
}

namespace
{
struct LoopCase
{
    const char* name;
    std::function<void (rvb::WindowLoops&, const rvb::Bsr::Progress&)> call;
    int windows;
};

const std::vector<LoopCase>& loopCases()
{
    // Static, because the lambdas still use the input after this function has returned.
    static const auto input = noise (100, 8);
    // Joined: starts 0 to 80 by 8 and a last one at 84 make 12. Overlapped: step 4 and border 12
    // give 124 padded frames, 124 / 4 = 31. Units: 30 frames take windows at 0, 8 and 14, the 12
    // frames take one, so 4.
    static const std::vector<LoopCase> cases = {
        { "joined", [] (rvb::WindowLoops& l, const rvb::Bsr::Progress& p) { l.demixJoined (input, { 8, 4 }, p); }, 12 },
        { "overlapped", [] (rvb::WindowLoops& l, const rvb::Bsr::Progress& p) { l.demix (input, 4, 4, p); }, 31 },
        { "units", [] (rvb::WindowLoops& l, const rvb::Bsr::Progress& p) {
             l.demixUnits (input, { { { { 0, 30 } }, 30 }, { { { 50, 60 }, { 70, 72 } }, 12 } }, { 8, 4 }, p);
         }, 4 },
    };
    return cases;
}
} // namespace

// Progress is called inside the take, before the fake counts it as done, so the report for window
// d finds takes at d - 1.
TEST (WindowLoops, ReportProgressAfterEveryWindow)
{
    for (const auto& c : loopCases())
    {
        SCOPED_TRACE (c.name);
        FakeWindowRun fake;
        auto loops = fake.loops();
        std::vector<double> fractions;
        c.call (loops, [&] (double f) {
            EXPECT_EQ (static_cast<int> (fractions.size()), fake.takes) << "one report per take";
            fractions.push_back (f);
            return true;
        });
        ASSERT_EQ (static_cast<int> (fractions.size()), c.windows);
        for (int d = 1; d <= c.windows; ++d)
            EXPECT_EQ (fractions[static_cast<size_t> (d - 1)], static_cast<double> (d) / c.windows);
        EXPECT_GE (fake.seconds, 0.0);

        FakeWindowRun quiet;  // no progress function: runs to the end
        auto quietLoops = quiet.loops();
        c.call (quietLoops, {});
        EXPECT_EQ (quiet.takes, c.windows);
    }
}

// False makes the loop throw from within the first take, so no second window is fed, not even by
// the overlapped loop with its batch of 4.
TEST (WindowLoops, FalseFromProgressCancelsAfterThatWindow)
{
    for (const auto& c : loopCases())
    {
        SCOPED_TRACE (c.name);
        FakeWindowRun fake;
        auto loops = fake.loops();
        EXPECT_EQ (messageOf ([&] { c.call (loops, [] (double) { return false; }); }), "cancelled");
        EXPECT_EQ (fake.takes, 0) << "the take that cancelled does not count as finished";
        EXPECT_EQ (fake.fedLeft.size(), 1u);
    }
}

// The lengths are checked before the shortcut for an empty unit list, so demixUnits refuses as
// well.
TEST (WindowLoops, RefuseChannelsOfDifferentLengths)
{
    auto input = noise (40, 1);
    input.right.pop_back();
    FakeWindowRun fake;
    auto loops = fake.loops();
    const std::string message = "the input's channels differ in length: 40 left and 39 right frames";
    EXPECT_EQ (messageOf ([&] { loops.demixJoined (input, { 8, 4 }, {}); }), message);
    EXPECT_EQ (messageOf ([&] { loops.demix (input, 4, 4, {}); }), message);
    EXPECT_EQ (messageOf ([&] { loops.demixUnits (input, {}, { 8, 4 }, {}); }), message);
    EXPECT_EQ (fake.runs, 0);
}

// With no window run there is no time per window to work out, so seconds stays at the -1 the fake
// begins with.
TEST (WindowLoops, LoopsWithoutWindowsKeepTheLastSecondsPerWindow)
{
    FakeWindowRun fake;
    auto loops = fake.loops();
    const rvb::Stereo empty;
    EXPECT_EQ (loops.demixJoined (empty, { 8, 4 }, {}).size(), 2u);
    EXPECT_EQ (loops.demix (empty, 4, 4, {})[1].frames(), 0);
    // The list isn't empty, but a unit without frames gives no window either.
    loops.demixUnits (noise (10, 1), { { {}, 0 } }, { 8, 4 }, {});
    EXPECT_EQ (fake.seconds, -1.0);
    EXPECT_EQ (fake.runs, 0);
    loops.demixJoined (noise (10, 1), { 8, 4 }, {});
    EXPECT_GE (fake.seconds, 0.0);
}
