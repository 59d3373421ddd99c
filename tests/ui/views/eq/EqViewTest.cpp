/*
 * Drives the EQ graph with synthetic mouse, wheel and key events and checks what it stores,
 * selects, draws and reports. Each Rig ties a view to its own fake model, so an edit runs from the
 * event through the view into the model and its undo history, and is read back from there. Time is
 * a shared fake clock that moves only in Rig::ticks, which also calls the view's timer callback by
 * hand, so spectrum holds and falls are exact. Feeding the analyser appends samples to the model,
 * and the next tick picks them up. The geometry tests fix the scales that the drag and click tests
 * then use to work out their expected values.
 */
#include "ui/views/eq/EqView.h"

#include "rooms/EqResponse.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/ViewClock.h"
#include "ui/views/eq/EqValueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace
{
using rev::EqBand;
using rev::EqRole;
using rev::EqType;
using rev::ui::EqView;

constexpr int kWidth = 720;   // plot 666 px wide
constexpr int kHeight = 300;  // plot 244 px high
constexpr double kRate = 48000.0;
// Feeding this many samples per tick matches real time, 48000 * 0.033 = 1584. At 48 samples per
// period that is 33 whole periods.
constexpr int kTickSamples = 1584;  // 33 ms at 48 kHz: a whole number of 1 kHz periods

// Global because the clock function reads it without a capture. SetUp resets it, so one test's
// ticks do not carry over into the next.
double testNowMs = 0.0;

EqBand band (EqType type, float hz, float gainDb = 0.0f, float q = 1.0f, int slope = 24, int role = EqRole::none)
{
    auto b = rev::usedBand (type, hz, gainDb, q, slope);
    b.role = role;
    return b;
}

// Fills the slots from 0 in the order given and leaves the rest unused. The list must not hold
// more bands than an EQ has slots, as the copy does not check.
rev::Eq eqOf (std::initializer_list<EqBand> used)
{
    rev::Eq eq {};
    std::copy (used.begin(), used.end(), eq.begin());
    return eq;
}

int usedCount (const rev::Eq& eq)
{
    return (int) std::count_if (eq.begin(), eq.end(), [] (const EqBand& b) { return b.used; });
}

/** The graph at the sizes the room panel gives it in the normal layout (which the letterbox layout
    scales) and in the wide one. */
void expectLegibleInEveryLayout (rev::ui::EqView& view, const std::string& what)
{
    // The bounds are restored at the end, so the caller can go on using the view at its own size.
    const auto bounds = view.getBounds();
    for (const auto& [layout, size] : { std::pair<const char*, juce::Point<int>> { "normal and letterbox", { 660, 200 } },
                                        std::pair<const char*, juce::Point<int>> { "wide", { 448, 282 } } })
    {
        view.setSize (size.x, size.y);
        uitest::expectLegibleLayout (view, what + ", " + layout);
    }
    view.setBounds (bounds);
}

/** A view on a FakeModel whose part 0 holds `eq` in the view's EQ. */
struct Rig
{
    // The parameter hides the member of the same name, so the view gets the right value although
    // the member is set after it. onChange is attached last, so the loading done by setPart and
    // setSimple does not count as a change.
    Rig (int which, const rev::Eq& eq = {}, int width = kWidth, int height = kHeight, bool simple = false)
        : view (model, which), which (which)
    {
        if (which == 0)
            model.scene.setRoomEq (0, eq);
        else
            model.scene.setPartEq (0, eq);
        view.setSize (width, height);
        view.setPart (0);
        view.setSimple (simple);
        view.onChange = [this] { ++changes; };
    }

    // Reads the model, not the view, so a test sees what was really stored. view.getBands() is the
    // other side of the comparison.
    rev::Eq stored() { return model.getEq (0, static_cast<rev::WhichEq> (which)); }
    size_t steps() const { return model.history.getEntries().size(); }
    float plotWidth() const { return view.plotArea().getWidth(); }
    float plotHeight() const { return view.plotArea().getHeight(); }
    juce::Point<float> at (float hz, float gainDb) const { return { view.xForFrequency (hz), view.yForGain (gainDb) }; }
    juce::Point<float> handleOf (int slot) const { return view.handlePoint (view.getBands()[(size_t) slot]); }

    /** `count` timer ticks 33 ms apart, calling `feed` before each when given. */
    void ticks (int count, const std::function<void()>& feed = {})
    {
        // The feed runs first, then the clock moves, then the view's tick. New samples are thus
        // seen by the same tick, and 12 ticks are 396 ms.
        for (int i = 0; i < count; ++i)
        {
            if (feed)
                feed();
            testNowMs += EqView::kTickMs;
            view.timerCallback();
        }
    }

    /** Appends `count` samples of `signal` (of the sample index) to what the analyser has written. */
    void feed (int count, const std::function<float (double)>& signal)
    {
        if (! model.analyserSignal)
            model.analyserSignal.emplace();
        // The sample index is the length written so far, so a signal continues across calls
        // without a jump in phase that would spread into other columns.
        auto& written = *model.analyserSignal;
        for (int i = 0; i < count; ++i)
            written.push_back (signal ((double) written.size()));
    }

    void feedSine (float dbfs, int count)
    {
        // Decibels relative to a peak of 1: -20 dB gives 0.1. The tone is fixed at 1 kHz.
        const float amplitude = std::pow (10.0f, dbfs / 20.0f);
        feed (count, [amplitude] (double n) {
            return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / kRate);
        });
    }

    std::function<void()> sineEachTick (float dbfs)
    {
        return [this, dbfs] { feedSine (dbfs, kTickSamples); };
    }

    // Loudest displayed level in dB over the columns. loudestColumn gives the index of the same
    // maximum, the first one if several are equal.
    float loudest() const { return *std::max_element (view.getLevels().begin(), view.getLevels().end()); }
    size_t loudestColumn() const
    {
        const auto& levels = view.getLevels();
        return (size_t) std::distance (levels.begin(), std::max_element (levels.begin(), levels.end()));
    }

    // The model is declared before the view, so it is built first and destroyed last, as the view
    // works on it throughout.
    uitest::FakeModel model;
    EqView view;
    int which;
    int changes = 0;
};

