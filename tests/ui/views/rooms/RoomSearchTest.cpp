/*
 * Drives the room browser as a user would, with clicks on tabs, typed searches and presses of the
 * similar button, and compares the resulting rows and texts. Rooms come from the fixture's pack,
 * from imported files and from user presets that the tests write themselves. The library is a
 * shared instance, so favourites set on it show up in the browser's tabs. Tabs, search text and
 * sort mode persist inside one test, so its steps build on each other and their order matters.
 */
#include "rooms/IrLibrary.h"
#include "rooms/RoomPreset.h"
#include "rooms/RoomSearch.h"
#include "tests/support/WavWriter.h"
#include "tests/ui/views/rooms/RoomBrowserFixture.h"
#include "tests/ui/support/ComponentPainter.h"
#include "ui/views/rooms/RoomDistance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using browsertest::BrowserTest;
using rev::ui::RoomBrowser;

// Turns entries into plain ids that compare directly with the expected lists. The pointers are
// followed without a check, so the list must hold no null.
std::vector<std::string> idsOf (const std::vector<const rev::IrInfo*>& entries)
{
    std::vector<std::string> ids;
    for (const auto* entry : entries)
        ids.push_back (entry->id.toStdString());
    return ids;
}

// The 13 rooms in the order the browser shows them with no search and no similar mode: by family,
// then by name. Ties in a ranking fall back to this order, so a change here also changes expected
// lists below.
const std::vector<std::string> allRooms = { "Halls/Cathedral", "Halls/Concert Hall", "Halls/Grand Hall", "Halls/Hall of Mirrors",
                                            "Halls/Hallway", "Plates/Bright Plate", "Plates/Plate Bright Steel",
                                            "Plates/Steel Plate", "Plates/Vocal Plate", "Rooms/Drum Room",
                                            "Rooms/Schallkammer", "Rooms/Small Room", "Rooms/Studio Booth" };
} // namespace

TEST_F (BrowserTest, SearchFiltersRanksAndNamesTheResults)
{
    const auto favouriteImport = browsertest::writeImportedRoom ("liked", 1);
    const auto otherImport = browsertest::writeImportedRoom ("other", 2);
    auto& library = rev::IrLibrary::instance();
    // The plate is marked before the hall on purpose: the Favorites case expects the hall first,
    // which shows that the order comes from the catalogue and not from when a room was marked.
    for (const auto* id : { "Plates/Vocal Plate", "Halls/Grand Hall" })
        library.setFavorite (id, true);
    library.setFavorite (favouriteImport, true);
    // The expected rows and count of the Imported tab are taken from the library and not written
    // out, so the case does not depend on the order in which the two files are listed.
    const auto imported = idsOf (rev::roomCandidates());
    ASSERT_GE (imported.size(), 2u);
    const std::string tryFewer = "Try fewer words, or words like short, long, bright, dark, wide.";

    struct Case
    {
        const char* name;
        int tab;
        const char* query;
        std::vector<std::string> ids;  // the rows in order
        std::string results;
        std::string emptyTitle, emptySubtitle;
    };
    // For "hall" the rows follow the relevance scores: Hall of Mirrors and Hallway at -3, Concert
    // Hall and Grand Hall at -2, Schallkammer at -1, and Cathedral at 0, found through its family.
    // The results line says "match" with a real search and just counts without one. With no rows,
    // the subtitle gives the number of matches in All rooms, or the hint to try fewer words if
    // there are none there either.
    const Case cases[] = {
        { "hall: name start, later word, inside a word, family only", 0, "hall",
          { "Halls/Hall of Mirrors", "Halls/Hallway", "Halls/Concert Hall", "Halls/Grand Hall", "Rooms/Schallkammer", "Halls/Cathedral" },
          "6 rooms match", "", "" },
        { "hall on its family's tab", familyTab ("Halls"), "HALL",
          { "Halls/Hall of Mirrors", "Halls/Hallway", "Halls/Concert Hall", "Halls/Grand Hall", "Halls/Cathedral" },
          "5 rooms match in Halls", "", "" },
        { "fav on All rooms: favourite factory rooms only", 0, "fav", { "Halls/Grand Hall", "Plates/Vocal Plate" }, "2 rooms match", "", "" },
        { "starred on a family tab", familyTab ("Plates"), "starred", { "Plates/Vocal Plate" }, "1 room matches in Plates", "", "" },
        { "fav on Imported filters nothing", importedTab(), "fav", imported,
          std::to_string (imported.size()) + " rooms match in Imported", "", "" },
        { "Favorites: factory rooms in catalogue order, then imported", 1, "",
          { "Halls/Grand Hall", "Plates/Vocal Plate", favouriteImport.toStdString() }, "3 rooms in Favorites", "", "" },
        { "blanks filter nothing", 0, "   ", allRooms, "13 rooms", "", "" },
        { "a quoted phrase needs its words side by side", 0, "\"bright plate\"", { "Plates/Bright Plate" }, "1 room matches", "", "" },
        { "no match, none anywhere", 0, "zzz", {}, "0 rooms match", "No rooms match \"zzz\"", tryFewer },
        { "no match here, some in All rooms", familyTab ("Plates"), "  cathedral ", {}, "0 rooms match in Plates",
          "No rooms match \"cathedral\"", "1 in All rooms" },
        { "nothing favourite on a family tab", familyTab ("Rooms"), "fav", {}, "0 rooms match in Rooms", "No rooms match \"fav\"",
          "2 in All rooms" },
    };
    browser->open (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The tab is clicked while the previous case's search is still in place; the search that
        // follows replaces it. The rows are therefore read after both steps.
        clickOn (browser->tabBounds (c.tab));
        ASSERT_EQ (browser->getTab(), c.tab);
        search (c.query);
        EXPECT_EQ (rowIds(), c.ids);
        EXPECT_EQ (browser->getTabCounts()[(size_t) c.tab], static_cast<int> (c.ids.size()));
        EXPECT_EQ (browser->resultsText().toStdString(), c.results);
        const auto [title, subtitle] = browser->emptyListTexts();
        EXPECT_EQ (title.toStdString(), c.emptyTitle);
        EXPECT_EQ (subtitle.toStdString(), c.emptySubtitle);
        // A query of blanks is no search, so nothing is expected of the selection there, nor where
        // no row is left to select.
        if (! c.ids.empty() && juce::String (c.query).trim().isNotEmpty())
        {
            EXPECT_EQ (selectedRow(), 0) << "a search selects its first row";
        }
    }

    // Without quotes the two words are matched one by one, so Plate Bright Steel is found beside
    // Bright Plate. The search selects its first row, yet that selection must not enter the recent
    // rooms.
    clickOn (browser->tabBounds (0));
    search ("bright plate");
    EXPECT_GT (browser->getRows().size(), 1u) << "without quotes the words may stand apart";
    EXPECT_EQ (library.recentIrs().contains ("Plates/Bright Plate"), false) << "searching keeps nothing";
}

