/*
 * The tests open the room browser on a part of a model's scene, drive it with keys and clicks, and
 * check what it leaves behind: the part's room, settings and EQs, the undo history, the recent
 * list and the painted layout. A visit runs from open to close. Moving the selection writes a room
 * straight into the scene while an undo step stays open, and the way the visit ends decides
 * whether that step is recorded or undone. The model, the library and the settings outlive a
 * visit, so the table-driven tests set the part's state again before each case. The test of an
 * empty catalogue builds its own model and browser instead of using the fixture.
 */
#include "app/SettingsFile.h"
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "rooms/RoomPreset.h"
#include "scene/PartParam.h"
#include "tests/support/LogLines.h"
#include "tests/support/WavWriter.h"
#include "tests/ui/views/rooms/RoomBrowserFixture.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/LayoutCheck.h"
#include "ui/EditWithUndo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

namespace
{
using browsertest::BrowserTest;
using rev::PartRow;
using rev::ui::RoomBrowser;

// Loads each of the part's parameters into a plain array, so the values from before a visit can be
// compared with those after it while the scene itself goes on changing.
std::array<float, rev::kPartParamCount> valuesOf (const rev::SourceScene& scene, int part)
{
    std::array<float, rev::kPartParamCount> values {};
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = scene.values[(size_t) part][row].load();
    return values;
}
} // namespace

