/*
 * Checks the tail view's arithmetic, handles, drawing and texts against a fake model, with most
 * expected pixels and seconds worked out from one made-up response. Rig joins the model, the view
 * and a clock moved by hand: a test changes the model directly, calls tick() where the view has to
 * take the change in, then reads the view's state, the scene values, the undo steps or the
 * recorded model calls. Times become x positions through one scale, 14 px of margin and then plot
 * width divided by span. Tests that need a view start with SKIP_WITHOUT_DISPLAY; those on static
 * functions and setParameter run without a display.
 */
#include "ui/views/rooms/TailCanvas.h"

#include "processor/UndoHistory.h"
#include "roomengine/ShapedIr.h"
#include "scene/PartParam.h"
#include "session/StemSource.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/session/SessionFixtures.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/views/rooms/FormatSeconds.h"
#include "ui/views/controls/SetParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using rev::PartRow;
using rev::ui::TailCanvas;
using Handle = rev::ui::TailCanvas::Handle;

constexpr int kHeight = 274;  // plot 200 px high: middle line at 130, bottom at 230

/** A shaped response of `duration` seconds with 256 envelope points falling from 0 dB to −55 dB
    until `audibleUntil` seconds and at −80 dB after. */
std::shared_ptr<const rev::ShapedIr> makeIr (float t60 = 1.2f, float audibleUntil = 1.4f, float duration = 2.56f,
                                             float onset = 0.01f, float earlyEnd = 0.08f)
{
    auto ir = std::make_shared<rev::ShapedIr>();
    ir->decayTime = t60;
    ir->onset = onset;
    ir->earlyEnd = earlyEnd;
    ir->duration = duration;
    const int count = 256;
    // With the defaults each point lasts 2.56 s / 256 = 10 ms, so 1.4 s gives 140 audible points,
    // numbers 0 to 139. Rounding instead of truncating keeps a float quotient just under a whole
    // number from losing a point.
    const int audible = (int) std::lround (audibleUntil / duration * count);
    // The last audible point lies just above −55 dB: 139 of 140 gives −54.6 dB. An audibleUntil of
    // 0 causes no division by zero, because then no j is below audible.
    for (int j = 0; j < count; ++j)
        ir->envelopeDb.push_back (j < audible ? -55.0f * (float) j / (float) audible : -80.0f);
    return ir;
}

/** A processed source whose part 0 has the measured decay `t60` and no decay track. */
std::shared_ptr<rev::StemSource> measuredSource (float t60)
{
    auto source = std::make_shared<rev::StemSource>();
    source->present[0] = true;
    source->processed = true;
    // Without a track this single value is what the view reads, so the original decay is the same
    // wherever the playhead stands.
    source->rooms[0].t60 = t60;
    return source;
}

/** A tail view of part 0 on a FakeModel with a room, 20 ms of pre-delay and the response of makeIr,
    its plot `plotWidth` wide, after one tick and one paint. */
struct Rig
{
    explicit Rig (int plotWidth = 600, std::shared_ptr<const rev::ShapedIr> ir = makeIr())
    {
        // The lambda captures this, so a Rig must stay where it was built; copying or moving it
        // would leave the history reading the clock of the old object.
        model.history.setClock ([this] { return now; });
        // The model is filled before the view gets its part, so that the first tick and paint
        // already find the room, the pre-delay and the response.
        model.scene.setRoomId (0, "factory:hall");
        model.scene.setValue (0, PartRow::preDelay, 20.0f);
        model.roomIrs[0] = std::move (ir);
        // The extra 28 px are a margin of 14 px on each side of the plot. A plotWidth of 0
        // therefore still gives a view that has a size to paint.
        view.setSize (plotWidth + 28, kHeight);
        view.setPart (0);
        tick();
        paint();
    }

    // Calls the timer's callback directly, so animation advances by an exact number of steps
    // without a message loop. The undo clock `now` does not move with it.
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            view.timerCallback();
    }

    // Throws the picture away: it is there for tests that read state such as the span after a
    // paint. Use picture() to look at pixels.
    void paint()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
    }

    juce::Image picture() { return uitest::paintAt (view, 1.0f); }

    // Reads the scene and not the view, so a check on it proves that an edit reached the model.
    float value (int row) const { return model.scene.values[0][(size_t) row].load(); }
    // Values written straight into the scene with setValue leave no entry here, so tests can set
    // up a start value and still expect exactly one step from the edit that follows.
    size_t steps() const { return model.history.getEntries().size(); }
    float plotWidth() const { return (float) view.getWidth() - 28.0f; }

    // The order of these members matters: model's history reads `now` through the clock, and view
    // is built on model, so view comes last and is destroyed first.
    double now = 1000.0;
    uitest::FakeModel model;
    TailCanvas view { model };
};

size_t countOf (const std::vector<std::string>& calls, const std::string& prefix)
{
    // Searching backwards from position 0 can match only at the very start of the string, which
    // makes this a starts-with test.
    return (size_t) std::count_if (calls.begin(), calls.end(), [&] (const std::string& c) { return c.rfind (prefix, 0) == 0; });
}

// ---- texts and choices ------------------------------------------------------------------------

