/*
 * Drives a real timeline component with synthetic mouse events and hand-stepped ticks, then
 * compares its visible window, playhead, loop, buttons, repaints and reports with worked-out
 * numbers. A Rig ties the parts together: it scripts a fake model for one kind of host, points the
 * view clock at its own time value and stops the component's timer, so the view catches up with
 * the model when a test ticks it. That fixes the order of a step: change the model or the time
 * first, tick second, check last. Mouse events reach the view at once, and what it asks of the
 * model is read back by draining the recorded calls.
 */
#include "ui/views/track/Timeline.h"

#include "session/StemSource.h"
#include "telemetry/ErrorReport.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/ui/views/panels/PanelTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/Reports.h"
#include "tests/ui/views/track/TimelineTestSupport.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/ViewClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using rev::ui::Model;
using rev::ui::Timeline;
using uitest::FakeModel;
using Rect = juce::Rectangle<int>;
using timelinetest::Kind;
using timelinetest::nameOf;
using uitest::Reports;
using timelinetest::script;

// Pixel expectations below follow from these sizes. With margins of 16 on both sides and 48 for
// the play or record button, the waveform is 1000 - 32 - 48 = 920 px wide and starts at x 64; its
// height is 200 - 36 - 28 = 136.
constexpr int kWidth = 1000;
constexpr int kHeight = 200;

// Builds a source that has a length but no samples set here, enough for everything that depends on
// duration. A 60 s source has 60 * 44100 = 2646000 samples.
std::shared_ptr<const rev::StemSource> sourceOf (double seconds, bool processed = false)
{
    auto source = std::make_shared<rev::StemSource>();
    source->sampleRate = 44100.0;
    // Rounded, not truncated, because a product such as 0.8 * 44100 may land a hair below the
    // whole number and would then lose a sample.
    source->length = (std::int64_t) std::llround (seconds * 44100.0);
    source->processed = processed;
    return source;
}

/** A FakeModel whose processAgain answers a scripted message (the ARA Process button). */
struct ScriptedModel : FakeModel
{
    // Empty means the work has started; any other text is a refusal that the view shows as a
    // notice and reports.
    juce::String processAgainAnswer;
    // Starts at a range no test asks for, so a call that did not arrive cannot pass for one that
    // did.
    Range processAgainAsked { -1.0, -1.0 };
    juce::String processAgain (double start, double end) override
    {
        calls.push_back ("processAgain");
        processAgainAsked = { start, end };
        return processAgainAnswer;
    }
};

/** A timeline over a scripted model with the test clock, stepped by hand. */
struct Rig
{
    // Zero seconds leaves the model without a source and in the state the script gave it. Any
    // positive length adds an unprocessed source and moves the model to readyToProcess.
    explicit Rig (Kind kind, double seconds = 60.0, int width = kWidth, int height = kHeight)
    {
        // The hook captures this Rig, so the Rig has to stay at its address while the hook is set.
        // It is installed before the timeline is built, so that even the constructor reads test
        // time.
        rev::ui::ViewClock::setForTesting ([this] { return now; });
        script (model, kind);
        if (seconds > 0.0)
        {
            model.status.source = sourceOf (seconds);
            model.status.state = Model::readyToProcess;
        }
        timeline = std::make_unique<Timeline> (model);
        timeline->setSize (width, height);
        timeline->setVisible (true);
        // From here on time passes only through tick(); a timer firing by itself would add ticks
        // and upset the tests that count levels or repaints.
        timeline->stopTimer();
        // The first tick brings the view in line with the scripted model. Calls made on the way
        // are then thrown away, so a test sees only what its own actions caused.
        tick();
        model.takeCalls();
    }

    // The timeline goes first, while the clock hook and the model it was built on still exist.
    // Clearing the hook afterwards keeps later code from calling into a dead Rig.
    ~Rig()
    {
        timeline.reset();
        rev::ui::ViewClock::setForTesting ({});
    }

    void tick() { timeline->timerCallback(); }
    void tickAt (double ms)
    {
        now = ms;
        tick();
    }
    // Ticks at once, so anything that belongs to the new state, such as the error text, the source
    // or the input level, must be in the model before this call.
    void state (int s)
    {
        model.status.state = s;
        tick();
    }

    // The x depends on the window shown at the moment of the call, so take the point after
    // setView(), not before. The y is the middle of the waveform, clear of the top strip and the
    // scroll bar.
    juce::Point<float> at (double seconds) const
    {
        const auto a = timeline->waveArea();
        return { timeline->xOfSeconds (seconds), (float) a.getCentreY() };
    }
    // Sends the click through the timeline instead of triggering the button directly. The bounds
    // are relative to the parent, so this works for direct children of the timeline only.
    void clickOn (juce::Component& child) { uitest::click (*timeline, child.getBounds().getCentre().toFloat()); }

    // Milliseconds, as the view clock returns them. Assigning it moves time without a tick;
    // tickAt() does both.
    double now = 1000.0;
    ScriptedModel model;
    std::unique_ptr<Timeline> timeline;
};

// The check sits in SetUp, ahead of the test body, so no component is built where there is no
// display to put it on.
struct TimelineTest : ::testing::Test
{
    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
};

// The pair (0, 0) stands for the whole track, not for an empty window. Tests compare it exactly
// where the numbers are whole seconds.
std::pair<double, double> windowOf (const Timeline& t) { return { t.viewStart, t.viewEnd }; }

