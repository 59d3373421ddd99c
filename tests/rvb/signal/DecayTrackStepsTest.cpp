/*
 * Checks the steps that turn block levels and frame estimates into a decay track, each on small
 * hand-made inputs instead of audio. Levels give a quiet threshold and gap flags, a frame layout
 * is chosen, stretches are split into sections, and the sections are valued, filled, merged and
 * finally spread over blocks. Most tests walk a table whose row name goes into SCOPED_TRACE, so a
 * failure tells which row broke. Times are in seconds, levels in dB and quiet runs in blocks of
 * 0.1 s.
 */
#include "rvb/signal/DecayTrackSteps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** Block levels: loud (0 dB) except a quiet run (-60 dB) of `quiet` blocks from `from`. */
std::vector<double> levelsWithQuietRun (size_t blocks, size_t from, size_t quiet)
{
    // The run has to end within `blocks`, because the writes are not bounds-checked; the tightest
    // case ends exactly at 45 + 15 = 60.
    std::vector<double> levels (blocks, 0.0);
    for (size_t b = from; b < from + quiet; ++b)
        levels[b] = -60;
    return levels;
}

std::vector<size_t> flagged (const std::vector<uint8_t>& gaps)
{
    std::vector<size_t> blocks;
    for (size_t b = 0; b < gaps.size(); ++b)
        if (gaps[b] != 0)
            blocks.push_back (b);
    return blocks;
}

// Half-open: range (23, 35) is 23 to 34.
std::vector<size_t> range (size_t from, size_t to)
{
    std::vector<size_t> r;
    for (size_t b = from; b < to; ++b)
        r.push_back (b);
    return r;
}

// The braces fill DecaySection by position, so its fields must stay in this order.
rvb::DecaySection section (double start, double end, float t60, int32_t frames) { return { start, end, t60, frames }; }
} // namespace