TEST (FormatSeconds, MillisecondsBelowASecondThenTwoAndOneDecimals)
{
    // The odd values sit just below a change of format: 0.9994 s is 999.4 ms and must round to 999
    // ms, not to 1000 ms, and 9.994 s must stay at two decimals as 9.99 s.
    struct Case { double seconds; const char* text; };
    const Case cases[] = { { 0.25, "250 ms" }, { 1.5, "1.50 s" }, { 12.0, "12.0 s" }, { 0.0, "0 ms" },
                           { 0.9994, "999 ms" }, { 1.0, "1.00 s" }, { 9.994, "9.99 s" }, { 10.0, "10.0 s" } };
    for (const auto& c : cases)
        EXPECT_EQ (rev::ui::formatSeconds (c.seconds), juce::String (c.text)) << c.seconds;
}

TEST (TailCanvas, SpanKeepsItsBandAndGridStepsAreAtLeast64Pixels)
{
    // A new span is the first listed one that holds the needed time plus 8 %: 1.42 × 1.08 = 1.5336
    // gives 2. The current span is kept while the need lies between half of it and 97 % of it, so
    // small edits don't make the scale jump. For a span of 2 that band is 1.0 to 1.94: 1.0 stays,
    // 0.99 shrinks to 1.5 (1.069 with the headroom), and 1.95 grows to 3 (2.106). A need beyond
    // the list gets 48.
    struct SpanCase { const char* name; double current, needed, span; };
    const SpanCase spans[] = {
        { "fresh", 0.0, 1.42, 2.0 },         // 1.5336 → 2
        { "grows inside band", 2.0, 1.5, 2.0 },
        { "grows past 97 %", 2.0, 1.95, 3.0 },
        { "shrinks inside band", 2.0, 1.0, 2.0 },
        { "shrinks below half", 2.0, 0.99, 1.5 },
        { "original 3 s", 0.0, 3.15, 4.0 },
        { "shortest", 0.0, 0.4, 0.5 },
        { "past the list", 8.0, 60.0, 48.0 },
    };
    for (const auto& c : spans)
        EXPECT_DOUBLE_EQ (TailCanvas::spanFor (c.current, c.needed), c.span) << c.name;

    struct StepCase { double span; float plotWidth; double step; };
    const StepCase steps[] = { { 2.0, 600.0f, 0.25 }, { 4.0, 600.0f, 0.5 }, { 0.5, 600.0f, 0.1 },
                               { 0.5, 1000.0f, 0.05 }, { 48.0, 100.0f, 0.1 } };
    for (const auto& c : steps)
        EXPECT_DOUBLE_EQ (TailCanvas::gridStepFor (c.span, c.plotWidth), c.step) << c.span << " " << c.plotWidth;
}

