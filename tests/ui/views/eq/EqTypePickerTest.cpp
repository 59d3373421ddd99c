/*
 * Checks the band type picker and its small glyphs, first alone and then through the call-out box
 * that a right click on the EQ graph opens. The standalone tests build a picker for a given
 * top-level height and compare row ids, rectangles and hover. The others use a Rig: the click goes
 * to the graph, the picker is found among the window's children, a mouse release on a row makes
 * the choice, and the result is read back from the fake model and its undo history. Boxes close
 * through the message loop, so the tests pump it before they look again. Tests that open a box are
 * skipped where there is no display.
 */
#include "ui/views/eq/EqTypePicker.h"

#include "tests/app/FrameTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/views/eq/EqTypeGlyph.h"
#include "ui/views/eq/EqView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using rev::EqBand;
using rev::EqRole;
using rev::EqType;
using rev::ui::EqTypePicker;
using rev::ui::EqView;

// Builds a band in use with test defaults: 0 dB, Q 1, 24 dB/oct and no role. The role is set
// afterwards because the call to usedBand does not take one.
EqBand band (EqType type, float hz, float gainDb = 0.0f, float q = 1.0f, int slope = 24, int role = EqRole::none)
{
    auto b = rev::usedBand (type, hz, gainDb, q, slope);
    b.role = role;
    return b;
}

// Keeps the picker's own row order, so a comparison with a list checks the order of the rows as
// well as which ones exist.
std::vector<int> idsOf (const EqTypePicker& picker)
{
    std::vector<int> ids;
    for (const auto& row : picker.getRows())
        ids.push_back (row.id);
    return ids;
}

// An id without a row gives an empty rectangle at the origin. Its centre is (0, 0), left of the
// rows, which start at x = 6, so a click aimed there chooses nothing.
juce::Rectangle<int> boundsOf (const EqTypePicker& picker, int id)
{
    for (const auto& row : picker.getRows())
        if (row.id == id)
            return row.bounds;
    return {};
}

/** A window of `height` on screen holding a room EQ graph whose part 0 holds `eq`. */
struct Rig
{
    explicit Rig (const rev::Eq& eq = {}, int height = 818) : view (std::make_unique<EqView> (model, 0))
    {
        // The EQ must be in the model before setPart below, which makes the view read its bands
        // from there.
        model.scene.setRoomEq (0, eq);
        window.setSize (760, height);
        view->setBounds (20, 20, 720, 300);
        window.addAndMakeVisible (*view);
        // The window has to be a real top-level component, since the call-out box is looked for
        // among its direct children. It is 40 px wider than the graph, with 20 px on each side.
        window.addToDesktop (0);
        window.setVisible (true);
        view->setPart (0);
    }

    ~Rig()
    {
        // Dismissing a CallOutBox only posts a message, so the box outlives this call. The loop
        // below runs until it has gone, for 2000 ms at most, while the window and model it may
        // still refer to are alive.
        if (auto* open = box())
            open->dismiss();
        frametest::pumpUntil ([this] { return box() == nullptr; }, 2000);
        window.removeFromDesktop();
    }

    rev::Eq stored() { return model.getEq (0, rev::WhichEq::room); }
    size_t steps() const { return model.history.getEntries().size(); }
    juce::Point<float> at (float hz, float gainDb) const { return { view->xForFrequency (hz), view->yForGain (gainDb) }; }
    juce::Point<float> handleOf (int slot) const { return view->handlePoint (view->getBands()[(size_t) slot]); }

    // Searches anew on each call and returns null once the box is gone, so the tests can use it as
    // the condition to wait for. The window also holds the graph, hence the cast to pick out the
    // box.
    juce::CallOutBox* box() const
    {
        for (auto* child : window.getChildren())
            if (auto* found = dynamic_cast<juce::CallOutBox*> (child))
                return found;
        return nullptr;
    }

    // The picker is a direct child of the box, so it goes away with it. A pointer returned here
    // must not be used after the box has closed.
    EqTypePicker* picker() const
    {
        auto* open = box();
        if (open == nullptr)
            return nullptr;
        for (auto* child : open->getChildren())
            if (auto* found = dynamic_cast<EqTypePicker*> (child))
                return found;
        return nullptr;
    }

