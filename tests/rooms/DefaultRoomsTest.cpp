/*
 * Checks which room and mix a part gets by default from its measured decay and level, using small
 * packs whose contents decide the outcome. writePack() turns a list of Room entries into impulse
 * records and a matching catalogue, and measured() supplies what was found for a part. The
 * expected mix comes from impulseMix(), which holds because the rooms chosen by measurement are
 * unit impulses. The pack must be on disk before the first call that reaches the library.
 */
#include "rooms/DefaultRooms.h"

#include "rooms/IrLibrary.h"
#include "rooms/RoomLevel.h"
#include "rooms/RoomPreset.h"
#include "tests/rooms/LibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>

// The library is one per process and loads its pack once, so each test here runs in a process of its
// own (CTest runs them so) with a pack of its own, written with the pack writer before the library
// starts.
namespace
{
using roomtests::LibraryTest;
using roomtests::PackRoom;

// Part numbers: they index StemSource::rooms and are passed as the part to the functions under
// test.
constexpr int vocals = 0, drums = 1, bass = 2;

/** A room of the test pack: a unit impulse (level −6.02 dB through any spectrum) unless `samples` is
    given, and the decay time its catalogue entry gives (0: none). */
struct Room
{
    // Family and name joined by a slash; writePack() splits it at the first one.
    const char* id;
    float rt60 = 0.0f;
    int samples = 64;
};

// The ids go into the JSON unescaped, so they must not contain quotes or backslashes. `samples`
// must be at least 1, as the impulse sits in the first one.
void writePack (const std::filesystem::path& path, const std::vector<Room>& rooms)
{
    std::vector<PackRoom> records;
    std::string catalogue = R"({"irs":[)";
    for (const auto& room : rooms)
    {
        const juce::String id (room.id);
        std::vector<float> impulse (static_cast<size_t> (room.samples), 0.0f);
        impulse[0] = 1.0f;
        records.push_back ({ id.upToFirstOccurrenceOf ("/", false, false).toStdString(),
                             id.fromFirstOccurrenceOf ("/", false, false).toStdString(), 48000, { impulse } });
        // The current record has already been appended, so a count above 1 means that an entry
        // precedes it and a comma is due.
        catalogue += juce::String (records.size() > 1 ? "," : "").toStdString() + R"({"family":")" + records.back().family
                     + R"(","name":")" + records.back().name + R"(","rt60":)" + std::to_string (room.rt60) + "}";
    }
    roomtests::writePack (path, records, catalogue + "]}");
}

// The flat spectrum has no effect on the level of a unit impulse, which leaves decay and level as
// the values that steer the choice.
rev::StemSource::RoomInfo measured (float t60, float roomDb)
{
    rev::StemSource::RoomInfo room;
    room.measured = true;
    room.t60 = t60;
    room.roomDb = roomDb;
    room.spectrum.fill (-20.0f);
    return room;
}

/** The mix of an impulse room for a recorded room of `roomDb`. */
float impulseMix (float roomDb)
{
    // Scales 50 by the difference between the wanted level and the impulse's own, 10 * log10
    // (0.25) = -6.02 dB. For -20 dB the difference is -13.98 dB, a factor of 0.2, giving a mix of
    // 10; -35 dB gives about 1.78.
    return static_cast<float> (50.0 * std::pow (10.0, (roomDb - 10.0 * std::log10 (0.25)) / 20.0));
}

void expectChoice (const rev::RoomChoice& choice, const juce::String& room, float mix)
{
    EXPECT_EQ (choice.room, room);
    EXPECT_NEAR (choice.mix, mix, 1e-3f) << room;
}
} // namespace