//==============================================================================
TEST_F (TimelineTest, WindowArithmetic)
{
    struct Case
    {
        const char* name;
        double seconds;
        double a, b;
        double start, end;
    };
    // The width is judged before the position. (-5, 55) is 60 s wide, as long as the track, so it
    // means the whole track and is not cut to (0, 55). (55, 65) is 10 s wide, so it slides back to
    // (50, 60) instead of shrinking. A window of 0.2 s grows at its end to one second, and a track
    // shorter than that second stays unzoomed.
    const Case cases[] = {
        { "a window inside the track", 60.0, 10.0, 20.0, 10.0, 20.0 },
        { "start after end", 60.0, 20.0, 10.0, 0.0, 0.0 },
        { "start equal to end", 60.0, 5.0, 5.0, 0.0, 0.0 },
        { "a width reaching the duration", 60.0, -5.0, 55.0, 0.0, 0.0 },
        { "wider than the track", 60.0, 0.0, 90.0, 0.0, 0.0 },
        { "clamped at the end keeping its width", 60.0, 55.0, 65.0, 50.0, 60.0 },
        { "clamped at the start keeping its width", 60.0, -3.0, 7.0, 0.0, 10.0 },
        { "never narrower than a second", 60.0, 30.0, 30.2, 30.0, 31.0 },
        { "a short track cannot be zoomed", 0.8, 0.1, 0.3, 0.0, 0.0 },
        { "a short track, any window", 0.8, 0.0, 0.5, 0.0, 0.0 },
        { "no source", 0.0, 1.0, 2.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case, so a window left by the case before cannot hide a setView()
        // that did nothing.
        Rig rig (Kind::standalone, c.seconds);
        rig.timeline->setView (c.a, c.b);
        EXPECT_NEAR (rig.timeline->viewStart, c.start, 1e-9);
        EXPECT_NEAR (rig.timeline->viewEnd, c.end, 1e-9);
    }
}

TEST_F (TimelineTest, SecondsAtClampsAndLoopHandlesPickTheNearerEnd)
{
    Rig rig (Kind::standalone, 60.0);
    auto& t = *rig.timeline;
    const auto a = t.waveArea();
    EXPECT_EQ (a, Rect (64, 36, 920, 136));
    EXPECT_DOUBLE_EQ (t.secondsAt ((float) a.getX()), 0.0);
    EXPECT_DOUBLE_EQ (t.secondsAt ((float) a.getRight()), 60.0);
    EXPECT_DOUBLE_EQ (t.secondsAt (0.0f), 0.0);
    EXPECT_DOUBLE_EQ (t.secondsAt (5000.0f), 60.0);
    // Half of 920 px is 460, so this x is the middle of the waveform: 30 s of the whole track, and
    // 30 s again in the window (20, 40). In that window 25 s lies a quarter of the way in, at 230
    // px.
    EXPECT_NEAR (t.secondsAt (64.0f + 460.0f), 30.0, 1e-9);
    t.setView (20.0, 40.0);
    EXPECT_NEAR (t.secondsAt (64.0f + 460.0f), 30.0, 1e-9);
    EXPECT_NEAR (t.xOfSeconds (25.0), 64.0f + 230.0f, 1e-3);

    // 60 s over 600 px: ten pixels a second, so the loop (10, 11) ends at x 164 and 174.
    Rig narrow (Kind::standalone, 60.0, 32 + 48 + 600);
    struct Case
    {
        const char* name;
        std::optional<Model::Range> loop;
        float x;
        int handle;
    };
    // A handle is 0 for the loop's start, 1 for its end and -1 for neither. The reach of 8 px is
    // inclusive: 156 is 8 px from 164 and hits, 155.5 misses. Within reach of both the nearer
    // wins, so 170 is 6 px from the start and 4 from the end and gives 1; at 169 both are 5 px
    // away and the start is taken.
    const Case cases[] = {
        { "no loop", std::nullopt, 164.0f, -1 },
        { "on the start", Model::Range { 10.0, 11.0 }, 164.0f, 0 },
        { "8 px left of the start", Model::Range { 10.0, 11.0 }, 156.0f, 0 },
        { "beyond 8 px", Model::Range { 10.0, 11.0 }, 155.5f, -1 },
        { "nearer the end", Model::Range { 10.0, 11.0 }, 170.0f, 1 },
        { "8 px right of the end", Model::Range { 10.0, 11.0 }, 182.0f, 1 },
        { "beyond the end", Model::Range { 10.0, 11.0 }, 182.5f, -1 },
        { "a tie picks the start", Model::Range { 10.0, 11.0 }, 169.0f, 0 },
        { "an empty loop", Model::Range { 10.0, 10.0 }, 164.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No tick is needed here, because the hit test looks at the model's loop at the time of
        // the call.
        narrow.model.loop = c.loop;
        EXPECT_EQ (narrow.timeline->loopHandleAt ({ c.x, 100.0f }), c.handle);
    }
}

TEST_F (TimelineTest, WaveAreaInsetsAndTopRightPills)
{
    struct Case
    {
        Kind kind;
        int inset;
    };
    // The left inset makes room for the button beside the waveform. In ARA that button spans x 16
    // to 128, so with an inset of 126 the waveform starts at 142 and leaves a gap of 14 px. The
    // live plug-in has no such button and gets the full width.
    for (const auto& c : { Case { Kind::standalone, 48 }, Case { Kind::pluginStudio, 48 },
                           Case { Kind::pluginLive, 0 }, Case { Kind::araStudio, 126 } })
    {
        SCOPED_TRACE (nameOf (c.kind));
        Rig rig (c.kind);
        EXPECT_EQ (rig.timeline->waveArea(), Rect (16 + c.inset, 36, kWidth - 32 - c.inset, kHeight - 36 - 28));
    }

    Rig rig (Kind::standalone);
    // At 40 by 20 the plain sums would give a width of 40 - 32 - 48 = -40 and a height of -44.
    // Both stop at zero, and x stops at 24, the view's width less the right margin, instead of
    // reaching 64.
    rig.timeline->setSize (40, 20);
    EXPECT_EQ (rig.timeline->waveArea(), Rect (24, 36, 0, 0)) << "a tiny view keeps no negative sizes";
    // Back to the usual size, because the pills are measured against the right edge of the
    // waveform below.
    rig.timeline->setSize (kWidth, kHeight);

    struct Strip
    {
        int strip, y, height;
    };
    for (const auto& s : { Strip { 36, 4, 24 }, Strip { 30, 2, 22 } })
    {
        SCOPED_TRACE (s.strip);
        rig.timeline->topStripHeight = s.strip;
        // The strip height is written straight into the member, which lays nothing out, so the
        // layout has to be run by hand.
        rig.timeline->resized();
        for (juce::Component* pill : { (juce::Component*) &rig.timeline->chooseAnotherButton,
                                       (juce::Component*) &rig.timeline->processAgainButton })
        {
            EXPECT_EQ (pill->getY(), s.y);
            EXPECT_EQ (pill->getHeight(), s.height);
        }
        // The pills are chained from the right: the first ends where the waveform ends, the second
        // ends 8 px before the first begins.
        EXPECT_EQ (rig.timeline->chooseAnotherButton.getRight(), rig.timeline->waveArea().getRight());
        EXPECT_EQ (rig.timeline->processAgainButton.getRight(), rig.timeline->chooseAnotherButton.getX() - 8);
    }
}

//==============================================================================
TEST_F (TimelineTest, ClicksAndDragsOnTheOwnTransport)
{
    // 60 s over 920 px: one pixel is 0.065 s, so 3 px already make a loop long enough to keep.
    struct Case
    {
        const char* name;
        float pixels;
        Model::Range loopAfter;
        double playheadAfter;
    };
    // The press is at 6 s. Moving 2 px still counts as a click, and the playhead goes to where the
    // button was released, 6 + 0.13 s. From 3 px on the drag draws a loop of about 0.196 s.
    // Dragging left by 46 px is 3 s, and the loop comes out sorted as (3, 6) with the playhead at
    // its start, not at the press.
    const Case cases[] = {
        { "a click moves the playhead and keeps the loop", 0.0f, { 40.0, 50.0 }, 6.0 },
        { "a drag of 2 px is a click", 2.0f, { 40.0, 50.0 }, 6.0 + 2.0 * 60.0 / 920.0 },
        { "3 px draw a loop and move the playhead to its start", 3.0f, { 6.0, 6.0 + 3.0 * 60.0 / 920.0 }, 6.0 },
        { "a long drag", 460.0f, { 6.0, 36.0 }, 6.0 },
        { "a drag to the left", -46.0f, { 3.0, 6.0 }, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone);
        // The old loop is far from the press, beyond the reach of its handles, so the drag starts
        // a new loop instead of moving an end of this one.
        rig.model.loop = Model::Range { 40.0, 50.0 };
        rig.model.playheadSeconds = 30.0;
        const auto from = rig.at (6.0);
        uitest::drag (*rig.timeline, from, from + juce::Point<float> (c.pixels, 0.0f));
        ASSERT_TRUE (rig.model.loop.has_value());
        EXPECT_NEAR (rig.model.loop->first, c.loopAfter.first, 1e-3);
        EXPECT_NEAR (rig.model.loop->second, c.loopAfter.second, 1e-3);
        EXPECT_NEAR (rig.model.playheadSeconds, c.playheadAfter, 1e-3);
        // A gesture must end with the release; a mode left over would make the next press continue
        // it.
        EXPECT_EQ (rig.timeline->dragMode, 0);
    }

    // Loops shorter than 0.05 s are dropped: 3 px of a 10 s track are 0.033 s.
    Rig shortTrack (Kind::standalone, 10.0);
    // The dropped drag is not turned into a click either: it went past the click distance, so both
    // the playhead and the missing loop stay as they were.
    shortTrack.model.playheadSeconds = 7.0;
    const auto from = shortTrack.at (2.0);
    uitest::drag (*shortTrack.timeline, from, from + juce::Point<float> (3.0f, 0.0f));
    EXPECT_FALSE (shortTrack.model.loop.has_value());
    EXPECT_EQ (shortTrack.model.playheadSeconds, 7.0);
}

TEST_F (TimelineTest, LoopHandles)
{
    struct Case
    {
        const char* name;
        double from, to;
        Model::Range loopAfter;
    };
    // The handle that is not held stays fixed, and the result is sorted. Pulling the start from 10
    // to 30 with the end at 20 gives (20, 30); pulling the end from 20 to 4 gives (4, 10). Pulling
    // the start onto the end leaves no length, and the loop is then set to (0, 0), not to an empty
    // optional.
    const Case cases[] = {
        { "the end handle moves", 20.0, 25.0, { 10.0, 25.0 } },
        { "the start past the end swaps the handles", 10.0, 30.0, { 20.0, 30.0 } },
        { "the end past the start swaps them", 20.0, 4.0, { 4.0, 10.0 } },
        { "less than 0.05 s left clears the loop", 10.0, 20.0, { 0.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone);
        rig.model.loop = Model::Range { 10.0, 20.0 };
        rig.model.playheadSeconds = 33.0;
        uitest::drag (*rig.timeline, rig.at (c.from), rig.at (c.to));
        EXPECT_NEAR (rig.model.loop->first, c.loopAfter.first, 1e-3);
        EXPECT_NEAR (rig.model.loop->second, c.loopAfter.second, 1e-3);
        EXPECT_EQ (rig.model.playheadSeconds, 33.0) << "a handle drag leaves the playhead";
    }
}

TEST_F (TimelineTest, DoubleClickClearsTheLoopOrResetsTheZoom)
{
    // The same gesture means two things. With its own transport the timeline clears the loop and
    // keeps the zoom; in the plug-in and in ARA it returns to the whole track and leaves the
    // model's loop alone.
    for (const auto kind : { Kind::standalone, Kind::pluginStudio, Kind::araStudio })
    {
        SCOPED_TRACE (nameOf (kind));
        Rig rig (kind);
        rig.model.loop = Model::Range { 10.0, 20.0 };
        rig.timeline->setView (30.0, 40.0);
        // The point is taken after the zoom, so 35 s is the middle of the waveform. The loop at 10
        // to 20 s is outside the window and is cleared in standalone all the same.
        uitest::doubleClick (*rig.timeline, rig.at (35.0));
        if (kind == Kind::standalone)
        {
            EXPECT_EQ (*rig.model.loop, Model::Range (0.0, 0.0));
            EXPECT_EQ (windowOf (*rig.timeline), std::make_pair (30.0, 40.0));
        }
        else
        {
            EXPECT_EQ (*rig.model.loop, Model::Range (10.0, 20.0));
            EXPECT_EQ (windowOf (*rig.timeline), std::make_pair (0.0, 0.0));
        }
    }
}

TEST_F (TimelineTest, WheelZoomsAroundThePointerAndPans)
{
    Rig rig (Kind::standalone);
    auto& t = *rig.timeline;
    // Taken once, on the whole track, so the same pixel, the middle of the waveform, is used for
    // all steps even after the window has moved.
    const auto pointer = rig.at (30.0);

    struct Step
    {
        const char* name;
        float dy, dx;
        int keys;
        double start, end;
    };
    // Each step starts from the window the last one left. Zooming in takes the width from 60 to 54
    // and then 48.6 s; zooming out multiplies by 1.1, so 53.46 s follows and not 54. The pan by
    // -0.05 moves 0.05 * 0.9 of the width, 2.4057 s. The next zoom out would start at about -0.27
    // s, so the window slides to 0 and keeps its 58.806 s. One more would be 64.7 s, longer than
    // the track, which means no zoom.
    const Step steps[] = {
        { "up zooms in by 10 % around the pointer", 0.2f, 0.0f, uitest::noKeys, 3.0, 57.0 },
        { "up again", 0.2f, 0.0f, uitest::noKeys, 5.7, 54.3 },
        { "down zooms out by 10 %", -0.2f, 0.0f, uitest::noKeys, 3.27, 56.73 },
        { "shift pans, stopping at the start", 0.1f, 0.0f, uitest::shift, 0.0, 53.46 },
        { "a mostly horizontal turn pans", 0.01f, -0.05f, uitest::noKeys, 2.4057, 55.8657 },
        { "a flat turn does nothing", 0.0f, 0.0f, uitest::noKeys, 2.4057, 55.8657 },
        { "down again, stopping at the start", -0.2f, 0.0f, uitest::noKeys, 0.0, 58.806 },
        { "down past the whole track shows it all", -0.2f, 0.0f, uitest::noKeys, 0.0, 0.0 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        uitest::wheel (t, pointer, s.dy, s.keys, s.dx);
        EXPECT_NEAR (t.viewStart, s.start, 1e-6);
        EXPECT_NEAR (t.viewEnd, s.end, 1e-6);
    }

    // Away from the waveform, or without a source, the wheel does nothing.
    uitest::wheel (t, { pointer.x, 5.0f }, 0.2f);
    EXPECT_EQ (windowOf (t), std::make_pair (0.0, 0.0));
    Rig empty (Kind::standalone, 0.0);
    uitest::wheel (*empty.timeline, pointer, 0.2f);
    EXPECT_EQ (windowOf (*empty.timeline), std::make_pair (0.0, 0.0));
}

TEST_F (TimelineTest, PanAndScrollBarMoveTheWindow)
{
    struct Case
    {
        const char* name;
        bool scrollBar;
        int keys;
        float dx;
        double start, end;
    };
    // Window (20, 40) over 920 px: 92 px are 2 s of the window, or 6 s at the scale of the whole track.
    const Case cases[] = {
        { "ctrl-drag left moves the track left", false, uitest::command, -92.0f, 22.0, 42.0 },
        { "ctrl-drag right", false, uitest::command, 92.0f, 18.0, 38.0 },
        { "ctrl-drag stops at the end", false, uitest::command, -920.0f, 40.0, 60.0 },
        { "the scroll bar follows at the track's scale", true, uitest::noKeys, 92.0f, 26.0, 46.0 },
        { "the scroll bar stops at the start", true, uitest::noKeys, -920.0f, 0.0, 20.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone);
        rig.model.playheadSeconds = 1.0;
        rig.timeline->setView (20.0, 40.0);
        auto from = rig.at (30.0);
        // Three pixels below the waveform the press lands on the scroll bar. Its x still suits
        // both cases, as 30 s is the middle of the window and of the track.
        if (c.scrollBar)
            from.y = (float) rig.timeline->waveArea().getBottom() + 3.0f;
        uitest::drag (*rig.timeline, from, from + juce::Point<float> (c.dx, 0.0f), c.keys);
        EXPECT_NEAR (rig.timeline->viewStart, c.start, 1e-6);
        EXPECT_NEAR (rig.timeline->viewEnd, c.end, 1e-6);
        EXPECT_EQ (rig.model.playheadSeconds, 1.0) << "panning is no click";
        EXPECT_FALSE (rig.model.loop.has_value());
    }
}

TEST_F (TimelineTest, WhileZoomedAndPlayingTheWindowPagesAlong)
{
    Rig rig (Kind::standalone);
    rig.timeline->setView (20.0, 40.0);
    rig.model.playing = true;
    struct Step
    {
        double playhead, start, end;
    };
    // A playhead inside the window leaves it alone. Once past the end, the window is moved just
    // far enough to end at the playhead, 20.5 to 40.5 and then 32 to 52. After the jump back to 5
    // s it keeps its 20 s width and cannot begin before 0.
    for (const auto& s : { Step { 30.0, 20.0, 40.0 }, Step { 40.5, 20.5, 40.5 }, Step { 52.0, 32.0, 52.0 },
                           Step { 5.0, 0.0, 20.0 } })
    {
        SCOPED_TRACE (s.playhead);
        rig.model.playheadSeconds = s.playhead;
        rig.tick();
        EXPECT_NEAR (rig.timeline->viewStart, s.start, 1e-9);
        EXPECT_NEAR (rig.timeline->viewEnd, s.end, 1e-9);
    }
    rig.model.playing = false;
    // 50 s is outside the window (0, 20), so only the stopped transport keeps the view from
    // following.
    rig.model.playheadSeconds = 50.0;
    rig.tick();
    EXPECT_EQ (windowOf (*rig.timeline), std::make_pair (0.0, 20.0)) << "stopped, the window stays";
}

TEST_F (TimelineTest, DurationChangeClampsTheWindow)
{
    Rig rig (Kind::standalone);
    rig.timeline->setView (40.0, 50.0);
    // The track is now shorter than the window's end. On the next tick the window slides back by 5
    // s and keeps its width of 10 s, rather than being cut to (40, 45).
    rig.model.status.source = sourceOf (45.0);
    rig.tick();
    EXPECT_EQ (windowOf (*rig.timeline), std::make_pair (35.0, 45.0));
}

//==============================================================================
TEST_F (TimelineTest, AraClickSeeksTheHostAndShowsThePendingPlayhead)
{
    Rig rig (Kind::araStudio);
    rig.model.playheadSeconds = 2.0;
    // Put there by hand to show that a plain click drops the marked stretch.
    rig.timeline->stretchSelection = { 5.0, 9.0 };
    uitest::click (*rig.timeline, rig.at (30.0));
    const auto calls = rig.model.takeCalls();
    ASSERT_EQ (calls.size(), 1u);
    // A prefix test: rfind from position 0 gives 0 only if the text starts so. The decimals that
    // follow depend on the pixel position and are left open.
    EXPECT_EQ (calls[0].rfind ("seek 30", 0), 0u) << calls[0];
    EXPECT_EQ (rig.timeline->stretchSelection, Model::Range (0.0, 0.0));

    struct Step
    {
        const char* name;
        double afterMs, hostPlayhead, shown;
    };
    // The times count from the click, not from the step before. At 1100 ms the host is at 29.5,
    // 0.5 s off, so the clicked position is still shown; at 30.2 it is 0.2 s off and takes over.
    const Step steps[] = {
        { "the host has not moved yet", 100.0, 2.0, 30.0 },
        { "still far from it", 1100.0, 29.5, 30.0 },
        { "within 0.3 s the host's is shown", 1150.0, 30.2, 30.2 },
    };
    const double clicked = rig.now;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        rig.now = clicked + s.afterMs;
        rig.model.playheadSeconds = s.hostPlayhead;
        EXPECT_NEAR (rig.timeline->displayedPlayhead(), s.shown, 1e-3);
    }
    // There was no tick since the click, so displayedPlayhead() itself drops the pending position
    // when the host arrives. Reading it is not free of effects.
    EXPECT_EQ (rig.timeline->pendingSeek, -1.0);

    // A host that never catches up is shown again after 1200 ms.
    uitest::click (*rig.timeline, rig.at (30.0));
    rig.model.playheadSeconds = 2.0;
    rig.now += 1200.0;
    EXPECT_NEAR (rig.timeline->displayedPlayhead(), 30.0, 1e-3);
    rig.now += 1.0;
    EXPECT_NEAR (rig.timeline->displayedPlayhead(), 2.0, 1e-3);
}

TEST_F (TimelineTest, AraStretchDragIsCutToTheSelection)
{
    struct Case
    {
        const char* name;
        std::optional<Model::Range> selection;
        double from, to;
        Model::Range stretch;
    };
    // The drag is sorted first and then intersected with the model's selection: 30 to 15 becomes
    // (15, 30), and cut to (10, 20) it leaves (15, 20). Without a selection there is nothing to
    // cut by. An empty intersection gives (0, 0), the same value as no stretch at all.
    const Case cases[] = {
        { "no selection keeps the drag", std::nullopt, 5.0, 25.0, { 5.0, 25.0 } },
        { "cut to the selection", Model::Range { 10.0, 20.0 }, 5.0, 25.0, { 10.0, 20.0 } },
        { "backwards and cut at its end", Model::Range { 10.0, 20.0 }, 30.0, 15.0, { 15.0, 20.0 } },
        { "outside the selection leaves nothing", Model::Range { 10.0, 20.0 }, 30.0, 40.0, { 0.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::araStudio);
        rig.model.selection = c.selection;
        uitest::drag (*rig.timeline, rig.at (c.from), rig.at (c.to));
        EXPECT_NEAR (rig.timeline->stretchSelection.first, c.stretch.first, 1e-3);
        EXPECT_NEAR (rig.timeline->stretchSelection.second, c.stretch.second, 1e-3);
        EXPECT_TRUE (rig.model.takeCalls().empty()) << "a stretch drag neither seeks nor loops";
    }
}

TEST_F (TimelineTest, PressesThatDoNothingAndTheAraErrorClick)
{
    // Reading or processing: no click, no loop.
    for (const int state : { (int) Model::reading, (int) Model::processing })
    {
        Rig rig (Kind::standalone);
        rig.state (state);
        // Set to a value that neither gesture would leave: the click would move the playhead to 30
        // s, the drag to 10 s.
        rig.model.playheadSeconds = 1.0;
        uitest::drag (*rig.timeline, rig.at (10.0), rig.at (20.0));
        uitest::click (*rig.timeline, rig.at (30.0));
        EXPECT_EQ (rig.model.playheadSeconds, 1.0);
        EXPECT_FALSE (rig.model.loop.has_value());
    }

    // In ARA a click on the failed waveform clears the analysis and does nothing else.
    Rig rig (Kind::araStudio);
    // The text goes in before the state, because state() ticks and the view should find both
    // together.
    rig.model.status.errorText = "Processing failed (error 104)";
    rig.state (Model::failed);
    uitest::click (*rig.timeline, rig.at (30.0));
    // The whole list is compared, so a seek sent along with the reset would fail here.
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "resetAnalysis" });
    EXPECT_EQ (rig.timeline->dragMode, 0);
}

//==============================================================================
TEST_F (TimelineTest, FileDrops)
{
    Rig rig (Kind::standalone);
    auto& t = *rig.timeline;
    // One audio file among others is enough to accept the drag, and the case of its extension does
    // not matter. On the drop the first audio file in the list is imported and the one after it is
    // ignored.
    const juce::StringArray three { "/tmp/notes.txt", "/tmp/SONG.FLAC", "/tmp/other.wav" };
    EXPECT_TRUE (t.isInterestedInFileDrag (three));
    t.fileDragEnter (three, 10, 10);
    EXPECT_TRUE (t.fileDragOver);
    t.filesDropped (three, 10, 10);
    EXPECT_FALSE (t.fileDragOver);
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "importFile /tmp/SONG.FLAC" });

    for (const auto* extension : { "wav", "AIF", "aiff", "Flac", "mp3", "m4a", "caf", "ogg" })
        EXPECT_TRUE (t.isInterestedInFileDrag ({ juce::String ("/tmp/a.") + extension })) << extension;

    // The last path is only named like an audio file; without a dot it has no extension and does
    // not count.
    const juce::StringArray texts { "/tmp/a.txt", "/tmp/b.md", "/tmp/wav" };
    EXPECT_FALSE (t.isInterestedInFileDrag (texts));
    EXPECT_FALSE (t.fileDragOver);

    // Outside standalone even a proper audio file is refused.
    Rig plugin (Kind::pluginStudio);
    EXPECT_FALSE (plugin.timeline->isInterestedInFileDrag ({ "/tmp/song.wav" }));
}

