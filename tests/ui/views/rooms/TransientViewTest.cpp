/*
 * Checks a view that shapes a synthetic test hit by one part's attack and sustain and shows the
 * resulting level curve. The signal and curve maths are static and tested on plain arrays; the
 * rest runs through a rig that joins the view to a fake model. Values written to the scene reach
 * the view by a refresh, a part change or a timer tick, so a test that writes them directly must
 * refresh before it reads the view. In the other direction, drags, double clicks and the reset
 * pill write to the scene and leave undo steps.
 */
#include "ui/views/rooms/TransientView.h"

#include "processor/UndoHistory.h"
#include "scene/PartParam.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using rev::PartRow;
using rev::ui::TransientView;

/** The test hit written out once more from its recipe, in double throughout, to check the view's
    float version against. */
std::vector<double> referenceHit()
{
    std::vector<double> hit (15360, 0.0);
    // A fixed seed and unsigned 64-bit wrap-around make the noise repeatable; a different integer
    // width would give another sequence.
    std::uint64_t state = 20261110u;
    for (int i = 0; i < 14400; ++i)
    {
        const double t = i / 48000.0;
        state = state * 25214903917u + 11u;
        // Bits 16 to 47 of the state become a fraction from 0 up to just under 1, and the cap
        // holds it there.
        const double u = std::min ((double) (std::uint32_t) (state >> 16) / 4294967296.0, 0.9999999);
        // The first millisecond ramps up linearly: sample 0 is scaled by 0, sample 24 by 0.5.
        const double fade = std::min (t / 0.001, 1.0);
        const double pi = 3.14159265358979323846;
        // Noise within ±0.85 decays with a 14 ms time constant, the 220 and 440 Hz sines with 120
        // ms, so the start is mostly noise and the tail mostly tone.
        hit[(size_t) (960 + i)] = 0.85 * (2.0 * u - 1.0) * std::exp (-t / 0.014) * fade
                                  + 0.3 * std::exp (-t / 0.12) * fade * (0.8 * std::sin (2 * pi * 220 * t) + 0.3 * std::sin (2 * pi * 440 * t));
    }
    return hit;
}

// Joins a view of part 0 to a fake model with a hand-set clock. The clock callback captures this,
// so a rig must not be copied or moved.
struct Rig
{
    explicit Rig (int width = 420, int height = 220)
    {
        model.history.setClock ([this] { return now; });
        view.setSize (width, height);
        view.setPart (0);
    }

    // Writes straight to the scene without a gesture, which adds no undo step, then refreshes so
    // that the view need not wait for a tick.
    void set (float attack, float sustain)
    {
        model.scene.setValue (0, PartRow::tAttack, attack);
        model.scene.setValue (0, PartRow::tSustain, sustain);
        view.refresh();
    }

    float value (int row) const { return model.scene.values[0][(size_t) row].load(); }
    size_t steps() const { return model.history.getEntries().size(); }

    double now = 1000.0;
    uitest::FakeModel model;
    // Uses the model, so it must stay declared after it: built last, destroyed first.
    TransientView view { model };
};

// Needs no display, as no view is built. One sample and the total energy are also pinned as fixed
// numbers, so an error made in both versions of the recipe would still show.
TEST (TransientView, TheTestHitAndItsUntouchedCurveMatchTheirRecipe)
{
    const auto& hit = TransientView::makeTestHit();
    ASSERT_EQ (hit.size(), 15360u);
    EXPECT_EQ (&hit, &TransientView::makeTestHit());  // made once
    // One zero more than the 960 of lead-in, because the hit's first sample is multiplied by a
    // fade of 0.
    EXPECT_TRUE (std::all_of (hit.begin(), hit.begin() + 961, [] (float s) { return s == 0.0f; }));
    EXPECT_NEAR (hit[1000], 0.2319977f, 1e-6f);
    double sum = 0.0;
    for (float s : hit)
        sum += (double) s * s;
    EXPECT_NEAR (sum, 166.5075, 0.001);

    const auto reference = referenceHit();
    double worst = 0.0;
    for (size_t i = 0; i < hit.size(); ++i)
        worst = std::max (worst, std::abs (hit[i] - reference[i]));
    EXPECT_LT (worst, 1e-6);

    // One value per 24 samples (0.5 ms) from sample 960, where the hit begins: (15359 - 960) / 24
    // + 1 = 600. Index 11 is thus 5.5 ms into the hit and index 300 is 150 ms.
    const auto curve = TransientView::levelCurve (hit.data(), (int) hit.size());
    ASSERT_EQ (curve.size(), 600u);
    EXPECT_NEAR (curve[0], -7.794f, 0.001f);
    const auto loudest = std::max_element (curve.begin(), curve.end());
    EXPECT_EQ (std::distance (curve.begin(), loudest), 11);
    EXPECT_NEAR (*loudest, -5.359f, 0.001f);
    EXPECT_NEAR (curve[300], -22.644f, 0.001f);
}