/** Closes the call-out boxes (the band type picker) open on `view`, as a click elsewhere does. */
void closePopups (juce::Component& view)
{
    // The view has no parent here, so its box is its own child. It is searched for again on each
    // call because the box is deleted while the loop runs and a kept pointer would dangle.
    const auto open = [&view] {
        for (auto* child : view.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                return box;
        return static_cast<juce::CallOutBox*> (nullptr);
    };
    if (auto* box = open())
        box->dismiss();
    EXPECT_TRUE (frametest::pumpUntil ([&open] { return open() == nullptr; }));
}

struct EqViewTest : ::testing::Test
{
    void SetUp() override
    {
        // Any fixed start will do, since the tests only depend on differences. TearDown must take
        // the function out again, or later tests would run on a clock that stands still.
        testNowMs = 10000.0;
        rev::ui::ViewClock::setForTesting ([] { return testNowMs; });
    }
    void TearDown() override { rev::ui::ViewClock::setForTesting ({}); }
};

// ---- texts and geometry -----------------------------------------------------------------------

TEST (EqValueText, WritesFrequenciesToneValuesAndReadouts)
{
    struct FrequencyCase { float hz; const char* text; };
    // Below 1000 the value is rounded to whole Hz (999.4 gives 999). From there it is in kHz with
    // at most two decimals and no trailing zeros, so 1234 gives 1.23 and 1500 gives 1.5.
    const FrequencyCase frequencies[] = { { 1000.0f, "1 kHz" },     { 1500.0f, "1.5 kHz" }, { 12500.0f, "12.5 kHz" },
                                          { 20000.0f, "20 kHz" },   { 250.0f, "250 Hz" },   { 1234.0f, "1.23 kHz" },
                                          { 999.4f, "999 Hz" },     { 20.0f, "20 Hz" } };
    for (const auto& c : frequencies)
        EXPECT_EQ (rev::ui::frequencyText (c.hz), juce::String (c.text)) << c.hz;

    const auto minus = rev::ui::minusSign();
    struct ToneCase { int role; float value; juce::String text; };
    // The cuts read Off at and near the ends of the range: 20.2 Hz for the low cut and 19800 Hz
    // for the high cut. A shelf that rounds to zero loses its sign, so 0.04 and -0.04 both read 0
    // dB.
    const ToneCase tones[] = {
        { EqRole::lowCut, 20.2f, "Off" },       { EqRole::lowCut, 20.0f, "Off" },       { EqRole::lowCut, 120.0f, "120 Hz" },
        { EqRole::highCut, 19800.0f, "Off" },   { EqRole::highCut, 12000.0f, "12 kHz" },
        { EqRole::lowShelf, 3.5f, "+3.5 dB" },  { EqRole::highShelf, -3.5f, minus + "3.5 dB" },
        { EqRole::lowShelf, 0.04f, "0 dB" },    { EqRole::highShelf, -0.04f, "0 dB" },
    };
    for (const auto& c : tones)
        EXPECT_EQ (rev::ui::toneValueText (c.role, c.value), c.text) << c.role << " " << c.value;
    EXPECT_EQ (minus, juce::String::charToString ((juce::juce_wchar) 0x2212));

    struct ReadoutCase { EqBand band; juce::String text; };
    // Readouts always carry one decimal for the gain, -4.26 becoming 4.3 after the minus sign. The
    // cuts leave the gain out, even where the band holds one, as the low cut does with 5 dB.
    const ReadoutCase readouts[] = {
        { band (EqType::bell, 1500.0f, 3.0f), "Bell  1.5 kHz  +3.0 dB" },
        { band (EqType::lowShelf, 200.0f, -4.26f), "Low shelf  200 Hz  " + minus + "4.3 dB" },
        { band (EqType::bell, 800.0f, 0.04f), "Bell  800 Hz  0.0 dB" },
        { band (EqType::lowCut, 60.0f, 5.0f), "Low cut  60 Hz" },
        { band (EqType::highCut, 12000.0f), "High cut  12 kHz" },
    };
    for (const auto& c : readouts)
        EXPECT_EQ (rev::ui::bandReadoutText (c.band), c.text);
}

TEST_F (EqViewTest, MapsFrequencyAndGainOntoThePlot)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (0);
    // The plot is the view less its margins: 720 - 14 on the left - 40 on the right = 666, and 300
    // - 32 above - 24 below = 244. There is one spectrum column per pixel of width.
    const float w = 666.0f, h = 244.0f;
    EXPECT_EQ (rig.view.plotArea(), juce::Rectangle<float> (14.0f, 32.0f, w, h));
    EXPECT_EQ (rig.view.getLevels().size(), 666u);

    struct XCase { float hz, x; };
    // The axis is logarithmic over three decades from 20 Hz to 20 kHz, so the middle is sqrt(20 *
    // 20000) = 632.4555 Hz. Frequencies beyond the ends are drawn at the edges.
    const XCase xs[] = { { 20.0f, 14.0f }, { 5.0f, 14.0f }, { 20000.0f, 14.0f + w }, { 40000.0f, 14.0f + w },
                         { 632.4555f, 14.0f + w / 2.0f } };
    for (const auto& c : xs)
        EXPECT_NEAR (rig.view.xForFrequency (c.hz), c.x, 1e-3) << c.hz;
    EXPECT_NEAR (rig.view.frequencyAtX (14.0f + w), 20000.0f, 0.05f);
    EXPECT_NEAR (rig.view.frequencyAtX (0.0f), 20.0f, 1e-4);
    EXPECT_NEAR (rig.view.frequencyAtX (2000.0f), 20000.0f, 0.05f);

    struct YCase { float gain, y; };
    // 24 dB lies 0.46 of the plot height from the centre line, about 112 px here. Larger gains
    // stop at 1.08 times that distance, so 60 dB is drawn just beyond the 24 dB line.
    const YCase ys[] = { { 0.0f, 32.0f + h / 2.0f },
                         { 24.0f, 32.0f + h / 2.0f - 0.46f * h },
                         { -24.0f, 32.0f + h / 2.0f + 0.46f * h },
                         { 60.0f, 32.0f + h / 2.0f - 0.46f * h * 1.08f },
                         { -60.0f, 32.0f + h / 2.0f + 0.46f * h * 1.08f } };
    for (const auto& c : ys)
        EXPECT_NEAR (rig.view.yForGain (c.gain), c.y, 1e-3) << c.gain;
    // A quarter of the height below the top is also a quarter above the centre, so the gain is
    // 0.25 / 0.46 * 24 = 13.04 dB.
    EXPECT_NEAR (rig.view.gainAtY (32.0f + 0.25f * h), 0.25f / 0.46f * 24.0f, 1e-3);

    // The resting points of the tone roles, per EQ.
    Rig part (1);
    struct RestCase { Rig* rig; int role; float x; };
    // The two EQs rest their shelves at different frequencies, 300 and 4000 Hz against 150 and
    // 8000 Hz. Both rigs are the same size, so one view's scale serves for both.
    const RestCase rests[] = { { &rig, EqRole::lowCut, 14.0f },
                               { &rig, EqRole::highCut, 14.0f + w },
                               { &rig, EqRole::lowShelf, rig.view.xForFrequency (300.0f) },
                               { &rig, EqRole::highShelf, rig.view.xForFrequency (4000.0f) },
                               { &part, EqRole::lowShelf, rig.view.xForFrequency (150.0f) },
                               { &part, EqRole::highShelf, rig.view.xForFrequency (8000.0f) } };
    for (const auto& c : rests)
    {
        EXPECT_NEAR (c.rig->view.bandPoint (c.role).x, c.x, 1e-3) << c.role;
        EXPECT_NEAR (c.rig->view.bandPoint (c.role).y, 32.0f + h / 2.0f, 1e-3) << c.role;
    }

    // A narrow graph still has eight columns.
    Rig narrow (0, {}, 40, 100);
    EXPECT_EQ (narrow.view.getLevels().size(), 8u);
}

// ---- advanced mode ----------------------------------------------------------------------------

