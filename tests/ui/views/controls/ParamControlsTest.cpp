/*
 * Checks the value strip and the dial by sending them synthetic mouse, wheel and key events and
 * reading back the scene value, the control's own value, the undo entries and the gesture calls.
 * The strip's drag tests run on a real processor, so that host notifications count too; other
 * control tests use a scripted model, with a desktop window only where keyboard focus matters.
 * Drag and wheel results are compared as positions from 0 to 1 along the travel, because pixels
 * map to positions and the value behind a position depends on the row's skew. The painting tests
 * render controls into images and sample single pixels.
 */
#include "processor/ParamText.h"
#include "processor/UndoHistory.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/ProcessorModel.h"
#include "ui/look/Palette.h"
#include "ui/views/controls/Dial.h"
#include "ui/views/controls/ParamPosition.h"
#include "ui/views/rooms/ResetReverbSettings.h"
#include "ui/views/controls/ValueStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using rev::PartRow;
using rev::ui::Dial;
using rev::ui::Palette;
using rev::ui::ValueStrip;
using rev::ui::paramPosition;
using rev::ui::paramValueAt;

// The track has a margin of 8 px at each end (8 + 200 + 8), so position p lies at x = 8 + 200p.
// The pixel arithmetic of the tests below rests on this width.
constexpr int kStripWidth = 216;  // a track of 200 px
constexpr int kStripHeight = 30;
const juce::Colour accent { Palette::accent };

// ---------------------------------------------------------------------------------------------------
// Positions along the travel

