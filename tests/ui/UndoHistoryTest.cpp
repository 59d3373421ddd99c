/*
 * Drives the undo history of a real processor: begin opens a step, edits go through the model, and
 * record closes the step and keeps what differs between the two moments. Undo and redo write back
 * through the same model, so values reach both the host parameters and the scene. The tests share
 * a fixture with a hand-set clock, which makes the merging of quick repeats exact.
 */
#include "ui/EditWithUndo.h"
#include "ui/ProcessorModel.h"
#include "processor/SonavelProcessor.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

namespace
{

using rev::PartRow;
using rev::UndoChange;

// Counts the gestures the host sees, by parameter index.
struct GestureWatcher : juce::AudioProcessorListener
{
    // These two are pure virtual in the base class and so need bodies; the tests read values from
    // the parameters instead.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins.push_back (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends.push_back (index); }

    std::vector<int> begins, ends;
};

// Bands other than the first stay value-initialised, so two calls with the same frequency give
// equal objects and a whole EQ can be compared at once.
rev::Eq oneBandEq (float freq)
{
    rev::Eq eq {};
    eq[0].used = true;
    eq[0].freq = freq;
    return eq;
}

// Undo steps made as the views make them: through the processor's edits, so that values travel
// through the host parameters and back into the scene by the listeners. The clock is the test's.
class UndoOnProcessor : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Set before the first step, so that entry times and merge windows depend on nothing but
        // what a test adds to now.
        history.setClock ([this] { return now; });
        processor.addListener (&host);
    }
    // The watcher is declared after the processor and so is destroyed first; without this call the
    // processor would be left holding a dangling listener.
    void TearDown() override { processor.removeListener (&host); }

    float sceneValue (int part, int row) const { return processor.scene.values[static_cast<size_t> (part)][static_cast<size_t> (row)].load(); }
    // The host keeps the parameter normalised from 0 to 1; converting it back gives a value in the
    // same units as the scene's.
    float hostValue (int part, int row) const
    {
        const auto* parameter = processor.parameterListeners->partParam (part, row);
        return parameter->convertFrom0to1 (parameter->getValue());
    }
    int hostIndex (int part, int row) const { return processor.parameterListeners->partParam (part, row)->getParameterIndex(); }

    // One step around `edit`, as a view opens and closes it.
    template <typename Edit>
    void step (Edit&& edit, bool mergeable = false, const juce::String& name = {})
    {
        // An empty name lets the history derive one from the changes, while a given name is kept
        // as it is.
        history.begin (processor.scene, name, mergeable);
        edit();
        history.record (processor.scene);
    }
    void setParam (int part, int row, float value) { model.setPartParamAsGesture (part, row, value); }
    void wheel (int part, int row, float value) { step ([&] { setParam (part, row, value); }, true); }

    juce::String lastName() const { return history.getEntries().empty() ? juce::String() : history.getEntries().back().name; }

    SonavelProcessor processor;
    rev::ui::ProcessorModel model { processor };
    // Refers into the processor, so it must stay declared after it.
    rev::UndoHistory& history = processor.undoHistory;
    GestureWatcher host;
    double now = 10000.0;
};

