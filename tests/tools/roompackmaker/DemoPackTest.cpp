#include "rooms/DecayRoomTable.h"
#include "rooms/DefaultRooms.h"
#include "rooms/IrCatalogue.h"
#include "rooms/IrLibrary.h"
#include "rooms/IrTags.h"
#include "rvb/rooms/Pack.h"
#include "scene/RoomChoice.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/roompackmaker/DemoRooms.h"
#include "tools/roompackmaker/PackMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
using roomtests::LibraryTest;

/** The demo recipe at 8 kHz: the rooms' decay times do not depend on the rate, and it is made fast. */
TEST_F (LibraryTest, DemoPackHoldsEveryDefaultRoomAtItsDecayTime)
{
    std::filesystem::create_directories (packPath().parent_path());
    roompack::makePack (roompack::demoRecipe(), { 8000, 0, {}, 2 }, packPath().string());
    auto& library = rev::IrLibrary::instance();
    ASSERT_NE (library.pack(), nullptr) << library.packError();

    std::set<std::string> named;
    for (const auto& id : roompack::fixedDefaultRooms())
        named.insert (id);
    for (const auto& list : roompack::partRoomLists())
        named.insert (list.begin(), list.end());
    for (const auto& row : roompack::decayTableRooms())
        named.insert (row.id);
    EXPECT_EQ (named.size(), 170u);
    for (const auto& id : named)
        EXPECT_NE (library.find (id), nullptr) << id;

    for (const auto& room : roompack::demoRecipe())
    {
        SCOPED_TRACE (room.id());
        const auto* entry = library.find (room.id());
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->swells, room.reverse != roompack::Reverse::no);
        if (room.reverse != roompack::Reverse::yes)
            EXPECT_LE (std::abs (entry->rt60 / room.rt60 - 1), 0.1) << entry->rt60 << " s for " << room.rt60;
    }
    for (const auto& row : roompack::decayTableRooms())
        EXPECT_LE (std::abs (library.find (row.id)->rt60 / row.rt60 - 1), 0.1) << row.id;

    // The default rooms' own tables, read from where the choice reads them.
    for (const auto& row : rev::decayRoomTable())
    {
        const auto* entry = library.find (row.id);
        ASSERT_NE (entry, nullptr) << row.id;
        EXPECT_LE (std::abs (entry->rt60 / row.t60 - 1), 0.1f) << row.id;
    }
    for (const auto& list : rev::defaultRoomLists())
        for (const auto& id : list)
            EXPECT_NE (library.find (id), nullptr) << id;
    for (int part = 0; part < 6; ++part)
        EXPECT_NE (library.find (rev::partRoomDefaults (part).room), nullptr) << part;
}

// The default choice end to end on the demo pack: nothing it names is dropped, and a part measured at
// 1.4 s and -20 dB gets a class-5 room of the table at a mix between 0 and 100.
TEST_F (LibraryTest, DefaultChoiceOnTheDemoPack)
{
    std::set<std::string> named;
    for (int part = 0; part < 6; ++part)
        named.insert (rev::partRoomDefaults (part).room.toStdString());
    for (const auto& list : rev::defaultRoomLists())
        for (const auto& id : list)
            named.insert (id.toStdString());
    for (const auto& row : rev::decayRoomTable())
        named.insert (row.id.toStdString());
    std::filesystem::create_directories (packPath().parent_path());
    roompack::makePack (roompack::demoRecipe(), { 8000, 0, { named.begin(), named.end() }, 2 }, packPath().string());
    ASSERT_NE (rev::IrLibrary::instance().pack(), nullptr) << rev::IrLibrary::instance().packError();

    const auto& table = rev::decayRoomTable();
    rev::StemSource source;
    for (int part = 0; part < 6; ++part)
    {
        SCOPED_TRACE (part);
        const auto fixed = rev::fixedDefaultRoom (part);
        EXPECT_EQ (fixed.room, rev::partRoomDefaults (part).room);
        EXPECT_EQ (rev::chooseDefaultRoom (source, part).room, fixed.room) << "not measured";

        auto& room = source.rooms[static_cast<size_t> (part)];
        room.measured = true;
        room.t60 = 1.4f;
        room.roomDb = -20.0f;
        room.spectrum.fill (-30.0f);
        const auto choice = rev::chooseDefaultRoom (source, part);
        const auto row = std::find_if (table.begin(), table.end(), [&] (const rev::DecayRoom& r) { return r.id == choice.room; });
        ASSERT_NE (row, table.end()) << choice.room;
        EXPECT_EQ (row->decayClass, 5) << choice.room;
        EXPECT_GT (choice.mix, 0.0f);
        EXPECT_LT (choice.mix, 100.0f);
        EXPECT_NE (rev::irLevelMeasure (choice.room, room), 0.0f);
    }
}

// The demo rooms span the room browser's tone classes, each with enough rooms to choose among. The
// brightness is the spectrum's centroid over the first 300 ms, so rooms cut to 0.4 s at the demo
// pack's own rate give the classes of the whole pack.
TEST (DemoPack, HoldsRoomsOfEveryToneClass)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    roompack::makePack (roompack::demoRecipe(), { roompack::PackOptions().sampleRate, 0.4, {}, 2 }, path);
    const auto pack = rvb::rooms::Pack::open (path);
    const auto catalogue = rev::readIrCatalogue (pack->catalogueText(), pack->recordCount());
    ASSERT_NE (catalogue, nullptr);
    std::map<juce::String, int> rooms;
    for (const auto& entry : catalogue->entries)
        ++rooms[rev::irToneClass (entry.brightness)];
    for (const char* tone : { "Dark", "Flat", "Bright" })
        EXPECT_GE (rooms[tone], 10) << tone;
    EXPECT_EQ (rooms[""], 0) << "rooms without a tone";
}

} // namespace
