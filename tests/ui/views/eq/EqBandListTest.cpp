/*
 * Drives the band list with simulated clicks, drags, double clicks and keys, and checks cell
 * geometry, displayed texts, stored bands, selection and undo history. Most tests build a Rig: it
 * puts an Eq into a fake model, shows it in an EqView and attaches the list to that view. Input
 * goes to the list, and the outcome is read back from the model and its history rather than from
 * the screen. Tests that need a real window first check for a display, then call showOnScreen()
 * before sending input.
 */
#include "ui/views/eq/EqBandList.h"

#include "rooms/EqPreset.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/look/LookAndFeel.h"
#include "ui/views/eq/EqPresetPicker.h"
#include "ui/views/eq/EqTypePicker.h"
#include "ui/views/eq/EqView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using rev::EqBand;
using rev::EqType;
using rev::ui::EqBandList;
using rev::ui::EqView;
using Column = EqBandList::Column;

// The UTF-8 bytes of U+2212, the true minus sign. Negative gains are shown with it, while the text
// editor opens with a plain hyphen, so expected strings must pick the right one. fromUTF8 is
// needed because the bytes are not ASCII.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

// The defaults matter to the tests: a band added through the list is compared with band (bell,
// hz), so it must come with 0 dB, a Q of 1 and a slope of 24.
EqBand band (EqType type, float hz, float gainDb = 0.0f, float q = 1.0f, int slope = 24)
{
    return rev::usedBand (type, hz, gainDb, q, slope);
}

// Fills the slots from 0 upwards and leaves the rest value-initialised, so the position in the
// list is also the band index and, with no gaps, the row. The list must not be longer than the Eq,
// as std::copy does not check the room left.
rev::Eq eqOf (std::initializer_list<EqBand> used)
{
    rev::Eq eq {};
    std::copy (used.begin(), used.end(), eq.begin());
    return eq;
}

/** A top-level window in the editor's look and background colour. */
struct Window : juce::Component
{
    Window() { setLookAndFeel (&look); }
    // The look is a member and is destroyed before the Component base, so it must be detached
    // here; JUCE does not allow a look to be deleted while a component still uses it.
    ~Window() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff151412)); }
    rev::ui::LookAndFeel look;
};

/** A window on screen holding a room EQ graph of part 0 holding `eq`, and its band list. */
struct Rig
{
    explicit Rig (const rev::Eq& eq = {}) : view (model, 0), list (view)
    {
        // The Eq is in the model before setPart() and refresh() run, so the view and the list
        // start from it. It goes straight into the scene, and the history is still empty when a
        // test begins.
        model.scene.setRoomEq (0, eq);
        window.setSize (760, 640);
        view.setBounds (20, 20, 720, 300);
        // At 640 px wide all columns fit, the last one ending at 604. Cell coordinates in the
        // tests are relative to this origin, so window coordinates need (20, 330) added.
        list.setBounds (20, 330, 640, 260);
        window.addAndMakeVisible (view);
        window.addAndMakeVisible (list);
        // Keeps the list in step with the view: when the view reports a change, the rows are
        // rebuilt before the repaint.
        view.onChange = [this] { list.refresh(); list.repaint(); };
        view.setPart (0);
        list.refresh();
    }

    // Takes the window off the desktop while its children are still alive. For a Rig that was
    // never shown this does nothing.
    ~Rig() { window.removeFromDesktop(); }

    // Gives the window a native peer, which doubleClickOnScreen() needs. Tests that send events
    // directly to the list can do without it and so run without a display.
    void showOnScreen()
    {
        window.addToDesktop (0);
        window.setVisible (true);
    }

