/*
 * Checks the power per column and the peak that WaveSummary derives from a result's stems, rooms
 * and scene settings. Fixture writes stems to a temporary folder, loads them as a StemSource and
 * scripts rooms and scene in a FakeModel; a test then changes settings and asks for a new summary
 * after each change. The signals are steady or a single click, so expected values follow by hand:
 * a steady 0.5 has power 0.25. Part -1 stands for the whole track, 0 to 2 for vocals, drums and
 * bass.
 */
#include "roomengine/ShapedIr.h"
#include "scene/PartParam.h"
#include "session/StemSource.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/views/track/WaveSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using rev::PartRow;
using rev::ui::WaveSummary;

// One envelope point (512 frames) is 50 ms at this rate, so 20 columns over 20 points are 50 ms each.
constexpr int rate = 10240;
constexpr int blocks = 20;
// 20 * 512 = 10240 frames, exactly one second at `rate`.
constexpr int frames = blocks * 512;
constexpr double tolerance = 1.0e-9;

/** A signal of `frames` frames holding `level` on both channels throughout. */
testsupport::Channels steady (float level)
{
    return { std::vector<float> (frames, level), std::vector<float> (frames, level) };
}

/** Silence but one sample of 1 on both channels, inside envelope block `block`. */
testsupport::Channels oneClick (int block)
{
    // The offset of 100 keeps the click clear of the block's edges: for block 3 it is frame 1636,
    // within 1536 to 2047.
    auto channels = steady (0.0f);
    channels[0][static_cast<size_t> (block * 512 + 100)] = 1.0f;
    channels[1][static_cast<size_t> (block * 512 + 100)] = 1.0f;
    return channels;
}

/** A room of one frame at full level on both channels: all its energy (1) in the first column. */
std::shared_ptr<const rev::ShapedIr> oneFrameRoom()
{
    auto ir = std::make_shared<rev::ShapedIr>();
    ir->samples.setSize (2, 1);
    ir->samples.setSample (0, 0, 1.0f);
    ir->samples.setSample (1, 0, 1.0f);
    // The source's own rate, so a frame of room lasts as long as a frame of the stems.
    ir->sampleRate = rate;
    return ir;
}

/** A processed result with steady parts whose column powers are known exactly: vocals dry 0.5 and
    room 0.2, drums dry 0.3 and room 0.1, bass one click (block 3) with no recorded room, a rest of
    0.1; the other three parts are missing. Every present part gets a one-frame room, mix 50 %,
    original room 100 %, level 0 dB and no pre-delay. */
struct Fixture
{
    // Stems are written first, then loaded, then the scene is set for the three parts that exist.
    // The members are built before this body runs, so the folder is there to write to.
    Fixture()
    {
        testsupport::ResultFolder (folder.path())
            .source (rate, frames)
            .wav ("dry_vocals.wav", steady (0.5f), rate)
            .wav ("room_vocals.wav", steady (0.2f), rate)
            .wav ("dry_drums.wav", steady (0.3f), rate)
            .wav ("room_drums.wav", steady (0.1f), rate)
            .wav ("dry_bass.wav", oneClick (3), rate)
            .wav ("room_bass.wav", steady (0.0f), rate)
            .wav ("rest.wav", steady (0.1f), rate);
        juce::String error;
        source = rev::StemSource::loadResults (juce::File (folder.path()), error);
        // A fatal ASSERT can't be used in a constructor, as it returns from the function. The
        // failure is only recorded here, and each test has to stop by itself if `source` is null.
        if (source == nullptr)
            ADD_FAILURE() << error;
        for (int part = 0; part < 3; ++part)
        {
            model.roomIrs[static_cast<size_t> (part)] = oneFrameRoom();
            model.scene.setRoomId (part, "Rooms/Drum Booth");
            set (part, PartRow::mix, 50.0f);
            set (part, PartRow::origRoom, 100.0f);
            set (part, PartRow::level, 0.0f);
            set (part, PartRow::preDelay, 0.0f);
        }
    }

    void set (int part, int row, float value) { model.scene.setValue (part, row, value); }

    // Builds a summary from the settings as they are now, so call it after set(). By default there
    // is one column per envelope point, which makes column and block numbers the same. With
    // `withScene` off the summary gets a null scene.
    WaveSummary summary (int part, int columns = blocks)
    {
        return WaveSummary (*source, model.withScene ? &model.scene : nullptr, model, columns, part);
    }

    // Declared first, so it is destroyed last, after the source loaded from it has been let go.
    testsupport::TemporaryFolder folder;
    uitest::FakeModel model;
    std::shared_ptr<rev::StemSource> source;
};