// The end is the far edge of the last audible point, not its start: point 139 of the default
// response ends at 140 × 10 ms = 1.4 s. With no audible point, or no points at all, the whole
// duration counts as the tail, so the result doesn't collapse to 0.
TEST (TailCanvas, TailEndsWhereTheLastAudiblePointEnds)
{
    auto empty = std::make_shared<rev::ShapedIr>();
    empty->duration = 1.5f;
    struct Case { const char* name; std::shared_ptr<const rev::ShapedIr> ir; float end; };
    const Case cases[] = {
        { "falls below at 1.4 s", makeIr (1.2f, 1.4f), 1.4f },
        { "audible to the end", makeIr (1.2f, 2.56f), 2.56f },
        { "nothing audible", makeIr (1.2f, 0.0f), 2.56f },
        { "no envelope", empty, 1.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (TailCanvas::tailEnd (*c.ir), c.end, 1e-5f) << c.name;
}

// ---- the span on the view ---------------------------------------------------------------------

TEST (TailCanvas, TheSpanCoversPreDelayTailAndTheOriginalDecay)
{
    SKIP_WITHOUT_DISPLAY();
    // Without an original the need is 0.02 + 1.4 = 1.42 s, which gives a span of 2. An original
    // decay of 3 s pushes it to 4, but only in Studio; Live must give the same span as having no
    // original.
    struct Case { const char* name; int mode; float originalT60; double span; };
    const Case cases[] = {
        { "no original room", rev::ui::Model::modeStudio, 0.0f, 2.0 },
        { "original decay 3 s", rev::ui::Model::modeStudio, 3.0f, 4.0 },
        { "original ignored in Live", rev::ui::Model::modeLive, 3.0f, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.model.mode = c.mode;
        if (c.originalT60 > 0.0f)
            rig.model.status.source = measuredSource (c.originalT60);
        // Giving the part again and painting once has to be enough for the span to take in the new
        // source; no tick runs in between.
        rig.view.setPart (0);
        rig.paint();
        EXPECT_DOUBLE_EQ (rig.view.getSpan(), c.span);
    }

    Rig rig;
    EXPECT_DOUBLE_EQ (TailCanvas::gridStepFor (rig.view.getSpan(), rig.plotWidth()), 0.25);
    // A need of 1.5 s stays inside the band of the 2 s span, whose upper limit is 1.94 s. The
    // longer tail set below needs 0.1 + 1.85 = 1.95 s and just leaves it.
    rig.model.scene.setValue (0, PartRow::preDelay, 100.0f);  // needs 1.5 s
    rig.tick();
    rig.paint();
    EXPECT_DOUBLE_EQ (rig.view.getSpan(), 2.0);
    rig.model.roomIrs[0] = makeIr (1.2f, 1.85f);              // needs 1.95 s
    rig.tick();
    rig.paint();
    EXPECT_DOUBLE_EQ (rig.view.getSpan(), 3.0);
}

// ---- handles ----------------------------------------------------------------------------------

TEST (TailCanvas, HandlesSitOnTheDrawingAndHaveNoPlaceWithoutSceneOrResponse)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;  // span 2 on 600 px: 300 px per second
    rig.model.scene.setValue (0, PartRow::attack, 50.0f);
    rig.model.scene.setValue (0, PartRow::earlyLate, 50.0f);
    const auto x = [] (double seconds) { return 14.0f + (float) seconds * 300.0f; };
    struct Case { Handle handle; juce::Point<float> at; };
    // Pre-delay and length sit 8 px above the plot's bottom, at x 20 and 440. Attack sits 92 px
    // above the middle line, at pre-delay plus onset plus attack time (0.08 s, x 38). Early/late
    // marks the split at x 44 and moves up to 62 px from the middle line, so a value of 50 puts it
    // 31 px below, at y 161.
    const Case cases[] = {
        { Handle::preDelay, { x (0.02), 222.0f } },
        { Handle::length, { x (1.42), 222.0f } },
        { Handle::attack, { x (0.02 + 0.01 + 0.05), 130.0f - 92.0f } },
        { Handle::earlyLate, { x (0.02 + 0.08), 130.0f + 0.5f * 0.62f * 100.0f } },
    };
    for (const auto& c : cases)
    {
        const auto at = rig.view.handlePosition (c.handle);
        EXPECT_NEAR (at.x, c.at.x, 1e-3f) << (int) c.handle;
        EXPECT_NEAR (at.y, c.at.y, 1e-3f) << (int) c.handle;
        EXPECT_EQ (rig.view.handleAt (at), c.handle);
    }
    // Decay: 40 % of the way from the onset to the tail end, on the envelope's upper edge.
    const auto decay = rig.view.handlePosition (Handle::decay);
    // The onset is at 0.01 s and the tail ends at 1.4 s, so 40 % of the 1.39 s between them plus
    // the onset is 0.566 s, inside point 56. The handle stands at that point's centre: 0.02 +
    // 0.565 s, or x 189.5.
    const int v = (int) ((1.39 * 0.4 + 0.01) / 2.56 * 256);
    EXPECT_NEAR (decay.x, x (0.02 + (v + 0.5) * 0.01), 1e-3f);
    // The expected height uses the level of point 53, three points earlier and so a little louder:
    // −20.8 dB. On a scale of 60 dB to 100 px that is 65.3 px above the middle line, y 64.7.
    const float level = -55.0f * (float) (v - 3) / 140.0f;
    EXPECT_NEAR (decay.y, 130.0f - 100.0f * (level + 60.0f) / 60.0f, 1e-3f);
    EXPECT_EQ (rig.view.handleAt (decay), Handle::decay);
    EXPECT_EQ (rig.view.handleAt ({ 400.0f, 40.0f }), Handle::none);

    rig.model.roomIrs[0] = nullptr;
    rig.tick();
    // A handle without a place is put far outside the view, where no pointer position inside the
    // view can hit it.
    EXPECT_EQ (rig.view.handlePosition (Handle::attack), juce::Point<float> (-100.0f, -100.0f));
    EXPECT_EQ (rig.view.handleAt (decay), Handle::none);

    Rig noScene;
    // No tick follows: the position has to depend on the model's scene at the moment of the call.
    noScene.model.withScene = false;
    EXPECT_EQ (noScene.view.handlePosition (Handle::decay), juce::Point<float> (-100.0f, -100.0f));
    EXPECT_EQ (noScene.view.handleAt (decay), Handle::none);
}

// Each handle has its own scale from pixels to its row's unit, but they share one contract: the
// whole drag, however many mouse moves it takes, opens one gesture, closes it, and leaves one undo
// step.
TEST (TailCanvas, EachDragIsOneStepAndOneGestureScaledByItsHandle)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        int plotWidth;
        Handle handle;
        int row;
        float start;
        float dx, dy;
        int keys;
        float expected;
    };
    // At 600 px and span 2, 15 px are 0.05 s, or 50 ms of attack. Early/late needs 62 px for 100,
    // so 31 px down give 50. Length goes from a tail of 1.4 s back by 210 px = 0.7 s; the row is a
    // percentage of the full 2.56 s response, not of the audible tail, so the result is 27.3 and
    // not 50.
    const Case cases[] = {
        // 100 px of 400 at span 2 is 0.5 s, a quarter of it with Shift.
        { "pre-delay with Shift", 400, Handle::preDelay, PartRow::preDelay, 20.0f, 100.0f, 0.0f, uitest::shift, 145.0f },
        { "attack", 600, Handle::attack, PartRow::attack, 0.0f, 15.0f, 0.0f, uitest::noKeys, 50.0f },
        { "early/late down toward Late", 600, Handle::earlyLate, PartRow::earlyLate, 0.0f, 0.0f, 31.0f, uitest::noKeys, 50.0f },
        { "length halves the tail", 600, Handle::length, PartRow::length, 100.0f, -210.0f, 0.0f, uitest::noKeys,
          0.7f / 2.56f * 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.plotWidth);
        rig.model.scene.setValue (0, c.row, c.start);
        rig.tick();
        // Empties the call log, so that the counts below belong to the drag alone.
        rig.model.takeCalls();
        const auto from = rig.view.handlePosition (c.handle);
        uitest::drag (rig.view, from, from + juce::Point<float> (c.dx, c.dy), c.keys);
        EXPECT_NEAR (rig.value (c.row), c.expected, 1e-3f);
        EXPECT_EQ (rig.steps(), 1u);
        const auto calls = rig.model.takeCalls();
        EXPECT_EQ (countOf (calls, "beginPartParamGesture 0 " + std::to_string (c.row)), 1u);
        EXPECT_EQ (countOf (calls, "endPartParamGesture 0 " + std::to_string (c.row)), 1u);
        EXPECT_EQ (rig.view.getDrag(), Handle::none);
    }
}