TEST_F (EqViewTest, AClickOnEmptyPlotAddsTheBandThatFitsWhereItLands)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; float hz; float heightShare; EqType type; float freq; float gain; };
    // Near the ends of the range a click adds a cut at a fixed 60 Hz or 12 kHz rather than at the
    // pointer. In between it adds a Bell at the pointer: 0.01 of the height from the top would be
    // 0.49 / 0.46 * 24 = 25.6 dB and is held at 24.
    const Case cases[] = {
        { "below 35 Hz", 25.0f, 0.5f, EqType::lowCut, 60.0f, 0.0f },
        { "above 15 kHz", 16000.0f, 0.5f, EqType::highCut, 12000.0f, 0.0f },
        { "a bell from the height", 1000.0f, 0.25f, EqType::bell, 1000.0f, 0.25f / 0.46f * 24.0f },
        { "a bell clamped to 24 dB", 1000.0f, 0.01f, EqType::bell, 1000.0f, 24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (0);
        const juce::Point<float> p { rig.view.xForFrequency (c.hz), 32.0f + c.heightShare * rig.plotHeight() };
        uitest::click (rig.view, p);
        const auto added = rig.stored()[0];
        EXPECT_TRUE (added.used);
        EXPECT_EQ (added.type, c.type);
        EXPECT_NEAR (added.freq, c.freq, 0.5f);
        EXPECT_NEAR (added.gain, c.gain, 1e-3f);
        EXPECT_FLOAT_EQ (added.q, 1.0f);
        EXPECT_EQ (added.slope, 24);
        EXPECT_EQ (rig.view.getSelectedBand(), 0);
        // Press and release together make one undo step, so a single undo takes the new band away.
        EXPECT_EQ (rig.steps(), 1u);
        EXPECT_GE (rig.changes, 1);
    }

    // The press that adds a Bell drags it too, in one undo step.
    Rig rig (0);
    const juce::Point<float> p { rig.view.xForFrequency (1000.0f), 32.0f + 0.25f * rig.plotHeight() };
    // A tenth of the width is a factor of 1000^0.1, about 2, so the band ends near 1995 Hz. The
    // move is level, so the gain stays at the 13.04 dB of the press.
    uitest::drag (rig.view, p, p + juce::Point<float> (0.1f * rig.plotWidth(), 0.0f));
    EXPECT_NEAR (rig.stored()[0].freq, 1000.0f * std::pow (1000.0f, 0.1f), 1.0f);
    EXPECT_NEAR (rig.stored()[0].gain, 13.04f, 0.01f);
    EXPECT_EQ (rig.steps(), 1u);
    EXPECT_EQ (usedCount (rig.stored()), 1);
}

TEST_F (EqViewTest, AddBandAtGivesEachTypeItsDefaults)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { EqType type; float gain; float q; };
    // The height counts for Bell and the shelves, which take the 6 dB asked for. The cuts get 0 dB
    // and the Band cut -36 dB wherever the point lies.
    const Case cases[] = { { EqType::bell, 6.0f, 1.0f },        { EqType::lowShelf, 6.0f, 0.7071f },
                           { EqType::highShelf, 6.0f, 0.7071f }, { EqType::lowCut, 0.0f, 1.0f },
                           { EqType::highCut, 0.0f, 1.0f },      { EqType::bandCut, -36.0f, 0.7f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        Rig rig (1);
        EXPECT_EQ (rig.view.addBandAt (c.type, true, rig.at (20.0f, 6.0f)), 0);
        const auto added = rig.stored()[0];
        EXPECT_EQ (added.type, c.type);
        EXPECT_NEAR (added.freq, 20.0f, 0.01f);  // as taken, even for the cuts
        EXPECT_NEAR (added.gain, c.gain, 1e-3f);
        EXPECT_FLOAT_EQ (added.q, c.q);
        EXPECT_EQ (added.slope, 24);
    }
}

TEST_F (EqViewTest, DraggingAHandleFollowsFrequencyAndGainWithinEachTypesLimits)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        EqBand start;
        // Moves are given as shares of the plot so that the expected values follow from the
        // scales: the full width is a factor of 1000, and the full height is 24 / 0.46, about 52
        // dB.
        float dxShare, dyShare;  // of the plot's width and height; +y is down
        int keys;
        float freq, gain, handleGain;
    };
    // Shift scales the movement to a fifth, so a full width gives 100 * 1000^0.2, about 398 Hz,
    // instead of running into 20 kHz.
    const float shifted = 100.0f * std::pow (1000.0f, 0.2f);
    // For a Band cut the drag counts from the stored gain, not from the handle. Half the height is
    // about 26 dB, so -36 would reach -62 and stops at -60, while the handle stays on the -24
    // line. Cuts ignore vertical movement, and their handle sits at 0 dB whatever gain they hold.
    const Case cases[] = {
        { "one width is a factor of 1000", band (EqType::bell, 20.0f), 1.0f, 0.0f, 0, 20000.0f, 0.0f, 0.0f },
        { "stops at 20 kHz", band (EqType::bell, 100.0f), 1.0f, 0.0f, 0, 20000.0f, 0.0f, 0.0f },
        { "with Shift a fifth of it", band (EqType::bell, 100.0f), 1.0f, 0.0f, uitest::shift, shifted, 0.0f, 0.0f },
        { "Bell stops at +24", band (EqType::bell, 1000.0f), 0.0f, -1.0f, 0, 1000.0f, 24.0f, 24.0f },
        { "Bell stops at -24", band (EqType::bell, 1000.0f), 0.0f, 1.0f, 0, 1000.0f, -24.0f, -24.0f },
        { "Band cut stops at 0", band (EqType::bandCut, 1000.0f, -36.0f), 0.0f, -1.0f, 0, 1000.0f, 0.0f, 0.0f },
        { "Band cut stops at -60, handle on -24", band (EqType::bandCut, 1000.0f, -36.0f), 0.0f, 0.5f, 0, 1000.0f, -60.0f, -24.0f },
        { "Low cut keeps its gain", band (EqType::lowCut, 100.0f, 5.0f), 0.0f, -0.3f, 0, 100.0f, 5.0f, 0.0f },
        { "High cut keeps its gain", band (EqType::highCut, 5000.0f, -3.0f), 0.0f, 0.3f, 0, 5000.0f, -3.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (0, eqOf ({ c.start }));
        const auto from = rig.handleOf (0);
        const juce::Point<float> to = from + juce::Point<float> (c.dxShare * rig.plotWidth(), c.dyShare * rig.plotHeight());
        uitest::drag (rig.view, from, to, c.keys);
        const auto moved = rig.stored()[0];
        EXPECT_NEAR (moved.freq, c.freq, c.freq * 1e-4f);
        EXPECT_NEAR (moved.gain, c.gain, 1e-3f);
        EXPECT_NEAR (rig.handleOf (0).y, rig.view.yForGain (c.handleGain), 1e-3f);
        EXPECT_EQ (rig.view.getSelectedBand(), 0);
        // A vertical drag on a cut leaves the band as it was, and such a drag must not put an
        // empty step into the history.
        EXPECT_EQ (rig.steps(), moved != c.start ? 1u : 0u);
    }
}