TEST (ParamPosition, EveryRowMapsItsCentreToTheMiddleAndInvertsExactly)
{
    // Runs over the whole parameter table, so a new row is covered without a change here. A row
    // counts as skewed only if its centre lies strictly inside the range; otherwise the mapping
    // has to be linear, which is probed at 30 % of the range.
    for (const auto& p : rev::kPartParams)
    {
        const int row = (int) p.index;
        SCOPED_TRACE (p.displayName);
        const bool skewed = p.minimum < p.skewCentre && p.skewCentre < p.maximum;
        if (skewed)
            EXPECT_NEAR (paramPosition (row, p.skewCentre), 0.5f, 1e-5f);
        else  // centre at the minimum or outside the range: linear
            EXPECT_NEAR (paramPosition (row, p.minimum + 0.3f * (p.maximum - p.minimum)), 0.3f, 1e-5f);
        EXPECT_FLOAT_EQ (paramPosition (row, p.maximum), 1.0f);
        EXPECT_FLOAT_EQ (paramPosition (row, p.minimum), 0.0f);
        EXPECT_FLOAT_EQ (paramValueAt (row, 0.0f), p.minimum);
        // Positions outside 0 to 1 are clamped to the ends of the range; a drag past the end of
        // the track relies on this.
        EXPECT_FLOAT_EQ (paramValueAt (row, -0.5f), p.minimum);
        EXPECT_FLOAT_EQ (paramValueAt (row, 1.5f), p.maximum);
        for (int i = 0; i <= 20; ++i)
        {
            const float v = p.minimum + (p.maximum - p.minimum) * (float) i / 20.0f;
            // The round trip is allowed an error relative to the value, 1e-4 of it, but never less
            // than 1e-4 in absolute terms, so that values near zero are not held to an impossible
            // precision.
            EXPECT_NEAR (paramValueAt (row, paramPosition (row, v)), v, 1e-4f * std::max (1.0f, std::abs (v)));
        }
    }
    // A worked case of the skew: pre-delay reaches 500 at the right end, yet 80 sits in the
    // middle.
    EXPECT_NEAR (paramPosition (PartRow::preDelay, 80.0f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (paramPosition (99, 100.0f), 1.0f);  // out-of-range rows read the last row
    // The last row has 0 in the middle and 100 at the end.
    EXPECT_FLOAT_EQ (paramPosition (99, 0.0f), 0.5f);
    // A negative row is clamped too and reads the first row, whose maximum is 12.
    EXPECT_FLOAT_EQ (paramPosition (-3, 12.0f), 1.0f);
}

// ---------------------------------------------------------------------------------------------------
// Drags on a real processor

/** Counts the host gestures the processor announces. */
struct GestureCount : juce::AudioProcessorListener
{
    // Registers itself for its whole life, so it must be destroyed before the processor it listens
    // to. ProcessorRig ensures that by declaring it after the processor.
    explicit GestureCount (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCount() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    juce::AudioProcessor& processor;
    int begins = 0, ends = 0;
};

// A left-button drag event built by hand, for tests that change the modifier keys or look at the
// control between two moves, which uitest::drag does not allow. It skips the lookup of the
// component under the pointer, so `c` gets it even if the point lies outside. The event counts as
// dragged only if the point differs from `downAt`.
juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int keys)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (keys | juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, at != downAt);
}

/** A standalone processor with its view model, one strip on part 0 and a record of its gestures. */
struct ProcessorRig
{
    // The strip can take the address of the model here because the model is declared before it and
    // so is already built.
    explicit ProcessorRig (int row) : strip (&model, 0, row, accent)
    {
        strip.setSize (kStripWidth, kStripHeight);
    }

    // Brings the strip to a starting value and then forgets the traces of doing so. Setting the
    // value is itself a gesture with an undo entry, so the counters go back to zero and the number
    // of entries is kept as a baseline; after this a test sees only what its own drag adds.
    void set (float v)
    {
        model.setPartParamAsGesture (0, strip.getRow(), v);
        strip.refresh();
        notes.begins = notes.ends = 0;
        stepsBefore = steps();
    }
    int steps() { return (int) model.getUndoHistory()->getEntries().size(); }
    // Read from the strip's own value and not from the processor; hostValue() gives the other
    // side, so a test can compare the two.
    float position() const { return paramPosition (strip.getRow(), strip.getValue()); }
    float hostValue() { return processortest::partValue (*processor, 0, strip.getRow()); }
    // The handle's centre for the current value, for example x = 108 at position 0.5. It moves
    // with the value, so a test that measures distances from it must store the point before it
    // starts dragging.
    float handleX() const { return 8.0f + 200.0f * position(); }
    juce::Point<float> handle() const { return { handleX(), (float) kStripHeight - 3.0f }; }

    // Keeps the press point, because each later moveTo() reports its travel from there. Call
    // press() before moveTo().
    void press (juce::Point<float> at, int keys = uitest::noKeys) { uitest::mouseDown (strip, at, keys); down = at; }
    void moveTo (juce::Point<float> at, int keys = uitest::noKeys) { strip.mouseDrag (dragEvent (strip, at, down, keys)); }
    void release (juce::Point<float> at, int keys = uitest::noKeys) { uitest::mouseUp (strip, at, keys); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The environment and the GUI support are in place before the processor exists, and
    // the strip and the gesture counter go away before the model and the processor they refer to.
    testsupport::ScopedEnvironment environment;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<SonavelProcessor> processor { processortest::makeProcessor (true) };
    rev::ui::ProcessorModel model { *processor };
    GestureCount notes { *processor };
    ValueStrip strip;
    juce::Point<float> down;
    int stepsBefore = 0;
};

TEST (ValueStripDrag, BodyDragsOnPreDelayMoveByTravelPerPixel)
{
    struct Case { const char* name; int keys; float expectedPosition; };
    // The drag covers 150 px to the right. Plain, a body drag moves 1/300 of the travel per pixel:
    // 150 / 300 = 0.5, from the middle to the right end. With shift it is a quarter of that, 150 /
    // 1200 = 0.125, which gives 0.625.
    for (const auto& c : { Case { "plain", uitest::noKeys, 1.0f }, Case { "shift", uitest::shift, 0.625f } })
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig (PartRow::preDelay);
        rig.set (80.0f);
        ASSERT_NEAR (rig.position(), 0.5f, 1e-5f);
        // At y = 6 the press is above the handle's zone, which begins at y = 14, so this is a drag
        // on the body, with its own rate.
        uitest::drag (rig.strip, { 40.0f, 6.0f }, { 190.0f, 6.0f }, c.keys, 6);
        EXPECT_NEAR (rig.position(), c.expectedPosition, 1e-4f);
        if (c.keys == uitest::noKeys)
        {
            EXPECT_FLOAT_EQ (rig.strip.getValue(), 500.0f);
        }
        EXPECT_NEAR (rig.hostValue(), rig.strip.getValue(), 0.01f);
        EXPECT_EQ (rig.notes.begins, 1);
        EXPECT_EQ (rig.notes.ends, 1);
        // Six drag events still make one gesture and one undo step.
        EXPECT_EQ (rig.steps(), rig.stepsBefore + 1);
        // A finished drag leaves a closed entry, unlike a wheel turn, whose entry may take in the
        // next one.
        EXPECT_FALSE (rig.model.getUndoHistory()->getEntries().back().mergeable);
        EXPECT_FALSE (rig.strip.isDragging());
        // The release at x = 190 lies in the right half, where a click would open the editor;
        // after a drag it must not.
        EXPECT_EQ (rig.strip.getEditor(), nullptr);
    }
}

TEST (ValueStripDrag, BodyDragsStartAtThreePixelsAndCountRightMinusDown)
{
    struct Case { const char* name; juce::Point<float> move; bool starts; float positionChange; };
    // Starting and moving are judged separately. The distance from the press decides whether the
    // drag starts, while the change is right minus down: (10, 10) is about 14 px away and starts a
    // gesture, yet 10 - 10 = 0 leaves the value alone. (10, -10) gives 20 / 300, about 0.067 of
    // the travel.
    const Case cases[] = {
        { "2 px", { 2.0f, 0.0f }, false, 0.0f },
        { "3 px", { 3.0f, 0.0f }, true, 3.0f / 300.0f },
        { "right and down cancel", { 10.0f, 10.0f }, true, 0.0f },
        { "right and up add", { 10.0f, -10.0f }, true, 20.0f / 300.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig (PartRow::level);
        rig.set (-12.0f);
        const juce::Point<float> from { 40.0f, 12.0f };
        rig.press (from);
        rig.moveTo (from + c.move);
        EXPECT_EQ (rig.strip.isDragging(), c.starts);
        // The gesture opens with the move that passes the threshold and not with the press, so a
        // press that never becomes a drag announces nothing to the host.
        EXPECT_EQ (rig.notes.begins, c.starts ? 1 : 0);
        EXPECT_NEAR (rig.position(), 0.5f + c.positionChange, 1e-5f);
        rig.release (from + c.move);
        EXPECT_EQ (rig.notes.ends, c.starts ? 1 : 0);
    }
}

TEST (ValueStripDrag, HandleDragsFollowThePointerAndShiftRefinesWithoutAJump)
{
    struct Case { const char* name; float dx; int keys; float positionChange; };
    // On the handle the value keeps up with the pointer over the 200 px track: 50 / 200 = 0.25 and
    // -100 / 200 = -0.5. Shift again divides by four: 100 / 800 = 0.125. The body's rate of 1/300
    // does not apply here.
    for (const auto& c : { Case { "plain", 50.0f, uitest::noKeys, 0.25f }, Case { "plain back", -100.0f, uitest::noKeys, -0.5f },
                           Case { "shift", 100.0f, uitest::shift, 0.125f } })
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig (PartRow::level);
        rig.set (-12.0f);
        const auto from = rig.handle();
        rig.press (from, c.keys);
        rig.moveTo (from + juce::Point<float> (c.dx, 0.0f), c.keys);
        rig.release (from + juce::Point<float> (c.dx, 0.0f), c.keys);
        EXPECT_NEAR (rig.position(), 0.5f + c.positionChange, 1e-5f);
        EXPECT_EQ (rig.notes.begins, 1);
        EXPECT_EQ (rig.notes.ends, 1);
        EXPECT_EQ (rig.steps(), rig.stepsBefore + 1);
        EXPECT_EQ (rig.strip.getEditor(), nullptr);
    }

    {
        // A press on the handle with a tremor below one pixel must not count as an edit: no
        // gesture, no undo step and exactly the old value.
        SCOPED_TRACE ("a 0.4 px wiggle");
        ProcessorRig rig (PartRow::level);
        rig.set (-12.0f);
        const auto from = rig.handle();
        rig.press (from);
        rig.moveTo (from + juce::Point<float> (0.4f, 0.0f));
        rig.release (from + juce::Point<float> (0.4f, 0.0f));
        EXPECT_EQ (rig.notes.begins, 0);
        EXPECT_FLOAT_EQ (rig.strip.getValue(), -12.0f);
        EXPECT_EQ (rig.steps(), rig.stepsBefore);
    }

    {
        SCOPED_TRACE ("shift pressed mid-drag");
        ProcessorRig rig (PartRow::level);
        rig.set (-12.0f);
        const auto from = rig.handle();
        rig.press (from);
        // 40 px at full rate: 0.5 + 40 / 200 = 0.7.
        rig.moveTo (from + juce::Point<float> (40.0f, 0.0f));
        EXPECT_NEAR (rig.position(), 0.7f, 1e-5f);
        // The first event with a different shift state only sets a new reference point and value,
        // so its own pixel of travel is dropped. If the whole distance were recomputed at the fine
        // rate, the value would leap back to 0.5 + 41 / 800.
        rig.moveTo (from + juce::Point<float> (41.0f, 0.0f), uitest::shift);
        EXPECT_NEAR (rig.position(), 0.7f, 1e-5f);  // the reference moved: no jump
        // 40 px from the new reference at the fine rate: 0.7 + 40 / 800 = 0.75.
        rig.moveTo (from + juce::Point<float> (81.0f, 0.0f), uitest::shift);
        EXPECT_NEAR (rig.position(), 0.75f, 1e-5f);
        rig.moveTo (from + juce::Point<float> (91.0f, 0.0f));  // shift released: no jump either
        EXPECT_NEAR (rig.position(), 0.75f, 1e-5f);
        // 10 px from the reference set at 91, at full rate again: 0.75 + 10 / 200 = 0.8.
        rig.moveTo (from + juce::Point<float> (101.0f, 0.0f));
        EXPECT_NEAR (rig.position(), 0.8f, 1e-5f);
        rig.release (from + juce::Point<float> (101.0f, 0.0f));
        // Changing the rate must not split the drag, so the host still sees one gesture.
        EXPECT_EQ (rig.notes.begins, 1);
        EXPECT_EQ (rig.notes.ends, 1);
    }
}

TEST (ValueStripHover, TheHandleTurnsHotUnderThePointer)
{
    ProcessorRig rig (PartRow::level);
    rig.set (-12.0f);
    struct Case { const char* name; juce::Point<float> at; bool hot; };
    // The level handle is at (108, 27). Its zone reaches 12 px to the side, edge included, and
    // upwards to y = 30 - 16 = 14; y = 13 is already outside. The cases keep to one axis at a time
    // so that a failure names the edge that moved.
    const Case cases[] = {
        { "on the handle", rig.handle(), true },
        { "12 px beside it", rig.handle() + juce::Point<float> (12.0f, 0.0f), true },
        { "13 px beside it", rig.handle() + juce::Point<float> (13.0f, 0.0f), false },
        { "above the zone", { rig.handleX(), (float) kStripHeight - 17.0f }, false },
        { "lowest in the zone", { rig.handleX(), (float) kStripHeight - 16.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        uitest::mouseMove (rig.strip, c.at);
        EXPECT_EQ (rig.strip.isHandleHot(), c.hot);
        EXPECT_EQ (rig.strip.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor), c.hot);
    }
    // The pointer returns to the handle first, so that the exit has a hot state to clear.
    uitest::mouseMove (rig.strip, rig.handle());
    rig.strip.mouseExit (dragEvent (rig.strip, { 0.0f, 0.0f }, { 0.0f, 0.0f }, uitest::noKeys));
    EXPECT_FALSE (rig.strip.isHandleHot());
}

// ---------------------------------------------------------------------------------------------------
// The inline editor

/** A strip on a window of the private display, so that keyboard focus is real. */
struct EditorRig
{
    // The window is 40 px taller than the strip to make room for `other`, a second component that
    // can take the focus away from the editor. The messages pumped at the end let the window
    // settle before a test asks for focus.
    explicit EditorRig (int row)
    {
        strip = std::make_unique<ValueStrip> (&model, 0, row, accent);
        window.setBounds (100, 100, kStripWidth, kStripHeight + 40);
        strip->setBounds (0, 0, kStripWidth, kStripHeight);
        other.setBounds (0, kStripHeight + 10, 40, 20);
        other.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (*strip);
        window.addAndMakeVisible (other);
        window.addToDesktop (0);
        window.setVisible (true);
        frametest::pumpFor (20);
    }
    ~EditorRig() { window.removeFromDesktop(); }

    int steps() const { return (int) model.history.getEntries().size(); }
    void clickAt (juce::Point<float> p) { uitest::click (*strip, p); }
    juce::Point<float> rightHalf() const { return { (float) kStripWidth * 0.75f, 8.0f }; }
    // Waits for the editor component to disappear. The strip stops editing at once but removes the
    // editor in a posted message, so isEditing() can be false while getEditor() still returns
    // something.
    bool editorGone() { return frametest::pumpUntil ([this] { return strip->getEditor() == nullptr; }, 2000); }

    uitest::FakeModel model;
    juce::Component window, other;
    // Held by pointer so that a test can destroy the strip alone while the window lives on. Being
    // the last member, it is also destroyed before its parent window and the model.
    std::unique_ptr<ValueStrip> strip;
};

TEST (ValueStripEditor, OnlyASingleClickInTheRightHalfOpensIt)
{
    SKIP_WITHOUT_DISPLAY();
    EditorRig rig (PartRow::level);
    rig.model.scene.setValue (0, PartRow::level, -12.0f);
    rig.strip->refresh();

    rig.clickAt ({ 40.0f, 8.0f });
    EXPECT_EQ (rig.strip->getEditor(), nullptr) << "left half";
    // Level at -12 puts the handle at x = 108, and y = 27 is inside its zone, so this click
    // belongs to the handle.
    rig.clickAt ({ 8.0f + 100.0f, (float) kStripHeight - 3.0f });
    EXPECT_EQ (rig.strip->getEditor(), nullptr) << "on the handle";
    // The first click of the pair opens the editor like any single click in this half. The
    // double-click then has to abandon it and reset the row, and the count of one step below shows
    // that closing the editor committed nothing of its own.
    uitest::doubleClick (*rig.strip, rig.rightHalf());
    EXPECT_FALSE (rig.strip->isEditing()) << "double click";
    EXPECT_FLOAT_EQ (rig.model.scene.values[0][PartRow::level].load(), 0.0f) << "double click resets";
    EXPECT_EQ (rig.steps(), 1);
    EXPECT_TRUE (rig.editorGone());

    // The double-click left level at 0, so the value is set again to give the editor a text that
    // differs from the default.
    rig.model.scene.setValue (0, PartRow::level, -12.0f);
    rig.strip->refresh();
    rig.clickAt (rig.rightHalf());
    auto* editor = rig.strip->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (rig.strip->isEditing());
    EXPECT_EQ (editor->getText(), rev::formatParamValue (PartRow::level, -12.0f));
    // The whole text is selected on opening, so typing replaces the old value without deleting it
    // first.
    EXPECT_EQ (editor->getHighlightedText(), editor->getText());
    // For the 216 by 30 strip this is x = 110, y = 3, width 104 and height 24: the right half,
    // inset by 2 px at the sides and 3 px above and below.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (kStripWidth - kStripWidth / 2 + 2, 3, kStripWidth / 2 - 4, kStripHeight - 6));
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
}

TEST (ValueStripEditor, ReturnFocusLossAndEscape)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; juce::String typed; const char* how; float expected; int newSteps; };
    // Each case starts from level 0, so escape has to leave 0 and add no step. A typed unit is
    // accepted, and 40 is clamped to the maximum of 12. The UTF-8 literal is split before the 6
    // because a hex escape takes in every hex digit that follows it, and \x926 would not fit in a
    // char.
    const Case cases[] = {
        { "U+2212 minus", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92" "6")), "return", -6.0f, 1 },
        { "hyphen minus", "-6", "return", -6.0f, 1 },
        { "beyond the range", "40 dB", "return", 12.0f, 1 },
        { "losing the focus", "-3", "focus", -3.0f, 1 },
        { "escape", "-6", "escape", 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig rig (PartRow::level);
        rig.clickAt (rig.rightHalf());
        auto* editor = rig.strip->getEditor();
        ASSERT_NE (editor, nullptr);
        // Only the text changes here; the scene gets the value when the edit is committed by
        // Return or by losing the focus.
        editor->setText (c.typed);
        const juce::String how (c.how);
        if (how == "return")
            uitest::pressKey (*editor, juce::KeyPress::returnKey);
        else if (how == "escape")
            uitest::pressKey (*editor, juce::KeyPress::escapeKey);
        else
            rig.other.grabKeyboardFocus();
        // The text editor handles these keys through posted messages, and a focus change may
        // arrive late as well, so the messages must run before the result is read.
        EXPECT_TRUE (frametest::pumpUntil ([&] { return ! rig.strip->isEditing(); }, 2000));
        EXPECT_FLOAT_EQ (rig.strip->getValue(), c.expected);
        EXPECT_FLOAT_EQ (rig.model.scene.values[0][PartRow::level].load(), c.expected);
        EXPECT_EQ (rig.steps(), c.newSteps);
        EXPECT_TRUE (rig.editorGone());
    }
}

TEST (ValueStripEditor, AStripDestroyedBeforeThePostedCloseIsNotTouched)
{
    SKIP_WITHOUT_DISPLAY();
    EditorRig rig (PartRow::level);
    rig.clickAt (rig.rightHalf());
    ASSERT_NE (rig.strip->getEditor(), nullptr);
    rig.strip->getEditor()->setText ("-2");
    // Calling the handler directly commits the value at once and leaves the removal of the editor
    // in the message queue, which is the state this test needs.
    rig.strip->getEditor()->onReturnKey();  // what the posted Return runs, here without a pump
    EXPECT_FLOAT_EQ (rig.model.scene.values[0][PartRow::level].load(), -2.0f);
    rig.strip.reset();  // the close is still queued
    // Runs the queued close after its strip is gone. There is no value to compare: the test passes
    // if the callback notices that the strip no longer exists and does not reach into freed
    // memory.
    frametest::pumpFor (50);
    SUCCEED();
}

// ---------------------------------------------------------------------------------------------------
// Resets, switches and the wheel (scripted model)

struct ModelRig
{
    // The members are built before this body runs, so the GUI support already exists. No window is
    // made: the controls are driven and painted without a display.
    ModelRig() { juce::MessageManager::getInstance(); }
    int steps() const { return (int) model.history.getEntries().size(); }
    float value (int part, int row) const { return model.scene.values[(size_t) part][(size_t) row].load(); }

    juce::ScopedJuceInitialiser_GUI gui;
    uitest::FakeModel model;
};

TEST (ParamControlReset, DoubleClickSetsTheRowDefaultOrThePartMix)
{
    {
        SCOPED_TRACE ("strip");
        ModelRig rig;
        ValueStrip strip (&rig.model, 2, PartRow::decay, accent);
        strip.setSize (kStripWidth, kStripHeight);
        // Set to something other than the default of 100, as a reset that did nothing would
        // otherwise pass. The scene is changed behind the strip's back, hence the refresh().
        rig.model.scene.setValue (2, PartRow::decay, 250.0f);
        strip.refresh();
        uitest::doubleClick (strip, { 40.0f, 8.0f });
        EXPECT_FLOAT_EQ (rig.value (2, PartRow::decay), 100.0f);
        EXPECT_FLOAT_EQ (strip.getValue(), 100.0f);
        EXPECT_EQ (rig.steps(), 1);
        EXPECT_EQ (rig.model.history.getEntries().back().name, "Decay change");
    }
    // The mix of each part has its own default, indexed by part, and not the row's common default
    // of 10. These values apply when no measured room gives a better one; the next test covers
    // that case.
    const float mixDefaults[] = { 11.0f, 3.0f, 6.0f, 7.0f, 7.0f, 11.0f };
    for (int part = 0; part < 6; ++part)
    {
        SCOPED_TRACE ("mix dial of part " + std::to_string (part));
        ModelRig rig;
        Dial dial (&rig.model, part, PartRow::mix, "Mix", accent);
        dial.setSize (120, 120);
        rig.model.scene.setValue (part, PartRow::mix, 60.0f);
        dial.refresh();
        uitest::doubleClick (dial, { 60.0f, 50.0f });
        EXPECT_FLOAT_EQ (rig.value (part, PartRow::mix), mixDefaults[part]);
        EXPECT_EQ (rig.steps(), 1);
    }
    {
        SCOPED_TRACE ("original room dial");
        ModelRig rig;
        Dial dial (&rig.model, 1, PartRow::origRoom, "Original room", juce::Colour (Palette::steel));
        dial.setSize (120, 120);
        rig.model.scene.setValue (1, PartRow::origRoom, 60.0f);
        dial.refresh();
        uitest::doubleClick (dial, { 60.0f, 50.0f });
        EXPECT_FLOAT_EQ (rig.value (1, PartRow::origRoom), 0.0f);
    }
}

// The room library is one per process: this test runs in a process of its own under ctest.
using MixDialLibrary = roomtests::LibraryTest;

TEST_F (MixDialLibrary, TheMixDialResetsToTheLevelOfTheRecordedRoom)
{
    // A unit impulse measures 10·log10(0.25) = −6.02 dB through any measured room.
    std::vector<float> impulse (64, 0.0f);
    impulse[0] = 1.0f;
    // The library needs the pack on disk before a control looks up the room. The impulse keeps the
    // expected level computable by hand.
    roomtests::writePack (packPath(), { { "Plates", "Test Plate", 48000, { impulse } } });
    const float impulseDb = 10.0f * std::log10 (0.25f);
    constexpr int drums = 1;

    struct Case { const char* name; bool present, measured; float roomDb; const char* roomId; float expected; };
    // With both rooms equally loud the reset gives 50. A recorded room that is 6.02 dB louder
    // needs half the amplitude, 50 * 10^(-6.02 / 20) = 25. If either side of the comparison is
    // lacking (no measurement, no such part or no chosen room), the dial falls back to the drums'
    // fixed default of 3.
    const Case cases[] = {
        { "as loud as the part's room", true, true, impulseDb, "Plates/Test Plate", 50.0f },
        { "6.02 dB louder than the part's room", true, true, impulseDb + impulseDb, "Plates/Test Plate", 25.0f },
        { "the part's room not measured", true, false, impulseDb, "Plates/Test Plate", 3.0f },
        { "the part not present", false, true, impulseDb, "Plates/Test Plate", 3.0f },
        { "no room chosen", true, true, impulseDb, "", 3.0f },
    };
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        uitest::FakeModel model;
        auto source = std::make_shared<rev::StemSource>();
        source->processed = true;
        source->present[drums] = c.present;
        // Part 0 is there in each case, so the case without drums still has a source with
        // something in it.
        source->present[0] = true;
        auto& room = source->rooms[drums];
        room.measured = c.measured;
        room.roomDb = c.roomDb;
        room.spectrum.fill (-20.0f);
        model.status.state = rev::ui::Model::processed;
        model.status.source = source;
        model.scene.setRoomId (drums, c.roomId);
        // 80 is none of the expected results, so a reset that fails to act is noticed.
        model.scene.setValue (drums, PartRow::mix, 80.0f);
        Dial dial (&model, drums, PartRow::mix, "Mix", accent);
        dial.setSize (120, 120);
        uitest::doubleClick (dial, { 60.0f, 50.0f });
        EXPECT_NEAR (model.scene.values[drums][PartRow::mix].load(), c.expected, 0.01f);
        EXPECT_EQ (model.history.getEntries().size(), 1u);
    }
}

TEST (ParamControlSwitch, EachPressFlipsAndADoubleClickFlipsTwice)
{
    ModelRig rig;
    ValueStrip strip (&rig.model, 0, PartRow::reverse, accent);
    strip.setSize (kStripWidth, kStripHeight);
    uitest::click (strip, { 40.0f, 8.0f });
    EXPECT_FLOAT_EQ (rig.value (0, PartRow::reverse), 1.0f);
    EXPECT_EQ (rig.steps(), 1);
    EXPECT_EQ (rig.model.history.getEntries().back().name, "Reverse on");
    // A switch reacts over its whole width: the right half, where other strips open an editor,
    // flips it as well.
    uitest::click (strip, { 200.0f, 8.0f });
    EXPECT_FLOAT_EQ (rig.value (0, PartRow::reverse), 0.0f);
    EXPECT_EQ (rig.steps(), 2);

    // Two presses take the switch from 0 to 1 and back to 0 and add two steps, 2 + 2 = 4. The
    // double-click event between them must add nothing, or the switch would end up on or gain
    // another step.
    uitest::doubleClick (strip, { 180.0f, 8.0f });
    EXPECT_FLOAT_EQ (rig.value (0, PartRow::reverse), 0.0f);
    EXPECT_EQ (rig.steps(), 4);
    EXPECT_EQ (strip.getEditor(), nullptr);

    uitest::wheel (strip, { 40.0f, 8.0f }, 0.5f);  // no wheel on switches
    EXPECT_EQ (rig.steps(), 4);
}

TEST (ParamControlWheel, OneTurnIsOneMergeableStep)
{
    struct Case { const char* name; bool dial; int keys; float step; };
    // `step` is the change of position for a wheel delta of 1; the test turns by 0.5. The plain
    // strip thus moves by 0.5 * 0.08 = 0.04 of the travel and the dial by 0.035, while with shift
    // both move by 0.01.
    for (const auto& c : { Case { "strip", false, uitest::noKeys, 0.08f }, Case { "strip, shift", false, uitest::shift, 0.02f },
                           Case { "dial", true, uitest::noKeys, 0.07f }, Case { "dial, shift", true, uitest::shift, 0.02f } })
    {
        SCOPED_TRACE (c.name);
        ModelRig rig;
        std::unique_ptr<rev::ui::PartParamControl> control;
        if (c.dial)
            control = std::make_unique<Dial> (&rig.model, 3, PartRow::size, "Size", accent);
        else
            control = std::make_unique<ValueStrip> (&rig.model, 3, PartRow::size, accent);
        // The strip gets the dial's size, so that one wheel position lies inside either control.
        control->setSize (120, 120);
        const float before = paramPosition (PartRow::size, control->getValue());
        uitest::wheel (*control, { 40.0f, 40.0f }, 0.5f, c.keys);
        EXPECT_NEAR (paramPosition (PartRow::size, rig.value (3, PartRow::size)), before + 0.5f * c.step, 1e-5f);
        EXPECT_FLOAT_EQ (control->getValue(), rig.value (3, PartRow::size));
        ASSERT_EQ (rig.steps(), 1);
        // A mergeable entry lets further turns join it, so that a long scroll need not fill the
        // undo history with single notches.
        EXPECT_TRUE (rig.model.history.getEntries().back().mergeable);
    }
}

TEST (ParamControlWithoutScene, NothingIsEdited)
{
    ModelRig rig;
    rig.model.withScene = false;
    ValueStrip strip (&rig.model, 0, PartRow::level, accent);
    strip.setSize (kStripWidth, kStripHeight);
    Dial dial (&rig.model, 0, PartRow::mix, "Mix", accent);
    dial.setSize (120, 120);
    EXPECT_FLOAT_EQ (dial.getValue(), 10.0f);  // the row's default without a scene
    // Each way of editing is tried in turn: a drag on both controls, a reset, and the click that
    // would open the editor.
    uitest::drag (strip, { 40.0f, 8.0f }, { 140.0f, 8.0f });
    uitest::drag (dial, { 60.0f, 60.0f }, { 60.0f, 10.0f });
    uitest::doubleClick (dial, { 60.0f, 60.0f });
    uitest::click (strip, { 180.0f, 8.0f });
    EXPECT_EQ (strip.getEditor(), nullptr);
    // An empty list means that not even a gesture was begun, which a host would see although no
    // value changed.
    EXPECT_TRUE (rig.model.takeCalls().empty());
}

TEST (ResetReverbSettings, OnlyReverbRowsBeyondTheirToleranceGoBackAsOneStep)
{
    struct Case { const char* name; int row; float value; bool reset; };
    // Decay has a default of 100 and a tolerance between 0.03 and 0.05: 100.03 counts as unchanged
    // and stays as it is, while 100.05 is put back.
    for (const auto& c : { Case { "decay just inside", PartRow::decay, 100.03f, false },
                           Case { "decay beyond", PartRow::decay, 100.05f, true },
                           Case { "pre-delay", PartRow::preDelay, 40.0f, true },
                           Case { "reverse", PartRow::reverse, 1.0f, true },
                           Case { "ducking", PartRow::duck, 30.0f, true } })
    {
        SCOPED_TRACE (c.name);
        ModelRig rig;
        // These four rows are outside the reverb settings. They are moved to their minimum first,
        // so that the check and the reset can both be seen to leave them out: the "just inside"
        // case must report no difference although level is far from its default.
        for (int row : { PartRow::level, PartRow::mix, PartRow::roomOn, PartRow::tAttack })
            rig.model.scene.setValue (4, row, rev::kPartParams[(size_t) row].minimum);
        rig.model.scene.setValue (4, c.row, c.value);
        EXPECT_EQ (rev::ui::reverbSettingsDiffer (rig.model, 4), c.reset);

        rev::ui::resetReverbSettings (rig.model, 4);
        EXPECT_FLOAT_EQ (rig.value (4, c.row), c.reset ? rev::kPartParams[(size_t) c.row].defaultValue : c.value);
        // When nothing differs, the reset must not add an empty undo step.
        EXPECT_EQ (rig.steps(), c.reset ? 1 : 0);
        for (int row : { PartRow::level, PartRow::mix, PartRow::roomOn, PartRow::tAttack })
            EXPECT_FLOAT_EQ (rig.value (4, row), rev::kPartParams[(size_t) row].minimum) << "row " << row;
    }
}

TEST (ResetReverbSettings, WithoutASceneNothingHappens)
{
    ModelRig rig;
    rig.model.withScene = false;
    rev::ui::resetReverbSettings (rig.model, 0);
    // Without a scene there are no values to compare, so the answer is false and the reset makes
    // no call on the model.
    EXPECT_FALSE (rev::ui::reverbSettingsDiffer (rig.model, 0));
    EXPECT_TRUE (rig.model.takeCalls().empty());
}

TEST (DialDrag, StartsOnTheFirstEventAndCountsRightMinusDown)
{
    struct Case { const char* name; juce::Point<float> move; int keys; float positionChange; };
    // A dial has no threshold, so a single pixel starts the drag. The plain rate is 1/220 of the
    // travel per pixel: 22 right and 22 up add to 44 / 220 = 0.2. With shift it is 1/900, so 90 px
    // give 0.1.
    const Case cases[] = {
        { "one pixel up", { 0.0f, -1.0f }, uitest::noKeys, 1.0f / 220.0f },
        { "up and right", { 22.0f, -22.0f }, uitest::noKeys, 44.0f / 220.0f },
        { "right and down cancel", { 30.0f, 30.0f }, uitest::noKeys, 0.0f },
        { "shift", { 0.0f, -90.0f }, uitest::shift, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModelRig rig;
        Dial dial (&rig.model, 0, PartRow::mix, "Mix", accent);
        dial.setSize (120, 120);
        // Mix at 20 is the middle of the dial's travel, which leaves room for a change in either
        // direction.
        rig.model.scene.setValue (0, PartRow::mix, 20.0f);
        dial.refresh();
        // Empties the record, so that the first call found below is the one made by the drag.
        rig.model.takeCalls();
        const juce::Point<float> from { 60.0f, 60.0f };
        uitest::mouseDown (dial, from, c.keys);
        dial.mouseDrag (dragEvent (dial, from + c.move, from, c.keys));
        EXPECT_TRUE (dial.isDragging());
        EXPECT_NEAR (paramPosition (PartRow::mix, dial.getValue()), 0.5f + c.positionChange, 1e-5f);
        uitest::mouseUp (dial, from + c.move, c.keys);
        EXPECT_FALSE (dial.isDragging());
        const auto calls = rig.model.takeCalls();
        // Begin and end are required in each case, even where the movement cancels out. The calls
        // between them are not checked, since their number depends on whether the value changed.
        ASSERT_GE (calls.size(), 2u);
        // The numbers are the part and the row; mix is row 4.
        EXPECT_EQ (calls.front(), "beginPartParamGesture 0 4");
        EXPECT_EQ (calls.back(), "endPartParamGesture 0 4");
    }
}

// ---------------------------------------------------------------------------------------------------
// Painting

bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    // Compares channel by channel, because smoothed edges and blending shift a colour slightly.
    // The alpha test keeps nearly transparent pixels from matching by their colour channels alone.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() > 0xc0;
}

/** The strip of (row, value) painted at scale 1 on the window colour. */
juce::Image stripImage (uitest::FakeModel& model, int row, float value, juce::Colour colour = accent)
{
    // The value goes into the scene before the strip is built, so no refresh() is needed here.
    model.scene.setValue (0, row, value);
    juce::Component holder;
    holder.setSize (kStripWidth, kStripHeight);
    ValueStrip strip (&model, 0, row, colour);
    strip.setBounds (holder.getLocalBounds());
    holder.addAndMakeVisible (strip);
    juce::Image image (juce::Image::ARGB, kStripWidth, kStripHeight, true);
    juce::Graphics g (image);
    // The background is filled first because the strip need not cover each pixel itself, and a
    // sample beside the bar should then show the window colour and not transparency.
    g.fillAll (juce::Colour (Palette::window));
    strip.paintEntireComponent (g, false);
    return image;
}

juce::Colour barPixel (const juce::Image& image, int x)
{
    // Three pixels above the lower edge, at y = 27, the same height at which the tests take hold
    // of the handle.
    return image.getPixelAt (x, kStripHeight - 3);
}

TEST (ParamControlPainting, BarsGrowFromTheirAnchorInTheRightColour)
{
    ModelRig rig;
    const juce::Colour muted (Palette::textMuted);
    // The middle of the track, x = 108. The samples keep some distance from the handle, which
    // would otherwise be mistaken for the bar.
    const int middle = 8 + 100;
    {
        SCOPED_TRACE ("early / late at 0: no bar");
        // A row anchored in the middle has a bar of no length at its default, so both sides are
        // checked for the muted colour too: a muted bar would be as wrong here as an accented one.
        const auto image = stripImage (rig.model, PartRow::earlyLate, 0.0f);
        EXPECT_FALSE (near (barPixel (image, middle - 30), muted));
        EXPECT_FALSE (near (barPixel (image, middle + 30), muted));
        EXPECT_FALSE (near (barPixel (image, middle - 30), accent));
    }
    {
        SCOPED_TRACE ("early / late at +40 grows right from the middle");
        // Samples at x = 128 inside the bar, at 88 on the wrong side of the anchor and at 168
        // beyond its end.
        const auto image = stripImage (rig.model, PartRow::earlyLate, 40.0f);
        EXPECT_TRUE (near (barPixel (image, middle + 20), accent));
        EXPECT_FALSE (near (barPixel (image, middle - 20), accent));
        EXPECT_FALSE (near (barPixel (image, middle + 60), accent));
    }
    {
        SCOPED_TRACE ("early / late at -40 grows left");
        const auto image = stripImage (rig.model, PartRow::earlyLate, -40.0f);
        EXPECT_TRUE (near (barPixel (image, middle - 20), accent));
        EXPECT_FALSE (near (barPixel (image, middle + 20), accent));
    }
    {
        SCOPED_TRACE ("level grows from the left end");
        // -12 is the middle of level's travel, so the bar runs from the left end to x = 108: 12
        // and 98 are inside it, 138 is past it.
        const auto image = stripImage (rig.model, PartRow::level, -12.0f);
        EXPECT_TRUE (near (barPixel (image, 12), accent));
        EXPECT_TRUE (near (barPixel (image, middle - 10), accent));
        EXPECT_FALSE (near (barPixel (image, middle + 30), accent));
    }
    {
        SCOPED_TRACE ("level at its default: bar and tick muted");
        // At the default the bar is still drawn, but muted, so that an untouched row does not
        // stand out. The tick is sampled two pixels higher than the bar, at the default's own
        // position.
        const auto image = stripImage (rig.model, PartRow::level, 0.0f);
        const int x = (int) std::round (8.0f + 200.0f * paramPosition (PartRow::level, 0.0f));
        EXPECT_TRUE (near (barPixel (image, 12), muted));
        EXPECT_TRUE (near (image.getPixelAt (x, kStripHeight - 5), muted));
        EXPECT_FALSE (near (barPixel (image, 12), accent));
    }
    {
        SCOPED_TRACE ("a cream transient row off its default");
        const juce::Colour cream (Palette::cream);
        // The strip must use the colour it was given and not a fixed accent; cream shows the
        // difference.
        const auto image = stripImage (rig.model, PartRow::tAttack, 50.0f, cream);
        EXPECT_TRUE (near (barPixel (image, middle + 20), cream));
    }
}

TEST (ParamControlPainting, ADialAtItsMinimumDrawsOnlyTrackAndDot)
{
    ModelRig rig;
    rig.model.scene.setValue (0, PartRow::mix, 0.0f);
    Dial dial (&rig.model, 0, PartRow::mix, "Mix", accent);
    dial.setSize (120, 120);
    juce::Image image (juce::Image::ARGB, 120, 120, true);
    {
        // The block ends the Graphics object before the pixels are read, so the drawing is
        // finished by then.
        juce::Graphics g (image);
        g.fillAll (juce::Colour (Palette::window));
        dial.paintEntireComponent (g, false);
    }
    int accentPixels = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            accentPixels += near (image.getPixelAt (x, y), accent, 40) ? 1 : 0;
    EXPECT_EQ (accentPixels, 0);

    // The dot at −135° on the arc radius: d = min(102, 120) − 6 = 96, R = 45, centre (60, 51).
    const float angle = -0.75f * juce::MathConstants<float>::pi;
    const int dotX = (int) std::round (60.0f + 45.0f * std::sin (angle));
    const int dotY = (int) std::round (51.0f - 45.0f * std::cos (angle));
    EXPECT_TRUE (near (image.getPixelAt (dotX, dotY), juce::Colour (Palette::text), 40));

    // The counterpart at a higher value shows that the count above can find an arc at all. The
    // fill paints over the first picture, so the image can be used again.
    rig.model.scene.setValue (0, PartRow::mix, 50.0f);
    dial.refresh();
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (Palette::window));
        dial.paintEntireComponent (g, false);
    }
    accentPixels = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            accentPixels += near (image.getPixelAt (x, y), accent, 40) ? 1 : 0;
    EXPECT_GT (accentPixels, 100);
}