    /** A right click (Ctrl-click) on the graph at `position`; returns the picker it opened. */
    EqTypePicker* rightClick (juce::Point<float> position)
    {
        // The picker is looked up after both press and release, so the result is the same
        // whichever of the two opens it.
        uitest::mouseDown (*view, position, uitest::command);
        uitest::mouseUp (*view, position, uitest::command);
        return picker();
    }

    /** Releases the mouse on row `id` of the open picker and lets the box close. */
    void choose (int id)
    {
        // ASSERT_NE returns from the function on failure, which works only in a function returning
        // void. If the row is missing or ignores the release, the box stays open and the wait
        // below fails the test.
        auto* open = picker();
        ASSERT_NE (open, nullptr);
        uitest::mouseUp (*open, boundsOf (*open, id).getCentre().toFloat());
        EXPECT_TRUE (frametest::pumpUntil ([this] { return box() == nullptr; }));
    }

    // Members are destroyed in reverse order: the view goes first, then the window that showed it,
    // then the model the view was built on. Moving the model below the view would break that.
    uitest::FakeModel model;
    juce::Component window;
    std::unique_ptr<EqView> view;
};

// The picker uses the type's numeric value as its row id, so types take 0 to 5. Slopes follow as
// 112, 124 and 148, and the two buttons as 200 and 201.
constexpr int typeRow (EqType type)
{
    return static_cast<int> (type);
}

// ---- geometry and glyphs ----------------------------------------------------------------------