TEST_F (EqViewTest, TheWheelStepsSlopesOfCutsAndScalesQOfOtherBands)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        EqBand start;
        std::vector<float> deltas;
        int keys;
        std::vector<int> slopes;  // after each delta, for cuts
        float q;                  // after all deltas, for the others
    };
    // Cuts move one place along 12, 24, 48 per turn and stop at the ends. For other types Q is
    // multiplied by 2^(-2 * delta): 1.0 gives 0.25 and -0.5 gives 2. Shift quarters the turn, so
    // 1.0 gives 2^-0.5 = 0.7071. The result stays within 0.1 and 18: Q 10 would reach 40 and stops
    // at 18.
    const Case cases[] = {
        { "low cut up", band (EqType::lowCut, 100.0f, 0.0f, 1.0f, 12), { 1.0f, 1.0f, 1.0f }, 0, { 24, 48, 48 }, 1.0f },
        { "low cut down", band (EqType::lowCut, 100.0f, 0.0f, 1.0f, 48), { -1.0f, -1.0f, -1.0f }, 0, { 24, 12, 12 }, 1.0f },
        { "high cut ignores a tiny turn", band (EqType::highCut, 8000.0f, 0.0f, 1.0f, 24), { 0.005f }, 0, { 24 }, 1.0f },
        { "bell", band (EqType::bell, 1000.0f, 6.0f), { 1.0f }, 0, {}, 0.25f },
        { "bell with Shift", band (EqType::bell, 1000.0f, 6.0f), { 1.0f }, uitest::shift, {}, 0.70711f },
        { "bell down", band (EqType::bell, 1000.0f, 6.0f), { -0.5f }, 0, {}, 2.0f },
        { "Q stops at 18", band (EqType::bandCut, 1000.0f, -12.0f, 10.0f), { -1.0f }, 0, {}, 18.0f },
        { "Q stops at 0.1", band (EqType::lowShelf, 1000.0f, 6.0f, 0.2f), { 1.0f }, 0, {}, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (0, eqOf ({ c.start }));
        for (size_t i = 0; i < c.deltas.size(); ++i)
        {
            // The handle's position is read again for each turn, so the pointer stays on the band
            // even if the last turn moved it.
            uitest::wheel (rig.view, rig.handleOf (0), c.deltas[i], c.keys);
            if (! c.slopes.empty())
            {
                EXPECT_EQ (rig.stored()[0].slope, c.slopes[i]) << i;
            }
        }
        EXPECT_NEAR (rig.stored()[0].q, c.q, 1e-4f);
        const bool changed = rig.stored()[0] != c.start;
        // A turn that changes nothing, like the tiny one of 0.005, neither selects the band nor
        // takes a step.
        EXPECT_EQ (rig.view.getSelectedBand(), changed ? 0 : -1);
        EXPECT_EQ (rig.steps(), changed ? 1u : 0u);  // quick wheel steps merge into one
    }
}

TEST_F (EqViewTest, DoubleClickAndBackspaceRemoveABandAsOneStep)
{
    SKIP_WITHOUT_DISPLAY();
    const auto eq = eqOf ({ band (EqType::bell, 300.0f, 6.0f), band (EqType::bell, 3000.0f, -6.0f) });
    {
        SCOPED_TRACE ("double click");
        Rig rig (0, eq);
        // A double click also contains presses on the band, yet the history must show a single
        // step, so that one undo brings the band back exactly.
        uitest::doubleClick (rig.view, rig.handleOf (1));
        EXPECT_FALSE (rig.stored()[1].used);
        EXPECT_TRUE (rig.stored()[0].used);
        EXPECT_EQ (rig.view.getSelectedBand(), -1);
        EXPECT_EQ (rig.steps(), 1u);
        rig.model.history.undo (rig.model);
        EXPECT_EQ (rig.stored(), eq);
    }
    struct KeyCase { const char* name; int key; int keys; bool removed; };
    // Only the bare keys remove a band. With a modifier keyPressed returns false, which leaves the
    // key to other components, and the selection stays.
    const KeyCase keys[] = { { "Backspace", juce::KeyPress::backspaceKey, 0, true },
                             { "Delete", juce::KeyPress::deleteKey, 0, true },
                             { "Shift Backspace", juce::KeyPress::backspaceKey, uitest::shift, false },
                             { "Ctrl Delete", juce::KeyPress::deleteKey, uitest::command, false },
                             { "another key", 'x', 0, false } };
    for (const auto& c : keys)
    {
        SCOPED_TRACE (c.name);
        Rig rig (0, eq);
        uitest::click (rig.view, rig.handleOf (0));
        ASSERT_EQ (rig.view.getSelectedBand(), 0);
        EXPECT_EQ (rig.view.keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.keys), 0)), c.removed);
        EXPECT_EQ (! rig.stored()[0].used, c.removed);
        EXPECT_EQ (rig.view.getSelectedBand(), c.removed ? -1 : 0);
        EXPECT_EQ (rig.steps(), c.removed ? 1u : 0u);
    }
    // Nothing selected: the key is left to others.
    Rig rig (0, eq);
    EXPECT_FALSE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (rig.stored(), eq);
}

TEST_F (EqViewTest, SelectionFollowsClicksAndPopupClicksOpenNoStep)
{
    SKIP_WITHOUT_DISPLAY();
    const auto eq = eqOf ({ band (EqType::bell, 300.0f, 6.0f), band (EqType::bell, 3000.0f, -6.0f) });
    Rig rig (0, eq);
    uitest::click (rig.view, rig.handleOf (1), uitest::command);  // a popup click selects only
    EXPECT_EQ (rig.view.getSelectedBand(), 1);
    // Selecting a band reports a change although the EQ is the same, since the selection is part
    // of what listeners show. The popup click on empty plot adds nothing to the count, and the
    // click outside the plot makes it 2 by clearing the selection.
    EXPECT_EQ (rig.changes, 1);
    closePopups (rig.view);  // the type picker it opened would take the next click
    uitest::click (rig.view, rig.at (1000.0f, 10.0f), uitest::command);  // on empty plot: no new band
    EXPECT_EQ (rig.stored(), eq);
    closePopups (rig.view);
    uitest::click (rig.view, { 5.0f, 5.0f });  // outside the plot
    EXPECT_EQ (rig.view.getSelectedBand(), -1);
    EXPECT_EQ (rig.changes, 2);
    EXPECT_EQ (rig.steps(), 0u);
    EXPECT_EQ (rig.stored(), eq);
}

TEST_F (EqViewTest, WithEightBandsAClickOnEmptyPlotChangesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    rev::Eq full {};
    // Fills the slots with Bells an octave apart, 40 Hz up to 5120 Hz, at 0 dB. The click at 1500
    // Hz near the top of the plot is therefore clear of the handles.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = band (EqType::bell, 40.0f * std::pow (2.0f, (float) i), 0.0f);
    Rig rig (0, full);
    uitest::click (rig.view, { rig.view.xForFrequency (1500.0f), 32.0f + 0.1f * rig.plotHeight() });
    EXPECT_EQ (rig.stored(), full);
    EXPECT_EQ (rig.view.getSelectedBand(), -1);
    EXPECT_EQ (rig.steps(), 0u);
    // With no free slot addBandAt returns -1 in place of a slot index.
    EXPECT_EQ (rig.view.addBandAt (EqType::bell, true, rig.at (1000.0f, 0.0f)), -1);
}