// Both endings run on the same part, Escape first. The setup writes to the scene directly and is
// repeated for each pass, because the visit overwrites the room, its settings and the preset name.
// The edits made in the middle of the visit show what belongs to the undo step: the part EQ does,
// solo does not.
TEST_F (BrowserTest, AVisitAuditionsEachRowAndEndsInOneStepOrPutsThePartBack)
{
    constexpr int part = 0;
    auto& scene = model.scene;
    const std::pair<int, float> settings[] = { { PartRow::level, -4.0f }, { PartRow::mix, 25.0f }, { PartRow::preDelay, 30.0f },
                                               { PartRow::size, 120.0f }, { PartRow::decay, 150.0f }, { PartRow::damping, 40.0f },
                                               { PartRow::width, 80.0f }, { PartRow::roomOn, 0.0f }, { PartRow::tAttack, 20.0f } };
    for (const bool keep : { false, true })
    {
        SCOPED_TRACE (keep ? "Return" : "Escape");
        scene.setRoomId (part, "Rooms/Drum Room");
        // Two of these differ from what browsing must produce: roomOn starts at 0 and has to
        // become 1, and decay starts at 150 and has to become 100. Without that difference the
        // checks in the loop below could pass with nothing applied.
        for (const auto& [row, value] : settings)
            scene.setValue (part, row, value);
        scene.setValue (part, PartRow::solo, 0.0f);
        scene.setRoomEq (part, browsertest::oneBandEq (300.0f, 4.0f));
        scene.setPartEq (part, browsertest::oneBandEq (5000.0f, -3.0f));
        scene.setPresetName (part, "Gone Preset");
        const auto before = valuesOf (scene, part);
        // Counted after the setup, so that only what the visit itself adds shows up in the
        // comparisons below.
        const auto entriesBefore = model.history.getEntries().size();
        int closed = 0;
        browser->onClosed = [&] { ++closed; };

        browser->open (part);
        EXPECT_TRUE (browser->isVisible());
        EXPECT_TRUE (model.history.isStepOpen());
        EXPECT_EQ (browser->getTab(), presetsTab()) << "a part on a preset opens on the presets";
        // The preset's row was on the other tab, so this one starts with no row selected. That is
        // why the first Down lands on row 0 and the index i below matches the row.
        clickOn (browser->tabBounds (0));
        ASSERT_EQ (browser->getTab(), 0);

        // A set drops duplicates, so its size of 4 after four presses proves that four different
        // rooms were applied, not one room repeated.
        std::set<juce::String> heard;
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (i);
            ASSERT_TRUE (press (juce::KeyPress::downKey));
            EXPECT_EQ (selectedRow(), i);
            EXPECT_EQ (scene.roomId (part), selectedId()) << "each row is heard at once";
            EXPECT_EQ (scene.values[part][PartRow::roomOn].load(), 1.0f);
            EXPECT_EQ (scene.values[part][PartRow::decay].load(), 100.0f) << "a new room starts from the default settings";
            EXPECT_EQ (scene.presetName (part), "");
            heard.insert (scene.roomId (part));
        }
        EXPECT_EQ (heard.size(), 4u);
        EXPECT_TRUE (model.history.getEntries().size() == entriesBefore) << "nothing is recorded while the visit lasts";
        // Solo is changed in the middle of the visit and must survive even Escape, so restoring
        // the part cannot simply write back all its parameters.
        model.setPartParam (part, PartRow::solo, 1.0f);
        // This edit has undo of its own, but it falls inside the step the browser holds open.
        // Return must fold it into the single entry of the visit, and Escape must take it back to
        // the 5000 Hz band set above.
        rev::ui::setPartEqWithUndo (model, part, browsertest::oneBandEq (800.0f, 6.0f), rev::WhichEq::part);

        ASSERT_TRUE (press (keep ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        EXPECT_FALSE (browser->isVisible());
        EXPECT_EQ (closed, 1);
        EXPECT_FALSE (model.history.isStepOpen());
        EXPECT_EQ (scene.values[part][PartRow::solo].load(), 1.0f) << "solo is left as the user set it";
        if (keep)
        {
            // Four Downs from no selection end on row 3, which is this room.
            EXPECT_EQ (scene.roomId (part), "Halls/Hall of Mirrors");
            ASSERT_EQ (model.history.getEntries().size(), entriesBefore + 1) << "the whole visit is one step";
            EXPECT_EQ (model.history.getEntries().back().name, "room change");
            continue;
        }
        EXPECT_EQ (scene.roomId (part), "Rooms/Drum Room");
        // The comparison is exact, without a tolerance: restoring must bring back the very floats
        // that were stored. Solo is left out because it was changed on purpose and has been
        // checked already.
        const auto after = valuesOf (scene, part);
        for (int row = 0; row < rev::kPartParamCount; ++row)
        {
            if (row == PartRow::solo)
                continue;
            EXPECT_EQ (after[(size_t) row], before[(size_t) row]) << rev::kPartParams[(size_t) row].idSuffix;
        }
        EXPECT_TRUE (scene.roomEqCopy (part) == browsertest::oneBandEq (300.0f, 4.0f));
        EXPECT_TRUE (scene.partEqCopy (part) == browsertest::oneBandEq (5000.0f, -3.0f));
        EXPECT_EQ (scene.presetName (part), "Gone Preset");
        EXPECT_EQ (model.history.getEntries().size(), entriesBefore) << "put back as it was, the step records nothing";
    }
}

// Return closes the browser in all three cases, but it adds an undo entry only if the part ends on
// another room than it had at opening. The recent list is updated in each case, even when nothing
// was changed.
TEST_F (BrowserTest, ReturnKeepsTheRoomAndEditsOnlyWhenTheRowIsANewRoom)
{
    struct Case
    {
        const char* name;
        // Runs between opening and Return. It gets the fixture as an argument because the lambdas
        // in the table capture nothing.
        std::function<void (BrowserTest&)> choose;
        const char* keptRoom;
        size_t newEntries;
    };
    const Case cases[] = {
        { "the part's own room selected", [] (BrowserTest&) {}, "Halls/Grand Hall", 0 },
        { "nothing selected", [] (BrowserTest& t) { t.browser->getList().deselectAllRows(); }, "Halls/Grand Hall", 0 },
        { "another room chosen", [] (BrowserTest& t) { t.browser->getList().selectRow (0); }, "Halls/Cathedral", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.scene.setRoomId (1, "Halls/Grand Hall");
        model.scene.setValue (1, PartRow::mix, 10.0f);
        // Taken again for each case, since the third one adds an entry to the history that all the
        // cases share.
        const auto entries = model.history.getEntries().size();
        browser->open (1);
        ASSERT_EQ (browser->getTab(), familyTab ("Halls"));
        ASSERT_EQ (selectedId(), "Halls/Grand Hall") << "the part's room is selected, not applied again";
        c.choose (*this);
        ASSERT_TRUE (press (juce::KeyPress::returnKey));
        EXPECT_FALSE (browser->isVisible());
        EXPECT_EQ (model.scene.roomId (1), c.keptRoom);
        EXPECT_EQ (model.history.getEntries().size(), entries + c.newEntries);
        EXPECT_EQ (rev::IrLibrary::instance().recentIrs()[0], c.keptRoom);
    }
}

// Closing with true records the part's current room, whether or not the library knows it: the
// made-up ids here go into the list too. An entry that is kept again moves to the front and is not
// listed twice.
TEST_F (BrowserTest, KeepingARoomPutsItFirstInTheRecentListOfAtMost24)
{
    // 25 rooms are one more than the list holds. Keeping Room 24 pushes out Room 0, the oldest,
    // which leaves 24 down to 1.
    for (int i = 0; i < 25; ++i)
    {
        model.scene.setRoomId (2, "Made Up/Room " + juce::String (i));
        browser->open (2);
        browser->close (true);
    }
    model.scene.setRoomId (2, "Made Up/Room 20");
    browser->open (2);
    browser->close (true);

    // Room 20 was kept a second time, so the order is 20, 24, 23, 22, 21, 19 and so on down to 1.
    // That is still 24 entries, as the repeat moved an entry and did not add one.
    juce::StringArray expected { "Made Up/Room 20" };
    for (int i = 24; i >= 1; --i)
        if (i != 20)
            expected.add ("Made Up/Room " + juce::String (i));
    EXPECT_EQ (rev::IrLibrary::instance().recentIrs(), expected);
    auto& settings = rev::SettingsFile::instance();
    // The setting holds the same list in the same order, one id per line, and is already up to
    // date when close returns.
    EXPECT_EQ (settings.getValue ("recentIrs"), expected.joinIntoString ("\n"));

    model.scene.setRoomId (2, {});
    browser->open (2);
    browser->close (true);
    EXPECT_EQ (settings.getValue ("recentIrs"), expected.joinIntoString ("\n")) << "a part without a room keeps nothing";
}

// The expected rows depend on the size set first: a list 400 px high shows ten rows of 40 px, and
// a page moves by nine, so one row stays in view. With 13 rows the last index is 12.
TEST_F (BrowserTest, ArrowsAndPagesMoveTheSelectionOnlyWithoutModifiers)
{
    browser->setSize (900, 570);
    ASSERT_EQ (browser->getList().getHeight(), 400);
    browser->open (3);
    const int last = static_cast<int> (browser->getRows().size()) - 1;
    ASSERT_EQ (last, 12);
    struct Case
    {
        const char* name;
        int startRow;  // -1: none selected
        int keyCode, keys;
        bool handled;
        int expectedRow;
    };
    // The cases cover both ends: Up and Down without a selection enter from opposite ends, Down on
    // row 12 does not wrap round, and Page Up from row 5 would reach -4 and stops at 0.
    const Case cases[] = {
        { "up without a selection goes to the last row", -1, juce::KeyPress::upKey, 0, true, last },
        { "down without a selection goes to the first", -1, juce::KeyPress::downKey, 0, true, 0 },
        { "down at the end stays", last, juce::KeyPress::downKey, 0, true, last },
        { "page down in a 400 px list moves 9", 0, juce::KeyPress::pageDownKey, 0, true, 9 },
        { "page up clamps at the top", 5, juce::KeyPress::pageUpKey, 0, true, 0 },
        { "shift", 2, juce::KeyPress::downKey, uitest::shift, false, 2 },
        { "control", 2, juce::KeyPress::upKey, uitest::command, false, 2 },
        { "alt", 2, juce::KeyPress::pageDownKey, uitest::option, false, 2 },
        { "a letter is left to the search field", 2, 'a', 0, false, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.startRow < 0)
            browser->getList().deselectAllRows();
        else
            browser->getList().selectRow (c.startRow);
        // A key that is not handled must return false and leave the row alone, so that it can go
        // on to another component such as the search field.
        EXPECT_EQ (press (c.keyCode, c.keys), c.handled);
        EXPECT_EQ (selectedRow(), c.expectedRow);
        // The part's room follows the selection in each case, including those where the key was
        // refused, because selecting the start row has already applied it.
        EXPECT_EQ (model.scene.roomId (3), selectedId());
    }
    // Passing the search field as the source imitates typing while it has the focus. True means
    // the key is used up here, so Down moves through the rows even then.
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::downKey), &browser->getSearchField()))
        << "the search field's keys come here first";
}