    /** A double click on the list at `at` as the window system sends it, through the window's peer:
        each press reaches whatever lies under the pointer by then. */
    void doubleClickOnScreen (juce::Point<float> at)
    {
        auto* peer = window.getPeer();
        // Fails if showOnScreen() was not called first. ASSERT_NE leaves only this helper, and the
        // calling test goes on.
        ASSERT_NE (peer, nullptr);
        // The peer expects window coordinates. The shape cell of row 0 has its centre at (549, 46)
        // in the list, which becomes (569, 376) here.
        const auto inWindow = at + list.getPosition().toFloat();
        const auto send = [&] (juce::ModifierKeys mods) {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, mods, 0.0f, 0.0f,
                                    juce::Time::currentTimeMillis());
        };
        // Moves the pointer to the spot with no button down, so that the first press arrives where
        // the mouse already is. The presses that follow carry the current time, close enough
        // together to count as a double click.
        send ({});
        for (int press = 0; press < 2; ++press)
        {
            send (juce::ModifierKeys::leftButtonModifier);
            send ({});
        }
    }

    // Reads the model, not the list, so a test sees what was really written.
    rev::Eq stored() { return model.getEq (0, rev::WhichEq::room); }
    // One entry stands for one undo step, so a test can tell a gesture that wrote once from one
    // that wrote several times or not at all.
    size_t steps() const { return model.history.getEntries().size(); }
    juce::Point<float> centreOf (int row, Column column) const { return list.cellBounds (row, column).getCentre().toFloat(); }

    /** Clicks `column` of row `row`, types `text` into the editor that opens and presses Return. */
    void type (int row, Column column, const juce::String& text)
    {
        uitest::click (list, centreOf (row, column));
        ASSERT_TRUE (list.getEditor().isVisible());
        list.getEditor().setText (text, false);
        uitest::pressKey (list.getEditor(), juce::KeyPress::returnKey);
        EXPECT_TRUE (frametest::pumpUntil ([this] { return ! list.getEditor().isVisible(); }));
    }

    // The order of the members is needed: the view is built on the model and the list on the view.
    // Destruction runs backwards, so the list and the view go before the window that holds them,
    // and the model goes last.
    uitest::FakeModel model;
    Window window;
    EqView view;
    EqBandList list;
};

// ---- geometry and texts -----------------------------------------------------------------------

TEST (EqBandList, CellsLieFromTheLeftAndShrinkToTheWidth)
{
    // Two bands give two rows, so the second row can show the row height: row 0 starts at y = 34
    // and row 1 at 34 + 24 = 58.
    Rig rig (eqOf ({ band (EqType::bell, 1000.0f), band (EqType::lowCut, 80.0f) }));
    auto& list = rig.list;
    struct Case { Column column; int x, width; };
    const Case full[] = { { Column::remove, 6, 28 },     { Column::power, 64, 28 }, { Column::type, 98, 170 },
                          { Column::frequency, 280, 104 }, { Column::gain, 384, 110 }, { Column::shape, 494, 110 } };
    for (const auto& c : full)
    {
        SCOPED_TRACE ((int) c.column);
        EXPECT_EQ (list.cellBounds (1, c.column), juce::Rectangle<int> (c.x, 58, c.width, 24));
        EXPECT_EQ (list.cellAt (list.cellBounds (1, c.column).getCentre().toFloat()), (EqBandList::Cell { 1, c.column }));
    }
    // x = 50 falls in the gap between the remove cell, which ends at 34, and the power cell, which
    // starts at 64. The row is still reported there, only without a column. The rows cover y from
    // 34 to 82, so 20 and 90 miss them and give band -1.
    EXPECT_EQ (list.cellAt ({ 50.0f, 40.0f }), (EqBandList::Cell { 0, Column::none })) << "on the number badge";
    EXPECT_EQ (list.cellAt ({ 50.0f, 20.0f }).band, -1) << "above the rows";
    EXPECT_EQ (list.cellAt ({ 50.0f, 90.0f }).band, -1) << "below the rows";

    // At 430 px the gain cell keeps its left edge at 384 and is cut to 430 - 384 = 46. The shape
    // cell would start at 494, beyond the edge, so it is held at 430 with no width instead of a
    // negative one.
    list.setSize (430, 100);
    EXPECT_EQ (list.cellBounds (0, Column::frequency), juce::Rectangle<int> (280, 34, 104, 24));
    EXPECT_EQ (list.cellBounds (0, Column::gain), juce::Rectangle<int> (384, 34, 46, 24));
    EXPECT_EQ (list.cellBounds (0, Column::shape), juce::Rectangle<int> (430, 34, 0, 24));
}

