/*
 * Checks the text side of the pack maker: the recipe format, written and parsed back, and the
 * command line. Round trips compare values exactly, since a number that changed in the text would
 * change the room made from it. Refusals are tables of bad inputs, each paired with a piece of the
 * message that must name the fault.
 */
#include "tools/roompackmaker/PackMakerCommandLine.h"
#include "tools/roompackmaker/RoomRecipe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace
{
using roompack::RoomRecipe;
using ::testing::HasSubstr;

TEST (RoomRecipe, TextReadsBackIntoTheSameRecipe)
{
    const auto demo = roompack::demoRecipe();
    // Goes through text once and compares field by field with no tolerance, so a double that lost
    // its last digit would fail.
    const auto again = roompack::parseRecipe (roompack::formatRecipe (demo));
    ASSERT_EQ (again.size(), demo.size());
    for (size_t i = 0; i < demo.size(); ++i)
    {
        SCOPED_TRACE (demo[i].id());
        EXPECT_EQ (again[i].id(), demo[i].id());
        EXPECT_EQ (again[i].rt60, demo[i].rt60);
        EXPECT_EQ (again[i].length, demo[i].length);
        EXPECT_EQ (again[i].seed, demo[i].seed);
        EXPECT_EQ (again[i].brightness, demo[i].brightness);
        EXPECT_EQ (again[i].width, demo[i].width);
        EXPECT_EQ (again[i].predelayMs, demo[i].predelayMs);
        EXPECT_EQ (again[i].reverse, demo[i].reverse);
    }
    // Parsing does not stand for checking: the built-in recipe must also pass the separate test of
    // ranges and names.
    EXPECT_NO_THROW (roompack::checkRecipe (demo));
}

TEST (RoomRecipe, NumbersArePrintedAsTheShortestTextThatReadsBack)
{
    RoomRecipe room;
    room.family = "Rooms";
    room.name = "Small";
    room.rt60 = 0.24;
    room.length = 0;
    // This is 2^52 + 1 and has 16 digits; printed with fewer significant digits it would come back
    // as another seed.
    room.seed = 4503599627370497ull;
    // The sum is not the double nearest to 0.3, so it needs all 17 digits, 0.30000000000000004,
    // while 0.24 above must stay as short as it is.
    room.brightness = 0.1 + 0.2;
    room.width = 1.0 / 3.0;
    room.predelayMs = 12.5;
    room.reverse = roompack::Reverse::swell;
    const auto text = roompack::formatRecipe ({ room });
    // The newlines at both ends make this match a whole line, so an extra field or a trailing
    // blank would fail.
    EXPECT_THAT (text, HasSubstr ("\nRooms | Small | 0.24 | 0 | 4503599627370497 | 0.30000000000000004 | 0.3333333333333333 | 12.5 | swell\n"));
    const auto again = roompack::parseRecipe (text);
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].brightness, room.brightness);
    EXPECT_EQ (again[0].width, room.width);
    EXPECT_EQ (again[0].seed, room.seed);
}

TEST (RoomRecipe, RefusesLinesAndRoomsItCannotMake)
{
    struct Case { const char* name; std::string text; const char* message; };
    const Case cases[] = {
        { "eight fields", "Rooms | A | 1 | 0 | 1 | 0.5 | 0.5 | 0\n", "line 1 has 8 fields" },
        { "a word for a number", "# c\n\nRooms | A | long | 0 | 1 | 0.5 | 0.5 | 0 | no\n", "line 3: rt60 \"long\" is not a number" },
        { "a number with a tail", "Rooms | A | 1s | 0 | 1 | 0.5 | 0.5 | 0 | no\n", "rt60 \"1s\"" },
        { "a fractional seed", "Rooms | A | 1 | 0 | 1.5 | 0.5 | 0.5 | 0 | no\n", "seed \"1.5\" is no whole number" },
        { "an unknown reverse", "Rooms | A | 1 | 0 | 1 | 0.5 | 0.5 | 0 | backwards\n", "reverse is \"backwards\"" },
        { "no name", "Rooms |  | 1 | 0 | 1 | 0.5 | 0.5 | 0 | no\n", "needs a family and a name" },
        { "a slash in the family", "Big/Rooms | A | 1 | 0 | 1 | 0.5 | 0.5 | 0 | no\n", "holds no \"/\"" },
        { "decay too short", "Rooms | A | 0.01 | 0 | 1 | 0.5 | 0.5 | 0 | no\n", "between 0.05 and 30 s" },
        { "brightness above 1", "Rooms | A | 1 | 0 | 1 | 1.5 | 0.5 | 0 | no\n", "brightness and width" },
        { "negative pre-delay", "Rooms | A | 1 | 0 | 1 | 0.5 | 0.5 | -1 | no\n", "pre-delay" },
        { "twice", "Rooms | A | 1 | 0 | 1 | 0.5 | 0.5 | 0 | no\nRooms | A | 2 | 0 | 2 | 0.5 | 0.5 | 0 | no\n", "appears twice" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            // Parser and check run as a pair, so a case passes whichever of the two refuses it.
            // Both must throw std::invalid_argument, as another type would escape the handler.
            roompack::checkRecipe (roompack::parseRecipe (c.text));
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_THAT (e.what(), HasSubstr (c.message));
        }
    }
}