// A gap's flags start after the hold and run to its end. A hold of 0.25 s is 2.5 blocks, rounded
// to 3, so the run from 20 to 34 is flagged from 23. A run that begins at block 0 loses nothing to
// the hold.
TEST (DecayTrackSteps, GapsNeedAFullRunAndKeepTheirHold)
{
    struct Case
    {
        const char* name;
        size_t from, quiet;
        double holdSeconds;
        std::vector<size_t> expected;
    };
    const Case cases[] = {
        { "14 quiet blocks are no gap", 20, 14, 0.25, {} },
        { "15 quiet blocks are a gap, flagged after a hold of 3 blocks", 20, 15, 0.25, range (23, 35) },
        { "a hold of 0.2 s is 2 blocks", 20, 15, 0.2, range (22, 35) },
        // 3.5 blocks, rounded away from zero; 0.35 / 0.1 would come out just under 3.5.
        { "a hold of 0.35 s is 4 blocks", 20, 15, 0.35, range (24, 35) },
        { "a gap at the start is flagged from block 0", 0, 15, 0.25, range (0, 15) },
        { "a gap at the end runs to the last block", 45, 15, 0.25, range (48, 60) },
        { "a hold longer than the run flags nothing", 20, 15, 2.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto levels = levelsWithQuietRun (60, c.from, c.quiet);
        rvb::DecayTrackOptions options;
        options.gapHoldSeconds = c.holdSeconds;
        const auto threshold = rvb::quietThreshold (levels, options.gapDepthDb);
        // Has to stop the test here, since the optional is dereferenced next.
        ASSERT_TRUE (threshold.has_value());
        EXPECT_EQ (flagged (rvb::gapFlags (levels, *threshold, options)), c.expected);
    }
}

// The percentile is taken over the levels above -100 dB only, then lowered by the depth and kept
// at -70 dB or more. Levels of -50 would give -85 and are raised to -70; where only -30 counts,
// the result is -65.
TEST (DecayTrackSteps, QuietThresholdFollowsTheLoudLevel)
{
    struct Case
    {
        const char* name;
        std::vector<double> levels;
        std::optional<double> expected;
    };
    std::vector<double> ramp;  // -19 .. 0 dB: the 95th percentile of 20 values is index 18
    for (int i = -19; i <= 0; ++i)
        ramp.push_back (i);
    const Case cases[] = {
        { "35 dB under the 95th percentile", ramp, -1.0 - 35 },
        { "never under -70 dB", { -50, -50, -50 }, -70.0 },
        { "levels at -100 dB and under do not count", { -100, -120, -100, -120, -30 }, -65.0 },
        { "a silent signal has none", { -100, -200 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rvb::quietThreshold (c.levels, 35), c.expected);
    }
}

// In normal mode a frame needs its whole window: 360448 samples leave 229376 after the first
// window, which is 7 hops of 32768 and so 8 starts. In short mode a frame may start while more
// than one hop is left, so 360447 samples with a hop of 16384 allow starts at 0 to 20 hops, 21 in
// all.
TEST (DecayTrackSteps, FrameLayoutFollowsRateAndLength)
{
    struct Case
    {
        const char* name;
        double rate;
        int64_t length;
        int32_t window;
        bool shortMode;
        size_t frames;
    };
    const Case cases[] = {
        { "44.1 kHz, 2.75 W long: 8 frames of W", 44100, 360448, 131072, false, 8 },
        { "44.1 kHz, a frame under 2.75 W is short", 44100, 360447, 65536, true, 21 },
        { "48 kHz uses the same W", 48000, 360448, 131072, false, 8 },
        { "96 kHz doubles W", 96000, 720896, 262144, false, 8 },
        { "short mode: a quarter window gives no frame", 44100, 16384, 65536, true, 0 },
        { "short mode: one frame more gives one", 44100, 16385, 65536, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = rvb::frameLayout (c.length, c.rate);
        EXPECT_EQ (layout.windowLength, c.window);
        EXPECT_EQ (layout.fftSize, 2 * c.window);
        EXPECT_EQ (layout.hop, c.window / 4);
        EXPECT_EQ (layout.shortMode, c.shortMode);
        EXPECT_EQ (layout.starts.size(), c.frames);
        // One row has no frames, where back() would be undefined. The centre is the middle of the
        // full window even past the signal's end: 16385 samples give 32768 / 44100 = 0.743 s.
        if (! layout.starts.empty())
        {
            EXPECT_DOUBLE_EQ (layout.centres.back(), static_cast<double> (layout.starts.back() + c.window / 2) / c.rate);
        }
    }
    // The reach counts hops: 7 of 0.743 s and 13 of 0.372 s both span about 5 s. A hop far longer
    // than that still gives 1.
    EXPECT_EQ (rvb::slidingReach (44100, 32768), 7);
    EXPECT_EQ (rvb::slidingReach (44100, 16384), 13);
    EXPECT_EQ (rvb::slidingReach (1, 32768), 1);
}

// Per-frame estimates 0.5 s apart, 0.6 s before `change` and 1.5 s from it on; with `spread`, each a
// few per cent off, so that medians of different mixtures differ as they do in measurements.
struct Frames
{
    Frames (double seconds, double change, bool spread = false)
    {
        for (int f = 0; 0.25 + 0.5 * f < seconds; ++f)
        {
            const double c = 0.25 + 0.5 * f;
            // 7 and 11 share no factor, so 11 frames in a row take each step from -5 to 5 once: a
            // repeatable spread of up to 2 %.
            const double wobble = spread ? 1 + 0.004 * ((f * 7) % 11 - 5) : 1;
            centres.push_back (c);
            estimates.push_back (static_cast<float> ((c < change ? 0.6 : 1.5) * wobble));
        }
    }
    std::vector<double> centres;
    std::vector<float> estimates;
};

// Both parts of a split must last at least 10 s, so 20 s has one candidate point and 19.9 s has
// none. With the change at 16 s, the right half holds 12 frames at 0.6 s and 8 at 1.5 s, so its
// median equals the left one. A change at 99 s lies past the end and never happens.
TEST (DecayTrackSteps, SplitsWhereTheMediansDiffer)
{
    struct Case
    {
        const char* name;
        double end, change;
        bool spread;
        std::vector<double> bounds;  // section edges
        double tolerance;
    };
    const Case cases[] = {
        { "19.9 s is never split", 19.9, 10, false, { 0, 19.9 }, 1e-9 },
        { "20 s is tried at its middle", 20, 10, false, { 0, 10, 20 }, 1e-9 },
        // At 10 s, the only point tried, 1.5 s is the minority on the right: equal medians.
        { "20 s with its change at 16 s stays whole", 20, 16, false, { 0, 20 }, 1e-9 },
        // Every point from 10 to 15 s sees 0.6 s on the left and 1.5 s as the right's median. The
        // rest, [10, 30), is tried at 20 s only, where 1.5 s is both sides' median.
        { "equal differences: the first point wins", 30, 15, false, { 0, 10, 30 }, 1e-9 },
        { "spread values split near the change", 30, 15, true, { 0, 15, 30 }, 2.0 },
        { "the same value throughout stays whole", 30, 99, true, { 0, 30 }, 1e-9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Frames frames (c.end, c.change, c.spread);
        std::vector<rvb::DecaySection> sections;
        rvb::splitStretch (0, c.end, frames.centres, frames.estimates, {}, sections);
        // n sections have n + 1 edges; the loop reads bounds[i + 1], so a wrong count must stop
        // here.
        ASSERT_EQ (sections.size() + 1, c.bounds.size());
        for (size_t i = 0; i < sections.size(); ++i)
        {
            EXPECT_NEAR (sections[i].start, c.bounds[i], c.tolerance);
            EXPECT_NEAR (sections[i].end, c.bounds[i + 1], c.tolerance);
            EXPECT_EQ (sections[i].t60, 0.0f);
            EXPECT_EQ (sections[i].frames, 0);
        }
    }
}

TEST (DecayTrackSteps, SplitNeedsFiveEstimatesOnEachSide)
{
    // A 20-s stretch splits only at 10 s; its left side holds frames with estimates at 0.6 s, of
    // which all but `valid` are under 0.05 s and so do not count.
    for (const int valid : { 4, 5 })
    {
        SCOPED_TRACE (valid);
        Frames frames (20, 10);
        int kept = 0;
        // `kept` advances only for frames left of 10 s, so the first `valid` of those 20 keep 0.6
        // s. If the 0.04 s values counted, the left median would be 0.04 s and the stretch would
        // split with 4 as well.
        for (size_t f = 0; f < frames.centres.size(); ++f)
            if (frames.centres[f] < 10 && kept++ >= valid)
                frames.estimates[f] = 0.04f;
        std::vector<rvb::DecaySection> sections;
        rvb::splitStretch (0, 20, frames.centres, frames.estimates, {}, sections);
        EXPECT_EQ (sections.size(), valid >= 5 ? 2u : 1u);
    }
}

// Eight frames give the estimate full weight and four give it half, in a geometric mean with the
// whole track. The limits follow: 0.2 against 1.2 is raised to 1.2 / 3 = 0.4. A value of exactly
// 0.05 s already counts as none; otherwise 0.05 against 1.0 would be limited to 0.333 instead of
// replaced by 1.0.
TEST (DecayTrackSteps, SectionValueBlendsTowardsTheWholeTrack)
{
    struct Case
    {
        const char* name;
        double estimate;
        int32_t frames;
        double wholeTrack, expected;
    };
    const Case cases[] = {
        { "8 frames stand on their own", 1.5, 8, 1.0, 1.5 },
        { "4 frames meet the whole track halfway (geometrically)", 2.0, 4, 1.0, std::sqrt (2.0) },
        { "no frames take the whole track", 0, 0, 1.0, 1.0 },
        { "no estimate takes the whole track", 0.05, 10, 1.0, 1.0 },
        { "limited to three times the whole track", 5.0, 10, 1.0, 3.0 },
        { "limited to a third of the whole track", 0.2, 10, 1.2, 0.4 },
        { "an invalid whole track: no blending", 2.0, 2, 0.05, 2.0 },
        { "an invalid whole track: no limits", 5.0, 10, 0.04, 5.0 },
        { "an invalid whole track: no frames give 0", 0, 0, 0.05, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (rvb::sectionValue (c.estimate, c.frames, c.wholeTrack), c.expected, 1e-6);
    }
}

TEST (DecayTrackSteps, DoubtfulSectionsTakeTheNearestTrustedValue)
{
    struct Case
    {
        const char* name;
        std::vector<rvb::DecaySection> sections;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "few frames take the nearest trusted value",
          { section (0, 10, 1.0f, 20), section (10, 12, 3.0f, 2), section (20, 30, 2.0f, 20) },
          { 1.0f, 1.0f, 2.0f } },
        { "the nearer side wins", { section (0, 10, 1.0f, 20), section (15, 17, 0.0f, 0), section (18, 30, 2.0f, 20) }, { 1.0f, 2.0f, 2.0f } },
        { "equal distances: the first", { section (0, 10, 1.0f, 20), section (12, 14, 0.0f, 0), section (16, 30, 2.0f, 20) }, { 1.0f, 1.0f, 2.0f } },
        // The second section takes 0.8 s from the first; the third is as near to it as to the fourth,
        // but looks only at the values as they were.
        { "replacements do not chain",
          { section (0, 1, 0.8f, 3), section (3, 5, 0.0f, 0), section (5, 9, 0.0f, 0), section (9, 10, 3.0f, 2) },
          { 0.8f, 0.8f, 3.0f, 3.0f } },
        { "without trusted sections a value keeps itself", { section (0, 5, 0.7f, 3), section (5, 9, 0.0f, 0) }, { 0.7f, 0.7f } },
        { "nothing to take gives 0", { section (0, 5, 0.04f, 3), section (6, 9, 0.0f, 0) }, { 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The step works in place and the table is const, so each case needs its own copy.
        auto sections = c.sections;
        rvb::fillDoubtfulSections (sections);
        std::vector<float> values;
        for (const auto& s : sections)
            values.push_back (s.t60);
        EXPECT_EQ (values, c.expected);
    }
}

// Values merge while their ratio stays within 1.8: 3.5 / 2.0 is 1.75, but 3.7 / 2.0 is 1.85.
// Merging levels the values and keeps every section, so the list length does not change. In the
// three-section case the merged value is 1.225, which puts 2.6 at a ratio of 2.12.
TEST (DecayTrackSteps, MergesNeighboursWithCloseValues)
{
    const float mean2and35 = static_cast<float> (std::sqrt (2.0 * 3.5));
    struct Case
    {
        const char* name;
        std::vector<rvb::DecaySection> sections;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "2.0 and 3.5 s merge", { section (0, 10, 2.0f, 10), section (10, 20, 3.5f, 10) }, { mean2and35, mean2and35 } },
        { "2.0 and 3.7 s do not", { section (0, 10, 2.0f, 10), section (10, 20, 3.7f, 10) }, { 2.0f, 3.7f } },
        { "weights are frames, at least 1",
          { section (0, 10, 1.0f, 0), section (10, 20, 1.5f, 3) },
          { static_cast<float> (std::exp ((std::log (1.0) + 3 * std::log (1.5)) / 4)), static_cast<float> (std::exp ((std::log (1.0) + 3 * std::log (1.5)) / 4)) } },
        { "a section without value never joins one with", { section (0, 10, 0.0f, 10), section (10, 20, 1.0f, 10) }, { 0.0f, 1.0f } },
        // 1.0 and 1.5 are closer than 1.5 and 2.6; once merged, their group is too far from 2.6.
        { "the closest pair goes first",
          { section (0, 10, 1.0f, 1), section (10, 20, 1.5f, 1), section (20, 30, 2.6f, 1) },
          { static_cast<float> (std::sqrt (1.5)), static_cast<float> (std::sqrt (1.5)), 2.6f } },
        { "groups merge across a gap", { section (0, 10, 1.0f, 10), section (15, 20, 1.2f, 10) }, { static_cast<float> (std::sqrt (1.2)), static_cast<float> (std::sqrt (1.2)) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sections = c.sections;
        rvb::mergeSections (sections, 1.8);
        ASSERT_EQ (sections.size(), c.expected.size());
        for (size_t i = 0; i < sections.size(); ++i)
            EXPECT_NEAR (sections[i].t60, c.expected[i], 1e-6);
    }
}

// Block b spans b to b + 1 tenths of a second, so block 7 is the first in the section from 0.7 s
// and block 10 the first from 1.0 s. The result has one value per flag, although the last section
// reaches 1.5 s.
TEST (DecayTrackSteps, BlockValuesComeFromTheCoveringSection)
{
    std::vector<uint8_t> gaps (12, 0);
    gaps[5] = gaps[6] = 1;
    const std::vector<rvb::DecaySection> sections = { section (0, 0.5, 1.0f, 1), section (0.7, 1.0, 2.0f, 1), section (1.0, 1.5, 3.0f, 1) };
    const std::vector<float> expected = { 1, 1, 1, 1, 1, 0, 0, 2, 2, 2, 3, 3 };
    EXPECT_EQ (rvb::blockValues (sections, gaps), expected);
}