TEST (EqBandList, ValueCellsWriteTheirBand)
{
    struct Case
    {
        const char* name;
        EqBand band;
        Column column;
        const char* caption;
        juce::String value;
    };
    // The edges of rounding: 0.04 dB becomes 0.0 without a plus sign, and -0.06 dB becomes 0.1
    // with a minus. 999.6 Hz rounds to 1000 but stays in Hz, because the unit follows the
    // unrounded value. A Low cut or High cut has no gain and shows an en dash; its shape cell
    // shows the slope instead of a Q.
    const Case cases[] = {
        { "gain just above 0", band (EqType::bell, 1000.0f, 0.04f), Column::gain, "Gain", "0.0 dB" },
        { "gain just below 0", band (EqType::bell, 1000.0f, -0.06f), Column::gain, "Gain", minus + "0.1 dB" },
        { "a boost", band (EqType::lowShelf, 1000.0f, 3.0f), Column::gain, "Gain", "+3.0 dB" },
        { "a Band cut's depth", band (EqType::bandCut, 1000.0f, -36.0f), Column::gain, "Depth", minus + "36.0 dB" },
        { "a cut has no gain", band (EqType::highCut, 1000.0f), Column::gain, "Gain", juce::String::fromUTF8 ("\xe2\x80\x93") },
        { "999.6 Hz", band (EqType::bell, 999.6f), Column::frequency, "", "1000 Hz" },
        { "12 kHz", band (EqType::bell, 12000.0f), Column::frequency, "", "12 kHz" },
        { "1.5 kHz", band (EqType::bell, 1500.0f), Column::frequency, "", "1.5 kHz" },
        { "a cut's slope", band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 48), Column::shape, "Slope", "48 dB/oct" },
        { "a Bell's Q", band (EqType::bell, 80.0f, 0.0f, 0.7071f), Column::shape, "Q", "0.71" },
        { "a shelf's knee", band (EqType::highShelf, 80.0f, 0.0f, 2.0f), Column::shape, "Knee", "2.00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (EqBandList::captionText (c.band, c.column), c.caption);
        EXPECT_EQ (EqBandList::valueText (c.band, c.column), c.value);
    }
}

TEST (EqBandList, ThePresetsPillNamesAPresetEqualToTheEq)
{
    // The pill can also name user presets found on disk, so the folder is emptied first to leave
    // only the built-in presets and the one saved below.
    for (const auto& f : rev::eqPresetFolder().findChildFiles (juce::File::findFiles, false))
        f.deleteFile();
    auto drums = rev::builtInEqPresets()[11].bands;
    // Presets are picked by index, so this stops the test if another preset has moved to that
    // place.
    ASSERT_EQ (rev::builtInEqPresets()[11].name, "Drums");
    std::swap (drums[0], drums[5]);  // slots do not matter
    auto nearlyDrums = drums;
    // The copy was made after the swap, so slot 5 holds the band that was in slot 0. A shift of 1
    // %, such as 100 Hz to 101 Hz, is already enough to lose the name.
    nearlyDrums[5].freq *= 1.01f;
    const auto own = eqOf ({ band (EqType::bell, 777.0f, 2.0f) });
    ASSERT_EQ (rev::saveEqPreset ("Mine", own).outcome, rev::EqPresetSave::Outcome::saved);
    auto offOwn = own;
    // The band stays in its slot with the same values, but a band switched off no longer equals
    // the saved one, so the name "Mine" must not appear.
    offOwn[0].on = false;

    struct Case { const char* name; rev::Eq eq; const char* text; };
    const Case cases[] = {
        { "flat", rev::Eq {}, "Presets" },
        { "a built-in preset in other slots", drums, "Drums" },
        { "1 % off a built-in preset", nearlyDrums, "Presets" },
        { "a user preset", own, "Mine" },
        { "every band off", offOwn, "Presets" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.eq);
        // Runs the layout once more with the current text on the pill, before its 8 px distance
        // from the Add band pill is checked.
        rig.list.resized();
        EXPECT_EQ (rig.list.getPresetsPill().getButtonText(), c.text);
        EXPECT_EQ (rig.list.getPresetsPill().getX(), rig.list.getAddBandPill().getRight() + 8);
    }
    // Removes the preset saved above, so that later tests do not find it.
    for (const auto& f : rev::eqPresetFolder().findChildFiles (juce::File::findFiles, false))
        f.deleteFile();
    rev::userEqPresets (true);
}