//==============================================================================
TEST_F (TimelineTest, FailedRunsAreReportedOncePerStay)
{
    struct Step
    {
        int state;
        const char* text;
        int reportsSoFar;
    };
    // A report needs the failed state, a text, and a text other than the last one reported during
    // this stay. Repeated ticks with error 310 therefore count once, and the change to 311 counts
    // again. Leaving the state forgets the last text, so the same failure counts a second time; an
    // empty text while still failed sends nothing but forgets it too, which is why the last step
    // reaches 4.
    const Step steps[] = {
        { Model::processing, "", 0 },
        { Model::failed, "Processing failed (error 310)", 1 },
        { Model::failed, "Processing failed (error 310)", 1 },
        { Model::failed, "Processing failed (error 310)", 1 },
        { Model::failed, "The model is missing (error 311)", 2 },
        { Model::readyToProcess, "The model is missing (error 311)", 2 },
        { Model::failed, "The model is missing (error 311)", 3 },
        { Model::failed, "", 3 },
        { Model::failed, "The model is missing (error 311)", 4 },
    };
    // Declared before the rig, so it is in place for the rig's first tick and outlives the view.
    Reports reports;
    Rig rig (Kind::standalone);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (std::to_string (s.state) + " " + s.text);
        // The telemetry itself sends a code once per process; forget that so that only the view's rule counts.
        rev::telem::resetReportedCodesForTesting();
        rig.model.status.errorText = s.text;
        rig.state (s.state);
        ASSERT_EQ ((int) reports.seen.size(), s.reportsSoFar);
        if (s.reportsSoFar > 0)
        {
            // Place 1 marks a run that ended in the failed state; the refusal of the Process
            // button uses place 0.
            EXPECT_EQ (reports.seen.back().place, rev::telem::errorPlaceText (1));
        }
    }
}