// Puts the controls on one board in their various states and writes it out as a picture for a
// person to look at. The test itself checks only that the file was written.
TEST (ParamControlPainting, GalleryOfEveryState)
{
    ModelRig rig;
    auto& scene = rig.model.scene;
    juce::Component board;
    board.setSize (560, 334);
    // Owns the controls. The references handed out below stay valid while the vector grows, since
    // it moves the pointers and not the controls. Declared after the board, it also destroys them
    // before their parent.
    std::vector<std::unique_ptr<juce::Component>> controls;
    // All controls share one scene, so each pair of part and row may appear only once on the
    // board; a second use would change the value behind the first.
    auto addStrip = [&] (int part, int row, float v, juce::Colour c, int x, int y) -> ValueStrip& {
        scene.setValue (part, row, v);
        auto strip = std::make_unique<ValueStrip> (&rig.model, part, row, c);
        strip->setBounds (x, y, kStripWidth + 40, kStripHeight);
        board.addAndMakeVisible (*strip);
        auto& ref = *strip;
        controls.push_back (std::move (strip));
        return ref;
    };
    const juce::Colour cream (Palette::cream), steel (Palette::steel);
    addStrip (0, PartRow::preDelay, 0.0f, accent, 8, 8);
    addStrip (0, PartRow::decay, 180.0f, accent, 8, 44);
    addStrip (0, PartRow::earlyLate, -40.0f, accent, 8, 80);
    addStrip (0, PartRow::width, 150.0f, accent, 8, 116);
    addStrip (0, PartRow::reverse, 1.0f, accent, 8, 152);
    addStrip (0, PartRow::roomOn, 0.0f, accent, 8, 188);
    addStrip (0, PartRow::tAttack, 35.0f, cream, 8, 224);
    addStrip (0, PartRow::tSustain, -60.0f, cream, 8, 260);
    auto& hot = addStrip (1, PartRow::size, 120.0f, accent, 290, 300);
    hot.setLabel ("Size (handle hot)");
    hot.setSize (kStripWidth + 40, kStripHeight);
    // These strips are 40 px wider than the ones above, so their track is 240 px and the factor is
    // 240 in place of 200.
    uitest::mouseMove (hot, { 8.0f + 240.0f * paramPosition (PartRow::size, 120.0f), (float) kStripHeight - 3.0f });
    auto& editing = addStrip (1, PartRow::level, -6.0f, accent, 8, 296);
    editing.setLabel ("Level (editing)");
    // 30 px from the right edge is in the half that opens the editor, which then stays open for
    // the picture.
    uitest::click (editing, { (float) editing.getWidth() - 30.0f, 8.0f });

    auto addDial = [&] (int part, int row, float v, const juce::String& name, juce::Colour c, int x, int y, int size) -> Dial& {
        scene.setValue (part, row, v);
        auto dial = std::make_unique<Dial> (&rig.model, part, row, name, c);
        dial->setBounds (x, y, size, size);
        board.addAndMakeVisible (*dial);
        auto& ref = *dial;
        controls.push_back (std::move (dial));
        return ref;
    };
    addDial (2, PartRow::mix, 35.0f, "Mix", accent, 290, 8, 130);
    addDial (2, PartRow::origRoom, 0.0f, "Original room", steel, 425, 8, 130);
    addDial (3, PartRow::mix, 100.0f, "Mix (max)", accent, 290, 150, 90);
    addDial (3, PartRow::origRoom, 60.0f, "Inactive", steel, 390, 150, 90).setActive (false);
    addDial (4, PartRow::mix, 0.0f, "Mix (min)", accent, 470, 150, 80);
    auto& dragged = addDial (5, PartRow::mix, 20.0f, "Dragged", accent, 380, 240, 60);
    // Pressed and moved 20 px up but not released, so that the dial is painted as it looks during
    // a drag.
    uitest::mouseDown (dragged, { 40.0f, 40.0f });
    dragged.mouseDrag (dragEvent (dragged, { 40.0f, 20.0f }, { 40.0f, 40.0f }, uitest::noKeys));

    // Gives the picture an opaque panel colour behind the board, which draws no background of its
    // own.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (Palette::panel)); }
    } backdrop;
    backdrop.setSize (board.getWidth(), board.getHeight());
    backdrop.addAndMakeVisible (board);
    const auto file = uitest::paintToPng (backdrop, "param_controls");
    EXPECT_TRUE (file.existsAsFile());
}

} // namespace