TEST_F (EqViewTest, CommitDropsRolesThatNoLongerFitAndRefusesNumbersThatAreNotFinite)
{
    SKIP_WITHOUT_DISPLAY();
    const auto shelf = band (EqType::lowShelf, 150.0f, 3.0f, 0.6f, 12, EqRole::lowShelf);
    Rig rig (1, eqOf ({ shelf }));

    auto retyped = rig.view.getBands();
    // A role is kept only by a used band of the matching type. Slot 0 breaks the type rule and
    // slot 1 the rule about use, so both lose it, while slot 2 keeps its own.
    retyped[0].type = EqType::bell;            // the band list changed its type
    retyped[1] = shelf;
    retyped[1].used = false;                   // a role left on a free slot
    retyped[2] = band (EqType::highCut, 9000.0f, 0.0f, 0.7071f, 12, EqRole::highCut);
    rig.view.commit (retyped);
    const auto stored = rig.stored();
    EXPECT_EQ (stored[0].role, EqRole::none);
    EXPECT_EQ (stored[1].role, EqRole::none);
    EXPECT_EQ (stored[2].role, EqRole::highCut);
    EXPECT_EQ (rig.steps(), 1u);
    EXPECT_EQ (rig.changes, 1);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // One bad number rejects the whole EQ, whether it sits in the gain of a used band or in
        // the Q of slot 3, which is free. Neither the model, the view nor the history may change.
        auto broken = stored;
        broken[0].gain = bad;
        rig.view.commit (broken);
        broken = stored;
        broken[3].q = bad;
        rig.view.commit (broken);
    }
    EXPECT_EQ (rig.stored(), stored);
    EXPECT_EQ (rig.view.getBands(), stored);
    EXPECT_EQ (rig.steps(), 1u);

    // Without a scene the commits still reach the model; no step is taken.
    Rig bare (0);
    // Switched off after the rig has loaded its bands. The click is then seen as a single call on
    // the model, and the band is still added and selected in the view.
    bare.model.withScene = false;
    uitest::click (bare.view, bare.at (1000.0f, 6.0f));
    EXPECT_EQ (bare.model.takeCalls(), (std::vector<std::string> { "setPartEq 0 0" }));
    EXPECT_EQ (bare.view.getSelectedBand(), 0);
    EXPECT_TRUE (bare.model.history.getEntries().empty());
}

// ---- outside changes ---------------------------------------------------------------------------

TEST_F (EqViewTest, OutsideChangesShowWithinATickButNotDuringADrag)
{
    SKIP_WITHOUT_DISPLAY();
    const auto first = eqOf ({ band (EqType::bell, 500.0f, 3.0f) });
    const auto second = eqOf ({ band (EqType::bell, 500.0f, 3.0f), band (EqType::highShelf, 6000.0f, -2.0f) });
    Rig rig (1, first);
    rig.ticks (1);
    EXPECT_EQ (rig.changes, 0);

    // The band list stores a new EQ while the graph is idle.
    rig.model.setPartEq (0, second, rev::WhichEq::part);
    rig.ticks (1);
    EXPECT_EQ (rig.view.getBands(), second);
    EXPECT_EQ (rig.changes, 1);
    rig.ticks (2);
    EXPECT_EQ (rig.changes, 1);

    // The graph's own edit is not read back as an outside change; undo is.
    uitest::drag (rig.view, rig.handleOf (0), rig.handleOf (0) + juce::Point<float> (40.0f, 0.0f));
    // Taken after the drag, because the drag itself reports changes. What matters is that the
    // following tick adds none, as the view already holds what it stored.
    const int afterDrag = rig.changes;
    rig.ticks (1);
    EXPECT_EQ (rig.changes, afterDrag);
    rig.model.history.undo (rig.model);
    rig.ticks (1);
    EXPECT_EQ (rig.view.getBands(), second);
    EXPECT_EQ (rig.changes, afterDrag + 1);
    // Slot 0 is still in use after the undo, so the selection survives the reload.
    EXPECT_EQ (rig.view.getSelectedBand(), 0);

    // While a handle is held, an outside change waits for the release.
    uitest::mouseDown (rig.view, rig.handleOf (1));
    rig.model.setPartEq (0, first, rev::WhichEq::part);
    // Counted after the press, since pressing the handle may itself report a change of selection.
    const int beforeRelease = rig.changes;
    rig.ticks (2);
    EXPECT_EQ (rig.view.getBands(), second);
    EXPECT_EQ (rig.changes, beforeRelease);
    // The release must not write the view's older bands back over the outside change; the tick
    // after it then loads that change.
    uitest::mouseUp (rig.view, rig.handleOf (1));
    rig.ticks (1);
    EXPECT_EQ (rig.view.getBands(), first);
    EXPECT_EQ (rig.changes, beforeRelease + 1);
    EXPECT_EQ (rig.view.getSelectedBand(), -1);  // its slot is no longer used
}

TEST_F (EqViewTest, ShowingThePartOrTheGraphReloadsTheBandsQuietly)
{
    SKIP_WITHOUT_DISPLAY();
    const auto first = eqOf ({ band (EqType::bell, 500.0f, 3.0f) });
    const auto other = eqOf ({ band (EqType::highCut, 9000.0f), band (EqType::bell, 300.0f, -3.0f) });
    Rig rig (0, first);
    rig.model.scene.setRoomEq (2, other);

    rig.view.setVisible (true);
    EXPECT_TRUE (rig.view.isTimerRunning());
    EXPECT_EQ (rig.view.getTimerInterval(), 33);
    rig.view.setVisible (false);
    EXPECT_FALSE (rig.view.isTimerRunning());
    // Changed while the graph is hidden and its timer stopped, so no tick can notice it. Showing
    // the graph has to reload the bands, and it does so without calling onChange.
    rig.model.scene.setRoomEq (0, other);
    rig.view.setVisible (true);
    EXPECT_EQ (rig.view.getBands(), other);
    EXPECT_EQ (rig.changes, 0);

    // A new part: its bands, no selection, no spectrum.
    rig.feedSine (-20.0f, EqView::kFftSize);
    rig.ticks (3);
    uitest::click (rig.view, rig.handleOf (1));
    ASSERT_EQ (rig.view.getSelectedBand(), 1);
    rig.model.scene.setRoomEq (2, first);
    rig.view.setPart (2);
    EXPECT_EQ (rig.view.getPart(), 2);
    EXPECT_EQ (rig.view.getBands(), first);
    EXPECT_EQ (rig.view.getSelectedBand(), -1);
    EXPECT_EQ (rig.loudest(), EqView::kFloorDb);
    EXPECT_EQ (*std::max_element (rig.view.getPeaks().begin(), rig.view.getPeaks().end()), EqView::kFloorDb);
    // The part asked of the analyser follows on the next tick, not in setPart itself.
    rig.ticks (1);
    EXPECT_EQ (rig.model.analyserPart, 2);
}