/** The mean power of a click of 1 in a 512-frame block. */
constexpr double clickPower = 1.0 / 512.0;

std::vector<int> nonZeroColumns (const std::vector<double>& values)
{
    std::vector<int> columns;
    // The threshold lets rounding residue pass as zero; a click's power, about 0.00195, lies far
    // above it.
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] > 1.0e-15)
            columns.push_back (static_cast<int> (i));
    return columns;
}

// The click sits in column 3, and the new room must start round (pre-delay / 50 ms) columns later.
// 74 ms is 1.48 columns, rounded to 1, giving column 4; 76 ms is 1.52, rounded to 2, giving column
// 5; 500 ms is 10, giving column 13.
TEST (WaveSummary, NewRoomStartsAfterThePreDelayInColumns)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    struct Case { const char* name; float preDelayMs; std::vector<int> newRoomColumns; };
    const Case cases[] = {
        { "no pre-delay", 0.0f, { 3 } },
        { "100 ms: two columns of 50 ms", 100.0f, { 5 } },
        { "74 ms rounds down", 74.0f, { 4 } },
        { "76 ms rounds up", 76.0f, { 5 } },
        { "500 ms, the longest", 500.0f, { 13 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fixture.set (2, PartRow::preDelay, c.preDelayMs);
        const auto summary = fixture.summary (2);
        // The pre-delay moves the new room alone; the dry click has to stay in its column.
        EXPECT_EQ (nonZeroColumns (summary.dry), std::vector<int> { 3 });
        EXPECT_NEAR (summary.dry[3], clickPower, tolerance);
        EXPECT_EQ (nonZeroColumns (summary.newRoom), c.newRoomColumns);
        if (! c.newRoomColumns.empty())
        {
            EXPECT_NEAR (summary.newRoom[static_cast<size_t> (c.newRoomColumns[0])], clickPower, tolerance);
        }
    }
}

TEST (WaveSummary, ALongRoomSpreadsOverItsColumns)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    // 0.12 s at the source's rate: K = ⌈0.12 / 0.05⌉ = 3 columns holding 512, 512 and 204.8 frames of 1.
    auto ir = std::make_shared<rev::ShapedIr>();
    // 0.12 * 10240 is 1228.8, cut to 1228 whole frames, so the third column really holds 204
    // frames. The last expectation works from `length` for that reason.
    const int length = static_cast<int> (0.12 * rate);
    ir->samples.setSize (2, length);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (ir->samples.getWritePointer (channel), 1.0f, length);
    ir->sampleRate = rate;
    fixture.model.roomIrs[2] = ir;
    // 50 ms is one column, so a click in column 3 starts its room in column 4, and three columns
    // of room end in column 6.
    fixture.set (2, PartRow::preDelay, 50.0f);
    const auto summary = fixture.summary (2);
    EXPECT_EQ (nonZeroColumns (summary.newRoom), (std::vector<int> { 4, 5, 6 }));
    // A column of 512 frames of 1 has energy 512, which times the click's power of 1/512 gives 1.
    // The last column gets 204 / 512, about 0.398. Mix is still at 50 %, where the wet gain is 1.
    EXPECT_NEAR (summary.newRoom[4], 512.0 * clickPower, 1.0e-6);
    EXPECT_NEAR (summary.newRoom[5], 512.0 * clickPower, 1.0e-6);
    EXPECT_NEAR (summary.newRoom[6], (length - 1024) * clickPower, 1.0e-6);
}

TEST (WaveSummary, NothingButZerosUntilTheEnvelopesAreReady)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    // The loaded source has its envelopes, so the flag is cleared by hand to get the state before
    // they are ready.
    fixture.source->envelopesReady = false;
    for (const int part : { -1, 0, 2 })
    {
        SCOPED_TRACE (part);
        // Seven columns don't divide the 20 blocks evenly, yet the vectors must still have the
        // size asked for.
        const auto summary = fixture.summary (part, 7);
        for (const auto* values : { &summary.dry, &summary.originalRoom, &summary.mixedOriginalRoom, &summary.newRoom })
            EXPECT_EQ (*values, std::vector<double> (7, 0.0));
        // The peak rests on its floor of 1e-12 and not on zero, even when there is nothing to
        // show.
        EXPECT_EQ (summary.peak, 1.0e-12);
    }
}

