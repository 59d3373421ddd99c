/*
 * Checks how a stem source assembles audio from stretches and clips, how its envelopes are
 * computed, and what opening a file gives. Fixture sources carry signals identified by a tag, so
 * the expected sample can be calculated for any sub-source, channel and frame. Combined reads are
 * compared with a slow frame-by-frame reference built from handOver and referenceSample, and then
 * with fades written out by hand, so a mistake in the reference can't hide one in the reader.
 * Track tests cover clips that simply add up, and envelope tests use constant levels whose RMS is
 * easy to work out.
 */
#include "session/RmsEnvelope.h"
#include "session/StemPrefetcher.h"
#include "session/StemSource.h"
#include "tests/session/SessionFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <utility>
#include <vector>

using rev::StemSource;

namespace
{
using Part = StemSource::Part;

/** One stretch of a test: its sub-source's tag and length, and its placement. */
struct StretchPlan
{
    int tag;
    std::int64_t frames;
    // All three are outer frames. The data lie from offset to offset + frames, while start..end is
    // the span the stretch is responsible for and may be narrower: { 20, 5000, 3000, 4000, 8000 }
    // has data from 3000 but takes over around 4000.
    std::int64_t offset, start, end;
};

// Builds an outer source without a reader of its own, so its mix has to come from the sub-sources.
// Its length is the furthest end of data, not the last stretch's end.
std::shared_ptr<StemSource> combinedSource (const fixtures::AudioFolder& folder, const std::vector<StretchPlan>& plans)
{
    auto outer = std::make_shared<StemSource>();
    for (const auto& plan : plans)
    {
        outer->stretches.push_back ({ fixtures::taggedSource (folder, plan.tag, plan.frames), plan.offset, plan.start, plan.end });
        outer->length = std::max (outer->length, plan.offset + plan.frames);
    }
    outer->sampleRate = 1000;
    outer->present[0] = true;
    return outer;
}

/** The tag of the signal a sub-source made by taggedSource holds for `part` (negative: its source
    audio) and `kind`. */
int signalTag (int subTag, int part, Part kind)
{
    // With sub-source tag 1, the source audio is signal 1, dry is 2 and room is 3. Tags of
    // sub-sources used together therefore need to be at least 3 apart, or two of them would share
    // a signal and a mix-up could go unnoticed.
    return part < 0 ? subTag : subTag + 1 + static_cast<int> (kind);
}

// A linear cross-fade in outer frames; a length of 0 means a cut at fadeStart.
struct HandOver
{
    double fadeStart, fadeLength;
};

/** Where stretch `a` hands over to the next one, `b`, by the definition. */
HandOver handOver (const StretchPlan& a, const StretchPlan& b)
{
    // The fade is as long as the data overlap, up to 1024 frames: 5000 - 3000 = 2000 becomes 1024.
    // Data that merely touch give 0, and a gap gives a negative number that also becomes 0.
    double h = static_cast<double> (a.offset + a.frames - b.offset);
    h = h < 1 ? 0 : std::min (h, 1024.0);
    const double lowest = static_cast<double> (b.offset);
    // The latest start at which the fade still ends inside a's data. The outer max keeps it from
    // falling below b's first frame, since std::clamp requires its lower bound not to exceed its
    // upper one.
    const double highest = std::max (static_cast<double> (a.offset + a.frames) - h, lowest);
    // The fade is centred on b.start and then moved to where both have data. For a boundary at
    // 4000 it starts at 4000 - 512 = 3488; for one at 4990 with 300 frames, 4840 is pulled back to
    // 4700.
    return { std::clamp (static_cast<double> (b.start) - std::floor (h / 2), lowest, highest), h };
}

/** Outer frame `frame` of one channel, evaluated frame by frame from the definition: each stretch
    adds its data weighted by its hand-over ramps. */
double referenceSample (const std::vector<StretchPlan>& plans, int part, Part kind, int channel, std::int64_t frame)
{

    // Weights are taken at the middle of a frame, so the first frame of a 1024-frame fade already
    // has weight 0.5 / 1024, and the two ramps add up to 1 throughout.
    const double x = static_cast<double> (frame) + 0.5;
    double sum = 0.0;
    for (std::size_t i = 0; i < plans.size(); ++i)
    {
        const auto& plan = plans[i];
        // Stretches count as neighbours when their responsible spans meet, not when their data do.
        // Without a neighbour on a side, the stretch plays its data to the very end there, beyond
        // its own start or end.
        const bool touchesBefore = i > 0 && plans[i - 1].end >= plan.start;
        const bool touchesAfter = i + 1 < plans.size() && plan.end >= plans[i + 1].start;
        double first = static_cast<double> (plan.offset), last = static_cast<double> (plan.offset + plan.frames);
        double gainIn = 1.0, gainOut = 1.0;
        if (touchesBefore)
        {
            const auto in = handOver (plans[i - 1], plan);
            first = in.fadeStart;
            // For a cut at 4000, frame 3999 is judged at 3999.5 and stays with the earlier
            // stretch, while frame 4000 goes to the later one.
            gainIn = in.fadeLength > 0 ? std::clamp ((x - in.fadeStart) / in.fadeLength, 0.0, 1.0) : (x >= in.fadeStart ? 1.0 : 0.0);
        }
        if (touchesAfter)
        {
            const auto out = handOver (plan, plans[i + 1]);
            last = out.fadeStart + out.fadeLength;
            gainOut = out.fadeLength > 0 ? std::clamp ((out.fadeStart + out.fadeLength - x) / out.fadeLength, 0.0, 1.0)
                                         : (x < out.fadeStart ? 1.0 : 0.0);
        }
        const auto local = frame - plan.offset;
        // The local range is tested as well as the fade limits, so the signal is not evaluated
        // outside the sub-source's data.
        if (x < first || x > last || local < 0 || local >= plan.frames)
            continue;
        // Both gains apply, since a middle stretch has a fade at either end.
        sum += gainIn * gainOut * fixtures::taggedSample (signalTag (plan.tag, part, kind), channel, local);
    }
    return sum;
}

struct StretchCase
{
    const char* name;
    std::vector<StretchPlan> plans;
};

// The order matters: the hand-over test picks the first four cases by index and pairs them with
// fades written by hand.
const std::vector<StretchCase>& stretchCases()
{
    // In the last case the middle stretch's data cover 2000..3500. They fade in over 2000..3000
    // and out over 3100..3500, which leaves just 100 frames at full weight between two fades that
    // nearly meet.
    static const std::vector<StretchCase> cases = {
        // Data overlap 3000..5000, boundary 4000 in the middle: a 1024-frame fade centred on it.
        { "2000-frame overlap", { { 10, 5000, 0, 0, 4000 }, { 20, 5000, 3000, 4000, 8000 } } },
        // Data overlap 4700..5000 with the boundary at 4990: the 300-frame fade stays inside it.
        { "300-frame overlap", { { 10, 5000, 0, 0, 4990 }, { 20, 5000, 4700, 4990, 9700 } } },
        { "touching without overlap", { { 10, 4000, 0, 0, 4000 }, { 20, 4000, 4000, 4000, 8000 } } },
        { "touching neither neighbour", { { 10, 3000, 0, 1000, 2000 }, { 20, 3000, 5000, 6000, 7000 } } },
        { "three stretches, short middle",
          { { 10, 3000, 0, 0, 2500 }, { 20, 1500, 2000, 2500, 3200 }, { 30, 4000, 3100, 3200, 7000 } } },
    };
    return cases;
}
} // namespace

