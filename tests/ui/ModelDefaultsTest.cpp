/*
 * Pins what the base model answers where an implementation overrides nothing, together with a few
 * helpers that work through a model. The tests set public fields of a fake model and read the
 * outcome from return values, from its scene and undo history, or from its log of calls. Taking
 * the log also empties it, so an expected list holds only the calls since the last take. The
 * reverb setting is the exception: it lives in the shared settings file and not in a model.
 */
#include "app/SettingsFile.h"
#include "session/StemSource.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/views/rooms/KeepReverbSettings.h"
#include "ui/views/controls/SetParameter.h"

#include <gtest/gtest.h>

namespace
{
using rev::ui::Model;
using uitest::FakeModel;

// Filled while still mutable and returned as a pointer to const, the type that a model's status
// holds. `length` counts samples, so 96000 at a rate of 48000 lasts 2 seconds.
std::shared_ptr<const rev::StemSource> sourceOf (double rate, std::int64_t length, bool processed, bool single)
{
    auto source = std::make_shared<rev::StemSource>();
    source->sampleRate = rate;
    source->length = length;
    source->processed = processed;
    source->single = single;
    return source;
}

// A fresh FakeModel answers only the operations every model must supply; everything else is the
// base class's.
TEST (ModelDefaults, EveryOptionalOperationAnswersItsDefault)
{
    FakeModel model;
    const auto options = model.getProcessOptions();
    EXPECT_FALSE (options.single);
    EXPECT_EQ (options.stem, 0);
    EXPECT_EQ (options.parts, 63);
    EXPECT_EQ (options.strength, 2);
    EXPECT_EQ (model.getStrength(), 2);
    EXPECT_EQ (model.getTrackKind(), 0);

    EXPECT_DOUBLE_EQ (model.getSampleRate(), 44100.0);
    EXPECT_DOUBLE_EQ (model.getDurationSeconds(), 0.0);
    // Asked twice on purpose: the default is a fixed answer and is not used up by reading, unlike
    // a level scripted in the fake.
    EXPECT_FLOAT_EQ (model.takeLimiterGain(), 2.0f);
    EXPECT_FLOAT_EQ (model.takeLimiterGain(), 2.0f);
    EXPECT_FLOAT_EQ (model.takeInputLevel(), 0.0f);
    EXPECT_FLOAT_EQ (model.getRoomsMix(), 1.0f);
    EXPECT_TRUE (model.getRoomsOn());
    EXPECT_EQ (model.getMode(), Model::modeStudio);
    EXPECT_TRUE (model.hasLimiter());
    EXPECT_TRUE (model.getLimiterOn());
    EXPECT_EQ (model.getLoopRange(), (Model::Range { 0.0, 0.0 }));
    EXPECT_EQ (model.getSelectionRange(), (Model::Range { 0.0, 0.0 }));
    EXPECT_TRUE (model.getProcessedRanges().empty());
    EXPECT_TRUE (model.getClipRanges().empty());
    EXPECT_TRUE (model.releaseCacheFolders().isEmpty());
    EXPECT_EQ (model.getAnalyserPosition(), 0);
    EXPECT_FALSE (model.takeSourceReady());

    // Calls through a member pointer are still virtual, so an override in the fake would be the
    // one that answers. `name` tells in the message which flag failed.
    struct Flag { const char* name; bool (Model::*ask)(); };
    const Flag allFalse[] = {
        { "isStandalone", &Model::isStandalone }, { "canRecord", &Model::canRecord },
        { "isLiveBehind", &Model::isLiveBehind }, { "isLiveTuning", &Model::isLiveTuning },
        { "wantsProcessPanel", &Model::wantsProcessPanel }, { "canSeek", &Model::canSeek },
        { "isInDaw", &Model::isInDaw }, { "isLiveAvailable", &Model::isLiveAvailable },
        { "isLiveXHighAvailable", &Model::isLiveXHighAvailable }, { "hasOwnTransport", &Model::hasOwnTransport },
        { "canMixParts", &Model::canMixParts }, { "isAra", &Model::isAra },
    };
    for (const auto& flag : allFalse)
        EXPECT_FALSE ((model.*flag.ask)()) << flag.name;

    // The nines mark the buffer: the default reports 0 samples and must leave the caller's memory
    // as it was.
    float samples[4] = { 9, 9, 9, 9 };
    double rate = -1.0;
    EXPECT_EQ (model.readAnalyser (0, samples, 4, rate, true), 0);
    EXPECT_FLOAT_EQ (samples[0], 9.0f);
}

TEST (ModelDefaults, DurationAndRateComeFromThePublishedSource)
{
    FakeModel model;
    // With a source in the status both answers come from it, 96000 / 48000 = 2 seconds; without
    // one they are 44100 and 0.
    model.status.source = sourceOf (48000.0, 96000, false, false);
    EXPECT_DOUBLE_EQ (model.getSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (model.getDurationSeconds(), 2.0);
}

TEST (ModelDefaults, ProcessAllKeepsPartAndStrengthAndProcessAgainProcessesIt)
{
    FakeModel model;
    // `single` is false and `parts` is 5 here so that the change to true and 63 can be seen;
    // `stem` 4 and `strength` 1 must come through unchanged.
    model.options = rev::ProcessOptions { false, 4, 5, 1 };
    const auto all = model.getProcessAllOptions();
    EXPECT_TRUE (all.single);
    EXPECT_EQ (all.stem, 4);
    EXPECT_EQ (all.parts, 63);
    EXPECT_EQ (all.strength, 1);

    EXPECT_EQ (model.processAgain (3.0, 5.0), juce::String());
    // The logged values are those of getProcessAllOptions and not the 5 set above, which shows
    // which options processAgain passes on.
    EXPECT_EQ (model.takeCalls(), std::vector<std::string> { "process single 4 63 1" });
}

TEST (ModelDefaults, EqsWithoutASceneAreDefaultBandsAndPresetNamesAreIgnored)
{
    FakeModel model;
    // Changes one band of the part's EQ only, so the room's EQ of the same part must still equal
    // the default: the two are stored apart.
    auto changed = rev::Eq {};
    changed[2] = rev::usedBand (rev::EqType::highShelf, 4000.0f, 3.0f, 0.7f, 12);
    model.scene.setPartEq (1, changed);
    EXPECT_EQ (model.getEq (1, rev::WhichEq::part), changed);
    EXPECT_EQ (model.getEq (1, rev::WhichEq::room), rev::Eq {});

    // From here the model answers as if it had no scene. The fake's `scene` object still exists,
    // so the test can look at it directly to see that nothing was written.
    model.withScene = false;
    for (const auto which : { rev::WhichEq::room, rev::WhichEq::part })
        for (const auto& band : model.getEq (1, which))
        {
            EXPECT_FALSE (band.used);
            EXPECT_TRUE (band.on);
            EXPECT_EQ (band.type, static_cast<rev::EqType> (0));
            EXPECT_FLOAT_EQ (band.freq, 1000.0f);
            EXPECT_FLOAT_EQ (band.gain, 0.0f);
            EXPECT_FLOAT_EQ (band.q, 1.0f);
            EXPECT_EQ (band.slope, 24);
            EXPECT_EQ (band.role, 0);
        }

    const auto counter = model.scene.changeCount.load();
    model.setPartPresetName (2, "Hall");
    EXPECT_EQ (model.scene.presetName (2), juce::String());
    EXPECT_EQ (model.scene.changeCount.load(), counter);

    model.withScene = true;
    model.setPartPresetName (2, "Hall");
    EXPECT_EQ (model.scene.presetName (2), "Hall");
    EXPECT_EQ (model.scene.changeCount.load(), counter + 1);
    // The same name again is no change, so the count stays at one more than at the start.
    model.setPartPresetName (2, "Hall");
    EXPECT_EQ (model.scene.changeCount.load(), counter + 1);
}

TEST (ModelDefaults, PartChoiceLockFollowsModeResultAndProgram)
{
    struct Case { const char* name; int mode; bool processed, single, standalone, locked; };
    // The rule the cases trace: Live locks whatever the result is. In Studio a processed source
    // locks only if it is single, and an unprocessed one locks unless the model wants the process
    // panel.
    const Case cases[] = {
        { "Live, processed mix", Model::modeLive, true, false, true, true },
        { "Live, nothing", Model::modeLive, false, false, true, true },
        { "processed single", Model::modeStudio, true, true, true, true },
        { "processed mix", Model::modeStudio, true, false, false, false },
        { "unprocessed standalone", Model::modeStudio, false, false, true, false },
        { "unprocessed plug-in", Model::modeStudio, false, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeModel model;
        model.mode = c.mode;
        // The `standalone` column sets the process panel flag and not the fake's own `standalone`
        // field.
        model.processPanel = c.standalone;
        model.status.source = sourceOf (44100.0, 44100, c.processed, c.single);
        EXPECT_EQ (rev::ui::partChoiceLocked (model), c.locked);
    }
}

TEST (ModelDefaults, StatusOwnsItsStringsAndItsShareOfTheSource)
{
    Model::Status status;
    EXPECT_EQ (status.state, 0);
    EXPECT_DOUBLE_EQ (status.estimatedSeconds, -1.0);
    EXPECT_DOUBLE_EQ (status.remainingSeconds, -1.0);
    // Declared outside the inner scope, so it is still there when the model it was copied from has
    // been destroyed.
    Model::Status copy;
    {
        FakeModel model;
        model.status.sourceName = "Song";
        model.status.source = sourceOf (44100.0, 10, true, false);
        copy = model.getStatus();
    }
    EXPECT_EQ (copy.sourceName, "Song");
    ASSERT_NE (copy.source, nullptr);
    // A count of 1 shows that the model's share went with the model and that the copy alone now
    // keeps the source alive.
    EXPECT_EQ (copy.source.use_count(), 1);
}

// A wheel step: one host gesture and one undo step that merges with the next step of the same row.
TEST (SetParameter, IsOneGestureAndOneMergeableStep)
{
    FakeModel model;
    rev::ui::setParameter (model, 1, 0, -6.0f);
    EXPECT_EQ (model.takeCalls(), (std::vector<std::string> { "beginPartParamGesture 1 0", "setPartParam 1 0 -6",
                                                              "endPartParamGesture 1 0" }));
    ASSERT_EQ (model.history.getEntries().size(), 1u);
    EXPECT_TRUE (model.history.getEntries()[0].mergeable);
    // The step must be closed when the call returns, or later edits would fall into it.
    EXPECT_FALSE (model.history.isStepOpen());

    // Merging depends on the second step following quickly and on the same part and parameter. The
    // history keeps one entry while the scene already has the new value.
    rev::ui::setParameter (model, 1, 0, -7.0f);
    EXPECT_EQ (model.history.getEntries().size(), 1u) << "a quick second wheel step merges";
    EXPECT_FLOAT_EQ (model.scene.values[1][0].load(), -7.0f);

    model.withScene = false;
    rev::ui::setParameter (model, 2, 0, -3.0f);
    // Three calls from the merged step and three from this one, as the log was last taken before
    // both. Without a scene the host still gets its gesture, but the history gains no entry.
    EXPECT_EQ (model.takeCalls().size(), 6u);
    EXPECT_EQ (model.history.getEntries().size(), 1u);
}

TEST (KeepReverbSettings, FollowsTheSettingAndIsFalseWithoutIt)
{
    auto& settings = rev::SettingsFile::instance();
    // The settings are shared by the whole process, so the value is removed first to test its
    // absence, and again at the end so that later tests do not find one.
    settings.removeValue ("keepReverbSettings");
    EXPECT_FALSE (rev::ui::keepReverbSettings());
    settings.setValue ("keepReverbSettings", true);
    EXPECT_TRUE (rev::ui::keepReverbSettings());
    settings.setValue ("keepReverbSettings", false);
    EXPECT_FALSE (rev::ui::keepReverbSettings());
    settings.removeValue ("keepReverbSettings");
}

} // namespace

namespace
{

// The fake itself: scripted answers win over the defaults, meters are handed out once, the analyser
// gives its newest samples and edits land in the scene and the log.
TEST (FakeModel, AnswersWhatTheTestScriptedAndLogsEdits)
{
    FakeModel model;
    model.mode = Model::modeLive;
    model.standalone = true;
    model.partLevels[2][1] = 0.5f;
    model.limiterGain = 0.7f;
    model.analyserSignal = std::vector<float> { 1, 2, 3, 4, 5 };
    EXPECT_EQ (model.getMode(), Model::modeLive);
    EXPECT_TRUE (model.isStandalone());
    EXPECT_FLOAT_EQ (model.takePartLevel (2, 1), 0.5f);
    // Reading a level uses it up: the part's level falls back to 0 and, below, the limiter's gain
    // to its default of 2.
    EXPECT_FLOAT_EQ (model.takePartLevel (2, 1), 0.0f);
    EXPECT_FLOAT_EQ (model.takeLimiterGain(), 0.7f);
    EXPECT_FLOAT_EQ (model.takeLimiterGain(), 2.0f);

    float samples[8] {};
    double rate = 0.0;
    // Three of five samples are wanted and the newest are given, in order: 3, 4, 5. Below, a
    // request for 8 gets the 5 there are, and a negative one gets 0.
    EXPECT_EQ (model.readAnalyser (3, samples, 3, rate, true), 3);
    EXPECT_EQ (std::vector<float> (samples, samples + 3), (std::vector<float> { 3, 4, 5 }));
    EXPECT_DOUBLE_EQ (rate, 48000.0);
    EXPECT_EQ (model.analyserPart, 3);
    EXPECT_EQ (model.readAnalyser (3, samples, 8, rate, false), 5);
    EXPECT_EQ (model.readAnalyser (3, samples, -5, rate, false), 0);

    // Only the difference between stamps matters, so the first is kept and later compared for
    // inequality.
    const auto stamp = model.getChangeStamp();
    model.setPartRoom (1, "Rooms/Small");
    model.setRoomsMix (1.5f);
    model.setMode (1);
    EXPECT_NE (model.getChangeStamp(), stamp);
    EXPECT_EQ (model.scene.roomId (1), "Rooms/Small");
    EXPECT_FLOAT_EQ (model.getRoomsMix(), 1.5f);
    EXPECT_EQ (model.getMode(), Model::modeStudio);
    // The setters log their arguments in the order called, and the edits also land in the scene
    // and the fields read above. The getters in between leave no entry.
    EXPECT_EQ (model.takeCalls(), (std::vector<std::string> { "setPartRoom 1 Rooms/Small", "setRoomsMix 1.5", "setMode 1" }));
    EXPECT_TRUE (model.calls.empty());
}

} // namespace