TEST_F (UndoOnProcessor, StepsAreNamedAfterWhatChanged)
{
    // The cases share one processor and their order matters: mute off is a change because the case
    // before it switched mute on, and the same goes for the room. A single row gives its own name,
    // several rows or a row with an EQ give "changes", and a room set together with an EQ names
    // the step after the room.
    struct Case { const char* name; std::function<void (UndoOnProcessor&)> edit; const char* stepName; };
    const Case cases[] = {
        { "a level", [] (UndoOnProcessor& t) { t.setParam (0, PartRow::level, -6.0f); }, "Level change" },
        { "mute on", [] (UndoOnProcessor& t) { t.setParam (1, PartRow::mute, 1.0f); }, "Mute on" },
        { "mute off", [] (UndoOnProcessor& t) { t.setParam (1, PartRow::mute, 0.0f); }, "Mute off" },
        { "reverse on", [] (UndoOnProcessor& t) { t.setParam (2, PartRow::reverse, 1.0f); }, "Reverse on" },
        { "the room off", [] (UndoOnProcessor& t) { t.setParam (3, PartRow::roomOn, 0.0f); }, "turning the room off" },
        { "the room on", [] (UndoOnProcessor& t) { t.setParam (3, PartRow::roomOn, 1.0f); }, "turning the room on" },
        { "a transient row", [] (UndoOnProcessor& t) { t.setParam (4, PartRow::tAttack, 30.0f); }, "Transient attack change" },
        { "one row of two parts", [] (UndoOnProcessor& t) { t.setParam (0, PartRow::mix, 30.0f); t.setParam (1, PartRow::mix, 30.0f); }, "changes" },
        { "two rows of one part", [] (UndoOnProcessor& t) { t.setParam (5, PartRow::size, 150.0f); t.setParam (5, PartRow::decay, 150.0f); }, "changes" },
        { "a row and an EQ", [] (UndoOnProcessor& t) { t.setParam (5, PartRow::size, 60.0f); t.model.setPartEq (5, oneBandEq (300.0f), rev::WhichEq::part); }, "changes" },
        { "a room and an EQ", [] (UndoOnProcessor& t) { t.model.setPartRoom (0, "Halls/Big Hall"); t.model.setPartEq (0, oneBandEq (200.0f), rev::WhichEq::room); }, "room change" },
        { "a preset name", [] (UndoOnProcessor& t) { t.model.setPartPresetName (2, "Warm"); }, "room change" },
        { "two EQs", [] (UndoOnProcessor& t) { t.model.setPartEq (1, oneBandEq (500.0f), rev::WhichEq::room); t.model.setPartEq (1, oneBandEq (900.0f), rev::WhichEq::part); }, "EQ change" },
    };
    int expectedEntries = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        step ([&] { c.edit (*this); });
        ASSERT_EQ ((int) history.getEntries().size(), ++expectedEntries);
        EXPECT_EQ (lastName(), c.stepName);
        EXPECT_EQ (history.undoName(), c.stepName);
    }
    step ([&] { setParam (0, PartRow::width, 50.0f); }, false, "Reset width");
    EXPECT_EQ (lastName(), "Reset width");
}

TEST_F (UndoOnProcessor, SoloAndUnchangedValuesMakeNoStep)
{
    // Three steps that must leave nothing behind: a solo is not recorded, the level is set to what
    // it already is, and the last step has no edit.
    step ([&] { setParam (0, PartRow::solo, 1.0f); });
    step ([&] { setParam (0, PartRow::level, sceneValue (0, PartRow::level)); });
    step ([] {});
    EXPECT_TRUE (history.getEntries().empty());
    EXPECT_FALSE (history.canUndo());
    EXPECT_EQ (sceneValue (0, PartRow::solo), 1.0f);  // the solo itself did happen
}