// ---- adding and removing ----------------------------------------------------------------------

TEST (EqBandList, AddBandPicksTheFrequencyFurthestFromTheBands)
{
    struct Case { const char* name; std::vector<float> bandsHz; float added; };
    // The expected picks fit distances measured in octaves, not in hertz. Next to 1000 Hz, 60 Hz
    // is about 4.1 octaves away and 10000 Hz only 3.3, so 60 wins. In the last case 4000 Hz wins
    // with its nearest neighbour, 10000 Hz, about 1.3 octaves away.
    const Case cases[] = {
        { "no band", {}, 1000.0f },
        { "1000 Hz", { 1000.0f }, 60.0f },
        { "1000 and 250 Hz", { 1000.0f, 250.0f }, 10000.0f },
        { "1000, 250, 10000 and 60 Hz", { 1000.0f, 250.0f, 10000.0f, 60.0f }, 4000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::Eq eq {};
        // The bands already present are Band cuts at -30 dB, so none of them can be mistaken for
        // the flat Bell that the click adds.
        for (size_t i = 0; i < c.bandsHz.size(); ++i)
            eq[i] = band (EqType::bandCut, c.bandsHz[i], -30.0f);
        Rig rig (eq);
        EXPECT_EQ (rig.list.usedBands().size(), c.bandsHz.size());
        EXPECT_TRUE (rig.list.getAddBandPill().isEnabled());
        uitest::click (rig.list, rig.list.getAddBandPill().getBounds().getCentre().toFloat());

        // Slots 0 to n - 1 are taken, so the new band must land in slot n, the first free one, and
        // become the selected band. With two bands present that is slot 2.
        const auto added = rig.stored()[c.bandsHz.size()];
        EXPECT_EQ (added, band (EqType::bell, c.added));
        EXPECT_EQ (rig.view.getSelectedBand(), (int) c.bandsHz.size());
        EXPECT_EQ (rig.steps(), 1u);
    }

    // With no free slot left the pill is disabled, and its tooltip gives the reason.
    rev::Eq full {};
    for (auto& b : full)
        b = band (EqType::bell, 500.0f);
    Rig rig (full);
    EXPECT_FALSE (rig.list.getAddBandPill().isEnabled());
    EXPECT_EQ (rig.list.getAddBandPill().getTooltip(), "All 8 bands are in use");
}

TEST (EqBandList, AnEmptyEqHasNoRows)
{
    Rig rig;
    EXPECT_TRUE (rig.list.usedBands().empty());
    // This point would lie in the frequency cell of row 0, which covers x from 280 to 384 and y
    // from 34 to 58, if there were a band.
    EXPECT_EQ (rig.list.cellAt ({ 300.0f, 46.0f }).band, -1);
    EXPECT_EQ (rig.list.getAddBandPill().getTooltip(), "Add a band (or click the graph where you want it)");
}

// ---- the mouse --------------------------------------------------------------------------------

TEST (EqBandList, DragsMoveOneValueAsOneUndoStep)
{
    struct Case
    {
        const char* name;
        EqBand band;
        Column column;
        float up;  // pixels dragged upwards
        int keys;
        std::function<void (const EqBand&)> check;
    };
    const auto bell = band (EqType::bell, 1000.0f, 0.0f, 1.0f);
    const auto lowCut = band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24);
    // The rates behind the numbers: Q doubles in 50 px, and Shift slows that to a fifth, giving 2
    // to the power 0.2. Frequency doubles in 40 px. Gain moves 0.1 dB per pixel, so 30 px gives 3
    // dB, while a Band cut's depth moves 0.2 dB, so 50 px takes -36 to -46. Long drags stop at the
    // limits and are compared exactly. A slope only takes set values, and 15 px is too little to
    // leave 24.
    const Case cases[] = {
        { "Bell Q 50 px up", bell, Column::shape, 50.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_NEAR (b.q, 2.0f, 1.0e-4f); } },
        { "Bell Q 50 px up with Shift", bell, Column::shape, 50.0f, uitest::shift,
          [] (const EqBand& b) { EXPECT_NEAR (b.q, std::pow (2.0f, 0.2f), 1.0e-4f); } },
        { "frequency 40 px up", bell, Column::frequency, 40.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_NEAR (b.freq, 2000.0f, 0.1f); } },
        { "frequency far down", bell, Column::frequency, -600.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_EQ (b.freq, 20.0f); } },
        { "Bell gain 30 px up", bell, Column::gain, 30.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_NEAR (b.gain, 3.0f, 1.0e-4f); } },
        { "Bell gain far up", bell, Column::gain, 600.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_EQ (b.gain, 24.0f); } },
        { "Band cut depth 50 px down", band (EqType::bandCut, 500.0f, -36.0f, 0.7f), Column::gain, -50.0f, uitest::noKeys,
          [] (const EqBand& b) { EXPECT_NEAR (b.gain, -46.0f, 1.0e-4f); } },
        { "Low cut slope far up", lowCut, Column::shape, 300.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_EQ (b.slope, 48); } },
        { "Low cut slope far down", lowCut, Column::shape, -300.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_EQ (b.slope, 12); } },
        { "Low cut slope a little up", lowCut, Column::shape, 15.0f, uitest::noKeys, [] (const EqBand& b) { EXPECT_EQ (b.slope, 24); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (eqOf ({ c.band }));
        const auto from = rig.centreOf (0, c.column);
        // Screen y grows downwards, so an upward drag needs a negative offset.
        uitest::drag (rig.list, from, from.translated (0.0f, -c.up), c.keys, 12);
        const auto after = rig.stored()[0];
        c.check (after);
        // A whole drag is one undo step, however many moves it takes. A drag that ends on the
        // starting value, like the short slope drag, must leave no step.
        EXPECT_EQ (rig.steps(), after == c.band ? 0u : 1u);
        EXPECT_FALSE (rig.list.getEditor().isVisible()) << "a drag opens no editor";
    }
}