TEST (StemSourceStretches, MatchTheFrameByFrameDefinitionForRandomRequests)
{
    const fixtures::AudioFolder folder;
    // The fixed seed makes a failing request come back on the next run.
    std::mt19937 random (2205);
    for (const auto& c : stretchCases())
    {
        SCOPED_TRACE (c.name);
        const auto outer = combinedSource (folder, c.plans);
        // Random requests, and requests whose 256-frame blocks end just before, at and just after
        // each edge of a fade.
        std::vector<std::pair<std::int64_t, int>> requests;
        // Requests may begin before frame 0 or past the end, where the reference is silent, so the
        // padding is checked too.
        std::uniform_int_distribution<std::int64_t> starts (-600, outer->length + 300);
        std::uniform_int_distribution<int> counts (1, 3000);
        for (int request = 0; request < 40; ++request)
            requests.emplace_back (starts (random), counts (random));
        for (std::size_t i = 1; i < c.plans.size(); ++i)
        {
            // For the edge at 3488 the requests start at 3231, 3232 and 3233. Their 600 frames
            // continue well past the edge, so the blocks after it are compared as well.
            const auto fade = handOver (c.plans[i - 1], c.plans[i]);
            for (const double edge : { fade.fadeStart, fade.fadeStart + fade.fadeLength })
                for (const int shift : { -1, 0, 1 })
                    requests.emplace_back (static_cast<std::int64_t> (edge) - 256 + shift, 600);
        }
        for (const auto& [start, count] : requests)
        {
            SCOPED_TRACE (testing::Message() << "frames " << start << " + " << count);
            std::vector<float> left (static_cast<std::size_t> (count)), right (left.size());
            // Part -1 stands for the source audio, which has no dry and room versions; the room
            // round is skipped for it.
            for (const int part : { 0, -1 })
            {
                for (const auto kind : { Part::dry, Part::room })
                {
                    if (part < 0 && kind == Part::room)
                        continue;
                    if (part < 0)
                        outer->readMix (start, count, left.data(), right.data()); // no audio of its own
                    else
                        outer->readStretches (part, kind, start, count, left.data(), right.data());
                    for (int i = 0; i < count; ++i)
                    {
                        const auto frame = start + i;
                        // The reference sums in double precision while the reader delivers floats,
                        // hence a tolerance rather than equality.
                        ASSERT_NEAR (left[static_cast<std::size_t> (i)], referenceSample (c.plans, part, kind, 0, frame), 2e-6)
                            << "part " << part << " frame " << frame;
                        ASSERT_NEAR (right[static_cast<std::size_t> (i)], referenceSample (c.plans, part, kind, 1, frame), 2e-6)
                            << "part " << part << " frame " << frame;
                    }
                }
            }
        }
    }
}