TEST_F (LibraryTest, DefaultRoomsFollowTheMeasuredDecayAndLevel)
{
    // Class-5 Plates whose catalogue times reverse the order of the table's stored times.
    writePack (packPath(), { { "Plates/Vocal Plate", 1.39f }, { "Plates/Glassy Vocal Plate", 1.6f },
                             { "Halls/Concert Hall", 1.4f }, { "Rooms/Drum Room", 0.5f }, { "Rooms/Foyer" },
                             { "Rooms/Live Room" }, { "Ambience/Tape", 0.29f, 10 } });
    rev::StemSource source;
    // The vocals want 1.4 s. Vocal Plate is 0.01 s away and Glassy Vocal Plate 0.2 s, so the first
    // wins; Concert Hall matches exactly but loses because plates come first for this part.
    source.rooms[vocals] = measured (1.4f, -20.0f);
    source.rooms[drums] = measured (0.42f, -35.0f);
    source.rooms[bass] = measured (6.0f, -10.0f);
    expectChoice (rev::chooseDefaultRoom (source, vocals), "Plates/Vocal Plate", impulseMix (-20.0f));
    expectChoice (rev::chooseDefaultRoom (source, drums), "Rooms/Foyer", impulseMix (-35.0f)); // -35 dB passes
    expectChoice (rev::chooseDefaultRoom (source, bass), "Rooms/Live Room", impulseMix (-10.0f)); // no class-9 room: the list's middle

    struct Quiet { const char* name; rev::StemSource::RoomInfo room; };
    // A part without a measurement, or at -40 dB, falls back to its fixed default and that
    // default's own mix. The -35 dB above still counted as a measured room.
    const Quiet quiet[] = { { "not measured", {} }, { "at -40 dB", measured (0.42f, -40.0f) } };
    for (const auto& q : quiet)
    {
        source.rooms[drums] = q.room;
        source.rooms[bass] = q.room;
        expectChoice (rev::chooseDefaultRoom (source, drums), "Rooms/Drum Room", 3.0f);
        expectChoice (rev::chooseDefaultRoom (source, bass), "", 0.0f); // the pack lacks Rooms/Tight Space
    }

    // Zero, negative and NaN decays give no room at all; roomForDecay() does not fall back to the
    // fixed default.
    EXPECT_EQ (rev::roomForDecay (vocals, 0.0f), "");
    EXPECT_EQ (rev::roomForDecay (vocals, -1.0f), "");
    EXPECT_EQ (rev::roomForDecay (vocals, std::nanf ("")), "");
    EXPECT_EQ (rev::roomForDecay (drums, 0.3f), "Rooms/Foyer") << "0.3 s is class 1";
    // The family argument narrows the search within a class. With any family allowed, Concert Hall
    // still wins at 1.4 s, being closer than the plate at 1.39 s, and a class with no room in the
    // pack gives an empty name.
    EXPECT_EQ (rev::closestRoomByDecay (5, rev::RoomFamily::halls, 1.4f), "Halls/Concert Hall");
    EXPECT_EQ (rev::closestRoomByDecay (5, rev::RoomFamily::any, 1.4f), "Halls/Concert Hall") << "the catalogue's 1.4 s";
    EXPECT_EQ (rev::closestRoomByDecay (9, rev::RoomFamily::any, 4.5f), "");

    // 0 stands for "no level": the impulse response is too short, the room is unknown or the part
    // was not measured. irLevelMeasureHolds() takes no part and judges the room by itself.
    EXPECT_EQ (rev::irLevelMeasure ("Ambience/Tape", measured (0.3f, -20.0f)), 0.0f) << "10 samples";
    EXPECT_FALSE (rev::irLevelMeasureHolds ("Ambience/Tape"));
    EXPECT_EQ (rev::irLevelMeasure ("Rooms/Nowhere", measured (0.3f, -20.0f)), 0.0f);
    EXPECT_TRUE (rev::irLevelMeasureHolds ("Plates/Vocal Plate"));
    EXPECT_EQ (rev::irLevelMeasure ("Plates/Vocal Plate", {}), 0.0f) << "an unmeasured part";

    // The name is what follows the family, whether or not the pack has the room, and an empty id
    // stays empty.
    EXPECT_EQ (rev::newRoomPresetName ("Rooms/Live Room"), "Live Room (User)");
    EXPECT_EQ (rev::newRoomPresetName ("Rooms/Not In Pack"), "Not In Pack (User)");
    EXPECT_EQ (rev::newRoomPresetName (""), "");
}

TEST_F (LibraryTest, DefaultRoomWithoutClassFivePlatesIsTheClosestHall)
{
    // The pack does hold a plate, but not one of the class that 1.4 s falls into, so the search
    // moves on to the halls. No entry gives a decay time here, so the catalogue cannot decide
    // between the two halls.
    writePack (packPath(), { { "Plates/Drum Plate" }, { "Halls/Vocal Hall" }, { "Halls/Concert Hall" }, { "Rooms/Wood House" } });
    rev::StemSource source;
    source.rooms[vocals] = measured (1.4f, -20.0f);
    expectChoice (rev::chooseDefaultRoom (source, vocals), "Halls/Concert Hall", impulseMix (-20.0f));
}

TEST_F (LibraryTest, DefaultRoomWithoutPreferredFamiliesIsAnyOfItsClass)
{
    // Neither the plate nor the hall belongs to the class, so Wood House is taken. It was also in
    // the pack of the test above, where a hall of the class went before it.
    writePack (packPath(), { { "Plates/Drum Plate" }, { "Halls/Music Hall" }, { "Rooms/Ensemble Room" }, { "Rooms/Wood House" } });
    rev::StemSource source;
    source.rooms[vocals] = measured (1.4f, -20.0f);
    expectChoice (rev::chooseDefaultRoom (source, vocals), "Rooms/Wood House", impulseMix (-20.0f));
}

TEST_F (LibraryTest, WithoutAPackEveryPartKeepsItsFixedDefault)
{
    // No pack is written here. The measurements would earn a matching room if there were one, but
    // the fixed default is returned even though find() does not know it. With a pack loaded, a
    // missing default gave an empty room and a mix of 0 instead.
    rev::StemSource source;
    const char* rooms[] = { "Plates/Vocal Plate", "Rooms/Drum Room", "Rooms/Tight Space", "Rooms/Guitar Room",
                            "Halls/Piano Hall", "Halls/Studio Hall" };
    const float mixes[] = { 11, 3, 6, 7, 7, 11 };
    for (int part = 0; part < 6; ++part)
    {
        source.rooms[static_cast<size_t> (part)] = measured (1.4f, -20.0f);
        expectChoice (rev::chooseDefaultRoom (source, part), rooms[part], mixes[part]);
        EXPECT_EQ (rev::IrLibrary::instance().find (rooms[part]), nullptr);
    }
    // 6 is one past the last part: the room is empty, yet the mix is 10.
    expectChoice (rev::fixedDefaultRoom (6), "", 10.0f);
}
