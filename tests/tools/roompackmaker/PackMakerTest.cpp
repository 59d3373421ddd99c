/*
 * Makes small packs from synthetic room recipes and reads them back through the pack reader and
 * the catalogue reader, so writer and readers are checked against each other. One recipe of four
 * rooms feeds most of the tests, at 8 kHz to keep them quick. Further tests look at the
 * synthesised sound itself, at equal bytes from equal recipes, at subsets and refusals, and at the
 * program run as a separate process.
 */
#include "rooms/IrAnalysis.h"
#include "rooms/IrCatalogue.h"
#include "rvb/rooms/Pack.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomSynth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
using roompack::Reverse;
using roompack::RoomRecipe;
using ::testing::HasSubstr;

// The fields go by position: family, name, rt60 in seconds, length, seed, brightness, width,
// pre-delay in ms, reverse. The tests below rely on the order of the rooms and on their values,
// such as the widths 0.7, 1.0 and 0.05, so a change here reaches several of them.
std::vector<RoomRecipe> smallRecipe()
{
    return {
        { "Rooms", "Small", 0.4, 0, 7, 0.5, 0.7, 5, Reverse::no },
        { "Halls", "Dark Hall", 1.5, 0, 8, 0.1, 1.0, 20, Reverse::no },
        { "Special FX", "Swell", 1.0, 0, 9, 0.5, 0.5, 0, Reverse::swell },
        { "Special FX", "Backwards", 0.8, 0, 10, 0.9, 0.05, 10, Reverse::yes },
    };
}

// Reads one whole record into a buffer, a channel at a time. The buffer takes its size from the
// record itself, so each read fills its channel exactly.
juce::AudioBuffer<float> recordOf (const rvb::rooms::Pack& pack, size_t index)
{
    const auto& record = pack.record (index);
    juce::AudioBuffer<float> samples (record.channels, static_cast<int> (record.frames));
    for (int c = 0; c < record.channels; ++c)
        pack.read (index, c, record.frames, samples.getWritePointer (c));
    return samples;
}