TEST (StemSourceStretches, HandOversAreWhereTheyBelong)
{
    // The earlier sub-source holds 1 on the left only, the later one 1 on the right only, so the
    // output's channels are the two stretches' weights.
    const fixtures::AudioFolder folder;
    const auto fade = [] (double fadeStart, double fadeLength) {
        // Captures by value, because the returned function outlives the parameters it uses.
        return [=] (std::int64_t frame) {
            const double x = static_cast<double> (frame) + 0.5;
            const double later = fadeLength > 0 ? std::clamp ((x - fadeStart) / fadeLength, 0.0, 1.0) : (x >= fadeStart ? 1.0 : 0.0);
            return std::pair { 1.0 - later, later };
        };
    };
    struct Case
    {
        const char* name;
        std::vector<StretchPlan> plans;
        // The weights hold only inside the outer length; the loop below replaces them with zeros
        // elsewhere.
        std::function<std::pair<double, double> (std::int64_t)> weights; // earlier, later
    };
    const Case cases[] = {
        { "2000-frame overlap: 1024 frames centred on 4000", stretchCases()[0].plans, fade (3488, 1024) },
        { "300-frame overlap: all of it", stretchCases()[1].plans, fade (4700, 300) },
        { "touching without overlap: a cut", stretchCases()[2].plans, fade (4000, 0) },
        { "touching neither: each plays all its data", stretchCases()[3].plans,
          [] (std::int64_t frame) { return std::pair { frame < 3000 ? 1.0 : 0.0, frame >= 5000 ? 1.0 : 0.0 }; } },
    };
    int caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++caseNumber;
        auto outer = std::make_shared<StemSource>();
        for (std::size_t i = 0; i < c.plans.size(); ++i)
        {
            const auto& plan = c.plans[i];
            auto sub = std::make_shared<StemSource>();
            sub->length = plan.frames;
            // Reader 0 is the dry version of part 0, the one read below. The case number in the
            // file name keeps a later case from reusing an earlier one's file.
            sub->partReaders[0] = folder.map ("handover" + juce::String (caseNumber) + "_" + juce::String (i) + ".wav",
                                              { testsupport::constant (plan.frames, i == 0 ? 1.0f : 0.0f),
                                                testsupport::constant (plan.frames, i == 0 ? 0.0f : 1.0f) });
            outer->stretches.push_back ({ sub, plan.offset, plan.start, plan.end });
            outer->length = std::max (outer->length, plan.offset + plan.frames);
        }
        // Reading starts at -100 and runs 200 frames longer than the source, which leaves 100
        // frames of expected silence on each side.
        const auto count = static_cast<int> (outer->length) + 200;
        std::vector<float> left (static_cast<std::size_t> (count)), right (left.size());
        outer->readStretches (0, Part::dry, -100, count, left.data(), right.data());
        for (int i = 0; i < count; ++i)
        {
            const auto frame = -100 + i;
            const bool inside = frame >= 0 && frame < outer->length;
            const auto [earlier, later] = inside ? c.weights (frame) : std::pair { 0.0, 0.0 };
            ASSERT_NEAR (left[static_cast<std::size_t> (i)], earlier, 1e-6) << "frame " << frame;
            ASSERT_NEAR (right[static_cast<std::size_t> (i)], later, 1e-6) << "frame " << frame;
        }
    }
}