TEST (EqBandList, ClicksSwitchRemoveAndStepTheBand)
{
    Rig rig (eqOf ({ band (EqType::bell, 1000.0f, 3.0f), band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 12) }));
    uitest::click (rig.list, rig.centreOf (0, Column::power));
    // Power only clears the on flag. The band keeps its slot and its row, so row 1 below still
    // refers to the second band.
    EXPECT_FALSE (rig.stored()[0].on);
    EXPECT_EQ (rig.view.getSelectedBand(), 0);
    EXPECT_EQ (rig.steps(), 1u);

    // A click on a cut's shape cell steps the slope and wraps round: 12 to 24, 24 to 48, 48 back
    // to 12. Each click is an undo step of its own, so with the power click the count reaches 4.
    for (const int slope : { 24, 48, 12 })
    {
        uitest::click (rig.list, rig.centreOf (1, Column::shape));
        EXPECT_EQ (rig.stored()[1].slope, slope);
    }
    EXPECT_EQ (rig.steps(), 4u);
    EXPECT_EQ (rig.view.getSelectedBand(), 1);

    uitest::click (rig.list, rig.centreOf (1, Column::remove));
    // Removing resets the slot to a default band, clears the selection and adds one more undo
    // step. The other band stays at index 0.
    EXPECT_EQ (rig.stored()[1], EqBand {});
    EXPECT_EQ (rig.view.getSelectedBand(), -1);
    EXPECT_EQ (rig.steps(), 5u);
    EXPECT_EQ (rig.list.usedBands(), std::vector<int> { 0 });
}