// A click near the right edge of a row changes its favourite and also selects the row. Only a
// double-click elsewhere on the row keeps the room and closes the browser.
TEST_F (BrowserTest, TheStarColumnTogglesTheFavouriteWithoutClosing)
{
    model.scene.setRoomId (4, "Rooms/Drum Room");
    browser->open (4);
    clickOn (browser->tabBounds (0));
    auto& list = browser->getList();
    // Turns a row index and an x inside the list into a point in the browser. Rows are 40 px high,
    // so adding 20 hits the middle: row 3 is clicked 140 px below the top of the list. This holds
    // only while the list is scrolled to its top.
    const auto rowPoint = [&] (int row, int x) { return juce::Point<float> ((float) (list.getX() + x), (float) (list.getY() + 40 * row + 20)); };
    // The visible row width leaves out the scroll bar, so 10 px inside it is still on the row.
    const int starX = list.getVisibleRowWidth() - 10;
    const auto& library = rev::IrLibrary::instance();

    uitest::click (*browser, rowPoint (1, starX));
    EXPECT_TRUE (library.isFavorite ("Halls/Concert Hall"));
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (selectedId(), "Halls/Concert Hall") << "the selection stays after the rebuild";
    // The same point finds the same room again, because becoming a favourite does not move a row
    // on this tab.
    uitest::click (*browser, rowPoint (1, starX));
    EXPECT_FALSE (library.isFavorite ("Halls/Concert Hall"));

    uitest::doubleClick (*browser, rowPoint (2, starX));
    EXPECT_TRUE (browser->isVisible()) << "a double-click on the star keeps the browser open";

    uitest::doubleClick (*browser, rowPoint (3, 200));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (model.scene.roomId (4), "Halls/Hall of Mirrors");
}

