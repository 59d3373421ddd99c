/*
 * Builds takes on disk from a table of cases, adds them to a plug-in session and calls
 * rebuildSource() directly, so no engine run or message loop is involved. The session then
 * publishes two things that are checked together: a source, which may be absent, and a scope mask,
 * which must be there in each case. Times in the mask count from sourceStart, not from the
 * timeline's zero. Expected stretches are named by take index and compared with the source objects
 * those takes hold.
 */
#include "session/Session.h"

#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

namespace
{
using rev::Session;

/** One take of a case: where it lies, its rate, and what its folder holds. */
struct TakeSpec
{
    double start;
    double rate;
    // Length in frames at `rate`: 4800 frames at 48000 Hz last 0.1 s, so a take starting at 2.0
    // ends at 2.1.
    std::int64_t frames;
    enum Kind { analysed, raw, missingAudio, unprocessedResult } kind = analysed;
};

struct JoinCase
{
    const char* name;
    std::vector<TakeSpec> takes;
    bool published;                        // a source is published
    double sourceStart;
    // Seconds from sourceStart. A single take at 2.0 lasting 0.1 s gives 0.012 to 0.088, not 2.012
    // to 2.088.
    std::vector<rev::ScopeMask::Range> ranges;
    std::vector<int> stretchTakes = {};    // take of each stretch, left to right (joined sources)
    int rawTake = -1;                      // the take whose raw audio is published
};

class SessionJoin : public ::testing::TestWithParam<JoinCase>
{
protected:
    SessionJoin()
    {
        environment.set ("XDG_CACHE_HOME", temporary.path() + "/cache");
        juce::MessageManager::getInstance();
    }