TEST (RoomRecipe, DemoHoldsTheDefaultRoomsInTheirFamiliesWithSwellingAndReversedRooms)
{
    // A set hides repeated ids, so the counts below show that a room is there, not that it is
    // there once; checkRecipe is what refuses duplicates.
    std::set<std::string> ids;
    for (const auto& room : roompack::demoRecipe())
        ids.insert (room.id());
    for (const auto& id : { "Plates/Vocal Plate", "Rooms/Drum Room", "Rooms/Tight Space", "Rooms/Guitar Room", "Halls/Piano Hall",
                            "Halls/Studio Hall", "Plates/Glassy Vocal Plate", "Ambience/Glassy Drum Ambience", "Rooms/Live Room",
                            "Rooms/Amp Room", "Halls/Medium Hall", "Plates/Mix Plate", "Plates/Clean Endless Plate" })
        EXPECT_EQ (ids.count (id), 1u) << id;
    std::set<roompack::Reverse> kinds;
    for (const auto& room : roompack::demoRecipe())
        kinds.insert (room.reverse);
    // Three kinds means that no, swell and yes all occur in the built-in recipe.
    EXPECT_EQ (kinds.size(), 3u);
}

TEST (PackMakerCommandLine, ReadsEveryOptionAndRefusesBadOnes)
{
    // --only is given twice and must add to the list in the order given, where the other options
    // hold a single value.
    const auto line = roompack::parsePackMakerCommandLine ({ "--out", "p.vxm", "--rate", "8000", "--max-length", "0.5", "--only", "Rooms/A",
                                                             "--only", "Halls/B", "--threads", "2", "--recipe", "r.txt" });
    EXPECT_EQ (line.out, "p.vxm");
    EXPECT_EQ (line.options.sampleRate, 8000);
    EXPECT_EQ (line.options.maxLength, 0.5);
    EXPECT_EQ (line.options.only, (std::vector<std::string> { "Rooms/A", "Halls/B" }));
    EXPECT_EQ (line.options.threads, 2);
    EXPECT_EQ (line.recipeFile, "r.txt");
    // The two print options are accepted without --out, though an empty command line is refused
    // below for lacking it.
    EXPECT_TRUE (roompack::parsePackMakerCommandLine ({ "--print-recipe" }).printRecipe);
    EXPECT_TRUE (roompack::parsePackMakerCommandLine ({ "--print-pack-path" }).printPackPath);

    // "fast" and "8000.5" get different messages: the first is no number at all, the second is a
    // number but not a whole one.
    struct Case { std::vector<std::string> args; const char* message; };
    const Case cases[] = {
        { {}, "--out FILE is missing" },
        { { "--out" }, "--out needs a value" },
        { { "--out", "p", "--rate", "fast" }, "--rate needs a number" },
        { { "--out", "p", "--rate", "8000.5" }, "needs a whole number" },
        { { "--out", "p", "--loud" }, "unknown option \"--loud\"" },
    };
    for (const auto& c : cases)
    {
        try
        {
            roompack::parsePackMakerCommandLine (c.args);
            // There is no trace for these cases, so the expected message serves to tell which one
            // was wrongly accepted.
            ADD_FAILURE() << c.message;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_THAT (e.what(), HasSubstr (c.message));
        }
    }
}

} // namespace