// The steps build on each other. A click on a new column starts in its normal direction, a second
// click on the same one reverses it, and the Type cell goes back to catalogue order and does not
// reverse.
TEST_F (BrowserTest, HeaderCellsSortAndTheSortedOneReverses)
{
    browser->open (0);
    const auto& cells = browser->getHeaderCells();
    const auto names = [&] {
        juce::StringArray n;
        for (const auto* e : browser->getRows())
            n.add (e->name);
        return n;
    };
    struct Step
    {
        int cell;  // 0 Name, 1 Type, 2 Decay, 3 Tone
        int mode;
        bool reversed;
        std::function<bool (const rev::IrInfo&, const rev::IrInfo&)> inOrder;
    };
    // The comparisons accept equal values, so two rooms with the same decay or brightness may
    // stand in either order. The natural comparison ignores case and compares digits as numbers,
    // so "Room 2" comes before "Room 10".
    const auto byName = [] (const rev::IrInfo& a, const rev::IrInfo& b) { return a.name.compareNatural (b.name, false) <= 0; };
    const auto byDecay = [] (const rev::IrInfo& a, const rev::IrInfo& b) { return a.rt60 <= b.rt60; };
    const auto brightestFirst = [] (const rev::IrInfo& a, const rev::IrInfo& b) { return a.brightness >= b.brightness; };
    const auto darkestFirst = [] (const rev::IrInfo& a, const rev::IrInfo& b) { return a.brightness <= b.brightness; };
    const Step steps[] = {
        { 0, RoomBrowser::sortName, false, byName },
        { 0, RoomBrowser::sortName, true, [&] (auto& a, auto& b) { return byName (b, a); } },
        { 1, RoomBrowser::sortRelevance, false, {} },
        { 1, RoomBrowser::sortRelevance, false, {} },
        { 2, RoomBrowser::sortDecay, false, byDecay },
        { 3, RoomBrowser::sortTone, false, brightestFirst },
        { 3, RoomBrowser::sortTone, true, darkestFirst },
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& s = steps[i];
        SCOPED_TRACE (i);
        clickOn (cells[(size_t) s.cell].bounds);
        EXPECT_EQ (browser->getSortMode(), s.mode);
        EXPECT_EQ (browser->isReversed(), s.reversed);
        const auto& rows = browser->getRows();
        ASSERT_EQ (rows.size(), 13u);
        // An empty function means there is no pairwise order to check. It is tested in the loop
        // condition because calling an empty std::function throws.
        for (size_t r = 1; r < rows.size() && s.inOrder; ++r)
            EXPECT_TRUE (s.inOrder (*rows[r - 1], *rows[r])) << names().joinIntoString (", ");
        if (! s.inOrder)
        {
            EXPECT_EQ (rows.front()->id, "Halls/Cathedral") << "catalogue order";
        }
    }
    // The last step left the darkest rooms first. Since equal neighbours pass the checks above,
    // this strict comparison shows that the brightness values really differ and that the sort had
    // something to do.
    EXPECT_LT (browser->getRows().front()->brightness, browser->getRows().back()->brightness);
}