TEST_F (UndoOnProcessor, UndoAndRedoReachTheHostAndTheScene)
{
    const float start = sceneValue (2, PartRow::preDelay);
    rev::ui::setPartParamWithUndo (model, 2, PartRow::preDelay, 120.0f);
    rev::ui::setPartEqWithUndo (model, 2, oneBandEq (700.0f), rev::WhichEq::room);
    EXPECT_EQ (lastName(), "EQ change");
    step ([&] { model.setPartRoom (2, "Rooms/Tight Space"); model.setPartPresetName (2, "Bass room"); });
    ASSERT_EQ (history.getEntries().size(), 3u);

    // Undoing the room and its preset name together must raise the version by exactly one, not
    // once for each of the two.
    const auto roomVersion = processor.scene.roomVersion[2].load();
    EXPECT_EQ (history.undo (model), (std::vector<UndoChange> { { 2, UndoChange::roomId }, { 2, UndoChange::presetName } }));
    EXPECT_EQ (processor.scene.roomId (2), "");
    EXPECT_EQ (processor.scene.presetName (2), "");
    EXPECT_EQ (processor.scene.roomVersion[2].load(), roomVersion + 1);
    history.undo (model);
    EXPECT_EQ (processor.scene.roomEqCopy (2), rev::Eq {});

    // Forget the gestures of the original edits, so that the lists hold what the next undo sends:
    // one begin and one end on the pre-delay parameter.
    host.begins.clear();
    host.ends.clear();
    history.undo (model);
    EXPECT_EQ (hostValue (2, PartRow::preDelay), start);
    EXPECT_EQ (sceneValue (2, PartRow::preDelay), start);
    EXPECT_EQ (host.begins, std::vector<int> { hostIndex (2, PartRow::preDelay) });
    EXPECT_EQ (host.ends, std::vector<int> { hostIndex (2, PartRow::preDelay) });
    EXPECT_FALSE (history.canUndo());
    EXPECT_TRUE (history.undo (model).empty());

    history.redo (model);
    EXPECT_FLOAT_EQ (hostValue (2, PartRow::preDelay), 120.0f);
    EXPECT_FLOAT_EQ (sceneValue (2, PartRow::preDelay), 120.0f);
    EXPECT_EQ (host.begins.size(), 2u);
    history.redo (model);
    history.redo (model);
    EXPECT_EQ (processor.scene.roomEqCopy (2), oneBandEq (700.0f));
    EXPECT_EQ (processor.scene.roomId (2), "Rooms/Tight Space");
    EXPECT_EQ (processor.scene.presetName (2), "Bass room");
    EXPECT_FALSE (history.canRedo());
    EXPECT_TRUE (history.redo (model).empty());
    EXPECT_EQ (history.getEntries().size(), 3u);  // undo and redo record nothing
}

TEST_F (UndoOnProcessor, QuickRepeatsMergeIntoOneEntry)
{
    const float start = sceneValue (0, PartRow::level);
    wheel (0, PartRow::level, -3.0f);
    now += 300.0;
    wheel (0, PartRow::level, -4.0f);
    now += 300.0;
    wheel (0, PartRow::level, -5.0f);
    ASSERT_EQ (history.getEntries().size(), 1u);
    const auto& entry = history.getEntries().front();
    EXPECT_EQ (entry.name, "Level change");
    EXPECT_EQ (entry.before.values[0][PartRow::level], start);
    EXPECT_EQ (entry.after.values[0][PartRow::level], sceneValue (0, PartRow::level));
    EXPECT_FLOAT_EQ (entry.after.values[0][PartRow::level], -5.0f);
    // The merged entry carries the time of its latest repeat, here 10000 + 300 + 300 = 10600,
    // while its before value stays that of the first.
    EXPECT_EQ (entry.time, now);

    now += 900.0;
    wheel (0, PartRow::level, -6.0f);
    EXPECT_EQ (history.getEntries().size(), 2u);

    // One undo goes back across the whole merged entry.
    history.undo (model);
    history.undo (model);
    EXPECT_EQ (sceneValue (0, PartRow::level), start);
}