TEST_F (BrowserTest, SimilarToOrdersByDistanceFromTheChosenRoomUntilPressedAgain)
{
    // The room is set before the browser opens, so that it is the selected row and the similar
    // button refers to it.
    model.scene.setRoomId (0, "Halls/Concert Hall");
    browser->open (0);
    clickOn (browser->tabBounds (0));
    ASSERT_EQ (selectedId(), "Halls/Concert Hall");
    const auto button = browser->similarButtonBounds();
    ASSERT_FALSE (button.isEmpty());

    clickOn (button);
    EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortSimilar);
    EXPECT_EQ (browser->getSimilarTo(), "Halls/Concert Hall");
    const auto& rows = browser->getRows();
    ASSERT_EQ (rows.size(), 13u);
    EXPECT_EQ (rows.front()->id, "Halls/Concert Hall");
    // This pointer is still read after later searches have changed the rows, so it has to point at
    // an entry that outlives the row list.
    const auto* reference = rows.front();
    // Starts at 2, so the first pair compared is rows 1 and 2. The reference itself, in row 0, has
    // been checked by its id just above.
    for (size_t i = 2; i < rows.size(); ++i)
        EXPECT_LE (rev::ui::roomDistance (*rows[i - 1], *reference), rev::ui::roomDistance (*rows[i], *reference));
    EXPECT_EQ (model.scene.roomId (0), "Halls/Concert Hall") << "the order changes, not the room";

    // The reference need not be among the filtered rows: the distance is still measured from it,
    // and the comparison now starts with the first pair.
    search ("plate");
    ASSERT_FALSE (browser->getRows().empty());
    for (size_t i = 1; i < browser->getRows().size(); ++i)
        EXPECT_LE (rev::ui::roomDistance (*browser->getRows()[i - 1], *reference),
                   rev::ui::roomDistance (*browser->getRows()[i], *reference))
            << "words filter; the distance still orders";
    search ("");
    clickOn (browser->similarButtonBounds());
    EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortRelevance) << "a second press on the same room turns it off";
    EXPECT_TRUE (browser->getSimilarTo().isEmpty());
    EXPECT_EQ (rowIds(), allRooms);

    // Similar mode is turned on again to show the second way out of it, which is a change to the
    // Imported tab.
    clickOn (browser->similarButtonBounds());
    ASSERT_EQ (browser->getSortMode(), RoomBrowser::sortSimilar);
    clickOn (browser->tabBounds (importedTab()));
    EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortRelevance) << "Imported ends similar mode";
    EXPECT_TRUE (browser->similarButtonBounds().isEmpty()) << "and offers no button";
}