TEST_F (TimelineTest, AraProcessButton)
{
    Reports reports;
    rev::telem::resetReportedCodesForTesting();
    Rig rig (Kind::araStudio);
    // The selection covers the whole source, so the drag from 10 to 20 s is not cut.
    rig.model.selection = Model::Range { 0.0, 60.0 };
    uitest::drag (*rig.timeline, rig.at (10.0), rig.at (20.0));
    // The tooltip is brought up to date by the tick, not by the drag.
    rig.tick();
    EXPECT_EQ (rig.timeline->processButton.getTooltip(), "Process the selected stretch");
    EXPECT_EQ (rig.timeline->processButton.getBounds(), Rect (16, rig.timeline->waveArea().getCentreY() - 16, 112, 32));

    rig.model.processAgainAnswer = "Everything selected is processed already (error 320)";
    rig.clickOn (rig.timeline->processButton);
    // The order matters: the old analysis is cleared before new work is asked for. The list has
    // just these two entries, so the drag above sent nothing.
    const auto calls = rig.model.takeCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], "resetAnalysis");
    EXPECT_EQ (calls[1], "processAgain");
    EXPECT_NEAR (rig.model.processAgainAsked.first, 10.0, 1e-3);
    EXPECT_NEAR (rig.model.processAgainAsked.second, 20.0, 1e-3);
    ASSERT_EQ (reports.seen.size(), 1u);
    EXPECT_EQ (reports.seen[0].place, rev::telem::errorPlaceText (0));
    EXPECT_EQ (rig.timeline->notice, rig.model.processAgainAnswer);
    EXPECT_NE (rig.timeline->stretchSelection, Model::Range (0.0, 0.0)) << "the selection stays to be changed";

    const double clicked = rig.now;
    // The notice lasts 6000 ms inclusive and is removed by the first tick after that, not by the
    // passing of time alone.
    rig.tickAt (clicked + 6000.0);
    EXPECT_EQ (rig.timeline->notice, rig.model.processAgainAnswer);
    rig.tickAt (clicked + 6001.0);
    EXPECT_TRUE (rig.timeline->notice.isEmpty());

    // The second click gets the other answer, and only now is the marked stretch dropped. After a
    // refusal it stays.
    rig.model.processAgainAnswer = {};
    rig.clickOn (rig.timeline->processButton);
    EXPECT_EQ (rig.timeline->stretchSelection, Model::Range (0.0, 0.0)) << "an empty answer: the work started";
    rig.tick();
    EXPECT_EQ (rig.timeline->processButton.getTooltip(),
               "Process the clip (drag across the waveform first to process only that stretch)");

    // Outside ARA the button hands over to the editor.
    Rig standalone (Kind::standalone);
    // In standalone the model must not hear of the click at all; the callback is the only way out.
    int asked = 0;
    standalone.timeline->onProcessAgain = [&] { ++asked; };
    standalone.clickOn (standalone.timeline->processButton);
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (standalone.model.takeCalls().empty());
}