TEST (TailCanvas, DraggingTheDecayHandleScalesDecayByItsTimeFromTheOnset)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { float start; float factor; float expected; };
    // Doubling 300 would give 600, so this row also pins the upper limit of 400.
    const Case cases[] = { { 100.0f, 2.0f, 200.0f }, { 300.0f, 2.0f, 400.0f }, { 100.0f, 1.5f, 150.0f } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.model.scene.setValue (0, PartRow::decay, c.start);
        rig.tick();
        const auto from = rig.view.handlePosition (Handle::decay);
        // Turns x back into seconds and takes off the 20 ms of pre-delay and the 10 ms onset,
        // because the ratio is only right when measured from the onset.
        const float fromOnset = (from.x - 14.0f) / 300.0f - 0.02f - 0.01f;  // seconds
        const float dx = fromOnset * (c.factor - 1.0f) * 300.0f;
        uitest::drag (rig.view, from, from + juce::Point<float> (dx, 0.0f));
        EXPECT_NEAR (rig.value (PartRow::decay), c.expected, 0.01f) << c.start << " x " << c.factor;
        EXPECT_EQ (rig.steps(), 1u);
    }
}

// The presses that make up a double click land on the handle too, and they must not add a drag
// step of their own. Undo returning to 40 shows that the single step holds the value from before
// the gesture.
TEST (TailCanvas, ADoubleClickPutsTheRowsDefaultBackAsOneStep)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    rig.model.scene.setValue (0, PartRow::length, 40.0f);
    rig.tick();
    const auto at = rig.view.handlePosition (Handle::length);
    uitest::doubleClick (rig.view, at);
    EXPECT_FLOAT_EQ (rig.value (PartRow::length), 100.0f);
    EXPECT_EQ (rig.steps(), 1u);
    rig.model.history.undo (rig.model);
    EXPECT_FLOAT_EQ (rig.value (PartRow::length), 40.0f);
}

TEST (TailCanvas, TheWheelScalesDecayOnlyWithARoomAndQuickNotchesMerge)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::Point<float> somewhere { 300.0f, 100.0f };
    {
        Rig rig;
        rig.model.scene.setRoomId (0, {});
        // Drops the calls made during setup, so that the empty log below proves the wheel did not
        // even open a gesture.
        rig.model.takeCalls();
        uitest::wheel (rig.view, somewhere, 0.1f);
        EXPECT_FLOAT_EQ (rig.value (PartRow::decay), 100.0f);
        EXPECT_TRUE (rig.model.takeCalls().empty());
        EXPECT_EQ (rig.steps(), 0u);
    }
    {
        Rig rig;
        rig.model.takeCalls();
        uitest::wheel (rig.view, somewhere, 0.1f);
        // The wheel multiplies instead of adding: the factor is 2 to the power of 0.6 × delta, so
        // a delta of 0.1 takes 100 to 104.25. Equal notches up and down therefore cancel out at
        // any start value.
        EXPECT_NEAR (rig.value (PartRow::decay), 100.0f * std::pow (2.0f, 0.06f), 1e-3f);
        const auto calls = rig.model.takeCalls();
        ASSERT_EQ (calls.size(), 3u);
        EXPECT_EQ (calls[0], "beginPartParamGesture 0 7");
        EXPECT_EQ (calls[2], "endPartParamGesture 0 7");
        // A second notch 100 later on the undo clock joins the first step: the value moves on to
        // 108.67, but the count stays at 1.
        rig.now += 100.0;
        uitest::wheel (rig.view, somewhere, 0.1f);
        EXPECT_NEAR (rig.value (PartRow::decay), 100.0f * std::pow (2.0f, 0.12f), 1e-3f);
        EXPECT_EQ (rig.steps(), 1u);
        // After 2000 more the merge time is over, so this notch makes a new step. Shift gives a
        // quarter of the movement, 0.015 in the exponent instead of 0.06, which leads to 107.55.
        rig.now += 2000.0;
        uitest::wheel (rig.view, somewhere, -0.1f, uitest::shift);
        EXPECT_NEAR (rig.value (PartRow::decay), 100.0f * std::pow (2.0f, 0.12f - 0.015f), 1e-3f);
        EXPECT_EQ (rig.steps(), 2u);
    }
}

// Begin, set and end must come in exactly this order. The step is marked mergeable, which lets
// quick repeated changes become one undo step.
TEST (SetParameter, IsOneMergeableStepAndStillAGestureWithoutAScene)
{
    uitest::FakeModel model;
    rev::ui::setParameter (model, 2, PartRow::mix, 40.0f);
    EXPECT_EQ (model.takeCalls(), (std::vector<std::string> { "beginPartParamGesture 2 4", "setPartParam 2 4 40",
                                                              "endPartParamGesture 2 4" }));
    ASSERT_EQ (model.history.getEntries().size(), 1u);
    EXPECT_TRUE (model.history.getEntries().back().mergeable);

    // Without a scene the three calls still go to the model, but the history stays at the one
    // earlier entry.
    model.withScene = false;
    rev::ui::setParameter (model, 2, PartRow::mix, 50.0f);
    EXPECT_EQ (model.takeCalls().size(), 3u);
    EXPECT_EQ (model.history.getEntries().size(), 1u);
}