TEST (EqTypePicker, RowHeightAndSizeFollowTheTopLevelHeight)
{
    struct Case
    {
        const char* name;
        int topHeight;
        bool existing;
        EqType type;
        int rowHeight;
        int height;
    };
    // Heights add up from 24 px above the rows, six rows and what follows. Bell at 34 px: 24 + 204
    // + 46 for the buttons = 274. Low cut adds 38 for the slopes, giving 312. A new band has no
    // buttons, only 6 px below the rows: 24 + 6 * 27 + 6 = 192. At a top height of 260 the rows
    // are 26 px, and at 36 they are back at the full 34.
    const Case cases[] = {
        { "tall, existing Bell", 818, true, EqType::bell, 34, 274 },
        { "tall, existing Low cut", 818, true, EqType::lowCut, 34, 312 },
        { "short, new band", 230, false, EqType::bell, 27, 192 },
        { "too short to fit, existing Bell", 260, true, EqType::bell, 26, 226 },
        { "height unknown", 36, true, EqType::bell, 34, 274 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqTypePicker picker (c.type, 24, true, c.existing, c.topHeight);
        EXPECT_EQ (EqTypePicker::rowHeightFor (c.topHeight, c.existing, c.type), c.rowHeight);
        EXPECT_EQ (picker.getWidth(), 232);
        EXPECT_EQ (picker.getHeight(), c.height);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (boundsOf (picker, i), juce::Rectangle<int> (6, 24 + i * c.rowHeight, 220, c.rowHeight));
    }

    // The six rows end at 24 + 6 * 34 = 228. The slope section starts 8 px lower at 236, and the
    // buttons 10 px below its end at 276. Buttons sit 2 px inside their section, so 236 becomes
    // 238 and the height 30 becomes 26.
    EqTypePicker cut (EqType::lowCut, 24, true, true, 818);
    EXPECT_EQ (idsOf (cut), (std::vector<int> { 0, 1, 2, 3, 4, 5, 112, 124, 148, 200, 201 }));
    EXPECT_EQ (boundsOf (cut, 112), juce::Rectangle<int> (6, 238, 70, 26));
    EXPECT_EQ (boundsOf (cut, 124), juce::Rectangle<int> (80, 238, 70, 26));
    EXPECT_EQ (boundsOf (cut, 148), juce::Rectangle<int> (154, 238, 70, 26));
    EXPECT_EQ (cut.getSlopeSection(), juce::Rectangle<int> (6, 236, 220, 30));
    EXPECT_EQ (cut.getButtonSection(), juce::Rectangle<int> (6, 276, 220, 30));
    EXPECT_EQ (boundsOf (cut, 200), juce::Rectangle<int> (6, 278, 107, 26));
    EXPECT_EQ (boundsOf (cut, 201), juce::Rectangle<int> (119, 278, 107, 26));

    // A band still to be added has nothing to toggle or delete, so both sections are empty
    // rectangles and only the type ids remain.
    EqTypePicker added (EqType::bell, 24, true, false, 818);
    EXPECT_EQ (idsOf (added), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_TRUE (added.getSlopeSection().isEmpty());
    EXPECT_TRUE (added.getButtonSection().isEmpty());
}

TEST (EqTypePicker, HoverFollowsThePointer)
{
    EqTypePicker picker (EqType::highCut, 12, true, true, 818);
    // Returns the hovered row's id, not its index, so the slope and button rows report 148 and
    // 201. The point (3, 3) lies outside the rows and gives -1.
    const auto move = [&] (juce::Point<float> at) { uitest::mouseMove (picker, at); return picker.getHoverRow(); };
    EXPECT_EQ (move (boundsOf (picker, 2).getCentre().toFloat()), 2);
    EXPECT_EQ (move (boundsOf (picker, 148).getCentre().toFloat()), 148);
    EXPECT_EQ (move (boundsOf (picker, 201).getCentre().toFloat()), 201);
    EXPECT_EQ (move ({ 3.0f, 3.0f }), -1);
}

TEST (EqTypeGlyph, PathsFollowTheTypesLevels)
{
    const juce::Rectangle<float> r (0.0f, 0.0f, 40.0f, 20.0f);
    // Collects the points the outline passes through. For a curve that is its third point, as the
    // first two are control points that need not lie on the line.
    const auto ends = [&] (EqType type) {
        const auto path = rev::ui::eqTypeGlyphPath (type, r);
        std::vector<juce::Point<float>> points;
        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
                points.push_back ({ it.x1, it.y1 });
            else if (it.elementType == juce::Path::Iterator::cubicTo)
                points.push_back ({ it.x3, it.y3 });
        return points;
    };
    const auto near = [] (juce::Point<float> a, juce::Point<float> b) { return a.getDistanceFrom (b) < 1.0e-4f; };

    // Expected points are fixed shares of the 40 by 20 rectangle: x 4.8 is 0.12 and 20.8 is 0.52
    // of the width, y 17.6 is 0.88 and 3.92 is 0.196 of the height. The low cut rises and then
    // runs flat to the right edge.
    const auto lowCut = ends (EqType::lowCut);
    ASSERT_EQ (lowCut.size(), 3u);
    EXPECT_TRUE (near (lowCut[0], { 4.8f, 17.6f }));
    EXPECT_TRUE (near (lowCut[1], { 20.8f, 3.92f }));
    EXPECT_TRUE (near (lowCut[2], { 40.0f, 3.92f }));

    // The third of five points is the peak, in the middle at x = 20. The path's bounds start at
    // the same 2.4, so no part of the curve overshoots it.
    const auto bell = ends (EqType::bell);
    ASSERT_EQ (bell.size(), 5u);
    EXPECT_TRUE (near (bell[2], { 20.0f, 2.4f }));
    EXPECT_FLOAT_EQ (rev::ui::eqTypeGlyphPath (EqType::bell, r).getBounds().getY(), 2.4f);

    for (int type = 0; type < 6; ++type)
        EXPECT_FALSE (rev::ui::eqTypeGlyphPath (static_cast<EqType> (type), r).isEmpty()) << type;
    // Six is one past the last type and must give an empty path instead of some other type's
    // shape.
    EXPECT_TRUE (rev::ui::eqTypeGlyphPath (static_cast<EqType> (6), r).isEmpty());

    // Type 6 leaves the image untouched.
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so pending drawing has
        // reached the image. The image starts fully transparent, so a single drawn pixel would
        // show in the alpha check.
        juce::Graphics g (image);
        rev::ui::drawEqTypeGlyph (g, static_cast<EqType> (6), juce::Colours::white, r, 1.5f);
    }
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 0);
}

// ---- choices through the call-out box ---------------------------------------------------------