TEST (WaveSummary, WithoutASceneOrAResultOnlyTheMixIsShown)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    // The mix envelope of the same source, by itself, as the column powers to expect.
    const auto& mix = fixture.source->mixEnvelope;
    // The expected powers split the envelope into equal groups, so its 20 points must divide by
    // the 20 or 10 columns asked for.
    ASSERT_EQ (mix.size(), static_cast<size_t> (blocks));

    testsupport::TemporaryFolder plain;
    testsupport::ResultFolder (plain.path()).source (rate, frames);
    juce::String error;
    // This folder holds a source and no stems, so a scene is given but there are no parts for it
    // to act on.
    auto unprocessed = rev::StemSource::openSource (juce::File (plain.path()).getChildFile ("source.wav"), error);
    ASSERT_NE (unprocessed, nullptr) << error;

    struct Case { const char* name; bool withScene; const rev::StemSource* source; int part; int columns; };
    const Case cases[] = {
        { "no scene, whole track", false, fixture.source.get(), -1, blocks },
        { "no scene, a part", false, fixture.source.get(), 0, blocks },
        { "no scene, two points a column", false, fixture.source.get(), -1, blocks / 2 },
        { "unprocessed source", true, unprocessed.get(), 1, blocks },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fixture.model.withScene = c.withScene;
        // Built directly, since Fixture::summary() would use the fixture's processed source in the
        // last case too.
        const WaveSummary summary (*c.source, c.withScene ? &fixture.model.scene : nullptr, fixture.model, c.columns, c.part);
        const auto& envelope = c.source->mixEnvelope;
        // One point per column at 20 columns, two at 10.
        const auto perColumn = envelope.size() / static_cast<size_t> (c.columns);
        // Starts at the same floor as the summary's own peak.
        double peak = 1.0e-12;
        for (size_t i = 0; i < static_cast<size_t> (c.columns); ++i)
        {
            double power = 0.0;
            // The envelope holds amplitudes: each point is squared, and a column's power is the
            // mean of its squares. Squaring the mean instead would come out lower wherever the
            // points differ.
            for (size_t k = i * perColumn; k < (i + 1) * perColumn; ++k)
                power += static_cast<double> (envelope[k]) * envelope[k] / static_cast<double> (perColumn);
            EXPECT_NEAR (summary.dry[i], power, 1.0e-9) << i;
            peak = std::max (peak, power);
        }
        // Keeps an all-zero envelope from passing the comparison above unnoticed.
        EXPECT_GT (summary.dry[0], 0.0);
        for (const auto* values : { &summary.originalRoom, &summary.mixedOriginalRoom, &summary.newRoom })
            EXPECT_EQ (*values, std::vector<double> (static_cast<size_t> (c.columns), 0.0));
        EXPECT_NEAR (summary.peak, peak, 1.0e-12);
    }
}

// Mix is no plain crossfade. Up to 50 % the dry gain stays 1 and the wet gain is mix / 50; above
// that the wet gain stays 1 and the dry gain is (100 - mix) / 50. At 25 % the wet gain is 0.5, so
// the new room has power 0.25 * 0.5 * 0.5 = 0.0625.
TEST (WaveSummary, MixSharesTheLevelBetweenDryAndNewRoom)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    // Vocals: dry power 0.25, recorded room power 0.04, the one-frame room gives new-room power equal
    // to the dry power times the wet gain squared.
    struct Case { const char* name; float mix, levelDb, originalPercent; double dryGain, wetGain, originalGain; };
    // About 0.501, not exactly a half, so vocals at -6 dB have a dry power near 0.0628.
    const double half = std::pow (10.0, -6.0 / 20.0);
    const Case cases[] = {
        { "mix 0 %: all dry, no room", 0.0f, 0.0f, 100.0f, 1.0, 0.0, 1.0 },
        { "mix 25 %", 25.0f, 0.0f, 100.0f, 1.0, 0.5, 1.0 },
        { "mix 50 %: full dry and full wet", 50.0f, 0.0f, 100.0f, 1.0, 1.0, 1.0 },
        { "mix 75 %", 75.0f, 0.0f, 100.0f, 0.5, 1.0, 1.0 },
        { "mix 100 %: all wet", 100.0f, 0.0f, 100.0f, 0.0, 1.0, 1.0 },
        { "-6 dB scales all three", 50.0f, -6.0f, 100.0f, half, half, half },
        { "original room 50 %", 50.0f, 0.0f, 50.0f, 1.0, 1.0, 0.5 },
        { "-60 dB: nothing", 50.0f, -60.0f, 100.0f, 0.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fixture.set (0, PartRow::mix, c.mix);
        fixture.set (0, PartRow::level, c.levelDb);
        fixture.set (0, PartRow::origRoom, c.originalPercent);
        const auto summary = fixture.summary (0);
        // The lowest level counts as off: -60 dB gives a gain of 0 here, not the 0.001 the formula
        // would yield.
        const double gain = c.levelDb <= -59.9f ? 0.0 : std::pow (10.0, c.levelDb / 20.0);
        for (size_t i = 0; i < summary.dry.size(); ++i)
        {
            EXPECT_NEAR (summary.dry[i], 0.25 * c.dryGain * c.dryGain, 1.0e-6) << i;
            // The recorded room at level ignores both the mix and the original-room setting, so it
            // takes `gain`. Only the mixed one below also follows the percentage: at 50 % its
            // power is 0.04 * 0.5 * 0.5 = 0.01.
            EXPECT_NEAR (summary.originalRoom[i], 0.04 * gain * gain, 1.0e-6) << i;
            EXPECT_NEAR (summary.mixedOriginalRoom[i], 0.04 * c.originalGain * c.originalGain, 1.0e-6) << i;
            EXPECT_NEAR (summary.newRoom[i], 0.25 * c.wetGain * c.wetGain, 1.0e-6) << i;
        }
    }
}