TEST (StemSourceTrack, OverlappingClipsAddAndEachPlaysOnlyBetweenItsStartAndEnd)
{
    const fixtures::AudioFolder folder;
    auto track = std::make_shared<StemSource>();
    track->isTrack = true;
    // Clip 1: data 0..3999, responsible for 0..2999; clip 2: data 1500..5499, responsible for 2000..5999.
    track->clips.push_back ({ fixtures::taggedSource (folder, 1, 4000), 0, 0, 3000 });
    // Clip 2 has data from 1500 but is silent until its start at 2000. At the other end its data
    // stop at 5500, before its end at 6000, so the last 500 frames of the track are silent.
    track->clips.push_back ({ fixtures::taggedSource (folder, 5, 4000), 1500, 2000, 6000 });
    track->length = 6000;

    std::vector<float> left (6400), right (6400);
    track->readMix (-200, 6400, left.data(), right.data());
    for (std::int64_t frame = -200; frame < 6200; ++frame)
    {
        double expected[2] = { 0.0, 0.0 };
        for (int channel = 0; channel < 2; ++channel)
        {
            if (frame >= 0 && frame < 3000)
                expected[channel] += fixtures::taggedSample (1, channel, frame);
            // Between 2000 and 3000 both clips contribute at full level: unlike stretches,
            // overlapping clips get no cross-fade.
            if (frame >= 2000 && frame < 5500)
                expected[channel] += fixtures::taggedSample (5, channel, frame - 1500);
        }
        const auto i = static_cast<std::size_t> (frame + 200);
        ASSERT_NEAR (left[i], expected[0], 1e-6) << "frame " << frame;
        ASSERT_NEAR (right[i], expected[1], 1e-6) << "frame " << frame;
    }
}