// ---- simple mode ------------------------------------------------------------------------------

TEST_F (EqViewTest, SimpleModeTonesFreeTheirBandsAtTheNeutralValue)
{
    SKIP_WITHOUT_DISPLAY();
    const auto lowCut = band (EqType::lowCut, 120.0f, 0.0f, 0.7071f, 12, EqRole::lowCut);
    const auto lowShelf = band (EqType::lowShelf, 150.0f, 3.0f, 0.6f, 12, EqRole::lowShelf);
    const auto highCut = band (EqType::highCut, 10000.0f, 0.0f, 0.7071f, 12, EqRole::highCut);
    const auto eq = eqOf ({ lowCut, lowShelf, highCut });

    {
        SCOPED_TRACE ("double click on the low cut");
        Rig rig (1, eq, kWidth, kHeight, true);
        // In simple mode the points belong to roles, not slots, so bandPoint is used in place of
        // handleOf. Once the role's band is freed, its point goes back to the resting place, for
        // the low cut the left edge at 0 dB.
        const auto handle = rig.view.bandPoint (EqRole::lowCut);
        EXPECT_NEAR (handle.x, rig.view.xForFrequency (120.0f), 1e-3f);
        uitest::doubleClick (rig.view, handle);
        EXPECT_FALSE (rig.stored()[0].used);
        EXPECT_EQ (rig.stored()[1], lowShelf);
        EXPECT_EQ (rig.view.bandPoint (EqRole::lowCut), juce::Point<float> (14.0f, rig.view.yForGain (0.0f)));
        EXPECT_EQ (rig.steps(), 1u);
    }
    struct ShelfCase { const char* name; float toDb; bool kept; };
    const ShelfCase shelves[] = { { "within 0.1 dB above 0 snaps to 0", 0.06f, false },
                                  { "within 0.1 dB below 0 snaps to 0", -0.08f, false },
                                  { "0.2 dB keeps its band", 0.2f, true } };
    for (const auto& c : shelves)
    {
        SCOPED_TRACE (c.name);
        Rig rig (1, eq, kWidth, kHeight, true);
        const auto from = rig.view.bandPoint (EqRole::lowShelf);
        // Turns the wanted gain change into pixels: 0.46 * 244 / 24 is about 4.68 px per dB, so
        // going from 3 dB to 0.06 dB takes about 13.75 px downwards.
        const float dy = (3.0f - c.toDb) * 0.46f * rig.plotHeight() / 24.0f;
        uitest::drag (rig.view, from, from + juce::Point<float> (0.0f, dy));
        EXPECT_EQ (rig.stored()[1].used, c.kept);
        if (c.kept)
            EXPECT_NEAR (rig.stored()[1].gain, c.toDb, 1e-3f);
        else
            EXPECT_EQ (rig.view.bandPoint (EqRole::lowShelf), rig.at (150.0f, 0.0f));
        EXPECT_EQ (rig.steps(), 1u);
    }
    {
        SCOPED_TRACE ("high cut dragged past 19800 Hz");
        Rig rig (1, eq, kWidth, kHeight, true);
        const auto from = rig.view.bandPoint (EqRole::highCut);
        // 0.15 of the width is a factor of about 2.8, which takes 10 kHz past 19800 Hz, where the
        // high cut counts as off and its band is freed.
        uitest::drag (rig.view, from, from + juce::Point<float> (0.15f * rig.plotWidth(), 0.0f));
        EXPECT_FALSE (rig.stored()[2].used);
        EXPECT_EQ (rig.view.bandPoint (EqRole::highCut).x, 14.0f + rig.plotWidth());
        EXPECT_EQ (rev::ui::toneValueText (EqRole::highCut, 20000.0f), "Off");
    }
    {
        SCOPED_TRACE ("wheel, keys and popup clicks do nothing");
        Rig rig (1, eq, kWidth, kHeight, true);
        // The plain click on the point also changes nothing, as it does not move it. In advanced
        // mode the same wheel turn and key would act on the band.
        uitest::wheel (rig.view, rig.view.bandPoint (EqRole::lowShelf), 1.0f);
        uitest::click (rig.view, rig.view.bandPoint (EqRole::lowShelf), uitest::command);
        uitest::click (rig.view, rig.view.bandPoint (EqRole::lowShelf));
        EXPECT_FALSE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
        EXPECT_EQ (rig.stored(), eq);
        EXPECT_EQ (rig.steps(), 0u);
    }
}

TEST_F (EqViewTest, SimpleModeClicksOnEmptyPlotSetTheNearestTone)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; float hz; float gain; int role; EqType type; float freq; float value; };
    // Nearness is judged against the resting points of the room EQ. A shelf keeps its resting
    // frequency and takes the gain of the click, so 200 Hz gives 300 Hz at 6 dB. A cut takes the
    // frequency and ignores the height.
    const Case cases[] = {
        { "near the low shelf", 200.0f, 6.0f, EqRole::lowShelf, EqType::lowShelf, 300.0f, 6.0f },
        { "near the high shelf", 3000.0f, -12.0f, EqRole::highShelf, EqType::highShelf, 4000.0f, -12.0f },
        { "near the low cut", 40.0f, 6.0f, EqRole::lowCut, EqType::lowCut, 40.0f, 0.0f },
        { "near the high cut", 16000.0f, 6.0f, EqRole::highCut, EqType::highCut, 16000.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (0, {}, kWidth, kHeight, true);
        uitest::click (rig.view, rig.at (c.hz, c.gain));
        const auto set = rig.stored()[0];
        EXPECT_EQ (set.role, c.role);
        EXPECT_EQ (set.type, c.type);
        EXPECT_NEAR (set.freq, c.freq, c.freq * 1e-4f);
        EXPECT_NEAR (set.gain, c.value, 1e-3f);
        EXPECT_EQ (rig.steps(), 1u);
    }
}

TEST_F (EqViewTest, SimpleModeWithEightBandsAndNoneForTheRoleDoesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    rev::Eq full {};
    // The eight Bells have no role, so no tone has a band of its own and no slot is left for one.
    // A drag, a double click and a click on empty plot must then leave the EQ as it is.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = band (EqType::bell, 40.0f * std::pow (2.0f, (float) i), 2.0f);
    Rig rig (1, full, kWidth, kHeight, true);
    const auto from = rig.view.bandPoint (EqRole::lowCut);
    uitest::drag (rig.view, from, from + juce::Point<float> (100.0f, 0.0f));
    uitest::doubleClick (rig.view, rig.view.bandPoint (EqRole::highShelf));
    uitest::click (rig.view, rig.at (2000.0f, 8.0f));
    EXPECT_EQ (rig.stored(), full);
    EXPECT_EQ (rig.steps(), 0u);
}

TEST_F (EqViewTest, EnteringSimpleModeDeselectsABandWithoutARole)
{
    SKIP_WITHOUT_DISPLAY();
    const auto eq = eqOf ({ band (EqType::bell, 500.0f, 3.0f), band (EqType::lowShelf, 150.0f, 2.0f, 0.6f, 12, EqRole::lowShelf) });
    struct Case { int selected; int after; };
    // The Bell has no role and so no point in simple mode, which is why it is deselected; the
    // shelf keeps its selection. The switch itself does not call onChange.
    for (const auto c : { Case { 0, -1 }, Case { 1, 1 } })
    {
        Rig rig (1, eq);
        uitest::click (rig.view, rig.handleOf (c.selected));
        const int changes = rig.changes;
        rig.view.setSimple (true);
        EXPECT_EQ (rig.view.getSelectedBand(), c.after);
        EXPECT_EQ (rig.changes, changes);
    }
}