TEST (EqBandList, DoubleClicksResetShapeAndGain)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case { const char* name; EqBand band; Column column; EqBand expected; };
    // Expected bands differ from the originals in one value only, so a reset must not touch the
    // others. The default depends on the type: Q returns to 1 for a Bell, 0.7 for a Band cut and
    // 0.7071 for a shelf; gain returns to 0 dB, but a Band cut's depth to -36 dB.
    const Case cases[] = {
        { "Bell Q", band (EqType::bell, 500.0f, 3.0f, 4.0f), Column::shape, band (EqType::bell, 500.0f, 3.0f, 1.0f) },
        { "Band cut Q", band (EqType::bandCut, 500.0f, -20.0f, 3.0f), Column::shape, band (EqType::bandCut, 500.0f, -20.0f, 0.7f) },
        { "shelf knee", band (EqType::lowShelf, 500.0f, 3.0f, 2.0f), Column::shape, band (EqType::lowShelf, 500.0f, 3.0f, 0.7071f) },
        { "Bell gain", band (EqType::bell, 500.0f, 3.0f, 4.0f), Column::gain, band (EqType::bell, 500.0f, 0.0f, 4.0f) },
        { "Band cut depth", band (EqType::bandCut, 500.0f, -20.0f, 3.0f), Column::gain, band (EqType::bandCut, 500.0f, -36.0f, 3.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (eqOf ({ c.band }));
        rig.showOnScreen();
        // A single click on these cells opens the text editor, so the second press can land on the
        // editor instead of the list. The reset must still happen, as one undo step, with no
        // editor left open.
        rig.doubleClickOnScreen (rig.centreOf (0, c.column));
        frametest::pumpFor (50);
        EXPECT_EQ (rig.stored()[0], c.expected);
        EXPECT_EQ (rig.steps(), 1u);
        EXPECT_FALSE (rig.list.getEditor().isVisible());
    }
}

TEST (EqBandList, TheTypeCellAndThePresetsPillOpenTheirPopups)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (eqOf ({ band (EqType::bell, 1500.0f, 6.0f), band (EqType::lowCut, 80.0f) }));
    rig.showOnScreen();
    // The popup is looked for among the window's children, pumping messages until it appears. The
    // result is nullptr if the wait runs out, so callers must check it before use.
    const auto openBox = [&rig] {
        juce::CallOutBox* found = nullptr;
        frametest::pumpUntil ([&] {
            for (auto* child : rig.window.getChildren())
                if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                    found = box;
            return found != nullptr;
        }, 2000);
        return found;
    };
    // dismiss() does not delete the box at once. Waiting until only the view and the list are left
    // keeps the next openBox() from finding the old box.
    const auto closeBox = [&rig] (juce::CallOutBox& box) {
        box.dismiss();
        frametest::pumpUntil ([&rig] { return rig.window.getNumChildComponents() == 2; }, 2000);
    };

    uitest::click (rig.list, rig.centreOf (1, Column::type));
    auto* typeBox = openBox();
    ASSERT_NE (typeBox, nullptr);
    EXPECT_NE (dynamic_cast<rev::ui::EqTypePicker*> (typeBox->getChildComponent (0)), nullptr);
    EXPECT_EQ (rig.view.getSelectedBand(), 1);
    // The box's bounds are relative to the window, so the cell is moved there too: (98, 58) in the
    // list becomes (118, 388).
    const auto cell = rig.list.cellBounds (1, Column::type) + rig.list.getPosition();
    EXPECT_FALSE (typeBox->getBounds().intersects (cell)) << "beside the cell: " << typeBox->getBounds().toString() << " / " << cell.toString();
    closeBox (*typeBox);

    uitest::click (rig.list, rig.list.getPresetsPill().getBounds().getCentre().toFloat());
    auto* presetsBox = openBox();
    ASSERT_NE (presetsBox, nullptr);
    auto* popup = dynamic_cast<rev::ui::EqPresetPicker*> (presetsBox->getChildComponent (0));
    ASSERT_NE (popup, nullptr);
    // The picker must be handed the Eq as the model holds it now.
    EXPECT_EQ (popup->getBands(), rig.stored());
    closeBox (*presetsBox);
}