TEST (TransientView, LevelCurveWindowsAreCutAtTheEndAndSilenceReadsMinus117)
{
    const std::vector<float> silence (2000, 0.0f);
    const auto quiet = TransientView::levelCurve (silence.data(), (int) silence.size());
    ASSERT_EQ (quiet.size(), (size_t) ((1999 - 960) / 24 + 1));
    // Silence reads a finite floor, 120 dB below the +3 dB of a constant 1, instead of minus
    // infinity.
    EXPECT_NEAR (quiet.front(), -117.0f, 1e-4f);

    // Ones: every window's mean square is 1 whatever its length, so every value is +3 dB.
    const std::vector<float> ones (1000, 1.0f);
    // The mean must divide by the samples actually in a cut window; dividing by the full length
    // would pull these values below 3 dB.
    const auto full = TransientView::levelCurve (ones.data(), (int) ones.size());
    ASSERT_EQ (full.size(), 2u);  // centres 960 and 984; the second window holds 16 + 216 samples
    EXPECT_NEAR (full[0], 3.0f, 1e-5f);
    EXPECT_NEAR (full[1], 3.0f, 1e-5f);
    // The last index is 959, so even the first centre falls outside the signal.
    EXPECT_TRUE (TransientView::levelCurve (ones.data(), 960).empty());
}

TEST (TransientView, OnlyAttackOrSustainAwayFromZeroChangesTheShapedCurve)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    const auto untouched = rig.view.getUntouchedCurve();
    EXPECT_EQ (rig.view.getShapedCurve(), untouched);  // the neutral shaper passes the hit unchanged

    struct Case { float attack, sustain; };
    const Case cases[] = { { 60.0f, 0.0f }, { 0.0f, -40.0f }, { 60.0f, -40.0f }, { -100.0f, 100.0f } };
    std::vector<std::vector<float>> seen;
    for (const auto& c : cases)
    {
        rig.set (c.attack, c.sustain);
        const auto& shaped = rig.view.getShapedCurve();
        ASSERT_EQ (shaped.size(), 600u);
        EXPECT_NE (shaped, untouched) << c.attack << " " << c.sustain;
        // Each pair must give a curve of its own: 60/0 and 60/-40 differ only in sustain, so
        // ignoring that value would fail here.
        EXPECT_EQ (std::find (seen.begin(), seen.end(), shaped), seen.end());
        seen.push_back (shaped);
        EXPECT_EQ (rig.view.getUntouchedCurve(), untouched);
    }
    // More attack lifts the hit's peak; less sustain lowers its tail.
    rig.set (0.0f, 0.0f);
    EXPECT_EQ (rig.view.getShapedCurve(), untouched);
    rig.set (100.0f, 0.0f);
    // The first 80 points cover 40 ms, where the peak lies; point 300 below is at 150 ms, in the
    // tail.
    EXPECT_GT (*std::max_element (rig.view.getShapedCurve().begin(), rig.view.getShapedCurve().begin() + 80),
               *std::max_element (untouched.begin(), untouched.begin() + 80));
    rig.set (0.0f, -100.0f);
    EXPECT_LT (rig.view.getShapedCurve()[300], untouched[300]);
}

TEST (TransientView, ThePartChangeAlwaysRecomputesAndUnchangedValuesDoNot)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    // Part 1 gets the same attack as part 0 and keeps a sustain of 0, so switching parts must end
    // on an equal curve.
    rig.model.scene.setValue (1, PartRow::tAttack, 60.0f);
    rig.set (60.0f, 0.0f);
    const auto part0 = rig.view.getShapedCurve();
    rig.view.setPart (1);
    EXPECT_EQ (rig.view.getShownAttack(), 60.0f);
    EXPECT_EQ (rig.view.getShownSustain(), 0.0f);
    EXPECT_EQ (rig.view.getShapedCurve(), part0);
    rig.model.scene.setValue (1, PartRow::tSustain, 30.0f);
    rig.view.timerCallback();
    EXPECT_EQ (rig.view.getShownSustain(), 30.0f);
    EXPECT_NE (rig.view.getShapedCurve(), part0);
}