TEST_F (EqViewTest, TheHintShowsOnlyInAdvancedModeWithoutBands)
{
    SKIP_WITHOUT_DISPLAY();
    // The hint's strip of the picture, compared between graphs that differ only there.
    const auto hintStrip = [] (Rig& rig) {
        const auto image = uitest::paintAt (rig.view, 1.0f);
        // The strip runs from y 40 to 58, where gains are above about +20 dB. A Bell of -6 dB
        // stays well below it, so the picture with one band can serve as the one without a hint.
        return image.getClippedImage ({ 14, 40, (int) rig.plotWidth(), 18 }).createCopy();
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    Rig empty (0);
    Rig emptySimple (0, {}, kWidth, kHeight, true);
    Rig oneBand (0, eqOf ({ band (EqType::bell, 1000.0f, -6.0f, 4.0f) }));
    const auto withHint = hintStrip (empty);
    EXPECT_TRUE (same (hintStrip (emptySimple), hintStrip (oneBand)));
    EXPECT_FALSE (same (withHint, hintStrip (oneBand)));
}

// ---- live spectrum ----------------------------------------------------------------------------

TEST_F (EqViewTest, TheLoudestColumnSettlesAtMinus36WhateverTheLevel)
{
    SKIP_WITHOUT_DISPLAY();
    for (const float dbfs : { -20.0f, -50.0f })
    {
        SCOPED_TRACE (dbfs);
        Rig rig (0);
        // Fills one whole analysis block first, so that the first tick already has a full block to
        // work on.
        rig.feedSine (dbfs, EqView::kFftSize);
        rig.ticks (20, rig.sineEachTick (dbfs));
        EXPECT_NEAR (rig.loudest(), -36.0f, 0.01f);
        // Column i covers one pixel starting at x = 14 + i, so 14.5 + i is its middle. Near 1 kHz
        // a column is about 10 Hz wide, hence the tolerance of 15 Hz.
        EXPECT_NEAR (rig.view.frequencyAtX (14.5f + (float) rig.loudestColumn()), 1000.0f, 15.0f);
        EXPECT_EQ (rig.model.analyserPart, 0);
        EXPECT_FALSE (rig.model.analyserPartEq);
    }
    // At full scale the offset needed is beyond -30: the column settles higher.
    Rig rig (1);
    rig.feedSine (0.0f, EqView::kFftSize);
    rig.ticks (20, rig.sineEachTick (0.0f));
    EXPECT_GT (rig.loudest(), -34.0f);
    EXPECT_LT (rig.loudest(), -29.5f);
    EXPECT_TRUE (rig.model.analyserPartEq);
}

TEST_F (EqViewTest, TheSpectrumIsLevelledAgainstTheEqsOwnBoost)
{
    SKIP_WITHOUT_DISPLAY();
    // A 12 dB boost where the signal peaks shows the peak 12 dB above the flat EQ's -36, once the
    // following level has fallen (0.2 dB a tick) to the new reference.
    Rig rig (0);
    rig.feedSine (-20.0f, EqView::kFftSize);
    rig.ticks (20, rig.sineEachTick (-20.0f));
    ASSERT_NEAR (rig.loudest(), -36.0f, 0.01f);
    rig.model.setPartEq (0, eqOf ({ band (EqType::bell, 1000.0f, 12.0f, 1.0f) }), rev::WhichEq::room);
    // The level needs 12 / 0.2 = 60 ticks to fall by 12 dB, so 80 leave some to spare.
    rig.ticks (80, rig.sineEachTick (-20.0f));
    // The EQ is evaluated at the middle of the loudest column and not at exactly 1 kHz, so the
    // comparison below can be as tight as 0.01 dB.
    const float eqDb = 20.0f * (float) std::log10 (std::abs (rev::eqResponse (rig.view.getBands(), -1,
        rig.view.frequencyAtX (14.5f + (float) rig.loudestColumn()))));
    EXPECT_NEAR (eqDb, 12.0f, 0.05f);
    EXPECT_NEAR (rig.loudest(), -36.0f + eqDb, 0.01f);
}

TEST_F (EqViewTest, LevelsHold400MsThenFallAndThePeakLineHolds30Ticks)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (0);
    rig.feedSine (-20.0f, EqView::kFftSize);
    rig.ticks (1);  // one fresh block
    const size_t column = rig.loudestColumn();
    const float level = rig.view.getLevels()[column];
    const float peak = rig.view.getPeaks()[column];
    ASSERT_GT (level, -90.0f);
    EXPECT_EQ (peak, level);

    // Ticks 33 ms apart: the level holds while less than 400 ms passed since the fresh block.
    for (int tick = 1; tick <= 40; ++tick)
    {
        rig.ticks (1);
        // Twelve ticks are 396 ms and still hold; the thirteenth, at 429 ms, is the first to fall,
        // by 1.2 dB a tick. The peak line counts ticks instead and loses 0.5 dB a tick from the
        // 31st, so at tick 40 it is 5 dB down.
        const int falling = std::max (0, tick - 12);
        EXPECT_NEAR (rig.view.getLevels()[column], level - 1.2f * (float) falling, 1e-3f) << tick;
        const int peakFalling = std::max (0, tick - 30);
        EXPECT_NEAR (rig.view.getPeaks()[column], peak - 0.5f * (float) peakFalling, 1e-3f) << tick;
    }
}

TEST_F (EqViewTest, NoAnalysisWhileTheAnalyserPositionStaysPut)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (0);
    rig.feedSine (-40.0f, EqView::kFftSize);
    rig.ticks (3);
    const auto before = rig.view.getLevels();
    // A louder signal at the same position is not analysed.
    auto& signal = *rig.model.analyserSignal;
    for (auto& s : signal)
        s *= 30.0f;
    // These ticks end 231 ms after the only fresh block, inside the 400 ms hold, so unchanged
    // levels are expected exactly. With more ticks the fall would set in and blur the result.
    rig.ticks (5);
    EXPECT_EQ (rig.view.getLevels(), before);
    // Once the position moves it is.
    rig.feedSine (-10.0f, 100);
    rig.ticks (1);
    EXPECT_NE (rig.view.getLevels(), before);
}

