#include "rooms/DecayRoomTable.h"
#include "rooms/IrLibrary.h"
#include "scene/RoomChoice.h"
#include "tests/rooms/LibraryFixture.h"
#include "tools/roompackmaker/DemoRooms.h"
#include "tools/roompackmaker/PackMaker.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