TEST (TransientView, WithoutASceneItShowsZeroAndIgnoresPresses)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    rig.model.scene.setValue (0, PartRow::tAttack, 60.0f);
    rig.model.withScene = false;
    rig.view.refresh();
    EXPECT_EQ (rig.view.getShownAttack(), 0.0f);
    EXPECT_EQ (rig.view.getShownSustain(), 0.0f);
    EXPECT_FALSE (rig.view.getResetPill().isEnabled());
    rig.model.takeCalls();

    const auto attack = rig.view.handlePosition (TransientView::attackHandle);
    uitest::drag (rig.view, attack, attack + juce::Point<float> (0.0f, -20.0f));
    uitest::doubleClick (rig.view, attack);
    // Calls the handler directly, past the disabled state of the pill, so the handler itself has
    // to do nothing without a scene.
    rig.view.getResetPill().onClick();
    EXPECT_TRUE (rig.model.takeCalls().empty());
    EXPECT_EQ (rig.view.getDragHandle(), TransientView::noHandle);
    EXPECT_EQ (rig.model.scene.values[0][(size_t) PartRow::tAttack].load(), 60.0f);
}

TEST (TransientView, TheResetPillIsEnabledOnlyPastTheTolerance)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    struct Case { float attack, sustain; bool enabled; };
    // The tolerance includes its limit on both sides of zero: 0.02 leaves the pill disabled, 0.021
    // enables it, and one value past it is enough.
    const Case cases[] = { { 0.0f, 0.0f, false }, { 0.02f, -0.02f, false }, { 0.021f, 0.0f, true },
                           { 0.0f, -0.03f, true }, { -0.02f, 0.02f, false }, { 60.0f, -40.0f, true } };
    for (const auto& c : cases)
    {
        rig.set (c.attack, c.sustain);
        EXPECT_EQ (rig.view.getResetPill().isEnabled(), c.enabled) << c.attack << " " << c.sustain;
    }
}

TEST (TransientView, DragsMoveByWholePixelsWithinTheRangeAsOneStep)
{
    SKIP_WITHOUT_DISPLAY();
    // Negative dy is upward and raises the value by 1 per whole pixel, or 0.25 with Shift: 10 px
    // up gives 10 or 2.5. A move of 12.4 px counts as 12, and results are clamped, so 95 + 10 ends
    // at 100.
    struct Case { const char* name; int handle; int row; float start; float dy; int keys; float expected; };
    const Case cases[] = {
        { "attack up stops at 100", TransientView::attackHandle, PartRow::tAttack, 95.0f, -10.0f, uitest::noKeys, 100.0f },
        { "attack up with Shift", TransientView::attackHandle, PartRow::tAttack, 0.0f, -10.0f, uitest::shift, 2.5f },
        { "sustain down", TransientView::sustainHandle, PartRow::tSustain, 0.0f, 12.4f, uitest::noKeys, -12.0f },
        { "sustain down stops at -100", TransientView::sustainHandle, PartRow::tSustain, -95.0f, 30.0f, uitest::noKeys, -100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.model.scene.setValue (0, c.row, c.start);
        rig.view.refresh();
        rig.model.takeCalls();
        const auto from = rig.view.handlePosition (c.handle);
        ASSERT_EQ (rig.view.handleAt (from), c.handle);
        uitest::drag (rig.view, from, from + juce::Point<float> (0.0f, c.dy), c.keys);
        EXPECT_FLOAT_EQ (rig.value (c.row), c.expected);
        // The whole drag makes one undo entry, and the gesture's begin and end must enclose all
        // other calls to the model.
        EXPECT_EQ (rig.steps(), 1u);
        const auto calls = rig.model.takeCalls();
        EXPECT_EQ (calls.front(), "beginPartParamGesture 0 " + std::to_string (c.row));
        EXPECT_EQ (calls.back(), "endPartParamGesture 0 " + std::to_string (c.row));
        EXPECT_EQ (rig.view.getShownAttack(), rig.value (PartRow::tAttack));  // the curve follows the drag
        EXPECT_EQ (rig.view.getShownSustain(), rig.value (PartRow::tSustain));
    }
}

TEST (TransientView, TheSustainHandleWinsOnlyWhenStrictlyNearer)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (60, 80);  // a tiny plot: both handles within 13 px of the point between them
    const auto a = rig.view.handlePosition (TransientView::attackHandle);
    const auto s = rig.view.handlePosition (TransientView::sustainHandle);
    // A handle reaches 13 px, so at less than 26 px apart the midpoint is within reach of both and
    // the tie can be tested.
    ASSERT_LT (a.getDistanceFrom (s), 26.0f);
    const auto middle = (a + s) / 2.0f;
    const auto towardSustain = (s - a) * 0.05f;
    struct Case { const char* name; juce::Point<float> at; int handle; };
    const Case cases[] = {
        { "equally near", middle, TransientView::attackHandle },
        { "sustain nearer", middle + towardSustain, TransientView::sustainHandle },
        { "attack nearer", middle - towardSustain, TransientView::attackHandle },
        { "on sustain", s, TransientView::sustainHandle },
        { "far", { 55.0f, 5.0f }, TransientView::noHandle },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rig.view.handleAt (c.at), c.handle) << c.name;

    Rig wide;
    struct Reach { float distance; int handle; };
    const auto sustain = wide.view.handlePosition (TransientView::sustainHandle);
    // The reach is exclusive: 12.9 px still hits, 13 px misses.
    for (const auto& r : { Reach { 12.9f, TransientView::sustainHandle }, Reach { 13.0f, TransientView::noHandle } })
        EXPECT_EQ (wide.view.handleAt (sustain + juce::Point<float> (0.0f, r.distance)), r.handle) << r.distance;
}