TEST (StemSourceTrack, ItsPartsAreSilentWhereNoClipPlays)
{
    // The stretch's results cover its whole source (data -500 .. 3499 on the track), which runs past
    // both ends of the clip it was cut from (0 .. 1999); a second clip plays from 3600 without one.
    const fixtures::AudioFolder folder;
    const auto results = fixtures::taggedSource (folder, 1, 4000); // part 0: dry signal 2, room signal 3
    auto track = std::make_shared<StemSource>();
    track->isTrack = true;
    // An offset of -500 puts the clip's local frame 500 at track frame 0, so the results' first
    // 500 frames must not be heard.
    track->clips.push_back ({ results, -500, 0, 2000 });
    track->clips.push_back ({ fixtures::taggedSource (folder, 7, 400), 3600, 3600, 4000 });
    // The stretch is responsible for 500..1500 only, yet it has no neighbour and so offers all its
    // data. What is heard is then limited by the clip's 0..2000, as the expectation below shows.
    track->stretches.push_back ({ results, -500, 500, 1500 });
    track->length = 4000;

    for (const auto kind : { Part::dry, Part::room })
    {
        const int tag = kind == Part::dry ? 2 : 3;
        std::vector<float> left (4400), right (4400);
        track->readPart (0, kind, -200, 4400, left.data(), right.data());
        for (std::int64_t frame = -200; frame < 4200; ++frame)
        {
            const bool played = frame >= 0 && frame < 2000;
            const auto i = static_cast<std::size_t> (frame + 200);
            ASSERT_NEAR (left[i], played ? fixtures::taggedSample (tag, 0, frame + 500) : 0.0f, 1e-6) << "frame " << frame;
            ASSERT_NEAR (right[i], played ? fixtures::taggedSample (tag, 1, frame + 500) : 0.0f, 1e-6) << "frame " << frame;
        }
    }
}