TEST (PackMaker, WritesRoomsTheReaderGivesBackWithTheirMeasuredValues)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    // The options go by position too: sample rate, length cap in seconds with 0 for none, the
    // rooms to keep with an empty list for all, and threads.
    const auto made = roompack::makePack (smallRecipe(), { 8000, 0, {}, 2 }, path);
    EXPECT_EQ (made.rooms, 4u);
    EXPECT_EQ (made.bytes, std::filesystem::file_size (path));

    const auto pack = rvb::rooms::Pack::open (path);
    ASSERT_EQ (pack->recordCount(), 4u);
    const auto catalogue = rev::readIrCatalogue (pack->catalogueText(), pack->recordCount());
    ASSERT_NE (catalogue, nullptr);
    const auto recipe = smallRecipe();
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& room = recipe[i];
        SCOPED_TRACE (room.id());
        const auto& record = pack->record (i);
        EXPECT_EQ (record.channels, 2);
        EXPECT_EQ (record.sampleRate, 8000u);
        EXPECT_EQ (record.frames, static_cast<uint64_t> (roompack::roomFrames (room, 8000, 0)));
        const auto samples = recordOf (*pack, i);
        // Whatever its decay or direction, a room is stored with its peak at 0.9.
        EXPECT_NEAR (samples.getMagnitude (0, samples.getNumSamples()), 0.9f, 1e-6f);

        // The catalogue is searched by id because its order need not be that of the records;
        // packIndex is what ties an entry to record i, which is recipe room i.
        const auto index = catalogue->indexOf (room.id());
        ASSERT_GE (index, 0);
        const auto& entry = catalogue->entries[static_cast<size_t> (index)];
        EXPECT_EQ (entry.packIndex, static_cast<int> (i));
        // The samples read back are analysed again and compared without tolerance. That holds only
        // if the catalogue was measured on the very samples the pack gives back, and if its text
        // keeps the values in full.
        const auto measured = rev::analyseIr (samples, 8000);
        EXPECT_EQ (entry.rt60, measured.rt60);
        EXPECT_EQ (entry.length, measured.length);
        EXPECT_EQ (entry.predelayMs, measured.predelayMs);
        EXPECT_EQ (entry.brightness, measured.brightness);
        EXPECT_EQ (entry.spread, measured.spread);
        EXPECT_EQ (entry.swells, measured.swells);
        EXPECT_EQ (entry.envelope, measured.envelope);
        EXPECT_TRUE (entry.hasEnvelope);
        EXPECT_EQ (entry.features, measured.features);
        // Decay and pre-delay are compared with the recipe just for rooms that die away. "Dark
        // Hall" asks for 1.5 s and may measure 1.35 to 1.65 s; its pre-delay of 20 ms may be off
        // by 0.2 ms, which is 1.6 frames at 8 kHz.
        if (room.reverse == Reverse::no)
        {
            EXPECT_NEAR (entry.rt60, room.rt60, 0.1 * room.rt60);
            EXPECT_NEAR (entry.predelayMs, room.predelayMs, 0.2);
        }
        EXPECT_EQ (entry.swells, room.reverse != Reverse::no);
    }
    const auto& dark = catalogue->entries[static_cast<size_t> (catalogue->indexOf ("Halls/Dark Hall"))];
    const auto& small = catalogue->entries[static_cast<size_t> (catalogue->indexOf ("Rooms/Small"))];
    EXPECT_GT (dark.spread, small.spread) << "width 1 against 0.7";
    const auto& backwards = catalogue->entries[static_cast<size_t> (catalogue->indexOf ("Special FX/Backwards"))];
    EXPECT_LT (backwards.spread, 0.2f) << "width 0.05";
}

TEST (PackMaker, HighBandsDieFirstTheMoreSoInADarkRoom)
{
    // Feature positions 1 to 7 hold the decay times of the octave bands from 125 Hz to 8 kHz.
    RoomRecipe dark { "Rooms", "Dark", 1.0, 0, 3, 0.0, 0.7, 0, Reverse::no };
    // Copying keeps the seed and all the other fields, so brightness alone explains a difference
    // between the two rooms.
    RoomRecipe bright = dark;
    bright.brightness = 1;
    // 48 kHz is needed here: at the 8 kHz of the other tests nothing above 4 kHz exists, and the 8
    // kHz band would have no decay to measure.
    const auto darkFeatures = rev::analyseIr (roompack::synthesiseRoom (dark, 48000, 0), 48000).features;
    const auto brightFeatures = rev::analyseIr (roompack::synthesiseRoom (bright, 48000, 0), 48000).features;
    ASSERT_EQ (darkFeatures.size(), 90u);
    EXPECT_LT (darkFeatures[7], 0.6f * darkFeatures[3]) << "8 kHz against 1 kHz";
    EXPECT_LT (brightFeatures[7], brightFeatures[3]);
    // Taking each room's own ratio compares the slope across the bands and not the overall decay
    // time.
    EXPECT_LT (darkFeatures[7] / darkFeatures[3], brightFeatures[7] / brightFeatures[3]);
}