TEST_F (UndoOnProcessor, OnlyTheSameQuickEditMerges)
{
    // The second edit follows a wheel step that set the level of part 0 to -3. Two entries mean it
    // stood apart, one means it merged. The window excludes its end: 799 merges and 800 does not.
    // Undo followed by redo restores the same values, yet it ends merging.
    struct Case { const char* name; std::function<void (UndoOnProcessor&)> second; size_t entries; };
    const Case cases[] = {
        { "another row", [] (UndoOnProcessor& t) { t.wheel (0, PartRow::width, 60.0f); }, 2 },
        { "another part", [] (UndoOnProcessor& t) { t.wheel (1, PartRow::level, -4.0f); }, 2 },
        { "not mergeable", [] (UndoOnProcessor& t) { t.step ([&] { t.setParam (0, PartRow::level, -4.0f); }); }, 2 },
        { "after an undo", [] (UndoOnProcessor& t) { t.history.undo (t.model); t.history.redo (t.model); t.wheel (0, PartRow::level, -4.0f); }, 2 },
        { "too late", [] (UndoOnProcessor& t) { t.now += 800.0; t.wheel (0, PartRow::level, -4.0f); }, 2 },
        { "in time", [] (UndoOnProcessor& t) { t.now += 799.0; t.wheel (0, PartRow::level, -4.0f); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        history.requestClear();
        wheel (0, PartRow::level, -3.0f);  // empties the history, then makes its first entry
        ASSERT_EQ (history.getEntries().size(), 1u);
        c.second (*this);
        EXPECT_EQ (history.getEntries().size(), c.entries);
        // Put the values back outside a step, so nothing is recorded. If the level stayed at -3,
        // as it would after the width case, the next case's first wheel step would change nothing
        // and make no entry.
        for (const auto& [part, row, value] : { std::tuple { 0, PartRow::level, 0.0f }, { 0, PartRow::width, 100.0f }, { 1, PartRow::level, 0.0f } })
            setParam (part, row, value);
    }
}

TEST_F (UndoOnProcessor, RepeatsThatCancelOutLeaveNoEntry)
{
    step ([&] { setParam (3, PartRow::mix, 50.0f); });
    const float start = sceneValue (0, PartRow::level);
    wheel (0, PartRow::level, -2.0f);
    now += 100.0;
    // Merging this gives an entry whose before and after are equal, so the whole entry goes and
    // the position falls back to 1, just after the mix step.
    wheel (0, PartRow::level, start);
    ASSERT_EQ (history.getEntries().size(), 1u);
    EXPECT_EQ (lastName(), "Mix change");
    EXPECT_EQ (history.getPosition(), 1);
    // The entry before it no longer takes merges either.
    now += 100.0;
    wheel (0, PartRow::level, -2.0f);
    EXPECT_EQ (history.getEntries().size(), 2u);
}

TEST_F (UndoOnProcessor, ANewStepAfterUndoDropsTheRedoTail)
{
    for (const float width : { 10.0f, 20.0f, 30.0f })
        step ([&] { setParam (0, PartRow::width, width); });
    history.undo (model);
    history.undo (model);
    EXPECT_TRUE (history.canRedo());
    // The two undos left the width at 10 with one entry behind the position, so this step becomes
    // the second entry and those for 20 and 30 are lost.
    step ([&] { setParam (0, PartRow::duck, 40.0f); });
    ASSERT_EQ (history.getEntries().size(), 2u);
    EXPECT_EQ (lastName(), "Ducking change");
    EXPECT_FALSE (history.canRedo());
    EXPECT_TRUE (history.redo (model).empty());
    EXPECT_FLOAT_EQ (sceneValue (0, PartRow::width), 10.0f);
}

TEST_F (UndoOnProcessor, KeepsTheLatestFiveHundredSteps)
{
    // Widths alternate between neighbours so that every step changes the value.
    const auto widthOfStep = [] (int i) { return static_cast<float> (20 + i % 100); };
    // Runs one step more than the limit, so step 0 falls out. The oldest entry left is step 1,
    // with width 21, and undoing everything ends at the 20 that step 0 set, not at the starting
    // width.
    for (int i = 0; i <= rev::UndoHistory::kMaxEntries; ++i)
        step ([&] { setParam (0, PartRow::width, widthOfStep (i)); });
    ASSERT_EQ ((int) history.getEntries().size(), rev::UndoHistory::kMaxEntries);
    EXPECT_FLOAT_EQ (history.getEntries().front().after.values[0][PartRow::width], widthOfStep (1));
    for (int i = 0; i < rev::UndoHistory::kMaxEntries; ++i)
        EXPECT_FALSE (history.undo (model).empty()) << i;
    EXPECT_TRUE (history.undo (model).empty());
    EXPECT_FLOAT_EQ (sceneValue (0, PartRow::width), widthOfStep (0));
    EXPECT_FLOAT_EQ (hostValue (0, PartRow::width), widthOfStep (0));
}

TEST_F (UndoOnProcessor, AnInnerStepWaitsForTheOuterOne)
{
    history.begin (processor.scene, {}, false);
    setParam (0, PartRow::mute, 1.0f);
    // Recording the inner step leaves the outer one open. The inner name and mergeable flag are
    // dropped, since the outer step, opened unnamed and not mergeable, decides both.
    step ([&] { setParam (0, PartRow::level, -9.0f); }, true, "Inner name");
    EXPECT_TRUE (history.getEntries().empty());
    EXPECT_TRUE (history.isStepOpen());
    EXPECT_TRUE (history.undo (model).empty());  // undo waits for the open step too
    EXPECT_FLOAT_EQ (sceneValue (0, PartRow::level), -9.0f);
    history.record (processor.scene);
    ASSERT_EQ (history.getEntries().size(), 1u);
    EXPECT_EQ (lastName(), "changes");
    EXPECT_FALSE (history.getEntries().front().mergeable);
    // The list does not follow the order of editing: mute was set first, but level stands before
    // it.
    EXPECT_EQ (history.getEntries().front().changes, (std::vector<UndoChange> { { 0, PartRow::level }, { 0, PartRow::mute } }));
    history.record (processor.scene);  // without an open step: nothing
    EXPECT_EQ (history.getEntries().size(), 1u);
}

TEST_F (UndoOnProcessor, AnAbandonedStepIsClosedByForce)
{
    history.begin (processor.scene, {}, false);
    history.begin (processor.scene, {}, false);
    now += 2500.0;
    EXPECT_EQ (history.openStepAgeMs(), 2500.0);
    setParam (4, PartRow::damping, 30.0f);
    // The step was opened twice and recorded by neither; one forced close must end both levels and
    // still keep the edit.
    history.closeOpenStep (processor.scene);
    EXPECT_FALSE (history.isStepOpen());
    EXPECT_EQ (lastName(), "Damping change");
    history.undo (model);
    EXPECT_EQ (sceneValue (4, PartRow::damping), 0.0f);
}

TEST_F (UndoOnProcessor, ALoadedStateEmptiesTheHistory)
{
    step ([&] { setParam (0, PartRow::width, 50.0f); });
    step ([&] { setParam (0, PartRow::width, 60.0f); });
    history.undo (model);
    // The state loader runs on the host's thread.
    std::thread loader ([this] { history.requestClear(); });
    loader.join();
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.canRedo());
    EXPECT_TRUE (history.undo (model).empty());
    EXPECT_TRUE (history.getEntries().empty());
    // Clearing drops the entries but leaves the values alone: the width stays at the 50 that the
    // undo brought back.
    EXPECT_FLOAT_EQ (sceneValue (0, PartRow::width), 50.0f);
    EXPECT_TRUE (history.redo (model).empty());

    // A step open across the load is recorded from where the load left the scene.
    history.begin (processor.scene, {}, false);
    history.requestClear();
    history.begin (processor.scene, {}, false);
    setParam (0, PartRow::width, 70.0f);
    // A single record is enough although begin ran twice: the clear request ended the first step,
    // so the second begin opened a fresh one. Had it nested, the step would still be open here and
    // the list empty.
    history.record (processor.scene);
    ASSERT_EQ (history.getEntries().size(), 1u);
    EXPECT_FLOAT_EQ (history.getEntries().front().before.values[0][PartRow::width], 50.0f);
}

} // namespace

// The stamp is compared for being different, not for growing. Setting the same name again must
// leave it alone, so that code comparing stamps sees no change where there was none.
TEST_F (UndoOnProcessor, TheChangeStampMovesWithTheScene)
{
    const int before = model.getChangeStamp();
    model.setPartPresetName (3, "Warm Guitar");
    const int afterName = model.getChangeStamp();
    EXPECT_NE (afterName, before);
    model.setPartPresetName (3, "Warm Guitar");
    EXPECT_EQ (model.getChangeStamp(), afterName);
}