//==============================================================================
std::string visibleChildren (Timeline& t)
{
    std::string shown;
    const auto add = [&] (juce::Component& c, const char* name)
    {
        if (! c.isVisible())
            return;
        if (! shown.empty())
            shown += " ";
        shown += name;
        if (! c.isEnabled())
            shown += "(off)";
    };
    add (t.chooseFileButton, "choose");
    add (t.cancelButton, "cancel");
    add (t.chooseAnotherButton, "another");
    add (t.processAgainButton, "again");
    add (t.processButton, "process");
    add (t.recordButton, "record");
    return shown;
}

TEST_F (TimelineTest, ChildrenShownPerStateAndKind)
{
    // What the model holds besides its state. The two are independent, so the table can combine a
    // state with a source that does not match it.
    enum Source
    {
        none,
        unprocessed,
        processed
    };
    struct Case
    {
        Kind kind;
        int state;
        Source source;
        const char* shown;
    };
    // The source counts as much as the state. State 5 shows "another again", "another" or "choose"
    // depending on whether the source is processed, unprocessed or absent. The record button stays
    // visible but is off in states 1 and 4. The ARA button is off without a source and in state 4.
    const Case cases[] = {
        { Kind::standalone, 0, none, "choose" },
        { Kind::standalone, 1, none, "cancel" },
        { Kind::standalone, 4, unprocessed, "cancel" },
        { Kind::standalone, 5, processed, "another again" },
        { Kind::standalone, 5, unprocessed, "another" },
        { Kind::standalone, 5, none, "choose" },
        { Kind::standalone, 6, unprocessed, "another process" },
        { Kind::standalone, 7, unprocessed, "another process" },
        { Kind::standalone, 7, processed, "another again" },
        { Kind::standalone, 7, none, "choose" },
        { Kind::standalone, 0, processed, "choose another again" },
        { Kind::pluginStudio, 0, none, "record" },
        { Kind::pluginStudio, 1, none, "cancel record(off)" },
        { Kind::pluginStudio, 2, none, "record" },
        { Kind::pluginStudio, 3, none, "record" },
        { Kind::pluginStudio, 4, unprocessed, "cancel record(off)" },
        { Kind::pluginStudio, 6, unprocessed, "record" },
        { Kind::pluginStudio, 7, unprocessed, "record" },
        { Kind::pluginLive, 0, none, "" },
        { Kind::pluginLive, 1, none, "cancel" },
        { Kind::pluginLive, 5, processed, "" },
        { Kind::araStudio, 0, none, "process(off)" },
        { Kind::araStudio, 1, none, "process(off)" },
        { Kind::araStudio, 4, unprocessed, "cancel process(off)" },
        { Kind::araStudio, 5, processed, "process" },
        { Kind::araStudio, 7, unprocessed, "process" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (nameOf (c.kind)) + ", state " + std::to_string (c.state) + ", source "
                      + std::to_string (c.source));
        // Zero seconds, so that the constructor sets neither source nor state and both come from
        // the table row.
        Rig rig (c.kind, 0.0);
        if (c.source != none)
            rig.model.status.source = sourceOf (30.0, c.source == processed);
        rig.now += 5000.0; // past any disabled time of the record button
        rig.state (c.state);
        EXPECT_EQ (visibleChildren (*rig.timeline), c.shown);
        EXPECT_EQ (rig.timeline->playButton.isVisible(), c.kind == Kind::standalone);
    }
}