TEST (PackMaker, TheSameRecipeGivesTheSameBytes)
{
    testsupport::TemporaryFolder folder;
    // Writes a pack and returns its bytes, so that two recipes or thread counts can be compared in
    // one expression.
    const auto write = [&] (const std::string& name, std::vector<RoomRecipe> recipe, int threads) {
        roompack::makePack (std::move (recipe), { 8000, 0.5, {}, threads }, folder.path() + "/" + name);
        return testsupport::readFileBytes (folder.path() + "/" + name);
    };
    const auto first = write ("a.vxm", smallRecipe(), 1);
    // One thread against two: the order in which threads finish must not show in the file.
    EXPECT_EQ (write ("b.vxm", smallRecipe(), 2), first);
    auto reseeded = smallRecipe();
    // A new seed in one room of four must be enough to change the bytes, or the equality above
    // would prove little.
    reseeded[1].seed = 99;
    EXPECT_NE (write ("c.vxm", reseeded, 1), first);

    const auto pack = rvb::rooms::Pack::open (folder.path() + "/a.vxm");
    // 0.5 s at 8000 Hz is 4000 frames.
    for (size_t i = 0; i < pack->recordCount(); ++i)
        EXPECT_LE (pack->record (i).frames, 4000u) << "the length cap of 0.5 s";
}

TEST (PackMaker, MakesASubsetAndRefusesWhatItCannotMake)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    // "Swell" is asked for first, yet "Small" is expected as entry 0 and record 0 below: the order
    // of the list of wanted rooms does not set the order in the pack.
    const auto made = roompack::makePack (smallRecipe(), { 8000, 0, { "Special FX/Swell", "Rooms/Small" }, 1 }, path);
    EXPECT_EQ (made.rooms, 2u);
    const auto catalogue = rev::readIrCatalogue (rvb::rooms::Pack::open (path)->catalogueText(), 2);
    ASSERT_NE (catalogue, nullptr);
    EXPECT_EQ (catalogue->entries[0].id, "Rooms/Small");
    EXPECT_EQ (catalogue->entries[0].packIndex, 0);

    const auto bad = folder.path() + "/bad.vxm";
    struct Case { const char* name; roompack::PackOptions options; const char* message; };
    const Case cases[] = {
        { "unknown room", { 8000, 0, { "Rooms/None" }, 1 }, "no room \"Rooms/None\"" },
        { "rate too low", { 4000, 0, {}, 1 }, "between 8000 and 192000 Hz" },
        { "negative cap", { 8000, -1, {}, 1 }, "can't be negative" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            // Reaching the next line means nothing was thrown. That failure is not fatal, so the
            // remaining cases still run; an exception of another type passes the handler and fails
            // the test.
            roompack::makePack (smallRecipe(), c.options, bad);
            ADD_FAILURE() << "made";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_THAT (e.what(), HasSubstr (c.message));
        }
        // A refused request must leave no file behind. The cases share one path, so a file left by
        // one would also fail those after it.
        EXPECT_FALSE (std::filesystem::exists (bad));
    }
}

TEST (PackMaker, ProgramWritesAPackFromARecipeFile)
{
    testsupport::TemporaryFolder folder;
    const auto recipe = folder.path() + "/recipe.txt";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the program reads it.
    std::ofstream (recipe) << roompack::formatRecipe (smallRecipe());
    const auto path = folder.path() + "/rooms.vxm";
    const auto run = testsupport::runProgram (SONAVEL_ROOMPACKMAKER_PATH,
                                              { "--out", path, "--recipe", recipe, "--rate", "8000", "--threads", "1" });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_THAT (run.out, HasSubstr ("wrote " + path + ": 4 rooms"));
    EXPECT_EQ (rvb::rooms::Pack::open (path)->recordCount(), 4u);

    const auto failed = testsupport::runProgram (SONAVEL_ROOMPACKMAKER_PATH, { "--out", folder.path() + "/x.vxm", "--recipe", folder.path() + "/none.txt" });
    EXPECT_EQ (failed.status, 1);
    EXPECT_THAT (failed.err, HasSubstr ("sonavel_roompackmaker: can't read the recipe"));
    const auto printed = testsupport::runProgram (SONAVEL_ROOMPACKMAKER_PATH, { "--print-recipe" });
    EXPECT_EQ (printed.status, 0);
    // The leading newline ties the match to the start of a line.
    EXPECT_THAT (printed.out, HasSubstr ("\nPlates | Vocal Plate | 1.27"));
}

} // namespace