// ---- typing -----------------------------------------------------------------------------------

TEST (EqBandList, TypedValuesAreReadAndLimited)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        EqBand band;
        Column column;
        const char* opening;  // the editor's text when it opens
        juce::String typed;
        std::optional<float> value;  // none: the band stays as it was
    };
    const auto bell = band (EqType::bell, 1500.0f, 6.0f, 1.0f);
    const auto bandCut = band (EqType::bandCut, 400.0f, -36.0f, 0.7f);
    // A k multiplies by 1000, and blanks and capitals are accepted. Numbers out of range are
    // limited, so 5 Hz becomes 20, but a frequency of 0 or text without a number is refused. A
    // depth typed without a sign counts as negative, so 12 gives -12. Text left as it opened
    // writes nothing; otherwise 1234.5 Hz, shown as 1.23k, would be rounded to 1230 just by
    // pressing Return.
    const Case cases[] = {
        { "kHz with a blank and capitals", bell, Column::frequency, "1.50k", " 1.5 KHz ", 1500.0f },
        { "a k", band (EqType::bell, 500.0f), Column::frequency, "500", "2k", 2000.0f },
        { "below the range", bell, Column::frequency, "1.50k", "5", 20.0f },
        { "a zero frequency", bell, Column::frequency, "1.50k", "0", std::nullopt },
        { "a Band cut's depth without a sign", bandCut, Column::gain, "-36.0", "12", -12.0f },
        { "a deep cut with the minus sign", bandCut, Column::gain, "-36.0", minus + "80", -60.0f },
        { "a deep cut with a hyphen", bandCut, Column::gain, "-36.0", "-80", -60.0f },
        { "a Bell's gain above the range", bell, Column::gain, "6.0", "30", 24.0f },
        { "a gain without a number", bell, Column::gain, "6.0", "abc", std::nullopt },
        { "a gain of nothing but a sign", bell, Column::gain, "6.0", "-", std::nullopt },
        { "a gain of 0", bell, Column::gain, "6.0", "0", 0.0f },
        { "Q", bell, Column::shape, "1.00", "2.5", 2.5f },
        { "Q above the range", bell, Column::shape, "1.00", "40", 18.0f },
        { "Q without a number", bell, Column::shape, "1.00", "q", std::nullopt },
        { "a rounded Q left as it opened", band (EqType::bell, 1234.5f, 0.0f, 0.7071f), Column::shape, "0.71", "0.71", std::nullopt },
        { "a rounded frequency left as it opened", band (EqType::bell, 1234.5f), Column::frequency, "1.23k", "1.23k", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (eqOf ({ c.band }));
        rig.showOnScreen();
        uitest::click (rig.list, rig.centreOf (0, c.column));
        ASSERT_TRUE (rig.list.getEditor().isVisible());
        EXPECT_EQ (rig.list.getEditor().getText(), c.opening);
        EXPECT_EQ (rig.list.getEditing(), (EqBandList::Cell { 0, c.column }));
        // The text is replaced without a change message, so it is the Return key below that hands
        // the value over.
        rig.list.getEditor().setText (c.typed, false);
        uitest::pressKey (rig.list.getEditor(), juce::KeyPress::returnKey);
        EXPECT_TRUE (frametest::pumpUntil ([&] { return ! rig.list.getEditor().isVisible(); }));

        auto expected = c.band;
        // The column picks the field to change. Shape stands for Q here, as no case uses a cut,
        // whose shape cell steps its slope instead of opening the editor.
        if (c.value)
            (c.column == Column::frequency ? expected.freq : c.column == Column::gain ? expected.gain : expected.q) = *c.value;
        EXPECT_EQ (rig.stored()[0], expected);
        // Typing the value the band already has, as in the first case with 1.5 KHz, must not add
        // an undo step.
        EXPECT_EQ (rig.steps(), expected == c.band ? 0u : 1u);
        EXPECT_EQ (rig.list.getEditing().band, -1);
    }
}