//==============================================================================
TEST_F (TimelineTest, LevelHistoryKeepsOneAreaOfBars)
{
    struct Case
    {
        int areaWidth;
        size_t kept;
    };
    // A bar takes 3 px, so 600 px hold 200 levels. 20 px would hold only 6, and an area of no
    // width none, but at least 8 are kept.
    for (const auto& c : { Case { 600, 200 }, Case { 20, 8 }, Case { 0, 8 } })
    {
        SCOPED_TRACE (c.areaWidth);
        // Adds back the margins and the button's inset, so that the waveform gets exactly the
        // width of the case; the assertion below makes sure of it.
        Rig rig (Kind::pluginStudio, 0.0, c.areaWidth + 32 + 48);
        ASSERT_EQ (rig.timeline->waveArea().getWidth(), c.areaWidth);
        // This tick already records one level, ahead of the 300 in the loop. It is the oldest and
        // has been pushed out by the end.
        rig.state (Model::recording);
        for (int i = 0; i < 300; ++i)
        {
            rig.model.inputLevel = (float) i / 1000.0f;
            rig.tick();
        }
        ASSERT_EQ (rig.timeline->levelHistory.size(), c.kept);
        EXPECT_FLOAT_EQ (rig.timeline->levelHistory.back(), 0.299f) << "the newest stay";
        // The levels rise by 0.001 a tick, so the value tells which tick it came from. With 200
        // kept the oldest is 0.100, with 8 it is 0.292.
        EXPECT_FLOAT_EQ (rig.timeline->levelHistory.front(), (float) (300 - c.kept) / 1000.0f);
    }

    // A new take starts from an empty graph: the first tick in state 3 holds only its own level.
    Rig rig (Kind::pluginStudio, 0.0);
    rig.state (Model::recording);
    rig.model.inputLevel = 0.5f;
    rig.tick();
    rig.state (Model::processing);
    rig.state (Model::readyToRecord);
    // Set before the state, since state() ticks and that tick takes the first level of the new
    // take. A 0.5 from the first take must not be left in front of it.
    rig.model.inputLevel = 0.25f;
    rig.state (Model::recording);
    EXPECT_EQ (rig.timeline->levelHistory, std::vector<float> { 0.25f });
}