TEST (EqTypePicker, ChoicesChangeTheBandAsOneUndoStepEach)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        std::optional<EqBand> band;  // none: a right click on empty plot
        int choice;
        std::function<void (Rig&, const EqBand&)> check;
    };
    // Compares what a change of type must leave alone. Gain, Q and role are left out because they
    // may change with the type, so the cases check those themselves.
    const auto sameExceptType = [] (const EqBand& before, const EqBand& after) {
        EXPECT_TRUE (after.used);
        EXPECT_EQ (after.on, before.on);
        EXPECT_EQ (after.freq, before.freq);
        EXPECT_EQ (after.slope, before.slope);
    };
    const EqBand bandCut = band (EqType::bandCut, 500.0f, -36.0f, 0.7f);
    const EqBand loudBell = band (EqType::bell, 2000.0f, 6.0f, 8.0f);
    const EqBand lowShelf = band (EqType::lowShelf, 300.0f, 4.0f, 0.5f, 12, EqRole::lowShelf);
    const EqBand lowCut = band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24, EqRole::lowCut);
    const EqBand offBell = [&] { auto b = band (EqType::bell, 700.0f, 3.0f); b.on = false; return b; }();

    // A new type replaces gain and Q that do not suit it rather than clamping them. A Bell may go
    // down to -24 dB, yet a Band cut at -36 becomes a Bell at -12. A Bell at +6 becomes a Band cut
    // at -24, not 0. Q 8 drops to 4 for a Band cut and to 2 for a High shelf, while a Low cut
    // leaves both values as they were.
    const Case cases[] = {
        { "Band cut chosen for a new band", std::nullopt, typeRow (EqType::bandCut),
          [] (Rig& rig, const EqBand& b) {
              EXPECT_EQ (b.type, EqType::bandCut);
              // The frequency comes from the click at 1000 Hz, but the gain does not: the click
              // was at +6 dB and the band gets -36.
              EXPECT_NEAR (b.freq, 1000.0f, 1.0f);
              EXPECT_EQ (b.gain, -36.0f);
              EXPECT_EQ (b.q, 0.7f);
              EXPECT_EQ (rig.view->getSelectedBand(), 0);
          } },
        { "Band cut of -36 dB into a Bell", bandCut, typeRow (EqType::bell),
          [&] (Rig&, const EqBand& b) {
              sameExceptType (bandCut, b);
              EXPECT_EQ (b.type, EqType::bell);
              EXPECT_EQ (b.gain, -12.0f);
          } },
        { "Bell of +6 dB and Q 8 into a Band cut", loudBell, typeRow (EqType::bandCut),
          [&] (Rig&, const EqBand& b) {
              sameExceptType (loudBell, b);
              EXPECT_EQ (b.gain, -24.0f);
              EXPECT_EQ (b.q, 4.0f);
          } },
        { "Bell of Q 8 into a High shelf", loudBell, typeRow (EqType::highShelf),
          [&] (Rig&, const EqBand& b) {
              sameExceptType (loudBell, b);
              EXPECT_EQ (b.gain, 6.0f);
              EXPECT_EQ (b.q, 2.0f);
          } },
        { "Band cut into a Low cut keeps gain and Q", bandCut, typeRow (EqType::lowCut),
          [&] (Rig&, const EqBand& b) {
              sameExceptType (bandCut, b);
              EXPECT_EQ (b.gain, -36.0f);
              EXPECT_EQ (b.q, 0.7f);
          } },
        { "Low shelf holding its role into a Bell", lowShelf, typeRow (EqType::bell),
          [&] (Rig&, const EqBand& b) {
              sameExceptType (lowShelf, b);
              EXPECT_EQ (b.type, EqType::bell);
              // The role belongs to a Low shelf, so it has to go when the band becomes a Bell. The
              // slope case below keeps its role because the type stays the same.
              EXPECT_EQ (b.role, EqRole::none);
          } },
        { "48 dB/oct for a Low cut", lowCut, 148,
          [&] (Rig&, const EqBand& b) {
              EXPECT_EQ (b.slope, 48);
              EXPECT_EQ (b.freq, lowCut.freq);
              EXPECT_EQ (b.role, EqRole::lowCut);
              EXPECT_EQ (b.type, EqType::lowCut);
          } },
        { "toggle of a band that is on", loudBell, EqTypePicker::kToggleId,
          [] (Rig&, const EqBand& b) { EXPECT_FALSE (b.on); } },
        { "toggle of a band that is off", offBell, EqTypePicker::kToggleId,
          [] (Rig&, const EqBand& b) { EXPECT_TRUE (b.on); } },
        { "delete", loudBell, EqTypePicker::kDeleteId,
          [] (Rig& rig, const EqBand& b) {
              EXPECT_EQ (b, EqBand {});
              EXPECT_EQ (rig.view->getSelectedBand(), -1);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The band lands in slot 0 and the other slots stay at their defaults. Without a band the
        // graph is empty, so the right click hits bare plot and the picker offers a new band.
        Rig rig (c.band ? rev::Eq { *c.band } : rev::Eq {});
        auto* picker = rig.rightClick (c.band ? rig.handleOf (0) : rig.at (1000.0f, 6.0f));
        ASSERT_NE (picker, nullptr);
        // 11 rows are six types, three slopes and two buttons; 8 is the same without slopes; 6 is
        // the types alone for a new band.
        EXPECT_EQ (idsOf (*picker).size(), c.band ? (c.band->type == EqType::lowCut ? 11u : 8u) : 6u);
        // Taken after the right click, so the difference below counts only what the choice itself
        // adds.
        const auto stepsBefore = rig.steps();
        rig.choose (c.choice);
        EXPECT_EQ (rig.steps(), stepsBefore + 1);
        c.check (rig, rig.stored()[0]);
        // The view must show the change at once, without waiting for a timer tick to read the
        // model.
        EXPECT_EQ (rig.view->getBands(), rig.stored());
    }
}

TEST (EqTypePicker, TheToggleNamesWhatItWillDo)
{
    // The label is painted; its choice is checked above. Here the label follows the band's state.
    SKIP_WITHOUT_DISPLAY();
    for (const bool on : { true, false })
    {
        auto b = band (EqType::bell, 700.0f, 3.0f);
        b.on = on;
        Rig rig ({ b });
        auto* picker = rig.rightClick (rig.handleOf (0));
        ASSERT_NE (picker, nullptr);
        uitest::paintToPng (*picker, on ? "eq-picker-bell-on" : "eq-picker-bell-off");
    }
}

TEST (EqTypePicker, AReleaseOutsideTheRowsKeepsTheBoxOpen)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig ({ band (EqType::bell, 700.0f, 3.0f) });
    auto* picker = rig.rightClick (rig.handleOf (0));
    ASSERT_NE (picker, nullptr);
    const auto before = rig.stored();
    const auto steps = rig.steps();
    uitest::mouseUp (*picker, { 3.0f, 3.0f });
    // The condition is never true, so the loop runs its full 200 ms. That gives a box that was
    // wrongly told to close the time to do so before the check.
    frametest::pumpUntil ([] { return false; }, 200);
    EXPECT_NE (rig.box(), nullptr);
    EXPECT_EQ (rig.stored(), before);
    EXPECT_EQ (rig.steps(), steps);
}

