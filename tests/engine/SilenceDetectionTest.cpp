#include "engine/SilenceDetection.h"

#include <gtest/gtest.h>

using engine::findSoundRuns;
using engine::packSoundUnits;

namespace
{
rvb::Stereo silence (int64_t frames, float level = 0.0f)
{
    return { std::vector<float> ((size_t) frames, level), std::vector<float> ((size_t) frames, level) };
}

void fill (rvb::Stereo& part, int64_t from, int64_t to, float level)
{
    for (int64_t i = from; i < to; ++i)
        part.right[(size_t) i] = level;
}

std::vector<rvb::SoundSpan> runsOfLength (std::initializer_list<int64_t> lengths, int64_t gap = 10000)
{
    std::vector<rvb::SoundSpan> runs;
    int64_t at = 0;
    for (const auto length : lengths)
    {
        runs.push_back ({ at, at + length });
        at += length + gap;
    }
    return runs;
}
} // namespace

TEST (SoundRuns, GapsSplitOnlyAfterAClearEnding)
{
    struct Case { const char* name; int gap; float tailLevel; size_t runs; };
    const Case cases[] = {
        { "1024 quiet frames after a clear ending", 1024, 2e-3f, 2 },
        { "1023 quiet frames", 1023, 2e-3f, 1 },
        { "1024 quiet frames after a fade", 1024, 5e-4f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto part = silence (20000);
        fill (part, 1000, 2000, c.tailLevel);
        part.left[2000 + (size_t) c.gap] = 0.5f;
        const auto runs = findSoundRuns (part);
        ASSERT_EQ (runs.size(), c.runs);
        EXPECT_EQ (runs.front().start, 1000);
        EXPECT_EQ (runs.back().end, 2000 + c.gap + 1);
    }
}

TEST (SoundRuns, QuietAndEmptyPartsHaveNone)
{
    EXPECT_TRUE (findSoundRuns (silence (0)).empty());
    EXPECT_TRUE (findSoundRuns (silence (5000, 5e-5f)).empty());
    auto click = silence (50000);
    fill (click, 100, 1100, 0.5f);
    EXPECT_EQ (findSoundRuns (click), (std::vector<rvb::SoundSpan> { { 100, 1100 } }));
}

TEST (SoundUnits, PackingRules)
{
    struct Case { const char* name; std::vector<rvb::SoundSpan> runs; std::vector<int64_t> unitFrames; };
    const Case cases[] = {
        { "long run after a kept pending unit", runsOfLength ({ 5000, 100000 }), { 5000, 100000 } },
        { "long run after a dropped pending unit", runsOfLength ({ 3000, 100000 }), { 100000 } },
        { "four to a unit", runsOfLength ({ 60000, 60000, 60000, 60000, 60000 }), { 240000, 60000 } },
        { "short click dropped", runsOfLength ({ 1000 }), {} },
        { "nothing", {}, {} },
        { "exact fill", runsOfLength ({ 61120, 60000, 60000, 60000, 20000, 5000 }), { 261120, 5000 } },
        { "one frame over", runsOfLength ({ 61120, 60000, 60000, 60000, 20001 }), { 241120, 20001 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto units = packSoundUnits (c.runs, 261120, 66150, 4096);
        ASSERT_EQ (units.size(), c.unitFrames.size());
        for (size_t u = 0; u < units.size(); ++u)
        {
            int64_t sum = 0;
            for (const auto& span : units[u].spans)
                sum += span.end - span.start;
            EXPECT_EQ (units[u].frames, c.unitFrames[u]);
            EXPECT_EQ (sum, units[u].frames);
        }
    }
}

TEST (SoundUnits, WindowsPerUnit)
{
    EXPECT_EQ (engine::unitWindowCount (0), 0);
    EXPECT_EQ (engine::unitWindowCount (261120), 1);
    EXPECT_EQ (engine::unitWindowCount (261121), 2);
    EXPECT_EQ (engine::unitWindowCount (261120 + 195968), 2);
    EXPECT_EQ (engine::unitWindowCount (261120 + 195968 + 1), 3);
}

TEST (SilentWindows, OverlapGrid)
{
    // Overlap 1: three windows at 0, 261120 and 522240; only the middle one holds sound.
    auto part = silence (600000);
    part.left[300000] = 0.1f;
    EXPECT_EQ (engine::silentWindows (part, 261120, 1), 2);

    // Overlap 2 on 200000 frames: no mirroring, windows at 0 and 130560; sound only in the first.
    auto shortPart = silence (200000);
    shortPart.left[1000] = 0.1f;
    EXPECT_EQ (engine::silentWindows (shortPart, 261120, 2), 1);

    // Overlap 4 on 1000000 frames: mirrored, 22 windows, all quiet.
    EXPECT_EQ (engine::silentWindows (silence (1000000), 261120, 4), 22);

    // Mirroring: sound in frame 1 reaches the padded positions that reflect it.
    auto edge = silence (1000000);
    edge.right[1] = 0.1f;
    EXPECT_EQ (engine::silentWindows (edge, 261120, 4), 22 - 4);
}

TEST (SilenceDetection, BooksWindowsInBothModes)
{
    engine::Args args;
    args.stems = { "vocals", "drums", "bass" };
    const auto list = engine::choosePartList (args);
    const int64_t frames = 600000;
    const auto base = engine::TimingModel::forRun (args, true, list.size(), frames);
    ASSERT_EQ (base.partWindows[0], 3);

    std::map<std::string, rvb::Stereo> parts;
    parts["vocals"] = silence (frames);                // digital silence
    parts["drums"] = silence (frames, 5e-5f);          // quiet but not silent...
    parts["drums"].left[300000] = 0.5f;                 // ...but for one click, too short for a unit of its own
    // "bass" is missing and gets an empty entry

    // Overlap 2: windows of 261120 frames every 130560 over the part mirrored by 130560 frames at
    // both ends, so 7 windows; the click (padded position 430560) lies in those at 261120 and 391680.
    struct Case { int overlap; int64_t vocalsSilent, drumsSilent; };
    for (const auto& c : { Case { 0, 3, 3 }, Case { 2, 3, 5 } })
    {
        SCOPED_TRACE (c.overlap);
        auto timing = base;
        auto copy = parts;
        const auto units = engine::detectSilence (list, copy, c.overlap, timing);
        ASSERT_EQ (units.size(), 3u);
        for (size_t p = 0; p < 3; ++p)
            EXPECT_TRUE (units[p].empty());
        EXPECT_EQ (timing.partSilent[0], c.vocalsSilent);
        EXPECT_EQ (timing.partSilent[1], c.drumsSilent);
        EXPECT_TRUE (copy.count ("bass"));
    }

    // A long run of sound needs more windows than the part's nominal count when split in units.
    auto timing = base;
    auto loud = parts;
    fill (loud["vocals"], 0, frames, 0.5f);
    const auto units = engine::detectSilence (list, loud, 0, timing);
    ASSERT_EQ (units[0].size(), 1u);
    EXPECT_EQ (units[0][0].frames, frames);
    EXPECT_EQ (timing.partWindows[0], 3);
    EXPECT_EQ (timing.partSilent[0], 0);
}