TEST_F (TimelineTest, ATickRepaintsOnlyWhatChanged)
{
    enum class Expect { nothing, progress };
    struct Case
    {
        const char* name;
        double seconds;   // of the source; 0 without one
        int state;
        void (*change) (FakeModel&);
        Expect expect;
    };
    // The progress goes from 0.3 to 0.304, less than one per cent, and must still repaint. The
    // states with something under way are also listed without a change, because a repaint on each
    // tick would go unnoticed in the other rows.
    const Case cases[] = {
        { "stopped with a result, nothing changed", 60.0, Model::processed, [] (FakeModel&) {}, Expect::nothing },
        { "processing, nothing changed", 60.0, Model::processing, [] (FakeModel&) {}, Expect::nothing },
        { "reading, nothing changed", 0.0, Model::reading, [] (FakeModel&) {}, Expect::nothing },
        { "ready to record, nothing changed", 0.0, Model::readyToRecord, [] (FakeModel&) {}, Expect::nothing },
        { "the analysis moves on", 60.0, Model::processing, [] (FakeModel& m) { m.status.progress += 0.004f; }, Expect::progress },
        { "its time left changes", 60.0, Model::processing, [] (FakeModel& m) { m.status.remainingSeconds = 95.0; }, Expect::progress },
        { "the read moves on", 0.0, Model::reading, [] (FakeModel& m) { m.status.progress += 0.004f; }, Expect::progress },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone, c.seconds);
        // The rig builds an unprocessed source, which does not go with a finished result.
        if (c.state == Model::processed)
            rig.model.status.source = sourceOf (c.seconds, true);
        rig.model.status.progress = 0.3f;
        rig.model.status.remainingSeconds = 120.0;
        rig.state (c.state);
        // The state change itself may repaint widely, so it gets a second tick to settle before
        // recording starts. Areas noted while the recorder is installed are cleared for the same
        // reason.
        rig.tick();
        auto& recorder = paneltest::RepaintRecorder::installOn (*rig.timeline);
        recorder.areas.clear();
        c.change (rig.model);
        rig.tick();
        if (c.expect == Expect::nothing)
        {
            // The streamed message is evaluated only if the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE (recorder.areas.empty()) << recorder.areas.size() << " areas, the first " << recorder.areas.front().toString();
            continue;
        }
        // The line's stretch and the box: narrow beside the whole waveform, within the well's height.
        const auto wave = rig.timeline->waveArea();
        ASSERT_FALSE (recorder.areas.empty());
        // The widths are added up, overlaps counted twice, so many small repaints cannot slip
        // through either. The limit is half the waveform, 460 px.
        int width = 0;
        for (const auto& area : recorder.areas)
        {
            EXPECT_GE (area.getY(), wave.getY() - 8);
            EXPECT_LE (area.getBottom(), wave.getBottom() + 8);
            width += area.getWidth();
        }
        EXPECT_LT (width, wave.getWidth() / 2);
    }
}