TEST (RmsEnvelope, OneValuePerBlockOfTheMeanChannelPower)
{
    struct Case
    {
        const char* name;
        std::int64_t length;
        float left, right; // constant levels inside the length; zeros after it
        std::vector<float> expected;
    };
    // Power is averaged over frames and channels before the root. In the 513-frame case the second
    // block has one non-zero frame, giving sqrt (0.25 / 512). For levels 0.3 and 0.4 it is sqrt
    // ((0.09 + 0.16) / 2) = sqrt (0.125).
    const Case cases[] = {
        { "no frames", 0, 0.5f, 0.5f, {} },
        { "one block", 512, 0.5f, 0.5f, { 0.5f } },
        { "513 frames: the last value is averaged over a whole block", 513, 0.5f, 0.5f,
          { 0.5f, 0.5f / std::sqrt (512.0f) } },
        { "unequal channels", 1024, 0.3f, 0.4f, { std::sqrt (0.125f), std::sqrt (0.125f) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reader = [&c] (std::int64_t start, int count, float* left, float* right) {
            for (int i = 0; i < count; ++i)
            {
                // Gives zeros from the length on, so a last block that is read whole is padded
                // with silence.
                const bool inside = start + i < c.length;
                left[i] = inside ? c.left : 0.0f;
                right[i] = inside ? c.right : 0.0f;
            }
        };
        const auto values = rev::rmsEnvelope (c.length, reader, nullptr);
        ASSERT_EQ (values.size(), c.expected.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], c.expected[i], 1e-6) << "value " << i;
    }
}

TEST (RmsEnvelope, ACancelSeenEvery64BlocksLeavesZerosAfterIt)
{
    std::atomic<bool> cancel { false };
    const auto reader = [&cancel] (std::int64_t start, int count, float* left, float* right) {
        std::fill (left, left + count, 0.25f);
        std::fill (right, right + count, 0.25f);
        // The flag is looked at before blocks 0, 64, 128 and so on, so raising it during block 70
        // takes effect at 128. This relies on a read starting exactly at that block's first frame.
        if (start == 70 * 512)
            cancel = true; // raised while block 70 is read: blocks up to 127 still count
    };
    const auto values = rev::rmsEnvelope (300 * 512, reader, &cancel);
    // Cancelling must not shorten the result: the remaining values stay zero, so the array still
    // matches the length.
    ASSERT_EQ (values.size(), 300u);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_FLOAT_EQ (values[i], i < 128 ? 0.25f : 0.0f) << "value " << i;
}

TEST (StemSourceEnvelopes, MixRestAndEachPresentPart)
{
    const fixtures::AudioFolder folder;
    const auto constantPair = [] (std::int64_t frames, float value) {
        return testsupport::Channels { testsupport::constant (frames, value), testsupport::constant (frames, value) };
    };
    StemSource source;
    source.length = 1000;
    source.sourceReader = folder.map ("source.wav", constantPair (1000, 0.5f));
    source.restReader = folder.map ("rest.wav", constantPair (1000, 0.25f));
    source.partReaders[0] = folder.map ("dry_vocals.wav", constantPair (1000, 0.125f));
    source.partReaders[1] = folder.map ("room_vocals.wav", constantPair (1000, 0.0625f));
    // This reader belongs to part 1, which isn't marked present. The final loop expects empty
    // envelopes for it, so having a reader alone doesn't earn a part an envelope.
    source.partReaders[2] = folder.map ("dry_drums.wav", constantPair (1000, 0.5f)); // its room is missing
    source.present[0] = true;
    source.computeEnvelopes (nullptr);

    EXPECT_TRUE (source.envelopesReady);
    // The last block holds 488 frames of signal but is averaged over 512, so a level of 0.5 comes
    // out near 0.488.
    const auto lastBlock = std::sqrt (488.0f / 512.0f); // 1000 frames = 512 + 488
    const std::pair<const std::vector<float>*, float> expected[] = {
        { &source.mixEnvelope, 0.5f }, { &source.restEnvelope, 0.25f },
        { &source.dryEnvelopes[0], 0.125f }, { &source.roomEnvelopes[0], 0.0625f },
    };
    for (const auto& [values, level] : expected)
    {
        ASSERT_EQ (values->size(), 2u);
        EXPECT_NEAR ((*values)[0], level, 1e-6);
        EXPECT_NEAR ((*values)[1], level * lastBlock, 1e-6);
    }
    for (int part = 1; part < StemSource::partCount; ++part)
    {
        EXPECT_TRUE (source.dryEnvelopes[static_cast<std::size_t> (part)].empty());
        EXPECT_TRUE (source.roomEnvelopes[static_cast<std::size_t> (part)].empty());
    }
}

TEST (StemSourceEnvelopes, ACombinedSourcesRestIsItsMixOutsideTheStretches)
{
    const fixtures::AudioFolder folder;
    auto outer = std::make_shared<StemSource>();
    // The outer source has audio of its own here, so its mix envelope stays at 0.5 even where
    // stretches lie over it.
    outer->sourceReader = folder.map ("clip.wav", { testsupport::constant (8192, 0.5f), testsupport::constant (8192, 0.5f) });
    outer->length = 8192;
    // Processed from 1024 to 3072 and 5000 to 6000: block centres 1280 .. 2816 and 5376, 5888.
    outer->stretches.push_back ({ fixtures::taggedSource (folder, 1, 2048), 1024, 1024, 3072 });
    outer->stretches.push_back ({ fixtures::taggedSource (folder, 4, 1000), 5000, 5000, 6000 });
    outer->present[0] = true;
    outer->computeEnvelopes (nullptr);

    ASSERT_EQ (outer->restEnvelope.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
    {
        // A block counts as processed by its centre, 512 * i + 256. Block 9 covers 4608..5119 and
        // reaches into the second stretch, but its centre 4864 lies before 5000, so it keeps the
        // mix level.
        const bool processed = (i >= 2 && i <= 5) || i == 10 || i == 11;
        EXPECT_FLOAT_EQ (outer->restEnvelope[i], processed ? 0.0f : outer->mixEnvelope[i]) << "value " << i;
        EXPECT_NEAR (outer->mixEnvelope[i], 0.5f, 1e-6);
    }
    ASSERT_EQ (outer->dryEnvelopes[0].size(), 16u);
    EXPECT_GT (outer->dryEnvelopes[0][3], 0.0f);   // inside the first stretch
    // Block 8 covers 4096..4607, clear of the data of both stretches, which end at 3072 and begin
    // again at 5000.
    EXPECT_EQ (outer->dryEnvelopes[0][8], 0.0f);   // between the stretches
}

TEST (StemSourceEnvelopes, ACancelledComputationKeepsFullLengthArraysAndIsReady)
{
    const fixtures::AudioFolder folder;
    auto source = fixtures::taggedSource (folder, 1, 3000);
    // Raised before the start, so no block is computed at all.
    std::atomic<bool> cancel { true };
    source->computeEnvelopes (&cancel);
    EXPECT_TRUE (source->envelopesReady);
    for (const auto* values : { &source->mixEnvelope, &source->dryEnvelopes[0], &source->roomEnvelopes[0] })
    {
        // 3000 frames need 6 blocks, the last one partly filled. The arrays get that size even
        // when cancelled, so code that indexes them by block doesn't depend on the computation
        // having finished.
        ASSERT_EQ (values->size(), 6u);
        EXPECT_TRUE (std::all_of (values->begin(), values->end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (StemSourceOpen, OpensAPlainFileAsASourceWithoutParts)
{
    const fixtures::AudioFolder folder;
    const auto file = folder.file ("song.wav");
    // The channels have opposite signs, so an envelope that summed them before squaring would give
    // 0 instead of the 0.5 expected below.
    testsupport::writeWav (file.getFullPathName().toStdString(),
                           { testsupport::constant (1500, 0.5f), testsupport::constant (1500, -0.5f) }, 48000,
                           testsupport::WavEncoding::int24);
    juce::String error;
    const auto source = StemSource::openSource (file, error);
    ASSERT_NE (source, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (source->folder, folder.file ({}));
    EXPECT_EQ (source->sampleRate, 48000.0);
    EXPECT_EQ (source->length, 1500);
    EXPECT_FALSE (source->processed);
    EXPECT_EQ (std::count (source->present.begin(), source->present.end(), true), 0);
    // The envelopes are complete when openSource returns; no separate call or wait is needed.
    EXPECT_TRUE (source->envelopesReady);
    ASSERT_EQ (source->mixEnvelope.size(), 3u);
    EXPECT_NEAR (source->mixEnvelope[0], 0.5f, 1e-6);
    // 1500 frames are two full blocks and 476 frames, and the third value is again averaged over
    // 512.
    EXPECT_NEAR (source->mixEnvelope[2], 0.5f * std::sqrt (476.0f / 512.0f), 1e-6);

    const auto entries = rev::StemPrefetcher::instance().entriesForTesting();
    // Opening has registered the source with the shared prefetcher. Sources from other tests may
    // be listed too, so this looks for the source among the entries rather than at a fixed place.
    EXPECT_TRUE (std::any_of (entries.begin(), entries.end(), [&] (const auto& entry) { return entry.lock() == source; }));
}

TEST (StemSourceOpen, FilesThatCannotBeMappedGiveNoSourceAndError105)
{
    const fixtures::AudioFolder folder;
    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("not audio at all\n");
    const auto truncated = folder.file ("truncated.wav");
    auto bytes = testsupport::wavBytes ({ testsupport::constant (4000, 0.5f) }, 44100, testsupport::WavEncoding::int16);
    // The header still announces 4000 mono 16-bit frames, or 8000 bytes, but the last 1000 bytes
    // are gone. The header can thus be read while the promised data aren't all there, unlike the
    // text file, which has no valid header.
    bytes.resize (bytes.size() - 1000);
    testsupport::writeFileBytes (truncated.getFullPathName().toStdString(), bytes);

    for (const auto& file : { text, truncated })
    {
        SCOPED_TRACE (file.getFileName());
        // A fresh string for each file, so a message left by the first can't satisfy the check for
        // the second.
        juce::String error;
        EXPECT_EQ (StemSource::openSource (file, error), nullptr);
        EXPECT_EQ (error, "Sonavel couldn't open the processed audio. (error 105)");
    }
}