TEST (EqTypePicker, AChoiceAfterTheGraphIsGoneDoesNothing)
{
    SKIP_WITHOUT_DISPLAY();
    // Covers a change of type, the toggle and delete for an existing band; the block after the
    // loop does the same for a new band.
    for (const int choice : { typeRow (EqType::highShelf), EqTypePicker::kToggleId, EqTypePicker::kDeleteId })
    {
        Rig rig ({ band (EqType::bell, 700.0f, 3.0f) });
        ASSERT_NE (rig.rightClick (rig.handleOf (0)), nullptr);
        const auto before = rig.stored();
        const auto steps = rig.steps();
        // The box belongs to the window, so it stays open when the graph is destroyed. Choosing a
        // row must then close the box without reaching for the view. From here on only the rig's
        // model and window may be used, as at() and handleOf() need the view.
        rig.view.reset();
        rig.choose (choice);
        EXPECT_EQ (rig.stored(), before);
        EXPECT_EQ (rig.steps(), steps);
    }
    Rig rig;
    ASSERT_NE (rig.rightClick (rig.at (1000.0f, 0.0f)), nullptr);
    rig.view.reset();
    rig.choose (typeRow (EqType::bell));
    EXPECT_EQ (rig.stored(), rev::Eq {});
}

TEST (EqTypePicker, Pictures)
{
    SKIP_WITHOUT_DISPLAY();
    {
        Rig rig;
        auto* picker = rig.rightClick (rig.at (1000.0f, 0.0f));
        ASSERT_NE (picker, nullptr);
        // Hovering a row before painting puts the highlight in the picture.
        uitest::mouseMove (*picker, boundsOf (*picker, 2).getCentre().toFloat());
        uitest::paintToPng (*picker, "eq-picker-new-band");
    }
    {
        Rig rig ({ band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24) });
        auto* picker = rig.rightClick (rig.handleOf (0));
        ASSERT_NE (picker, nullptr);
        uitest::mouseMove (*picker, boundsOf (*picker, EqTypePicker::kDeleteId).getCentre().toFloat());
        uitest::paintToPng (*picker, "eq-picker-low-cut");
    }
}

} // namespace