TEST_F (TimelineTest, RecordButtonClicksAndBlink)
{
    Rig rig (Kind::pluginStudio, 0.0);
    auto& button = rig.timeline->recordButton;
    rig.tickAt (10000.0);
    // Leftover levels, put in by hand so that the click has something to clear.
    rig.timeline->levelHistory = { 0.1f, 0.2f };
    rig.clickOn (button);
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "setRecording 1" });
    EXPECT_TRUE (rig.timeline->levelHistory.empty());
    EXPECT_EQ (rig.timeline->blinkStart, 10000u);

    struct Step
    {
        double ms;
        bool lit;
    };
    // Set without a tick, so that the tick at 10033 is the first to see the state.
    rig.model.status.state = Model::readyToRecord;
    // The light changes every 500 ms: it goes out 500 ms after the tick at 10033 and comes back at
    // 1000 ms. The steps at 10532 and 11032 check the last millisecond of each half.
    for (const auto& s : { Step { 10033.0, true }, Step { 10532.0, true }, Step { 10533.0, false },
                           Step { 11032.0, false }, Step { 11033.0, true } })
    {
        SCOPED_TRACE (s.ms);
        rig.tickAt (s.ms);
        EXPECT_EQ (button.lit, s.lit);
    }
    rig.clickOn (button);
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "setRecording 0" }) << "in state 2 a click cancels";

    // While recording the light is steady, and in idle it is out. Both are checked at the same
    // clock time, so the blink plays no part.
    rig.state (Model::recording);
    EXPECT_TRUE (button.lit);
    rig.clickOn (button);
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "setRecording 0" }) << "in state 3 a click stops";

    rig.state (Model::idle);
    EXPECT_FALSE (button.lit);
}

TEST_F (TimelineTest, RecordButtonRestsTwoSecondsAfterProcessing)
{
    Rig rig (Kind::pluginStudio, 0.0);
    auto& button = rig.timeline->recordButton;
    // Processing is seen at 20000 and its end at 20100. The two seconds count from the end, so the
    // button comes back at 22100 and not at 22000.
    rig.now = 20000.0;
    rig.state (Model::processing);
    EXPECT_FALSE (button.isEnabled());
    rig.clickOn (button);
    rig.now = 20100.0;
    rig.model.status.source = sourceOf (30.0, true);
    rig.state (Model::processed);
    EXPECT_FALSE (button.isEnabled());
    rig.clickOn (button);
    // Covers both clicks, the one during processing and the one just after it.
    EXPECT_TRUE (rig.model.takeCalls().empty()) << "clicked at once, nothing happens";
    rig.tickAt (22099.0);
    EXPECT_FALSE (button.isEnabled());
    rig.tickAt (22100.0);
    EXPECT_TRUE (button.isEnabled());
    rig.clickOn (button);
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "setRecording 1" });
}

TEST_F (TimelineTest, RecordButtonTooltips)
{
    const juce::String record ("Record the track: press record, then play in your DAW. When you stop, Sonavel processes it.");
    struct Case
    {
        int state;
        juce::String tooltip;
    };
    // One rig goes through the states in order, so the step from 3 to 4 also checks that the text
    // returns to the first one. In states 1 and 4, where the button is disabled, it keeps that
    // text.
    const Case cases[] = {
        { 0, record }, { 1, record }, { 2, "Cancel: don't record" }, { 3, "Stop recording and process the take" },
        { 4, record }, { 5, record }, { 6, record }, { 7, record },
    };
    Rig rig (Kind::pluginStudio, 0.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        rig.state (c.state);
        EXPECT_EQ (rig.timeline->recordButton.getTooltip(), c.tooltip);
    }
}

TEST_F (TimelineTest, DisabledRecordButtonFades)
{
    // The centre holds the dot over the disc; between them only the disc. Alphas over a clear image.
    const auto over = [] (float top, float below) { return top + below * (1.0f - top / 255.0f); };
    struct Case
    {
        bool enabled;
        float centre, disc;
    };
    const Case cases[] = {
        { true, over (209.0f, 10.0f), 10.0f },
        { false, over (88.0f, 4.0f), 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.enabled);
        // The button is painted alone, without a timeline, so nothing but the enabled flag can
        // change its look.
        rev::ui::RecordButton button;
        button.setSize (34, 34);
        button.setEnabled (c.enabled);
        // At scale 1 an image pixel is a component pixel: (17, 17) is the centre of the 34 px
        // button and (17, 6) lies 11 px above it, on the disc but off the dot.
        const auto image = uitest::paintAt (button, 1.0f);
        EXPECT_NEAR (image.getPixelAt (17, 17).getAlpha(), c.centre, 2.0f);
        EXPECT_NEAR (image.getPixelAt (17, 6).getAlpha(), c.disc, 1.0f);
    }
}

//==============================================================================
TEST_F (TimelineTest, Pictures)
{
    struct Picture
    {
        const char* name;
        Kind kind;
        int state;
        bool source;
    };
    // Pictures for looking at: the test checks that each file was written, not what it shows.
    const Picture pictures[] = {
        { "timeline-standalone-empty", Kind::standalone, 0, false },
        { "timeline-standalone-processed", Kind::standalone, 5, true },
        { "timeline-standalone-ready", Kind::standalone, 6, true },
        { "timeline-plugin-recording", Kind::pluginStudio, 3, false },
        { "timeline-plugin-processing", Kind::pluginStudio, 4, true },
        { "timeline-ara", Kind::araStudio, 5, true },
    };
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        Rig rig (p.kind, 0.0, 1240, 190);
        if (p.source)
            rig.model.status.source = sourceOf (200.0, p.state == 5);
        // Moves past the time for which the record button may be disabled, so it is not drawn
        // faded for that reason.
        rig.now += 5000.0;
        rig.state (p.state);
        EXPECT_TRUE (uitest::paintToPng (*rig.timeline, p.name).existsAsFile());
    }
}

} // namespace