// ---- what is drawn ----------------------------------------------------------------------------

TEST (TailCanvas, TheEarlyLateLabelAsksForAVerticalDragAndStaysInsideThePlot)
{
    SKIP_WITHOUT_DISPLAY();
    // The split lies at 0.02 + 1.9 s, x 590, only 24 px from the plot's right end at 614. The
    // label has to move left so that its right edge ends exactly there.
    Rig rig (600, makeIr (1.2f, 1.4f, 2.56f, 0.01f, 1.9f));  // the split near the right edge
    uitest::mouseMove (rig.view, rig.view.handlePosition (Handle::earlyLate));
    ASSERT_EQ (rig.view.getHover(), Handle::earlyLate);
    const auto label = rig.view.hoverLabel();
    EXPECT_TRUE (label.text.endsWith ("  (drag up or down)")) << label.text;
    EXPECT_TRUE (label.text.startsWith ("Even")) << label.text;
    EXPECT_FLOAT_EQ (label.box.getRight(), 14.0f + 600.0f);
    EXPECT_FLOAT_EQ (label.box.getHeight(), 20.0f);

    struct Case { Handle handle; const char* text; };
    const Case cases[] = { { Handle::preDelay, "Pre-delay 20 ms" }, { Handle::decay, "Decay 100% of the original" },
                           { Handle::length, "Length 100%" } };
    for (const auto& c : cases)
    {
        uitest::mouseMove (rig.view, rig.view.handlePosition (c.handle));
        EXPECT_EQ (rig.view.hoverLabel().text, juce::String (c.text));
    }
    // y 300 is below the view's 274 px, so no handle is hovered and the label must go away.
    uitest::mouseMove (rig.view, { 300.0f, 300.0f });
    EXPECT_TRUE (rig.view.hoverLabel().text.isEmpty());
}

TEST (TailCanvas, TheOriginalRoomShowsOnlyInStudio)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; int mode; juce::StringArray legend; bool outline; juce::StringArray info; };
    const Case cases[] = {
        { "Studio", rev::ui::Model::modeStudio, { "New room", "Original room" }, true, { "Decay", "Original", "Pre-delay", "Length" } },
        { "Live", rev::ui::Model::modeLive, { "New room" }, false, { "Decay", "Pre-delay", "Length" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.model.mode = c.mode;
        rig.model.status.source = measuredSource (1.8f);
        // The original decay approaches its value step by step; 30 ticks are enough for it to
        // arrive before legend and outline are read.
        rig.tick (30);
        EXPECT_EQ (rig.view.legendLabels(), c.legend);
        EXPECT_EQ (rig.view.outlineShown(), c.outline);
        juce::StringArray labels;
        for (const auto& item : rig.view.infoItems (rig.view.originalDecayAtPlayhead()))
            labels.add (item.label);
        EXPECT_EQ (labels, c.info);
    }

    Rig rig;
    // The original decay is passed in here, so the list doesn't depend on the playhead or a
    // source. Length is pre-delay plus audible tail, 0.02 + 1.4 = 1.42 s, while Decay is the
    // response's decayTime.
    const auto items = rig.view.infoItems (1.8f);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].value, "1.20 s");
    EXPECT_EQ (items[1].value, "1.80 s");
    EXPECT_EQ (items[2].value, "20 ms");
    EXPECT_EQ (items[3].value, "1.42 s");
    EXPECT_FLOAT_EQ (items[0].area.getX(), 16.0f);
    // The limit leaves 5 px after the second item. An item that doesn't fit is left out whole,
    // together with those after it.
    rig.view.setInfoRight (items[1].area.getRight() + 5.0f);
    EXPECT_EQ (rig.view.infoItems (1.8f).size(), 2u);  // the rest does not fit
}

// A message and the tail exclude each other, and the Reset pill shows only with the tail. A
// missing response alone doesn't decide the text: for the imported file it means work in progress,
// for a pack room that cannot be found it counts as no room.
TEST (TailCanvas, MessagesTakeThePlaceOfTheTail)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::String shaping = "Shaping the room...";
    const juce::String offWithOutline = "The new room is off. The dashed outline shows the original room.";
    const juce::String offAlone = "The new room is off. Turn it on, or click the room's name to choose one.";
    // The rig's room is "factory:hall" with its response; no room pack is loaded here.
    const char* const keep = nullptr;
    struct Case { const char* name; bool scene; bool ir; const char* room; float original; juce::String message; };
    const Case cases[] = {
        { "tail", true, true, keep, 0.0f, {} },
        { "no scene", false, true, keep, 0.0f, shaping },
        { "response of an imported file not ready", true, false, "file:/rooms/Hall.wav", 0.0f, shaping },
        { "a room no pack holds: the panel says no room is chosen", true, false, keep, 0.0f, offAlone },
        { "no room", true, true, "", 0.0f, offAlone },
        { "no room, original shown", true, true, "", 1.5f, offWithOutline },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.model.withScene = c.scene;
        if (! c.ir)
            rig.model.roomIrs[0] = nullptr;
        // Compares the pointers, not the texts: null stands for keeping the rig's room, and every
        // other entry replaces it.
        if (c.room != keep)
            rig.model.scene.setRoomId (0, c.room);
        if (c.original > 0.0f)
            rig.model.status.source = measuredSource (c.original);
        rig.tick (30);
        EXPECT_EQ (rig.view.messageText(), c.message);
        EXPECT_EQ (rig.view.getResetPill().isVisible(), c.message.isEmpty());
    }
}