TEST (EqBandList, EscapeLeavesTheValue)
{
    SKIP_WITHOUT_DISPLAY();
    Rig rig (eqOf ({ band (EqType::bell, 1500.0f, 6.0f) }));
    rig.showOnScreen();
    uitest::click (rig.list, rig.centreOf (0, Column::gain));
    rig.list.getEditor().setText ("12", false);
    uitest::pressKey (rig.list.getEditor(), juce::KeyPress::escapeKey);
    EXPECT_TRUE (frametest::pumpUntil ([&] { return ! rig.list.getEditor().isVisible(); }));
    // Keeps pumping after the editor has gone, so that a value written late, for instance when the
    // focus moves, would still be caught by the checks below.
    frametest::pumpFor (50);
    EXPECT_EQ (rig.stored()[0].gain, 6.0f);
    EXPECT_EQ (rig.steps(), 0u);
}

// ---- keys -------------------------------------------------------------------------------------

TEST (EqBandList, BackspaceRemovesOnlyAPlainlySelectedBand)
{
    struct Case { const char* name; int key; int keys; bool selected; bool consumed; };
    // A key that is not consumed returns false and is left for other handlers, which is why the
    // modified keys must be passed on even though a band is selected.
    const Case cases[] = {
        { "Backspace", juce::KeyPress::backspaceKey, uitest::noKeys, true, true },
        { "forward Delete", juce::KeyPress::deleteKey, uitest::noKeys, true, true },
        { "with Shift", juce::KeyPress::backspaceKey, uitest::shift, true, false },
        { "with Command", juce::KeyPress::backspaceKey, uitest::command, true, false },
        { "with Option", juce::KeyPress::deleteKey, uitest::option, true, false },
        { "nothing selected", juce::KeyPress::backspaceKey, uitest::noKeys, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (eqOf ({ band (EqType::bell, 1500.0f, 6.0f), band (EqType::bell, 300.0f, 2.0f) }));
        // The second band is selected, not the first, so the test can tell removing the selected
        // band from removing whichever comes first.
        if (c.selected)
            rig.view.select (1);
        EXPECT_EQ (rig.list.keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.keys), 0)), c.consumed);
        EXPECT_EQ (rig.stored()[1].used, ! c.consumed);
        EXPECT_TRUE (rig.stored()[0].used);
        // The selection is gone after a removal and was never there in the last case. After a key
        // that was not consumed, band 1 must still be selected.
        EXPECT_EQ (rig.view.getSelectedBand(), c.consumed || ! c.selected ? -1 : 1);
    }
}

// ---- pictures ---------------------------------------------------------------------------------

TEST (EqBandList, Pictures)
{
    // Nothing is compared here; the pictures are for looking at. The bands bring together a slope,
    // a knee, a switched-off band and a depth, with row 1 selected and the pointer over the gain
    // cell of row 3.
    auto off = band (EqType::bell, 2400.0f, 3.5f, 1.4f);
    off.on = false;
    Rig rig (eqOf ({ band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 24), band (EqType::lowShelf, 250.0f, -2.5f, 0.7071f), off,
                     band (EqType::bandCut, 6500.0f, -36.0f, 0.7f) }));
    rig.view.select (1);
    uitest::mouseMove (rig.list, rig.centreOf (3, Column::gain));
    uitest::paintToPng (rig.window, "eq-band-list");

    Rig empty;
    uitest::paintToPng (empty.window, "eq-band-list-empty");
}

} // namespace