TEST (TransientView, HandlesSitOnTheShapedPeakAndAt150Ms)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;  // plot 388 x 146 from (16, 34)
    const auto& curve = rig.view.getShapedCurve();
    const auto attack = rig.view.handlePosition (TransientView::attackHandle);
    EXPECT_NEAR (attack.x, 16.0f + 388.0f * (11.0f * 24.0f / 48000.0f) / 0.3f, 1e-3f);
    // The plot spans 54 dB, from -48 at the bottom to +6 at the top. The neutral peak of -5.359 dB
    // lies 0.79 of the way up, at y = 34 + 146 * 0.21 = 64.7.
    EXPECT_NEAR (attack.y, 34.0f + 146.0f * (1.0f - (curve[11] + 48.0f) / 54.0f), 1e-3f);
    const auto sustain = rig.view.handlePosition (TransientView::sustainHandle);
    EXPECT_NEAR (sustain.x, 16.0f + 388.0f * 0.5f, 1e-3f);
    EXPECT_NEAR (sustain.y, 34.0f + 146.0f * (1.0f - (curve[300] + 48.0f) / 54.0f), 1e-3f);
    // Levels outside −48..+6 dB stay on the plot's edges.
    EXPECT_FLOAT_EQ (rig.view.pointFor (0, 20.0f).y, 34.0f);
    EXPECT_FLOAT_EQ (rig.view.pointFor (0, -90.0f).y, 180.0f);
}

TEST (TransientView, DoubleClickAndResetAreOneStepEach)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    rig.set (60.0f, -40.0f);
    uitest::doubleClick (rig.view, rig.view.handlePosition (TransientView::sustainHandle));
    EXPECT_EQ (rig.value (PartRow::tSustain), 0.0f);
    EXPECT_EQ (rig.value (PartRow::tAttack), 60.0f);
    EXPECT_EQ (rig.steps(), 1u);
    EXPECT_EQ (rig.view.getShownSustain(), 0.0f);

    // The clock moves on and sustain is put back by a direct write, which adds no step. The second
    // entry is therefore the reset's alone, although it is a reset of both values.
    rig.now += 5000.0;
    rig.model.scene.setValue (0, PartRow::tSustain, -40.0f);
    rig.view.refresh();
    rig.view.getResetPill().onClick();
    EXPECT_EQ (rig.value (PartRow::tAttack), 0.0f);
    EXPECT_EQ (rig.value (PartRow::tSustain), 0.0f);
    ASSERT_EQ (rig.steps(), 2u);
    EXPECT_EQ (rig.model.history.getEntries().back().name, "Reset transients");
    EXPECT_FALSE (rig.view.getResetPill().isEnabled());
    EXPECT_EQ (rig.view.getShapedCurve(), rig.view.getUntouchedCurve());
}

TEST (TransientView, PollsOnlyWhileVisible)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig;
    rig.view.setVisible (false);
    EXPECT_FALSE (rig.view.isTimerRunning());
    // Changed while hidden, so becoming visible has to read it at once; no message loop runs
    // before the checks that follow.
    rig.model.scene.setValue (0, PartRow::tAttack, 30.0f);
    rig.view.setVisible (true);
    EXPECT_TRUE (rig.view.isTimerRunning());
    EXPECT_EQ (rig.view.getTimerInterval(), 50);
    EXPECT_EQ (rig.view.getShownAttack(), 30.0f);
    rig.model.scene.setValue (0, PartRow::tAttack, -30.0f);
    // Nothing calls refresh here, so the running timer has to pick up the change.
    EXPECT_TRUE (frametest::pumpUntil ([&rig] { return rig.view.getShownAttack() == -30.0f; }, 2000));
    rig.view.setVisible (false);
    EXPECT_FALSE (rig.view.isTimerRunning());
}

// Writes a picture per case for viewing by eye; only the file's existence is checked, not its
// pixels.
TEST (TransientView, Pictures)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; float attack, sustain; bool hover; };
    const Case cases[] = { { "transients-neutral", 0.0f, 0.0f, false }, { "transients-60-minus-40", 60.0f, -40.0f, true } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.set (c.attack, c.sustain);
        if (c.hover)
            uitest::mouseMove (rig.view, rig.view.handlePosition (TransientView::attackHandle));
        EXPECT_TRUE (uitest::paintToPng (rig.view, c.name).existsAsFile());
    }
}

} // namespace