TEST (TailCanvas, WithTheRoomOffTheTailIsGreyWithoutHandleMarksButHandlesStillDrag)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    // Rounded to whole pixels, because the handle's position is a float and the test reads one
    // pixel of the picture.
    const auto attack = rig.view.handlePosition (Handle::attack).roundToInt();
    const juce::Colour handleFill (0xff151412);
    EXPECT_EQ (rig.picture().getPixelAt (attack.x, attack.y), handleFill);

    rig.model.scene.setValue (0, PartRow::roomOn, 0.0f);
    rig.tick();
    EXPECT_TRUE (rig.view.messageText().isEmpty());
    const auto off = rig.picture();
    EXPECT_NE (off.getPixelAt (attack.x, attack.y), handleFill);
    // The grey tail: no accent-coloured pixel in the middle of the tail.
    const auto inside = off.getPixelAt (100, 120);
    // In a grey, red and blue are nearly equal, while the accent colour sets them clearly apart;
    // the allowance of 12 leaves room for a slightly tinted grey. The pixel at x 100 is 0.29 s
    // into the plot, close to the middle line.
    EXPECT_LT (std::abs (inside.getRed() - inside.getBlue()), 12) << inside.toDisplayString (true);

    const auto from = rig.view.handlePosition (Handle::preDelay);
    EXPECT_EQ (rig.view.handleAt (from), Handle::preDelay);
    // 30 px at 300 px per second are 100 ms on top of the 20 ms of pre-delay.
    uitest::drag (rig.view, from, from + juce::Point<float> (30.0f, 0.0f));
    EXPECT_NEAR (rig.value (PartRow::preDelay), 120.0f, 1e-3f);
}

TEST (TailCanvas, TheResetPillFollowsTheTolerancesAndResetsOnlyTheReverb)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    // The rig sets 20 ms, which alone would enable the pill; at 0 the decay is the only row that
    // can differ.
    rig.model.scene.setValue (0, PartRow::preDelay, 0.0f);
    // A difference of 0.03 still counts as default and 0.05 does not, so rounding left over from
    // an edit doesn't enable the pill.
    struct Case { float decay; bool enabled; const char* tip; };
    const Case cases[] = { { 100.03f, false, "The reverb is at its defaults" },
                           { 100.05f, true, "Reset the reverb to its defaults (the room, Mix and EQ stay)" },
                           { 100.0f, false, "The reverb is at its defaults" } };
    for (const auto& c : cases)
    {
        rig.model.scene.setValue (0, PartRow::decay, c.decay);
        rig.tick();
        EXPECT_TRUE (rig.view.getResetPill().isVisible());
        EXPECT_EQ (rig.view.getResetPill().isEnabled(), c.enabled) << c.decay;
        EXPECT_EQ (rig.view.getResetPill().getTooltip(), juce::String (c.tip)) << c.decay;
    }

    // The same curve goes into the room EQ and the part EQ, so both can be compared with `eq`
    // after the reset.
    rev::Eq eq {};
    eq[0] = rev::usedBand (rev::EqType::bell, 1000.0f, 3.0f, 1.0f, 24);
    rig.model.scene.setRoomEq (0, eq);
    rig.model.scene.setPartEq (0, eq);
    // These rows are moved off their defaults too: a reset that touched them would go unnoticed if
    // they already held their default values.
    const std::pair<int, float> kept[] = { { PartRow::mix, 35.0f }, { PartRow::roomOn, 0.0f }, { PartRow::tAttack, 40.0f },
                                          { PartRow::tSustain, -20.0f }, { PartRow::level, -3.0f } };
    for (const auto& [row, value] : kept)
        rig.model.scene.setValue (0, row, value);
    const std::pair<int, float> reset[] = { { PartRow::preDelay, 80.0f }, { PartRow::decay, 250.0f }, { PartRow::length, 50.0f },
                                           { PartRow::earlyLate, -30.0f }, { PartRow::width, 150.0f } };
    for (const auto& [row, value] : reset)
        rig.model.scene.setValue (0, row, value);
    rig.tick();
    ASSERT_TRUE (rig.view.getResetPill().isEnabled());
    const auto stepsBefore = rig.steps();

    uitest::click (rig.view, rig.view.getResetPill().getBounds().getCentre().toFloat());

    // The five reset rows together make one step, so a single undo can bring them all back.
    EXPECT_EQ (rig.steps(), stepsBefore + 1);
    EXPECT_EQ (rig.model.history.getEntries().back().name, "reset");
    for (const auto& [row, value] : reset)
        EXPECT_FLOAT_EQ (rig.value (row), rev::kPartParams[(size_t) row].defaultValue) << row;
    for (const auto& [row, value] : kept)
        EXPECT_FLOAT_EQ (rig.value (row), value) << row;
    EXPECT_EQ (rig.model.scene.roomId (0), "factory:hall");
    EXPECT_TRUE (rig.model.scene.roomEqCopy (0) == eq);
    EXPECT_TRUE (rig.model.scene.partEqCopy (0) == eq);
    // The kept rows still differ from their defaults here, so a disabled pill also shows that they
    // don't take part in the comparison.
    rig.tick();
    EXPECT_FALSE (rig.view.getResetPill().isEnabled());
}