    // The index names the folder, so takes of one case never share audio. The kind decides both
    // what is written there and whether take.source is set; for raw and missingAudio it stays
    // null.
    Session::Take makeTake (int index, const TakeSpec& spec) const
    {
        Session::Take take;
        take.recording = juce::File (juce::String (temporary.path())).getChildFile ("Take " + juce::String (index));
        take.start = spec.start;
        take.rate = spec.rate;
        take.length = spec.frames;
        const auto path = take.recording.getFullPathName().toStdString();
        // A file header holds a whole rate while the take keeps its exact one: 48000.3 is written
        // as 48000, yet take.rate stays 48000.3. The case about half a hertz depends on that
        // difference.
        const auto fileRate = static_cast<int> (std::lround (spec.rate));
        juce::String error;
        switch (spec.kind)
        {
            case TakeSpec::analysed:
                testsupport::ResultFolder (path).source (fileRate, spec.frames).part ("vocals", fileRate, spec.frames).meta ("{}");
                take.source = rev::StemSource::loadResults (take.recording, error);
                EXPECT_NE (take.source, nullptr) << error;
                break;
            // Gives the take a source opened from plain audio, with no parts beside it. This
            // separates "has a source" from "has a processed source".
            case TakeSpec::unprocessedResult:
                testsupport::ResultFolder (path).source (fileRate, spec.frames);
                take.source = rev::StemSource::openSource (take.recording.getChildFile ("source.wav"), error);
                break;
            case TakeSpec::raw:
                testsupport::ResultFolder (path).source (fileRate, spec.frames);
                break;
            case TakeSpec::missingAudio:
                take.recording.createDirectory();
                break;
        }
        return take;
    }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
};

TEST_P (SessionJoin, PublishesTheJoinedSourceAndItsProcessedRanges)
{
    const auto& c = GetParam();
    Session session (false);
    for (std::size_t i = 0; i < c.takes.size(); ++i)
        session.takes.add (makeTake (static_cast<int> (i), c.takes[i]));
    session.rebuildSource();

    const auto published = session.source.current();
    ASSERT_EQ (published != nullptr, c.published);
    // Checked before the early return below, because a mask with ranges can be published when no
    // source is.
    const auto mask = session.scopeMask.current();
    ASSERT_NE (mask, nullptr);
    ASSERT_EQ (mask->ranges.size(), c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i)
    {
        EXPECT_NEAR (mask->ranges[i].start, c.ranges[i].start, 1.0e-9) << "range " << i;
        EXPECT_NEAR (mask->ranges[i].end, c.ranges[i].end, 1.0e-9) << "range " << i;
    }
    if (! c.published)
        return;
    EXPECT_DOUBLE_EQ (session.sourceStart.load(), c.sourceStart);
    if (c.rawTake >= 0)
    {
        EXPECT_FALSE (published->processed);
        EXPECT_EQ (published->folder, session.takes[c.rawTake].recording);
        return;
    }
    EXPECT_TRUE (published->processed);
    ASSERT_EQ (published->stretches.size(), c.stretchTakes.size());
    // Compares pointers: a stretch must refer to the very source its take holds. A take can appear
    // twice, as in 0, 1, 0, where a later take covers the middle of an earlier one.
    for (std::size_t i = 0; i < c.stretchTakes.size(); ++i)
        EXPECT_EQ (published->stretches[i].source, session.takes[c.stretchTakes[i]].source) << "stretch " << i;
}

constexpr auto raw = TakeSpec::raw;
constexpr auto missing = TakeSpec::missingAudio;
constexpr auto analysed = TakeSpec::analysed;
constexpr auto unprocessed = TakeSpec::unprocessedResult;

// The expected ranges follow from a fade of 576 frames, 0.012 s at 48000 Hz. A take of 4800 frames
// loses one fade at each end, giving 0.012 to 0.088, while one of exactly four fades (2304 frames,
// 0.048 s) keeps its whole length. Overlapping takes lose fades only at the outer ends: 0 to 10 s
// and 5 to 15 s give 0.012 to 14.988.
INSTANTIATE_TEST_SUITE_P (
    Takes, SessionJoin,
    ::testing::Values (
        JoinCase { "no takes", {}, false, 0.0, {} },
        JoinCase { "none analysed: the newest raw take", { { 1.0, 48000, 4800, raw }, { 3.0, 48000, 4800, raw } }, true, 3.0, {}, {}, 1 },
        JoinCase { "none analysed: the one before when the newest has no audio",
                   { { 1.0, 48000, 4800, raw }, { 3.0, 48000, 4800, missing } }, true, 1.0, {}, {}, 0 },
        JoinCase { "one take longer than four fades", { { 2.0, 48000, 4800, analysed } }, true, 2.0, { { 0.012, 0.088 } }, { 0 } },
        JoinCase { "one take of four fades", { { 2.0, 48000, 2304, analysed } }, true, 2.0, { { 0.0, 0.048 } }, { 0 } },
        JoinCase { "a later take inside an earlier one",
                   { { 0.0, 48000, 48000, analysed }, { 0.25, 48000, 4800, analysed } }, true, 0.0, { { 0.012, 0.988 } }, { 0, 1, 0 } },
        JoinCase { "two takes with a gap",
                   { { 0.0, 48000, 4800, analysed }, { 1.0, 48000, 4800, analysed } }, true, 0.0,
                   { { 0.012, 0.088 }, { 1.012, 1.088 } }, { 0, 1 } },
        JoinCase { "a take at another rate is left out",
                   { { 0.0, 48000, 4800, analysed }, { 1.0, 44100, 4410, analysed } }, true, 0.0, { { 0.012, 0.088 } }, { 0 } },
        JoinCase { "a take within half a hertz is joined",
                   { { 0.0, 48000, 4800, analysed }, { 1.0, 48000.3, 4800, analysed } }, true, 0.0,
                   { { 0.012, 0.088 }, { 1.012, 1.088 } }, { 0, 1 } },
        JoinCase { "takes out of time order",
                   { { 2.0, 48000, 4800, analysed }, { 0.5, 48000, 4800, analysed } }, true, 0.5,
                   { { 0.012, 0.088 }, { 1.512, 1.588 } }, { 1, 0 } },
        JoinCase { "the worked example", { { 0.0, 48000, 480000, analysed }, { 5.0, 48000, 480000, analysed } }, true, 0.0,
                   { { 0.012, 14.988 } }, { 0, 1 } },
        JoinCase { "nothing processed to join: ranges without a source", { { 0.0, 48000, 4800, unprocessed } }, false, 0.0,
                   { { 0.012, 0.088 } } }),
    [] (const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. Punctuation is dropped and spaces become underscores, so two case names must
        // differ in more than punctuation.
        auto text = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return text.replaceCharacter (' ', '_').toStdString();
    });

} // namespace