// The preset name decides before the room does: the first two cases have the same room and differ
// only in that name. A room that cannot be found opens tab 0 with nothing selected, and the part
// keeps its id.
TEST_F (BrowserTest, OpensOnTheTabOfThePartsRoomOrPresetWithItSelected)
{
    rev::RoomPreset preset;
    preset.name = "Warm Vocal";
    preset.room = "Plates/Vocal Plate";
    // The preset and the imported room have to exist before the browser opens, or their rows would
    // not be there to select.
    ASSERT_TRUE (rev::writeRoomPreset (preset));
    const auto imported = browsertest::writeImportedRoom ("my-room", 7);
    struct Case
    {
        const char* name;
        juce::String room, presetName;
        int tab;
        juce::String selected;
    };
    const Case cases[] = {
        { "a factory room: its family", "Plates/Vocal Plate", {}, familyTab ("Plates"), "Plates/Vocal Plate" },
        { "a user preset", "Plates/Vocal Plate", "Warm Vocal", presetsTab(), "preset:Warm Vocal" },
        { "an imported room", imported, {}, importedTab(), imported },
        { "a room the library does not know", "Gone/Room", {}, 0, {} },
        { "no room", {}, {}, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.scene.setRoomId (5, c.room);
        // Set in every case, also when empty, so the preset name of the second case does not carry
        // over to the ones after it.
        model.scene.setPresetName (5, c.presetName);
        browser->open (5);
        EXPECT_EQ (browser->getTab(), c.tab);
        EXPECT_EQ (selectedId(), c.selected);
        EXPECT_EQ (model.scene.roomId (5), c.room) << "opening applies nothing";
        browser->close (false);
    }
}

// Each case gives one picture and one layout check. The part's room would open a family tab, so
// the search and similar cases move to another tab first.
TEST_F (BrowserTest, PicturesOfBothLayoutsWithASearchAndInSimilarMode)
{
    rev::IrLibrary::instance().setFavorite ("Halls/Grand Hall", true);
    model.scene.setRoomId (0, "Halls/Concert Hall");
    struct Case
    {
        const char* name;
        int width, height;
        const char* query;
        bool similar;
    };
    const Case cases[] = {
        { "roombrowser-tall", 888, 580, "", false },
        { "roombrowser-tall-search", 888, 580, "hall", false },
        { "roombrowser-tall-similar", 888, 580, "", true },
        { "roombrowser-compact-search", 1352, 428, "plate", false },
        { "roombrowser-compact-similar", 1352, 428, "", true },
        { "roombrowser-no-match", 888, 580, "cathedral", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        browser->setSize (c.width, c.height);
        EXPECT_EQ (browser->isCompact(), c.height < RoomBrowser::compactBelowHeight);
        browser->open (0);
        // The no-match case looks for "cathedral" on the Plates tab, which makes the list empty
        // although the catalogue has such a hall. The other searches run on tab 0.
        if (c.similar || juce::String (c.query).isNotEmpty())
            clickOn (browser->tabBounds (juce::String (c.name).contains ("no-match") ? familyTab ("Plates") : 0));
        if (juce::String (c.query).isNotEmpty())
            search (c.query);
        if (c.similar)
        {
            clickOn (browser->similarButtonBounds());
            EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortSimilar);
        }
        uitest::paintToPng (*browser, c.name);
        // An empty list holds the sentence saying why.
        uitest::LayoutRules rules { { "Load IR file..." }, {}, {} };
        if (browser->getList().getModel()->getNumRows() == 0)
            rules.grounds = { &browser->getList(), browser->getList().getViewport() };
        uitest::expectLegibleLayout (*browser, c.name, rules);
        browser->close (true);
    }
}

/** Without a room pack the catalogue is empty; the test needs a process of its own (ctest runs each
    test alone), so it is skipped where an earlier test of the process loaded the pack. */
TEST (RoomBrowserWithoutRooms, SaysTheRoomsAreMissingAndReportsItOnce)
{
    SKIP_WITHOUT_DISPLAY();
    if (! rev::IrLibrary::instance().catalogue().entries.empty())
        GTEST_SKIP() << "a room pack is loaded in this process";
    // Taken before the browser is built, so a line logged by its constructor would be counted as
    // well.
    const auto from = testsupport::nextLogSequence();
    uitest::FakeModel model;
    RoomBrowser browser (model);
    browser.setSize (888, 580);
    // Two visits with three paints each give the browser repeated chances to report the missing
    // rooms again. The log check further down accepts exactly one line for all of them and for the
    // third visit.
    for (int visit = 0; visit < 2; ++visit)
    {
        browser.open (0);
        for (int paint = 0; paint < 3; ++paint)
            uitest::paintAt (browser, 1.0f);
        browser.close (false);
    }
    browser.open (0);
    EXPECT_EQ (browser.emptyListTexts(), std::make_pair (juce::String ("The rooms aren't available"),
                                                         juce::String ("Reinstall Sonavel to put its rooms back. (error 504)")));
    uitest::paintToPng (browser, "roombrowser-no-rooms");
    uitest::expectLegibleLayout (browser, "roombrowser-no-rooms",
                                 { { "Load IR file..." }, { &browser.getList(), browser.getList().getViewport() }, {} });
    // Compares the whole list of lines, so a second report fails just as a missing one does. The
    // 504 is the same number the user sees in the message.
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0703"), std::vector<std::string> { "D 0x0703 504 2" });

    // The tab index is worked out from the number of families, because this test has no fixture
    // helper to ask for the imported tab.
    uitest::click (browser, browser.tabBounds (browser.getFamilies().size() + 3).getCentre().toFloat());
    EXPECT_EQ (browser.emptyListTexts().first, "No imported IRs yet") << "imported rooms do not need the pack";
}

// Each column's header stands over its values: "Type" and "Tone" start where their values start,
// "Decay" ends where its values end, in both layouts, with and without the list's scroll bar.
TEST_F (BrowserTest, EachColumnHeaderStandsOverItsValues)
{
    const struct
    {
        int width, height, tab;
    } cases[] = { { 888, 580, 0 }, { 1352, 428, 0 }, { 888, 580, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height) + ", tab " + std::to_string (c.tab));
        browser->setSize (c.width, c.height);
        browser->open (0);
        clickOn (browser->tabBounds (c.tab));
        // The positions come from the text as it was painted, so the test measures what is on
        // screen and not only the bounds of the components.
        const auto texts = uitest::paintedTexts (*browser, 1.0f);
        // Collects the ink boxes of the matching texts. A text whose centre lies outside its clip
        // is dropped, as it is mostly or wholly hidden, for instance in a row scrolled past the
        // edge.
        const auto inkOf = [&] (const std::function<bool (const juce::String&)>& wanted) {
            std::vector<juce::Rectangle<float>> found;
            for (const auto& t : texts)
                if (wanted (t.text) && t.clip.contains (t.ink.getCentre()))
                    found.push_back (t.ink);
            return found;
        };
        // Whole texts are compared, so a room name such as "Concert Hall" is not taken for a value
        // of the Type column.
        const auto types = inkOf ([] (const juce::String& t) { return t == "Hall" || t == "Plate" || t == "Room"; });
        const auto tones = inkOf ([] (const juce::String& t) { return t == "Dark" || t == "Flat" || t == "Bright"; });
        // A decay ends in a unit and has nothing but digits, a dot, spaces and the letters m and
        // s: "2.1 s" and "850 ms" count, while text with other letters does not.
        const auto decays = inkOf ([] (const juce::String& t) {
            return (t.endsWith (" s") || t.endsWith (" ms")) && t.containsOnly ("0123456789. ms");
        });
        const auto typeHeader = inkOf ([] (const juce::String& t) { return t == "Type"; });
        ASSERT_EQ (typeHeader.size(), 1u);
        // Without values the loops below would check nothing and pass, so each column must have at
        // least one.
        ASSERT_FALSE (types.empty());
        ASSERT_FALSE (tones.empty());
        ASSERT_FALSE (decays.empty());
        const auto& cells = browser->getHeaderCells();
        // Glyphs start a pixel or two inside their boxes; a column out of line is further off.
        for (const auto& value : types)
            EXPECT_NEAR (value.getX(), typeHeader.front().getX(), 2.0f) << "Type";
        for (const auto& value : tones)
            EXPECT_NEAR (value.getX(), (float) cells[3].bounds.getX(), 2.0f) << "Tone";
        // Decay values line up on the right, so their right edges are compared. Their left edges
        // shift with the length of the number.
        for (const auto& value : decays)
            EXPECT_NEAR (value.getRight(), (float) cells[2].bounds.getRight(), 2.0f) << "Decay";
        browser->close (true);
    }
}