TEST_F (EqViewTest, ThePartEqSpectrumIsDrawnAtSixTenthsOfTheRoomEqsOpacity)
{
    SKIP_WITHOUT_DISPLAY();
    // How far a pixel moved from the background towards the accent, per channel averaged.
    const auto share = [] (juce::Colour pixel, juce::uint32 accent) {
        // A pixel blended from the background towards the accent at opacity a has moved by the
        // share a in a channel, so the result is the opacity itself. Red and green are averaged,
        // which evens out rounding.
        const juce::Colour back (0xff0f0e0c), tint (accent);
        return ((pixel.getFloatRed() - back.getFloatRed()) / (tint.getFloatRed() - back.getFloatRed())
                + (pixel.getFloatGreen() - back.getFloatGreen()) / (tint.getFloatGreen() - back.getFloatGreen()))
               / 2.0f;
    };
    float shares[2] {};
    for (int which = 0; which < 2; ++which)
    {
        Rig rig (which);
        // The same seed for both EQs gives the same noise and so the same spectrum, leaving the
        // opacity as the difference between the two pictures.
        juce::Random random (7);
        rig.ticks (10, [&] { rig.feed (EqView::kFftSize, [&] (double) { return random.nextFloat() - 0.5f; }); });
        const auto image = uitest::paintAt (rig.view, 1.0f);
        // Low in the filled area, between grid lines, away from the curves.
        const int x = (int) rig.view.xForFrequency (3000.0f);
        const int y = (int) (32.0f + 0.75f * rig.plotHeight());
        // The plot starts at x = 14, so the column of pixel x is x - 14. A level above -70 makes
        // sure there is signal at the place where the pixel is taken.
        ASSERT_GT (rig.view.getLevels()[(size_t) x - 14], -70.0f);
        shares[which] = share (image.getPixelAt (x, y), which == 0 ? 0xfff0a65e : 0xffe9e3d8);
    }
    EXPECT_GT (shares[0], 0.03f);
    EXPECT_NEAR (shares[1] / shares[0], 0.6f, 0.08f);
}

// ---- a graph with no plot height ----------------------------------------------------------------

TEST_F (EqViewTest, AGraphWithNoPlotHeightStoresOnlyFiniteGains)
{
    SKIP_WITHOUT_DISPLAY();
    // At 50 px the view is lower than its 32 + 24 px of margins, so the plot height is zero.
    // Turning a height into a gain would then divide by zero, and a result that is not finite must
    // not reach the model.
    Rig rig (0, eqOf ({ band (EqType::bell, 1000.0f, 0.0f) }), kWidth, 50);
    ASSERT_EQ (rig.plotHeight(), 0.0f);
    const auto handle = rig.handleOf (0);
    uitest::click (rig.view, handle);
    uitest::drag (rig.view, handle, handle + juce::Point<float> (60.0f, 0.0f));
    uitest::wheel (rig.view, rig.handleOf (0), 0.5f);
    uitest::click (rig.view, { 300.0f, 40.0f });
    const auto stored = rig.stored();
    EXPECT_GT (stored[0].freq, 1000.0f);  // the drag went through
    // Half a turn of the wheel is a factor of 2^-1, so Q goes from 1 to 0.5: Q does not depend on
    // the plot height.
    EXPECT_NEAR (stored[0].q, 0.5f, 1e-4f);
    for (const auto& b : stored)
        EXPECT_TRUE (std::isfinite (b.gain) && std::isfinite (b.freq) && std::isfinite (b.q));
    // Nothing is compared here; painting has to get through with a plot of zero height.
    uitest::paintAt (rig.view, 1.0f);
}

TEST_F (EqViewTest, ABandPointOnTheRightEdgeLeavesTheGainLabelsClear)
{
    SKIP_WITHOUT_DISPLAY();
    Rig bare (0, {}, 900, 300);
    // Puts the handles at 20 kHz, on the right edge, at 0 and 12 dB, level with two of the gain
    // labels beside the plot.
    Rig edge (0, eqOf ({ band (EqType::bell, 20000.0f, 0.0f), band (EqType::bell, 20000.0f, 12.0f) }), 900, 300);
    const auto without = uitest::paintAt (bare.view, 1.0f);
    const auto with = uitest::paintAt (edge.view, 1.0f);
    const auto plot = bare.view.plotArea();
    for (const float gain : { 0.0f, 12.0f })
    {
        SCOPED_TRACE (gain);
        // The label's ink: what the bare graph draws right of the plot on that gain's line.
        const int y = juce::roundToInt (bare.view.yForGain (gain));
        int inked = 0, covered = 0;
        for (int x = (int) plot.getRight() + 2; x < without.getWidth(); ++x)
            for (int dy = -6; dy <= 6; ++dy)
            {
                const auto before = without.getPixelAt (x, y + dy);
                // Dark pixels are background and are skipped, so only the label's own strokes are
                // compared. The check on inked guards against a pass with no label there at all.
                if (before.getBrightness() < 0.3f)
                    continue;
                ++inked;
                covered += with.getPixelAt (x, y + dy) != before ? 1 : 0;
            }
        EXPECT_GT (inked, 5) << "the label is drawn";
        EXPECT_EQ (covered, 0) << "the band point lies over the label";
    }
}

// ---- pictures -----------------------------------------------------------------------------------

TEST_F (EqViewTest, Pictures)
{
    SKIP_WITHOUT_DISPLAY();
    {
        Rig rig (0, eqOf ({ band (EqType::lowCut, 60.0f, 0.0f, 1.0f, 24), band (EqType::bell, 250.0f, 4.5f, 1.2f),
                            band (EqType::bell, 2500.0f, -6.0f, 2.0f), band (EqType::highShelf, 8000.0f, 3.0f, 0.7071f) }),
                 1240, 360);
        // A signal with energy across the spectrum: noise with a few tones.
        juce::Random random (3);
        float lowPassed = 0.0f;
        // The smoothed noise keeps its state between calls, so the signal runs on evenly from one
        // feed to the next. The fixed seed gives the same picture on each run.
        const auto music = [&] (double n) {
            lowPassed += 0.05f * (random.nextFloat() - 0.5f - lowPassed);
            const double t = n / kRate;
            return 0.3f * lowPassed + 0.02f * (random.nextFloat() - 0.5f)
                   + 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                   + 0.03f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
        };
        rig.feed (EqView::kFftSize, music);
        rig.ticks (40, [&] { rig.feed (kTickSamples, music); });
        // Selects one band and hovers another, so the picture shows both states at once.
        uitest::click (rig.view, rig.handleOf (2));
        uitest::mouseMove (rig.view, rig.handleOf (1));
        uitest::paintToPng (rig.view, "eq-view-room-advanced");
        expectLegibleInEveryLayout (rig.view, "room EQ, advanced");
    }
    {
        // The Bell has no role, so this shows simple mode with a band that belongs to none of the
        // tones.
        Rig rig (1, eqOf ({ band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 12, EqRole::lowCut),
                            band (EqType::highShelf, 8000.0f, -4.0f, 0.4f, 12, EqRole::highShelf),
                            band (EqType::bell, 900.0f, 2.0f) }),
                 900, 300, true);
        uitest::mouseMove (rig.view, rig.at (200.0f, 7.0f));
        uitest::paintToPng (rig.view, "eq-view-part-simple");
        expectLegibleInEveryLayout (rig.view, "part EQ, simple");
    }
    {
        Rig rig (0);
        uitest::mouseMove (rig.view, rig.at (700.0f, 9.0f));
        uitest::paintToPng (rig.view, "eq-view-room-empty");
        expectLegibleInEveryLayout (rig.view, "room EQ, empty");
    }
}

} // namespace