TEST (TailCanvas, DegenerateResponsesAndSizesDrawAndDragWithFiniteValues)
{
    SKIP_WITHOUT_DISPLAY();
    // The three cases aim at the divisions in the view: a response without points, one whose
    // duration is left unset, and a plot 0 px wide, where pixels cannot be turned into seconds by
    // dividing.
    auto noEnvelope = std::make_shared<rev::ShapedIr>();
    noEnvelope->duration = 1.0f;
    noEnvelope->decayTime = 0.8f;
    auto zeroLength = std::make_shared<rev::ShapedIr>();
    zeroLength->envelopeDb.assign (256, -10.0f);
    struct Case { const char* name; std::shared_ptr<const rev::ShapedIr> ir; int plotWidth; };
    const Case cases[] = { { "no envelope", noEnvelope, 600 }, { "zero duration", zeroLength, 600 },
                           { "no room to draw in", makeIr(), 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.plotWidth, c.ir);
        rig.picture();
        // The handles are dragged one after another on the same rig, so each starts from the
        // values the earlier drags left.
        for (auto handle : { Handle::preDelay, Handle::attack, Handle::earlyLate, Handle::decay, Handle::length })
        {
            const auto from = rig.view.handlePosition (handle);
            ASSERT_TRUE (std::isfinite (from.x) && std::isfinite (from.y)) << (int) handle;
            uitest::drag (rig.view, from, from + juce::Point<float> (25.0f, 10.0f));
        }
        // Checks all rows and not just the dragged ones, since one NaN or infinity in the scene
        // would go on into everything computed from it.
        for (int row = 0; row < rev::kPartParamCount; ++row)
            EXPECT_TRUE (std::isfinite (rig.value (row))) << row;
    }
}

// ---- the original room at the playhead --------------------------------------------------------

TEST (TailCanvas, TheOriginalDecayIsReadAtThePlayheadThroughStretchesAndTracks)
{
    SKIP_WITHOUT_DISPLAY();
    const fixtures::AudioFolder folder;
    // Value i of the track stands at start + i × hop seconds.
    const auto track = [] (double start, double hop, std::vector<float> values) {
        auto t = std::make_shared<rvb::DecayTrack>();
        t->start = start;
        t->hop = hop;
        t->t60 = std::move (values);
        return std::shared_ptr<const rvb::DecayTrack> (t);
    };
    // Plain sources at 1000 Hz, 1000 frames each.
    const auto plain = fixtures::taggedSource (folder, 10, 1000);
    plain->rooms[0].t60 = 1.7f;
    plain->setDecayTrack (0, track (0.25, 0.5, { 1.0f, 2.0f, 3.0f }));
    const auto zeros = fixtures::taggedSource (folder, 20, 1000);
    zeros->rooms[0].t60 = 1.7f;
    zeros->setDecayTrack (0, track (0.0, 0.5, { 0.0f, 0.0f }));
    const auto noHop = fixtures::taggedSource (folder, 30, 1000);
    noHop->setDecayTrack (0, track (0.0, 0.0, { 2.0f }));

    // A combined source: A covers frames 0..999, B 2000..2999 (its data shifted by 2000 frames).
    const auto a = fixtures::taggedSource (folder, 40, 1000);
    a->rooms[0].t60 = 1.1f;
    const auto b = fixtures::taggedSource (folder, 50, 1000);
    b->setDecayTrack (0, track (0.0, 0.5, { 3.0f, 5.0f }));
    // The second number of a piece is the shift of its data, the last two its first frame and the
    // frame after its last. At 1000 Hz A covers 0 to 1 s and B 2 to 3 s, with a gap of one second
    // between them.
    std::vector<rev::StemSource::Stretch> pieces { { a, 0, 0, 1000 }, { b, 2000, 2000, 3000 } };
    juce::String error;
    const std::shared_ptr<const rev::StemSource> combined = rev::StemSource::mapClip ({}, std::move (pieces), error);
    ASSERT_NE (combined, nullptr) << error;

    // Between two values the reading is linear: at 0.5 s, (0.5 − 0.25) / 0.5 = 0.5 lies halfway
    // from 1 to 2, giving 1.5; outside the track the nearest end value holds. A track of zeros
    // falls back to the part's t60. In a combined source the time is first shifted into the
    // stretch: 2.25 s is 0.25 s into B, halfway from 3 to 5, giving 4. In a gap the nearest
    // stretch answers up to 0.25 s away, so 1.75 s still reaches B and 1.749 s gives 0.
    struct Case { const char* name; std::shared_ptr<const rev::StemSource> source; int mode; int part; double playhead; float expected; };
    const Case cases[] = {
        { "Live", plain, rev::ui::Model::modeLive, 0, 0.5, 0.0f },
        { "no result", nullptr, rev::ui::Model::modeStudio, 0, 0.5, 0.0f },
        { "part absent", plain, rev::ui::Model::modeStudio, 1, 0.5, 0.0f },
        { "between two values", plain, rev::ui::Model::modeStudio, 0, 0.5, 1.5f },
        { "at a value", plain, rev::ui::Model::modeStudio, 0, 0.75, 2.0f },
        { "before the first", plain, rev::ui::Model::modeStudio, 0, 0.0, 1.0f },
        { "past the end", plain, rev::ui::Model::modeStudio, 0, 9.0, 3.0f },
        { "track of zeros", zeros, rev::ui::Model::modeStudio, 0, 0.5, 1.7f },
        { "hop of 0", noHop, rev::ui::Model::modeStudio, 0, 0.5, 0.0f },
        { "inside the first stretch", combined, rev::ui::Model::modeStudio, 0, 0.5, 1.1f },
        { "inside the second stretch", combined, rev::ui::Model::modeStudio, 0, 2.25, 4.0f },
        { "gap, near the first's end", combined, rev::ui::Model::modeStudio, 0, 1.2, 1.1f },
        { "gap, near the second's start", combined, rev::ui::Model::modeStudio, 0, 1.8, 3.0f },
        { "gap, just within reach", combined, rev::ui::Model::modeStudio, 0, 1.75, 3.0f },
        { "gap, out of reach of both", combined, rev::ui::Model::modeStudio, 0, 1.5, 0.0f },
        { "gap, just out of reach", combined, rev::ui::Model::modeStudio, 0, 1.749, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh model and view for each row, read without a tick: this is the direct reading,
        // before the smoothing that getOriginalDecay() shows.
        uitest::FakeModel model;
        model.mode = c.mode;
        model.status.source = c.source;
        model.playheadSeconds = c.playhead;
        TailCanvas view (model);
        view.setPart (c.part);
        EXPECT_NEAR (view.originalDecayAtPlayhead(), c.expected, 1e-5f);
    }
}

TEST (TailCanvas, TheOriginalDecayMovesAThirdOfTheWayPerTickAndSnaps)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    rig.model.status.source = measuredSource (2.0f);
    int ticks = 0;
    // The exact comparison with 2.0f works only because the value snaps to its target; the limit
    // of 100 ends the loop if it never does.
    while (rig.view.getOriginalDecay() != 2.0f && ticks < 100)
    {
        rig.tick();
        ++ticks;
        if (ticks == 1)
        {
            // One tick covers 30 % of the distance, 0.6 of 2.0. After n ticks 2 × 0.7^n is left,
            // which is 0.0047 after 17, and the 18th tick covers that remainder in one go.
            EXPECT_NEAR (rig.view.getOriginalDecay(), 0.6f, 1e-6f);
        }
    }
    EXPECT_EQ (ticks, 18);
    EXPECT_TRUE (rig.view.outlineShown());
    // Without a source the value runs back to 0 in the same way, and the outline has to last until
    // it gets there and then go.
    rig.model.status.source = nullptr;
    rig.tick (30);
    EXPECT_EQ (rig.view.getOriginalDecay(), 0.0f);
    EXPECT_FALSE (rig.view.outlineShown());
}