TEST_F (BrowserTest, SimilarToOnAUserPresetComparesWithThePresetsRoom)
{
    // Listed by name, the presets stand as A, B, C, D, so row 1 is "B Hall". Its room is neither
    // the first nor the last, which makes a reordering visible.
    const std::pair<const char*, const char*> presets[] = {
        { "A Plate", "Plates/Steel Plate" }, { "B Hall", "Halls/Concert Hall" }, { "C Room", "Rooms/Small Room" }, { "D Hall", "Halls/Grand Hall" }
    };
    for (const auto& [name, room] : presets)
    {
        rev::RoomPreset preset;
        preset.name = name;
        preset.room = room;
        ASSERT_TRUE (rev::writeRoomPreset (preset));
    }
    browser->open (0);
    clickOn (browser->tabBounds (presetsTab()));
    browser->getList().selectRow (1);
    ASSERT_EQ (selectedId(), "preset:B Hall");
    // The candidate is the id of the preset's room and not the row's own "preset:" id. That lets
    // the same reference serve the tabs that list rooms.
    EXPECT_EQ (browser->similarCandidate(), "Halls/Concert Hall");
    ASSERT_FALSE (browser->similarButtonBounds().isEmpty());

    clickOn (browser->similarButtonBounds());
    EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortSimilar);
    EXPECT_EQ (browser->getSimilarTo(), "Halls/Concert Hall");
    // Looked up in the library because the preset rows carry their own ids. The assertion below
    // guards the dereferences in the loop.
    const auto* reference = rev::IrLibrary::instance().find ("Halls/Concert Hall");
    ASSERT_NE (reference, nullptr);
    const auto& rows = browser->getRows();
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows.front()->id, "preset:B Hall") << "the preset of the reference room first";
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE (rev::ui::roomDistance (*rows[i - 1], *reference), rev::ui::roomDistance (*rows[i], *reference));
    EXPECT_EQ (selectedId(), "preset:B Hall") << "the selection stays";
    uitest::paintToPng (*browser, "roombrowser-presets-similar");

    clickOn (browser->tabBounds (0));
    EXPECT_EQ (browser->getRows().front()->id, "Halls/Concert Hall") << "the other tabs order by the same room";
    clickOn (browser->tabBounds (presetsTab()));
    clickOn (browser->similarButtonBounds());
    EXPECT_EQ (browser->getSortMode(), RoomBrowser::sortRelevance) << "a second press turns it off";
    // With similar mode off the presets are back in order of name.
    EXPECT_EQ (rowIds(), (std::vector<std::string> { "preset:A Plate", "preset:B Hall", "preset:C Room", "preset:D Hall" }));
}

TEST_F (BrowserTest, PresetRowsFollowTheUsersPresets)
{
    rev::RoomPreset preset;
    preset.name = "Warm Vocal";
    preset.room = "Plates/Vocal Plate";
    ASSERT_TRUE (rev::writeRoomPreset (preset));
    // The same object is written twice under two names, which gives two presets. The second one
    // can be written although its room does not exist; it is the list that leaves it out.
    preset.name = "Lost Room";
    preset.room = "Gone/Nowhere";
    ASSERT_TRUE (rev::writeRoomPreset (preset));
    browser->open (0);
    clickOn (browser->tabBounds (presetsTab()));
    EXPECT_EQ (rowIds(), std::vector<std::string> { "preset:Warm Vocal" }) << "a preset of an unknown room has no row";
    // A preset's row mixes two sources: the name is the preset's own and the family is that of its
    // room.
    EXPECT_EQ (browser->getRows().front()->name, "Warm Vocal");
    EXPECT_EQ (browser->getRows().front()->family, "Plates");

    // "user" finds the row because it is a preset, and "plate" through its room. Neither word is
    // in the name "Warm Vocal".
    search ("user plate");
    EXPECT_EQ (rowIds(), std::vector<std::string> { "preset:Warm Vocal" });
    search ("");
    ASSERT_TRUE (rev::renameRoomPreset ("Warm Vocal", "Dry Vocal"));
    // The rename went straight to the stored presets and not through the browser, so the rows are
    // rebuilt by hand here.
    browser->rebuildRows (true);
    EXPECT_EQ (rowIds(), std::vector<std::string> { "preset:Dry Vocal" }) << "a renamed preset shows at once";

    // Selecting the row applies the preset: the scene gets both the preset's new name and the room
    // that it stands for.
    browser->getList().selectRow (0);
    EXPECT_EQ (model.scene.presetName (0), "Dry Vocal");
    EXPECT_EQ (model.scene.roomId (0), "Plates/Vocal Plate");
}