// Parts add up as powers, not amplitudes: 0.25 + 0.09 + 0.01 = 0.35, where summed amplitudes would
// give 0.9 squared, or 0.81. The rest counts as dry and has no new room, so it is missing from the
// 0.34.
TEST (WaveSummary, MuteSoloAndTheRestDecideWhatTheWholeTrackHears)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    // Column 10 holds no click: vocals 0.25 + drums 0.09 dry (each doubled by its one-frame room at
    // mix 50 %), recorded rooms 0.04 and 0.01, rest 0.01.
    struct Case { const char* name; float vocalsMute, vocalsSolo, drumsMute, drumsSolo; double dry, room, newRoom; };
    // A solo on one part silences the parts without one and the rest as well, so with both soloed
    // the dry power is 0.34 and not 0.35. Mute is stronger than solo: with both parts soloed and
    // drums muted, vocals remain alone at 0.25.
    const Case cases[] = {
        { "all heard, with the rest", 0, 0, 0, 0, 0.25 + 0.09 + 0.01, 0.05, 0.34 },
        { "vocals muted", 1, 0, 0, 0, 0.09 + 0.01, 0.01, 0.09 },
        { "drums soloed: the rest and vocals go", 0, 0, 0, 1, 0.09, 0.01, 0.09 },
        { "both soloed", 0, 1, 0, 1, 0.34, 0.05, 0.34 },
        { "soloed and muted: mute wins", 0, 1, 1, 1, 0.25, 0.04, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All four switches are set in each round, so nothing carries over from the case before.
        fixture.set (0, PartRow::mute, c.vocalsMute);
        fixture.set (0, PartRow::solo, c.vocalsSolo);
        fixture.set (1, PartRow::mute, c.drumsMute);
        fixture.set (1, PartRow::solo, c.drumsSolo);
        const auto summary = fixture.summary (-1);
        EXPECT_NEAR (summary.dry[10], c.dry, 1.0e-6);
        EXPECT_NEAR (summary.originalRoom[10], c.room, 1.0e-6);
        EXPECT_NEAR (summary.newRoom[10], c.newRoom, 1.0e-6);

        // A single part's summary always hears its part, whatever mute and solo say.
        const auto vocals = fixture.summary (0);
        EXPECT_NEAR (vocals.dry[10], 0.25, 1.0e-6);
    }
}

TEST (WaveSummary, PeakIsTheLargerOfTheTwoSums)
{
    Fixture fixture;
    ASSERT_NE (fixture.source, nullptr);
    struct Case { const char* name; float originalPercent, mix; double peak; };
    const Case cases[] = {
        // dry 0.25 + recorded room 0.04 beats dry 0.25 + nothing as mixed + no new room.
        { "recorded room at level", 0.0f, 0.0f, 0.29 },
        // dry 0.25 + mixed room 0.04 + new room 0.25.
        { "as heard", 100.0f, 50.0f, 0.54 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // At 0 % the recorded room drops out of the mixed sum but still counts in full in the
        // other, which is what lets that one win.
        fixture.set (0, PartRow::origRoom, c.originalPercent);
        fixture.set (0, PartRow::mix, c.mix);
        const auto summary = fixture.summary (0);
        EXPECT_NEAR (summary.peak, c.peak, 1.0e-6);
    }
}

} // namespace