TEST (TailCanvas, TheTimeLabelAtThePlotsRightEndStaysInsideTheView)
{
    SKIP_WITHOUT_DISPLAY();
    // A short room: a span of 0.5 s, whose last line, "500 ms", is the plot's right end.
    Rig rig (600, makeIr (0.2f, 0.25f, 0.5f));
    rig.tick (30);
    const auto texts = uitest::paintedTexts (rig.view, 1.0f);
    // Makes sure the label is painted at all, since a layout check finds nothing to object to in a
    // text that is missing. Only the 14 px margin lies to the right of its line.
    ASSERT_TRUE (std::any_of (texts.begin(), texts.end(), [] (const uitest::DrawnText& t) { return t.text == "500 ms"; }));
    uitest::expectLegibleLayout (rig.view, "tail of a short room");
}

// ---- pictures ---------------------------------------------------------------------------------

TEST (TailCanvas, Pictures)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; int mode; bool roomOn; };
    const Case cases[] = { { "tail-room-on", rev::ui::Model::modeStudio, true },
                           { "tail-room-off", rev::ui::Model::modeStudio, false },
                           { "tail-live", rev::ui::Model::modeLive, true } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.model.mode = c.mode;
        rig.model.status.source = measuredSource (1.8f);
        rig.model.scene.setValue (0, PartRow::roomOn, c.roomOn ? 1.0f : 0.0f);
        rig.model.scene.setValue (0, PartRow::mix, 30.0f);
        rig.model.scene.setValue (0, PartRow::attack, 40.0f);
        rig.model.scene.setValue (0, PartRow::earlyLate, -40.0f);
        rig.tick (30);
        // Ends the information row 10 px before the pill, so the two don't overlap in the picture.
        rig.view.setInfoRight (rig.view.getResetPill().getX() - 10.0f);
        // Hovering brings the decay label into the picture. With the room off the pointer stays
        // away, so that picture shows the grey tail without a label.
        if (c.roomOn)
            uitest::mouseMove (rig.view, rig.view.handlePosition (Handle::decay));
        // Checks only that the file was written; what the picture shows is left to the eye, and
        // the layout check below covers the texts.
        EXPECT_TRUE (uitest::paintToPng (rig.view, c.name).existsAsFile());

        // At the sizes the room panel gives it in the normal layout (which the letterbox layout
        // scales) and in the wide one, its information row ending before the Reset pill.
        for (const auto& [layout, size] : { std::pair<const char*, juce::Point<int>> { "normal and letterbox", { 660, 200 } },
                                            std::pair<const char*, juce::Point<int>> { "wide", { 448, 282 } } })
        {
            rig.view.setSize (size.x, size.y);
            // The pill's x is read again after setSize, because the limit is a fixed position and
            // the one from the former size would no longer fit.
            rig.view.setInfoRight (rig.view.getResetPill().getX() - 10.0f);
            rig.tick();
            uitest::expectLegibleLayout (rig.view, std::string (c.name) + ", " + layout);
        }
    }
}

} // namespace
